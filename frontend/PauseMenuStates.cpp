/*
 * Runs the pause as a row of child states that hand over through NextInList, until the last one
 * sends the play session back to its input state. PauseMenuState creates and destroys the children
 * and gives the map states one shared radar index. In between, the page state moves the map from
 * smoothed input each tick and answers the page's commands, which arrive over the message bus,
 * through the front-end context. Colour clear, player viewports and sound are changed on the way
 * in and put back by a later state or by PauseMenuState, so a new exit path has to keep these
 * pairs.
 */
#include "frontend/PauseMenuStates.h"

#include <cmath>
#include <cstring>

#include "audio/MusicStream.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"
#include "frontend/FrontEndContext.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GameOptions.h"
#include "frontend/GuiPageManager.h"
#include "frontend/HudManager.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/ProfileAutosaveTarget.h"
#include "input/ActionMap.h"
#include "input/InputManager.h"
#include "input/ReplayBuffer.h"
#include "render/DisplayDevice.h"
#include "session/PlayerViewports.h"
#include "world/LevelSetup.h"

VELKOR_REGISTER_SERVICE(PauseMenuState, CreateOnHeap<PauseMenuState>);
VELKOR_REGISTER_SERVICE(PauseHudOutState, CreateOnHeap<PauseHudOutState>);
VELKOR_REGISTER_SERVICE(PauseOpenState, CreateOnHeap<PauseOpenState>);
VELKOR_REGISTER_SERVICE(PauseScreenState, CreateOnHeap<PauseScreenState>);
VELKOR_REGISTER_SERVICE(PauseCloseState, CreateOnHeap<PauseCloseState>);

namespace {

using S = ServiceId;

// The running order as well as the creation order: EnterFirst starts at the first entry,
// NextInList moves along, and OnLeave destroys from the last entry back. A new step has to stand
// where it should run.
constexpr ServiceId kPauseChildren[] = {S::PauseHudOutState, S::PauseOpenState, S::PauseScreenState,
                                        S::PauseCloseState};
constexpr int kPauseResetAction = 9;
constexpr int kPauseNextMarkerAction = 18;
constexpr int kPauseLeaveAction = 19;
constexpr int kPauseControllerRemovedAction = 1;
constexpr float kPauseDeadZone = 0.01f;
// Per call of MapViewStep at full deflection, so the way from zoom 1 to 20 takes about 190 calls.
constexpr float kPauseZoomRate = 0.1f;
constexpr float kPauseTurnRate = 0.017453292f;  // one degree at full deflection
constexpr uint32_t kPauseSettingsFlags = 3;       // rectangle and aspect, zoom

HudManager* PauseHud() { return HudManager::Of(ServiceTable::Get(S::HudManager)); }
MessageBus* PauseBus() { return ServiceTable::Get<MessageBus>(S::MessageBus); }
GuiPageManager* PausePages() { return ServiceTable::Get<GuiPageManager>(S::GuiPageManager); }

void PausePost(const char* text) {
    if (MessageBus* bus = PauseBus()) bus->Post(text);
}

void PauseColourClear(bool on) {
    const char* setting = on ? "ENABLE_COLOUR_CLEAR: 1" : "ENABLE_COLOUR_CLEAR: 0";
    if (auto* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice))
        device->ApplyRenderSetting(setting, int32_t(std::strlen(setting)));
}

// Switched off when PauseHudOutState leaves and on again when PauseMenuState leaves, so the views
// stay off during the map and page states.
void PausePlayerViewports(bool enabled) {
    if (auto* viewports = ServiceTable::Get<PlayerViewports>(S::PlayerViewportService)) viewports->SetEnabled(enabled);
}

void PauseVoicesAndMusic(bool paused) {
    auto* sound = ServiceTable::Get<SoundEngine>(S::SoundEngine);
    auto* music = ServiceTable::Get<MusicStream>(S::MusicStream);
    if (paused) {
        if (sound) sound->PauseAll();
        if (music) music->Pause();
    } else {
        if (sound) sound->ResumeAll();
        if (music) music->Resume();
    }
}

