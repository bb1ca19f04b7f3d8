/*
 * Switches between vehicle, on-foot and action cameras as control events arrive.
 * ListenerCameraMode owns the camera on show, records its sort in state and blends to each
 * replacement, while the derived modes only decide which vehicle and foot cameras to make.
 * FirstPersonCameraMode and RotatingCameraView instead put a listener mode inside a CameraView,
 * which can hold an override on top of it. A mode has to be attached before it can show anything,
 * because attaching stores the context and makes the first camera.
 */
#include "cameras/CameraModes.h"

#include "cameras/CameraFactories.h"
#include "cameras/CameraTransitions.h"
#include "cameras/CameraView.h"
#include "cameras/CameraWorld.h"
#include "cameras/ChaseCamera.h"
#include "cameras/MountCameras.h"
#include "cameras/OnFootCameras.h"
#include "cameras/RotatingCamera.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(ChaseCameraMode, CreateOnHeap<ChaseCameraMode>);
VELKOR_REGISTER_OBJECT(MountCameraMode, CreateOnHeap<MountCameraMode>);
VELKOR_REGISTER_OBJECT(MarkerCameraMode, CreateOnHeap<MarkerCameraMode>);
VELKOR_REGISTER_OBJECT(RotatingCameraMode, CreateOnHeap<RotatingCameraMode>);
VELKOR_REGISTER_OBJECT(FirstPersonCameraMode, CreateOnHeap<FirstPersonCameraMode>);
VELKOR_REGISTER_OBJECT(RotatingCameraView, CreateOnHeap<RotatingCameraView>);

namespace {

constexpr float kActionMarkerLength = 10.0f;

template <class T>
T* CameraModesCreate(ObjectId id) {
    // The cast is unchecked, so T must be the class registered under this id. Callers test the
    // result for null.
    return static_cast<T*>(ObjectFactory::Create(id));
}

Mat44* IdentityInto(Mat44* out) {
    *out = Mat44::Identity();
    return out;
}

// Takes over both cameras. They go to the new view, or are destroyed here when no view can be
// made, so callers have nothing to clean up either way.
CameraView* NewView(CameraInterface* owner, CameraInterface* override) {
    auto* view = CameraModesCreate<CameraView>(ObjectId::CameraView);
    if (view) {
        view->Init(owner, override);
    } else {
        DestroyPooled(owner);
        DestroyPooled(override);
    }
    return view;
}

}  // namespace

// ---- Listener modes ----

ListenerCameraMode::~ListenerCameraMode() {
    // Leaves the context first, so no event can reach a mode whose camera is already gone. The
    // context is null if the mode was never attached.
    if (context) context->RemoveListener(this);
    context = nullptr;
    DestroyPooled(camera);
    camera = nullptr;
}

ListenerCameraMode* ListenerCameraMode::AttachTo(CameraControlContext* c) {
    context = c;
    // CanExit serves as the test for being in a vehicle, and state must match the camera made on
    // the next line.
    state = c->CanExit() ? kVehicleCamera : kFootCamera;
    camera = state == kVehicleCamera ? MakeVehicleCamera(c->GetVehicle()) : MakeFootCamera(c->GetCharacter());
    // Registered last, so the first event finds the state and camera already set.
    c->AddListener(this);
    return this;
}

Mat44* ListenerCameraMode::GetMatrix(Mat44* out) { return camera ? camera->GetMatrix(out) : IdentityInto(out); }

void ListenerCameraMode::Update() {
    if (camera) camera->Update();
}

void ListenerCameraMode::GetView(CameraViewRecord* record) {
    if (camera) camera->GetView(record);
}

// Takes over next. The current camera becomes the outgoing side of the blend, and if it is itself
// an unfinished blend, the two nest. With no current camera, next is shown at once. When next is
// null the state also stays, so a later event can try the switch again.
void ListenerCameraMode::BlendTo(CameraInterface* next, uint32_t ticks, int32_t newState) {
    // Nothing to show (no vehicle or character to follow): keep the current camera.
    if (!next) return;
    camera = camera ? NewCameraBlend(camera, next, ticks) : next;
    state = newState;
}

void ListenerCameraMode::ToVehicleCamera() {
    // A repeated event must not start a second blend to the same sort of camera. The action state
    // passes this test, which is how the action camera is left again.
    if (state == kVehicleCamera) return;
    BlendTo(MakeVehicleCamera(context->GetVehicle()), kSwitchTicks, kVehicleCamera);
}

void ListenerCameraMode::ToFootCamera() {
    if (state == kFootCamera) return;
    BlendTo(MakeFootCamera(context->GetCharacter()), kSwitchTicks, kFootCamera);
}

