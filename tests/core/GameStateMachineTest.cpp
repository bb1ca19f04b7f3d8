#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/FrameScheduler.h"
#include "app/GameBootstrap.h"
#include "core/GameStateMachine.h"
#include "core/TaskList.h"
#include "core/kit/BorrowedServices.h"
#include "frontend/LoadingState.h"
#include "input/InputManager.h"
#include "platform/Input.h"
#include "platform/Clock.h"
#include "platform/Debug.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_journal;
int g_created = 0;
int g_destroyed = 0;

// A state that records what is done to it; its id is its name.
class ProbeState : public GameState {
public:
    explicit ProbeState(int id) : m_name(std::to_string(id)) { ++g_created; }
    ~ProbeState() override { ++g_destroyed; }
    void Update() override {
        g_journal.push_back("update " + m_name);
        if (nextOnUpdate != GameStateMachine::kNoChild) GetOwner()->SetNext(nextOnUpdate);
    }
    void SetInterpolation(float fraction) override { lastFraction = fraction; }
    void OnEnter() override {
        g_journal.push_back("enter " + m_name);
        if (queueOnEnter) ServiceTable::Get<TaskList>(ServiceId::TaskList)->AddTask(queueOnEnter);
    }
    void OnLeave() override { g_journal.push_back("leave " + m_name); }
    bool CheckTransition() override {
        g_journal.push_back("check " + m_name);
        if (transitions > 0) {
            --transitions;
            return true;
        }
        return false;
    }
    int transitions = 0;
    DeferredTask* queueOnEnter = nullptr;
    float lastFraction = -1.0f;
    ServiceId nextOnUpdate = GameStateMachine::kNoChild;

private:
    std::string m_name;
};

template <int N>
RootObject* CreateProbe() {
    return new ProbeState(N);
}

// Ids of states that are not built yet, borrowed for the probes.
constexpr int kProbeIds[] = {170, 171, 172, 173, 174, 176, 177, 178, 182, 183, 186, 187, 189};
constexpr CreateFunction kProbeCreates[] = {CreateProbe<170>, CreateProbe<171>, CreateProbe<172>, CreateProbe<173>,
                                            CreateProbe<174>, CreateProbe<176>, CreateProbe<177>, CreateProbe<178>,
                                            CreateProbe<182>, CreateProbe<183>, CreateProbe<186>, CreateProbe<187>,
                                            CreateProbe<189>};

ServiceId Id(int n) { return static_cast<ServiceId>(n); }
ProbeState* Probe(int n) { return ServiceTable::Get<ProbeState>(Id(n)); }

class Host : public StateHost {};

// Registers the probes for the test and restores the registry afterwards.
class StateFixture : public testing::Test {
protected:
    void SetUp() override {
        g_journal.clear();
        g_created = g_destroyed = 0;
        platform::headless::ClearDebugLog();
        for (std::size_t i = 0; i < std::size(kProbeIds); ++i) services.Borrow(Id(kProbeIds[i]), kProbeCreates[i]);
    }
    void TearDown() override { services.Restore(); }
    // Host with children 170, 171, 172 entered on the first.
    void MakeThree(Host& host) {
        host.CreateState(Id(170));
        host.CreateState(Id(171));
        host.CreateState(Id(172));
        host.Machine().EnterFirst();
        g_journal.clear();
    }

    BorrowedServices services;
};

using GameStateMachineTest = StateFixture;

TEST_F(GameStateMachineTest, CreateStateStoresOwnsAndAppends) {
    Host host;
    GameState* first = host.CreateState(Id(170));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ServiceTable::Get(Id(170)), first);
    EXPECT_EQ(first->GetOwner(), &host);
    host.CreateState(Id(171));
    EXPECT_EQ(host.Machine().ChildCount(), 2);
    EXPECT_EQ(host.Machine().ChildAt(1), Id(171));
    // The first child is next and previous; nothing is current before EnterFirst.
    EXPECT_EQ(host.Machine().NextId(), Id(170));
    EXPECT_EQ(host.Machine().PreviousId(), Id(170));
    EXPECT_EQ(host.CurrentId(), GameStateMachine::kNoChild);
    host.Machine().EnterFirst();
    EXPECT_EQ(host.CurrentId(), Id(170));
    EXPECT_EQ(g_journal, (std::vector<std::string>{"enter 170"}));
    host.Machine().Detach();
    host.DestroyState(Id(171));
    host.DestroyState(Id(170));
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(ServiceTable::Get(Id(170)), nullptr);
}

