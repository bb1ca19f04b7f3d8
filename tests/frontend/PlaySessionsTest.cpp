#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ProcessEntry.h"
#include "app/SessionViewPorts.h"
#include "audio/AudioRoot.h"
#include "cameras/CameraView.h"
#include "cameras/FilmDirector.h"
#include "cameras/KeyframeList.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "frontend/GameplayState.h"
#include "frontend/MovieStates.h"
#include "frontend/PlaySessions.h"
#include "frontend/kit/FrontEndKit.h"
#include "input/InputManager.h"
#include "input/ReplayBuffer.h"
#include "kit/TempFolder.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/File.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "render/DisplayDevice.h"
#include "session/SceneDrawing.h"
#include "session/TrackedObjectRegistry.h"
#include "session/WorldSession.h"

namespace {

using S = ServiceId;
namespace hl = platform::headless;
using testkit::ServiceTrace;

// Read when called, so a trace line shows the mode selected at that moment.
std::string Mode(int switchIndex) { return std::to_string(ImplementationSwitch::Current(switchIndex)); }

// The world session: notes its start with the recording and play modes, and its camera level 1;
// its start may post a message as a mission script does.
class PlayKitWorldSession : public WorldSession {
public:
    ~PlayKitWorldSession() override { ServiceTrace::Note("destroy 102"); }
    void Start() override {
        // Puts the input mode into the trace at the moment of the start. The tests expect 1 for
        // normal play and 2 for the director, so the session must select it before it starts the
        // world.
        ServiceTrace::Note("102 Start input " + Mode(GetViewportSwitchSlot()));
        if (postOnStart) ServiceTable::Get<MessageBus>(ServiceId::MessageBus)->Post(postOnStart);
    }
    void Update() override { ServiceTrace::Note("102 Update"); }
    void SetCameraLevel(int32_t position, CameraInterface* camera) override {
        ServiceTrace::Note("102 camera level " + std::to_string(position) + (camera ? " set" : " cleared"));
    }
    // Static because a service creator makes the object during Enter, out of the test's reach. The
    // value outlives a test, so SetUp sets it back to null.
    static inline const char* postOnStart = nullptr;
};

// The play sessions in a started process, with the world session and the HUD as stand-ins.
class PlaySessionTest : public testing::Test {
protected:
    // The headless platform is brought to a known state before StartProcess, and both modes are
    // read before a test selects its own. The creators are registered before the session asks for
    // its services.
    void SetUp() override {
        hl::ResetWindowLayer();
        hl::ResetWindows();
        hl::ResetDisplay(hl::StandardDisplayScript());
        hl::ResetInput();
        hl::SetClock(0);
        hl::SetProgramPath((folder.GamePath() + "velkor").c_str());
        hl::SetWideCommandLine({u"velkor"});
        ASSERT_TRUE(StartProcess(&process));
        playModeBefore = ImplementationSwitch::Current(GetGlobalSwitchId());
        inputModeBefore = ImplementationSwitch::Current(GetViewportSwitchSlot());
        PlayKitWorldSession::postOnStart = nullptr;
        trace.Custom(S::WorldSession, &CreateOnHeap<PlayKitWorldSession>);
        trace.Custom(S::PlayerViewportService, nullptr);
        trace.CreationOnly<S::KeyframeList>();
        trace.CreationOnly<S::GameSession>();
        trace.CreationOnly<S::DirectorTimeline>();
        trace.CreationOnly<S::DirectorViewport>();
        trace.CreationOnly<S::FilmDirector>();
        trace.CreationOnly<S::PlayInputState>();
        trace.CreationOnly<S::CutSceneState>();
        trace.CreationOnly<S::DirectorScreenState>();
        trace.CreationOnly<S::DirectorQuitState>();
        trace.Custom(S::PauseMenuState, &testkit::CreateFlowProbe<191>);
        trace.Custom(S::FrontEndState199, &testkit::CreateFlowProbe<199>);
        trace.Custom(S::InGameMenuState, &testkit::CreateFlowProbe<205>);
        // Bare objects that keep these ids filled without any behaviour of their own.
        CreateService<RootObject>(S::ControlBindings);
        CreateService<RootObject>(S::GameOptions);
        CreateService<RootObject>(S::HudManager);
        // The story begins the recording before a mission starts.
        CreateService<ReplayBuffer>(S::ReplayBuffer)->BeginRecording(nullptr, 0);
        registry = CreateService<TrackedObjectRegistry>(S::TrackedObjectRegistry);
        gameplay = CreateService<GameplayState>(S::GameplayState);
        gameplay->CreateState(S::EndCheckState);
        gameplay->CreateState(S::InGameMenuState);
        gameplay->Machine().EnterFirst();
        // Drops the lines written by the set-up, so a compared trace begins with the session's
        // own.
        trace.log.clear();
    }
    void TearDown() override {
        // A test that took its session down has set the pointer to null. Otherwise the session
        // leaves here, while the gameplay state and the services still exist.
        if (session) {
            session->OnLeave();
            ServiceTable::Destroy(S::PlaySession);
        }
        // The machine lets go of its states before they are destroyed.
        gameplay->Machine().Detach();
        gameplay->DestroyState(S::InGameMenuState);
        gameplay->DestroyState(S::EndCheckState);
        for (ServiceId id : {S::GameplayState, S::TrackedObjectRegistry, S::ReplayBuffer, S::HudManager, S::GameOptions,
                             S::ControlBindings, S::InputManager})
            ServiceTable::Destroy(id);
        // Both switches as they were, none selected included: a later run's first selection
        // must install its implementation's services.
        ImplementationSwitch::Select(GetViewportSwitchSlot(), inputModeBefore);
        ImplementationSwitch::Select(GetGlobalSwitchId(), playModeBefore);
        platform::DestroyWindow(process.window);
        StopProcess(&process);
        hl::ResetInput();
        hl::SetProgramPath(nullptr);
        hl::SetClock(0);
    }
    PlaySessionHost* Enter(uint32_t playMode) {
        // The mode has to be selected before the creation, since it decides which session the id
        // gives: 0 a NormalPlaySession, 1 and 2 the director's. The pointer is kept so that
        // TearDown can leave the session.
        ImplementationSwitch::Select(GetGlobalSwitchId(), playMode);
        session = CreateService<PlaySessionHost>(S::PlaySession);
        session->OnEnter();
        return session;
    }
    void Post(const char* text) { ServiceTable::Get<MessageBus>(S::MessageBus)->Post(text); }

