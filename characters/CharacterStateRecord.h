#pragma once
// The character state record: a character written out as bytes and spawned again from them.
// Two little-endian forms, told apart by bit 0 of the first byte: the free form (28 bytes:
// condition, category, position and forward) and the attached form (20 bytes: condition,
// category, offset in the source object's frame and drive mode). Records come back from
// mission state blocks kept in saves, so the reader takes the size it was given and refuses a
// record that is short, names a condition outside 1-9 or a drive mode outside 0-17, or holds a
// float that is not finite (false, with a debug message).
#include <cstddef>
#include <cstdint>

#include "core/Vec4.h"

struct CharacterFreeRecord {
    uint16_t flags;  // bit 0 = 0
    uint8_t condition;
    uint8_t category;
    float position[3];
    float forward[3];
};
static_assert(sizeof(CharacterFreeRecord) == 28);
static_assert(offsetof(CharacterFreeRecord, condition) == 2 && offsetof(CharacterFreeRecord, category) == 3);
static_assert(offsetof(CharacterFreeRecord, position) == 4 && offsetof(CharacterFreeRecord, forward) == 16);

struct CharacterAttachedRecord {
    uint16_t flags;  // bit 0 = 1
    uint8_t condition;
    uint8_t category;
    float offset[3];
    int32_t driveMode;
};
static_assert(sizeof(CharacterAttachedRecord) == 20);
static_assert(offsetof(CharacterAttachedRecord, offset) == 4 && offsetof(CharacterAttachedRecord, driveMode) == 16);

// A record as read: w of the position 1.0 (free) or of the offset 0.0 (attached), of the
// forward 0.0.
struct CharacterStateRecord {
    static constexpr uint16_t kAttachedBit = 1;
    static constexpr uint32_t kFreeSize = sizeof(CharacterFreeRecord);
    static constexpr uint32_t kAttachedSize = sizeof(CharacterAttachedRecord);
    static constexpr uint32_t kAlignment = 4;
    static constexpr uint32_t kMinCondition = 1, kMaxCondition = 9;
    static constexpr int32_t kMaxDriveMode = 17;

    bool attached = false;
    uint32_t condition = 1;
    uint32_t category = 0;
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};  // free form
    Vec4 forward{0.0f, 0.0f, 1.0f, 0.0f};   // free form
    Vec4 offset{0.0f, 0.0f, 0.0f, 0.0f};    // attached form
    int32_t driveMode = 0;                  // attached form

    // The size of the form bit 0 of the first byte names.
    static uint32_t SizeOf(uint8_t firstByte) { return (firstByte & kAttachedBit) ? kAttachedSize : kFreeSize; }
};

// Null when ReadCharacterStateRecord takes the record; else why not, naming the field.
const char* CharacterStateRecordFault(const uint8_t* bytes, size_t size);
// Reads either form from size bytes; false (logged) for a record the game could not have
// written. out is only written when the record is accepted.
bool ReadCharacterStateRecord(const uint8_t* bytes, size_t size, CharacterStateRecord* out);
// Writes the form of the record into out (20 or 28 bytes); answers the size written.
uint32_t WriteCharacterStateRecord(const CharacterStateRecord& record, uint8_t* out);

// A float product made an integer for the random source's seed: truncated toward zero, and
// 0x80000000 for a value an int32 cannot hold (NaN included).
int32_t SeedFromFloat(float value);
