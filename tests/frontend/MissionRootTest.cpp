#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/OverlayFlashPort.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "core/TaskList.h"
#include "frontend/GameFlowState.h"
#include "frontend/LoadingState.h"
#include "frontend/MissionRootState.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/StorySequencer.h"
#include "frontend/kit/FrontEndKit.h"
#include "render/DisplayDevice.h"
#include "render/RendererGlobals.h"
#include "render/kit/HeadlessDisplay.h"
#include "session/LevelBootstrap.h"
#include "session/RumbleEffects.h"
#include "world/LevelLoadSequencer.h"

namespace {

using S = ServiceId;
using testkit::ServiceTrace;

// The level load sequencer, noting what the states ask of it; Poll answers pollAnswer.
class KitSequencer : public LevelLoadSequencer {
public:
    void QueueLevel() override { ServiceTrace::Note("66 QueueLevel"); }
    void UnloadLevel() override { ServiceTrace::Note("66 UnloadLevel"); }
    bool Poll() override { return pollAnswer; }
    void QueueMission() override { ServiceTrace::Note("66 QueueMission"); }
    void UnloadMission() override { ServiceTrace::Note("66 UnloadMission"); }
    static inline bool pollAnswer = true;
};

class KitLevelBootstrap : public LevelBootstrap {
public:
    ~KitLevelBootstrap() override {
        ServiceTrace::Note("destroy 56");
        // The city's streaming closes as the real one does: its packages go at mode 3, then mode 0.
        if (auto* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice)) {
            device->SetLoadMode(3);
            device->SetLoadMode(0);
        }
    }
    LevelBootstrap* Start(LevelBootstrap** out) override {
        ServiceTrace::Note("56 Start");
        if (out) *out = this;
        return this;
    }
};

// A state that notes the play mode when it is entered.
template <int N>
class ModeProbe : public GameState {
public:
    void OnEnter() override {
        ServiceTrace::Note("enter " + std::to_string(N) + " mode " +
                           std::to_string(ImplementationSwitch::Current(GetGlobalSwitchId())));
    }
};

// The game flow on its real states (story, mission root with its level load, mission load and
// unload states) over the boot and front-end probes, a sequencer that notes, no streaming, and
// a probe in place of gameplay.
class MissionRootTest : public testing::Test {
protected:
    void SetUp() override {
        modeBefore = ImplementationSwitch::Current(GetGlobalSwitchId());
        ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
        SetShuttingDown(false);
        KitSequencer::pollAnswer = true;
        CreateService<MessageBus>(S::MessageBus)->Init();
        CreateService<TaskList>(S::TaskList);
        trace.Custom(S::LevelSetup, &CreateOnHeap<testkit::KitLevelSetup>);
        trace.Custom(S::LevelBootstrap, &CreateOnHeap<KitLevelBootstrap>);
        trace.Custom(S::GameplayState, &CreateOnHeap<ModeProbe<184>>);
        trace.Custom(S::VehicleManager, nullptr);
        trace.Custom(S::PlayMovieListener, nullptr);
        CreateService<RootObject>(S::LevelSetup);
        CreateService<RootObject>(S::GameOptions);
        CreateService<RootObject>(S::LoadingScreen);
        ServiceTable::Set(S::LevelLoadSequencer, new KitSequencer());
        trace.log.clear();
        testkit::FlowProbes::frontEndScript = [] {
            StorySequencer::Live()->ClearSnapshot();
            StorySequencer::Live()->NewGame();
        };
        flow = CreateService<GameFlowState>(S::GameFlowState);
    }
    void TearDown() override {
        ServiceTable::Destroy(S::GameFlowState);
        for (ServiceId id : {S::LevelLoadSequencer, S::LoadingScreen, S::GameOptions, S::LevelSetup, S::TaskList, S::MessageBus})
            ServiceTable::Destroy(id);
        SetShuttingDown(false);
        if (modeBefore != ImplementationSwitch::kNone) ImplementationSwitch::Select(GetGlobalSwitchId(), modeBefore);
    }
    // One game tick of the flow as the root runs it.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ServiceTable::Get<TaskList>(S::TaskList)->Run();
            while (flow->CheckTransition()) {
            }
            flow->Update();
        }
    }
    void Post(const char* text) { ServiceTable::Get<MessageBus>(S::MessageBus)->Post(text); }
    MissionRootState* Root() { return MissionRootState::Live(); }
    // Runs the flow into gameplay of mission 1.
    void IntoGameplay() {
        Tick(6);
        ASSERT_NE(Root(), nullptr);
        ASSERT_EQ(Root()->CurrentId(), S::GameplayState);
    }

    ServiceTrace trace;
    testkit::FlowProbes probes{trace};
    testkit::FrontEndStandIns standIns{trace};
    GameFlowState* flow = nullptr;
    uint32_t modeBefore = 0;
};

