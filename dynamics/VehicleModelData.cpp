/*
 * Binds a body to its model's entry in the live sound list; the entry stays the list's memory and
 * is only pointed at.
 */
#include "dynamics/VehicleModelData.h"

#include <cstring>

#include "core/Factory.h"
#include "dynamics/VehicleSoundList.h"

VELKOR_REGISTER_OBJECT(VehicleModelData, CreateOnHeap<VehicleModelData>);

VehicleSoundList* VehicleSoundList::Live() { return ServiceTable::Get<VehicleSoundList>(ServiceId::SoundBankLoader); }

bool VehicleModelData::Init(int32_t modelCode) {
    VehicleSoundList* list = VehicleSoundList::Live();
    entry_ = list ? list->FindDescription(modelCode) : nullptr;
    return entry_ != nullptr;
}

uint32_t VehicleModelData::Value284() const {
    uint32_t v = 0;
    // Copied as bytes because a byte pointer promises no alignment for a 32-bit read.
    if (entry_) std::memcpy(&v, entry_ + 284, 4);
    return v;
}
