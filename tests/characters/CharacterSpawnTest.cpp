// Spawning characters on real animation: what each category starts with, the player's weapons
// by cheats, game mode and unlocks, the level-of-detail flags by day and night, a crouched
// start, the random source's re-seed and what a despawn gives back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "characters/Character.h"
#include "characters/Weapon.h"
#include "characters/kit/CharacterWorld.h"
#include "core/MemoryPools.h"
#include "core/Random.h"
#include "input/ReplayBuffer.h"

namespace {

using charkit::CharacterWorld;

class CharacterSpawnTest : public CharacterWorld {
protected:
    // Spawns at (1, 0, 2) with voice 7, the values that later checks read back. Options and level
    // settings must be in place before this call, because the spawn reads them.
    Character* Standing(int32_t category, int32_t condition = Character::kStanding) {
        Character* c = Make();
        c->InitAtPosition(Vec4(1.0f, 0.0f, 2.0f, 1.0f), 0.0f, PlayerModel(), 7, condition, Character::kActIdle,
                          category);
        return c;
    }
    // Lists the kinds in slot order, so the expected lists fix the order in the inventory as well
    // as its contents.
    static std::vector<int32_t> Kinds(Character* c) {
        WeaponInventory* inventory = nullptr;
        c->GetWeaponInventory(&inventory);
        std::vector<int32_t> kinds;
        for (int32_t i = 0; i < inventory->GetWeaponCount(); ++i) kinds.push_back(inventory->GetWeaponAt(i)->GetKind());
        return kinds;
    }
};

// Category 0, the player, has a snapshot period of 1 and filter 7; the other two rows share 10 and
// 5 but differ in their speeds.
TEST_F(CharacterSpawnTest, EachCategoryStartsWithItsPeriodFilterDetailAndSpeeds) {
    struct Case {
        int32_t category;
        uint32_t period;
        int32_t filter, detailMode;
        uint8_t alwaysDrawn;
        float maxSpeed, acceleration;
    };
    const Case cases[] = {
        {0, 1, 7, 1, 1, 7.0f, 32.0f},
        {1, 10, 5, 0, 0, 5.0f, 1.0f},
        {5, 10, 5, 0, 0, 2.0f, 2.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.category);
        Character* c = Standing(k.category);
        EXPECT_EQ(c->GetCategory(), k.category);
        EXPECT_EQ(c->SnapshotPeriod(), k.period);
        EXPECT_EQ(c->GetCollisionFilter(), k.filter);
        EXPECT_EQ(c->GetViewMode(), k.detailMode);
        EXPECT_EQ(c->AlwaysDrawn(), k.alwaysDrawn);
        EXPECT_EQ(c->Motion().maxSpeed, k.maxSpeed);
        // Base and current values start out equal; a spawn that set only one of them would fail
        // here.
        EXPECT_EQ(c->Motion().baseMaxSpeed, k.maxSpeed);
        EXPECT_EQ(c->Motion().acceleration, k.acceleration);
        EXPECT_EQ(c->Motion().baseAcceleration, k.acceleration);
        EXPECT_EQ(c->Motion().gaitAction, 2u);
        EXPECT_EQ(c->GetHealth(), 1.0f);
        EXPECT_FALSE(c->IsDead());
        // Death time, water distance and ground surface start at -1, which marks them as not set
        // yet, since 0 could be a real value.
        EXPECT_EQ(c->DeathTime(), -1.0f);
        EXPECT_EQ(c->WaterDistance(), -1.0f);
        EXPECT_EQ(c->GetGroundSurface(), -1);
        EXPECT_EQ(c->CapsuleLength(), 1.3f);
        EXPECT_EQ(c->CapsuleRadius(), 0.4f);
        EXPECT_EQ(c->CapsuleLift(), 0.05f);
        EXPECT_EQ(c->GetVoice(), 7u);
        EXPECT_FALSE(c->IsRunningAction());
        EXPECT_FALSE(c->IsSwitchingWeapon());
        EXPECT_EQ(c->GetAnimationController()->GetCurrentMove(), uint32_t(Character::kActIdle));
        EXPECT_TRUE(c->GroundCheckOn() && c->GroundSnapOn() && c->ForceGroundCheckFlag());
        EXPECT_EQ(c->Transform().Row(3).x, 1.0f);
        EXPECT_EQ(c->PreviousTransform().Row(3).z, 2.0f);
        // Only the player is armed.
        EXPECT_EQ(Kinds(c), k.category == 0 ? std::vector<int32_t>{0} : std::vector<int32_t>{});
    }
}

// Repeats the category checks through the other spawn path, so the two cannot drift apart. Both
// rows use the ped model, which shows that the values follow the category and not the model.
TEST_F(CharacterSpawnTest, AnAttachedSpawnTakesTheSameCategoryValues) {
    struct Source : AiPositionedObject {
        void GetPosition(Vec4* out) override { *out = Vec4(0, 0, 0, 1); }
        void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    } source;
    for (int32_t category : {0, 9}) {
        SCOPED_TRACE(category);
        Character* c = Make();
        c->InitFromObject(&source, Vec4(0.5f, 1.0f, 0.0f, 0.0f), PedModel(), 1, Character::kSitting, 1,
                          Character::kActDrive, category);
        const bool player = category == 0;
        EXPECT_EQ(c->SnapshotPeriod(), player ? 1u : 10u);
        EXPECT_EQ(c->GetCollisionFilter(), player ? 7 : 5);
        EXPECT_EQ(c->GetViewMode(), player ? 1 : 0);
        EXPECT_EQ(c->AlwaysDrawn(), player ? 1 : 0);
        EXPECT_EQ(c->CrouchPoseAction(), Character::kActCrouchPose);
        EXPECT_TRUE(c->IsAttached());
        EXPECT_TRUE(c->IsSeated());
    }
}

// Weapons are handed out at spawn, so each cheat is switched on before the next character is made
// and the earlier characters keep what they had.
TEST_F(CharacterSpawnTest, ThePlayerAlwaysHoldsThePistolAndCheatOneAddsEveryKind) {
    Character* plain = Standing(0);
    EXPECT_EQ(Kinds(plain), std::vector<int32_t>{0});
    Weapon* pistol = nullptr;
    plain->GetSelectedWeapon(&pistol);
    ASSERT_NE(pistol, nullptr);
    EXPECT_TRUE(pistol->IsUnlimited());
    EXPECT_EQ(pistol->GetReserve(), 999);
    Weapon* active = nullptr;
    plain->GetActiveWeapon(&active);
    EXPECT_EQ(active, nullptr) << "selected, not drawn";

    // From here on the option stays set for the rest of the test, so the character spawned under
    // the second cheat has all nine kinds too.
    Options().cheats[GameplayOptions::kAllWeaponsCheat].on = 1;
    Character* armed = Standing(0);
    EXPECT_EQ(Kinds(armed), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    WeaponInventory* inventory = nullptr;
    armed->GetWeaponInventory(&inventory);
    // Kind 7 is selected although kind 8 is held as well, so the highest kind number does not
    // decide.
    EXPECT_EQ(inventory->GetCurrentKind(), 7);
    // Granted weapons have a counted reserve of 5 * 30 = 150, unlike the pistol's unlimited 999.
    EXPECT_EQ(inventory->FindKind(3)->GetReserve(), 5 * 30);
    EXPECT_FALSE(inventory->FindKind(3)->IsUnlimited());

    // The unlimited-ammunition cheat makes the given weapons unlimited.
    Options().cheats[2].on = 1;
    Character* unlimited = Standing(0);
    // The pointer still refers to the previous character's inventory and has to be fetched again.
    unlimited->GetWeaponInventory(&inventory);
    EXPECT_TRUE(inventory->FindKind(5)->IsUnlimited());
    // Nobody else is given weapons.
    EXPECT_TRUE(Kinds(Standing(3)).empty());
}

// Here the all-weapons cheat is left alone; the game mode and the unlock flags decide together.
// Outside the armed modes the unlocked kinds are not given, and inside them locked kinds are left
// out.
TEST_F(CharacterSpawnTest, ArmedGameModesAddOnlyTheUnlockedKinds) {
    GameplayOptions& options = Options();
    options.weaponUnlocked[3] = 1;
    options.weaponUnlocked[8] = 1;
    options.weaponUnlocked[9] = 1;  // not a starting kind
    struct Case {
        int32_t mode;
        std::vector<int32_t> kinds;
        int32_t selected;
    };
    // Modes 77 and 84 are the ends of the armed range, and 76 and 85 lie just outside it. In the
    // armed rows kinds 3 and 8 join the pistol, and kind 3 is selected.
    const Case cases[] = {
        {76, {0}, 0}, {77, {0, 3, 8}, 3}, {80, {0, 3, 8}, 3}, {84, {0, 3, 8}, 3}, {85, {0}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        // Set before the spawn, which reads the mode once to choose the weapons.
        level.gameMode = k.mode;
        Character* c = Standing(0);
        EXPECT_EQ(Kinds(c), k.kinds);
        WeaponInventory* inventory = nullptr;
        c->GetWeaponInventory(&inventory);
        EXPECT_EQ(inventory->GetCurrentKind(), k.selected) << "kind 8 is never the best";
        EXPECT_EQ(inventory->FindKind(0)->GetReserve(), 999);
    }
}

// The detail flags depend on the time of day alone, whereas the daylight flag also depends on the
// seat: it is set by day on foot and on drive modes 5 and 7, and clear at night.
TEST_F(CharacterSpawnTest, DetailFlagsAndDaylightByDayNightAndSeat) {
    Character* built = Make();
    // These are the values before any spawn; the spawn adds its day or night bits on top of them.
    EXPECT_EQ(std::vector<int32_t>(built->DetailFlags(), built->DetailFlags() + 3), (std::vector<int32_t>{16, 8, 4}));
    EXPECT_EQ(built->GetDaylightFlag(), 0);

    struct Source : AiPositionedObject {
        void GetPosition(Vec4* out) override { *out = Vec4(0, 0, 0, 1); }
        void GetMatrix(Mat44* out) override { *out = Mat44::Identity(); }
    } car;
    struct Case {
        const char* what;
        int32_t dayNight, drive;
        std::vector<int32_t> flags;
        uint8_t daylight;
    };
    // By day 16, 8 and 4 gain 32, 32 and 64, giving 48, 40 and 68. At night each gains 64, giving
    // 80, 72 and 68, so the third value is the same in both.
    const Case cases[] = {
        {"day on foot", 1, 0, {48, 40, 68}, 1},
        {"day in a car", 1, 1, {48, 40, 68}, 0},
        {"day on a bike", 1, 5, {48, 40, 68}, 1},
        {"day on a scooter", 1, 7, {48, 40, 68}, 1},
        {"day in a boat", 1, 8, {48, 40, 68}, 0},
        {"night on foot", 2, 0, {80, 72, 68}, 0},
        {"night in a car", 2, 1, {80, 72, 68}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        level.dayNight = k.dayNight;
        Character* c = Make();
        // A drive value of 0 marks the rows on foot, which spawn by position; the others are
        // seated on the car object with that drive mode.
        if (k.drive == 0)
            c->InitAtPosition(Vec4(0, 0, 0, 1), 0.0f, PedModel(), 0, 1, 2, 12);
        else
            c->InitFromObject(&car, Vec4(0, 0, 0, 0), PedModel(), 0, Character::kSitting, k.drive, 76, 12);
        EXPECT_EQ(std::vector<int32_t>(c->DetailFlags(), c->DetailFlags() + 3), k.flags);
        EXPECT_EQ(c->GetDaylightFlag(), k.daylight);
    }
}

// A crouched start goes straight to state 2 with the request already set. Without that request the
// next crouch step would be free to stand the character up.
TEST_F(CharacterSpawnTest, ConditionThreeStartsCrouchedWithTheStandingCapsule) {
    Character* c = Standing(12, Character::kCrouched);
    EXPECT_TRUE(c->IsCrouching());
    EXPECT_EQ(c->CrouchRequest(), 1);
    EXPECT_EQ(c->CrouchState(), 2);
    EXPECT_EQ(c->CrouchPoseAction(), Character::kActIdle);
    // The capsule keeps its standing length and radius; the spawn does not shrink it for a
    // crouched start.
    EXPECT_EQ(c->CapsuleLength(), 1.3f);
    EXPECT_EQ(c->CapsuleRadius(), 0.4f);
    Character* standing = Standing(12);
    EXPECT_EQ(standing->CrouchRequest(), 0);
    EXPECT_EQ(standing->CrouchState(), 0);
}

// The seed is z times x, truncated to an integer, so the same place gives the same sequence of
// random numbers.
TEST_F(CharacterSpawnTest, InitAtPositionReseedsFromTheProductOfZAndX) {
    Character* c = Make();
    c->InitAtPosition(Vec4(3.5f, 9.0f, 2.0f, 1.0f), 0.0f, PedModel(), 0, 1, 2, 12);
    LaggedFibRng expected;
    // 2.0 * 3.5 = 7; the height of 9 plays no part.
    expected.Seed(7);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c->RandomSource()->Next(), expected.Next()) << i;

    // The appearance bit is the sign of the source's next word, drawn before the re-seed.
    LaggedFibRng after;
    // The product is negative, and the seed is its 32-bit pattern taken as unsigned.
    after.Seed(uint32_t(-6));  // 3.0 x -2.0
    const bool negative = after.NextBool();
    Character* d = Make();
    // The first spawn is there only to put the source into a known state, seeded with -6. The
    // second draws its appearance bit from that state before seeding again, which is why the
    // result can be predicted.
    d->InitAtPosition(Vec4(3.0f, 0.0f, -2.0f, 1.0f), 0.0f, PedModel(), 0, 1, 2, 12);
    d->InitAtPosition(Vec4(3.0f, 0.0f, -2.0f, 1.0f), 0.0f, PedModel(), 0, 1, 2, 12);
    EXPECT_EQ(d->AppearanceBit(), negative ? 1 : 0);
}

// At heading 0 the character faces +z, and a positive heading turns the forward row toward +x: for
// 0.5 it is about (0.48, 0, 0.88).
TEST_F(CharacterSpawnTest, HeadingBuildsTheTransformAndSnapshot) {
    Character* c = Make();
    const float h = 0.5f;
    c->InitAtPosition(Vec4(1.0f, 2.0f, 3.0f, 1.0f), h, PedModel(), 0, 1, 2, 12);
    const Mat44& m = c->Transform();
    // The expected values use the same approximations as the transform, since std::cos and
    // std::sin could differ in the last bits and fail the exact comparison.
    EXPECT_EQ(m.Row(0).x, CosApprox(h));
    EXPECT_EQ(m.Row(0).z, -SinApprox(h));
    EXPECT_EQ(m.Row(2).x, SinApprox(h));
    EXPECT_EQ(m.Row(2).z, CosApprox(h));
    EXPECT_EQ(m.Row(1).y, 1.0f);
    EXPECT_EQ(m.Row(3).w, 1.0f);
    EXPECT_EQ(0, std::memcmp(&m, &c->PreviousTransform(), sizeof m));
    // Reading the heading back is tested with a tolerance of 0.01, because the angle is recovered
    // from approximated values.
    EXPECT_NEAR(c->GetHeading(), h, 1e-2f);
}

// Every weapon holds one block of the shared pool, so a despawn that kept any would drain the pool
// over repeated spawns.
TEST_F(CharacterSpawnTest, DespawnGivesBackTheWeaponsAndTheAttachment) {
    Options().cheats[GameplayOptions::kAllWeaponsCheat].on = 1;
    // The count is taken as a starting value, so the test does not depend on the pool being empty.
    const uint32_t before = MemoryPools::Table().BlocksInUse(Weapon::kPool);
    Character* c = Standing(0);
    // Nine blocks for the kinds 0 to 8, all given by the cheat.
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), before + 9);
    // Locked on purpose, so that the check after the despawn proves the flag was cleared and not
    // merely never set.
    c->SetLocked(1);
    c->Despawn();
    EXPECT_EQ(MemoryPools::Table().BlocksInUse(Weapon::kPool), before);
    EXPECT_FALSE(c->HasWeapons());
    EXPECT_FALSE(c->IsLocked());
    EXPECT_FALSE(c->IsAttached());
}

}  // namespace
