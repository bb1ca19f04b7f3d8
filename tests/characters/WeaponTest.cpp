/*
 * Checks single weapons and the manager that makes them: table values, damage by distance, firing,
 * cool-down, reloading and the limits of the weapon pool. The fixture's tests use the kit's
 * manager and destroy their own weapons, because the manager hands out plain pointers. The
 * start-up tests create the manager through the service table or the world root instead, where its
 * init must run before it has types or a pool. The last test covers the replay options that decide
 * which weapons are available.
 */
#include <gtest/gtest.h>

#include <vector>

#include "characters/Weapon.h"
#include "characters/WeaponManager.h"
#include "characters/kit/WeaponKit.h"
#include "input/ReplayBuffer.h"
#include "core/MemoryPools.h"
#include "platform/Debug.h"
#include "session/ImpactFaces.h"
#include "session/WorldRoot.h"

namespace {

struct WeaponTest : ::testing::Test {
    testkit::KitWeaponManager kit;
    // Bound to the kit's manager, so the kit has to be declared first.
    WeaponManager& manager = *kit.Get();
    std::vector<Weapon*> made;

    Weapon* Make(int32_t kind) {
        Weapon* weapon = manager.CreateWeapon(kind);
        // A failed creation is not recorded, so a test may ask for more than the pool holds and
        // check for null itself.
        if (weapon != nullptr) made.push_back(weapon);
        return weapon;
    }
    // The body runs before the members are destroyed, so the weapons return to the pool while the
    // kit still keeps it. A test that destroys a weapon itself must take it out of the list, or it
    // would be destroyed twice here.
    ~WeaponTest() override {
        for (Weapon* weapon : made) DestroyPooled(weapon);
    }
};

// The type table as documented: a made weapon carries its entry's values.
TEST_F(WeaponTest, TypesCarryTheirTableValues) {
    struct Row {
        int32_t kind, clip, maximum, carry, order;
        float range;
        int32_t ticks, flag;
    };
    const Row rows[] = {
        {0, 17, 200, 3, 0, 60.0f, 12, 0},    {1, 10, 200, 3, 1, 70.0f, 12, 0},   {2, 10, 200, 3, 2, 50.0f, 12, 0},
        {3, 30, 800, 6, 3, 90.0f, 6, 1},     {4, 8, 60, 5, 4, 20.0f, 48, 0},     {5, 32, 600, 3, 5, 80.0f, 12, 1},
        {6, 60, 1100, 3, 6, 30.0f, 6, 1},    {7, 60, 550, 6, 7, 130.0f, 12, 1},  {8, 1, 30, 8, 8, 1234.5f, 60, 0},
        {9, 0, 0, 5, 9, 1234.5f, 0, 0},      {12, 1, 1, 7, 10, 100.0f, 0, 0},
    };
    ASSERT_EQ(manager.TypeCount(), 11);
    // Kinds 10 and 11 are missing from the table, so from there on index and kind differ: index 10
    // holds kind 12.
    EXPECT_EQ(manager.TypeAt(10).kind, 12);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        Weapon* weapon = Make(row.kind);
        ASSERT_NE(weapon, nullptr);
        EXPECT_EQ(weapon->GetKind(), row.kind);
        EXPECT_EQ(weapon->GetClipSize(), row.clip);
        // A new weapon starts with a full clip, which for kind 9 means 0 rounds.
        EXPECT_EQ(weapon->GetRoundsInClip(), uint32_t(row.clip));
        EXPECT_EQ(weapon->GetMaxAmmo(), row.maximum);
        EXPECT_EQ(weapon->GetCarryClass(), row.carry);
        EXPECT_EQ(weapon->GetOrder(), row.order);
        EXPECT_EQ(weapon->GetFireInterval(), row.ticks);
        EXPECT_EQ(weapon->GetFlag(), row.flag);
        EXPECT_EQ(weapon->GetCooldown(), 0);
        EXPECT_FLOAT_EQ(manager.GetRange(row.kind), row.range);
    }
}

