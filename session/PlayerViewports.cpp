/*
 * Runs one player's world view from two sides: Update moves the audio listener and radar and
 * decides whether a thrill camera starts, while OnFrame draws the scene and feeds or ends that
 * camera. Both call ForgetReplacedThrill before touching thrillCamera_, a borrowed pointer to a
 * camera that sits in the session's camera chain. Starts from the action or a message meet in
 * StartThrill; stops go through SetThrillCam with zero, apart from the destructor's own cleanup.
 * Init comes first, because it creates the view, the bus subscription and the action map that the
 * rest uses and the destructor gives back.
 */
#include "session/PlayerViewports.h"

#include <charconv>
#include <cstring>

#include "cameras/CameraView.h"
#include "cameras/TargetCameras.h"
#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "input/ActionTarget.h"
#include "render/DisplayDevice.h"
#include "session/PlayerCameraController.h"
#include "session/SceneDrawing.h"
#include "session/SessionFaces.h"
#include "session/ViewportService.h"
#include "session/WorldSession.h"

VELKOR_REGISTER_SWITCH_SERVICE(GetViewportSwitchSlot, 1, PlayerViewportService, CreateOnHeap<PlayerViewports>);

namespace {

DisplayDevice* Device() { return ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One "%f" conversion from *text on: blanks, an optional sign, then a number in the C locale's
// form. Advances *text past it; false when there is no number.
bool ReadFloat(const char** text, float* out) {
    // A local cursor is advanced, so a failed read leaves both *text and *out as they were.
    const char* p = *text;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    // from_chars skips no blanks and accepts no plus sign, so both are consumed by hand; the step
    // passes either sign and remembers only a minus.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // from_chars would take a minus itself, so without this test "+-5" would read as -5.
    if (*p == '+' || *p == '-') return false;
    const char* end = p + std::strlen(p);
    float value = 0.0f;
    const auto [stop, error] = std::from_chars(p, end, value, std::chars_format::general);
    if (stop == p) return false;
    // Here stop has moved past the digits but value is untouched, so without this test a number
    // too large for a float would read as 0.
    if (error == std::errc::result_out_of_range) return false;
    *out = negative ? -value : value;
    *text = stop;
    return true;
}

}  // namespace

// Each successful read moves text on: "0.5 0.2" gives 2, "0.5 x" gives 1 with second unchanged,
// and null or blank text gives 0.
int ParseThrillArguments(const char* text, float* first, float* second) {
    if (text == nullptr) return 0;
    if (!ReadFloat(&text, first)) return 0;
    if (!ReadFloat(&text, second)) return 1;
    return 2;
}

PlayerViewports::~PlayerViewports() {
    if (actionMap_) DestroyPooled(actionMap_);
    actionMap_ = nullptr;
    if (thrillSubject_) thrillSubject_->RemoveGoneListener(this);
    thrillSubject_ = nullptr;
    thrillCamera_ = nullptr;
    if (WorldSession* session = WorldSession::Live()) session->SetCameraLevel(kThrillPosition, nullptr);
    if (subscribed_)
        if (auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Unsubscribe(this);
    subscribed_ = false;
    if (view_)
        if (DisplayDevice* device = Device()) device->ReleaseViewForward(&view_);
    view_ = nullptr;
}

void PlayerViewports::Init(int32_t viewIndex, bool suspended) {
    menuOpen_ = 0;
    viewIndex_ = viewIndex;
    // Restarts the count that OnFrame runs up to kStartFrames, where it replaces load mode 4, set
    // below, with mode 0.
    startFrames_ = 0;
    if (DisplayDevice* device = Device()) {
        device->SetLoadMode(4);
        device->CreateViewForward(&view_, this);
    }
    if (view_) {
        view_->SetViewportSize(1.0f, 1.0f);
        view_->SetViewportOrigin(0.0f, 0.0f);
    }
    // Keeps the bus's answer, so a repeated Init does not subscribe twice and the destructor
    // unsubscribes only what was accepted.
    if (!subscribed_)
        if (auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) subscribed_ = bus->Subscribe(this);
    // Has to follow the view's creation, since it installs this object as the frame listener on
    // view_.
    SetEnabled(!suspended);
    thrillCamera_ = nullptr;
    thrillSubject_ = nullptr;
    actionMap_ = static_cast<ActionTarget*>(ObjectFactory::Create(ObjectId::ActionMap));
    if (actionMap_) actionMap_->Bind(0, ObjectId::ThrillCameraControlScheme);
    Update();
}

// Without the listener OnFrame is not called through the view, so disabling also halts the
// start-frame count and the polling that ends a thrill camera; Update does not depend on it.
void PlayerViewports::SetEnabled(bool enabled) {
    if (view_) view_->SetFrameListener(enabled ? this : nullptr);
    EnableViewportOverlay(enabled, 0);
}

void PlayerViewports::ForgetReplacedThrill() {
    if (!thrillCamera_) return;
    WorldSession* session = WorldSession::Live();
    // The level below reports what overrides it, so position 2 is checked by asking position 1.
    // Without a session the level is null and the camera is forgotten too.
    CameraView* level = session ? session->GetCameraLevel(kThrillPosition - 1) : nullptr;
    if (level && level->Override() == thrillCamera_) return;
    // Something else took position 2 and destroyed the camera: let go of it without touching it.
    if (thrillSubject_) thrillSubject_->RemoveGoneListener(this);
    thrillSubject_ = nullptr;
    thrillCamera_ = nullptr;
}

// Polls first so that the value is current; a missing action map reads as an action that is not
// held.
float PlayerViewports::ThrillAction() {
    if (!actionMap_) return 0.0f;
    actionMap_->Poll();
    return actionMap_->GetValue(kThrillAction);
}

void PlayerViewports::Update() {
    WorldSession* session = WorldSession::Live();
    CameraInterface* camera = session ? session->GetViewCamera(viewIndex_) : nullptr;
    // Listener and radar come before the early returns, so they are updated even while a thrill
    // camera runs or none may start.
    UpdateAudioListener(camera);
    UpdateHudRadar(viewIndex_);
    ForgetReplacedThrill();
    if (thrillCamera_) {
        Mat44 m = Mat44::Identity();
        thrillCamera_->GetMatrix(&m);
        // Row 3 is the camera's position; once that is beyond the leash the thrill camera ends.
        // The return below keeps a running camera from being started again by the same held
        // action.
        if (BeyondFocusLeash(m.Row(3))) StopThrillCam();
        return;
    }
    // This gate covers only starts by the action: a "thrillcam" message reaches StartThrill
    // without passing here.
    if (ImplementationSwitch::Current(GetGlobalSwitchId()) != 0) return;
    PlayerControlHook* player = session ? session->GetPlayer(viewIndex_) : nullptr;
    CameraControlContext* context = player ? player->GetControlContext() : nullptr;
    if (!context || context->GetVehicle() == nullptr) return;
    const float value = ThrillAction();
    if (value != 0.0f) SetThrillCam(value);
}

void PlayerViewports::OnFrame(RenderView* view) {
    if (startFrames_ < kStartFrames) {
        ++startFrames_;
        // The count stops at kStartFrames, so this holds for one frame per Init: frames 1 to 3
        // keep the load mode and the 4th resets it.
        if (startFrames_ == kStartFrames)
            if (DisplayDevice* device = Device()) device->SetLoadMode(0);
    }
    WorldSession* session = WorldSession::Live();
    RenderSceneView(view, session ? session->GetViewCamera(viewIndex_) : nullptr, 0, menuOpen_, 0);
    ForgetReplacedThrill();
    // While the menu is open the action is not read, so a released button neither ends the camera
    // nor changes its pressure until the menu closes.
    if (thrillCamera_ && !menuOpen_) {
        const float value = ThrillAction();
        if (value == 0.0f)
            StopThrillCam();
        else
            thrillCamera_->SetPressure(value);
    }
}

void PlayerViewports::Flash() {
    WorldSession* session = WorldSession::Live();
    // StartThrill flashes before installing its camera and SetThrillCam after removing it, so on a
    // plain start or stop this test is made without the thrill camera in the chain.
    if (!session || !session->IsCameraLevelInControl(WorldSession::kPlayerCameraPosition)) return;
    const SessionServiceFace* face = nullptr;
    RootObject* list = session_faces::Service(ServiceId::OverlayTaskList, &face);
    if (!list || !face->flash) return;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    face->flash(list, white, kFlashSeconds, false, true);
}

void PlayerViewports::StartThrill(bool fixed, float a, float b) {
    WorldSession* session = WorldSession::Live();
    PlayerControlHook* player = session ? session->GetPlayer(viewIndex_) : nullptr;
    CameraControlContext* context = player ? player->GetControlContext() : nullptr;
    VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
    // On foot there is no vehicle to look at: nothing starts, as without a player.
    if (!vehicle) return;
    // Leaving the old subject first keeps a restart at one registration, even when the player is
    // the same.
    if (thrillSubject_) thrillSubject_->RemoveGoneListener(this);
    thrillSubject_ = player;
    player->AddGoneListener(this);
    Flash();
    auto* camera = static_cast<CameraLensOptions*>(ObjectFactory::Create(ObjectId::CameraLensOptions));
    if (camera) {
        if (fixed)
            camera->SetupFixed(vehicle, a, b);
        else
            camera->SetupFromPressure(vehicle, a);
    }
    thrillCamera_ = camera;
    // The session cannot be null here, as the vehicle was found through it. If creation failed,
    // null goes in and the position is emptied.
    session->SetCameraLevel(kThrillPosition, camera);
}

void PlayerViewports::SetThrillCam(float value) {
    if (value != 0.0f) {
        StartThrill(false, value, 0.0f);
        return;
    }
    // If another camera has taken the position, the pointer is dropped here and the call ends,
    // leaving that camera in place and showing no flash.
    ForgetReplacedThrill();
    if (!thrillCamera_) return;
    if (thrillSubject_) thrillSubject_->RemoveGoneListener(this);
    thrillSubject_ = nullptr;
    thrillCamera_ = nullptr;
    if (WorldSession* session = WorldSession::Live()) session->SetCameraLevel(kThrillPosition, nullptr);
    Flash();
}

void PlayerViewports::StartThrillCam(float timeScale, float blur) { StartThrill(true, timeScale, blur); }

void PlayerViewports::StopThrillCam() { SetThrillCam(0.0f); }

void PlayerViewports::OnSubjectGone() { StopThrillCam(); }

void PlayerViewports::OnMessage(const char* command, const char* argument) {
    if (std::strcmp(command, "suspendvisuals") == 0) {
        SetEnabled(argument == nullptr || std::strcmp(argument, "false") != 0);
    } else if (std::strcmp(command, "thrillcam") == 0) {
        float first = 0.0f, second = 0.0f;
        const int count = ParseThrillArguments(argument, &first, &second);
        // Two numbers select the fixed camera, one the pressure-driven camera (where 0 stops it),
        // and no readable number stops it.
        if (count == 2)
            StartThrillCam(first, second);
        else if (count == 1)
            SetThrillCam(first);
        else
            StopThrillCam();
    } else if (std::strcmp(command, "ingamemenu_enter") == 0) {
        if (view_) view_->SetFadeAmount(0.0f);
        menuOpen_ = 1;
    } else if (std::strcmp(command, "ingamemenu_leave") == 0) {
        menuOpen_ = 0;
    }
}
