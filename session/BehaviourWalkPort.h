#pragma once
// The behaviour manager's walking orders as the session gives them (the AI layer installs the
// manager; without it nothing is ordered and the path value reads 0).
#include <cstdint>

#include "core/Vec4.h"

class AiPositionedObject;
class ControlledCharacter;

class BehaviourWalkPort {
public:
    virtual ~BehaviourWalkPort() = default;
    // Walk along the points at the speed.
    virtual void SetPath(ControlledCharacter* character, const Vec4* points, int32_t count, float speed,
                         uint8_t flag) = 0;
    // How far along its path the character is: 1 at the end.
    virtual float GetPathValue(ControlledCharacter* character) = 0;
    // Ends the character's walk.
    virtual void ClearWaypoints(ControlledCharacter* character, int32_t flag) = 0;
    // Follow the object / go to the position.
    virtual void SetTarget(ControlledCharacter* character, AiPositionedObject* object) = 0;
    virtual void SetTargetPosition(ControlledCharacter* character, const Vec4& position) = 0;

    static BehaviourWalkPort* Current() { return Slot(); }
    static void Install(BehaviourWalkPort* manager) { Slot() = manager; }

private:
    static BehaviourWalkPort*& Slot() {
        static BehaviourWalkPort* manager = nullptr;
        return manager;
    }
};
