/*
 * Turns film keyframes into cameras on three levels. A shot camera builds one inner camera from a
 * keyframe and shows the world's camera chain when it has none; the playback camera replaces its
 * shot when the tick count reaches the next keyframe; the stack lays a preview shot over the
 * playback inside a CameraView. Matrix, view and update calls run down through these levels, and
 * each level owns the one below. The playback camera and the stack need Init after creation. The
 * keyframe list, the world and the tracked objects are fetched at each use and are not owned.
 */
#include "cameras/DirectorCameras.h"

#include "cameras/CameraInput.h"
#include "cameras/CameraModes.h"
#include "cameras/CameraSubjects.h"
#include "cameras/CameraTransitions.h"
#include "cameras/CameraView.h"
#include "cameras/CameraWorld.h"
#include "cameras/DirectorServices.h"
#include "cameras/MountCameras.h"
#include "cameras/PlacedCameras.h"
#include "cameras/RotatingCamera.h"
#include "cameras/TargetCameras.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/ActionTarget.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(DirectorCameraStack, CreateOnHeap<DirectorCameraStack>);
VELKOR_REGISTER_OBJECT(DirectorPlaybackCamera, CreateOnHeap<DirectorPlaybackCamera>);
VELKOR_REGISTER_OBJECT(DirectorShotCamera, CreateOnHeap<DirectorShotCamera>);

namespace {

template <class T>
T* Create(ObjectId id) {
    return static_cast<T*>(ObjectFactory::Create(id));
}

constexpr uint32_t kFirstPlayers = 5;  // categories 1 and 4
constexpr int32_t kWheelMarker = 21;
constexpr int32_t kChaseMarker = 17;
constexpr float kTargetHeight = 0.5f;
constexpr int32_t kThirdPersonMode = 1;

bool IsCharacter(uint32_t flag) { return flag == 1 || flag == 4; }

CameraInterface* ChainView() {
    DirectorWorld* world = GetDirectorWorld();
    return world ? world->GetCameraLevel(1) : nullptr;
}

// Gives a lost shot something to show: a rotating view of the first tracked player. Null, when
// there is no such player or it has no control, leaves the chain view.
CameraInterface* SubstituteCamera(TrackedObjectQueries* tracked) {
    if (!tracked || tracked->CountInCategories(kFirstPlayers) == 0) return nullptr;
    TrackedSubject player;
    if (!tracked->FindSubject(tracked->FirstInCategories(kFirstPlayers), &player) || !player.control) return nullptr;
    auto* camera = Create<RotatingCameraView>(ObjectId::RotatingCameraView);
    return camera ? camera->Attach(player.control, 0.0f) : nullptr;
}

CameraInterface* ChaseShot(const TrackedSubject& s, const KeyframeRecord& k) {
    const float rotation = k.shot[kChaseRotation];
    // Characters are followed through their control and everything else through its vehicle. If
    // the needed pointer is null the result is null, and the shot falls back to the chain view.
    if (IsCharacter(s.flag)) {
        if (!s.control) return nullptr;
        auto* mode = Create<ChaseCameraMode>(ObjectId::ChaseCameraMode);
        return mode ? mode->AttachWithSecond(s.control, rotation) : nullptr;
    }
    if (!s.vehicle) return nullptr;
    auto* camera = Create<RotatingCamera>(ObjectId::RotatingCamera);
    return camera ? camera->Attach(s.vehicle, VehicleMarker(s.vehicle, kChaseMarker),
                                   VehicleCameraPoint(s.vehicle).y, rotation)
                  : nullptr;
}

TargetCamera* LockedTripodShot(const TrackedSubject& s, const KeyframeRecord& k) {
    auto* camera = Create<TargetCamera>(ObjectId::TargetCamera);
    if (!camera) return nullptr;
    ViewModeHolder* holder = nullptr;
    AiPositionedObject* object = s.object;
    if (IsCharacter(s.flag)) {
        FollowedCharacter* character = s.control ? s.control->GetCharacter() : nullptr;
        if (character) {
            object = character;
            holder = character->GetViewModes();
        }
    } else if (s.vehicle) {
        camera->vehicleModes.state = s.vehicle;
        // The holder is a member of the camera that receives it, so it lives exactly as long as
        // its user.
        holder = &camera->vehicleModes;
    }
    camera->Setup(KeyframeEye(k), object, k.shot[kLockedZoom], 0.0f, 1.0f, kTargetHeight, holder, kThirdPersonMode);
    return camera;
}

CameraInterface* InCarShot(const TrackedSubject& s) {
    // Only flag 1 gets the first-person mode. Flag 4, a character for the chase and locked tripod
    // shots, is handled through its vehicle here.
    if (s.flag == 1) {
        if (!s.control) return nullptr;
        auto* mode = Create<FirstPersonCameraMode>(ObjectId::FirstPersonCameraMode);
        return mode ? mode->Attach(s.control, -1) : nullptr;
    }
    if (!s.vehicle) return nullptr;
    auto* camera = Create<VehicleMountCamera>(ObjectId::VehicleMountCamera);
    return camera ? camera->Attach(s.vehicle, -1) : nullptr;
}

}  // namespace

