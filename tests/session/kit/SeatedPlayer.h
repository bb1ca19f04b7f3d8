#pragma once
// The player seated in a car as a script node seats it, as far as the session's tests need it:
// the mission's player entity, its driving controller run once per tick.
#include "cameras/PlayerControlHook.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"

namespace testkit {

class SeatedPlayer : public PlayerControlHook, public VehicleExitHandler {
public:
    explicit SeatedPlayer(VehicleEntityBase* car) : car_(car) {
        context_.inVehicle = true;
        context_.vehicle = car;
    }
    bool Drive() { return driving_.Attach(car_, this, 0); }
    PlayerDrivingController& Driving() { return driving_; }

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
    KitControlContext context_;
    PlayerDrivingController driving_;
};

}  // namespace testkit