    TempFolder folder;
    ProcessStart process;
    ServiceTrace trace;
    // Built from the trace, so it has to be declared after it.
    testkit::FrontEndStandIns standIns{trace};
    TrackedObjectRegistry* registry = nullptr;
    GameplayState* gameplay = nullptr;
    PlaySessionHost* session = nullptr;
    uint32_t playModeBefore = 0;
    uint32_t inputModeBefore = 0;
};

TEST_F(PlaySessionTest, NormalPlayRecordsFromAFirstKeyframeOnThePlayer) {
    int player = 0;
    const uint32_t tracked = registry->Add(1, &player)->id;
    ASSERT_EQ(registry->FirstInCategories(5), tracked);
    // The step to a next part stops presenting (load mode 4); the entry presents again (5).
    auto* device = process.application->Device();
    device->SetLoadMode(4);
    Enter(0);
    // The complete trace in order. The overlays are shown after the world's start, which lets a
    // message posted during that start still keep them hidden.
    const std::vector<std::string> expected = {"create 189", "create 191", "create 190", "create 92",
                                               "create 101", "102 Start input 1", "166 visible 1", "166 radar 1"};
    EXPECT_EQ(trace.log, expected);
    auto* keyframes = ServiceTable::Get<KeyframeList>(S::KeyframeList);
    ASSERT_EQ(keyframes->Count(), 1u);
    EXPECT_EQ(keyframes->At(0)->type, 1u);
    EXPECT_EQ(keyframes->At(0)->time, 0);
    EXPECT_EQ(keyframes->At(0)->target, tracked);
    EXPECT_EQ(static_cast<NormalPlaySession*>(session)->Entered(), true);
    EXPECT_EQ(session->CurrentId(), S::PlayInputState);
    EXPECT_TRUE(device->PresentingEnabled());
}

TEST_F(PlaySessionTest, OverlaysHiddenDuringTheStartStayHiddenUntilShownAgain) {
    PlayKitWorldSession::postOnStart = "HideOverlays true";
    Enter(0);
    // No "visible 1" comes first: the hide is already counted when the entry sets the overlays.
    EXPECT_EQ(trace.Matching("166 "), (std::vector<std::string>{"visible 0", "radar 0"}));
    auto* game = GameSession::Live();
    EXPECT_EQ(game->OverlayHideCount(), 1);
    trace.log.clear();
    Post("HideOverlays false");
    EXPECT_EQ(trace.Matching("166 "), (std::vector<std::string>{"visible 1", "radar 1"}));
    Post("HideOverlays false");  // never below 0
    // The first "false" took the count from 1 to 0. Were it now -1, the next hide would only bring
    // it back to 0.
    EXPECT_EQ(game->OverlayHideCount(), 0);
    Post("missionend");
    // The end of a mission is handled one level up, in the gameplay state's machine and not in the
    // session's.
    EXPECT_EQ(gameplay->Machine().NextId(), S::EndCheckState);
}

TEST_F(PlaySessionTest, ACutSceneReturnsToThePreviousStateOrToInputWhenItBeganDuringEntry) {
    PlayKitWorldSession::postOnStart = "igcs_enter";
    Enter(0);
    // Began while the session was entered: the cut-scene is next, and input follows it.
    EXPECT_EQ(session->Machine().NextId(), S::CutSceneState);
    session->CheckTransition();
    EXPECT_TRUE(ServiceTable::Get<CutSceneState>(S::CutSceneState)->GetShowSubtitles());
    Post("igcs_leave");
    EXPECT_EQ(session->Machine().NextId(), S::PlayInputState);
    session->CheckTransition();
    // One during play, without subtitles, goes back to the state before it.
    session->SetNext(S::PauseMenuState);
    session->CheckTransition();
    Post("igcs_enter nosubs");
    // Read before the transition: the message itself sets the flag, and "nosubs" turns it off.
    EXPECT_FALSE(ServiceTable::Get<CutSceneState>(S::CutSceneState)->GetShowSubtitles());
    session->CheckTransition();
    Post("igcs_leave");
    EXPECT_EQ(session->Machine().NextId(), S::PauseMenuState);
}

TEST_F(PlaySessionTest, ThePauseKeySelectsThePauseMenu) {
    CreateService<InputManager>(S::InputManager)->Init();
    Enter(0);
    session->Update();
    EXPECT_EQ(session->Machine().NextId(), S::PlayInputState);
    // The key takes three steps to arrive: the platform queues the event, Poll takes it in after
    // the clock has moved on, and the next Update selects the pause menu.
    hl::PushKeyEvent(testkit::kPauseKey, true);
    hl::AdvanceClockMs(8);
    ServiceTable::Get<InputManager>(S::InputManager)->Poll();
    session->Update();
    EXPECT_EQ(session->Machine().NextId(), S::PauseMenuState);
}

TEST_F(PlaySessionTest, TheDirectorPlaysBackWithItsCamerasAndQuitsToTheMenu) {
    // Both modes create the same services in the same order; they differ here in autoShotLength,
    // which is above 0 for mode 1 and 0 for mode 2.
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        trace.log.clear();
        Enter(mode);
        const std::vector<std::string> expected = {"create 92",  "102 Start input 2", "create 202", "create 203",
                                                   "create 199", "create 93", "102 camera level 1 set",
                                                   "create 164", "create 91"};
        std::vector<std::string> seen;
        for (const std::string& line : trace.log)
            if (line.rfind("96 ", 0) != 0) seen.push_back(line);
        EXPECT_EQ(seen, expected);
        auto* director = ServiceTable::Get<FilmDirector>(S::FilmDirector);
        if (mode == 2) EXPECT_EQ(director->autoShotLength, 0);
        else EXPECT_GT(director->autoShotLength, 0);
        EXPECT_EQ(session->CurrentId(), S::DirectorScreenState);
        // One message acts on two machines: the session goes to its quit state, and the gameplay
        // state gets the in-game menu as its next.
        Post("fd_quit");
        session->CheckTransition();
        EXPECT_EQ(session->CurrentId(), S::DirectorQuitState);
        EXPECT_EQ(gameplay->Machine().NextId(), S::InGameMenuState);
        // Without this the state selected in the first round would still stand, and the same check
        // in the second would pass by itself.
        gameplay->SetNext(S::EndCheckState);
        // Taken down inside the loop, since the next round creates another session under the same
        // id; the null pointer keeps TearDown from leaving it again.
        session->OnLeave();
        ServiceTable::Destroy(S::PlaySession);
        session = nullptr;
        EXPECT_EQ(ServiceTable::Get(S::FilmDirector), nullptr);
        EXPECT_EQ(ServiceTable::Get(S::WorldSession), nullptr);
    }
}

