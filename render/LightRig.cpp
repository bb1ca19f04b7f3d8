/*
 * Keeps one static table of light records shared by all callers; Light hands out pointers into it
 * for editing in place, and Reset overwrites the records without invalidating those pointers.
 */
#include "render/LightRig.h"

namespace {
LightRecord StartRecord() {
    LightRecord record{};
    record.direction = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    record.colour = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    record.enabled = 1;
    return record;
}
}  // namespace

LightRecord LightRig::s_records[kLights + 1] = {StartRecord(), StartRecord(), StartRecord(), StartRecord(),
                                                StartRecord()};

void LightRig::Reset() {
    for (LightRecord& record : s_records) record = StartRecord();
}

LightRecord* LightRig::Light(int index) { return index >= 0 && index <= kLights ? &s_records[index] : nullptr; }