TEST_F(MissionRootTest, NewGameRunsTheMissionRootThroughTheLoadsIntoGameplay) {
    Tick(4);
    ASSERT_EQ(flow->CurrentId(), S::MissionRootState);
    // The mission root's own services.
    auto* rumble = ServiceTable::Get<RumbleEffects>(S::RumbleEffects);
    ASSERT_NE(rumble, nullptr);
    auto* overlays = ServiceTable::Get<OverlayTaskList>(S::OverlayTaskList);
    ASSERT_NE(overlays, nullptr);
    // Initialised: subscribed, so a cut-scene nests it; and a world flash reaches it.
    ServiceTable::Get<MessageBus>(S::MessageBus)->Post("igcs_enter");
    EXPECT_EQ(overlays->Nesting(), 1);
    ServiceTable::Get<MessageBus>(S::MessageBus)->Post("igcs_leave");
    OverlayFlashPort().Flash(1.0f, 1.0f, 1.0f, 0.5f);
    EXPECT_EQ(overlays->TaskCount(), 1);
    Tick(2);
    EXPECT_EQ(Root()->CurrentId(), S::GameplayState);
    const std::vector<std::string> expected = {"create 169", "create 173", "enter 169", "leave 169", "enter 173",
                                               "95 SelectMission 1", "leave 173", "213 Show", "56 Start",
                                               "213 Show", "66 QueueLevel", "215 ClearDefaultCamera",
                                               "66 QueueMission", "enter 184 mode 0"};
    std::vector<std::string> seen;
    for (const std::string& line : trace.log)
        if (line.rfind("96 ", 0) != 0) seen.push_back(line);
    EXPECT_EQ(seen, expected);
}

TEST_F(MissionRootTest, RestartReplayAndDirectorRestartAtTheLevelLoadInTheirPlayMode) {
    IntoGameplay();
    struct Case {
        const char* message;
        uint32_t mode;
    };
    for (const Case& c : {Case{"restart", 0}, Case{"replay", 1}, Case{"fd", 2}, Case{"restart", 0}}) {
        SCOPED_TRACE(c.message);
        trace.log.clear();
        Post(c.message);
        EXPECT_EQ(Root()->PlayMode(), static_cast<int32_t>(c.mode));
        Tick(1);
        EXPECT_EQ(ImplementationSwitch::Current(GetGlobalSwitchId()), c.mode);
        Tick(2);
        EXPECT_EQ(Root()->CurrentId(), S::GameplayState);
        // Mission 1 keeps its loaded data; the play mode was selected after the step.
        EXPECT_EQ(trace.Matching("66 "), std::vector<std::string>{"QueueLevel"});
        EXPECT_EQ(trace.Matching("enter 184"), std::vector<std::string>{" mode " + std::to_string(c.mode)});
    }
}

TEST_F(MissionRootTest, ALaterPartQueuesItsMissionDataOnEveryRestart) {
    IntoGameplay();
    for (int restart = 0; restart < 2; ++restart) {
        ServiceTable::Get<testkit::KitLevelSetup>(S::LevelSetup)->SelectMission(101);
        trace.log.clear();
        Post("restart");
        Tick(3);
        EXPECT_EQ(trace.Matching("66 "), (std::vector<std::string>{"QueueLevel", "UnloadMission", "QueueMission"}));
    }
}

TEST_F(MissionRootTest, FrontendUnloadsTheLevelAndTheFlowGoesBackToTheStory) {
    IntoGameplay();
    trace.log.clear();
    Post("frontend");
    Tick(1);
    EXPECT_EQ(trace.Matching("66 "), (std::vector<std::string>{"UnloadMission", "UnloadLevel"}));
    EXPECT_EQ(flow->Machine().NextId(), S::StorySequencer);
    Tick(2);
    EXPECT_EQ(flow->CurrentId(), S::FrontEndState173);
    EXPECT_EQ(testkit::FlowProbes::frontEndEntries, 2);
    // The mission root's services went with it: a world flash now reaches nothing.
    EXPECT_EQ(ServiceTable::Get(S::RumbleEffects), nullptr);
    EXPECT_EQ(ServiceTable::Get(S::OverlayTaskList), nullptr);
    OverlayFlashPort().Flash(1.0f, 1.0f, 1.0f, 0.5f);
    EXPECT_EQ(trace.Matching("destroy 56").size(), 1u);
}

TEST_F(MissionRootTest, TheLevelLoadWaitsForTheSequencer) {
    KitSequencer::pollAnswer = false;
    Tick(10);
    EXPECT_EQ(Root()->CurrentId(), S::LevelLoadState);
    KitSequencer::pollAnswer = true;
    Tick(3);
    EXPECT_EQ(Root()->CurrentId(), S::GameplayState);
}

TEST_F(MissionRootTest, LeavingAtTheProgramsExitUnloadsTheLevelBeforeTheServicesGo) {
    IntoGameplay();
    trace.log.clear();
    SetShuttingDown(true);
    ServiceTable::Destroy(S::GameFlowState);
    std::vector<std::string> order;
    for (const std::string& line : trace.log)
        if (line.rfind("66 ", 0) == 0 || line == "destroy 56") order.push_back(line);
    EXPECT_EQ(order, (std::vector<std::string>{"66 UnloadMission", "66 UnloadLevel", "destroy 56"}));
    flow = nullptr;
}

// The root's exit set synchronous unloading before the game flow goes: the pages and overlays
// destroyed after the mission wait on their packages with no frame drawn, so the mode stays.
TEST_F(MissionRootTest, LeavingAtTheProgramsExitKeepsSynchronousUnloading) {
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = display.Start();
    ASSERT_NE(device, nullptr);
    IntoGameplay();
    SetShuttingDown(true);
    device->SetLoadMode(3);
    ServiceTable::Destroy(S::GameFlowState);
    flow = nullptr;
    EXPECT_EQ(device->LoadMode(), 3);
    EXPECT_EQ(SynchronousUnloading, 1);
    device->SetLoadMode(0);
    display.Stop();
}

}  // namespace
