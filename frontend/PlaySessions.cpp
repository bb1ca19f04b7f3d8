/*
 * Provides the two kinds of play session behind one service: live play, which records its input,
 * and the film director, which plays it back. Both build their services and child states in
 * OnEnter, let a child state machine run them, and take them down in OnLeave in an order that
 * follows who uses whom. In live play the world and viewports belong to GameSession, which
 * PlayInputState advances tick by tick. The director adds cameras, a timeline and a viewport
 * around its own world session. Bus commands switch between the children, so the point at which
 * each class subscribes matters.
 */
#include "frontend/PlaySessions.h"

#include <cstring>
#include <initializer_list>

#include "cameras/DirectorCameras.h"
#include "cameras/DirectorTimeline.h"
#include "cameras/FilmDirector.h"
#include "cameras/KeyframeList.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "core/MemoryPools.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GameplayState.h"
#include "frontend/MovieStates.h"
#include "input/ActionMap.h"
#include "input/InputRecorder.h"
#include "input/InputStream.h"
#include "input/ReplayBuffer.h"
#include "render/DisplayDevice.h"
#include "session/PlayerViewports.h"
#include "session/TrackedObjectRegistry.h"
#include "session/ViewportService.h"
#include "session/WorldSession.h"

// The global switch decides which class stands behind the one service id. Values 1 and 2 both give
// the director session, which reads the switch again in OnEnter to tell them apart.
VELKOR_REGISTER_SWITCH_SERVICE(GetGlobalSwitchId, 0, PlaySession, CreateOnHeap<NormalPlaySession>);
VELKOR_REGISTER_SWITCH_SERVICE(GetGlobalSwitchId, 1, PlaySession, CreateOnHeap<DirectorPlaySession>);
VELKOR_REGISTER_SWITCH_SERVICE(GetGlobalSwitchId, 2, PlaySession, CreateOnHeap<DirectorPlaySession>);
VELKOR_REGISTER_SERVICE(GameSession, CreateOnHeap<GameSession>);
VELKOR_REGISTER_SERVICE(PlayInputState, CreateOnHeap<PlayInputState>);
VELKOR_REGISTER_SERVICE(DirectorScreenState, CreateOnHeap<DirectorScreenState>);
VELKOR_REGISTER_SERVICE(DirectorQuitState, CreateOnHeap<DirectorQuitState>);

namespace {

using S = ServiceId;
// Values for the viewport switch slot. Each session selects its own before the world session is
// created.
constexpr uint32_t kRecordInput = 1;
constexpr uint32_t kPlayBackInput = 2;
// Tracked categories 0 and 2: the player and the player's vehicle.
constexpr uint32_t kPlayerCategories = 5;
constexpr int32_t kDirectorPage = 3;

MessageBus* Bus() { return ServiceTable::Get<MessageBus>(S::MessageBus); }

void SetClockFraction(float fraction) {
    if (auto* clock = ServiceTable::Get<GameClock>(S::GameClock)) clock->SetInterpolation(fraction);
}

void EndInputAtNow() {
    auto* stream = ServiceTable::Get<InputStream>(S::InputStream);
    auto* clock = ServiceTable::Get<GameClock>(S::GameClock);
    // Sets the stream's length to the current tick, or to 0 without a clock.
    if (stream) stream->SetLength(clock ? static_cast<uint32_t>(clock->Ticks()) : 0u);
}

void MakeChildren(StateHost& host, std::initializer_list<ServiceId> ids) {
    // Ids without a create function in the service table are passed over, so a list may name a
    // state that has no registered class.
    for (ServiceId id : ids)
        if (ServiceFactory::Entry(static_cast<int>(id)).create) host.CreateState(id);
}

void DestroyChildren(StateHost& host) {
    GameStateMachine& machine = host.Machine();
    // Backwards, so that the indexes still to come stay valid while the list gets shorter.
    for (int i = machine.ChildCount() - 1; i >= 0; --i) host.DestroyState(machine.ChildAt(i));
}

// "true" counts up, anything else down (never below 0); answers the count before.
int32_t Count(int32_t& count, const char* argument) {
    // Callers compare the counts before and after to see whether zero was crossed: 0 to 1 and 1 to
    // 0 matter, 1 to 2 doesn't. A null argument counts down.
    const int32_t before = count;
    if (argument && std::strcmp(argument, "true") == 0) ++count;
    else if (count > 0) --count;
    return before;
}

DirectorTimeline* Timeline() { return ServiceTable::Get<DirectorTimeline>(S::DirectorTimeline); }
FilmDirector* Director() { return ServiceTable::Get<FilmDirector>(S::FilmDirector); }

// The timeline's full-screen flag is its hidden flag.
bool TimelineFullScreen() {
    DirectorTimeline* timeline = Timeline();
    return timeline && !timeline->IsVisible();
}
void SetTimelineFullScreen(bool fullScreen) {
    if (DirectorTimeline* timeline = Timeline()) timeline->SetVisible(!fullScreen);
}

}  // namespace

