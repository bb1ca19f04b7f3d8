#pragma once
// The car's two state forms. The car state record (28-byte header with the six wheel values, a
// 36-byte pose section, a 36-byte velocity section only when the car moves) is embedded in
// vehicle records and read back from untrusted containers. The car snapshot is a fixed 88-byte
// block (a PhysBodyState and the six wheel values) that two can be blended into.
#include <cstddef>
#include <cstdint>

#include "dynamics/PhysBodyState.h"

struct PhysBody;

struct CarStateHeader {
    uint8_t format;  // 1
    uint8_t length;  // 28
    uint16_t flags;  // kHasVelocity
    float wheels[6];

    static constexpr uint16_t kHasVelocity = 0x0001;
};
static_assert(sizeof(CarStateHeader) == 28);

// Everything a car is created from.
struct CarStateInit {
    CarStateHeader header;
    CarPoseSection pose;
    CarVelocitySection velocity;  // zero when the header has no velocity flag
};

inline constexpr int32_t kCarStateRecordShort = 64;
inline constexpr int32_t kCarStateRecordLong = 100;
// Squared linear or angular speed from which the velocity section is written.
inline constexpr float kCarStateMovingSquared = 0.015625f;

// 100 when the body moves, else 64.
int32_t CarStateRecordSize(const PhysBody* body);
// Writes the record (CarStateRecordSize bytes) and stores the header length in the second
// 16-bit word of descriptor (may be null). Answers the bytes written.
int32_t WriteCarStateRecord(uint8_t* out, const PhysBody* body, const float wheels[6], uint16_t* descriptor);
// Reads the record found at the container's 16-bit offset (bytes 4-5) without reading past
// size; parts outside the container read as zero. The result is made safe to apply: a
// non-finite position becomes the origin, non-finite velocities zero, a non-finite or zero
// orientation the identity (others normalised), wheel values clamp to [0, maxCompression].
CarStateInit ReadCarStateRecord(const uint8_t* container, size_t size, float maxCompression);
// Zero wheels, the pose and no velocity.
CarStateInit CarStateInitAt(const Vec4& position, const Quat& orientation);
// Pose, then velocities (zero without the flag).
void ApplyCarState(const CarStateInit& state, PhysBody* body);

// True when the record at the container's 16-bit offset (bytes 4-5) is whole: a header section
// of at least headerSize bytes, the pose section and, when the header's flags word (at its
// byte 2) asks, the velocity section, each holding its full layout inside size, with a finite
// pose and velocities. Shared by the car, boat and motorbike records; a creation from a record
// that is not whole is refused.
bool StateRecordFits(const uint8_t* container, size_t size, size_t headerSize);
// As StateRecordFits: null for a whole record, else the field that is not, in words.
const char* StateRecordFault(const uint8_t* container, size_t size, size_t headerSize);
// True when the record's sections lie whole inside the container (their values unjudged): its
// pose position (x, y, z) goes to position.
bool StatePosePosition(const uint8_t* container, size_t size, size_t headerSize, float position[3]);

// Shared with the motorbike record. Copies at most `most` bytes of the section at `at` (its
// stored length, capped), only what lies inside the container; answers the stored length so
// the next section can follow it.
size_t CopyStateSection(void* out, size_t most, const uint8_t* container, size_t size, size_t at);
// The pose and velocity made safe to apply, as ReadCarStateRecord does.
void MakeStateSectionsSafe(CarPoseSection* pose, CarVelocitySection* velocity);
// A stored compression clamped to [0, maxCompression] (NaN gives 0).
float ClampStoredCompression(float value, float maxCompression);

// ---- Car snapshot ----
inline constexpr uint32_t kCarSnapshotSize = 88;
inline constexpr uint32_t kCarSnapshotAlignment = 16;

void SaveCarSnapshot(void* buffer, const PhysBody* body, const float wheels[6]);
// b null: a as it is (t ignored); otherwise a and b blended by t. Applies the body state and
// writes the six wheel values.
void RestoreCarSnapshot(const void* a, const void* b, float t, PhysBody* body, float wheels[6]);
