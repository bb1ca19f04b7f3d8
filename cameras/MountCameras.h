#pragma once
// Cameras that ride on an object:
// - VehicleMountCamera (ObjectFactory 328) sits at the vehicle model's front marker (23)
//   looking forward, turned by the look stick; past 90 degrees it swaps at once to the rear
//   marker (16) looking backward. A ray from the vehicle's centre keeps the eye 0.5 in front of
//   walls. It asks the vehicle for view mode 4, except on boats.
// - MarkerCamera (ObjectFactory 338) is fixed to a host object, with a local matrix or at a
//   local point looking at a second object.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/CameraSubjects.h"
#include "cameras/ChaseCamera.h"

class ActionTarget;
class AiObjectInterface;
class AiPositionedObject;
class VehicleEntityBase;

class VehicleMountCamera : public CameraInterface {
public:
    static constexpr int32_t kFrontMarker = 23;
    static constexpr int32_t kRearMarker = 16;

    ~VehicleMountCamera() override;
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    // Player index -1: no look stick, always forward.
    VehicleMountCamera* Attach(VehicleEntityBase* vehicle, int32_t playerIndex);
    // No look stick, always backward from the rear marker.
    VehicleMountCamera* AttachRear(VehicleEntityBase* vehicle);

    HeadingFollower lookAround;
    VehicleEntityBase* vehicle = nullptr;
    ActionTarget* input = nullptr;  // owned
    Mat44 previousMatrix = Mat44::Identity();
    Mat44 currentMatrix = Mat44::Identity();
    Vec4 frontPoint;
    Vec4 rearPoint;
    uint8_t lookingBack = 0;
    uint8_t isBoat = 0;
    VehicleViewModes viewModes;

private:
    void Bind(VehicleEntityBase* v);
    void ComputeMatrix();
};

class MarkerCamera : public CameraInterface {
public:
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    // p: the eye in the host's frame; looks at the target's position (only that is read).
    MarkerCamera* AttachLookAt(AiPositionedObject* host, const Vec4& p, AiObjectInterface* target);
    // m: the camera matrix in the host's frame.
    MarkerCamera* AttachRigid(AiPositionedObject* host, const Mat44& m);

    Mat44 currentMatrix = Mat44::Identity();
    AiPositionedObject* host = nullptr;
    AiObjectInterface* lookTarget = nullptr;
    Mat44 localMatrix = Mat44::Identity();
    Mat44 previousMatrix = Mat44::Identity();

private:
    void Compute();
};

// A marker camera on the vehicle at that marker: looking forward, or backward for marker 16.
CameraInterface* MakeVehicleMarkerCamera(VehicleEntityBase* vehicle, int32_t marker);