PlaySessionHost::~PlaySessionHost() { Unsubscribe(); }

void PlaySessionHost::Subscribe() {
    // The flag keeps the session from being subscribed twice. Without a bus it stays false, so a
    // later call tries again.
    if (m_subscribed) return;
    if (MessageBus* bus = Bus()) m_subscribed = bus->Subscribe(this);
}

void PlaySessionHost::Unsubscribe() {
    if (!m_subscribed) return;
    if (MessageBus* bus = Bus()) bus->Unsubscribe(this);
    m_subscribed = false;
}

// ---- Normal play ----

NormalPlaySession::NormalPlaySession() { Subscribe(); }

NormalPlaySession::~NormalPlaySession() = default;

void NormalPlaySession::OnEnter() {
    // The children come first and the constructor has already subscribed, so an "igcs_enter"
    // posted while the mission starts is heard and can find its CutSceneState.
    MakeChildren(*this, {S::PlayInputState, S::PauseMenuState, S::CutSceneState});
    auto* replay = ServiceTable::Get<ReplayBuffer>(S::ReplayBuffer);
    auto* keyframes = CreateService<KeyframeList>(S::KeyframeList);
    if (keyframes) keyframes->AttachEmpty();
    if (replay) replay->NewSeeds();
    // The seeds and this choice have to be in place before Start creates the world that works with
    // them.
    ImplementationSwitch::Select(GetViewportSwitchSlot(), kRecordInput);
    if (auto* session = CreateService<GameSession>(S::GameSession)) session->Start();
    if (keyframes) {
        // Starts the list afresh with one record aimed at the player or the player's vehicle. It
        // waits until after Start, because the tracked objects come with the world. Without a
        // registry the target is 0.
        keyframes->Clear();
        keyframes->NotifyObservers();
        auto* tracked = ServiceTable::Get<TrackedObjectRegistry>(S::TrackedObjectRegistry);
        const uint32_t target = tracked ? tracked->FirstInCategories(kPlayerCategories) : 0u;
        keyframes->Put(KeyframeRecordType1(0, 1.0f, 0.0f, target, 0.0f, 0.0f));
    }
    if (auto* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice)) device->SetLoadMode(5);
    // Set right before the first child is entered, so that OnMessage can tell a cut scene asked
    // for during the start from one asked for in play.
    m_entered = true;
    m_machine.EnterFirst();
}

void NormalPlaySession::OnMessage(const char* command, const char* argument) {
    if (std::strcmp(command, "igcs_enter") == 0) {
        // If the script posts "igcs_enter" inside session->Start(), m_entered is still false and
        // this becomes true. "igcs_leave" then names PlayInputState outright, as no child had been
        // entered before the cut scene; in play it uses ResetNext instead.
        m_cutSceneBeforeEntry = !m_entered;
        if (auto* cut = ServiceTable::Get<CutSceneState>(S::CutSceneState))
            cut->SetShowSubtitles(!argument || std::strcmp(argument, "nosubs") != 0);
        SetNext(S::CutSceneState);
    } else if (std::strcmp(command, "igcs_leave") == 0) {
        if (m_cutSceneBeforeEntry) SetNext(S::PlayInputState);
        else ResetNext();
    }
}