TEST_F(GameStateMachineTest, StepWithNothingPendingAsksOnlyForATransition) {
    Host host;
    MakeThree(host);
    EXPECT_FALSE(host.Machine().Step());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"check 170"}));

    // A true answer has the machine stepped again.
    g_journal.clear();
    Probe(170)->transitions = 1;
    int steps = 0;
    while (host.Machine().Step()) ++steps;
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(g_journal, (std::vector<std::string>{"check 170", "check 170"}));
    EXPECT_EQ(host.CurrentId(), Id(170));
}

TEST_F(GameStateMachineTest, StepLeavesTheCurrentAndEntersTheNext) {
    Host host;
    MakeThree(host);
    host.SetNext(Id(172));
    EXPECT_TRUE(host.Machine().Step());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 170", "enter 172"}));
    EXPECT_EQ(host.CurrentId(), Id(172));
    EXPECT_EQ(host.Machine().PreviousId(), Id(170));
    EXPECT_EQ(host.Machine().Current(), Probe(172));
}

TEST_F(GameStateMachineTest, NextInListWalksCreationOrderThenTheReturnPosition) {
    Host host;
    MakeThree(host);
    host.NextInList();
    EXPECT_EQ(host.Machine().NextId(), Id(171));
    host.NextInList();
    EXPECT_EQ(host.Machine().NextId(), Id(172));
    // Past the last child without a return position: no child.
    host.NextInList();
    EXPECT_EQ(host.Machine().NextId(), GameStateMachine::kNoChild);

    host.SetReturn(Id(171));
    host.SetNext(Id(172));
    host.NextInList();
    EXPECT_EQ(host.Machine().NextId(), Id(171));
    EXPECT_EQ(host.Machine().ReturnId(), Id(171));
}

TEST_F(GameStateMachineTest, StepToNoChildLeavesWithoutEntering) {
    Host host;
    MakeThree(host);
    host.SetNext(Id(172));
    host.NextInList();
    EXPECT_TRUE(host.Machine().Step());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 170"}));
    EXPECT_EQ(host.CurrentId(), GameStateMachine::kNoChild);
    EXPECT_FALSE(host.Machine().Step());
    host.Update();  // nothing to update
    EXPECT_EQ(g_journal.size(), 1u);
}

TEST_F(GameStateMachineTest, ResetNextGoesBackToTheStateBeforeTheSwitch) {
    Host host;
    MakeThree(host);
    host.SetNext(Id(171));
    host.Machine().Step();
    g_journal.clear();
    host.ResetNext();
    EXPECT_EQ(host.Machine().NextId(), Id(170));
    EXPECT_TRUE(host.Machine().Step());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 171", "enter 170"}));
}

TEST_F(GameStateMachineTest, ThirteenthChildIsRefusedWithADebugMessage) {
    Host host;
    for (int i = 0; i < 12; ++i) ASSERT_NE(host.CreateState(Id(kProbeIds[i])), nullptr);
    EXPECT_EQ(g_created, 12);
    EXPECT_EQ(host.CreateState(Id(kProbeIds[12])), nullptr);
    EXPECT_EQ(g_created, 12);
    EXPECT_EQ(ServiceTable::Get(Id(kProbeIds[12])), nullptr);
    EXPECT_EQ(host.Machine().ChildCount(), 12);
    EXPECT_NE(platform::headless::DebugLog().find("state 189 refused"), std::string::npos);
    // A freed node takes the next child.
    host.DestroyState(Id(kProbeIds[0]));
    EXPECT_NE(host.CreateState(Id(kProbeIds[12])), nullptr);
    for (int i = 1; i <= 12; ++i) host.DestroyState(Id(kProbeIds[i]));
    EXPECT_EQ(g_destroyed, 13);
}