// With keepLive the outgoing camera goes on updating during the blend; otherwise a snapshot
// freezes its last view first.
void ListenerCameraMode::ShowActionCamera(int32_t b, bool keepLive) {
    constexpr int32_t kNoActionCamera = 4;
    if (state == kActionCamera || b == kNoActionCamera) return;
    // The action camera stands beside the vehicle: without one there is nothing to show.
    if (!context->GetVehicle()) return;
    // Made before the current camera is touched, so a failure here leaves the view as it was.
    CameraInterface* next = MakeActionCamera(context, b);
    if (!next) return;
    if (!keepLive && camera) {
        auto* snapshot = CameraModesCreate<SnapshotCamera>(ObjectId::SnapshotCamera);
        // Without a snapshot the live camera simply blends out instead.
        if (snapshot) {
            // Capture reads the live camera, so it has to come before the destruction.
            snapshot->Capture(camera);
            DestroyPooled(camera);
            camera = snapshot;
        }
    }
    BlendTo(next, kActionTicks, kActionCamera);
}

// Cases 1 and 3 consult FollowsVehicleEvents for their vehicle part, while cases 4 and 5 switch
// whatever it answers.
void ListenerCameraMode::OnControlEvent(int32_t type, int32_t a, CameraControlContext*, int32_t b) {
    switch (type) {
        case 0:
            ShowActionCamera(b, false);
            return;
        case 1:
            if (FollowsVehicleEvents() && a == 0) ToVehicleCamera();
            return;
        case 3:
            if (FollowsVehicleEvents() && a == 0) {
                VehicleEntityBase* vehicle = context->GetVehicle();
                // With a marker 12 long the action blend starts here and the foot blend is laid
                // over it in the same call, so the state ends as the foot camera. With one 8 long
                // the view goes straight to the foot camera.
                if (vehicle && VehicleMarker(vehicle, 17).Length() > kActionMarkerLength) ShowActionCamera(b, true);
            }
            ToFootCamera();
            return;
        case 4:
            ToVehicleCamera();
            return;
        case 5:
            if (a == 1) ToFootCamera();
            return;
        default:
            return;
    }
}

// ---- The four listener modes ----

ListenerCameraMode* ListenerCameraMode::AttachWith(CameraControlContext* c, int32_t first, float second) {
    // Both arguments are stored before AttachTo, because it makes the first camera at once and the
    // derived modes read them there.
    firstArgument = first;
    secondArgument = second;
    return AttachTo(c);
}

ChaseCameraMode* ChaseCameraMode::AttachWithSecond(CameraControlContext* c, float v) {
    AttachWith(c, -1, v);
    return this;
}

ChaseCameraMode* ChaseCameraMode::AttachWithFirst(CameraControlContext* c, int32_t v) {
    AttachWith(c, v, 0.0f);
    return this;
}

CameraInterface* ChaseCameraMode::MakeVehicleCamera(VehicleEntityBase* vehicle) {
    if (!vehicle) return nullptr;
    auto* camera = CameraModesCreate<HeadingFollowCamera>(ObjectId::HeadingFollowCamera);
    return camera ? camera->Attach(vehicle, firstArgument, secondArgument) : nullptr;
}

CameraInterface* ChaseCameraMode::MakeFootCamera(FollowedCharacter* character) {
    if (!character) return nullptr;
    auto* camera = CameraModesCreate<OrbitCamera>(ObjectId::OrbitCamera);
    // The orbit camera gets only the second argument, which is 0 after AttachWithFirst.
    return camera ? camera->Attach(character, secondArgument) : nullptr;
}

MountCameraMode* MountCameraMode::AttachWithSecond(CameraControlContext* c, float v) {
    AttachWith(c, -1, v);
    return this;
}

MountCameraMode* MountCameraMode::AttachWithFirst(CameraControlContext* c, int32_t v) {
    AttachWith(c, v, 0.0f);
    return this;
}

namespace {

// Shared by the mount and marker modes, whose on-foot views are the same.
CameraInterface* NewEyeCamera(FollowedCharacter* character) {
    if (!character) return nullptr;
    auto* camera = CameraModesCreate<EyeCamera>(ObjectId::EyeCamera);
    return camera ? camera->Attach(character, 0.0f) : nullptr;
}

}  // namespace

CameraInterface* MountCameraMode::MakeVehicleCamera(VehicleEntityBase* vehicle) {
    if (!vehicle) return nullptr;
    auto* camera = CameraModesCreate<VehicleMountCamera>(ObjectId::VehicleMountCamera);
    return camera ? camera->Attach(vehicle, firstArgument) : nullptr;
}

CameraInterface* MountCameraMode::MakeFootCamera(FollowedCharacter* character) { return NewEyeCamera(character); }

