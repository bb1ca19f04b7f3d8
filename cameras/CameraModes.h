#pragma once
// Camera mode objects: cameras that stand for one way of looking at the player, on foot or in a
// vehicle. A listener mode hears the player's control events and swaps its inner camera,
// blending 180 ticks between the vehicle and the on-foot camera and 120 ticks to an action
// camera:
// - ChaseCameraMode (ObjectFactory 333): chase camera / orbit camera;
// - MountCameraMode (332): mount camera / eye camera;
// - MarkerCameraMode (331): marker camera at marker 23 / eye camera;
// - RotatingCameraMode (330): rotating camera / orbit camera, at one orbit rate;
// - FirstPersonCameraMode (334): a view over a mount mode with a rotating mode over it while the
//   player is low over water (never in a boat);
// - RotatingCameraView (329): a view over a rotating mode whose override lasts one tick.
// Modes are attached at once by their creator; they forward GetMatrix, Update and GetView.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/CameraSubjects.h"

class CameraView;

class ListenerCameraMode : public CameraInterface, public ControlEventListener {
public:
    static constexpr uint32_t kSwitchTicks = 180;
    static constexpr uint32_t kActionTicks = 120;
    enum State : int32_t { kVehicleCamera = 0, kFootCamera = 1, kActionCamera = 2 };

    ~ListenerCameraMode() override;
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;
    void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) override;

    int32_t firstArgument = -1;   // look-stick player, -1 none
    float secondArgument = 0.0f;  // orbit rate (the rotating mode's only argument)
    CameraControlContext* context = nullptr;
    CameraInterface* camera = nullptr;  // owned
    int32_t state = kFootCamera;

protected:
    // The mode's cameras for the context's vehicle and character (null when it has none).
    virtual CameraInterface* MakeVehicleCamera(VehicleEntityBase* vehicle) = 0;
    virtual CameraInterface* MakeFootCamera(FollowedCharacter* character) = 0;
    // Chase and rotating modes react to event 1 and may show the action camera on leaving.
    virtual bool FollowsVehicleEvents() const { return false; }

    ListenerCameraMode* AttachTo(CameraControlContext* c);
    // Stores the arguments, then AttachTo.
    ListenerCameraMode* AttachWith(CameraControlContext* c, int32_t first, float second);
    void ToVehicleCamera();
    void ToFootCamera();
    void ShowActionCamera(int32_t b, bool keepLive);

private:
    void BlendTo(CameraInterface* next, uint32_t ticks, int32_t newState);
};

class ChaseCameraMode : public ListenerCameraMode {
public:
    // No look stick; orbit at rate v.
    ChaseCameraMode* AttachWithSecond(CameraControlContext* c, float v);
    // The look stick of player v; no orbit.
    ChaseCameraMode* AttachWithFirst(CameraControlContext* c, int32_t v);

protected:
    CameraInterface* MakeVehicleCamera(VehicleEntityBase* vehicle) override;
    CameraInterface* MakeFootCamera(FollowedCharacter* character) override;
    bool FollowsVehicleEvents() const override { return true; }
};

class MountCameraMode : public ListenerCameraMode {
public:
    // No look stick (the value is not used).
    MountCameraMode* AttachWithSecond(CameraControlContext* c, float v);
    MountCameraMode* AttachWithFirst(CameraControlContext* c, int32_t v);

protected:
    CameraInterface* MakeVehicleCamera(VehicleEntityBase* vehicle) override;
    CameraInterface* MakeFootCamera(FollowedCharacter* character) override;
};

class MarkerCameraMode : public ListenerCameraMode {
public:
    MarkerCameraMode* Attach(CameraControlContext* c);

protected:
    CameraInterface* MakeVehicleCamera(VehicleEntityBase* vehicle) override;
    CameraInterface* MakeFootCamera(FollowedCharacter* character) override;
};

class RotatingCameraMode : public ListenerCameraMode {
public:
    // v: orbit rate in radians per tick.
    RotatingCameraMode* Attach(CameraControlContext* c, float v);

protected:
    CameraInterface* MakeVehicleCamera(VehicleEntityBase* vehicle) override;
    CameraInterface* MakeFootCamera(FollowedCharacter* character) override;
    bool FollowsVehicleEvents() const override { return true; }
};

// Whether the player counts as under water for the first-person mode: less than 0.7 above the
// sea plane over the water area, on foot or in a vehicle that is not a boat.
bool IsUnderWater(CameraControlContext* context);

class FirstPersonCameraMode : public CameraInterface {
public:
    ~FirstPersonCameraMode() override;
    Mat44* GetMatrix(Mat44* out) override;
    // The view, then the rotating override on or off by IsUnderWater, without a blend.
    void Update() override;
    void GetView(CameraViewRecord* record) override;
    FirstPersonCameraMode* Attach(CameraControlContext* c, int32_t v);

    CameraControlContext* context = nullptr;
    int32_t argument = -1;
    CameraView* view = nullptr;  // owned
};

class RotatingCameraView : public CameraInterface {
public:
    ~RotatingCameraView() override;
    Mat44* GetMatrix(Mat44* out) override;
    // The view, then any override set since is dropped.
    void Update() override;
    void GetView(CameraViewRecord* record) override;
    RotatingCameraView* Attach(CameraControlContext* c, float v);

    CameraControlContext* context = nullptr;
    CameraView* view = nullptr;  // owned
};

// A new rotating mode on the context at that rate.
RotatingCameraMode* NewRotatingCameraMode(CameraControlContext* context, float rate);
