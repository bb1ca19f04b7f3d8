/*
 * Computes camera matrices from the pose of a moving object, once per tick, and blends the last
 * two for the view. Both cameras keep a previous and a current matrix: Update copies current to
 * previous before recomputing, and attaching sets the two equal so that the first view does not
 * slide in from an old place. A camera must be attached before it is updated, since the pose is
 * read through the stored object pointer.
 */
#include "cameras/MountCameras.h"

#include "cameras/CameraGeometry.h"
#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"
#include "input/ActionTarget.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(VehicleMountCamera, CreateOnHeap<VehicleMountCamera>);
VELKOR_REGISTER_OBJECT(MarkerCamera, CreateOnHeap<MarkerCamera>);

namespace {

const Vec4 kMountCamerasUp(0.0f, 1.0f, 0.0f, 0.0f);
constexpr float kRightAngle = 1.5707964f;
constexpr int32_t kFirstPerson = 4;

}  // namespace

// ---- VehicleMountCamera ----

VehicleMountCamera::~VehicleMountCamera() {
    DestroyPooled(input);
    input = nullptr;
}

// The marker places are fetched once here, in the vehicle's own frame; ComputeMatrix carries them
// into the world each tick.
void VehicleMountCamera::Bind(VehicleEntityBase* v) {
    vehicle = v;
    viewModes.state = v;
    isBoat = VehicleIsBoat(v) ? 1 : 0;
    frontPoint = VehicleMarkerPlace(v, kFrontMarker);
    rearPoint = VehicleMarkerPlace(v, kRearMarker);
}

// Any earlier look input is destroyed first, so a camera can be attached again. lookAround must be
// initialised before ComputeMatrix, which reads its angle.
VehicleMountCamera* VehicleMountCamera::Attach(VehicleEntityBase* v, int32_t playerIndex) {
    DestroyPooled(input);
    input = MakeLookInput(playerIndex);
    lookingBack = 0;
    Bind(v);
    lookAround.Init(input);
    if (input) lookingBack = FabsF(lookAround.angle) > kRightAngle ? 1 : 0;
    ComputeMatrix();
    previousMatrix = currentMatrix;
    return this;
}

VehicleMountCamera* VehicleMountCamera::AttachRear(VehicleEntityBase* v) {
    DestroyPooled(input);
    // With no input, ComputeMatrix takes lookingBack as it is, so the value set here holds for as
    // long as the camera stays attached this way.
    input = nullptr;
    lookingBack = 1;
    Bind(v);
    lookAround.Init(nullptr);
    ComputeMatrix();
    previousMatrix = currentMatrix;
    return this;
}

void VehicleMountCamera::ComputeMatrix() {
    Mat44 v;
    vehicle->GetMatrix(&v);
    // The limit works to either side: an angle of 2.0 or -2.0 looks back, -1.2 still looks
    // forward.
    const uint8_t lookBack = input ? (FabsF(lookAround.angle) > kRightAngle ? 1 : 0) : lookingBack;
    if (!lookBack) {
        const float angle = input ? lookAround.angle : 0.0f;
        // A camera looks against its row 2, so the vehicle's unturned matrix gives the rear view,
        // and half a turn is added to look forward at angle 0.
        Mat44 r = YawMatrix(angle + kPi);
        r.SetRow(3, frontPoint);
        currentMatrix.Multiply(r, v);
    } else {
        currentMatrix = v;
        currentMatrix.SetRow(3, Mat44::Transform(v, rearPoint));
    }
    // No blend across the swap between the front and the rear marker.
    if (lookBack != lookingBack) {
        previousMatrix = currentMatrix;
        lookingBack = lookBack;
    }
}

Mat44* VehicleMountCamera::GetMatrix(Mat44* out) {
    *out = currentMatrix;
    return out;
}

