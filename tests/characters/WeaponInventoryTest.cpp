/*
 * Drives a WeaponInventory with weapons from the kit's manager and checks the two references it
 * keeps, the selected and the active weapon. Selecting moves only the first; CommitSelection makes
 * the selection active, provided the current rules find it usable. The inventory owns what it
 * adds, so removals and its destructor give blocks back to the weapon pool, whose count the tests
 * read. AddWeapon answers whether the kind was already carried, so a new weapon and a failed
 * creation both give false and are told apart by looking at the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "characters/Weapon.h"
#include "characters/WeaponInventory.h"
#include "characters/WeaponManager.h"
#include "characters/kit/WeaponKit.h"
#include "core/MemoryPools.h"
#include "core/Random.h"
#include "platform/Debug.h"

namespace {

// The kinds that have a type; 10 and 11 have none. They stand in list order (kind 12 has order
// 10), so sorting by kind gives the order the inventory must show. The 11 entries are also the
// number of pool blocks a full inventory takes.
constexpr int32_t kAllKinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12};

struct InventoryTest : ::testing::Test {
    // Declared before the inventory so that it is destroyed after it: the inventory's weapons must
    // go back to the pool while that still exists.
    testkit::KitWeaponManager kit;
    WeaponInventory inventory;

    std::vector<int32_t> Kinds() const {
        std::vector<int32_t> kinds;
        for (int32_t i = 0; i < inventory.GetWeaponCount(); ++i) kinds.push_back(inventory.GetWeaponAt(i)->GetKind());
        return kinds;
    }
    // Fire takes a round even while the cool-down runs, which is why this loop ends without any
    // ticking. Afterwards the clip is 0, the cool-down is running and the reserve is untouched.
    static void Empty(Weapon* weapon) {
        while (weapon->GetRoundsInClip() > 0) weapon->Fire();
    }
};

TEST_F(InventoryTest, TheFirstWeaponIsSelectedNotActive) {
    // False means the kind is new. The weapon comes with a full clip of 30, and the two clips go
    // to the reserve: 2 * 30 = 60.
    EXPECT_FALSE(inventory.AddWeapon(3, 2, false));
    Weapon* rifle = inventory.FindKind(3);
    ASSERT_NE(rifle, nullptr);
    EXPECT_EQ(inventory.GetSelected(), rifle);
    EXPECT_EQ(inventory.GetActive(), nullptr);
    EXPECT_EQ(rifle->GetRoundsInClip(), 30u);
    EXPECT_EQ(inventory.GetReserveOfKind(3), 60);
    // With a selection but nothing active, the current kind follows the selection while the active
    // kind is -1.
    EXPECT_EQ(inventory.GetCurrentKind(), 3);
    EXPECT_EQ(inventory.GetActiveKind(), -1);
    EXPECT_EQ(inventory.GetActiveCarryClass(), WeaponCarry::kDefault);
    EXPECT_EQ(inventory.GetSelectedCarryClass(), WeaponCarry::kRifle);

    // A second weapon leaves the selection alone.
    EXPECT_FALSE(inventory.AddWeapon(1, 0, false));
    EXPECT_EQ(inventory.GetSelected(), rifle);
}

TEST_F(InventoryTest, ACarriedKindOnlyGetsClips) {
    EXPECT_FALSE(inventory.AddWeapon(1, 1, false));
    // True because kind 1 is already carried. The clips add up, 10 + 2 * 10 = 30, and the
    // unlimited argument has no effect on a carried weapon.
    EXPECT_TRUE(inventory.AddWeapon(1, 2, true));
    EXPECT_EQ(inventory.GetWeaponCount(), 1);
    EXPECT_EQ(inventory.GetReserveOfKind(1), 30);
    EXPECT_FALSE(inventory.FindKind(1)->IsUnlimited());

    // A new kind 0 keeps its 999 and is unlimited only when asked.
    EXPECT_FALSE(inventory.AddWeapon(0, 3, false));
    EXPECT_FALSE(inventory.FindKind(0)->IsUnlimited());
    // Three clips of 17 would have made 1050, so they are not counted even though the weapon ends
    // up limited.
    EXPECT_EQ(inventory.GetReserveOfKind(0), 999);
    inventory.RemoveKind(0);
    EXPECT_FALSE(inventory.AddWeapon(0, 0, true));
    EXPECT_TRUE(inventory.FindKind(0)->IsUnlimited());

    inventory.AddWeaponRounds(1, 7);
    EXPECT_EQ(inventory.GetReserveOfKind(1), 37);
    // Kind 5 is not carried yet, so the rounds bring the weapon along with exactly 9 in reserve.
    // Asking for the reserve of a kind that is absent, as for 8 below, gives 0 and adds nothing.
    inventory.AddWeaponRounds(5, 9);
    EXPECT_EQ(inventory.GetReserveOfKind(5), 9);
    EXPECT_EQ(inventory.GetReserveOfKind(8), 0);
}

// The list stays sorted by order whatever order kinds arrive in.
TEST_F(InventoryTest, WeaponsAreListedByOrder) {
    for (int32_t kind : {7, 0, 4}) inventory.AddWeapon(kind, 0, false);
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{0, 4, 7}));

    LaggedFibRng random;
    // A fixed seed makes the shuffles repeat, so a failing round number can be run again.
    random.Seed(99);
    std::vector<int32_t> kinds(std::begin(kAllKinds), std::end(kAllKinds));
    for (int round = 0; round < 40; ++round) {
        inventory.RemoveAll();
        // Shuffles from the back: entry i - 1 changes places with one at an index below i, itself
        // included.
        for (size_t i = kinds.size(); i > 1; --i) std::swap(kinds[i - 1], kinds[random.Next() % i]);
        const size_t taken = 1 + random.Next() % kinds.size();
        for (size_t i = 0; i < taken; ++i) inventory.AddWeapon(kinds[i], 0, false);
        // The first 1 to 11 shuffled kinds were added in arrival order; sorted, they are what the
        // list must show.
        std::vector<int32_t> expected(kinds.begin(), kinds.begin() + taken);
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(Kinds(), expected) << round;
        // Remove a few in the middle and add them back: the free entries are reused in place.
        for (size_t i = 0; i < taken; i += 2) inventory.RemoveKind(kinds[i]);
        // Every second kind by arrival was removed, which scatters the holes over the sorted list.
        // Adding them again must restore the same order.
        for (size_t i = 0; i < taken; i += 2) inventory.AddWeapon(kinds[i], 0, false);
        ASSERT_EQ(Kinds(), expected) << round;
    }
}

TEST_F(InventoryTest, DefaultRulesTakeFiringOrReloading) {
    ASSERT_EQ(inventory.GetRules(), 6);
    // No clips for kind 1, so once its clip is empty it can neither fire nor reload. Kind 2 gets
    // one clip and keeps the reload open.
    inventory.AddWeapon(1, 0, false);
    inventory.AddWeapon(2, 1, false);
    Weapon* dry = inventory.FindKind(1);
    Weapon* reloadable = inventory.FindKind(2);
    EXPECT_TRUE(inventory.IsUsable(dry));
    Empty(dry);
    EXPECT_FALSE(inventory.IsUsable(dry));

    reloadable->Fire();
    ASSERT_FALSE(reloadable->CanFire());
    EXPECT_TRUE(inventory.IsUsable(reloadable));  // cool-down runs, but it can reload

    // With firing as the only rule, the running cool-down is enough to refuse the weapon although
    // it could still reload.
    inventory.SetRules(WeaponInventory::kRuleCanFire);
    EXPECT_FALSE(inventory.IsUsable(reloadable));
    // Without any rule there is nothing to qualify by, so the same weapon is refused again.
    inventory.SetRules(0);
    EXPECT_FALSE(inventory.IsUsable(reloadable));
    EXPECT_FALSE(inventory.IsUsable(nullptr));
}

TEST_F(InventoryTest, VehicleRulesTakeOneHandedWeaponsAndReloadOnCommit) {
    for (int32_t kind : kAllKinds) inventory.AddWeapon(kind, 1, false);
    inventory.SetRules(WeaponInventory::kVehicleRules);
    // 30 is the default 6 plus 8, the reload on commit, plus 16.
    ASSERT_EQ(inventory.GetRules(), 30);
    std::vector<int32_t> usable;
    for (int32_t i = 0; i < inventory.GetWeaponCount(); ++i)
        if (inventory.IsUsable(inventory.GetWeaponAt(i))) usable.push_back(inventory.GetWeaponAt(i)->GetKind());
    // These five share carry class 3. Kinds 3, 4, 7, 8, 9 and 12 have other classes and are left
    // out, loaded or not.
    EXPECT_EQ(usable, (std::vector<int32_t>{0, 1, 2, 5, 6}));

    Weapon* smg = inventory.FindKind(5);
    // Leaves 12 of 32 rounds and a reserve of 32. The commit below refills the missing 20, so the
    // clip is 32 again and the reserve 12.
    for (int i = 0; i < 20; ++i) smg->Fire();
    while (inventory.GetCurrentKind() != 5) inventory.SelectNextUsable();
    EXPECT_TRUE(inventory.NeedsCommit());
    EXPECT_TRUE(inventory.CommitSelection());
    EXPECT_EQ(inventory.GetActive(), smg);
    EXPECT_EQ(smg->GetRoundsInClip(), 32u);
    EXPECT_EQ(smg->GetReserve(), 12);
    // Selected and active are now the same weapon, so a second commit has nothing to do and
    // answers false.
    EXPECT_FALSE(inventory.NeedsCommit());
    EXPECT_FALSE(inventory.CommitSelection());
}

TEST_F(InventoryTest, CommitNeedsAUsableSelectionOtherThanTheActiveOne) {
    EXPECT_FALSE(inventory.NeedsCommit());
    EXPECT_FALSE(inventory.CommitSelection());
    inventory.AddWeapon(2, 0, false);
    Weapon* pistol = inventory.FindKind(2);
    Empty(pistol);
    // The pistol is selected, but with an empty clip and no reserve it is not usable, and the
    // active weapon stays null.
    EXPECT_FALSE(inventory.CommitSelection());
    EXPECT_EQ(inventory.GetActive(), nullptr);
    // Three rounds in reserve make a reload possible, which is enough for the default rules.
    pistol->AddRounds(3);
    EXPECT_TRUE(inventory.CommitSelection());
    EXPECT_EQ(pistol->GetRoundsInClip(), 0u);  // no reload without rule 8
    EXPECT_EQ(inventory.GetActiveKind(), 2);
    EXPECT_EQ(inventory.GetActiveCarryClass(), WeaponCarry::kSingleRight);
}

TEST_F(InventoryTest, BestUsableNeverTakesTheGrenadeLauncher) {
    inventory.AddWeapon(3, 0, false);  // selected as the first
    inventory.AddWeapon(8, 1, false);
    Empty(inventory.FindKind(3));
    ASSERT_EQ(inventory.GetCurrentKind(), 3);
    // Kind 8 is loaded and still passed over; with kind 3 dry nothing remains, so the answer is
    // false and the selection stays.
    EXPECT_FALSE(inventory.SelectBestUsable());
    EXPECT_EQ(inventory.GetCurrentKind(), 3);

    inventory.AddWeapon(0, 0, false);
    inventory.AddWeapon(1, 0, false);
    // Kinds 0 and 1 are both usable here, and the one later in the list wins.
    EXPECT_TRUE(inventory.SelectBestUsable());
    EXPECT_EQ(inventory.GetCurrentKind(), 1);
}

TEST_F(InventoryTest, NextUsableWrapsAndKeepsTheSelectionWhenNoneIsUsable) {
    EXPECT_EQ(inventory.SelectNextUsable(), -1);
    for (int32_t kind : {0, 2, 4, 7}) inventory.AddWeapon(kind, 0, false);
    inventory.RemoveKind(0);  // drops the selection
    ASSERT_EQ(inventory.GetSelected(), nullptr);
    Empty(inventory.FindKind(2));
    EXPECT_EQ(inventory.SelectNextUsable(), 2);  // the first, untested
    EXPECT_EQ(inventory.SelectNextUsable(), 4);
    EXPECT_EQ(inventory.SelectNextUsable(), 7);
    EXPECT_EQ(inventory.SelectNextUsable(), 4);  // wraps past the unusable 2

    Empty(inventory.FindKind(7));
    EXPECT_EQ(inventory.SelectNextUsable(), 4);  // the old selection is examined last
    Empty(inventory.FindKind(4));
    EXPECT_EQ(inventory.SelectNextUsable(), 4);  // none usable: kept
    EXPECT_EQ(inventory.GetCurrentKind(), 4);
}

TEST_F(InventoryTest, RemovalsClearTheirReferences) {
    for (int32_t kind : {0, 1, 3}) inventory.AddWeapon(kind, 1, false);
    // The first added, kind 0, was selected, so this moves on to kind 1.
    inventory.SelectNextUsable();
    ASSERT_EQ(inventory.GetCurrentKind(), 1);
    ASSERT_TRUE(inventory.CommitSelection());
    inventory.SelectNextUsable();
    ASSERT_EQ(inventory.GetCurrentKind(), 3);

    inventory.RemoveActive();  // kind 1 goes, and the selection of kind 3 with it
    EXPECT_EQ(inventory.GetActive(), nullptr);
    EXPECT_EQ(inventory.GetSelected(), nullptr);
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{0, 3}));
    // Nothing is active any more, so a second call removes nothing.
    inventory.RemoveActive();
    EXPECT_EQ(Kinds(), (std::vector<int32_t>{0, 3}));

    // Without a selection this takes the first entry, kind 0, which then becomes active before
    // kind 3 is selected.
    inventory.SelectNextUsable();
    inventory.CommitSelection();
    inventory.SelectNextUsable();
    ASSERT_EQ(inventory.GetActiveKind(), 0);
    ASSERT_EQ(inventory.GetCurrentKind(), 3);
    // Removing the selected weapon clears only the selection; the active one is another weapon and
    // stays.
    inventory.RemoveKind(3);
    EXPECT_EQ(inventory.GetSelected(), nullptr);
    EXPECT_EQ(inventory.GetActiveKind(), 0);
    // Kind 5 is not carried, so this changes nothing.
    inventory.RemoveKind(5);
    inventory.RemoveKind(0);
    EXPECT_EQ(inventory.GetActive(), nullptr);
    EXPECT_EQ(inventory.GetWeaponCount(), 0);
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), 0u);

    for (int32_t kind : kAllKinds) inventory.AddWeapon(kind, 0, false);
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), 11u);
    inventory.RemoveAll();
    EXPECT_EQ(inventory.GetWeaponCount(), 0);
    EXPECT_EQ(inventory.GetSelected(), nullptr);
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), 0u);
    {
        WeaponInventory scoped;
        scoped.AddWeapon(4, 0, false);
        EXPECT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), 1u);
    }
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), 0u);
}

TEST_F(InventoryTest, FireAndReloadOfTheActiveWeaponAnswerTrue) {
    // With nothing active both calls still answer true, so the result does not tell whether a shot
    // was fired.
    EXPECT_TRUE(inventory.FireActive());
    EXPECT_TRUE(inventory.ReloadActive());
    inventory.AddWeapon(1, 1, false);
    inventory.CommitSelection();
    Weapon* active = inventory.GetActive();
    ASSERT_NE(active, nullptr);
    // The clip holds 10, so the last two shots are dry and yet answer true.
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(inventory.FireActive());
    EXPECT_EQ(active->GetRoundsInClip(), 0u);
    EXPECT_TRUE(inventory.ReloadActive());
    EXPECT_EQ(active->GetRoundsInClip(), 10u);
    // The clip is full and the reserve is spent, but the answer is true once more.
    EXPECT_TRUE(inventory.ReloadActive());
}

// 64 weapons serve 64 characters: when no weapon can be made nothing is listed, the answer is
// false and the failure is said; rounds for that kind go nowhere.
TEST_F(InventoryTest, AFailedCreationAddsNothing) {
    std::vector<Weapon*> elsewhere;
    // Takes all 64 blocks of the pool outside the inventory, so the next creation must fail.
    for (int i = 0; i < 64; ++i) elsewhere.push_back(kit.Get()->CreateWeapon(1));
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(inventory.AddWeapon(3, 2, false));
    EXPECT_EQ(inventory.GetWeaponCount(), 0);
    EXPECT_EQ(inventory.GetSelected(), nullptr);
    EXPECT_NE(platform::headless::DebugLog().find("no weapon of kind 3 added"), std::string::npos);
    inventory.AddWeaponRounds(4, 9);
    EXPECT_EQ(inventory.GetWeaponCount(), 0);
    EXPECT_EQ(inventory.GetReserveOfKind(4), 0);
    EXPECT_EQ(inventory.SelectNextUsable(), -1);

    // One free block is enough for the next add. It answers false again, as for any new kind, so
    // the selected kind shows that it worked.
    DestroyPooled(elsewhere.back());
    elsewhere.pop_back();
    EXPECT_FALSE(inventory.AddWeapon(3, 2, false));
    EXPECT_EQ(inventory.GetCurrentKind(), 3);
    // The inventory does not own these, so they are given back here while the kit's pool still
    // exists.
    for (Weapon* weapon : elsewhere) DestroyPooled(weapon);

    // Unknown kinds, and no manager at all, add nothing either.
    EXPECT_FALSE(inventory.AddWeapon(10, 1, false));
    EXPECT_EQ(inventory.GetWeaponCount(), 1);
}

// Uses no fixture, since the kit would supply a manager.
TEST(InventoryWithoutManager, AddsNothing) {
    WeaponInventory inventory;
    EXPECT_FALSE(inventory.AddWeapon(0, 1, true));
    EXPECT_EQ(inventory.GetWeaponCount(), 0);
    EXPECT_EQ(inventory.GetSelected(), nullptr);
}

}  // namespace
