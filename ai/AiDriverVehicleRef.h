#pragma once
// A reference to the vehicle an AI object controls: through a control state machine (the object
// it follows: its vehicle while driving, else the character) or a vehicle object directly.
#include <cstdint>

#include "core/Vec4.h"

class AiPositionedObject;
class ControlStateMachine;

struct ControlledVehicleRef {
    static constexpr int32_t kStateMachine = 0;
    static constexpr int32_t kVehicle = 1;
    static constexpr int32_t kNone = 2;

    int32_t kind = kNone;
    ControlStateMachine* machine = nullptr;
    AiPositionedObject* vehicle = nullptr;

    // By kind; (0, 0, 0, 1) for any other kind or a missing object.
    void GetPosition(Vec4* out) const;
};
