/*
 * Builds target cameras around a vehicle or a character. Each function reads the subject's
 * position and matrix, finds an eye point with ray probes or clear placement, and only then asks
 * the object factory for the camera and sets it up. Because creation comes last, a missing subject
 * returns null with nothing to release.
 */
#include "cameras/CameraFactories.h"

#include "cameras/CameraGeometry.h"
#include "cameras/CameraPlacement.h"
#include "cameras/CameraSubjects.h"
#include "cameras/TargetCameras.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

constexpr int32_t kThirdPerson = 1;

TargetCamera* NewTargetCamera() { return static_cast<TargetCamera*>(ObjectFactory::Create(ObjectId::TargetCamera)); }

}  // namespace

CameraInterface* MakeActionCamera(CameraControlContext* context, int32_t b) {
    constexpr float kSide = 2.0f;
    constexpr float kOut = 6.0f;
    constexpr float kUp = 1.2f;
    VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
    if (!vehicle) return nullptr;
    Vec4 p;
    vehicle->GetPosition(&p);
    PhysBody* body = VehicleRayTag(vehicle);
    // 2 radians is about 115 degrees, so the eye stands to the side and a little past square from
    // the heading.
    float side = b == 1 ? -kSide : kSide;
    Mat44 m;
    vehicle->GetMatrix(&m);
    if (m.m[1][1] < 0.0f) side = -side;
    const float a = vehicle->GetHeading() + side;
    const Vec4 w(kOut * SinApprox(a), kUp, kOut * CosApprox(a), 0.0f);
    // About 6.12, the root of 6 squared plus 1.2 squared. It is both the divisor that makes n a
    // unit vector and the ray length, so an unobstructed ray puts the eye at the full offset.
    const float k = w.Length();
    const Vec4 n = w.Scale(1.0f / k);
    // The ray starts at the vehicle's own position, so its body has to be ignored.
    const float h = RayHitDistance(p, n, k, body, 2, 1, 0.0f);
    Vec4 eye;
    eye.Add(p, n.Scale(h));

    TargetCamera* camera = NewTargetCamera();
    if (!camera) return nullptr;
    FollowedCharacter* character = context->GetCharacter();
    if (character) {
        camera->Setup(eye, character, 1.0f, 0.0f, 1.0f, 0.0f, character->GetViewModes(), kThirdPerson);
    } else {
        camera->Setup(eye, vehicle, 1.0f, 0.0f, 1.0f, 0.0f, nullptr, kThirdPerson);
    }
    return camera;
}

CameraInterface* MakeZoomTargetCamera(VehicleEntityBase* vehicle, float zoom, float blur, float timeScale,
                                      float heightOffset) {
    constexpr float kMarkerScale = 6.0f;
    if (!vehicle) return nullptr;
    // The distance grows with the vehicle: a marker 2.5 long gives 15.
    const float d = kMarkerScale * VehicleMarker(vehicle, 17).Length();
    Vec4 position, velocity;
    vehicle->GetPosition(&position);
    vehicle->GetVelocity(&velocity);
    Mat44 m;
    vehicle->GetMatrix(&m);
    Vec4 eye;
    PlaceCameraClear(&eye, position, m.Row(2), velocity, d, VehicleRayTag(vehicle), 1);
    TargetCamera* camera = NewTargetCamera();
    if (!camera) return nullptr;
    // Setup receives a pointer to this member, so the holder lives exactly as long as the camera
    // that uses it.
    camera->vehicleModes.state = vehicle;
    camera->Setup(eye, vehicle, zoom, blur, timeScale, heightOffset, &camera->vehicleModes, kThirdPerson);
    return camera;
}

CameraInterface* MakeTargetCameraNear(FollowedCharacter* character, float zoom, float blur, float timeScale,
                                      float heightOffset) {
    constexpr float kDistance = 8.0f;
    if (!character) return nullptr;
    Vec4 position;
    character->GetPosition(&position);
    Mat44 m;
    character->GetMatrix(&m);
    Vec4 eye;
    PlaceCameraClear(&eye, position, m.Row(2), Vec4(0.0f, 0.0f, 0.0f, 0.0f), kDistance, nullptr, 1);
    TargetCamera* camera = NewTargetCamera();
    if (!camera) return nullptr;
    camera->Setup(eye, character, zoom, blur, timeScale, heightOffset, character->GetViewModes(), kThirdPerson);
    return camera;
}
