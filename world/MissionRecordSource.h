#pragma once
// What the world data needs of the mission state store (ServiceTable slot MissionStateStore):
// a stored record by key. The session's store implements it; an empty slot means no records.
#include <cstdint>

#include "core/RootObject.h"

class MissionRecordSource : public RootObject {
public:
    // The record stored under key and its size in bytes, or null when there is none.
    virtual const uint8_t* FindRecord(int32_t key, uint32_t* size) = 0;

    // The live store in its slot, or null.
    static MissionRecordSource* Live();
};

// Key of the record listing the current mission's vehicle models (count byte, then 32-bit ids
// from byte 4).
inline constexpr int32_t kMissionModelRecordKey = 129;