// Reply to a "stat_" question of the page; PauseAnswerValue does the same for the "val_" ones.
// Without a front-end context the answer is dropped.
void PauseAnswerState(int32_t state) {
    if (FrontEndContext* context = GetFrontEndContext()) context->SetState(state);
}

void PauseAnswerValue(uint32_t value) {
    if (FrontEndContext* context = GetFrontEndContext()) context->SetReplyValue(value);
}

// A missing input manager or a failed query answers 0, since the status starts zeroed and is read
// only on success.
uint32_t PauseControllerStatus() {
    auto* input = ServiceTable::Get<InputManager>(S::InputManager);
    ControllerStatus status{};
    return input && input->GetControllerStatus(0, &status) ? status.connected : 0u;
}

float PauseWrapRotation(float r) {
    // The result lies from 0 up to, but not including, two pi. fmod keeps the sign, so -0.5 stays
    // -0.5 and one added turn makes it about 5.783. A tiny negative angle can round to exactly two
    // pi in that sum, hence the last check. NaN and infinity become 0, so that one bad reading
    // can't stay in the heading.
    if (!std::isfinite(r)) return 0.0f;
    r = std::fmod(r, kTwoPi);
    if (r < 0.0f) r += kTwoPi;
    return r >= kTwoPi ? 0.0f : r;
}

}  // namespace

// ---- Shared by the pause page and the mission-end menu ----

