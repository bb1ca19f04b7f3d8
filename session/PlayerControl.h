#pragma once
// PlayerControl (ObjectFactory 185): switches the player's input between the on-foot control
// and the driving control as the player's control state machine reports getting into and out
// of vehicles. Between the two, an idle channel map of the scheme being left stays open so
// that a push of the stick can abandon the change. It lives as long as its hook's context.
#include <cstdint>

#include "cameras/CameraSubjects.h"
#include "core/RootObject.h"

class ActionTarget;
class ControlStateMachine;
class PlayerCharacterControl;
class PlayerDrivingController;

class PlayerControl : public RootObject, public ControlEventListener {
public:
    static constexpr int32_t kPlayer = 0;
    // |value| at which an idle channel asks to abandon the change.
    static constexpr float kIdleThreshold = 0.5f;
    static constexpr int kFootChannels[3] = {42, 41, 44};
    static constexpr int kVehicleChannels[3] = {30, 34, 35};

    PlayerControl() = default;
    // Stops listening; both controls and both idle maps go.
    ~PlayerControl() override;
    PlayerControl(const PlayerControl&) = delete;
    PlayerControl& operator=(const PlayerControl&) = delete;

    // Once per tick.
    virtual void Update();
    // In a vehicle the player drives, on foot it walks, otherwise no control until the next
    // event; then listens to the context.
    virtual void Init(ControlStateMachine* context);
    void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) override;
    void OnContextEvent(int32_t event);

    PlayerCharacterControl* FootControl() const { return foot_; }
    PlayerDrivingController* DrivingControl() const { return driving_; }
    ActionTarget* IdleFootMap() const { return idleFoot_; }
    ActionTarget* IdleVehicleMap() const { return idleVehicle_; }

private:
    void StartDriving();
    void StartWalking();
    void DestroyFoot();
    void DestroyDriving();
    static void ReleaseMap(ActionTarget** map);
    static ActionTarget* TakeMap(ActionTarget* held, int scheme);

    ControlStateMachine* context_ = nullptr;
    PlayerCharacterControl* foot_ = nullptr;
    PlayerDrivingController* driving_ = nullptr;
    ActionTarget* idleFoot_ = nullptr;
    ActionTarget* idleVehicle_ = nullptr;
    bool listening_ = false;
};
