#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/SoundEngine.h"
#include "cameras/TimeScaleControl.h"
#include "core/ForwardingProxy.h"
#include "core/GameClock.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "core/TaskList.h"
#include "frontend/GameplayState.h"
#include "frontend/OverlayTaskList.h"
#include "frontend/PlaySessions.h"
#include "frontend/StorySequencer.h"
#include "frontend/kit/FrontEndKit.h"
#include "input/InputManager.h"
#include "input/InputStream.h"
#include "input/ReplayBuffer.h"
#include "platform/Clock.h"
#include "platform/Input.h"
#include "render/DisplayDevice.h"

namespace {

using S = ServiceId;
using testkit::ServiceTrace;

// The play session in its slot: counts its simulation steps and real-time passes.
class CountingSession : public PlaySessionHost {
public:
    void Update() override { ++steps; }
    void RealTimeUpdate() override { ++realTime; }
    void SetInterpolation(float fraction) override { lastFraction = fraction; }
    void OnMessage(const char*, const char*) override {}
    int steps = 0;
    int realTime = 0;
    // Starts at -1, which no interpolation fraction gives, so a missing call cannot pass for a
    // real one.
    float lastFraction = -1.0f;
};

// An overlay task that counts its steps.
class CountingTask : public OverlayTask {
public:
    // The task is handed to the overlay list as a temporary, so the count lives outside it and
    // must outlast the list.
    explicit CountingTask(int* count) : m_count(count) {}
    bool Step() override {
        ++*m_count;
        return true;
    }
    void Draw(OverlayTaskList&) override {}

private:
    int* m_count;
};

class GameplayHost : public StateHost {};

class TimeScaleTest : public testing::Test {
protected:
    void SetUp() override {
        CreateService<MessageBus>(S::MessageBus)->Init();
        sound = CreateService<SoundEngine>(S::SoundEngine);
        sound->Init();
        CreateService<RootObject>(S::GameOptions);
        // The session is a member of the fixture, so TearDown clears this slot instead of
        // destroying it.
        ServiceTable::Set(S::PlaySession, &session);
        overlays = CreateService<OverlayTaskList>(S::OverlayTaskList);
        overlays->Init();
        // The last flag chooses the pass: true counts in the real-time pass, once a tick, and
        // false counts with the simulation steps.
        overlays->AddTask(CountingTask(&realTimeSteps), true, true);
        overlays->AddTask(CountingTask(&stepSteps), true, false);
        scale = static_cast<TimeScaleState*>(host.CreateState(S::TimeScaleState));
        host.Machine().EnterFirst();
    }
    void TearDown() override {
        // The machine lets go of its current state first, so the state is not destroyed while
        // still in use.
        host.Machine().Detach();
        host.DestroyState(S::TimeScaleState);
        ServiceTable::Clear(S::PlaySession);
        for (ServiceId id : {S::OverlayTaskList, S::GameOptions, S::SoundEngine, S::MessageBus}) ServiceTable::Destroy(id);
    }
    void Post(const char* text) { ServiceTable::Get<MessageBus>(S::MessageBus)->Post(text); }
    // Steps per tick over ticks.
    std::vector<int> Run(int ticks) {
        std::vector<int> out;
        for (int i = 0; i < ticks; ++i) {
            // The session's count runs on through all cases, so each tick is measured as a
            // difference.
            const int before = session.steps;
            scale->Update();
            out.push_back(session.steps - before);
        }
        return out;
    }

