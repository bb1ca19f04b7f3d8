/*
 * Reads the words that mission objects store in their stream and checks them before use.
 * EntityWordReader aligns the shared cursor once and hands out 32-bit words, which its other
 * methods turn into integers, checked floats or object pointers. The Init defaults go straight to
 * LoadFromStream.
 */
#include "session/MissionEntity.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "platform/Debug.h"

bool MissionEntity::InitAttached(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate*,
                                 float) {
    return LoadFromStream(record, cursor);
}

bool MissionEntity::InitRoute(MissionRecordReader* record, MissionEntityTemplate*, MissionStreamCursor& cursor, float,
                              uint32_t, float) {
    return LoadFromStream(record, cursor);
}

bool MissionEntity::InitCamera(MissionRecordReader* record, MissionStreamCursor& cursor, MissionEntityTemplate*,
                               MissionEntityTemplate*, float, float, float) {
    return LoadFromStream(record, cursor);
}

RootObject* ResolveMissionObject(uint32_t reference) {
    if (reference == kNoMissionObject) return nullptr;
    auto* list = ServiceTable::Get<MissionObjectList>(ServiceId::MissionObjectList);
    return list ? list->GetAt(reference) : nullptr;
}

// When alignment fails the cursor is moved to its end, so whoever shares it finds no more data
// either.
EntityWordReader::EntityWordReader(MissionStreamCursor& cursor) : cursor_(cursor) {
    if (!cursor_.Align(4)) {
        cursor_.position = cursor_.end;
        short_ = true;
    }
}

bool EntityWordReader::Word(uint32_t* out) {
    // short_ is sticky: after one failed read the cursor is not touched again.
    if (short_ || !cursor_.Read(out, 4)) {
        short_ = true;
        return false;
    }
    return true;
}

bool EntityWordReader::Int(int32_t* out) {
    uint32_t word = 0;
    if (!Word(&word)) return false;
    // Copies the bits unchanged, so 0xFFFFFFFF becomes -1.
    std::memcpy(out, &word, 4);
    return true;
}

// The result tells whether a word was there, not whether it was accepted: with a range from 0 up,
// a stored -2 leaves *out alone and still returns true. *out must be set beforehand, since it is
// also reported as the replacement.
bool EntityWordReader::Float(float* out, const char* field, StoredFloatRange range) {
    uint32_t word = 0;
    if (!Word(&word)) return false;
    float value = 0.0f;
    std::memcpy(&value, &word, 4);
    if (CheckStoredFloat(cursor_, field, value, range, *out)) *out = value;
    return true;
}

bool CheckStoredFloat(const MissionStreamCursor& where, const char* field, float value, StoredFloatRange range,
                      float replacement, const char* instead) {
    const bool finite = std::isfinite(value);
    // Both bounds are inclusive.
    if (finite && value >= range.lowest && value <= range.highest) return true;
    char used[40];
    if (instead == nullptr) {
        std::snprintf(used, sizeof used, "%g used", double(replacement));
        instead = used;
    }
    const char* file = SourceNameOr(where.file);
    if (!finite) {
        platform::DebugPrintf("MissionObjectSet: %s: object %u: field \"%s\" is not a finite number, %s\n", file,
                              where.object, field, instead);
    } else {
        // Eight digits show a value just past a limit: 1000000.125 prints as 1000000.1, where %g
        // would give 1e+06.
        platform::DebugPrintf("MissionObjectSet: %s: object %u: field \"%s\" is %.8g, outside %g to %g, %s\n", file,
                              where.object, field, double(value), double(range.lowest), double(range.highest), instead);
    }
    return false;
}

const char* StoredVectorFault(const char* what, const float v[3], StoredFloatRange range) {
    static char text[96];
    for (int i = 0; i < 3; ++i) {
        const char axis = "xyz"[i];
        // Must come before the range test, because a NaN fails both comparisons there and would
        // pass as good.
        if (!std::isfinite(v[i])) {
            std::snprintf(text, sizeof text, "%s %c is not finite", what, axis);
            return text;
        }
        if (v[i] < range.lowest || v[i] > range.highest) {
            std::snprintf(text, sizeof text, "%s %c is %.8g, outside %g to %g", what, axis, double(v[i]),
                          double(range.lowest), double(range.highest));
            return text;
        }
    }
    return nullptr;
}

bool EntityWordReader::Reference(RootObject** out) {
    // Preset so that a failed read resolves to null and not to entry 0; unlike Int and Float, this
    // method overwrites *out even then.
    uint32_t word = kNoMissionObject;
    const bool read = Word(&word);
    *out = ResolveMissionObject(word);
    return read;
}