TEST_F(WeaponTest, DamageFollowsTheDistanceBands) {
    struct Case {
        int32_t kind;
        float distance;
        float damage;
    };
    // A band ends just below its limit: kind 4 does 0.6666667 at 9.99 and half of that at 10.0,
    // and kind 9 does 0.3 at 99.99 and nothing at 100.0. Damage need not fall with distance, as
    // kind 9 does 0.1 at 0 and 0.6 at 49.9. Kinds without a type do none.
    const Case cases[] = {
        {9, 49.9f, 0.6f},          {9, 100.0f, 0.0f},         {9, 99.99f, 0.3f},         {9, 0.0f, 0.1f},
        {4, 9.99f, 0.6666667f},    {4, 10.0f, 0.33333334f},   {4, 199.9f, 0.33333334f},  {6, 5.0f, 0.26666668f},
        {12, 10.0f, 0.1f},         {12, 50.0f, 0.0f},         {1, 150.0f, 0.5f},         {0, 200.0f, 0.0f},
        {7, 250.0f, 0.0f},         {10, 5.0f, 0.0f},          {11, 5.0f, 0.0f},          {-1, 5.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " at " << c.distance);
        // Compared exactly, so the computed damage must match these float constants to the bit.
        EXPECT_EQ(manager.GetDamage(c.kind, c.distance), c.damage);
    }
    EXPECT_EQ(manager.GetRange(10), 0.0f);
    EXPECT_EQ(manager.GetRange(11), 0.0f);
}

TEST_F(WeaponTest, KindZeroIsUnlimitedWithAReserveThatStays) {
    Weapon* pistol = Make(0);
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(pistol->GetRoundsInClip(), 17u);
    EXPECT_TRUE(pistol->IsUnlimited());
    EXPECT_EQ(pistol->GetReserve(), 999);
    // While the weapon is unlimited, added clips and rounds are ignored.
    pistol->AddClips(3);
    pistol->AddRounds(5);
    EXPECT_EQ(pistol->GetReserve(), 999);
    pistol->SetUnlimited(false);
    EXPECT_FALSE(pistol->IsUnlimited());
    EXPECT_EQ(pistol->GetReserve(), 999);
    // Now limited, it counts rounds again: 999 + 1. The reserve is not held to the type's maximum
    // of 200.
    pistol->AddRounds(1);
    EXPECT_EQ(pistol->GetReserve(), 1000);
}

TEST_F(WeaponTest, OtherKindsStartWithoutReserveAndCannotReloadOnceEmpty) {
    Weapon* rifle = Make(3);
    ASSERT_NE(rifle, nullptr);
    EXPECT_FALSE(rifle->IsUnlimited());
    EXPECT_EQ(rifle->GetReserve(), 0);
    while (rifle->GetRoundsInClip() > 0) rifle->Fire();
    EXPECT_FALSE(rifle->CanReload());
    EXPECT_FALSE(rifle->Reload());
    EXPECT_EQ(rifle->GetRoundsInClip(), 0u);
    // Fewer rounds than a clip of 30 still allow a reload, which moves all 4 and leaves the clip
    // partly filled.
    rifle->AddRounds(4);
    EXPECT_TRUE(rifle->CanReload());
    EXPECT_TRUE(rifle->Reload());
    EXPECT_EQ(rifle->GetRoundsInClip(), 4u);
}

TEST_F(WeaponTest, FiringStartsTheCooldownEvenWhenDry) {
    Weapon* shotgun = Make(4);
    ASSERT_NE(shotgun, nullptr);
    EXPECT_TRUE(shotgun->CanFire());
    EXPECT_TRUE(shotgun->Fire());
    EXPECT_EQ(shotgun->GetRoundsInClip(), 7u);
    EXPECT_EQ(shotgun->GetCooldown(), 48);
    // The checks come before the tick, so the weapon is still barred at the start of the 48th and
    // ready only after it.
    for (int tick = 1; tick <= 48; ++tick) {
        EXPECT_FALSE(shotgun->CanFire()) << tick;
        EXPECT_FALSE(shotgun->IsCooledDown()) << tick;
        shotgun->TickCooldown();
    }
    EXPECT_TRUE(shotgun->CanFire());
    // A tick at 0 stays at 0 and does not go negative.
    shotgun->TickCooldown();
    EXPECT_EQ(shotgun->GetCooldown(), 0);

    Weapon* launcher = Make(8);
    ASSERT_NE(launcher, nullptr);
    EXPECT_TRUE(launcher->Fire());
    // Runs the whole cool-down of 60 down, so that the next value of 60 can only come from the dry
    // shot.
    for (int i = 0; i < 60; ++i) launcher->TickCooldown();
    // The clip of 1 is spent: the answer is false, yet the cool-down starts anew.
    EXPECT_FALSE(launcher->Fire());
    EXPECT_EQ(launcher->GetCooldown(), 60);
    EXPECT_EQ(launcher->GetRoundsInClip(), 0u);
}