TEST_F(GameStateMachineTest, UnregisteredStateIsNotListed) {
    Host host;
    EXPECT_EQ(host.CreateState(ServiceId::GameState209), nullptr);
    EXPECT_EQ(host.Machine().ChildCount(), 0);
    EXPECT_NE(platform::headless::DebugLog().find("could not be created"), std::string::npos);
}

TEST_F(GameStateMachineTest, DestroyedStateLeavesNoDanglingPosition) {
    Host host;
    MakeThree(host);
    host.SetNext(Id(171));
    host.Machine().Step();  // previous 170, current 171
    host.SetReturn(Id(170));
    host.SetNext(Id(170));
    host.Machine().Detach();
    host.DestroyState(Id(171));
    host.DestroyState(Id(170));
    EXPECT_EQ(host.CurrentId(), GameStateMachine::kNoChild);
    EXPECT_EQ(host.Machine().PreviousId(), GameStateMachine::kNoChild);
    EXPECT_EQ(host.Machine().NextId(), GameStateMachine::kNoChild);
    EXPECT_EQ(host.Machine().ReturnId(), GameStateMachine::kNoChild);
    EXPECT_EQ(ServiceTable::Get(Id(171)), nullptr);
    // Nothing left to step into; the remaining child still can be selected.
    g_journal.clear();
    EXPECT_FALSE(host.Machine().Step());
    host.ResetNext();
    host.SetNext(Id(172));
    EXPECT_TRUE(host.Machine().Step());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"enter 172"}));
    // Unknown ids are refused with a message and change nothing.
    host.DestroyState(Id(171));
    host.SetNext(Id(171));
    EXPECT_EQ(host.Machine().NextId(), Id(172));
    EXPECT_NE(platform::headless::DebugLog().find("which is no child"), std::string::npos);
    host.Machine().Detach();
    host.DestroyState(Id(172));
}

TEST_F(GameStateMachineTest, HostPassesUpdateAndInterpolationToTheCurrentChild) {
    Host host;
    MakeThree(host);
    host.Update();
    host.SetInterpolation(0.25f);
    EXPECT_EQ(g_journal, (std::vector<std::string>{"update 170"}));
    EXPECT_EQ(Probe(170)->lastFraction, 0.25f);
    EXPECT_EQ(Probe(171)->lastFraction, -1.0f);
    // A host's transition check steps its own machine.
    host.SetNext(Id(171));
    EXPECT_TRUE(host.CheckTransition());
    EXPECT_EQ(host.CurrentId(), Id(171));
}

// The root state: children 168 and 209 are probes here; the task list decides when it steps.
class RootStateTest : public StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        services.Borrow(ServiceId::FrontEndState168, CreateProbe<168>);
        services.Borrow(ServiceId::GameState209, CreateProbe<209>);
        ServiceTable::Set(ServiceId::TaskList, &tasks);
    }
    void TearDown() override {
        ServiceTable::Clear(ServiceId::TaskList);
        StateFixture::TearDown();
    }
    TaskList tasks;
};

class HoldingTask : public DeferredTask {
public:
    explicit HoldingTask(int runs) : m_left(runs) {}
    bool Run() override { return --m_left <= 0; }

private:
    int m_left;
};

