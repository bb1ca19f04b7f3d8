/*
 * Checks, unpacks and packs the byte form of a character. Reading runs the fault check first,
 * which takes the form from the first byte and compares the size before any field is copied, so
 * the unpacking code can rely on the length. Both directions go through fixed-layout structs and
 * memcpy, which lets the byte buffers have any alignment. The writer does not run the check, so a
 * record it packs is judged when it is read back.
 */
#include "characters/CharacterStateRecord.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/WholeNumber.h"
#include "platform/Debug.h"

namespace {

// Null when the vector is finite, else which part of it is not.
const char* NonFinite(const char* what, const float v[3]) {
    // The text outlives the call because the buffer is static, but the next failing vector
    // overwrites it. Callers should print or copy it at once, and two threads must not check
    // records together.
    static char text[64];
    for (int i = 0; i < 3; ++i) {
        if (std::isfinite(v[i])) continue;
        std::snprintf(text, sizeof text, "%s %c is not finite", what, "xyz"[i]);
        return text;
    }
    return nullptr;
}

}  // namespace

const char* CharacterStateRecordFault(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size == 0) return "empty";
    // A record may be longer than its form, and the extra bytes are ignored. With 24 bytes the
    // attached form passes, as it needs 20, while the free form is short of its 28.
    if (size < CharacterStateRecord::SizeOf(bytes[0])) return "short";
    uint32_t condition = 0;
    if (CharacterStateRecord::SizeOf(bytes[0]) == CharacterStateRecord::kAttachedSize) {
        CharacterAttachedRecord stored;
        std::memcpy(&stored, bytes, sizeof stored);
        if (const char* fault = NonFinite("the seat offset", stored.offset)) return fault;
        if (stored.driveMode < 0 || stored.driveMode > CharacterStateRecord::kMaxDriveMode)
            return "the drive mode is out of range";
        condition = stored.condition;
    } else {
        CharacterFreeRecord stored;
        std::memcpy(&stored, bytes, sizeof stored);
        if (const char* fault = NonFinite("the position", stored.position)) return fault;
        if (const char* fault = NonFinite("the forward vector", stored.forward)) return fault;
        condition = stored.condition;
    }
    if (condition < CharacterStateRecord::kMinCondition || condition > CharacterStateRecord::kMaxCondition)
        return "the condition is out of range";
    return nullptr;
}

bool ReadCharacterStateRecord(const uint8_t* bytes, size_t size, CharacterStateRecord* out) {
    if (const char* fault = CharacterStateRecordFault(bytes, size)) {
        platform::DebugPrintf("Character state record refused: %s\n", fault);
        return false;
    }
    // Fields of the form not read keep their defaults, so an attached record comes back with its
    // position at the origin and its forward along +z.
    CharacterStateRecord r;
    if (CharacterStateRecord::SizeOf(bytes[0]) == CharacterStateRecord::kAttachedSize) {
        CharacterAttachedRecord stored;
        std::memcpy(&stored, bytes, sizeof stored);
        r.attached = true;
        r.condition = stored.condition;
        r.category = stored.category;
        r.offset = Vec4(stored.offset[0], stored.offset[1], stored.offset[2], 0.0f);
        r.driveMode = stored.driveMode;
    } else {
        CharacterFreeRecord stored;
        std::memcpy(&stored, bytes, sizeof stored);
        r.condition = stored.condition;
        r.category = stored.category;
        r.position = Vec4(stored.position[0], stored.position[1], stored.position[2], 1.0f);
        r.forward = Vec4(stored.forward[0], stored.forward[1], stored.forward[2], 0.0f);
    }
    *out = r;
    return true;
}

uint32_t WriteCharacterStateRecord(const CharacterStateRecord& record, uint8_t* out) {
    if (record.attached) {
        CharacterAttachedRecord stored{};
        stored.flags = CharacterStateRecord::kAttachedBit;
        stored.condition = uint8_t(record.condition);
        stored.category = uint8_t(record.category);
        stored.offset[0] = record.offset.x;
        stored.offset[1] = record.offset.y;
        stored.offset[2] = record.offset.z;
        stored.driveMode = record.driveMode;
        std::memcpy(out, &stored, sizeof stored);
        return sizeof stored;
    }
    CharacterFreeRecord stored{};
    stored.flags = 0;
    stored.condition = uint8_t(record.condition);
    stored.category = uint8_t(record.category);
    stored.position[0] = record.position.x;
    stored.position[1] = record.position.y;
    stored.position[2] = record.position.z;
    stored.forward[0] = record.forward.x;
    stored.forward[1] = record.forward.y;
    stored.forward[2] = record.forward.z;
    std::memcpy(out, &stored, sizeof stored);
    return sizeof stored;
}

// For example, 200.75 gives 200, -200.75 gives -200, and 3e9 gives INT32_MIN.
int32_t SeedFromFloat(float value) {
    return WholePartOr<int32_t>(value, INT32_MIN);
}
