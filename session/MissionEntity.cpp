#include "session/MissionEntity.h"

#include <cmath>
#include <cstring>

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

EntityWordReader::EntityWordReader(MissionStreamCursor& cursor) : cursor_(cursor) {
    if (!cursor_.Align(4)) {
        cursor_.position = cursor_.end;
        short_ = true;
    }
}

bool EntityWordReader::Word(uint32_t* out) {
    if (short_ || !cursor_.Read(out, 4)) {
        short_ = true;
        return false;
    }
    return true;
}

bool EntityWordReader::Int(int32_t* out) {
    uint32_t word = 0;
    if (!Word(&word)) return false;
    std::memcpy(out, &word, 4);
    return true;
}

bool EntityWordReader::Float(float* out, const char* field) {
    uint32_t word = 0;
    if (!Word(&word)) return false;
    float value = 0.0f;
    std::memcpy(&value, &word, 4);
    if (!std::isfinite(value)) {
        platform::DebugPrintf("MissionObjectSet: object %u: field \"%s\" is not a finite number, %g used\n",
                              cursor_.object, field, double(*out));
        return true;
    }
    *out = value;
    return true;
}

bool EntityWordReader::Reference(RootObject** out) {
    uint32_t word = kNoMissionObject;
    const bool read = Word(&word);
    *out = ResolveMissionObject(word);
    return read;
}
