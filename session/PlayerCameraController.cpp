/*
 * Chooses, builds and replaces the camera the player looks through. A selector polls the change
 * action and raises a flag; the controller's Update takes that flag, builds the new mode's camera
 * and hands old and new to a CameraSwitch. Each mode change also decides whether the controller
 * serves as the player's aim provider. Controllers made by Init sit in a global list, so that a
 * vehicle about to go can be cleared out of the cameras that may follow it.
 */
#include "session/PlayerCameraController.h"

#include <cstring>

#include "cameras/CameraModes.h"
#include "cameras/CameraTransitions.h"
#include "cameras/CameraWorld.h"
#include "cameras/PlacedCameras.h"
#include "cameras/TargetCameras.h"
#include "platform/Debug.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"
#include "input/ActionTarget.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(CameraModeSelector, CreateOnHeap<CameraModeSelector>);
VELKOR_REGISTER_OBJECT(LiveCameraModeSelector, CreateOnHeap<LiveCameraModeSelector>);
VELKOR_REGISTER_OBJECT(PlayerCameraController, CreateOnHeap<PlayerCameraController>);

namespace {

MessageBus* Bus() { return ServiceTable::Get<MessageBus>(ServiceId::MessageBus); }

template <class T>
T* Make(ObjectId id) {
    return static_cast<T*>(ObjectFactory::Create(id));
}

bool IsPlayerMode(int32_t mode) { return mode == kChaseCameraMode || mode == kFirstPersonCameraMode; }

bool InBoat(CameraControlContext* context) {
    VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
    return vehicle != nullptr && VehicleIsBoat(vehicle);
}

// Head of a list linked through nextLive_. Init adds a controller once and its destructor takes it
// out, so VehicleRemoving never walks over a dead one.
PlayerCameraController* g_liveControllers = nullptr;

// Row 3 holds the translation; without a camera the result is the origin (0, 0, 0, 1).
Vec4 EyeOf(CameraInterface* camera) {
    Mat44 m = Mat44::Identity();
    if (camera) camera->GetMatrix(&m);
    return m.Row(3);
}

}  // namespace

int32_t GetDefaultCameraMode() {
    RootObject* options = ServiceTable::Get(ServiceId::GameOptions);
    const DefaultCameraFace* face = LevelFaces<DefaultCameraFace>::Get(ServiceId::GameOptions);
    if (!options || !face || !face->defaultCameraFlag) return kChaseCameraMode;
    return kChaseCameraMode + (face->defaultCameraFlag(options) != 0 ? 1 : 0);
}

bool BeyondFocusLeash(const Vec4& point) {
    float x = 0.0f, z = 0.0f;
    if (!CameraStreamFocus(&x, &z)) return false;
    const float dx = point.x - x;
    const float dz = point.z - z;
    // Squared distances save the root, and height plays no part. Offsets of 100 and 130 give
    // 26900, beyond 25600; 100 and 120 give 24400, still within.
    return dx * dx + dz * dz > kFocusLeash * kFocusLeash;
}

// ---- CameraModeSelector ----

CameraModeSelector::~CameraModeSelector() {
    if (subscribed_)
        if (MessageBus* bus = Bus()) bus->Unsubscribe(this);
    subscribed_ = false;
    // In a destructor this runs this class's version. A LiveCameraModeSelector has already
    // destroyed its own map and left input_ null, so that map never reaches the recorder.
    ReleaseInput();
}

CameraModeSelector* CameraModeSelector::Init(int32_t player) {
    changed_ = 0;
    pollPeriod_ = kPollPeriod;
    pollAccumulator_ = 0.0f;
    AttachInput(player);
    return this;
}

void CameraModeSelector::Update() {
    pollAccumulator_ += kTickSeconds;
    // Five ticks make about 0.0417, so the fifth tick polls and the 0.0017 left over carries on to
    // the next period.
    if (pollAccumulator_ > pollPeriod_) {
        pollAccumulator_ -= pollPeriod_;
        Poll();
    }
}

void CameraModeSelector::AddMode(int32_t id) {
    if (modeCount >= kCapacity) {
        platform::DebugOutput("CameraModeSelector: five modes already, mode refused\n");
        return;
    }
    modes_[modeCount++] = id;
    // Adding a mode puts the selection back on the first entry, so Select has to come after the
    // last AddMode.
    current_ = 0;
}