    testkit::ServiceTrace trace;
    testkit::FrontEndStandIns standIns{trace};
    CountingSession session;
    OverlayTaskList* overlays = nullptr;
    SoundEngine* sound = nullptr;
    GameplayHost host;
    TimeScaleState* scale = nullptr;
    int realTimeSteps = 0;
    int stepSteps = 0;
};

TEST_F(TimeScaleTest, TheSpeedDecidesTheStepsOfEachTick) {
    struct Case {
        const char* message;
        std::vector<int> steps;
    };
    // The cases run on one state, one after the other. At 0.5 each tick adds half a step, so every
    // second tick runs one. The frameadvance case inherits speed 0 from the row before, so it
    // shows a single step out of a pause.
    const Case cases[] = {
        {"speedmultiplier 1.0", {1, 1, 1, 1}},
        {"speedmultiplier 0.5", {0, 1, 0, 1}},
        {"speedmultiplier 2", {2, 2, 2, 2}},
        {"speedmultiplier 0", {0, 0, 0, 0}},
        {"frameadvance", {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Post(c.message);
        EXPECT_EQ(Run(4), c.steps);
    }
    // The overlay's real-time pass runs every tick, its step pass with every step.
    EXPECT_EQ(realTimeSteps, 20);
    EXPECT_EQ(session.realTime, 20);
    EXPECT_EQ(stepSteps, session.steps);
    // The time-scale control of cameras and the director is this state.
    ASSERT_NE(TimeScaleControl::Installed(), nullptr);
    // Scale B still holds the 0 from the speedmultiplier message, so frameadvance did not change
    // it. Setting it through the interface shows at once in the state's speed.
    EXPECT_EQ(TimeScaleControl::Installed()->GetScaleB(), 0.0f);
    TimeScaleControl::Installed()->SetScaleB(2.0f);
    EXPECT_EQ(scale->GetSpeed(), 2.0f);
}

TEST_F(TimeScaleTest, TheInterpolationIsTheFractionOfAStepAhead) {
    // One tick at half speed leaves half a step waiting. Half a tick further on adds 0.5 x 0.5 =
    // 0.25, so the session is told 0.75.
    Post("speedmultiplier 0.5");
    Run(1);
    scale->SetInterpolation(0.5f);
    EXPECT_FLOAT_EQ(session.lastFraction, 0.5f * 0.5f + 0.5f);
}

TEST_F(TimeScaleTest, UnusableSpeedsAreIgnoredAndAnOpenMenuKeepsTheAppliedSpeed) {
    Post("speedmultiplier 2");
    // Not a number, infinite, negative, not numeric and absent: each must leave the last good
    // speed of 2 in place.
    for (const char* bad : {"speedmultiplier nan", "speedmultiplier inf", "speedmultiplier -1", "speedmultiplier abc",
                            "speedmultiplier"}) {
        Post(bad);
        EXPECT_EQ(scale->GetScaleB(), 2.0f) << bad;
    }
    EXPECT_EQ(Run(2), (std::vector<int>{2, 2}));
    Post("ingamemenu_enter");
    EXPECT_TRUE(scale->MenuOpen());
    EXPECT_EQ(scale->GetSpeed(), 2.0f);  // scale A back to 1, B still 2
    // With the menu open the message still stores 0.5 as scale B, but the speed in force stays at
    // 2.
    Post("speedmultiplier 0.5");
    EXPECT_EQ(scale->GetScaleB(), 0.5f);
    EXPECT_EQ(scale->GetSpeed(), 2.0f);
    Post("ingamemenu_leave");
    EXPECT_FALSE(scale->MenuOpen());
}

// Master volume = overall % x c x 0.01 with c = 1 - (B - 1) x 0.7 in [0, 1]; speed 0 pauses.
TEST_F(TimeScaleTest, TheMasterVolumeFollowsTheDirectorSpeed) {
    testkit::FrontEndStandIns::options.overallVolume = 80;
    struct Case {
        float scaleB;
        float volume;
    };
    // With the overall volume at 80, B = 2 gives c = 0.3 and a volume of 0.24. B = 3 gives c =
    // -0.4, clamped to 0. B = 0.5 gives 1.35, clamped to 1, so slow motion is no louder than
    // normal. The 0 comes last because the check after the loop expects that speed.
    const Case cases[] = {{2.0f, 0.8f * 0.3f}, {0.5f, 0.8f}, {3.0f, 0.0f}, {1.0f, 0.8f}, {0.0f, 0.8f}};
    for (const Case& c : cases) {
        scale->SetScaleB(c.scaleB);
        EXPECT_NEAR(sound->GetCategoryVolume(3), c.volume, 1e-6f) << c.scaleB;
    }
    EXPECT_EQ(scale->GetSpeed(), 0.0f);
    EXPECT_EQ(sound->GlobalPitch(), 1.0f);
}

class ProxyTarget : public TextTarget {
public:
    void Receive(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST(StallState, SaysWhenTheGameStallsAndWhenItGoesOn) {
    ForwardingProxy proxy;
    ProxyTarget target;
    proxy.SetTarget(&target);
    ServiceTable::Set(S::ForwardingProxy, &proxy);
    GameplayHost host;
    host.CreateState(S::TimeScaleState);
    host.CreateState(S::StallState);
    host.Machine().EnterFirst();
    // NextInList only picks the state created after the current one, and CheckTransition makes the
    // change. The test therefore depends on the time scale being created before the stall.
    host.NextInList();
    host.CheckTransition();
    EXPECT_EQ(host.CurrentId(), S::StallState);
    // Nothing missing in the streaming: back to the time scale.
    host.CurrentId();
    // Update only asks for the way back; the current state changes with the next CheckTransition.
    ServiceTable::Get<GameState>(S::StallState)->Update();
    host.CheckTransition();
    EXPECT_EQ(host.CurrentId(), S::TimeScaleState);
    EXPECT_EQ(target.lines, (std::vector<std::string>{"Game stalled!", "Stall over"}));
    host.Machine().Detach();
    host.DestroyState(S::StallState);
    host.DestroyState(S::TimeScaleState);
    ServiceTable::Clear(S::ForwardingProxy);
}

TEST(NextPartState, TheTablesOfPartsAnswerAsTabled) {
    struct Case {
        int32_t mission;
        bool hasNext;
        bool final;
    };
    // Mission 1 leads to 101 and that to 102, which is final. Missions 40 and 77 belong to no
    // chain, so both answers are false: having no next part does not make a mission a final part.
    const Case cases[] = {{1, true, false},    {101, true, false},  {102, false, true},  {31, true, false},
                          {177, true, false},  {178, false, true},  {180, true, false},  {164, true, false},
                          {165, false, true},  {115, false, true},  {40, false, false},  {77, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(NextPartState::HasNextPart(c.mission), c.hasNext) << c.mission;
        EXPECT_EQ(NextPartState::IsFinalPart(c.mission), c.final) << c.mission;
    }
    EXPECT_EQ(NextPartState::NextPart(1), 101);
    EXPECT_EQ(NextPartState::NextPart(180), 164);
}

// The parts of a story mission: the next part restarts the mission root; the part before the
// story's last one, and a mission without parts, unload the level.
class PartsTest : public testing::Test {
protected:
    void SetUp() override {
        CreateService<MessageBus>(S::MessageBus)->Init();
        ServiceTable::Get<MessageBus>(S::MessageBus)->Subscribe(&listener);
        // The creators have to be registered before CreateService and CreateState ask for these
        // services, or the ordinary ones would be made.
        trace.Custom(S::LevelSetup, &CreateOnHeap<testkit::KitLevelSetup>);
        trace.Custom(S::MissionRootState, &CreateOnHeap<GameplayHost>);
        trace.Custom(S::LevelUnloadState, &testkit::CreateFlowProbe<207>);
        trace.Custom(S::InGameMenuState, &testkit::CreateFlowProbe<205>);
        level = static_cast<testkit::KitLevelSetup*>(CreateService<RootObject>(S::LevelSetup));
        root = static_cast<GameplayHost*>(CreateService<RootObject>(S::MissionRootState));
        root->CreateState(S::LevelLoadState);
        root->CreateState(S::LevelUnloadState);
        root->Machine().EnterFirst();
    }
    void TearDown() override {
        root->Machine().Detach();
        root->DestroyState(S::LevelUnloadState);
        root->DestroyState(S::LevelLoadState);
        // The listener is a fixture member, so it leaves the bus before the bus is destroyed.
        ServiceTable::Get<MessageBus>(S::MessageBus)->Unsubscribe(&listener);
        for (ServiceId id : {S::MissionRootState, S::LevelSetup, S::MessageBus}) ServiceTable::Destroy(id);
    }
    class Listener : public MessageListener {
    public:
        void OnMessage(const char* command, const char*) override { posted.emplace_back(command); }
        std::vector<std::string> posted;
    };

    ServiceTrace trace;
    Listener listener;
    testkit::KitLevelSetup* level = nullptr;
    GameplayHost* root = nullptr;
};

TEST_F(PartsTest, TheNextPartRestartsAndTheLastStoryPartsUnload) {
    struct Case {
        int32_t mission;
        int32_t selected;
        bool restart;
    };
    // Mission 177 does move on to 178 but unloads instead of restarting. Missions 102 and 40 have
    // nothing to move on to, so the selection stays and the level unloads.
    const Case cases[] = {{1, 101, true}, {101, 102, true}, {177, 178, false}, {102, 102, false}, {40, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mission);
        level->SelectMission(c.mission);
        listener.posted.clear();
        // Gives every case the same starting point. The unload cases have to change the next
        // state, while the restart case has to end on the level load.
        root->SetNext(S::LevelLoadState);
        // The state is used without a host: OnEnter finds the level, the bus and the mission root
        // through their service slots.
        NextPartState part;
        part.OnEnter();
        EXPECT_EQ(level->MissionNumber(), c.selected);
        EXPECT_EQ(listener.posted, c.restart ? std::vector<std::string>{"restart"} : std::vector<std::string>{});
        EXPECT_EQ(root->Machine().NextId(), c.restart ? S::LevelLoadState : S::LevelUnloadState);
    }
}

TEST_F(PartsTest, TheEndCheckGoesToTheNextPartOnlyForACompleteLiveMissionWithParts) {
    auto* replay = CreateService<ReplayBuffer>(S::ReplayBuffer);
    replay->BeginRecording(nullptr, 0);
    auto* stream = CreateService<InputStream>(S::InputStream);
    stream->BeginWrite();
    auto* clock = CreateService<GameClock>(S::GameClock);
    CreateService<RootObject>(S::StorySequencer);
    StorySequencer* story = StorySequencer::Live();
    // The switch is global, so its mode is noted here and put back at the end, unless none was
    // selected before.
    const uint32_t modeBefore = ImplementationSwitch::Current(GetGlobalSwitchId());
    struct Case {
        uint32_t mode;
        int32_t mission;
        bool complete;
        ServiceId next;
    };
    // The first row meets every condition, and each other row breaks one: 102 is a final part, the
    // third mission is not complete, and the last runs in mode 1 instead of 0.
    const Case cases[] = {{0, 1, true, S::NextPartState},
                          {0, 102, true, S::InGameMenuState},
                          {0, 1, false, S::InGameMenuState},
                          {1, 1, true, S::InGameMenuState}};
    for (const Case& c : cases) {
        GameplayHost gameplay;
        gameplay.CreateState(S::EndCheckState);
        gameplay.CreateState(S::InGameMenuState);
        gameplay.CreateState(S::NextPartState);
        ImplementationSwitch::Select(GetGlobalSwitchId(), c.mode);
        level->SelectMission(c.mission);
        // Posted in every case, so the completion left by the case before does not carry over.
        ServiceTable::Get<MessageBus>(S::MessageBus)->Post(c.complete ? "complete" : "restart");
        // The clock stands at 300 and the stream length at 0, so a length of 300 can only have
        // been written by the end check.
        clock->SetTicks(300);
        stream->SetLength(0);
        // The end check was created first, so it is the state entered, and it makes its choice on
        // entry. The next state can be read without running a transition.
        gameplay.Machine().EnterFirst();
        EXPECT_EQ(gameplay.Machine().NextId(), c.next) << c.mission;
        // Leaving for the menu marks the end of the recorded input at the current tick.
        if (c.next == S::InGameMenuState) {
            EXPECT_EQ(stream->GetLength(), 300u);
        }
        gameplay.Machine().Detach();
        gameplay.DestroyState(S::NextPartState);
        gameplay.DestroyState(S::InGameMenuState);
        gameplay.DestroyState(S::EndCheckState);
    }
    (void)story;
    if (modeBefore != ImplementationSwitch::kNone) ImplementationSwitch::Select(GetGlobalSwitchId(), modeBefore);
    for (ServiceId id : {S::StorySequencer, S::GameClock, S::InputStream, S::ReplayBuffer}) ServiceTable::Destroy(id);
}

}  // namespace
