#pragma once
// "JNR!" collision sections of the city's sectors. The handler checks the section header and
// its record A, keeps record A as its Section and registers with the world manager as a
// collision section; JnrProvider (ServiceFactory 71) makes one handler per load job.
#include <cstdint>

#include "world/FactoryProvider.h"
#include "world/SectionHandler.h"

// Section header at the start of the sub-chunk; offsets from the sub-chunk start.
struct JnrHeader {
    int32_t recordAOffset;
    uint32_t recordACount;  // 0: no record A
    int32_t recordBOffset;
    uint32_t recordBCount;  // 0: no record B
};
static_assert(sizeof(JnrHeader) == 16);

// Record A; offsets from record A itself.
struct JnrRecordA {
    Offset32<uint8_t> first;  // always present
    uint32_t reserved4;
    Offset32<uint8_t> second;  // present when secondCount > 0
    int32_t secondCount;
};
static_assert(sizeof(JnrRecordA) == 16);

class JnrChunkHandler : public OneSectionHandler {
public:
    static constexpr ObjectId kObjectId = ObjectId::WorldChunkHandler140;

    // Checks the section; a bad one is skipped (logged) and not registered.
    void Load(ChunkFile& file, int index) override;
    void Unload() override;
    uint32_t Tag() const override;

    // Record A's two targets, null when absent.
    const uint8_t* First() const { return first_; }
    const uint8_t* Second() const { return second_; }
    // Record B, null when absent.
    const uint8_t* RecordB() const { return recordB_; }

private:
    const uint8_t* first_ = nullptr;
    const uint8_t* second_ = nullptr;
    const uint8_t* recordB_ = nullptr;
    bool registered_ = false;
};

class JnrProvider : public FactoryProvider<JnrChunkHandler> {};
