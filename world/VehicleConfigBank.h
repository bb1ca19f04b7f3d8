#pragma once
// VehicleConfigBank (ServiceFactory 81): the city's vehicle configuration file
// "Configs\Vehicles\BigVO3\<city>.BO3", a 14,336-byte table giving each model id an optional
// configuration record, which the vehicle body looks up when it is created. Created by the level
// load sequencer, which calls LoadCityConfig once. VehicleModelTable (ServiceFactory 89) is the
// built-in type and class of every model id.
#include <cstddef>
#include <cstdint>

#include "core/RootObject.h"

// Header of a BO3 file.
struct Bo3Header {
    char magic[4];  // "BVO3"
    uint32_t version;
    uint32_t indexTableSize;
    uint32_t fileSize;
    uint32_t indexTableOffset;
    uint32_t recordAreaOffset;
    uint32_t highestModelId;
    uint32_t reserved;
};
static_assert(sizeof(Bo3Header) == 32);
static_assert(offsetof(Bo3Header, indexTableOffset) == 16 && offsetof(Bo3Header, highestModelId) == 24);

class VehicleConfigBank : public RootObject {
public:
    static constexpr uint32_t kBufferSize = 14336;
    static constexpr uint32_t kIndexTableOffset = 32;
    static constexpr uint32_t kIndexTableSize = 232;
    static constexpr uint32_t kRecordAreaOffset = 264;
    static constexpr uint32_t kRecordAreaSize = 12288;
    static constexpr uint32_t kHighestModelId = 103;
    static constexpr uint16_t kNoRecord = 0xFFFF;
    static constexpr uint16_t kFirstBadEntry = 0x3000;

    VehicleConfigBank();

    // Resets to the empty bank, then reads the city's file (chosen by LevelSetup's CityId);
    // a file that does not open leaves the empty bank and says so on standard output.
    void LoadCityConfig();
    // The record of a model, or null.
    const uint8_t* FindRecord(uint32_t model) const;

    VehicleConfigBank* Holder() const { return self_; }
    const uint8_t* Buffer() const { return buffer_; }
    // The file name for a city id, or "" for another id.
    static const char* FileFor(int32_t cityId);

private:
    void MakeEmpty();
    // Header offsets and highest id fit the buffer.
    bool HeaderFits() const;

    VehicleConfigBank* self_;
    alignas(16) uint8_t buffer_[kBufferSize];
    const uint8_t* recordArea_;
    const uint8_t* indexTable_;
};

class VehicleModelTable : public RootObject {
public:
    static constexpr int kModelCount = 104;

    VehicleModelTable();

    // The type of a model id 0-103; 0 for any other id.
    virtual int32_t ModelType(int32_t model) { return TypeOf(model); }
    virtual int32_t TypeOf(int32_t model);
    virtual int32_t ModelClass(int32_t model) { return ClassOfType(TypeOf(model)); }
    virtual int32_t ClassOfType(int32_t type);

private:
    int32_t types_[kModelCount];
};