void CameraModeSelector::RemoveMode(int32_t id) {
    for (int32_t i = 0; i < modeCount; ++i) {
        if (modes_[i] != id) continue;
        for (int32_t j = i; j + 1 < modeCount; ++j) modes_[j] = modes_[j + 1];
        --modeCount;
        current_ = 0;
        return;
    }
}

// An unknown id leaves the selection as it is. The change flag is not raised, so TakeChange
// reports input changes only.
void CameraModeSelector::Select(int32_t id) {
    for (int32_t i = 0; i < modeCount; ++i)
        if (modes_[i] == id) {
            current_ = i;
            return;
        }
}

int32_t CameraModeSelector::Current() { return modeCount > 0 ? modes_[current_] : 0; }

uint8_t CameraModeSelector::TakeChange(int32_t* current) {
    const uint8_t changed = changed_;
    if (current) *current = Current();
    changed_ = 0;
    return changed;
}

void CameraModeSelector::Subscribe() {
    if (subscribed_) return;
    // Without a bus the flag stays false, and a later attach tries again.
    if (MessageBus* bus = Bus()) subscribed_ = bus->Subscribe(this);
}

void CameraModeSelector::AttachInput(int32_t player) {
    Subscribe();
    if (auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder))
        input_ = recorder->CreateChannelMap(player, ObjectId::CameraChangeControlScheme);
    WorldSession* session = WorldSession::Live();
    changeAllowed = session ? session->CanChangeCamera() : 1;
}

void CameraModeSelector::ReleaseInput() {
    if (!input_) return;
    auto* map = static_cast<InputChannelMap*>(input_);
    input_ = nullptr;
    // The map goes back to the recorder that made it; if that service is already gone, it is
    // destroyed here.
    if (auto* recorder = ServiceTable::Get<InputRecorder>(ServiceId::InputRecorder))
        recorder->ReleaseChannelMap(map);
    else
        DestroyPooled(map);
}

void CameraModeSelector::Poll() {
    if (!changeAllowed || !input_ || modeCount == 0) return;
    if (!input_->IsActive(kChangeAction) || input_->IsPressed(kChangeAction)) return;
    // Wraps from the last mode to the first: with two modes the index goes 0, 1, 0. A single mode
    // still counts as a change, and the controller then builds its camera anew.
    current_ = current_ + 1 < modeCount ? current_ + 1 : 0;
    changed_ = 1;
}

void CameraModeSelector::OnMessage(const char* command, const char* argument) {
    (void)argument;
    // The lock stops only Poll; Select still works while it is on.
    if (std::strcmp(command, "disablecamchange") == 0) changeAllowed = 0;
    if (std::strcmp(command, "enablecamchange") == 0) changeAllowed = 1;
}

// ---- LiveCameraModeSelector ----

LiveCameraModeSelector::~LiveCameraModeSelector() { ReleaseInput(); }

void LiveCameraModeSelector::AttachInput(int32_t player) {
    Subscribe();
    // This map comes from the factory and belongs to the selector, which is why ReleaseInput
    // destroys it without asking the recorder.
    input_ = Make<ActionTarget>(ObjectId::ActionMap);
    if (input_) input_->Bind(player, ObjectId::CameraChangeControlScheme);
    WorldSession* session = WorldSession::Live();
    changeAllowed = session ? session->CanChangeCamera() : 1;
}

void LiveCameraModeSelector::ReleaseInput() {
    if (!input_) return;
    DestroyPooled(input_);
    input_ = nullptr;
}

void LiveCameraModeSelector::Poll() {
    if (input_) input_->Poll();
    CameraModeSelector::Poll();
}

// ---- PlayerCameraController ----

PlayerCameraController::~PlayerCameraController() {
    // Walking the links rather than the nodes lets the head and a middle entry be unlinked the
    // same way.
    for (PlayerCameraController** at = &g_liveControllers; listed_ && *at; at = &(*at)->nextLive_)
        if (*at == this) {
            *at = nextLive_;
            break;
        }
    if (camera) DestroyPooled(camera);
    camera = nullptr;
    if (selector) DestroyPooled(selector);
    selector = nullptr;
    // Uses the context remembered by Init, since the player's context may be another one by now.
    if (listenedContext_) listenedContext_->RemoveListener(this);
    listenedContext_ = nullptr;
    if (player) player->SetCameraAimProvider(nullptr);
}