TEST_F(WeaponTest, ReloadTakesWhatTheReserveHolds) {
    struct Case {
        int32_t reserve, rounds, reserveAfter;
    };
    // Eight shots leave 2 of 10 rounds, so a reload wants 8. A reserve of 5 gives 2 + 5 = 7 and is
    // used up, 20 fills the clip and keeps 12, and 8 fits exactly.
    for (const Case& c : {Case{5, 7, 0}, Case{20, 10, 12}, Case{8, 10, 0}}) {
        SCOPED_TRACE(c.reserve);
        Weapon* weapon = Make(1);  // clip 10
        ASSERT_NE(weapon, nullptr);
        for (int i = 0; i < 8; ++i) weapon->Fire();
        ASSERT_EQ(weapon->GetRoundsInClip(), 2u);
        weapon->AddRounds(c.reserve);
        EXPECT_TRUE(weapon->Reload());
        EXPECT_EQ(weapon->GetRoundsInClip(), uint32_t(c.rounds));
        EXPECT_EQ(weapon->GetReserve(), c.reserveAfter);
    }

    Weapon* full = Make(2);
    full->AddClips(2);
    // A full clip refuses the reload, so the reserve of 2 * 10 stays whole.
    EXPECT_FALSE(full->CanReload());
    EXPECT_FALSE(full->Reload());
    EXPECT_EQ(full->GetReserve(), 20);

    Weapon* pistol = Make(0);
    // The unlimited pistol answers true even with a full clip, and refilling it takes nothing from
    // the 999.
    EXPECT_TRUE(pistol->Reload());
    pistol->Fire();
    pistol->Fire();
    EXPECT_TRUE(pistol->Reload());
    EXPECT_EQ(pistol->GetRoundsInClip(), 17u);
    EXPECT_EQ(pistol->GetReserve(), 999);
}

TEST_F(WeaponTest, ReserveSaturatesInsteadOfOverflowing) {
    Weapon* weapon = Make(6);  // clip 60
    // This many clips of 60 rounds would overflow 32 bits, so the reserve stops at the largest
    // value; one more round leaves it there.
    weapon->AddClips(INT32_MAX);
    EXPECT_EQ(weapon->GetReserve(), INT32_MAX);
    weapon->AddRounds(1);
    EXPECT_EQ(weapon->GetReserve(), INT32_MAX);
}

// Pool 17 holds 64 weapons: the 65th and kinds without a type give null, and every destroyed
// weapon's block comes back.
TEST_F(WeaponTest, PoolSeventeenHoldsSixtyFourWeapons) {
    ASSERT_TRUE(MemoryPools::Table().Exists(Weapon::kPool));
    ASSERT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), 0u);
    for (int32_t kind : {10, 11, 13, -1}) {
        // Cleared for each kind, so that the message found belongs to this creation.
        platform::headless::ClearDebugLog();
        EXPECT_EQ(manager.CreateWeapon(kind), nullptr) << kind;
        EXPECT_NE(platform::headless::DebugLog().find("no weapon type"), std::string::npos);
    }
    // The remainder runs through kinds 0 to 8, which all have a type, so a null here could only
    // come from the pool.
    for (int i = 0; i < 64; ++i) ASSERT_NE(Make(i % 9), nullptr) << i;
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), 64u);
    platform::headless::ClearDebugLog();
    EXPECT_EQ(manager.CreateWeapon(1), nullptr);
    EXPECT_FALSE(platform::headless::DebugLog().empty());

    DestroyPooled(made.back());
    // The destroyed weapon leaves the list before the next Make, which reuses its block.
    made.pop_back();
    EXPECT_NE(Make(5), nullptr);
    for (Weapon* weapon : made) DestroyPooled(weapon);
    // Without this the fixture's destructor would destroy the same weapons again.
    made.clear();
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), 0u);
}

