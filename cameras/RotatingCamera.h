#pragma once
// RotatingCamera (ObjectFactory 327) circles a vehicle at a constant rate while following its
// eased forward direction (3.28% per tick), placed behind it with a target frame and kept out
// of walls by the collision solver; at rate 0 a plain chase camera. Orbiting cameras of one rate
// show the same angle whenever they were made.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/FollowPlacement.h"

class VehicleEntityBase;
struct PhysBody;

class RotatingCamera : public CameraInterface {
public:
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    // marker: distance |marker| and eye height marker.y (100 and 50 for a zero or non-finite
    // marker); rate in radians per tick.
    RotatingCamera* Attach(VehicleEntityBase* vehicle, const Vec4& marker, float pivotHeight, float rate);

    SmoothedDirection direction{};
    CameraTargetFrame targetFrame{};
    CameraCollisionSolver solver;
    VehicleEntityBase* vehicle = nullptr;
    Mat44 previousTargetFrame = Mat44::Identity();
    float orbitAngle = 0.0f;
    float orbitRate = 0.0f;
    float solverDistance = 0.0f;
    PhysBody* rayTag = nullptr;
};
