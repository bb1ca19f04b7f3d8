/*
 * Places a camera behind a vehicle along a forward direction turned by the orbit angle. Attach
 * fixes the distances and starts the eased direction, the target frame and the solver, so it must
 * come before Update. Each Update then turns, eases, places and resolves in that order, every step
 * using the one before. The vehicle is read again each tick, so it must outlive its use here.
 */
#include "cameras/RotatingCamera.h"

#include <cmath>

#include "cameras/CameraSubjects.h"
#include "cameras/ChaseCamera.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(RotatingCamera, CreateOnHeap<RotatingCamera>);

RotatingCamera* RotatingCamera::Attach(VehicleEntityBase* v, const Vec4& marker, float pivotHeight, float rate) {
    rayTag = VehicleRayTag(v);
    vehicle = v;
    Mat44 m;
    v->GetMatrix(&m);
    const Vec4 forward = m.Row(2);
    direction.Init(forward, HeadingFollowCamera::kDirectionRate);

    CameraFrameParameters p;
    p.distance = marker.Length();
    p.eyeHeight = marker.y;
    // A model without marker 17 would put the eye on the look-at point (a division by zero).
    if (p.distance == 0.0f || !std::isfinite(p.distance) || !std::isfinite(p.eyeHeight)) {
        p.distance = 100.0f;
        p.eyeHeight = 50.0f;
    }
    p.pivotHeight = pivotHeight;
    p.obstacleThreshold = VehicleHalfWidth(v);
    Vec4 position;
    v->GetPosition(&position);
    targetFrame.Init(position, forward, p);
    previousTargetFrame = targetFrame.matrix;

    // The solver gets the slant length over distance and pivot height: 4 and 3 give 5. It is
    // worked out once here and reused by each Update.
    solverDistance = SqrtF(p.distance * p.distance + pivotHeight * pivotHeight);
    solver.Reset(previousTargetFrame, solverDistance);
    orbitRate = rate;
    orbitAngle = OrbitStartAngle(rate);
    return this;
}

Mat44* RotatingCamera::GetMatrix(Mat44* out) { return solver.GetMatrix(out); }

void RotatingCamera::Update() {
    previousTargetFrame = targetFrame.matrix;
    orbitAngle = OrbitStep(orbitAngle, orbitRate);
    Mat44 v;
    vehicle->GetMatrix(&v);
    direction.target = Mat44::Transform(YawMatrix(orbitAngle), v.Row(2));
    direction.Step();
    // Saved before PlaceBehind, so copy holds the frame as the last tick left it.
    targetFrame.copy = targetFrame.matrix;
    Vec4 position;
    vehicle->GetPosition(&position);
    targetFrame.PlaceBehind(position, direction.current);
    solver.Resolve(targetFrame.matrix, solverDistance, rayTag, targetFrame.obstacleThreshold, nullptr, nullptr, false);
}

void RotatingCamera::GetView(CameraViewRecord* record) { solver.Blend(&record->matrix); }