// The running game makes the real manager by its id: the world root's init face creates its pool,
// the impact resolver's face answers its ranges and damage, and destroying it releases the pool.
TEST(WeaponManagerStartUp, TheFactoryAndFacesReachTheRealManager) {
    // The slot must be empty first, so an earlier test that left a manager behind shows up here.
    ASSERT_EQ(ServiceTable::Get(ServiceId::WeaponManager), nullptr);
    RootObject* made = CreateService<RootObject>(ServiceId::WeaponManager);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(static_cast<RootObject*>(WeaponManager::Live()), made);
    // Creation alone fills nothing in; the types and the pool come with the init call below.
    EXPECT_EQ(WeaponManager::Live()->TypeCount(), 0);

    const RootServiceFace* root = LevelFaces<RootServiceFace>::Get(ServiceId::WeaponManager);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->init, nullptr);
    root->init(made);
    EXPECT_EQ(WeaponManager::Live()->TypeCount(), 11);
    EXPECT_TRUE(MemoryPools::Table().Exists(Weapon::kPool));

    const auto data = Faced<WeaponDataFace>(ServiceId::WeaponManager);
    ASSERT_TRUE(data);
    EXPECT_EQ(data.face->getRange(data.service, 7), 130.0f);
    EXPECT_EQ(data.face->getDamage(data.service, 4, 9.99f, nullptr, false), 0.6666667f);
    // The last band of kind 4 still holds at 199.9, so 200.0 is just outside it and gives 0.
    EXPECT_EQ(data.face->getDamage(data.service, 4, 200.0f, nullptr, true), 0.0f);

    // A stand-in in the slot is not answered for.
    struct StandIn : RootObject {} standIn;
    // The face is given an object that is not the live manager and answers 0 instead of reading it
    // as one.
    EXPECT_EQ(data.face->getRange(&standIn, 7), 0.0f);

    ServiceTable::Destroy(ServiceId::WeaponManager);
    EXPECT_EQ(WeaponManager::Live(), nullptr);
    EXPECT_FALSE(MemoryPools::Table().Exists(Weapon::kPool));
}

}  // namespace

namespace {

// The world root makes the weapon manager by its id at level start and destroys it at the end:
// weapons can be made in between and the pool is gone afterwards.
TEST(WeaponManagerStartUp, TheWorldRootMakesAndDestroysIt) {
    auto* root = static_cast<WorldRoot*>(ServiceFactory::Create(ServiceId::WorldRoot));
    ASSERT_NE(root, nullptr);
    // Makes the manager and also runs its init, so the types are there without a further call.
    root->Init();
    WeaponManager* manager = WeaponManager::Live();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->TypeCount(), 11);
    Weapon* weapon = manager->CreateWeapon(7);
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon->GetRoundsInClip(), 60u);
    // The weapon goes before the root, because destroying the root takes the manager and its pool
    // along.
    DestroyPooled(weapon);
    root->Update();
    DestroyPooled(static_cast<RootObject*>(root));
    EXPECT_EQ(ServiceTable::Get(ServiceId::WeaponManager), nullptr);
    EXPECT_EQ(WeaponManager::Live(), nullptr);
    EXPECT_FALSE(MemoryPools::Table().Exists(Weapon::kPool));
}

}  // namespace

namespace {

// The kit's replay buffer is the one the run's options come from.
TEST(KitReplayOptions, CheatsAndUnlocksReachTheRunsOptions) {
    testkit::KitReplay replay;
    // The same object, not a copy, so changes made through the kit are seen by code that asks for
    // the run's options.
    EXPECT_EQ(&RunGameplayOptions(), &replay.Options());
    EXPECT_TRUE(RunGameplayOptions().IsWeaponAvailable(0));
    EXPECT_FALSE(RunGameplayOptions().IsWeaponAvailable(5));
    replay.UnlockWeapon(5, true);
    EXPECT_TRUE(RunGameplayOptions().IsWeaponAvailable(5));
    // The cheat opens kind 7 without unlocking it, so the weapon is unavailable again as soon as
    // the cheat is switched off below.
    replay.SetCheat(GameplayOptions::kAllWeaponsCheat, true);
    EXPECT_TRUE(RunGameplayOptions().IsWeaponAvailable(7));
    replay.SetOptionByte(45, 0);  // cheat 1's on byte
    EXPECT_FALSE(RunGameplayOptions().IsWeaponAvailable(7));
}

}  // namespace
