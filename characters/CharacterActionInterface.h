#pragma once
// The on-foot character as actions reach it: its second interface, through which behaviours,
// mission nodes, the weapon switcher and the controllers start and stop animation actions,
// steer its move input and attach it to objects. Every operation acts on the whole character
// (the Character implements it); destroying through it destroys the character. Main thread only.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

class AiPositionedObject;

// An action request: the eAct action, radians added to the heading, the aim pitch change (x 1/512)
// and whether the character keeps to the ground while the action runs.
struct ActionRequest {
    int32_t action = 0;
    float turn = 0.0f;
    float pitchStep = 0.0f;
    uint8_t groundCheck = 1;
};

// Action handles: -1 a refused request, 0 the current action.
inline constexpr int32_t kRefusedAction = -1;

class CharacterActionInterface {
public:
    virtual ~CharacterActionInterface() = default;
    // Starts the action under the character's own rules: its handle, or -1 when refused.
    virtual int32_t RequestAction(const ActionRequest& request) = 0;
    // The matrix replaces the transform on the next tick; ground check and snap switch off.
    virtual void SetTransformOverride(const Mat44& matrix) = 0;
    // -1 false; 0 the current action; any other handle its layer's action.
    virtual bool IsActionRunning(int32_t handle) = 0;
    // True while an action with that id has not finished.
    virtual bool IsActionIdRunning(int32_t action) = 0;
    // Follows the object at the offset (in its frame).
    virtual void AttachToObject(AiPositionedObject* source, const Vec4& offset) = 0;
    // Stands free of the object it followed, upright at its heading.
    virtual void Detach() = 0;
    virtual void SetAnimCondition(int32_t condition) = 0;
    virtual int32_t GetAnimCondition() = 0;
    virtual void SetDriveMode(int32_t drive) = 0;
    // Added to the position on the next movement step.
    virtual void SetExtraDisplacement(const Vec4& displacement) = 0;
    // Input-driven and vehicle animations, with the active weapon's carry class.
    virtual void StartInputAnim(int32_t action, float value) = 0;
    virtual void StartVehicleAnim(int32_t action, float value, float scale) = 0;
    // Stops every running action with that id.
    virtual void StopAction(int32_t action) = 0;
    // The local-space displacement per tick (x sideways, z forwards).
    virtual void SetMoveInput(const Vec4& input) = 0;
};
