// The character's own action requests as the air, damage and posture code makes them. They go
// straight to the animation controller: the priorities, idle choice and per-action capsules
// belong with the tick's request rules and take these over when those are in.
#include "characters/Character.h"

int32_t Character::PlainRequest(int32_t action) {
    const int32_t handle = animation_.RequestMove(uint32_t(action), uint32_t(GetActiveWeaponCarryClass()));
    if (handle != kRefusedAction) {
        ApplyActionCapsule(action);
        lastAction_ = action;
    }
    return handle;
}

void Character::ApplyActionCapsule(int32_t) {}
