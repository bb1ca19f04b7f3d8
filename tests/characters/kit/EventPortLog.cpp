/*
 * Records character events as text and hands out a limited number of splash emitters, whose
 * handles are plain numbers cast to pointers.
 */
#include "characters/kit/EventPortLog.h"

namespace charkit {

void* EventPortLog::AcquireSplashEmitter(Character*) {
    if (freeEmitters == 0) return nullptr;
    --freeEmitters;
    ++heldEmitters;
    // Counting up before the cast keeps the first handle at 1, distinct from null. Numbers are not
    // reused: after a release the next handle is still a new one.
    return reinterpret_cast<void*>(++next_);
}

void EventPortLog::SwitchSplashEmitter(void* emitter, bool on, const Mat44& frame, const Vec4& localPoint) {
    const intptr_t n = reinterpret_cast<intptr_t>(emitter);
    Note(std::string(on ? "emitter-on " : "emitter-off ") + std::to_string(n));
    // Only handles 1 and 2 have a slot; a third is logged without its position.
    if (on && n >= 1 && n <= 2) emitterAt[n] = Mat44::TransformPoint(frame, localPoint);
}

void EventPortLog::ReleaseSplashEmitter(void*) {
    ++freeEmitters;
    --heldEmitters;
}

void EventPortLog::OnCharacterStruck(VehicleEntityBase* vehicle, Character*) {
    struck.push_back(vehicle);
    Note(vehicle != nullptr ? "struck vehicle" : "struck null");
}

std::vector<std::string> EventPortLog::With(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : entries)
        if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
}

}  // namespace charkit