MarkerCameraMode* MarkerCameraMode::Attach(CameraControlContext* c) {
    AttachTo(c);
    return this;
}

CameraInterface* MarkerCameraMode::MakeVehicleCamera(VehicleEntityBase* vehicle) {
    return vehicle ? MakeVehicleMarkerCamera(vehicle, VehicleMountCamera::kFrontMarker) : nullptr;
}

CameraInterface* MarkerCameraMode::MakeFootCamera(FollowedCharacter* character) { return NewEyeCamera(character); }

RotatingCameraMode* RotatingCameraMode::Attach(CameraControlContext* c, float v) {
    AttachWith(c, -1, v);
    return this;
}

CameraInterface* RotatingCameraMode::MakeVehicleCamera(VehicleEntityBase* vehicle) {
    if (!vehicle) return nullptr;
    auto* camera = CameraModesCreate<RotatingCamera>(ObjectId::RotatingCamera);
    // Marker 17 and the height of the vehicle's camera point shape the path; the second argument
    // carries the rate given to Attach.
    return camera ? camera->Attach(vehicle, VehicleMarker(vehicle, 17), VehicleCameraPoint(vehicle).y, secondArgument)
                  : nullptr;
}

CameraInterface* RotatingCameraMode::MakeFootCamera(FollowedCharacter* character) {
    if (!character) return nullptr;
    auto* camera = CameraModesCreate<OrbitCamera>(ObjectId::OrbitCamera);
    return camera ? camera->Attach(character, secondArgument) : nullptr;
}

// The result is already listening to the context, and destroying it is what removes it from there.
RotatingCameraMode* NewRotatingCameraMode(CameraControlContext* context, float rate) {
    auto* mode = CameraModesCreate<RotatingCameraMode>(ObjectId::RotatingCameraMode);
    return mode ? mode->Attach(context, rate) : nullptr;
}

// ---- First-person mode ----

bool IsUnderWater(CameraControlContext* context) {
    Vec4 p;
    context->GetPosition(&p);
    // Zero clearance counts as being out of the water, for vehicles and characters alike.
    if (WaterClearance(p) == 0.0f) return false;
    if (!context->CanExit()) return true;
    // A boat belongs in the water, so riding in one does not count as being under it.
    return !VehicleIsBoat(context->GetVehicle());
}

FirstPersonCameraMode::~FirstPersonCameraMode() {
    DestroyPooled(view);
    view = nullptr;
}

FirstPersonCameraMode* FirstPersonCameraMode::Attach(CameraControlContext* c, int32_t v) {
    context = c;
    argument = v;
    auto* mount = CameraModesCreate<MountCameraMode>(ObjectId::MountCameraMode);
    if (mount) mount->AttachWithFirst(c, v);
    // The mode may start under water, so the override is chosen here and not left to the first
    // Update.
    CameraInterface* under = IsUnderWater(c) ? NewRotatingCameraMode(c, 0.0f) : nullptr;
    view = NewView(mount, under);
    return this;
}

Mat44* FirstPersonCameraMode::GetMatrix(Mat44* out) { return view ? view->GetMatrix(out) : IdentityInto(out); }

void FirstPersonCameraMode::Update() {
    if (!view) return;
    view->Update();
    // Tested after the view's own update, so an override set this tick gets its first update on
    // the next one.
    const bool under = IsUnderWater(context);
    // Acts only when the water state and the override disagree. Otherwise a new rotating mode
    // would be made on every tick under water.
    if (view->HasOverride() && !under) {
        view->SetOverride(nullptr);
    } else if (!view->HasOverride() && under) {
        view->SetOverride(NewRotatingCameraMode(context, 0.0f));
    }
}

void FirstPersonCameraMode::GetView(CameraViewRecord* record) {
    if (view) view->GetView(record);
}

// ---- Rotating view ----

RotatingCameraView::~RotatingCameraView() {
    DestroyPooled(view);
    view = nullptr;
}

RotatingCameraView* RotatingCameraView::Attach(CameraControlContext* c, float v) {
    context = c;
    // The rotating mode is the view's base camera here, not an override as in the first-person
    // mode.
    view = NewView(NewRotatingCameraMode(c, v), nullptr);
    return this;
}

Mat44* RotatingCameraView::GetMatrix(Mat44* out) { return view ? view->GetMatrix(out) : IdentityInto(out); }

void RotatingCameraView::Update() {
    if (!view) return;
    view->Update();
    // Any override found is dropped, so the view returns to its rotating camera.
    if (view->HasOverride()) view->SetOverride(nullptr);
}

void RotatingCameraView::GetView(CameraViewRecord* record) {
    if (view) view->GetView(record);
}
