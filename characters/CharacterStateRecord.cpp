#include "characters/CharacterStateRecord.h"

#include <cmath>
#include <cstring>

#include "core/WholeNumber.h"
#include "platform/Debug.h"

namespace {

bool Finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

bool Refuse(const char* why) {
    platform::DebugPrintf("Character state record refused: %s\n", why);
    return false;
}

}  // namespace

bool ReadCharacterStateRecord(const uint8_t* bytes, size_t size, CharacterStateRecord* out) {
    if (bytes == nullptr || size == 0) return Refuse("empty");
    const uint32_t need = CharacterStateRecord::SizeOf(bytes[0]);
    if (size < need) return Refuse("short");
    CharacterStateRecord r;
    if (need == CharacterStateRecord::kAttachedSize) {
        CharacterAttachedRecord stored;
        std::memcpy(&stored, bytes, sizeof stored);
        if (!Finite3(stored.offset)) return Refuse("offset not finite");
        if (stored.driveMode < 0 || stored.driveMode > CharacterStateRecord::kMaxDriveMode)
            return Refuse("drive mode out of range");
        r.attached = true;
        r.condition = stored.condition;
        r.category = stored.category;
        r.offset = Vec4(stored.offset[0], stored.offset[1], stored.offset[2], 0.0f);
        r.driveMode = stored.driveMode;
    } else {
        CharacterFreeRecord stored;
        std::memcpy(&stored, bytes, sizeof stored);
        if (!Finite3(stored.position) || !Finite3(stored.forward)) return Refuse("vector not finite");
        r.condition = stored.condition;
        r.category = stored.category;
        r.position = Vec4(stored.position[0], stored.position[1], stored.position[2], 1.0f);
        r.forward = Vec4(stored.forward[0], stored.forward[1], stored.forward[2], 0.0f);
    }
    if (r.condition < CharacterStateRecord::kMinCondition || r.condition > CharacterStateRecord::kMaxCondition)
        return Refuse("condition out of range");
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

int32_t SeedFromFloat(float value) {
    return WholePartOr<int32_t>(value, INT32_MIN);
}
