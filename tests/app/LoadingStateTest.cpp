/*
 * Pins down what one timer tick of the root state does: input is polled, queued tasks run, and
 * only with the task list idle does the state machine step and the current child update. Probe
 * children write each enter, check, update and leave to g_journal, which the tests compare whole,
 * so order counts as much as content. Entering the root makes its children and leaving destroys
 * them. The last test runs the root through the bootstrap and a frame scheduler instead of calling
 * OnTimer itself.
 */
#include <gtest/gtest.h>

#include "app/GameBootstrap.h"
#include "core/FrameScheduler.h"
#include "core/kit/StateProbes.h"
#include "frontend/LoadingState.h"
#include "frontend/kit/FrontEndKit.h"
#include "input/InputManager.h"
#include "platform/Clock.h"
#include "platform/Input.h"

namespace {

using namespace state_probes;

// The root state: children 168 and 209 are probes here; the task list decides when it steps.
class RootStateTest : public StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        services.Borrow(ServiceId::GameFlowProxyState, CreateProbe<168>);
        services.Borrow(ServiceId::MoviePlayerState, CreateProbe<209>);
        services.Borrow(ServiceId::LoadingState, CreateOnHeap<testkit::KitRootState>);
        // The game flow is not under test here: its child 168 is a probe.
        services.Borrow(ServiceId::GameFlowState, nullptr);
        // The list is a member of the fixture, so the table only borrows it, and TearDown clears
        // the slot instead of destroying the service.
        ServiceTable::Set(ServiceId::TaskList, &tasks);
    }
    void TearDown() override {
        ServiceTable::Clear(ServiceId::TaskList);
        StateFixture::TearDown();
    }
    TaskList tasks;
};

// Keeps the task list busy for a set number of runs: HoldingTask(3) returns false, false, then
// true, which ends it. Tests add it by address, so it must outlive its time in the list.
class HoldingTask : public DeferredTask {
public:
    explicit HoldingTask(int runs) : m_left(runs) {}
    bool Run() override { return --m_left <= 0; }

private:
    int m_left;
};

TEST_F(RootStateTest, EntryCreatesTheChildrenAndEntersTheFirst) {
    testkit::KitRootState root;
    root.OnEnter();
    EXPECT_EQ(root.Machine().ChildCount(), 2);
    EXPECT_EQ(root.CurrentId(), ServiceId::GameFlowProxyState);
    EXPECT_EQ(Probe(168)->GetOwner(), &root);
    root.OnLeave();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"enter 168", "leave 168"}));
    EXPECT_EQ(root.Machine().ChildCount(), 0);
    // Both children are destroyed although only 168 was ever entered.
    EXPECT_EQ(g_destroyed, 2);
}

TEST_F(RootStateTest, DoesNotStepOrUpdateWhileTasksArePending) {
    testkit::KitRootState root;
    root.OnEnter();
    // A switch asked for during an update waits for the next step, so this tick's journal shows no
    // leave.
    Probe(168)->nextOnUpdate = ServiceId::MoviePlayerState;
    root.OnTimer();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"enter 168", "check 168", "update 168"}));

    // The switch to 209 is pending; a task holds the list for two ticks.
    HoldingTask task(3);
    tasks.AddTask(&task);
    g_journal.clear();
    root.OnTimer();
    // With the list busy the fraction is not passed on, so the probe still holds -1 below.
    root.SetInterpolation(0.5f);
    root.OnTimer();
    EXPECT_TRUE(g_journal.empty());
    EXPECT_FALSE(root.IsTaskListIdle());
    EXPECT_EQ(Probe(168)->lastFraction, -1.0f);

    // The third run ends the task, and the held switch happens within that same tick.
    root.OnTimer();  // the task finishes: step, then update the new state
    EXPECT_TRUE(root.IsTaskListIdle());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 168", "enter 209", "check 209", "update 209"}));
    root.SetInterpolation(0.5f);
    EXPECT_EQ(Probe(209)->lastFraction, 0.5f);
    root.OnLeave();
}

