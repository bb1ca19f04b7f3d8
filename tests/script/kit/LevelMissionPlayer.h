#pragma once
// A player seated in a level mission's car with a control state machine for his control
// context, as the game's player has (the nodes' player queries read the context as that machine).
#include <cstdint>
#include <vector>

#include "cameras/PlayerControlHook.h"
#include "session/kit/CharacterKit.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"

namespace testkit {

// The player in `car`, seated: his control context is a control state machine in the vehicle.
class LevelMissionPlayer : public PlayerControlHook, public VehicleExitHandler {
public:
    explicit LevelMissionPlayer(VehicleEntityBase* car) : car_(car) {
        machine_.state = ControlStateMachine::kInVehicle;
        machine_.vehicle = car;
    }
    bool Drive() { return driving_.Attach(car_, this, 0); }
    VehicleEntityBase* Car() const { return car_; }

    void GetPosition(Vec4* out) override { car_->GetPosition(out); }
    void GetMatrix(Mat44* out) override { car_->GetMatrix(out); }
    void GetDirection(Vec4* out) override { car_->GetDirection(out); }
    void UpdateControl() override { driving_.Update(); }
    AiPositionedObject* GetSubject() override { return nullptr; }
    CameraControlContext* GetControlContext() override { return &machine_; }
    void ReleaseControl() override {}
    void SetCameraAimProvider(CameraAimProvider*) override {}
    bool RequestExit(int32_t, int32_t) override { return true; }

private:
    VehicleEntityBase* car_;
    KitQuietMachine machine_;
    PlayerDrivingController driving_;
};

}  // namespace testkit