TEST_F(RootStateTest, EntryCreatesTheChildrenAndEntersTheFirst) {
    LoadingState root;
    root.OnEnter();
    EXPECT_EQ(root.Machine().ChildCount(), 2);
    EXPECT_EQ(root.CurrentId(), ServiceId::FrontEndState168);
    EXPECT_EQ(Probe(168)->GetOwner(), &root);
    root.OnLeave();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"enter 168", "leave 168"}));
    EXPECT_EQ(root.Machine().ChildCount(), 0);
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(RootStateTest, DoesNotStepOrUpdateWhileTasksArePending) {
    LoadingState root;
    root.OnEnter();
    Probe(168)->nextOnUpdate = ServiceId::GameState209;
    root.OnTimer();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"enter 168", "check 168", "update 168"}));

    // The switch to 209 is pending; a task holds the list for two ticks.
    HoldingTask task(3);
    tasks.AddTask(&task);
    g_journal.clear();
    root.OnTimer();
    root.SetInterpolation(0.5f);
    root.OnTimer();
    EXPECT_TRUE(g_journal.empty());
    EXPECT_FALSE(root.IsTaskListIdle());
    EXPECT_EQ(Probe(168)->lastFraction, -1.0f);

    root.OnTimer();  // the task finishes: step, then update the new state
    EXPECT_TRUE(root.IsTaskListIdle());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 168", "enter 209", "check 209", "update 209"}));
    root.SetInterpolation(0.5f);
    EXPECT_EQ(Probe(209)->lastFraction, 0.5f);
    root.OnLeave();
}

TEST_F(RootStateTest, SeveralSwitchesInOneTickButNoUpdateAfterASwitchQueuedWork) {
    LoadingState root;
    root.OnEnter();
    g_journal.clear();
    root.SetNext(ServiceId::GameState209);
    Probe(209)->transitions = 1;  // steps again after entering
    root.OnTimer();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 168", "enter 209", "check 209", "check 209", "update 209"}));

    // A switch whose new state queues work: no further step and no update in that tick.
    HoldingTask task(1);
    Probe(168)->queueOnEnter = &task;
    root.SetNext(ServiceId::FrontEndState168);
    g_journal.clear();
    root.OnTimer();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 209", "enter 168"}));
    root.OnTimer();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 209", "enter 168", "check 168", "update 168"}));
    root.OnLeave();
}

TEST_F(RootStateTest, EveryTickPollsTheInputManagerFirst) {
    platform::headless::ResetInput();
    InputManager* input = CreateService<InputManager>(ServiceId::InputManager);
    ASSERT_TRUE(input->Init());
    LoadingState root;
    root.OnEnter();
    // A task holds the states, but input is read all the same.
    HoldingTask task(5);
    tasks.AddTask(&task);
    platform::headless::PushKeyEvent(0x1E, true);
    platform::headless::AdvanceClockMs(8);
    root.OnTimer();
    EXPECT_TRUE(input->IsDown(0, 0x1E));
    EXPECT_FALSE(root.IsTaskListIdle());
    root.OnLeave();
    while (!tasks.IsEmpty()) tasks.Run();
    ServiceTable::Destroy(ServiceId::InputManager);
    platform::headless::ResetInput();
    platform::headless::SetClock(0);
}

TEST_F(RootStateTest, BootstrapMakesTheRootTheGameTick) {
    FrameScheduler scheduler;
    ServiceTable::Set(ServiceId::FrameScheduler, &scheduler);
    platform::headless::SetClock(0);
    scheduler.Start();
    GameBootstrap bootstrap;
    bootstrap.Start();
    LoadingState* root = ServiceTable::Get<LoadingState>(ServiceId::LoadingState);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->CurrentId(), ServiceId::FrontEndState168);
    std::int64_t period = 0;
    ASSERT_TRUE(scheduler.TimerOf(root, nullptr, &period));
    EXPECT_EQ(period, static_cast<std::int64_t>(CounterFrequency() * (1.0f / 120.0f)));
    scheduler.Tick();
    EXPECT_EQ(scheduler.RunCount(root), 3);

    g_journal.clear();
    bootstrap.Stop();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 168"}));
    EXPECT_EQ(scheduler.TimerCount(), 0);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LoadingState), nullptr);
    EXPECT_EQ(g_destroyed, 2);
    ServiceTable::Clear(ServiceId::FrameScheduler);
}

}  // namespace