// ---- DirectorShotCamera ----

DirectorShotCamera* DirectorCameraFromKeyframe(const KeyframeRecord& k) {
    auto* shot = Create<DirectorShotCamera>(ObjectId::DirectorShotCamera);
    return shot ? shot->Build(k) : nullptr;
}

DirectorShotCamera::~DirectorShotCamera() { DestroyPooled(inner); }

DirectorShotCamera* DirectorShotCamera::Build(const KeyframeRecord& k) {
    DestroyPooled(inner);
    inner = nullptr;
    // editable is a second pointer to the inner camera, not an owner, so it must be cleared
    // whenever inner is destroyed.
    editable = nullptr;
    speed = k.speed;
    motionBlur = k.motionBlur;
    // These values stand if the subject lookup below fails and returns early; otherwise they are
    // overwritten before the camera is built.
    lost = 1;
    kind = kSubstituteKind;
    TrackedSubject subject;
    // This first pass only finds the subject for the kinds that follow one. A tripod, a marker or
    // an unknown kind needs none and so cannot be lost.
    switch (k.type) {
    case kKeyframeChase:
    case kKeyframeRear:
    case kKeyframeLockedTripod:
    case kKeyframeWheel:
    case kKeyframeInCar: {
        TrackedObjectQueries* tracked = GetTrackedObjects();
        if (!tracked || !tracked->FindSubject(k.target, &subject)) {
            // The followed object is gone: the shot stays lost until the director cuts away.
            inner = SubstituteCamera(tracked);
            return this;
        }
        break;
    }
    default:
        break;
    }
    kind = static_cast<int32_t>(k.type);
    // From here a camera that cannot be built leaves inner null and shows the chain view, but the
    // shot does not count as lost.
    lost = 0;
    switch (k.type) {
    case kKeyframeChase:
        inner = ChaseShot(subject, k);
        break;
    case kKeyframeTripod: {
        auto* camera = Create<FixedCamera>(ObjectId::FixedCamera);
        if (camera) {
            const Vec4 eye = KeyframeEye(k);
            Vec4 target;
            // The keyframe direction points from the target back to the eye, hence the
            // subtraction: eye (0, 0, 10) with direction (0, 0, 1) looks at (0, 0, 9).
            target.Sub(eye, KeyframeDirection(k));
            camera->SetLookAt(eye, target, k.shot[kTripodZoom], 0.0f, 1.0f);
            editable = camera;
        }
        inner = camera;
        break;
    }
    case kKeyframeRear:
        if (subject.vehicle) {
            auto* camera = Create<VehicleMountCamera>(ObjectId::VehicleMountCamera);
            inner = camera ? camera->AttachRear(subject.vehicle) : nullptr;
        }
        break;
    case kKeyframeLockedTripod: {
        TargetCamera* camera = LockedTripodShot(subject, k);
        editable = camera;
        inner = camera;
        break;
    }
    case kKeyframeWheel:
        if (subject.vehicle) inner = MakeVehicleMarkerCamera(subject.vehicle, kWheelMarker);
        break;
    case kKeyframeInCar:
        inner = InCarShot(subject);
        break;
    default:
        break;  // markers and unknown kinds show the chain view
    }
    return this;
}