// previousMatrix is saved before ComputeMatrix because a front and rear swap overwrites it there
// to suppress the blend.
void VehicleMountCamera::Update() {
    constexpr float kWallGap = 0.5f;
    previousMatrix = currentMatrix;
    if (input) input->Poll();
    lookAround.Update(input);
    ComputeMatrix();

    Vec4 centre;
    vehicle->GetPosition(&centre);
    Vec4 d;
    d.Sub(currentMatrix.Row(3), centre);
    const float length = d.Length();
    float hit = 0.0f;
    Vec4 direction(0.0f, 0.0f, 0.0f, 0.0f);
    // With the eye exactly at the centre there is no direction to cast along; hit then ends up
    // equal to the gap and the eye is left alone.
    if (length > 0.0f) {
        direction = d.Scale(1.0f / length);
        hit = RayHitDistance(centre, direction, kWallGap + length, VehicleRayTag(vehicle), 2, 1, 0.0f);
    }
    if (hit < kWallGap) hit = kWallGap;
    // For an eye 2 from the centre the ray is 2.5 long. A hit at 2.2 puts the eye at 1.7, and a
    // hit at 0.3 is raised to 0.5, which puts it at the centre and not behind it. The rotation is
    // kept.
    if (hit < kWallGap + length) {
        Vec4 eye;
        eye.Add(centre, direction.Scale(hit - kWallGap));
        currentMatrix.SetRow(3, eye);
    }
}

void VehicleMountCamera::GetView(CameraViewRecord* record) {
    if (!isBoat) record->viewMode = ViewModeRequest{&viewModes, kFirstPerson};
    BlendCameraMatrix(&record->matrix, previousMatrix, currentMatrix, CameraClockFraction(), 1, 2);
}

// ---- MarkerCamera ----

MarkerCamera* MarkerCamera::AttachRigid(AiPositionedObject* h, const Mat44& m) {
    host = h;
    localMatrix = m;
    // Clearing the target selects the rigid branch in Compute, also when the camera looked at
    // something before.
    lookTarget = nullptr;
    Compute();
    previousMatrix = currentMatrix;
    return this;
}

// Just row 3 of localMatrix is set, as Compute takes the rotation from the target's direction.
MarkerCamera* MarkerCamera::AttachLookAt(AiPositionedObject* h, const Vec4& p, AiObjectInterface* target) {
    host = h;
    localMatrix.SetRow(3, p);
    lookTarget = target;
    Compute();
    previousMatrix = currentMatrix;
    return this;
}

void MarkerCamera::Compute() {
    Mat44 hostMatrix;
    host->GetMatrix(&hostMatrix);
    if (!lookTarget) {
        // Local matrix first, then the host's, so the camera turns and moves with the host.
        currentMatrix.Multiply(localMatrix, hostMatrix);
        return;
    }
    Vec4 target;
    lookTarget->GetPosition(&target);
    MakeLookAtMatrix(&currentMatrix, Mat44::Transform(hostMatrix, localMatrix.Row(3)), target, kMountCamerasUp);
}

Mat44* MarkerCamera::GetMatrix(Mat44* out) {
    *out = currentMatrix;
    return out;
}

void MarkerCamera::Update() {
    previousMatrix = currentMatrix;
    Compute();
}

void MarkerCamera::GetView(CameraViewRecord* record) {
    BlendCameraMatrix(&record->matrix, previousMatrix, currentMatrix, CameraClockFraction(), 1, 2);
}

// Negating the x and z axes is a half turn about y, which makes the camera look forward; the rear
// marker keeps the identity and looks back. Returns null when the factory yields no camera.
CameraInterface* MakeVehicleMarkerCamera(VehicleEntityBase* vehicle, int32_t marker) {
    Mat44 local = Mat44::Identity();
    if (marker != VehicleMountCamera::kRearMarker) {
        local.SetRow(0, Vec4(-1.0f, 0.0f, 0.0f, 0.0f));
        local.SetRow(2, Vec4(0.0f, 0.0f, -1.0f, 0.0f));
    }
    local.SetRow(3, VehicleMarkerPlace(vehicle, marker));
    auto* camera = static_cast<MarkerCamera*>(ObjectFactory::Create(ObjectId::MarkerCamera));
    return camera ? camera->AttachRigid(vehicle, local) : nullptr;
}
