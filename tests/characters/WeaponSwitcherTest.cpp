/*
 * Runs a WeaponSwitcher over a recording action log and checks which action halves it requests and
 * when the inventory's active weapon changes. Holster, Draw and Switch request a first half at
 * once; Update then waits for it to end, changes the active weapon and requests the second half. A
 * switch between weapons of one carry class is a single pair of halves, while one across classes
 * is a holster followed by a pending draw. Actions must be ticked or finished between updates for
 * the switcher to move on.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"
#include "characters/WeaponSwitcher.h"
#include "characters/kit/ActionLog.h"
#include "characters/kit/WeaponKit.h"

namespace {

using Log = std::vector<std::string>;

// Each request is noted with the active weapon's kind at that moment ("a-1" for none), so a commit
// shows as the change between two requests.
struct SwitcherTest : ::testing::Test {
    // The switcher is given pointers to the inventory and the actions, so it is declared last and
    // destroyed first. The kit comes before the inventory because the weapons live in its pool.
    testkit::KitWeaponManager kit;
    WeaponInventory inventory;
    testkit::ActionLog actions;
    WeaponSwitcher switcher;

    SwitcherTest() {
        actions.note = [this] { return "a" + std::to_string(inventory.GetActiveKind()); };
        switcher.Init(&actions, nullptr, &inventory);
    }
    // Adds the kinds, makes the first active and selects the second.
    void Hold(int32_t active, int32_t selected) {
        // One spare clip each keeps both weapons usable. The loops below depend on that:
        // SelectNextUsable would never reach an unusable kind and they would not end.
        inventory.AddWeapon(active, 1, false);
        inventory.AddWeapon(selected, 1, false);
        while (inventory.GetCurrentKind() != active) inventory.SelectNextUsable();
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(inventory.CommitSelection());
        while (inventory.GetCurrentKind() != selected) inventory.SelectNextUsable();
    }
    // Ticks the actions and the switcher until it is idle (at most 100 ticks).
    void RunToIdle() {
        // The limit turns a switcher that never ends into a failure instead of a hang. Actions
        // tick first, so that an update can see a half that ended in the same tick.
        for (int tick = 0; tick < 100 && switcher.IsBusy(); ++tick) {
            actions.Tick();
            switcher.Update();
        }
        EXPECT_FALSE(switcher.IsBusy());
    }
};

TEST_F(SwitcherTest, AWithinClassSwitchCommitsBetweenItsHalves) {
    Hold(0, 1);
    switcher.Switch();
    // The first half is requested inside Switch itself, before any update, and actions are barred
    // from that moment.
    EXPECT_EQ(switcher.GetState(), WeaponSwitcher::kSwitchFirst);
    EXPECT_FALSE(switcher.AllowsAction());
    RunToIdle();
    // Kinds 0 and 1 are both of carry class 3. The active kind goes from 0 straight to 1 between
    // the halves, with no moment at -1.
    EXPECT_EQ(actions.Requests(), (Log{"132 a0", "133 a1"}));
    EXPECT_EQ(inventory.GetActiveKind(), 1);
    EXPECT_FALSE(switcher.IsDrawPending());
}

TEST_F(SwitcherTest, ASwitchAcrossClassesHolstersThenDraws) {
    Hold(0, 3);
    switcher.Switch();
    EXPECT_EQ(switcher.GetState(), WeaponSwitcher::kHolsterFirst);
    EXPECT_TRUE(switcher.IsDrawPending());
    std::vector<int32_t> states;
    // RunToIdle is not used here because the state has to be noted after each update; repeated
    // states are kept once.
    for (int tick = 0; tick < 100 && switcher.IsBusy(); ++tick) {
        actions.Tick();
        switcher.Update();
        if (states.empty() || states.back() != switcher.GetState()) states.push_back(switcher.GetState());
    }
    // The pistol's holster takes 132 and 133, and its weapon is gone before the second. The rifle,
    // class 6, is drawn with 134 and 133 and becomes active between them.
    EXPECT_EQ(actions.Requests(), (Log{"132 a0", "133 a-1", "134 a-1", "133 a3"}));
    EXPECT_EQ(states, (std::vector<int32_t>{3, 4, 9, 5, 6, 0}));
    EXPECT_EQ(inventory.GetActiveKind(), 3);
    EXPECT_FALSE(switcher.IsDrawPending());
}

TEST_F(SwitcherTest, HalvesFollowTheCarryClass) {
    struct Case {
        int32_t kind;
        Log holster;
        Log draw;
    };
    // One kind from each of the carry classes 7, 5, 6, 8 and 3. Holster and draw share their first
    // half, but a draw ends with 133 for all of them, whereas the holster's second half depends on
    // the class.
    const Case cases[] = {
        {12, {"242 a12", "243 a-1"}, {"242 a-1", "133 a12"}},
        {4, {"134 a4", "135 a-1"}, {"134 a-1", "133 a4"}},
        {7, {"134 a7", "135 a-1"}, {"134 a-1", "133 a7"}},
        {8, {"134 a8", "135 a-1"}, {"134 a-1", "133 a8"}},
        {2, {"132 a2", "133 a-1"}, {"132 a-1", "133 a2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Also drops the selection, so the weapon added next is selected as the first and can be
        // committed.
        inventory.RemoveAll();
        inventory.AddWeapon(c.kind, 1, false);
        ASSERT_TRUE(inventory.CommitSelection());
        actions.Clear();
        switcher.Holster(false);
        RunToIdle();
        EXPECT_EQ(actions.Requests(), c.holster);
        EXPECT_EQ(inventory.GetActive(), nullptr);
        actions.Clear();
        // The holster cleared only the active weapon. The selection is still there for the draw to
        // commit.
        switcher.Draw(false);
        RunToIdle();
        EXPECT_EQ(actions.Requests(), c.draw);
    }
}

TEST_F(SwitcherTest, TheGunPoseStartsOnlyBesideAnAcceptedHalf) {
    Hold(0, 1);
    switcher.Holster(true);
    // The argument true adds request 131 right after the accepted first half.
    EXPECT_EQ(actions.Requests(), (Log{"132 a0", "131 a0"}));
    RunToIdle();

    actions.Clear();
    actions.refused = {132};
    switcher.Draw(true);
    // The first half is refused, so 131 is not requested at all and the switcher stays idle.
    EXPECT_EQ(actions.Requests(), (Log{"132 a-1 refused"}));
    EXPECT_FALSE(switcher.IsBusy());
}

TEST_F(SwitcherTest, NothingActiveMeansNoHolster) {
    // Adding selects the weapon but does not make it active, and without a commit there is nothing
    // to put away.
    inventory.AddWeapon(1, 1, false);
    switcher.Holster(false);
    EXPECT_FALSE(switcher.IsBusy());
    switcher.Switch();
    EXPECT_FALSE(switcher.IsBusy());
    EXPECT_FALSE(switcher.IsDrawPending());
    EXPECT_TRUE(actions.entries.empty());
}

// A switch whose holster was refused leaves no pending draw behind: the next holster stays one.
TEST_F(SwitcherTest, ARefusedFirstHalfStaysIdle) {
    Hold(0, 3);
    actions.refuseAll = true;
    switcher.Switch();
    EXPECT_FALSE(switcher.IsBusy());
    EXPECT_FALSE(switcher.IsDrawPending());
    // No action was started, so there is no handle to keep.
    EXPECT_EQ(switcher.GetLastHandle(), -1);
    switcher.Update();
    EXPECT_EQ(actions.Requests(), (Log{"132 a0 refused"}));

    actions.refuseAll = false;
    actions.Clear();
    switcher.Holster(false);
    RunToIdle();
    // Just the two holster halves: a draw left pending would have added 134 and 133, as kind 3 is
    // still selected.
    EXPECT_EQ(actions.Requests(), (Log{"132 a0", "133 a-1"}));
    EXPECT_EQ(inventory.GetActive(), nullptr);
    EXPECT_EQ(inventory.GetCurrentKind(), 3);
}

TEST_F(SwitcherTest, ARefusedSecondHalfEndsOnTheNextUpdate) {
    Hold(0, 3);
    actions.refused = {133};
    switcher.Switch();
    // Ends the accepted 132 at once, so a single update reaches the second half.
    actions.FinishAll();
    switcher.Update();  // the holster's second half is refused
    // The state moves on although 133 was refused; it takes another update to notice that nothing
    // is running.
    EXPECT_EQ(switcher.GetState(), WeaponSwitcher::kHolsterSecond);
    EXPECT_FALSE(switcher.AllowsAction());
    actions.Clear();
    switcher.Update();
    // The entries also hold stops, which Requests leaves out. The pending draw is dropped here
    // too, so the player is left with no active weapon.
    EXPECT_EQ(actions.entries, (Log{"stop 133", "stop 135"}));
    EXPECT_FALSE(switcher.IsBusy());
    EXPECT_FALSE(switcher.IsDrawPending());
    EXPECT_EQ(inventory.GetActive(), nullptr);

    // A draw whose second half is refused ends the same way, with the selection committed.
    actions.Clear();
    switcher.Draw(false);
    actions.FinishAll();
    switcher.Update();
    EXPECT_EQ(switcher.GetState(), WeaponSwitcher::kDrawSecond);
    EXPECT_EQ(inventory.GetActiveKind(), 3);
    switcher.Update();
    EXPECT_FALSE(switcher.IsBusy());
}

// Every state a switch passes through, across classes (3, 4, 9, 5, 6) and within one (7, 8).
TEST_F(SwitcherTest, ActionsAreAllowedOutsideTheHolster) {
    // A later visit to a state overwrites the earlier note, so the last value counts.
    std::map<int32_t, bool> allows;
    auto note = [&] { allows[switcher.GetState()] = switcher.AllowsAction(); };
    auto run = [&] {
        note();
        for (int tick = 0; tick < 100 && switcher.IsBusy(); ++tick) {
            actions.Tick();
            switcher.Update();
            note();
        }
    };
    Hold(0, 3);
    switcher.Switch();
    run();
    // From kind 3, the last in the list, this wraps to kind 0.
    inventory.SelectNextUsable();
    ASSERT_EQ(inventory.GetCurrentKind(), 0);
    switcher.Switch();  // 3 back to 0: classes differ again
    run();
    inventory.AddWeapon(1, 1, false);
    while (inventory.GetCurrentKind() != 1) inventory.SelectNextUsable();
    switcher.Switch();  // 0 to 1 within class 3
    run();
    std::vector<int32_t> seen;
    for (const auto& [state, allowed] : allows) {
        seen.push_back(state);
        // Actions are barred while the old weapon is being put away, in both holster halves and
        // the first half of a switch. Once it is away or replaced they are allowed, even before
        // the draw ends.
        EXPECT_EQ(allowed, state != 3 && state != 4 && state != 7) << state;
    }
    // Proves that the run really visited these states; without it a skipped one would pass
    // unchecked.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(SwitcherTest, OnlyAnIdleSwitcherStartsAnything) {
    Hold(0, 1);
    switcher.Holster(false);
    actions.Clear();
    // Calls made while busy are dropped, not queued: no request and no stop is recorded.
    switcher.Draw(false);
    switcher.Switch();
    switcher.Holster(true);
    EXPECT_TRUE(actions.entries.empty());
    // A new Init in the middle of a holster puts the switcher back to idle and forgets the handle.
    switcher.Init(&actions, nullptr, &inventory);
    EXPECT_FALSE(switcher.IsBusy());
    EXPECT_EQ(switcher.GetLastHandle(), -1);
}

}  // namespace