CameraInterface* DirectorShotCamera::Shown() const { return inner ? inner : ChainView(); }

Mat44* DirectorShotCamera::GetMatrix(Mat44* out) {
    if (CameraInterface* camera = Shown()) return camera->GetMatrix(out);
    *out = Mat44::Identity();
    return out;
}

void DirectorShotCamera::Update() {
    if (CameraInterface* camera = Shown()) camera->Update();
}

void DirectorShotCamera::GetView(CameraViewRecord* record) {
    if (!inner) {
        // The chain view keeps its own motion blur and time scale; the keyframe's values apply
        // only to an inner camera.
        if (CameraInterface* chain = ChainView()) chain->GetView(record);
        return;
    }
    inner->GetView(record);
    // Written after the inner camera's GetView, which could otherwise overwrite the keyframe's
    // values.
    record->motionBlur = motionBlur;
    record->timeScale = speed;
}

void DirectorShotCamera::OnInput(ActionTarget* input, float* shotData) {
    if (!editable || !input || (kind != kKeyframeTripod && kind != kKeyframeLockedTripod)) return;
    // The edit works on a copy that is written back afterwards, so the caller's keyframe data
    // follows the moved camera. shotData must hold at least five floats.
    CameraPlacementRecord placement{shotData[0], shotData[1], shotData[2], shotData[3], shotData[4]};
    editable->EditStep(input, &placement);
    shotData[0] = placement.x;
    shotData[1] = placement.y;
    shotData[2] = placement.z;
    // A locked tripod's fourth word is its zoom: only a plain tripod takes the angles.
    if (kind == kKeyframeTripod) {
        shotData[kTripodHeading] = placement.yaw;
        shotData[kTripodPitch] = placement.pitch;
    }
}

// ---- DirectorPlaybackCamera ----

DirectorPlaybackCamera::~DirectorPlaybackCamera() {
    DestroyPooled(shot);
    // Undoes the registration made in Init; without it the list would go on notifying a destroyed
    // camera.
    if (KeyframeList* list = GetKeyframeList()) list->RemoveObserver(this);
}

DirectorPlaybackCamera* DirectorPlaybackCamera::Init() {
    if (KeyframeList* list = GetKeyframeList()) list->AddObserver(this);
    Rebuild();
    return this;
}

void DirectorPlaybackCamera::Rebuild() {
    KeyframeList* list = GetKeyframeList();
    // Searches by the current tick instead of stepping from the last index, so the result is right
    // after keyframes were added, removed or moved.
    const KeyframeRecord* k = list ? list->KeyframeAt(CameraTickCount()) : nullptr;
    // With -1, current + 1 is 0, so Update waits for the first keyframe in the list.
    current = k ? static_cast<int32_t>(list->IndexOf(k)) : -1;
    // Without a keyframe the world's own camera is shown.
    shown = k ? *k : KeyframeRecordCutMarker(0);
    DestroyPooled(shot);
    shot = DirectorCameraFromKeyframe(shown);
}

void DirectorPlaybackCamera::OnKeyframesChanged() { Rebuild(); }

Mat44* DirectorPlaybackCamera::GetMatrix(Mat44* out) {
    if (shot) return shot->GetMatrix(out);
    *out = Mat44::Identity();
    return out;
}

void DirectorPlaybackCamera::Update() {
    KeyframeList* list = GetKeyframeList();
    const KeyframeRecord* next = list ? list->At(static_cast<uint32_t>(current + 1)) : nullptr;
    // The cut needs an exact match and advances one keyframe at most, so it relies on Update
    // running on every tick; after a jump in time only Rebuild finds the right shot.
    if (next && next->time == CameraTickCount()) {
        ++current;
        shown = *next;
        DestroyPooled(shot);
        shot = DirectorCameraFromKeyframe(shown);
    }
    // A shot created by the cut above gets its first update in the same tick, before it is shown.
    if (shot) shot->Update();
}

void DirectorPlaybackCamera::GetView(CameraViewRecord* record) {
    if (shot) shot->GetView(record);
}