TEST_F(RootStateTest, SeveralSwitchesInOneTickButNoUpdateAfterASwitchQueuedWork) {
    testkit::KitRootState root;
    root.OnEnter();
    g_journal.clear();
    root.SetNext(ServiceId::MoviePlayerState);
    // The extra transition gives 209 two checks in one tick, but still a single update after them.
    Probe(209)->transitions = 1;  // steps again after entering
    root.OnTimer();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 168", "enter 209", "check 209", "check 209", "update 209"}));

    // A switch whose new state queues work: no further step and no update in that tick.
    HoldingTask task(1);
    // Entering 168 puts the task in the list, so the tick stops there. The task needs one run, so
    // the next tick finishes it and goes on to check and update.
    Probe(168)->queueOnEnter = &task;
    root.SetNext(ServiceId::GameFlowProxyState);
    g_journal.clear();
    root.OnTimer();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 209", "enter 168"}));
    root.OnTimer();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 209", "enter 168", "check 168", "update 168"}));
    root.OnLeave();
}

TEST_F(RootStateTest, EveryTickPollsTheInputManagerFirst) {
    platform::headless::ResetInput();
    testkit::KitRootState root;
    root.OnEnter();
    // The root made and initialised the input manager.
    InputManager* input = ServiceTable::Get<InputManager>(ServiceId::InputManager);
    ASSERT_NE(input, nullptr);
    // A task holds the states, but input is read all the same.
    HoldingTask task(5);
    // Five runs outlast the single tick below, so the key can only have been read while the states
    // were held.
    tasks.AddTask(&task);
    platform::headless::PushKeyEvent(0x1E, true);
    platform::headless::AdvanceClockMs(8);
    root.OnTimer();
    EXPECT_TRUE(input->IsDown(0, 0x1E));
    EXPECT_FALSE(root.IsTaskListIdle());
    root.OnLeave();
    EXPECT_EQ(ServiceTable::Get(ServiceId::InputManager), nullptr);
    while (!tasks.IsEmpty()) tasks.Run();
    // The headless input and clock are shared by the whole process, so they are put back for the
    // tests that follow.
    platform::headless::ResetInput();
    platform::headless::SetClock(0);
}

TEST_F(RootStateTest, BootstrapMakesTheRootTheGameTick) {
    FrameScheduler scheduler;
    ServiceTable::Set(ServiceId::FrameScheduler, &scheduler);
    platform::headless::SetClock(0);
    // The scheduler is in its slot and started before the bootstrap, which registers the root's
    // timer with it.
    scheduler.Start();
    GameBootstrap bootstrap;
    bootstrap.Start();
    LoadingState* root = ServiceTable::Get<LoadingState>(ServiceId::LoadingState);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->CurrentId(), ServiceId::GameFlowProxyState);
    std::int64_t period = 0;
    ASSERT_TRUE(scheduler.TimerOf(root, nullptr, &period));
    // The cast drops the fraction: a counter of 1,000,000 a second would give a period of 8333.
    EXPECT_EQ(period, static_cast<std::int64_t>(CounterFrequency() * (1.0f / 120.0f)));
    scheduler.Tick();
    // A single scheduler Tick runs the root three times, so ticks of the root and calls of Tick
    // are not one to one.
    EXPECT_EQ(scheduler.RunCount(root), 3);

    g_journal.clear();
    // Stop must undo everything Start did: leave the current child, destroy both, remove the timer
    // and empty the root's slot.
    bootstrap.Stop();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 168"}));
    EXPECT_EQ(scheduler.TimerCount(), 0);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LoadingState), nullptr);
    EXPECT_EQ(g_destroyed, 2);
    ServiceTable::Clear(ServiceId::FrameScheduler);
}

}  // namespace