void NormalPlaySession::OnLeave() {
    // The current child is let go first. Destroying the game session then ends the input and takes
    // the viewports and the world with it; the child states go last.
    m_machine.Detach();
    m_entered = false;
    ServiceTable::Destroy(S::GameSession);
    ServiceTable::Destroy(S::KeyframeList);
    DestroyChildren(*this);
}

// ---- GameSession ----

GameSession* GameSession::Live() { return ServiceTable::Get<GameSession>(S::GameSession); }

void GameSession::SetHudShown(bool shown) {
    frontend_faces::Call(S::HudManager, &HudVisibilityFace::setVisible, shown);
    frontend_faces::Call(S::HudManager, &HudVisibilityFace::showRadar, shown);
}

void GameSession::Start() {
    // Cleared before the world starts, because the script may already raise the counts. While
    // m_started is false, viewport requests are just counted, and Init receives the outcome.
    m_endMarked = false;
    m_started = false;
    m_viewportSuspendCount = 0;
    m_overlayHideCount = 0;
    if (!m_subscribed)
        if (MessageBus* bus = Bus()) m_subscribed = bus->Subscribe(this);
    // The mission's script may already post "suspendviewports" or "HideOverlays" here.
    if (auto* world = CreateService<WorldSession>(S::WorldSession)) world->Start();
    if (auto* viewports = CreateService<PlayerViewports>(S::PlayerViewportService))
        viewports->Init(0, m_viewportSuspendCount != 0);
    // A hide request during the start has already hidden the HUD in OnMessage, and showing it here
    // regardless would undo that.
    if (m_overlayHideCount == 0) SetHudShown(true);
    m_started = true;
}

void GameSession::Update() {
    // The world goes first, so the viewports work with its state after this tick.
    if (auto* world = ServiceTable::Get<WorldSession>(S::WorldSession)) world->Update();
    if (auto* viewports = ServiceTable::Get<PlayerViewports>(S::PlayerViewportService)) viewports->Update();
    // The end is marked once, at the tick that finds the stream full. The world runs on, but the
    // destructor then leaves the mark alone, since a later tick would replace it.
    if (m_endMarked) return;
    auto* stream = ServiceTable::Get<InputStream>(S::InputStream);
    if (stream && stream->IsFull()) {
        m_endMarked = true;
        EndInputAtNow();
    }
}

void GameSession::OnMessage(const char* command, const char* argument) {
    // Names must be written in lower case here: commands arrive lower-cased and strcmp minds the
    // case.
    const bool viewports = std::strcmp(command, "suspendviewports") == 0;
    if (viewports || std::strcmp(command, "hideoverlays") == 0) {
        if (viewports) {
            const int32_t before = Count(m_viewportSuspendCount, argument);
            // Just a crossing of zero switches the viewports, so nested requests don't flicker
            // them. Before m_started is set they don't exist yet.
            if (m_started && (before == 0) != (m_viewportSuspendCount == 0))
                if (auto* player = ServiceTable::Get<PlayerViewports>(S::PlayerViewportService))
                    player->SetEnabled(m_viewportSuspendCount == 0);
        }
        // Reached by both commands, so suspending the viewports hides the overlays too. With one
        // "suspendviewports" and one "hideoverlays" raised this count is 2; ending the first
        // leaves 1 and the HUD stays hidden until the second ends as well.
        const int32_t before = Count(m_overlayHideCount, argument);
        if ((before == 0) != (m_overlayHideCount == 0)) SetHudShown(m_overlayHideCount == 0);
    } else if (std::strcmp(command, "missionend") == 0) {
        // The mission's end concerns more than the play session's children, so the change is asked
        // of the gameplay state.
        if (GameplayState* gameplay = GameplayState::Live()) gameplay->SetNext(S::EndCheckState);
    }
}

GameSession::~GameSession() {
    // Skipped if Update has already marked the end; otherwise the input ends at the tick of
    // destruction.
    if (!m_endMarked) EndInputAtNow();
    frontend_faces::Call(S::HudManager, &HudVisibilityFace::setVisible, false);
    frontend_faces::Call(S::HudManager, &HudVisibilityFace::showRadar, false);
    // The viewports go before the world they show.
    ServiceTable::Destroy(S::PlayerViewportService);
    ServiceTable::Destroy(S::WorldSession);
    if (m_subscribed)
        if (MessageBus* bus = Bus()) bus->Unsubscribe(this);
}