// ---- DirectorCameraStack ----

DirectorCameraStack::~DirectorCameraStack() {
    DestroyPooled(input);
    DestroyPooled(view);
}

DirectorCameraStack* DirectorCameraStack::Init() {
    auto* playback = Create<DirectorPlaybackCamera>(ObjectId::DirectorPlaybackCamera);
    if (playback) playback->Init();
    view = Create<CameraView>(ObjectId::CameraView);
    if (view) view->Init(playback, nullptr);
    inputEnabled = 0;
    input = MakeCameraInput(0);
    previewCamera = nullptr;
    return this;
}

DirectorPlaybackCamera* DirectorCameraStack::Playback() const {
    // The cast holds because Init gives the view no other kind of owner.
    return view ? static_cast<DirectorPlaybackCamera*>(view->Owner()) : nullptr;
}

Mat44* DirectorCameraStack::GetMatrix(Mat44* out) {
    if (view) return view->GetMatrix(out);
    *out = Mat44::Identity();
    return out;
}

void DirectorCameraStack::Update() {
    // During a preview the ordinary tick does nothing. TickPreview then advances playback and
    // preview together, while FrameUpdate advances the preview alone, so the film can stand still
    // under a moving preview.
    if (!previewCamera && view) view->Update();
}

void DirectorCameraStack::TickPreview() {
    if (previewCamera && view) view->Update();
}

void DirectorCameraStack::GetView(CameraViewRecord* record) {
    if (view) view->GetView(record);
    // A stopped film shows no motion blur; this must come after the view has filled in the record.
    if (GetDirectorSpeed() == 0.0f) record->motionBlur = 0.0f;
}

void DirectorCameraStack::SetPreview(const KeyframeRecord& k, bool inputFlag) {
    // Repeating the same keyframe keeps the running camera and its blend. FrameUpdate edits
    // preview in place, so the comparison is with the edited values, not those first passed in.
    if (!previewCamera || !KeyframeEquals(preview, k)) {
        DirectorShotCamera* camera = DirectorCameraFromKeyframe(k);
        if (camera && view) {
            auto* snapshot = Create<SnapshotCamera>(ObjectId::SnapshotCamera);
            // The picture must be captured before SetOverride destroys the old override. The blend
            // then starts from this still view, and without a snapshot the preview cuts in
            // directly.
            CameraInterface* from = snapshot ? snapshot->Capture(this) : nullptr;
            view->SetOverride(from ? NewCameraBlend(from, camera, kPreviewBlendTicks) : camera);
            // An extra pointer to the shot owned by the override. A finished blend keeps its
            // target camera, so the pointer stays valid until the override is replaced.
            previewCamera = camera;
        } else {
            DestroyPooled(camera);
        }
    }
    preview = k;
    inputEnabled = inputFlag ? 1 : 0;
}

void DirectorCameraStack::EndPreview() {
    // Cleared together with the override, whose destruction also destroys the preview shot. The
    // picture cuts back to the playback without a blend.
    previewCamera = nullptr;
    if (view) view->SetOverride(nullptr);
    inputEnabled = 0;
}

bool DirectorCameraStack::CameraLost() const {
    // A preview hides the playback, so only the shot on display is asked.
    if (previewCamera) return previewCamera->IsLost();
    DirectorPlaybackCamera* playback = Playback();
    return playback && playback->shot && playback->shot->IsLost();
}

void DirectorCameraStack::FrameUpdate() {
    if (previewCamera && view && view->Override()) view->Override()->Update();
    if (inputEnabled && input && previewCamera) {
        input->Poll();
        // The edits go straight into the stored preview keyframe.
        previewCamera->OnInput(input, preview.shot);
    }
}

// The blend takes over the camera that was in the slot, so the caller must not destroy it; from
// now on the slot's owner has just the blend to destroy.
void PushCameraWithBlend(CameraInterface** slot, CameraInterface* camera, uint32_t ticks) {
    *slot = NewCameraBlend(*slot, camera, ticks);
}

void DestroyCameraPooled(CameraInterface* camera) { DestroyPooled(camera); }
