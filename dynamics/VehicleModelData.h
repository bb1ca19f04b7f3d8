#pragma once
// VehicleModelData (ObjectFactory 286): a body's view of its model's entry in the city's
// vehicle sound list. The getters answer the addresses of fixed places in the entry; what the
// places hold belongs to the sound list format.
#include <cstdint>

#include "core/RootObject.h"

class VehicleModelData : public RootObject {
public:
    ~VehicleModelData() override = default;
    // Looks the model code up in the live sound list; false when there is no entry.
    virtual bool Init(int32_t modelCode);

    virtual const uint8_t* Place180() const { return At(180); }
    virtual const uint8_t* Place184() const { return At(184); }
    virtual const uint8_t* Place264() const { return At(264); }
    virtual const uint8_t* Place212() const { return At(212); }
    virtual const uint8_t* Place215() const { return At(215); }
    virtual const uint8_t* Place218() const { return At(218); }
    virtual const uint8_t* Place221() const { return At(221); }
    virtual const uint8_t* Place224() const { return At(224); }
    virtual const uint8_t* Place227() const { return At(227); }
    virtual const uint8_t* Place230() const { return At(230); }
    virtual const uint8_t* Place233() const { return At(233); }
    virtual const uint8_t* Place236() const { return At(236); }
    virtual const uint8_t* Place239() const { return At(239); }
    virtual const uint8_t* Place242() const { return At(242); }
    virtual const uint8_t* Place4() const { return At(4); }
    virtual const uint8_t* Place92() const { return At(92); }
    virtual const uint8_t* Place258() const { return At(258); }
    virtual const uint8_t* Place245() const { return At(245); }
    virtual const uint8_t* Place254() const { return At(254); }
    virtual const uint8_t* Place248() const { return At(248); }
    virtual const uint8_t* Place251() const { return At(251); }
    // The 32-bit value at 284 (0 without an entry).
    virtual uint32_t Value284() const;

    const uint8_t* Entry() const { return entry_; }

private:
    const uint8_t* At(uint32_t offset) const { return entry_ ? entry_ + offset : nullptr; }
    const uint8_t* entry_ = nullptr;
};