// A camera the test moves; the world session shows it as its view at position 0.
class MovedCamera : public CameraInterface {
public:
    Mat44* GetMatrix(Mat44* out) override {
        *out = matrix;
        return out;
    }
    // Does nothing, so the matrix changes only when the test writes it.
    void Update() override {}
    void GetView(CameraViewRecord*) override {}
    Mat44 matrix = Mat44::Identity();
};

class ViewedWorldSession : public PlayKitWorldSession {
public:
    // The static pointer gives the test the camera of the world made last, as the world itself is
    // built by a service creator.
    ViewedWorldSession() { view_.Init(camera = new MovedCamera(), nullptr); }
    CameraView* GetViewCamera(int32_t) override { return &view_; }
    static inline MovedCamera* camera = nullptr;

private:
    CameraView view_;
};

// The level's sound service as the listener port reaches it: notes what it was told.
class HeardAudioRoot : public AudioRoot {
public:
    void SetListener(const Mat44& matrix, const Vec4& velocity) override {
        // Row 3 holds the position, the same row the test writes its eye to.
        eye = matrix.Row(3);
        speed = velocity;
        ++calls;
    }
    Vec4 eye{0, 0, 0, 0}, speed{0, 0, 0, 0};
    int calls = 0;
};

// While a replay plays, every game tick of the director's session puts the audio listener where
// its camera is, with the eye's movement as the listener's velocity (through the game's listener
// port to the level's sound service).
TEST_F(PlaySessionTest, TheDirectorsListenerFollowsItsCameraWhileAReplayPlays) {
    // Takes the place of the creator set in SetUp, and has to be there before Enter creates the
    // world.
    trace.Custom(S::WorldSession, &CreateOnHeap<ViewedWorldSession>);
    trace.Custom(S::AudioRoot, &CreateOnHeap<HeardAudioRoot>);
    auto* audio = CreateService<HeardAudioRoot>(S::AudioRoot);
    ASSERT_NE(audio, nullptr);
    // The listener port as the game's bootstrap installs it (this process starts no game).
    SessionViewPorts ports;
    ports.Install();
    // The velocity is measured from the eye of the update before, so a position left by an earlier
    // run must not count as that.
    ResetAudioListenerHistory();
    Enter(1);
    ASSERT_NE(ServiceTable::Get(S::DirectorViewport), nullptr);
    for (int tick = 0; tick < 4; ++tick) {
        // The eye moves by 0.5 in x and -4 in z per tick. The expected 60 and -480 are these times
        // 120, so a tick counts as 1/120 second. These numbers are exact in binary floating point,
        // which allows comparing without a tolerance.
        const Vec4 eye(10.0f + 0.5f * float(tick), 2.0f, -4.0f * float(tick), 1.0f);
        ViewedWorldSession::camera->matrix.SetRow(3, eye);
        session->Update();
        // One call per update, and none from Enter.
        EXPECT_EQ(audio->calls, tick + 1);
        const Vec4 heard = audio->eye;
        EXPECT_EQ(std::vector<float>({heard.x, heard.y, heard.z}), std::vector<float>({eye.x, eye.y, eye.z})) << tick;
        // After the reset the first tick has no earlier eye to measure from, so its velocity is
        // not checked.
        if (tick > 0) {
            const Vec4& velocity = audio->speed;
            EXPECT_EQ(std::vector<float>({velocity.x, velocity.y, velocity.z}), std::vector<float>({60.0f, 0.0f, -480.0f}))
                << tick;
        }
    }
    // The session leaves while the listener port and the sound service still exist; left to
    // TearDown, it would leave after both were gone.
    session->OnLeave();
    ServiceTable::Destroy(S::PlaySession);
    session = nullptr;
    ports.Uninstall();
    ServiceTable::Destroy(S::AudioRoot);
}

}  // namespace