bool MenuCommandIs(const char* command, const char* name) {
    // Null on either side matches nothing. Just A to Z are folded, so the result doesn't depend on
    // the locale.
    if (!command || !name) return false;
    for (; *command && *name; ++command, ++name) {
        char a = *command, b = *name;
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    // The loop also ends when one text runs out, so both must be at their closing zero here.
    // "Play" against "Player" stops with zero against 'e' and fails.
    return *command == *name;
}

int32_t MenuBaseMission() {
    auto* level = ServiceTable::Get<LevelSetupQueries>(S::LevelSetup);
    return level ? level->GameMode() : 0;
}

void ConfirmMenuChoice(MenuConfirm choice) {
    // The bus message starts the change, and the profile and replay calls are made before it is
    // posted. Outside free ride the message is all that happens.
    const bool freeRide = LevelSetup::IsFreeRide(MenuBaseMission());
    switch (choice) {
    case MenuConfirm::kFilmDirector:
        PausePost("fd");
        break;
    case MenuConfirm::kQuit:
        if (freeRide)
            if (auto* target = ServiceTable::Get<ProfileAutosaveTarget>(S::ProfileAutosaveTarget))
                target->SaveProfileNow();
        PausePost("Frontend");
        break;
    case MenuConfirm::kRestart:
        if (freeRide) {
            if (auto* target = ServiceTable::Get<ProfileAutosaveTarget>(S::ProfileAutosaveTarget))
                target->SaveProfileNow();
            if (auto* replay = ServiceTable::Get<ReplayBuffer>(S::ReplayBuffer)) replay->RefreshOptions();
        }
        PausePost("restart");
        break;
    case MenuConfirm::kReplay:
        PausePost("replay");
        break;
    case MenuConfirm::kNone:
        break;
    }
}

// ---- PauseMenuState ----

void PauseMenuState::OnEnter() {
    if (auto* overlays = ServiceTable::Get<OverlayTaskList>(S::OverlayTaskList)) overlays->ReleaseAll();
    for (ServiceId id : kPauseChildren) CreateState(id);
    radarIndex_ = 0;
    // The three map states are this file's own classes, made by their ids just above.
    for (ServiceId id : {S::PauseOpenState, S::PauseScreenState, S::PauseCloseState})
        if (auto* step = ServiceTable::Get<PauseMapStep>(id)) step->SetRadarIndex(radarIndex_);
    PauseColourClear(true);
    PausePost("ingamemenu_enter");
    // Comes last, so that the first child starts with the radar index handed out, colour clear on
    // and "ingamemenu_enter" already posted.
    m_machine.EnterFirst();
}

void PauseMenuState::OnLeave() {
    // The machine lets go of its current child before the children are destroyed below; the other
    // order would leave it with a pointer to a dead state.
    m_machine.Detach();
    PausePost("ingamemenu_leave");
    PauseColourClear(false);
    for (int i = int(std::size(kPauseChildren)) - 1; i >= 0; --i) DestroyState(kPauseChildren[i]);
    // Undoes what PauseHudOutState::OnLeave did. Done here rather than in the close state, so it
    // doesn't matter which child was current when the pause ended.
    PausePlayerViewports(true);
}

// ---- PauseHudOutState ----

void PauseHudOutState::OnEnter() {
    waited_ = 0;
    if (HudManager* hud = PauseHud()) {
        // The radar goes off before the capture is requested, so that the picture can be taken
        // without it. OnLeave turns it on again.
        hud->ShowRadar(false);
        hud->CaptureScreen();
    }
}

void PauseHudOutState::Update() {
    HudManager* hud = PauseHud();
    // The counter moves only while a HUD reports captures that aren't ready. Ticks 1 to 119 wait;
    // on the 120th the count reaches the limit and the state goes on. Without a HUD there is no
    // wait.
    if ((hud && !hud->CapturesReady()) && ++waited_ < kCaptureWaitLimit) return;
    if (StateHost* owner = GetOwner()) owner->NextInList();
}

void PauseHudOutState::OnLeave() {
    // The viewports may go off only now, after the wait, because the captures are taken from the
    // live picture.
    PausePlayerViewports(false);
    if (HudManager* hud = PauseHud()) {
        // The HUD is hidden as a whole, but the radar is wanted again: PauseOpenState grows it
        // into the map.
        hud->SetVisible(false);
        hud->ShowRadar(true);
    }
}

// ---- PauseOpenState ----

void PauseOpenState::OnEnter() {
    // Stays in force through the opening, the page and the closing; PauseCloseState::OnLeave
    // resumes both.
    PauseVoicesAndMusic(true);
    if (HudManager* hud = PauseHud()) hud->OpenMap(radarIndex_);
    phase_ = 0;
    frame_ = 0.0f;
}

void PauseOpenState::Update() {
    HudManager* hud = PauseHud();
    // Phase 0 grows the map and phase 1 zooms it; a true answer from the HUD means that more ticks
    // are needed. The tick that ends phase 0 goes straight on to the first zoom step: if
    // AnimateMap ends at frame 32, frame_ becomes 33 and SetMapZoom gets 33 - 32 = 1 of 10.
    // Without a HUD both phases pass in one tick.
    if (phase_ == 0) {
        frame_ += 1.0f;
        if (hud && hud->AnimateMap(frame_, kAnimateFrames)) return;
        if (hud) hud->SetMapMode(1);
        phase_ = 1;
    }
    frame_ += 1.0f;
    if (hud && hud->SetMapZoom(frame_ - kAnimateFrames, kZoomSteps)) return;
    if (StateHost* owner = GetOwner()) owner->NextInList();
}

// ---- PauseCloseState ----

void PauseCloseState::OnEnter() {
    if (HudManager* hud = PauseHud()) hud->SetMapMode(1);
    // Begins at the end of the opening, 32 + 10 = 42, and counts down. The first Update makes it
    // 41, so SetMapZoom gets 9 of 10 and the zoom runs backwards.
    frame_ = PauseOpenState::kAnimateFrames + PauseOpenState::kZoomSteps;
    phase_ = 1;
}

void PauseCloseState::Update() {
    HudManager* hud = PauseHud();
    if (phase_ == 1) {
        frame_ -= 1.0f;
        if (hud && hud->SetMapZoom(frame_ - PauseOpenState::kAnimateFrames, PauseOpenState::kZoomSteps)) return;
        if (hud) hud->OpenMap(radarIndex_);
        // The shrinking starts on the next tick: 42 ticks in all, as the opening takes.
        phase_ = 0;
        return;
    }
    frame_ -= 1.0f;
    if (hud && hud->AnimateMap(frame_, PauseOpenState::kAnimateFrames)) return;
    // PlayInputState is a child of the play session, not of the pause menu, so the change is asked
    // of the owner's owner.
    StateHost* pause = GetOwner();
    if (StateHost* session = pause ? pause->GetOwner() : nullptr) session->SetNext(S::PlayInputState);
}

void PauseCloseState::OnLeave() { PauseVoicesAndMusic(false); }

// ---- PauseScreenState ----

void SmoothingChannel::Step() {
    // Moves by a fixed rate and stops at the target instead of passing it. At the default 0.04 a
    // target of 0.05 takes two steps, 0.04 and then 0.05; a full push to 1 takes about 25.
    if (current < target) {
        current += rateUp;
        if (current > target) current = target;
    } else if (current > target) {
        current -= rateDown;
        if (current < target) current = target;
    }
}

PauseScreenState::~PauseScreenState() {
    // Covers destruction without OnLeave, after which the bus would still hold a pointer to this
    // listener.
    if (subscribed_)
        if (MessageBus* bus = PauseBus()) bus->Unsubscribe(this);
    DestroyMap();
}

void PauseScreenState::DestroyMap() {
    if (map_) DestroyPooled(static_cast<RootObject*>(map_));
    map_ = nullptr;
}

void PauseScreenState::OnEnter() {
    HudManager* hud = PauseHud();
    // Borrowed from the HUD and not freed here. Without a radar the map can't move and Update
    // doesn't read the leave action, so leaving then depends on the "Play" and "exitMenu"
    // commands.
    radar_ = hud ? hud->GetRadar(radarIndex_) : nullptr;
    if (radar_) {
        settings_ = HudMapState();
        settings_.flags = kPauseSettingsFlags;
        radar_->GetState(&settings_);
        view_ = HudBlip();
        view_.kind = 1;
        radar_->GetView(&view_);
        view_.heading = PauseWrapRotation(view_.heading);
        // Kept after the wrapping, so the reset action brings back a heading that is already in
        // range.
        resetView_ = view_;
    }
    // Drops smoothed input left from an earlier entry, which would otherwise move the map at once.
    for (SmoothingChannel& channel : channels_) channel = SmoothingChannel();
    if (!subscribed_)
        if (MessageBus* bus = PauseBus()) subscribed_ = bus->Subscribe(this);
    DestroyMap();
    map_ = static_cast<ActionMap*>(ObjectFactory::Create(ObjectId::ActionMap));
    if (map_) map_->Bind(0, ObjectId::MapMenuActionSet);
    if (GuiPageManager* pages = PausePages()) {
        pages->ShowPage(kPageLayer);
        pages->SelectScreenPage(kPageLayer, "MAIN");
    }
    leaving_ = mapMovedByMenu_ = controllerMissing_ = 0;
    choice_ = kNone;
}

void PauseScreenState::Leave() {
    // The leave action and a "Play" command can both come before the state changes. The flag lets
    // just the first one advance the list, so that no step is skipped.
    if (leaving_) return;
    leaving_ = 1;
    if (StateHost* owner = GetOwner()) owner->NextInList();
}

void PauseScreenState::Update() {
    if (map_) map_->Poll();
    // With the controller gone neither the map nor the leave action is handled, and the flag keeps
    // "NoController" from being opened again each tick. "ctrl_insert" ends this. Page input is
    // still polled below.
    if (!controllerMissing_) {
        if (map_ && map_->IsActive(kPauseControllerRemovedAction)) {
            if (GuiPageManager* pages = PausePages()) pages->GoToScreenPage(kPageLayer, "NoController");
            controllerMissing_ = 1;
        } else if (radar_) {
            MapViewStep(0);
            if (map_ && map_->IsActive(kPauseLeaveAction) && !map_->IsPressed(kPauseLeaveAction)) {
                frontend_faces::Call(S::FrontEndSounds, &MenuSoundFace::play, 0);
                Leave();
            }
        }
    }
    if (GuiPageManager* pages = PausePages()) pages->PollPageInput(kPageLayer);
}

void PauseScreenState::MapViewStep(int32_t direction) {
    if (!radar_) return;
    // Targets are set here but the channels step at the end, so the view moves by the values of
    // the call before. A push to 1 does nothing in the first call; the second uses 0.04, squared
    // to 0.0016.
    for (int i = 0; i < kChannels; ++i) channels_[i].target = map_ ? map_->GetValue(kChannelActions[i]) : 0.0f;
    // A smoothed value counts from the dead zone on, squared.
    auto amount = [this](int channel) {
        // Squaring makes light pushes finer: 0.5 counts as 0.25 and 0.2 as 0.04.
        const float v = channels_[channel].current;
        return v >= kPauseDeadZone ? v * v : 0.0f;
    };
    float zoom = settings_.zoom;
    zoom += amount(0) * kPauseZoomRate;
    zoom -= amount(1) * kPauseZoomRate;
    // Written as a negation so that NaN also ends at the minimum. The range keeps 25 - zoom
    // between 5 and 24 for the movement step below.
    if (!(zoom >= kMinZoom)) zoom = kMinZoom;
    if (zoom > kMaxZoom) zoom = kMaxZoom;
    settings_.zoom = zoom;

    if (map_ && map_->IsActive(kPauseResetAction)) {
        // Brings back the view but not the zoom, which lives in settings_. Movement input can
        // still be added to it in the same call.
        view_ = resetView_;
    } else {
        view_.heading = PauseWrapRotation(view_.heading + (amount(2) - amount(3)) * kPauseTurnRate);
    }

    // While this action is active, stick and menu moves are both ignored. The jump needs IsPressed
    // to answer false and the HUD to find a blip; otherwise the view stays where it is.
    const bool markerHeld = map_ && map_->IsActive(kPauseNextMarkerAction);
    if (markerHeld) {
        if (!map_->IsPressed(kPauseNextMarkerAction)) {
            Vec4 at;
            if (HudManager* hud = PauseHud(); hud && hud->NextBlip(&at)) {
                view_.x = at.x;
                view_.z = at.z;
            }
        }
    } else {
        // The step grows with the zoom: 150 / 24 = 6.25 at zoom 1 and 150 / 5 = 30 at zoom 20.
        const float step = 150.0f / (25.0f - zoom);
        float dx = (amount(4) - amount(5)) * step;
        float dz = (amount(6) - amount(7)) * step;
        // A menu direction replaces the stick on its own axis with one full step; the other axis
        // keeps its stick value.
        switch (direction) {
        case 1: dz = step; break;
        case 2: dz = -step; break;
        case 3: dx = step; break;
        case 4: dx = -step; break;
        default: break;
        }
        // Turns the move by the heading, so that directions follow the turned map. At heading 0 a
        // dz goes to z alone; at a quarter turn c is about 0 and s about 1, and the same dz goes
        // to x.
        const float c = CosApprox(view_.heading), s = SinApprox(view_.heading);
        view_.x += dx * c + dz * s;
        view_.z += dz * c - dx * s;
    }

    settings_.flags = kPauseSettingsFlags;
    radar_->SetState(settings_);
    view_.kind = 1;
    // The view is handed over and then read back, so the next call starts from what the radar
    // holds, not from what was asked.
    radar_->AddBlip(view_);
    radar_->GetView(&view_);

    // Runs for menu moves too, so a tick that also brings a "txt_pm_map_" command steps the
    // channels twice.
    for (SmoothingChannel& channel : channels_) channel.Step();
}

void PauseScreenState::OnLeave() {
    DestroyMap();
    if (GuiPageManager* pages = PausePages()) pages->HidePage(kPageLayer);
    if (subscribed_)
        if (MessageBus* bus = PauseBus()) bus->Unsubscribe(this);
    subscribed_ = false;
    radar_ = nullptr;
}

void PauseScreenState::OnMessage(const char* command, const char*) {
    auto is = [command](const char* name) { return MenuCommandIs(command, name); };
    // May be null. The on/off questions answer 0 for on and 1 for off, so without the options they
    // read as off, and the values read as 0.
    auto* options = ServiceTable::Get<GameOptions>(S::GameOptions);
    GuiPageManager* pages = PausePages();
    auto chosen = [this](int32_t choice) { PauseAnswerState(choice_ == choice ? 0 : 1); };
    if (is("Play") || is("exitMenu")) {
        Leave();
    } else if (is("Stat_Vib")) {
        PauseAnswerState(options && options->GetVibration() > 0.5f ? 0 : 1);
    } else if (is("Val_Volume")) {
        PauseAnswerValue(options ? uint32_t(options->GetSfxVolumePercent()) : 0u);
    } else if (is("Val_Music")) {
        PauseAnswerValue(options ? uint32_t(options->Block().musicVolume) : 0u);
    } else if (is("Stat_TC_Pressure_Slomo")) {
        PauseAnswerState(options && options->GetPressureSlowMotion() ? 0 : 1);
    } else if (is("stat_tc_single_press")) {
        PauseAnswerState(options && options->GetSinglePressSlowMotion() ? 0 : 1);
    } else if (is("Val_TC_MotionBlur")) {
        // The factor just above 10 keeps a tenth from dropping to the number below when the
        // fraction is cut: 0.7 gives 7.035 and so 7. NaN fails the range test and answers 0.
        const float blur = options ? options->GetMotionBlur() * 10.05f : 0.0f;
        // A stored value outside its range must not overflow the conversion.
        PauseAnswerValue(blur >= 0.0f && blur < 1000.0f ? uint32_t(WholePartOr<int32_t>(blur, 0)) : 0u);
    } else if (is("stat_dev")) {
        PauseAnswerState(2);
    } else if (is("ctrl_insert")) {
        // Goes back only if Update opened "NoController"; without the test a stray command would
        // close the page in use.
        if (controllerMissing_) {
            if (pages) pages->ScreenGoBack(kPageLayer);
            controllerMissing_ = 0;
        }
    } else if (is("val_controller")) {
        PauseAnswerValue(PauseControllerStatus());
    } else if (is("txt_pm_map_up") || is("txt_pm_map_down") || is("txt_pm_map_left") || is("txt_pm_map_right")) {
        const int32_t d = is("txt_pm_map_up") ? 1 : is("txt_pm_map_down") ? 2 : is("txt_pm_map_left") ? 3 : 4;
        MapViewStep(d);
        mapMovedByMenu_ = 1;
    } else if (is("txt_pm_map_leave")) {
        if (mapMovedByMenu_) {
            if (pages) pages->DeselectScreenItems(kPageLayer);
            mapMovedByMenu_ = 0;
        }
    } else if (is("stat_pause_nocontroller")) {
        PauseAnswerState(0);
    } else if (is("stat_pm_friends") || is("stat_pmq_friends")) {
        PauseAnswerState(2);
    } else if (is("stat_pmq_title1")) {
        // The three titles share the five choices: the one that knows the pending choice answers 0
        // or 1 and the others 2. For kQuit, title2 answers 1 while title1 and title3 answer 2.
        PauseAnswerState(choice_ == kReplay ? 0 : choice_ == kFilmDirector ? 1 : 2);
    } else if (is("stat_pmq_title2")) {
        PauseAnswerState(choice_ == kRestart ? 0 : choice_ == kQuit ? 1 : 2);
    } else if (is("stat_pmq_title3")) {
        PauseAnswerState(choice_ == kFriends ? 0 : 2);
    } else if (is("stat_pmq_fd")) {
        chosen(kFilmDirector);
    } else if (is("stat_pmq_quit")) {
        chosen(kQuit);
    } else if (is("stat_pmq_rply")) {
        chosen(kReplay);
    } else if (is("stat_pmq_restart")) {
        chosen(kRestart);
    } else if (is("pm_enter_fd")) {
        choice_ = kFilmDirector;
    } else if (is("pm_enter_friends")) {
        choice_ = kFriends;
    } else if (is("pm_enter_quit")) {
        choice_ = kQuit;
    } else if (is("pm_enter_restart")) {
        choice_ = kRestart;
    } else if (is("pm_enter_rply")) {
        choice_ = kReplay;
    } else if (is("pm_dropback")) {
        if (pages) pages->ScreenGoBack(kPageLayer);
    } else if (is("pm_yes")) {
        // Carries out what the last "pm_enter_" command stored; those commands do nothing else.
        // kFriends and kNone have nothing to confirm.
        switch (choice_) {
        case kFilmDirector: ConfirmMenuChoice(MenuConfirm::kFilmDirector); break;
        case kQuit: ConfirmMenuChoice(MenuConfirm::kQuit); break;
        case kRestart: ConfirmMenuChoice(MenuConfirm::kRestart); break;
        case kReplay: ConfirmMenuChoice(MenuConfirm::kReplay); break;
        default: break;
        }
    }
}
