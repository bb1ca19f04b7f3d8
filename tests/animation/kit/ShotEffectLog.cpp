#include "animation/kit/ShotEffectLog.h"

namespace animkit {

namespace {
ShotEffectEvent Event(ShotEffectEvent::Kind kind, float x, float y, float z, float a, float b, float c) {
    ShotEffectEvent e{kind};
    e.position = Vec4(x, y, z, 1.0f);
    e.direction[0] = a;
    e.direction[1] = b;
    e.direction[2] = c;
    return e;
}
}  // namespace

void ShotEffectLog::Burst::Start(float x, float y, float z, float a, float b, float c) {
    log->push_back(Event(ShotEffectEvent::kBurst, x, y, z, a, b, c));
}

void ShotEffectLog::Puff::Start(float x, float y, float z, float dx, float dy, float dz) {
    log->push_back(Event(ShotEffectEvent::kPuff, x, y, z, dx, dy, dz));
}

void ShotEffectLog::EjectShell(int32_t kind, const Mat34& muzzle, uint8_t flags) {
    ShotEffectEvent e{ShotEffectEvent::kShell};
    e.shellKind = kind;
    e.muzzle = muzzle;
    e.flags = flags;
    events.push_back(e);
}

int ShotEffectLog::Count(ShotEffectEvent::Kind kind) const {
    int n = 0;
    for (const ShotEffectEvent& e : events) n += e.kind == kind;
    return n;
}

const ShotEffectEvent* ShotEffectLog::Last(ShotEffectEvent::Kind kind) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->kind == kind) return &*it;
    return nullptr;
}

}  // namespace animkit
