#pragma once
// The player seated in a car as a script node seats it, as far as the session's and scripts'
// tests need it: the mission's player entity, its driving controller run once per tick. Its
// control context is the camera kit's plain context, or a control state machine in the vehicle
// as the game's player has (the nodes' player queries read the context as that machine).
#include "cameras/PlayerControlHook.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "session/kit/CharacterKit.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"

namespace testkit {

inline void SeatInVehicle(KitControlContext* context, VehicleEntityBase* car) {
    context->inVehicle = true;
    context->vehicle = car;
}

inline void SeatInVehicle(KitQuietMachine* machine, VehicleEntityBase* car) {
    machine->state = ControlStateMachine::kInVehicle;
    machine->vehicle = car;
}

template <class Context>
class SeatedPlayerWith : public PlayerControlHook, public VehicleExitHandler {
public:
    explicit SeatedPlayerWith(VehicleEntityBase* car) : car_(car) { SeatInVehicle(&context_, car); }
    bool Drive() { return driving_.Attach(car_, this, 0); }
    PlayerDrivingController& Driving() { return driving_; }
    VehicleEntityBase* Car() const { return car_; }

    void GetPosition(Vec4* out) override { car_->GetPosition(out); }
    void GetMatrix(Mat44* out) override { car_->GetMatrix(out); }
    void GetDirection(Vec4* out) override { car_->GetDirection(out); }
    void UpdateControl() override { driving_.Update(); }
    AiPositionedObject* GetSubject() override { return nullptr; }
    CameraControlContext* GetControlContext() override { return &context_; }
    void ReleaseControl() override {}
    void SetCameraAimProvider(CameraAimProvider*) override {}
    bool RequestExit(int32_t, int32_t) override { return true; }

private:
    VehicleEntityBase* car_;
    Context context_;
    PlayerDrivingController driving_;
};

using SeatedPlayer = SeatedPlayerWith<KitControlContext>;

}  // namespace testkit
