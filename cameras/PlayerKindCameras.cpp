/*
 * Turns a camera kind number into a camera already attached to its object, or null. The entry
 * point picks the vehicle or the character, and a switch for each maps the kind to a class and its
 * settings. Some cases create the camera through ObjectFactory and attach it here; the others
 * leave both steps to a shared Make function.
 */
#include "cameras/PlayerKindCameras.h"

#include "cameras/CameraFactories.h"
#include "cameras/CameraSubjects.h"
#include "cameras/ChaseCamera.h"
#include "cameras/MountCameras.h"
#include "cameras/OnFootCameras.h"
#include "cameras/RotatingCamera.h"
#include "core/Factory.h"

namespace {

// The lens camera's framing: zoom 2, no blur, real time, aimed half a unit up.
constexpr float kPlayerKindTripodZoom = 2.0f;
constexpr float kPlayerKindTripodHeight = 0.5f;
constexpr int32_t kPlayerKindWheelMarker = 21;
constexpr int32_t kPlayerKindBodyMarker = 17;

// The cast is unchecked, so id must be the one registered for T. A null from the factory stays
// null, which is why callers test it before Attach.
template <class T>
T* PlayerKindCreate(ObjectId id) {
    return static_cast<T*>(ObjectFactory::Create(id));
}

CameraInterface* PlayerKindVehicleCamera(int32_t kind, VehicleEntityBase* vehicle) {
    switch (kind) {
    case kPlayerCameraChase: {
        auto* camera = PlayerKindCreate<HeadingFollowCamera>(ObjectId::HeadingFollowCamera);
        return camera ? camera->Attach(vehicle, -1, 0.0f) : nullptr;
    }
    case kPlayerCameraInCar: {
        auto* camera = PlayerKindCreate<VehicleMountCamera>(ObjectId::VehicleMountCamera);
        return camera ? camera->Attach(vehicle, -1) : nullptr;
    }
    case kPlayerCameraRear: {
        auto* camera = PlayerKindCreate<VehicleMountCamera>(ObjectId::VehicleMountCamera);
        return camera ? camera->AttachRear(vehicle) : nullptr;
    }
    case kPlayerCameraBonnet: return MakeVehicleMarkerCamera(vehicle, VehicleMountCamera::kFrontMarker);
    case kPlayerCameraWheel: return MakeVehicleMarkerCamera(vehicle, kPlayerKindWheelMarker);
    case kPlayerCameraCircle: {
        auto* camera = PlayerKindCreate<RotatingCamera>(ObjectId::RotatingCamera);
        // RotatingCamera takes its distance from the marker's length and its eye height from the
        // marker's y. Of the vehicle's camera point only the height is used, as the pivot.
        return camera ? camera->Attach(vehicle, VehicleMarker(vehicle, kPlayerKindBodyMarker),
                                       VehicleCameraPoint(vehicle).y, kPlayerKindOrbitRate)
                      : nullptr;
    }
    case kPlayerCameraTripod:
        return MakeZoomTargetCamera(vehicle, kPlayerKindTripodZoom, 0.0f, 1.0f, kPlayerKindTripodHeight);
    default: return nullptr;
    }
}

CameraInterface* PlayerKindFootCamera(int32_t kind, FollowedCharacter* character) {
    switch (kind) {
    case kPlayerCameraChase:
    case kPlayerCameraCircle: {
        auto* camera = PlayerKindCreate<OrbitCamera>(ObjectId::OrbitCamera);
        // The two kinds differ only in the rate: chase passes 0, circle 0.005 radians per tick, a
        // full turn in about 1257 ticks.
        return camera ? camera->Attach(character, kind == kPlayerCameraCircle ? kPlayerKindOrbitRate : 0.0f)
                      : nullptr;
    }
    // These four differ only in where they sit on a vehicle, so on foot they all give the same
    // first-person view.
    case kPlayerCameraInCar:
    case kPlayerCameraRear:
    case kPlayerCameraBonnet:
    case kPlayerCameraWheel: {
        auto* camera = PlayerKindCreate<EyeCamera>(ObjectId::EyeCamera);
        return camera ? camera->Attach(character, 0.0f) : nullptr;
    }
    case kPlayerCameraTripod:
        return MakeTargetCameraNear(character, kPlayerKindTripodZoom, 0.0f, 1.0f, kPlayerKindTripodHeight);
    default: return nullptr;
    }
}

}  // namespace

CameraInterface* MakePlayerKindCamera(int32_t kind, VehicleEntityBase* vehicle, FollowedCharacter* character) {
    // With both objects given the vehicle wins, and a kind it does not know gives null without
    // trying the character.
    if (vehicle) return PlayerKindVehicleCamera(kind, vehicle);
    if (character) return PlayerKindFootCamera(kind, character);
    return nullptr;
}