// ---- Live play input ----

PlayInputState::~PlayInputState() { DestroyMaps(); }

void PlayInputState::OnEnter() {
    // Brings m_count back to 0, so a repeated entry neither leaks a map nor writes past the first
    // slot.
    DestroyMaps();
    // One local player in this game.
    if (auto* map = static_cast<ActionMap*>(ObjectFactory::Create(ObjectId::ActionMap))) {
        map->Bind(0, ObjectId::PlayInputActionSet);
        m_maps[m_count++] = map;
    }
}

void PlayInputState::Update() {
    // Live play advances from here, so it stands still once the pause menu is the current state.
    if (GameSession* session = GameSession::Live()) session->Update();
    for (int i = 0; i < m_count; ++i) {
        ActionMap* map = m_maps[i];
        map->Poll();
        const bool pause = map->IsActive(kPauseAction) && !map->IsPressed(kPauseAction);
        // A removed controller pauses the game just as the pause action does. The owner is used
        // without a test: this state has to run as a child of a play session.
        if (map->IsActive(kControllerRemovedAction) || pause) GetOwner()->SetNext(S::PauseMenuState);
    }
}

void PlayInputState::SetInterpolation(float fraction) { SetClockFraction(fraction); }

void PlayInputState::OnLeave() { DestroyMaps(); }

void PlayInputState::DestroyMaps() {
    for (int i = 0; i < m_count; ++i) DestroyPooled(static_cast<RootObject*>(m_maps[i]));
    m_count = 0;
}

// ---- Film director ----

DirectorPlaySession::~DirectorPlaySession() = default;

void DirectorPlaySession::OnEnter() {
    // Selected before the world session is created, so that the world starts on played-back input.
    ImplementationSwitch::Select(GetViewportSwitchSlot(), kPlayBackInput);
    if (auto* keyframes = CreateService<KeyframeList>(S::KeyframeList)) keyframes->Attach();
    auto* world = CreateService<WorldSession>(S::WorldSession);
    if (world) world->Start();
    MakeChildren(*this, {S::DirectorScreenState, S::DirectorQuitState, S::FrontEndState199});
    m_saveScreenActive = false;
    if (auto* timeline = CreateService<DirectorTimeline>(S::DirectorTimeline)) timeline->Init();
    // Owned by this session. The world and the director only borrow the pointer, so OnLeave has to
    // take it from both before destroying it.
    m_cameras = static_cast<DirectorCameraStack*>(ObjectFactory::Create(ObjectId::DirectorCameraStack));
    if (world && m_cameras) world->SetCameraLevel(kCameraLevel, m_cameras);
    if (auto* view = CreateService<DirectorViewport>(S::DirectorViewport)) view->Start();
    // Switch value 1 starts the director with manual false, value 2 with manual true.
    const bool manual = ImplementationSwitch::Current(GetGlobalSwitchId()) != 1;
    if (auto* director = CreateService<FilmDirector>(S::FilmDirector)) director->Start(m_cameras, manual);
    // Done once the children and the timeline exist, since the commands act on them.
    Subscribe();
    m_machine.EnterFirst();
}

void DirectorPlaySession::OnMessage(const char* command, const char*) {
    if (std::strcmp(command, "fd_savereplay") == 0) {
        SetNext(S::FrontEndState199);
        m_saveScreenActive = true;
        // Read before the full-screen flag is cleared on the next line, so that "mu_byebye" can
        // restore the earlier setting.
        m_savedFullScreen = TimelineFullScreen();
        SetTimelineFullScreen(false);
    } else if (std::strcmp(command, "mu_byebye") == 0) {
        m_saveScreenActive = false;
        SetTimelineFullScreen(m_savedFullScreen);
    } else if (std::strcmp(command, "fd_quit") == 0) {
        SetTimelineFullScreen(false);
        SetNext(S::DirectorQuitState);
    }
}

