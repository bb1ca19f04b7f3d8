#pragma once
// The motorbike's state record: a 12-byte header (format 1, length 12, flags, front and rear
// compression), the 36-byte pose section and, while the bike moves, the 36-byte velocity
// section of the car record. Its snapshot is a PhysBodyState and the two compressions.
#include <cstddef>
#include <cstdint>

#include "dynamics/PhysBodyState.h"

struct BikeStateHeader {
    uint8_t format;  // 1
    uint8_t length;  // 12
    uint16_t flags;  // kHasVelocity
    float front;
    float rear;

    static constexpr uint16_t kHasVelocity = 0x0001;
};
static_assert(sizeof(BikeStateHeader) == 12);

struct BikeStateInit {
    BikeStateHeader header;
    CarPoseSection pose;
    CarVelocitySection velocity;  // zero without the velocity flag
};

inline constexpr int32_t kBikeStateRecordShort = 48;
inline constexpr int32_t kBikeStateRecordLong = 84;
inline constexpr uint32_t kBikeSnapshotSize = 72;
inline constexpr uint32_t kBikeSnapshotAlignment = 16;

// 84 when the body moves (squared linear or angular speed at least 0.015625), else 48.
int32_t BikeStateRecordSize(const PhysBody* body);
// Writes the record and stores 12 into descriptor[1] (may be null); answers the bytes written.
int32_t WriteBikeStateRecord(uint8_t* out, const PhysBody* body, float front, float rear, uint16_t* descriptor);
// Reads the record at the container's 16-bit offset (bytes 4-5) inside size bytes; missing
// values take the defaults (first word 3073, compressions 0, origin, identity, no velocity),
// compressions clamp to [0, maxCompression], non-finite values take the defaults.
BikeStateInit ReadBikeStateRecord(const uint8_t* container, size_t size, float maxCompression);