PlayerCameraController* PlayerCameraController::Init(PlayerControlHook* hook, int32_t index) {
    player = hook;
    playerIndex = index;
    if (!listed_) {
        nextLive_ = g_liveControllers;
        g_liveControllers = this;
        listed_ = true;
    }
    CameraControlContext* context = Context();
    if (context) {
        context->AddListener(this);
        listenedContext_ = context;
    }
    // A boat counts as not being in a vehicle, so the aim provider stays on offer there.
    inVehicle = context && context->GetVehicle() != nullptr && !InBoat(context) ? 1 : 0;
    const int32_t mode = GetDefaultCameraMode();
    selector = Make<CameraModeSelector>(ObjectId::CameraModeSelector);
    if (selector) {
        selector->Init(playerIndex);
        selector->AddMode(kChaseCameraMode);
        selector->AddMode(kFirstPersonCameraMode);
        selector->Select(mode);
    }
    camera = CreateModeCamera(mode);
    NoteVehicle();
    UpdateAimHandoff(mode);
    return this;
}

void PlayerCameraController::NoteVehicle(bool tick) {
    // Ages are raised before the current vehicle is looked up, so one still held falls back to 0
    // each tick. One let go of is dropped on the 601st tick. Calls without tick only record the
    // vehicle.
    for (int i = 0; tick && i < kRecentVehicles; ++i)
        if (recent_[i] && ++recentAge_[i] > kHeldTicks) recent_[i] = nullptr;
    CameraControlContext* context = Context();
    VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
    if (!vehicle) return;
    int slot = -1;
    for (int i = 0; i < kRecentVehicles; ++i) {
        if (recent_[i] == vehicle) {
            recentAge_[i] = 0;
            return;
        }
        if (!recent_[i] && slot < 0) slot = i;
    }
    // Full: the one let go of longest ago makes room.
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < kRecentVehicles; ++i)
            if (recentAge_[i] > recentAge_[slot]) slot = i;
    }
    recent_[slot] = vehicle;
    recentAge_[slot] = 0;
}

void PlayerCameraController::Rebuild(VehicleEntityBase* going) {
    // All cameras that could follow these vehicles are replaced below, so the memory starts again;
    // NoteVehicle then records what the context holds now.
    for (VehicleEntityBase*& v : recent_) v = nullptr;
    int32_t mode = selector ? selector->Current() : GetDefaultCameraMode();
    // Nobody put the player out of it: a camera made now would follow it. The free camera
    // stays where the eye is until the player's next mode change.
    CameraControlContext* context = Context();
    if (context && context->GetVehicle() == going) mode = kFreeCameraMode;
    CameraInterface* old = camera;
    // The old camera must still be in place during this call, because the free camera takes its
    // matrix from it. It is destroyed afterwards instead of going into a CameraSwitch, which would
    // keep it following the vehicle.
    camera = CreateModeCamera(mode);
    if (old) DestroyPooled(old);
    NoteVehicle();
    UpdateAimHandoff(mode);
}

void PlayerCameraController::VehicleRemoving(VehicleEntityBase* vehicle) {
    // Empty slots of recent_ are null, so a null vehicle would match them and rebuild cameras for
    // nothing.
    if (!vehicle) return;
    for (PlayerCameraController* c = g_liveControllers; c; c = c->nextLive_)
        for (VehicleEntityBase* v : c->recent_)
            if (v == vehicle) {
                // Rebuild rewrites recent_, the array being looped over, so the loop ends right
                // after it.
                c->Rebuild(vehicle);
                break;
            }
}

Mat44* PlayerCameraController::GetMatrix(Mat44* out) {
    if (camera) return camera->GetMatrix(out);
    *out = Mat44::Identity();
    return out;
}

void PlayerCameraController::GetView(CameraViewRecord* record) {
    if (camera) camera->GetView(record);
}

