/*
 * Checks how a state machine keeps its child states in creation order and moves between them. Each
 * test fills a Host with children, changes the pending position with SetNext, NextInList or
 * ResetNext, and has Step carry out the switch. The probe states write what happens to them into
 * g_journal, so comparing that list proves both which calls ran and in what order. Construction
 * and destruction are counted in g_created and g_destroyed.
 */
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/GameStateMachine.h"
#include "core/TaskList.h"
#include "core/kit/StateProbes.h"
#include "platform/Debug.h"

#include <string>
#include <vector>

namespace {

using namespace state_probes;

using GameStateMachineTest = StateFixture;

// One CreateState call has three visible effects: the state is found in the ServiceTable under its
// id, the host is its owner, and the id goes to the end of the child list.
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
    // Entering the first child logs no "leave" and no "check", because nothing was current before
    // it.
    EXPECT_EQ(g_journal, (std::vector<std::string>{"enter 170"}));
    host.Machine().Detach();
    host.DestroyState(Id(171));
    host.DestroyState(Id(170));
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(ServiceTable::Get(Id(170)), nullptr);
}

// MakeThree ends with 170 current and an empty journal, which is why the first Step logs only the
// check.
TEST_F(GameStateMachineTest, StepWithNothingPendingAsksOnlyForATransition) {
    Host host;
    MakeThree(host);
    EXPECT_FALSE(host.Machine().Step());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"check 170"}));

    // A true answer has the machine stepped again.
    g_journal.clear();
    // The probe says yes to one check. The first Step returns true and counts as one, the second
    // gets no and returns false, so the loop ends with steps at 1 and two checks logged.
    Probe(170)->transitions = 1;
    int steps = 0;
    while (host.Machine().Step()) ++steps;
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(g_journal, (std::vector<std::string>{"check 170", "check 170"}));
    EXPECT_EQ(host.CurrentId(), Id(170));
}

// A pending child takes priority over asking the current one: the journal has no "check 170". The
// old state is left before the new one is entered.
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
    // NextInList moves on from the pending position, not from the current state. 170 stays current
    // throughout, yet two calls reach 172.
    host.NextInList();
    EXPECT_EQ(host.Machine().NextId(), Id(171));
    host.NextInList();
    EXPECT_EQ(host.Machine().NextId(), Id(172));
    // Past the last child without a return position: no child.
    host.NextInList();
    EXPECT_EQ(host.Machine().NextId(), GameStateMachine::kNoChild);

    host.SetReturn(Id(171));
    host.SetNext(Id(172));
    // 172 is the last child again, but now a return position is set, so the walk goes to 171
    // instead of to no child. The return position is kept afterwards.
    host.NextInList();
    EXPECT_EQ(host.Machine().NextId(), Id(171));
    EXPECT_EQ(host.Machine().ReturnId(), Id(171));
}

TEST_F(GameStateMachineTest, StepToNoChildLeavesWithoutEntering) {
    Host host;
    MakeThree(host);
    host.SetNext(Id(172));
    host.NextInList();
    // Leaving counts as a switch, so Step returns true even with nothing to enter. The next Step
    // has neither a current nor a pending child and returns false without logging a check.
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
    // The step made 170 the previous state and 171 the current one. ResetNext makes the previous
    // id pending again, and a further Step is needed to go there.
    host.ResetNext();
    EXPECT_EQ(host.Machine().NextId(), Id(170));
    EXPECT_TRUE(host.Machine().Step());
    EXPECT_EQ(g_journal, (std::vector<std::string>{"leave 171", "enter 170"}));
}

TEST_F(GameStateMachineTest, ThirteenthChildIsRefusedWithADebugMessage) {
    Host host;
    // Twelve children fill the machine.
    for (int i = 0; i < 12; ++i) ASSERT_NE(host.CreateState(Id(kProbeIds[i])), nullptr);
    EXPECT_EQ(g_created, 12);
    EXPECT_EQ(host.CreateState(Id(kProbeIds[12])), nullptr);
    // The count stays at 12, so the refusal comes before a state is constructed, and nothing is
    // left in the ServiceTable either.
    EXPECT_EQ(g_created, 12);
    EXPECT_EQ(ServiceTable::Get(Id(kProbeIds[12])), nullptr);
    EXPECT_EQ(host.Machine().ChildCount(), 12);
    EXPECT_NE(platform::headless::DebugLog().find("state 189 refused"), std::string::npos);
    // A freed node takes the next child.
    host.DestroyState(Id(kProbeIds[0]));
    EXPECT_NE(host.CreateState(Id(kProbeIds[12])), nullptr);
    for (int i = 1; i <= 12; ++i) host.DestroyState(Id(kProbeIds[i]));
    // The first child destroyed early plus the twelve destroyed in the loop make 13.
    EXPECT_EQ(g_destroyed, 13);
}

TEST_F(GameStateMachineTest, UnregisteredStateIsNotListed) {
    Host host;
    services.Borrow(ServiceId::MoviePlayerState, nullptr);  // nothing registered under the id
    EXPECT_EQ(host.CreateState(ServiceId::MoviePlayerState), nullptr);
    // A failed creation must not leave its id in the child list.
    EXPECT_EQ(host.Machine().ChildCount(), 0);
    EXPECT_NE(platform::headless::DebugLog().find("could not be created"), std::string::npos);
}

TEST_F(GameStateMachineTest, DestroyedStateLeavesNoDanglingPosition) {
    Host host;
    MakeThree(host);
    host.SetNext(Id(171));
    host.Machine().Step();  // previous 170, current 171
    host.SetReturn(Id(170));
    // All four positions are now in use: current is 171, while previous, return and next are 170.
    // Destroying these two children must therefore clear every one of them.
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
    // No "leave" is logged, because the state that was current has been destroyed.
    EXPECT_EQ(g_journal, (std::vector<std::string>{"enter 172"}));
    // Unknown ids are refused with a message and change nothing.
    host.DestroyState(Id(171));
    host.SetNext(Id(171));
    // 172 is still pending from the earlier SetNext, so the refused id has not replaced it.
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
    // 171 still holds -1, which shows that the fraction went to the current child alone.
    // SetInterpolation also adds nothing to the journal.
    EXPECT_EQ(Probe(171)->lastFraction, -1.0f);
    // A host's transition check steps its own machine.
    host.SetNext(Id(171));
    EXPECT_TRUE(host.CheckTransition());
    EXPECT_EQ(host.CurrentId(), Id(171));
}

}  // namespace
