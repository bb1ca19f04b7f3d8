/*
 * Tests how characters shoot and how they are drawn, in a populated world with an impact resolver.
 * The shooting tests set up a weapon, a held target or an aim object, fire through Shoot, and read
 * back the last shot's origin and direction, the recoil and the aim timer. One test drives the
 * weapon task against a sink that records its commands. The drawing tests add a read-back view,
 * place its camera, and check either the draw call a character chooses or what a whole render
 * sends out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "animation/kit/DrawReadBack.h"
#include "animation/kit/KitRig.h"
#include "characters/Character.h"
#include "characters/CharacterTask.h"
#include "characters/PedPopulation.h"
#include "characters/TargetFinder.h"
#include "characters/Weapon.h"
#include "characters/kit/PopulationWorld.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/MemoryPools.h"
#include "render/RenderView.h"
#include "session/ImpactResolver.h"

namespace {

// An aim object with a fixed place and direction, so that a shot taken from it can be compared
// exactly. The matrix carries the position alone; the direction is not turned into it.
class KitAimObject : public AiPositionedObject {
public:
    void GetPosition(Vec4* out) override { *out = position; }
    void GetMatrix(Mat44* out) override { *out = Mat44::Translation(position.x, position.y, position.z); }
    void GetDirection(Vec4* out) override { *out = direction; }
    Vec4 position{5.0f, 1.0f, 5.0f, 1.0f};
    Vec4 direction{1.0f, 0.0f, 0.0f, 0.0f};
};

// The impact resolver lives inside the population world: created after it and destroyed before it.
class CombatTest : public charkit::PopulationWorld {
protected:
    void SetUp() override {
        PopulationWorld::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be looked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_NE(CreateService<ImpactResolver>(ServiceId::ImpactResolver), nullptr);
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::ImpactResolver);
        PopulationWorld::TearDown();
    }
    // The kit's shooting pose is a plain move, which a second request of the same move does not
    // restart: the character goes back to its idle first.
    bool Shoot(Character* c, uint8_t now = 0) {
        c->GetAnimationController()->RequestMove(uint32_t(Character::kActIdle), 0);
        return c->Fire(now, 0.0f);
    }
    // The sum of the three absolute differences, w left out: exactly 0 only when x, y and z all
    // agree.
    static float Deviation(const Vec4& a, const Vec4& b) {
        return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
    }
    Vec4 Aim(Character* c) {
        Vec4 d;
        c->GetAimDirection(&d);
        return d;
    }
    // A character of the category standing where the chest line along d meets it at distance.
    Character* OnTheLine(Character* shooter, int32_t category, float distance) {
        // The new character's own chest has to meet the line, and a chest is 0.3 above the
        // position, so the point on the line is lowered by that much. Without it the line would
        // pass through his position instead.
        Vec4 at = shooter->ChestPoint();
        at.AddInPlace(Aim(shooter).Scale(distance));
        at.y -= 0.3f;
        at.w = 1.0f;
        return SpawnAt(category, at);
    }
};

TEST_F(CombatTest, PlayerShotsAreUnspreadOnATargetOrACharacterOnTheLine) {
    Character* player = SpawnAt(0, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    player->CommitWeaponSelection();
    ASSERT_GE(player->GetActiveKind(), 0);
    // A reference into the character: what is written here, and the clearing of valid further
    // down, steers his next shots.
    TargetRecord& target = player->PrimaryTarget();
    target.valid = 1;
    // A unit vector (0.36 + 0.64 = 1), and the aim point is 10 along it at chest height, so the
    // record agrees with itself.
    target.aimDirection = Vec4(0.6f, 0.0f, 0.8f, 0.0f);
    target.aimPoint = Vec4(6.0f, 0.3f, 8.0f, 1.0f);
    ASSERT_TRUE(Shoot(player));
    EXPECT_EQ(Deviation(player->LastShotDirection(), target.aimDirection), 0.0f) << "along the record";
    EXPECT_EQ(player->AimTimer(), 1u);

    target.valid = 0;
    Character* ped = OnTheLine(player, 3, 8.0f);
    ASSERT_NE(ped, nullptr);
    ASSERT_TRUE(Shoot(player));
    EXPECT_EQ(Deviation(player->LastShotDirection(), Aim(player)), 0.0f) << "ClassifyShot answers class 2";
    // Released so that the line is empty again; otherwise the shots below would still be unspread.
    population->Release(ped);
    // One spread shot may happen to land near the aim, so the largest of 20 is judged. The limit
    // of 0.1 is 0.03 for each of the three summed components plus 0.01 for the renormalisation.
    float largest = 0.0f;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Shoot(player));
        largest = std::max(largest, Deviation(player->LastShotDirection(), Aim(player)));
    }
    EXPECT_GT(largest, 0.0f) << "nothing on the line: spread";
    EXPECT_LT(largest, 3 * 0.03f + 0.01f);
}

TEST_F(CombatTest, OtherCategoriesAlwaysSpreadByWeaponKind) {
    // Fires 60 shots of one weapon kind and returns the largest sideways offset. The shooters
    // stand 10 per kind apart, at x 10 and 30. The held target aims along z, so x and y of a shot
    // are the spread itself and z is left out.
    auto largest = [&](int32_t kind) {
        Character* c = SpawnAt(4, Vec4(float(kind) * 10.0f, 0.0f, 0.0f, 1.0f));
        c->AddWeapon(kind, 2, 0);
        c->CommitWeaponSelection();
        EXPECT_EQ(c->GetActiveKind(), kind);
        TargetRecord& target = c->PrimaryTarget();
        target.valid = 1;
        target.aimDirection = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
        float most = 0.0f;
        for (int i = 0; i < 60; ++i) {
            EXPECT_TRUE(Shoot(c));
            const Vec4 d = c->LastShotDirection();
            most = std::max({most, std::fabs(d.x), std::fabs(d.y)});
        }
        return most;
    };
    // The offset can shorten the aim to 1 - 0.087 at worst, so a component ends at 0.087 / 0.913,
    // about 0.095, or less. Kind 3 must get past that limit at least once in its 60 shots and stay
    // within 0.118 / 0.882, about 0.134, which shows that it has a wider scale of its own.
    const float light = largest(1), heavy = largest(3);
    EXPECT_GT(light, 0.0f) << "also with a target";
    // Each component of the offset is at most the scale, before the renormalisation.
    EXPECT_LE(light, 0.087f / (1.0f - 0.087f));
    EXPECT_GT(heavy, 0.087f / (1.0f - 0.087f));
    EXPECT_LE(heavy, 0.118f / (1.0f - 0.118f));
}

TEST_F(CombatTest, RecoilThrowOriginAimObjectAndARefusedPose) {
    Character* c = SpawnAt(0, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Shoot(c));
    // Each shot adds -0.0005. After 43 shots that would be -0.0215, so the value has met the floor
    // of -0.02.
    EXPECT_NEAR(c->Recoil(), -0.0015f, 1e-7f);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(Shoot(c));
    EXPECT_EQ(c->Recoil(), -0.02f) << "the floor";

    // Kind 8 leaves the chest in front of the capsule, whatever target or aim object.
    Character* thrower = SpawnAt(4, Vec4(20.0f, 0.0f, 0.0f, 1.0f));
    thrower->AddWeapon(8, 2, 0);
    thrower->CommitWeaponSelection();
    ASSERT_EQ(thrower->GetActiveKind(), 8);
    KitAimObject mount;
    // The mount is at (5, 1, 5), far from the thrower at x 20, so an origin taken from it would
    // show at once.
    thrower->SetAimObject(&mount, 1);
    ASSERT_TRUE(Shoot(thrower));
    const Vec4 o = thrower->LastShotOrigin();
    EXPECT_NEAR(o.x, 20.0f, 1e-5f);
    EXPECT_NEAR(o.y, 0.3f, 1e-5f);
    EXPECT_NEAR(o.z, 0.5f, 1e-5f) << "capsule radius + 0.1";

    // The aim object flag beats a held target.
    c->SetAimObject(&mount, 1);
    c->PrimaryTarget().valid = 1;
    // Along z while the mount points along x, so the shot's direction tells which of the two was
    // used.
    c->PrimaryTarget().aimDirection = Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    ASSERT_TRUE(Shoot(c));
    EXPECT_EQ(Deviation(c->LastShotOrigin(), mount.position), 0.0f);
    EXPECT_EQ(Deviation(c->LastShotDirection(), mount.direction), 0.0f);
    Vec4 point;
    c->GetAimObjectPoint(&point);
    // The aim point lies 20 along the mount's direction: 5 + 20 x 1.
    EXPECT_FLOAT_EQ(point.x, 25.0f);

    // Another action of higher priority: the fire command changes nothing.
    int32_t higher = -1;
    // Any action that outranks 139 will do; the last one found is kept. If there is none, higher
    // stays -1 and the check below stops the test before it is requested.
    for (int32_t a : charkit::ActionWorld::Actions())
        if (a != 139 && a != 138 && Character::ActionPriority(a) > Character::ActionPriority(139)) higher = a;
    ASSERT_GE(higher, 0);
    c->StopAction(139);
    // A mark that a shot would overwrite, since firing leaves the timer at 1.
    c->SetAimTimer(7);
    ASSERT_NE(c->RequestPlainAction(ActionRequest{higher, 0.0f, 0.0f, 1}), kRefusedAction);
    const float recoil = c->Recoil();
    // Fire is called directly because Shoot would request the idle action first and disturb the
    // higher one.
    EXPECT_FALSE(c->Fire(1, 0.0f));
    EXPECT_EQ(c->AimTimer(), 7u);
    EXPECT_EQ(c->Recoil(), recoil);
}

TEST_F(CombatTest, ThePoseEndsPastTwoHundredFortyTicksWithoutATarget) {
    Character* c = SpawnAt(4, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    c->AddWeapon(1, 2, 0);
    c->CommitWeaponSelection();
    ASSERT_TRUE(Shoot(c));
    // The peak shows that the pose lasted at least 240 ticks, and the 0 after 300 that it ended
    // and was not begun again.
    uint32_t most = 0;
    for (int i = 0; i < 300; ++i) {
        c->Update();
        most = std::max(most, c->AimTimer());
    }
    EXPECT_GE(most, 240u);
    EXPECT_EQ(c->AimTimer(), 0u);
}

// Records each command as command x 10 + its first argument and drops the second: 510 is command
// 51 with 0, 491 is command 49 with 1.
class CombatKitWeaponControl : public WeaponCommandSink {
public:
    void Command(int32_t command, int32_t a, int32_t) override { commands.push_back(command * 10 + a); }
    std::vector<int32_t> commands;
};

TEST_F(CombatTest, WeaponTaskReloadsOrChangesAnEmptyWeapon) {
    Character* c = SpawnAt(4, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    CombatKitWeaponControl control;
    auto* task = static_cast<CharacterTask*>(ObjectFactory::Create(ObjectId::CharacterTask));
    ASSERT_NE(task, nullptr);
    task->Init(c, &control);
    task->Update(1);
    EXPECT_TRUE(control.commands.empty()) << "no weapon";
    c->AddWeapon(1, 1, 0);
    Weapon* w = nullptr;
    c->GetSelectedWeapon(&w);
    ASSERT_NE(w, nullptr);
    task->Update(1);
    EXPECT_TRUE(control.commands.empty()) << "loaded";
    while (w->GetRoundsInClip() > 0) w->Fire();
    // Empty but with rounds left to load: the task must ask for a reload, not for another weapon.
    ASSERT_TRUE(w->CanReload());
    task->Update(1);
    EXPECT_EQ(control.commands, std::vector<int32_t>{510});
    c->RemoveWeaponOfKind(1);
    c->AddWeapon(2, 0, 0);
    // The old pointer belonged to the weapon just removed, so it is fetched again.
    c->GetSelectedWeapon(&w);
    ASSERT_NE(w, nullptr);
    while (w->GetRoundsInClip() > 0) w->Fire();
    ASSERT_FALSE(w->CanReload());
    task->Update(1);
    // The earlier 510 is still in the list, so only the newest entry is compared.
    EXPECT_EQ(control.commands.back(), 491) << "the best usable weapon, fire";
    task->Reset();
    EXPECT_EQ(task->GetCharacter(), nullptr);
    // The task came from the object factory, so it goes back to its pool and is not deleted.
    DestroyPooled(static_cast<RootObject*>(task));
}

// ---- Drawing ----

class DrawTest : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        if (HasFatalFailure()) return;
        constexpr uint16_t base = AnimationController::kHandleBase;
        ASSERT_TRUE(draws.Start({uint16_t(base | animkit::KitRig::kPlayerDrawId),
                                 uint16_t(base | animkit::KitRig::kPedDrawId),
                                 uint16_t(base | animkit::KitRig::kPlayerShadowId)}));
        Camera(0.0f, 1.0f);
    }
    void TearDown() override {
        draws.Stop();
        CombatTest::TearDown();
    }
    // Only x and the field of view vary, so for a character at the origin x is the level distance
    // to the camera.
    void Camera(float x, float fov) {
        draws.View().SetCamera(Mat44::Translation(x, 1.0f, 0.0f));
        draws.View().SetFieldOfView(fov);
    }
    // Makes the choice without drawing anything, at tick offset 0.
    bool Choose(Character* c, Character::DrawCall* call) { return c->ChooseDraw(&draws.View(), 0, call); }

    animkit::DrawReadBack draws;
};

// The drawn position blends from the last snapshot to the transform by
// f = (ticks since the snapshot + tick offset + the clock's fraction) / (ticks + 1).
TEST_F(DrawTest, TheSnapshotBlendFactorIsExact) {
    auto* clock = CreateService<GameClock>(ServiceId::GameClock);
    ASSERT_NE(clock, nullptr);
    // For {3, 1, 0.25} f is (3 + 1 + 0.25) / 4 = 1.0625 and the drawn x is 2.125: with an offset
    // the blend may run past the transform.
    struct Case {
        int updates;
        int32_t offset;
        float fraction;
    } cases[] = {{1, 0, 0.0f}, {1, 0, 0.5f}, {3, 1, 0.25f}, {9, 0, 0.0f}, {9, 2, 0.75f},
                 // the tenth update takes a new snapshot: the blend starts there again
                 {10, 0, 0.5f}};
    for (const Case& k : cases) {
        Character* c = SpawnAt(4, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
        Mat44 moved = c->Transform();
        moved.m[3][0] = 2.0f;
        for (int i = 0; i < k.updates; ++i) {
            c->SetTransformOverride(moved);
            c->Update();
        }
        clock->SetInterpolation(k.fraction);
        // A snapshot is taken every tenth update. After 10 updates the tick count is 0 again and
        // the snapshot already holds x 2, so both ends of the blend are 2.
        const int ticks = k.updates % 10;
        const float from = k.updates < 10 ? 0.0f : 2.0f;
        const float f = (float(ticks) + float(k.offset) + k.fraction) / (float(ticks) + 1.0f);
        Character::DrawCall call;
        ASSERT_TRUE(c->ChooseDraw(&draws.View(), k.offset, &call));
        EXPECT_FLOAT_EQ(call.world.m[3][0], from + (2.0f - from) * f) << k.updates << " " << k.offset << " " << k.fraction;
        EXPECT_EQ(call.world.m[3][2], 0.0f);
    }
    ServiceTable::Destroy(ServiceId::GameClock);
}

TEST_F(DrawTest, LevelsByFieldOfViewTimesDistanceThenNothing) {
    Character* c = SpawnAt(4, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    c->SetDetailMode(0);
    const int32_t* words = c->DetailFlags();
    // The level goes by x times fov, and -1 means not drawn: 100 x 0.09 = 9 is still level 0,
    // while 110 x 1 is past the last level.
    struct Case {
        float x, fov;
        int level;
    } cases[] = {{9.4f, 1.0f, 0}, {9.5f, 1.0f, 1}, {25.1f, 1.0f, 1}, {25.2f, 1.0f, 2},
                 {109.9f, 1.0f, 2}, {110.0f, 1.0f, -1}, {100.0f, 0.09f, 0}, {50.0f, 0.0f, 0}};
    for (const Case& k : cases) {
        Camera(k.x, k.fov);
        Character::DrawCall call;
        const bool drawn = Choose(c, &call);
        // This has to stop the test on a mismatch: a draw at level -1 would index before the flag
        // words.
        ASSERT_EQ(drawn, k.level >= 0) << k.x << " " << k.fov;
        if (drawn) {
            // Bit 64 depends on daylight, not on the level, so it is masked out on both sides.
            EXPECT_EQ(call.flags & ~64u, uint32_t(words[k.level]) & ~64u) << k.x << " " << k.fov;
        }
    }
    Camera(0.0f, 1.0f);
    Character::DrawCall call;
    c->SetDetailMode(4);
    ASSERT_TRUE(Choose(c, &call));
    EXPECT_EQ(call.flags & ~64u, 32u) << "the shadow alone";
    // Mode 3 holds the third level's flags even with the camera right beside him, where mode 0
    // would choose the first.
    c->SetDetailMode(3);
    ASSERT_TRUE(Choose(c, &call));
    EXPECT_EQ(call.flags & ~64u, uint32_t(words[2]) & ~64u);
    c->SetDetailMode(5);
    EXPECT_FALSE(Choose(c, &call));

    // Beyond the far level nothing is drawn and no arrows go out.
    KitAimObject mount;
    c->AddWeapon(1, 2, 0);
    c->SetAimObject(&mount, 0);
    c->SetDetailMode(0);
    Camera(200.0f, 1.0f);
    c->Render(&draws.View(), 0);
    EXPECT_EQ(ports->Count("arrow"), 0);
    // Mode 2: no body, arrows only.
    c->SetDetailMode(2);
    // Starts an empty frame, so the records checked below come from this render alone. The camera
    // is still 200 away, so mode 2 sends its arrow beyond the far level too.
    draws.NewFrame();
    c->Render(&draws.View(), 0);
    EXPECT_EQ(ports->Count("arrow"), 1);
    EXPECT_TRUE(draws.Records(0).empty());
    EXPECT_EQ(c->DetailModeDrawn(), 2);
}

TEST_F(DrawTest, SeatedInACarCulledAtADistanceFlagsAndTheHeldWeapon) {
    Character* c = SpawnAt(4, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    c->SetDriveMode(1);
    Character::DrawCall call;
    Camera(21.0f, 1.2f);
    EXPECT_FALSE(Choose(c, &call)) << "a car seat 21 away";
    // The distance stays at 21 and only the field of view narrows, so the cull depends on both.
    Camera(21.0f, 0.9f);
    EXPECT_TRUE(Choose(c, &call)) << "a zoomed view";
    Camera(21.0f, 1.2f);
    // Each of the two exceptions is switched off again before the next check, so that each is
    // shown to work by itself.
    c->SetDrawOverride(1);
    EXPECT_TRUE(Choose(c, &call));
    c->SetDrawOverride(0);
    c->SetAlwaysDrawn(1);
    EXPECT_TRUE(Choose(c, &call));
    c->SetAlwaysDrawn(0);
    c->SetDriveMode(5);
    ASSERT_TRUE(Choose(c, &call)) << "bikes are never culled so";
    // Handed over by address, and 0 stands for no daylight.
    uint8_t night = 0;
    c->SetDaylightFlag(&night);
    Camera(0.0f, 1.0f);
    ASSERT_TRUE(Choose(c, &call));
    EXPECT_EQ(call.flags & 64u, 0u) << "no night flag on a bike";
    c->SetDriveMode(0);
    ASSERT_TRUE(Choose(c, &call));
    EXPECT_EQ(call.flags & 64u, 64u) << "without daylight off a bike";

    uint8_t day = 1;
    c->SetDaylightFlag(&day);
    ASSERT_TRUE(Choose(c, &call));
    EXPECT_EQ(call.flags & 64u, 0u);
    EXPECT_FALSE(call.attachment);
    // The day flag is still set here, so bit 64 comes from swimming alone.
    c->SetAnimCondition(Character::kSwimming);
    ASSERT_TRUE(Choose(c, &call));
    EXPECT_EQ(call.flags & 64u, 64u) << "swimming";
    c->SetAnimCondition(Character::kStanding);

    c->AddWeapon(12, 1, 0);
    c->CommitWeaponSelection();
    ASSERT_EQ(c->GetActiveKind(), 12);
    ASSERT_TRUE(Choose(c, &call));
    EXPECT_TRUE(call.attachment);
    EXPECT_EQ(call.codeC, 57u);
    EXPECT_EQ(call.codeD, 23u);
    EXPECT_EQ(call.bone, 0xA36C8FDBu);
    // Kind 12 has to go first, so that kind 3 is the weapon committed and the call shows its own
    // code and bone.
    c->RemoveAllWeapons();
    c->AddWeapon(3, 1, 0);
    c->CommitWeaponSelection();
    ASSERT_TRUE(Choose(c, &call));
    EXPECT_EQ(call.codeD, 3u);
    EXPECT_EQ(call.bone, 0x873F08AFu);

    draws.NewFrame();
    draws.View().SetCamera(Mat44::Identity());
    c->SetPosition(Vec4(2.0f, 0.0f, 3.0f, 1.0f));
    population->Render(&draws.View());
    EXPECT_FALSE(draws.Skinned(0).empty()) << "the population draws its characters";
}

TEST_F(DrawTest, ArrowColoursByTheCategoryOnTheLine) {
    Character* c = SpawnAt(0, Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    const Vec4 o(0.0f, 1.0f, 0.0f, 1.0f), d(0.0f, 0.0f, 1.0f, 0.0f);
    float colour[4];
    const std::vector<float> red = {1, 0, 0, 1}, blue = {0, 0, 1, 1}, white = {1, 1, 1, 1};
    // Returns a copy of the four floats, so a later call does not change an earlier result.
    auto colourOf = [&]() {
        EXPECT_TRUE(c->GetTargetArrowColour(o, d, 1, colour));
        return std::vector<float>(colour, colour + 4);
    };
    EXPECT_EQ(colourOf(), white) << "nobody";
    // At y 0.7 his chest is at 1, the height of the line that starts at o and runs along z.
    Character* four = SpawnAt(4, Vec4(0.0f, 0.7f, 6.0f, 1.0f));
    EXPECT_EQ(colourOf(), red) << "category 4";
    // The next character stands on the same spot, so this one must be gone for category 5 to
    // decide the colour.
    population->Release(four);
    SpawnAt(5, Vec4(0.0f, 0.7f, 6.0f, 1.0f));
    EXPECT_EQ(colourOf(), blue) << "category 5";
}

}  // namespace