// Moves the current camera first, then looks for a mode change. Either the leash forces the stored
// default or the player's request counts; with neither, the camera stays. Without a selector no
// change can happen.
void PlayerCameraController::Update() {
    NoteVehicle(true);
    if (camera) camera->Update();
    if (!selector) return;
    selector->Update();
    int32_t requested = 0;
    const uint8_t changed = selector->TakeChange(&requested);
    const bool far = BeyondFocusLeash(EyeOf(camera));
    const int32_t current = selector->Current();
    const int32_t preferred = GetDefaultCameraMode();
    int32_t mode = requested;
    // Select makes the default current, so this branch does not fire again on the next tick while
    // the camera is still far off. It also overrules a change the player asked for in the same
    // tick.
    if (far && current != kFreeCameraMode && preferred != current) {
        selector->Select(preferred);
        mode = preferred;
    } else if (!changed) {
        return;
    }
    CameraInterface* next = CreateModeCamera(mode);
    NoteVehicle();
    if (auto* cut = Make<CameraSwitch>(ObjectId::CameraSwitch)) {
        // Both cameras pass to the switch, which becomes the current camera, so neither is
        // destroyed here. Without a switch the old one goes at once.
        camera = cut->Init(camera, next);
    } else {
        if (camera) DestroyPooled(camera);
        camera = next;
    }
    UpdateAimHandoff(mode);
    // Only a change to chase or first person made within the leash is announced; a default forced
    // back from beyond it is not.
    if (!far && IsPlayerMode(mode))
        if (MessageBus* bus = Bus()) bus->Post("defaultcamera_toggle", 0);
}

// Reads the present camera for the target and free modes, so call it before replacing or
// destroying that one. Chase and first person need a control context and give null without it. A
// selector with no modes reports 0, which also ends in null.
CameraInterface* PlayerCameraController::CreateModeCamera(int32_t mode) {
    CameraControlContext* context = Context();
    switch (mode) {
        case kChaseCameraMode: {
            auto* chase = context ? Make<ChaseCameraMode>(ObjectId::ChaseCameraMode) : nullptr;
            return chase ? chase->AttachWithFirst(context, playerIndex) : nullptr;
        }
        case kFirstPersonCameraMode: {
            auto* first = context ? Make<FirstPersonCameraMode>(ObjectId::FirstPersonCameraMode) : nullptr;
            return first ? first->Attach(context, playerIndex) : nullptr;
        }
        case kTargetCameraMode: {
            auto* target = Make<TargetCamera>(ObjectId::TargetCamera);
            if (target) target->Setup(EyeOf(camera), player, 2.0f, 0.0f, 1.0f, 0.0f, nullptr, 0);
            return target;
        }
        case kFreeCameraMode: {
            auto* free = Make<FreeCamera>(ObjectId::FreeCamera);
            Mat44 m = Mat44::Identity();
            if (camera) camera->GetMatrix(&m);
            return free ? free->Init(m, 0) : nullptr;
        }
        default:
            return nullptr;
    }
}

void PlayerCameraController::OfferAim() {
    // Passing null withdraws an earlier offer.
    if (player) player->SetCameraAimProvider(playerModeActive && !inVehicle ? this : nullptr);
}

void PlayerCameraController::UpdateAimHandoff(int32_t mode) {
    playerModeActive = IsPlayerMode(mode) ? 1 : 0;
    OfferAim();
}

void PlayerCameraController::OnControlEvent(int32_t type, int32_t, CameraControlContext* context, int32_t) {
    // For a boat every event is taken as type 3, which keeps inVehicle at 0 as in Init. Types 3
    // and 4 only set the flag; the offer itself is renewed on type 5 or at a mode change.
    if (InBoat(context)) type = 3;
    if (type == 3) inVehicle = 0;
    if (type == 4) inVehicle = 1;
    if (type == 5) OfferAim();
}

Vec4* PlayerCameraController::GetCameraPosition(Vec4* out) {
    *out = EyeOf(camera);
    return out;
}

Vec4* PlayerCameraController::GetAimDirection(Vec4* out) {
    Mat44 m = Mat44::Identity();
    if (camera) camera->GetMatrix(&m);
    if (selector && selector->Current() == kFirstPersonCameraMode) {
        // Row 2 points backwards from the view, so its negative is the line of sight.
        const Vec4 back = m.Row(2);
        *out = Vec4(-back.x, -back.y, -back.z, -back.w);
        return out;
    }
    // Outside first person the aim is tilted 0.1 radians from the line of sight towards the
    // camera's up row. With an identity matrix the result is about (0, 0.0998, -0.995, 0).
    const float s = SinApprox(0.1f);
    const float c = -CosApprox(0.1f);
    // (0, s, c, 0) x m with the translation cleared.
    float r[4];
    for (int k = 0; k < 4; ++k) r[k] = (0.0f * m.m[0][k] + s * m.m[1][k]) + c * m.m[2][k];
    *out = Vec4(r[0], r[1], r[2], r[3]);
    return out;
}