void DirectorPlaySession::Update() {
    // The child state runs first, so the listener is updated after the director has ticked.
    StateHost::Update();
    if (auto* view = ServiceTable::Get<DirectorViewport>(S::DirectorViewport)) view->UpdateListener();
}

void DirectorPlaySession::RealTimeUpdate() {
    // While the save screen is up it takes the place of the director screen here and is driven
    // through its ordinary Update.
    if (m_saveScreenActive) {
        if (auto* save = ServiceTable::Get<GameState>(S::FrontEndState199)) save->Update();
    } else if (auto* screen = ServiceTable::Get<DirectorScreenState>(S::DirectorScreenState)) {
        screen->RealTimeUpdate();
    }
}

void DirectorPlaySession::OnLeave() {
    m_machine.Detach();
    Unsubscribe();
    // The viewport and the director go before the cameras they work with. The world's camera level
    // is then cleared, so that it doesn't point to a destroyed stack, and the world itself goes
    // after the children.
    ServiceTable::Destroy(S::DirectorViewport);
    ServiceTable::Destroy(S::FilmDirector);
    auto* world = ServiceTable::Get<WorldSession>(S::WorldSession);
    if (world) world->SetCameraLevel(kCameraLevel, nullptr);
    if (m_cameras) DestroyPooled(static_cast<RootObject*>(m_cameras));
    m_cameras = nullptr;
    ServiceTable::Destroy(S::DirectorTimeline);
    DestroyChildren(*this);
    ServiceTable::Destroy(S::WorldSession);
    ServiceTable::Destroy(S::KeyframeList);
}

DirectorScreenState::~DirectorScreenState() {
    // Needed when the state is destroyed without OnLeave, which clears the flag.
    if (m_subscribed)
        if (MessageBus* bus = Bus()) bus->Unsubscribe(this);
}

void DirectorScreenState::OnEnter() {
    frontend_faces::Call(S::GuiPageManager, &GuiPageDisplayFace::showPage, kDirectorPage);
    if (!m_subscribed)
        if (MessageBus* bus = Bus()) m_subscribed = bus->Subscribe(this);
}

void DirectorScreenState::OnLeave() {
    if (m_subscribed)
        if (MessageBus* bus = Bus()) bus->Unsubscribe(this);
    m_subscribed = false;
    frontend_faces::Call(S::GuiPageManager, &GuiPageDisplayFace::hidePage, kDirectorPage);
}

void DirectorScreenState::Update() {
    if (FilmDirector* director = Director()) director->Tick();
    // The cursor follows the game clock, so it is set in the tick and not in RealTimeUpdate.
    if (DirectorTimeline* timeline = Timeline())
        if (auto* clock = ServiceTable::Get<GameClock>(S::GameClock)) timeline->SetCursor(clock->Ticks());
}

void DirectorScreenState::SetInterpolation(float fraction) { SetClockFraction(fraction); }

void DirectorScreenState::RealTimeUpdate() {
    // Page input, blinking and the director's frame work are kept out of Update, so they don't
    // depend on the game tick.
    frontend_faces::Call(S::GuiPageManager, &GuiPageDisplayFace::pollPageInput, kDirectorPage);
    if (DirectorTimeline* timeline = Timeline()) timeline->Blink();
    if (FilmDirector* director = Director()) director->FrameUpdate();
}

void DirectorScreenState::OnMessage(const char* command, const char*) {
    if (std::strcmp(command, "igcs_enter") == 0) {
        // A second "igcs_enter" keeps the running letterbox. On "igcs_leave" it is told to fade
        // out and the pointer is dropped, not deleted, so the next cut scene starts a new one.
        if (!m_letterbox) m_letterbox = StartLetterbox(0.5f);
    } else if (std::strcmp(command, "igcs_leave") == 0) {
        if (m_letterbox) m_letterbox->FadeOut();
        m_letterbox = nullptr;
    }
}

void DirectorQuitState::OnEnter() {
    // Acts on entry and has no update of its own: the gameplay state is asked to move on to the
    // in-game menu, which ends the director session.
    if (GameplayState* gameplay = GameplayState::Live()) gameplay->SetNext(S::InGameMenuState);
}
