/*
 * Drives the resolver of shots and blasts against a scripted world and checks what it sends out:
 * hits on characters, damage to parts, pushes on bodies, sounds, effects and pursuit notices. A
 * test places characters and vehicles in the kit, queues answers for the coming ray casts in
 * kit.world.rays, fires or explodes, then compares the kit's log and its recorded casts, damages
 * and hits. The log keeps the order of calls, so comparing whole lists also fixes the sequence.
 * Records pile up across calls, so loops over cases clear what they compare. Ports and services
 * are process-wide and must be put back.
 */
#include "session/ImpactResolver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/SessionPorts.h"
#include "core/ImplementationSwitch.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "kit/ContactStandIns.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "session/RumbleEffects.h"
#include "session/kit/ShotKit.h"
#include "world/LevelServiceFaces.h"
#include "world/ThrownCharges.h"

namespace {

// Directions carry w 0 and positions w 1. Along +z a hit distance d from the default origin lies
// at (0, 0.5, d), which is how the points in the expected logs are read.
const Vec4 kForward(0, 0, 1, 0);

// A resolver on the kit's world, with the kit's pair listeners and alarm point installed.
struct ImpactFixture : ::testing::Test {
    // The members are built before this body runs, so the ports in force earlier are already
    // copied into saved when Install replaces them.
    ImpactFixture() {
        resolver.SetWorld(&kit.world);
        GameplayPorts ports;
        ports.pairListeners = &pairs;
        ports.alarm = &alarm;
        GameplayPorts::Install(ports);
    }
    // This body runs before the members are destroyed, so the installed ports stop pointing at
    // pairs and alarm while both still exist.
    ~ImpactFixture() override { GameplayPorts::Install(saved); }

    // The default origin is 0.5 up, which is head height for a character standing at y 0, and a
    // null shooter appears in the log as "none".
    ShotRecord Shot(uint32_t kind, HittableCharacter* shooter = nullptr, const Vec4& origin = Vec4(0, 0.5f, 0, 1),
                    const Vec4& direction = kForward) {
        ShotRecord shot;
        shot.origin = origin;
        shot.direction = direction;
        shot.weaponKind = kind;
        shot.shooter = shooter;
        return shot;
    }
    // The blast sits at the world origin, so the position of a character, part or vehicle is also
    // its offset from the centre, and the expected impacts can be read straight from it.
    BlastRecord Blast(float strength, float radius, uint32_t kind = 8, uint32_t variant = 2) {
        BlastRecord blast;
        blast.position = Vec4(0, 0, 0, 1);
        blast.strength = strength;
        blast.radius = radius;
        blast.kind = kind;
        blast.variant = variant;
        return blast;
    }
    // Compares the whole line, so a logged call with other arguments does not count as found.
    bool Logged(const std::string& line) const {
        for (const std::string& l : kit.log.lines)
            if (l == line) return true;
        return false;
    }

    // Stands first among the members because initialisation follows declaration order and the copy
    // has to be taken before the constructor body installs new ports.
    const GameplayPorts saved = GameplayPorts::Installed();
    ShotStandIns kit;
    KitContactListenerSet pairs;
    KitAlarmPoints alarm;
    // Declared last and so destroyed first, while the kit's world that SetWorld gave it is still
    // alive.
    ImpactResolver resolver;
};

// ---- Shots ----

TEST(ImpactResolverTestShot, HitZonesOfACharacterAtTheOrigin) {
    // The target stands at the origin. The body zone reaches from 1.0 below it up to the head and
    // 0.3 to each side. The head zone starts above 0.45, ends between 0.6 and 0.7 and is narrower:
    // 0.3 aside at 0.5 up is a body hit, while 0.3 aside at 0.6 up hits nothing.
    struct Case {
        const char* what;
        Vec4 origin;
        Vec4 direction;
        float distance;  // kMiss for a miss
        bool head;
    };
    const float miss = ImpactResolver::kMiss;
    // A head hit needs a distance below 30: the same line of fire gives the head at 29.9 and the
    // body at 30.0. A target behind the muzzle or at distance 0 is a miss.
    const Case cases[] = {
        {"head at 29.9", Vec4(0, 0.5f, -29.9f, 1), kForward, 29.9f, true},
        {"no head hit at 30", Vec4(0, 0.5f, -30.0f, 1), kForward, 30.0f, false},
        {"0.45 up is the body", Vec4(0, 0.45f, -5.0f, 1), kForward, 5.0f, false},
        {"0.6 up is the head", Vec4(0, 0.6f, -5.0f, 1), kForward, 5.0f, true},
        {"0.7 up misses", Vec4(0, 0.7f, -5.0f, 1), kForward, miss, false},
        {"0.3 aside at the feet", Vec4(0.3f, -1.0f, -5.0f, 1), kForward, 5.0f, false},
        {"0.3 aside at 0.5 up", Vec4(-0.3f, 0.5f, -5.0f, 1), kForward, 5.0f, false},
        {"0.3 aside at 0.6 up misses", Vec4(0.3f, 0.6f, -5.0f, 1), kForward, miss, false},
        {"below the feet", Vec4(0, -1.01f, -5.0f, 1), kForward, miss, false},
        {"0.31 aside", Vec4(0.31f, 0, -5.0f, 1), kForward, miss, false},
        {"aiming away", Vec4(0, 0.5f, -0.5f, 1), Vec4(0, 0, -1, 0), miss, false},
        {"from the position itself", Vec4(0, 0, 0, 1), kForward, miss, false},
    };
    for (const Case& c : cases) {
        const auto test = ImpactResolver::TestShot(c.origin, c.direction, Vec4(0, 0, 0, 1));
        EXPECT_FLOAT_EQ(test.distance, c.distance) << c.what;
        EXPECT_EQ(test.headHit, c.head) << c.what;
    }
}

TEST(ImpactResolverTestShot, HitDirectionMarkersAtTheQuarterBoundaries) {
    const float pi = kPi;
    // Headings are in radians, and each quarter owns its upper boundary: -0.75 pi still gives 1,
    // -0.25 pi gives 0, 0.25 pi gives 3 and 0.75 pi gives 2. Marker 1 covers the quarter that
    // spans the wrap, so pi and -pi agree.
    const struct {
        float heading;
        int32_t marker;
    } cases[] = {{-pi, 1},       {-0.75f * pi, 1}, {-0.7f * pi, 0}, {-0.25f * pi, 0}, {0.0f, 3},
                 {0.25f * pi, 3}, {0.3f * pi, 2},  {0.75f * pi, 2}, {0.8f * pi, 1},   {pi, 1}};
    for (const auto& c : cases) EXPECT_EQ(ImpactResolver::HitDirectionMarker(c.heading), c.marker) << c.heading;
}

TEST(ImpactResolverTestShot, PuffPresetsBySurface) {
    // Runs from -1 to 29 so that a negative surface and numbers past the highest listed one, 23,
    // are asked for too.
    for (int32_t surface = -1; surface < 30; ++surface) {
        // A surface in none of the lists below keeps this value: 4, for example, has no puff. The
        // lists share no number, so the order of the checks does not matter.
        int32_t expected = ImpactResolver::kNoPuff;
        for (int32_t s : {0, 1, 6, 8, 9, 14, 18, 23})
            if (surface == s) expected = 2;
        if (surface == 2) expected = 1;
        if (surface == 3 || surface == 5 || surface == 7) expected = 0;
        EXPECT_EQ(ImpactResolver::PuffPreset(surface), expected) << surface;
    }
}

TEST_F(ImpactFixture, TheNearestCharacterInRangeTakesTheShotAndTiesGoToTheEarlier) {
    // The shooter stands right under the muzzle. The two targets at 20 differ in name and
    // category, and the one at 150 lies beyond the range of 100.
    KitShotCharacter* shooter = kit.AddCharacter("shooter", Vec4(0, 0, 0, 1), 3);
    KitShotCharacter* first = kit.AddCharacter("first", Vec4(0, 0, 20, 1), 1);
    KitShotCharacter* tied = kit.AddCharacter("tied", Vec4(0, 0, 20, 1), 2);
    kit.AddCharacter("far", Vec4(0, 0, 150, 1), 1);
    resolver.Fire(Shot(1, shooter));
    EXPECT_EQ(first->hits.size(), 1u);
    EXPECT_TRUE(tied->hits.empty());
    EXPECT_TRUE(shooter->hits.empty()) << "never the shooter";
    // ASSERT leaves the test when the hit is absent. The EXPECT above would carry on and let
    // hits[0] read past the end.
    ASSERT_EQ(first->hits.size(), 1u);
    EXPECT_EQ(first->hits[0].amount, kit.damage);
    EXPECT_EQ(first->hits[0].object, shooter);
    EXPECT_EQ(first->hits[0].oneShot, 0);
    ASSERT_EQ(kit.world.casts.size(), 1u);
    EXPECT_EQ(kit.world.casts[0].ray.length, 20.0f) << "the ray stops at the target";
    EXPECT_EQ(kit.world.casts[0].steps, 3) << "1 + floor(20 / 10)";
    EXPECT_EQ(kit.world.casts[0].ray.mask, 511);
    ASSERT_EQ(kit.damageQueries.size(), 1u);
    // The damage is asked for with the distance to the target, and for a character the shot itself
    // goes along with the query. A breakable part is asked for without it.
    EXPECT_EQ(kit.damageQueries[0].distance, 20.0f);
    EXPECT_TRUE(kit.damageQueries[0].withShot);
    EXPECT_TRUE(Logged("pursuit.character shooter first"));
    EXPECT_TRUE(Logged("voice.cry (0 0 20)"));
    EXPECT_EQ(kit.log.Count("pursuit.fired"), 0) << "a character hit ends the shot";

    // Entries 1 and 2 are the two targets, since the shooter was added first. At 101 they stand
    // just one unit past the range.
    kit.characters[1]->position = Vec4(0, 0, 101, 1);
    kit.characters[2]->position = Vec4(0, 0, 101, 1);
    kit.log.Clear();
    resolver.Fire(Shot(1, shooter));
    // The sum is still the single hit of the first shot, because the hit lists were not cleared in
    // between.
    EXPECT_EQ(first->hits.size() + tied->hits.size(), 1u) << "beyond the range of 100 nobody";
    // With no target the ray runs the full range, and the steps follow the same rule as before: 1
    // + floor(100 / 10) = 11. The casts were not cleared, so the newest is read from the back.
    EXPECT_EQ(kit.world.casts.back().ray.length, 100.0f);
    EXPECT_EQ(kit.world.casts.back().steps, 11);
}

TEST_F(ImpactFixture, AWallBeforeTheCharacterTakesTheShot) {
    KitShotCharacter* target = kit.AddCharacter("target", Vec4(0, 0, 20, 1), 1);
    // The bytes mean nothing here: the address identifies the part that the ray met. It is not
    // entered in kit.world.parts, so no part damage appears in the log.
    static const uint8_t wall[32] = {};
    // The wall at 12 is nearer than the character at 20. The hit point becomes (0, 0.5, 0) + 12 *
    // (0, 0, 1) = (0, 0.5, 12), and surface 7 selects puff preset 0.
    kit.world.rays.push_back(KitImpactWorld::Hit(12.0f, 7, nullptr, wall, Vec4(0, 0, -1, 0)));
    resolver.Fire(Shot(1));
    EXPECT_TRUE(target->hits.empty());
    const std::vector<std::string> expected = {
        "sound.at 1 (0 0.5 0)", "traffic.line (0 0.5 0) (0 0 1)", "population.alert (0 0.5 0)",
        "sound.kind 7 (0 0.5 12)", "effects.puff 0 (0 0.5 12) (0 0 -1)", "effects.mark (0 0.5 12) (0 0 -1) 0.07",
        "pursuit.fired none"};
    EXPECT_EQ(kit.log.lines, expected);
}

TEST_F(ImpactFixture, ClassifyShotAnswersTheFirstCharactersCategoryLessOne) {
    // 12 is the answer for "nobody to report". It cannot be mistaken for a category here, since
    // the highest one tried, 12, answers 11. The player's category 0 answers 12 as well instead of
    // -1.
    struct Case {
        const char* what;
        uint32_t kind;
        int32_t category;
        bool dead;
        float wall;        // hit distance of the world ray, 0: nothing
        bool vehicleWall;  // the thing hit is a vehicle's body
        int32_t answer;
    };
    const Case cases[] = {
        {"category 1", 1, 1, false, 0, false, 0},     {"category 5", 3, 5, false, 0, false, 4},
        {"category 12", 1, 12, false, 0, false, 11},  {"the player", 1, 0, false, 0, false, 12},
        {"kind 8", 8, 3, false, 0, false, 12},        {"dead", 1, 3, true, 0, false, 12},
        {"a wall first", 1, 3, false, 9, false, 12},  {"a vehicle first confirms", 1, 3, false, 9, true, 2},
        {"kind 10 as any", 10, 3, false, 0, false, 2}, {"at the target exactly", 1, 3, false, 20, false, 2},
    };
    KitShotVehicle* car = kit.AddVehicle("car", Vec4(0, 0, 9, 1));
    PhysBody* carBody = kit.BodyOf(car);
    for (const Case& c : cases) {
        // Empties the lists that are searched for targets. Otherwise the character of the previous
        // case would still stand at the same 20 and, being earlier, win the tie.
        for (auto& list : kit.lists) list.clear();
        kit.world.casts.clear();
        KitShotCharacter* character = kit.AddCharacter("c", Vec4(0, 0, 20, 1), c.category);
        character->dead = c.dead;
        // A wall of 0 queues nothing, so the cast meets nothing. At 9 an ordinary surface blocks
        // the answer while a vehicle's body does not, and a hit at exactly 20 is not nearer than
        // the target and leaves it valid.
        if (c.wall > 0) kit.world.rays.push_back(KitImpactWorld::Hit(c.wall, 3, c.vehicleWall ? carBody : nullptr));
        EXPECT_EQ(resolver.ClassifyShot(Shot(c.kind)), c.answer) << c.what;
        // Classifying asks the same question as firing but must not hurt anybody.
        EXPECT_TRUE(character->hits.empty()) << c.what;
        // Kind 8 is turned away before any ray is cast, and a dead character leaves no target to
        // cast at. The player does cost a ray, although the answer is 12 again.
        EXPECT_EQ(kit.world.casts.size(), c.kind == 8 || c.dead ? 0u : 1u) << c.what;
    }
    for (auto& list : kit.lists) list.clear();
    // A dead character in front is passed over for the live one behind it.
    KitShotCharacter* dead = kit.AddCharacter("dead", Vec4(0, 0, 10, 1), 2);
    dead->dead = true;
    kit.AddCharacter("behind", Vec4(0, 0, 30, 1), 6);
    EXPECT_EQ(resolver.ClassifyShot(Shot(1)), 5);
    // Classifying uses a single step whatever the distance. Fire would use 1 + floor(30 / 10) = 4
    // for the same ray.
    EXPECT_EQ(kit.world.casts.back().steps, 1);
    EXPECT_EQ(kit.world.casts.back().ray.length, 30.0f);
}

TEST_F(ImpactFixture, TheShotgunScattersFivePelletsFromItsOwnGenerator) {
    // A second generator with the same seed gives the words to expect. They have to be compared
    // before the shot, because scattering the pellets draws from the resolver's generator and
    // changes its state.
    LaggedFibRng reference;
    reference.Seed(123435);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(resolver.Generator()->Word(i), reference.Word(i)) << "seeded 123435";
    resolver.Fire(Shot(4));
    // One ray per pellet. No answers are queued, so all five fly on without a hit, and the casts
    // stand in firing order, which the golden table relies on.
    ASSERT_EQ(kit.world.casts.size(), 5u);
    // Golden directions of the five pellets of the first shot along +z (worked out apart from
    // the code: the generator's words, x 2^-31 - 1, x 0.045, added and renormalised in floats).
    const float golden[5][3] = {{-0.0103172809f, -0.0206475146f, 0.999733567f},
                                {0.00857363921f, -0.0272522457f, 0.999591768f},
                                {0.0256587211f, -0.0251398981f, 0.999354601f},
                                {-0.0197343566f, -0.0204590391f, 0.99959594f},
                                {0.0189889632f, -0.014244793f, 0.999718189f}};
    for (int i = 0; i < 5; ++i) {
        const Vec4& d = kit.world.casts[i].ray.direction;
        // The tolerance covers rounding in the last digits. A single extra or missing draw would
        // shift the sequence and change the directions by far more.
        EXPECT_NEAR(d.x, golden[i][0], 1e-6f) << i;
        EXPECT_NEAR(d.y, golden[i][1], 1e-6f) << i;
        EXPECT_NEAR(d.z, golden[i][2], 1e-6f) << i;
        EXPECT_NEAR(d.Length(), 1.0f, 1e-6f) << i;
        EXPECT_GT(std::fabs(d.x) + std::fabs(d.y), 0.0f) << "even the first pellet is scattered";
    }
    // z must be exactly 1, which also shows that the given direction passes through without being
    // scattered or rescaled.
    for (uint32_t kind : {1u, 3u}) {
        kit.world.casts.clear();
        resolver.Fire(Shot(kind));
        ASSERT_EQ(kit.world.casts.size(), 1u) << kind;
        EXPECT_EQ(kit.world.casts[0].ray.direction.z, 1.0f) << "other kinds fire one unscattered pellet";
    }
}

TEST_F(ImpactFixture, ChargesAreThrownAndSilentKindAlertsNobody) {
    // The speed is the last number of the debris.proximity line, so the 6 there shows that the
    // caller's parameters were handed on.
    ProximityChargeParams params;
    params.speed = 6.0f;
    // Kind 8 throws a fused charge and reports an explosion instead of a shot fired. Kind 10
    // throws only when the shot carries parameters; without them the muzzle sound, traffic and
    // alert still happen, and nothing is thrown. Kind 2 casts a ray like a gun but leaves out the
    // population alert.
    struct Case {
        uint32_t kind;
        const ProximityChargeParams* charge;
        std::vector<std::string> log;
        size_t rays;
    };
    const Case cases[] = {
        {8, nullptr,
         {"sound.at 8 (0 0.5 0)", "traffic.line (0 0.5 0) (0 0 1)", "population.alert (0 0.5 0)",
          "debris.fused (0 0.5 0) (0 0 1)", "pursuit.explosion none"},
         0},
        {10, &params,
         {"sound.at 10 (0 0.5 0)", "traffic.line (0 0.5 0) (0 0 1)", "population.alert (0 0.5 0)",
          "debris.proximity (0 0.5 0) (0 0 1) 6"},
         0},
        {10, nullptr, {"sound.at 10 (0 0.5 0)", "traffic.line (0 0.5 0) (0 0 1)", "population.alert (0 0.5 0)"}, 0},
        {2, nullptr, {"sound.at 2 (0 0.5 0)", "traffic.line (0 0.5 0) (0 0 1)", "pursuit.fired none"}, 1},
    };
    for (const Case& c : cases) {
        kit.log.Clear();
        kit.world.casts.clear();
        ShotRecord shot = Shot(c.kind);
        shot.charge = c.charge;
        resolver.Fire(shot);
        EXPECT_EQ(kit.log.lines, c.log) << c.kind;
        EXPECT_EQ(kit.world.casts.size(), c.rays) << c.kind;
        // The kind is remembered even when kind 10 came without parameters and threw nothing.
        EXPECT_EQ(resolver.LastWeaponKind(), c.kind);
    }
}

TEST_F(ImpactFixture, APlayerShooterRumblesWithTheFadingPulse) {
    SessionLog rumbleLog;
    KitRumbleOutput output(&rumbleLog);
    // The switch is process-wide, so the value found here is kept and restored below.
    const uint32_t savedMode = ImplementationSwitch::Current(GetGlobalSwitchId());
    ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    RumbleEffects rumble;
    rumble.InitWith(&output);
    ServiceTable::Set(ServiceId::RumbleEffects, &rumble);
    KitShotCharacter* player = kit.AddCharacter("player", Vec4(0, 0, 0, 1), 0);
    KitShotCharacter* other = kit.AddCharacter("other", Vec4(5, 0, 0, 1), 4);
    // A shooter of category 4 gives no rumble. Only the second shot, fired by category 0, may add
    // a call.
    resolver.Fire(Shot(1, other));
    EXPECT_TRUE(output.calls.empty());
    resolver.Fire(Shot(1, player));
    // The service and the switch are put back before the assertions, because a failing ASSERT
    // returns at once. The table would then keep a pointer to a local object that no longer
    // exists.
    ServiceTable::Clear(ServiceId::RumbleEffects);
    ImplementationSwitch::Select(GetGlobalSwitchId(), savedMode);
    ASSERT_EQ(output.calls.size(), 1u);
    EXPECT_EQ(output.calls[0].player, 0);
    EXPECT_EQ(output.calls[0].envelope, RumbleEffects::kFadingPulse);
    EXPECT_EQ(output.calls[0].flags, 0u);
}

TEST_F(ImpactFixture, APlayerHitShowsTheMarkerOfTheShotsSide) {
    KitShotCharacter* player = kit.AddCharacter("player", Vec4(0, 0, 0, 1), 0);
    KitShotCharacter* shooter = kit.AddCharacter("gunman", Vec4(0, 0, 0, 1), 5);
    // The shot from x -10 flies along +x, so its heading is atan2(1, 0) = pi/2, and with a player
    // heading of 0 that is marker 2. In the last case 0 - 3 pi is half a turn, and marker 1 comes
    // out whichever sign the half turn gets.
    struct Case {
        Vec4 from;
        float playerHeading;
        int32_t marker;
    };
    // The shot's heading atan2(x, z) of its direction, less the player's.
    const Case cases[] = {{Vec4(0, 0.5f, -10, 1), 0.0f, 3},  // heading 0
                          {Vec4(-10, 0.5f, 0, 1), 0.0f, 2},  // heading pi/2
                          {Vec4(10, 0.5f, 0, 1), 0.0f, 0},   // heading -pi/2
                          {Vec4(0, 0.5f, 10, 1), 0.0f, 1},   // heading pi
                          {Vec4(0, 0.5f, -10, 1), 3.0f * kPi, 1}};
    for (const Case& c : cases) {
        kit.log.Clear();
        player->heading = c.playerHeading;
        Vec4 direction;
        // Aims from the muzzle back at the player. With y set to 0 the ray stays level at 0.5 and
        // meets the player at head height; (-10, 0.5, 0) gives the direction (1, 0, 0).
        direction.NormaliseXyz(Vec4(-c.from.x, 0, -c.from.z, 0));
        shooter->position = c.from;
        resolver.Fire(Shot(1, shooter, c.from, direction));
        EXPECT_TRUE(Logged("hud.flash 0 " + std::to_string(c.marker))) << c.from.x << " " << c.from.z;
    }
    // Every case must really have hit the player, since a shot that missed could not test the
    // marker.
    EXPECT_EQ(player->hits.size(), std::size(cases));
    EXPECT_EQ(kit.log.Count("population.playershot"), 0) << "only the player's shots are told";
    kit.log.Clear();
    // The roles are swapped: the gunman now stands in front of the player's muzzle, and hitting
    // somebody else must show no marker.
    shooter->position = Vec4(0, 0, 30, 1);
    resolver.Fire(Shot(1, player));
    EXPECT_TRUE(Logged("population.playershot gunman"));
    EXPECT_EQ(kit.log.Count("hud.flash"), 0);
}

TEST_F(ImpactFixture, WaterAbsorbsTheShotWithASplashUpAndSurface19) {
    // The open water lies at y -9.875. From y -8.875 the diagonal ray drops 1 while moving 1
    // forward, so it crosses the plane at (0, -9.875, 1). The world is probed there only when the
    // solid hit lies farther away: a hit at distance 1 has dropped just 0.7071, to y -9.58211, and
    // no probe is logged.
    struct Case {
        const char* what;
        Vec4 origin;
        Vec4 direction;
        PhysRayHit hit;
        bool waveWater;
        std::vector<std::string> expected;
    };
    Vec4 down;
    down.NormaliseXyz(Vec4(0, -1, 1, 0));
    const Case cases[] = {
        {"see-through distance", Vec4(0, 0.5f, 0, 1), kForward, KitImpactWorld::Hit(40, 8, nullptr, nullptr,
                                                                                    Vec4(0, 1, 0, 0), 25.0f),
         false,
         {"sound.kind 19 (0 0.5 25)", "effects.puff 2 (0 0.5 25) (0 1 0)", "pursuit.fired none"}},
        {"open water below", Vec4(0, -8.875f, 0, 1), down, KitImpactWorld::Hit(50, 8), true,
         {"water.probe (0 -9.875 1)", "sound.kind 19 (0 -9.875 1)", "effects.puff 2 (0 -9.875 1) (0 1 0)",
          "pursuit.fired none"}},
        {"no water there", Vec4(0, -8.875f, 0, 1), down, KitImpactWorld::Hit(50, 8), false,
         {"water.probe (0 -9.875 1)", "sound.kind 8 (0 -44.2303 35.3553)",
          "effects.puff 2 (0 -44.2303 35.3553) (0 1 0)", "effects.mark (0 -44.2303 35.3553) (0 1 0) 0.07",
          "pursuit.fired none"}},
        {"ground before the plane", Vec4(0, -8.875f, 0, 1), down, KitImpactWorld::Hit(1, 8), true,
         {"sound.kind 8 (0 -9.58211 0.707107)", "effects.puff 2 (0 -9.58211 0.707107) (0 1 0)",
          "effects.mark (0 -9.58211 0.707107) (0 1 0) 0.07", "pursuit.fired none"}},
    };
    for (const Case& c : cases) {
        kit.log.Clear();
        // This is what the probe answers. On false the shot continues to the solid hit at 50,
        // where 50 * 0.7071 = 35.3553 gives the point (0, -44.2303, 35.3553), with its own sound,
        // puff and mark.
        kit.world.water = c.waveWater;
        kit.world.rays.push_back(c.hit);
        resolver.Fire(Shot(3, nullptr, c.origin, c.direction));
        // Drops the muzzle sound, traffic and alert lines, which repeat the origin and direction
        // of the case. What remains is where the shot ended.
        const std::vector<std::string> tail(kit.log.lines.begin() + 3, kit.log.lines.end());
        EXPECT_EQ(tail, c.expected) << c.what;
    }
}

TEST_F(ImpactFixture, SurfaceHitsPuffByTheirTypeAndMarkAlongTheGround) {
    static const uint8_t part[32] = {};
    static const uint8_t hidden[32] = {};
    // An excluded part still gives its surface sound but takes no mark.
    kit.world.excluded[hidden] = true;
    // A unit vector that differs from the normal in the hits below, so the log shows which one was
    // used: a hit with a part record marks along the hit's normal, one without marks along the
    // ground's.
    kit.world.groundNormal = Vec4(0, 0.8f, 0.6f, 0);
    struct Case {
        const char* what;
        PhysRayHit hit;
        std::vector<std::string> expected;
    };
    const Vec4 n(0, 0, -1, 0);
    // Types 4 and 24 have no puff preset, so no puff line is expected for them. A water distance
    // of 0 means the shot starts in the water: it splashes at the muzzle and goes on, while a
    // distance above 0 would end it there.
    const Case cases[] = {
        {"type 2 on a part", KitImpactWorld::Hit(10, 2, nullptr, part, n),
         {"sound.kind 2 (0 0.5 10)", "effects.puff 1 (0 0.5 10) (0 0 -1)", "effects.mark (0 0.5 10) (0 0 -1) 0.07"}},
        {"type 4 on the ground", KitImpactWorld::Hit(10, 4, nullptr, nullptr, n),
         {"sound.kind 4 (0 0.5 10)", "effects.mark (0 0.5 10) (0 0.8 0.6) 0.07"}},
        {"type 24 on an excluded part", KitImpactWorld::Hit(10, 24, nullptr, hidden, n), {"sound.kind 24 (0 0.5 10)"}},
        {"starting inside water", KitImpactWorld::Hit(10, 3, nullptr, part, n, 0.0f),
         {"sound.kind 3 (0 0.5 10)", "effects.puff 2 (0 0.5 0) (0 1 0)", "effects.puff 0 (0 0.5 10) (0 0 -1)",
          "effects.mark (0 0.5 10) (0 0 -1) 0.07"}},
    };
    for (const Case& c : cases) {
        kit.log.Clear();
        kit.world.rays.push_back(c.hit);
        resolver.Fire(Shot(3));
        std::vector<std::string> expected = {"sound.at 3 (0 0.5 0)", "traffic.line (0 0.5 0) (0 0 1)",
                                             "population.alert (0 0.5 0)"};
        // The three lines from firing come first, then those of the surface, and the notice of the
        // shot closes the list.
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.push_back("pursuit.fired none");
        EXPECT_EQ(kit.log.lines, expected) << c.what;
    }
    kit.log.Clear();
    kit.puffsAvailable = 0;
    kit.world.rays.push_back(KitImpactWorld::Hit(10, 2, nullptr, part, n));
    resolver.Fire(Shot(3));
    EXPECT_EQ(kit.log.Count("effects.puff"), 0) << "a dry pool skips the puff";
    EXPECT_EQ(kit.log.Count("effects.mark"), 1);
}

TEST_F(ImpactFixture, ABreakablePartTakesTheShotAndTheRayGoesOn) {
    static const uint8_t window[32] = {};
    static const uint8_t broken[32] = {};
    // The value tells whether the part is already broken: false for the whole window, true for the
    // broken one.
    kit.world.parts[window] = false;
    kit.world.parts[broken] = true;
    // The answers are used in order: the first cast meets the window at 10, the second the ground
    // behind it at 14. Both distances count from the muzzle.
    kit.world.rays.push_back(KitImpactWorld::Hit(10, 3, nullptr, window, Vec4(0, 0, -1, 0)));
    kit.world.rays.push_back(KitImpactWorld::Hit(14, 8, nullptr, nullptr));
    resolver.Fire(Shot(3));
    ASSERT_EQ(kit.world.damages.size(), 1u);
    EXPECT_EQ(kit.world.damages[0].record, window);
    EXPECT_FLOAT_EQ(kit.world.damages[0].impact.z, 10.0f) << "the shot direction x 10";
    EXPECT_EQ(kit.world.damages[0].damage, kit.damage);
    EXPECT_EQ(kit.world.damages[0].body, nullptr);
    ASSERT_EQ(kit.world.casts.size(), 2u);
    EXPECT_EQ(kit.world.casts[1].steps, 1);
    ASSERT_EQ(kit.damageQueries.size(), 1u);
    // For a part the damage depends on the distance of the hit and is asked for without the shot.
    EXPECT_FALSE(kit.damageQueries[0].withShot);
    EXPECT_EQ(kit.damageQueries[0].distance, 10.0f);
    // Past the window the shot leaves a mark but no puff, although surface 8 has a preset.
    const std::vector<std::string> tail(kit.log.lines.end() - 3, kit.log.lines.end());
    const std::vector<std::string> expected = {"pursuit.hit none", "effects.mark (0 0.5 14) (0 1 0) 0.07",
                                               "pursuit.fired none"};
    EXPECT_EQ(tail, expected);

    kit.world.damages.clear();
    kit.world.rays.push_back(KitImpactWorld::Hit(10, 3, nullptr, broken, Vec4(0, 0, -1, 0)));
    resolver.Fire(Shot(3));
    EXPECT_TRUE(kit.world.damages.empty()) << "a broken part takes no more shots";
}

TEST_F(ImpactFixture, AVehicleBodyTakesAPointHitAndAPassThroughReachesTheCharacter) {
    KitShotCharacter* shooter = kit.AddCharacter("shooter", Vec4(0, 0, 0, 1), 0);
    KitShotCharacter* target = kit.AddCharacter("target", Vec4(0, 0, 20, 1), 2);
    KitShotVehicle* car = kit.AddVehicle("car", Vec4(0, 0, 10, 1));
    PhysBody* body = kit.BodyOf(car);
    // The target stands at 20 behind a car hit at 9. If the car lets the shot through, a second
    // cast decides: an answer at 20 is not nearer than the target, which is then hit, while one at
    // 15 blocks it. Water at 4, before the car, stops the shot even though the car would let it
    // pass.
    struct Case {
        const char* what;
        bool passThrough;
        PhysRayHit behind;  // the re-cast
        bool absorbed;
        size_t targetHits;
    };
    const Case cases[] = {
        {"stopped", false, KitImpactWorld::Hit(20, 0), false, 0},
        {"through to the target", true, KitImpactWorld::Hit(20, 0), false, 1},
        {"through, then a wall", true, KitImpactWorld::Hit(15, 0), false, 0},
        {"water before the car", true, KitImpactWorld::Hit(20, 0), true, 0},
    };
    for (const Case& c : cases) {
        kit.log.Clear();
        kit.world.casts.clear();
        pairs.calls.clear();
        target->hits.clear();
        car->passThrough = c.passThrough;
        // The last argument is the distance to water along the ray, and -1 means there is none.
        kit.world.rays.push_back(
            KitImpactWorld::Hit(9, 5, body, nullptr, Vec4(0, 0, -1, 0), c.absorbed ? 4.0f : -1.0f));
        if (c.passThrough) kit.world.rays.push_back(c.behind);
        resolver.Fire(Shot(1, shooter));
        EXPECT_EQ(target->hits.size(), c.targetHits) << c.what;
        ASSERT_EQ(pairs.calls.size(), 1u) << c.what;
        EXPECT_EQ(pairs.calls[0].a, body);
        // A bullet has no body of its own, so the second one of the pair is null. The impact is
        // the shot's direction unscaled, not times 10 as for parts.
        EXPECT_EQ(pairs.calls[0].b, nullptr);
        EXPECT_EQ(pairs.calls[0].impact.z, 1.0f);
        EXPECT_EQ(pairs.calls[0].reserved, 1) << "a bullet";
        // The pair listeners are told even when water stopped the shot, but the car itself takes
        // the point hit only when the shot really reached it.
        EXPECT_EQ(Logged("car.pointhit (0 0.5 9) (0 0 -1) 9"), !c.absorbed) << c.what;
        EXPECT_EQ(kit.log.lines.back(), "pursuit.hit shooter") << c.what;
        EXPECT_EQ(kit.log.Count("pursuit.fired"), 0) << c.what;
        if (c.passThrough && !c.absorbed) {
            ASSERT_EQ(kit.world.casts.size(), 2u) << c.what;
            // The second cast leaves out the car, or it would meet the same body again. Its length
            // is still the full 20 to the target.
            EXPECT_EQ(kit.world.casts[1].ray.ignored, body);
            EXPECT_EQ(kit.world.casts[1].ray.length, 20.0f);
        }
        EXPECT_EQ(kit.log.Count("pursuit.character"), int(c.targetHits)) << c.what;
        // A character reached through a car is reported to the pursuit but does not cry out,
        // unlike one hit directly.
        EXPECT_EQ(kit.log.Count("voice.cry"), 0) << c.what;
    }
}

TEST_F(ImpactFixture, ALooseBodyIsPushedByMassTimes8TimesDamageAtMost300) {
    KitWorld physics;
    KitShapes shapes;
    static const uint8_t piece[32] = {};
    kit.world.parts[piece] = true;
    // The push is min(mass * 8 * damage, 300): 2 * 8 * 0.25 = 4 and 100 * 8 * 0.25 = 200, while
    // 1000 * 8 * 0.25 = 2000 and 50 * 8 * 2 = 800 are both cut to 300.
    struct Case {
        float mass;
        float damage;
        float impulse;
    };
    const Case cases[] = {{2.0f, 0.25f, 4.0f}, {100.0f, 0.25f, 200.0f}, {1000.0f, 0.25f, 300.0f}, {50.0f, 2.0f, 300.0f}};
    for (const Case& c : cases) {
        PhysBody* body = nullptr;
        const Vec4 at(0, 0.5f, 12, 0);
        const Quat q = Quat::Identity();
        ASSERT_EQ(PhysWorld::CreateBody(physics.world, shapes.Get(0), &at, &q, &body), 2);
        PhysBody::SetMass(body, c.mass);
        // The hit below carries no part record. The part is found through the body, whose filter
        // word holds the record's address.
        PhysBody::SetFilterWord(body, reinterpret_cast<intptr_t>(piece));
        kit.damage = c.damage;
        kit.log.Clear();
        kit.world.damages.clear();
        kit.world.rays.push_back(KitImpactWorld::Hit(11, 30, body, nullptr, Vec4(0, 0, -1, 0)));
        resolver.Fire(Shot(3));
        Vec4 velocity;
        PhysBody::GetLinearVelocity(body, &velocity);
        // A body at rest takes an impulse as velocity times mass, which turns the measured speed
        // back into the push. The tolerance is relative because the impulses run from 4 to 300.
        EXPECT_NEAR(velocity.z * c.mass, c.impulse, c.impulse * 1e-5f) << c.mass;
        EXPECT_NEAR(velocity.x, 0.0f, 1e-6f);
        ASSERT_EQ(kit.world.damages.size(), 1u) << "its part takes the damage, broken or not";
        EXPECT_EQ(kit.world.damages[0].body, body);
        // The part's impact is the direction times 10 for each mass, independent of the push given
        // to the body.
        EXPECT_FLOAT_EQ(kit.world.damages[0].impact.z, 10.0f);
        const std::vector<std::string> tail(kit.log.lines.end() - 3, kit.log.lines.end());
        const std::vector<std::string> expected = {
            std::string("part.damage (0 0 10) ") + (c.damage == 2.0f ? "2" : "0.25"), "pursuit.hit none",
            "pursuit.fired none"};
        EXPECT_EQ(tail, expected) << c.mass;
        PhysWorld::DestroyBody(body);
    }
}

// ---- Blasts ----

TEST_F(ImpactFixture, BlastStrengthFallsOffWithDistanceCappedAt1) {
    // The damage is min(1, strength * (1 - distance / radius)). With strength 4 at 0.5 of 10 that
    // is 3.8, cut to 1; with strength 1 at (0, 3, 4) the distance is 5 and the damage 0.5. At the
    // radius nothing is left and no hit is sent, and a radius of 0 or less hurts nobody.
    struct Case {
        const char* what;
        float strength, radius;
        Vec4 at;
        int hits;
        float applied;
    };
    const Case cases[] = {
        {"near the centre of 4.0", 4.0f, 10.0f, Vec4(0.5f, 0, 0, 1), 1, 1.0f},
        {"half the radius of 1.0", 1.0f, 10.0f, Vec4(0, 3, 4, 1), 1, 0.5f},
        {"at the centre", 0.6f, 10.0f, Vec4(0, 0, 0, 1), 1, 0.6f},
        {"at the radius", 1.0f, 10.0f, Vec4(0, 0, 10, 1), 0, 0.0f},
        {"radius 0", 1.0f, 0.0f, Vec4(0, 0, 0, 1), 0, 0.0f},
        {"negative radius", 1.0f, -5.0f, Vec4(0, 0, 1, 1), 0, 0.0f},
    };
    for (const Case& c : cases) {
        // Leaves a single character in reach per case, so the hit count belongs to the one just
        // added.
        for (auto& list : kit.lists) list.clear();
        KitShotCharacter* character = kit.AddCharacter("c", c.at, 4);
        resolver.Explode(Blast(c.strength, c.radius));
        ASSERT_EQ(int(character->hits.size()), c.hits) << c.what;
        if (c.hits == 0) continue;
        EXPECT_FLOAT_EQ(character->hits[0].amount, c.applied) << c.what;
        EXPECT_TRUE(std::isfinite(character->hits[0].amount)) << c.what;
        EXPECT_EQ(character->hits[0].position.x, 0.0f) << "the blast position, the character derives the push";
        EXPECT_EQ(character->hits[0].object, nullptr);
        EXPECT_EQ(character->hits[0].oneShot, 0);
    }
}

TEST_F(ImpactFixture, ABlastPlaysAlarmsPushesAndBreaksPartsWithin) {
    static const uint8_t near[32] = {}, edge[32] = {}, door[32] = {};
    // A made-up address used purely for comparison; it must never be read through.
    PhysBody* doorBody = reinterpret_cast<PhysBody*>(0x1000);
    // The distances are 3, 6 and 3. A part has to lie nearer than the radius of 6, so the second
    // is left out.
    kit.world.nearParts = {{near, Vec4(1, 2, 2, 1)}, {edge, Vec4(0, 6, 0, 1)}, {door, Vec4(-3, 0, 0, 1)}};
    kit.world.linked[door] = doorBody;
    resolver.Explode(Blast(1.5f, 6.0f, 8, 3));
    // The physics blast gets the strength times 10, so 1.5 arrives as 15. The effect takes its
    // number from the variant, 3.
    const std::vector<std::string> head(kit.log.lines.begin(), kit.log.lines.begin() + 3);
    const std::vector<std::string> expected = {"sound.at 9 (0 0 0)", "physics.blast (0 0 0) 6 15",
                                               "effects.explosion 3 (0 0 0)"};
    EXPECT_EQ(head, expected);
    ASSERT_EQ(alarm.points.size(), 1u);
    EXPECT_EQ(alarm.points[0].y, 0.0f);
    ASSERT_GE(kit.ring.spawns.size(), 1u);
    EXPECT_EQ(kit.ring.spawns[0].count, 5);
    EXPECT_EQ(kit.ring.spawns[0].direction.y, 0.125f);
    EXPECT_EQ(kit.ring.spawns[0].speed, 0.015f);
    EXPECT_EQ(kit.ring.spawns[0].jitter, 1);
    EXPECT_EQ(kit.world.collectCapacity, 200);
    ASSERT_EQ(kit.world.damages.size(), 2u) << "the part at 6 of radius 6 is left";
    EXPECT_EQ(kit.world.damages[0].record, near);
    // The impact is the part's offset from the centre times 10, so (1, 2, 2) becomes (10, 20, 20).
    // It is neither normalised nor weakened with distance.
    EXPECT_FLOAT_EQ(kit.world.damages[0].impact.x, 10.0f);
    EXPECT_FLOAT_EQ(kit.world.damages[0].impact.y, 20.0f);
    EXPECT_FLOAT_EQ(kit.world.damages[0].impact.z, 20.0f);
    EXPECT_EQ(kit.world.damages[0].damage, 6000.0f);
    EXPECT_EQ(kit.world.damages[0].body, nullptr);
    EXPECT_EQ(kit.world.damages[1].body, doorBody) << "a part's linked body goes with its record";
    EXPECT_FLOAT_EQ(kit.world.damages[1].impact.x, -30.0f);
}

TEST_F(ImpactFixture, Kind10SparesVehiclesOthersWreckUpTo8Within3Point5) {
    // The vehicles stand 2, 2.24 and 2.83 from the centre, all within the wrecking radius of 3.5,
    // which stays the same although the blast's own radius is 5.
    for (int i = 0; i < 3; ++i) kit.world.vehicles.push_back(kit.AddVehicle("v" + std::to_string(i), Vec4(float(i), 0, 2, 1)));
    KitShotCharacter* bystander = kit.AddCharacter("bystander", Vec4(0, 0, 1, 1), 7);
    // Explode returns the number of vehicles wrecked, so 0 is right here even though the bystander
    // is hurt and the blast's own debris is spawned.
    EXPECT_EQ(resolver.Explode(Blast(1.0f, 5.0f, 10)), 0);
    EXPECT_EQ(kit.log.Count("v0.") + kit.log.Count("v1.") + kit.log.Count("v2."), 0) << "no vehicle wrecked";
    EXPECT_EQ(bystander->hits.size(), 1u) << "characters still hurt";
    EXPECT_EQ(kit.ring.spawns.size(), 1u);

    kit.log.Clear();
    kit.ring.spawns.clear();
    EXPECT_EQ(resolver.Explode(Blast(1.0f, 5.0f, 8)), 3);
    EXPECT_EQ(kit.world.vehicleCapacity, 8);
    EXPECT_EQ(kit.world.vehicleRadius, 3.5f);
    EXPECT_EQ(kit.log.Count("v0.explode") + kit.log.Count("v1.explode") + kit.log.Count("v2.explode"), 3);
    // One spawn belongs to the blast and one to each wrecked vehicle. The last is for the vehicle
    // at (2, 0, 2), and its direction is that offset times 0.0625, so 0.125 on x and z.
    ASSERT_EQ(kit.ring.spawns.size(), 4u);
    EXPECT_EQ(kit.ring.spawns[3].count, 15);
    EXPECT_FLOAT_EQ(kit.ring.spawns[3].direction.x, 2.0f * 0.0625f);
    EXPECT_FLOAT_EQ(kit.ring.spawns[3].direction.z, 2.0f * 0.0625f);
    EXPECT_EQ(kit.ring.spawns[3].point.x, 2.0f);
    EXPECT_EQ(kit.ring.spawns[3].speed, 0.015f);

    // Takes away both the debris ring and the effect service, so the wrecking has to manage
    // without either.
    kit.hasRing = false;
    kit.Drop(ServiceId::EffectManager);
    EXPECT_EQ(resolver.Explode(Blast(1.0f, 5.0f, 8)), 3) << "without effects the blast still wrecks";
}

// ---- The service ----

TEST(ImpactResolverService, CreatedByIdItRegistersItsFaceAndTheAppPortReachesIt) {
    // The kit comes first so that its services are in place when the resolver is created and
    // outlive it.
    ShotStandIns kit;
    EXPECT_EQ(LevelFaces<ExplosionFace>::Get(ServiceId::ImpactResolver), nullptr);
    auto* resolver = CreateService<ImpactResolver>(ServiceId::ImpactResolver);
    ASSERT_NE(resolver, nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::ImpactResolver), resolver);
    ASSERT_NE(LevelFaces<ExplosionFace>::Get(ServiceId::ImpactResolver), nullptr);
    resolver->SetWorld(&kit.world);
    KitShotVehicle* car = kit.AddVehicle("car", Vec4(1, 0, 0, 1));
    kit.world.vehicles.push_back(car);

    // A fuel explosion through the vehicles' side, a charge's fuse through the world's.
    VehicleBlasts& vehicles = ImpactResolverPort::Shared();
    // The same shared port seen through its two interfaces. Both calls must end up in the one
    // registered resolver.
    ExplosionSink& world = ImpactResolverPort::Shared();
    // Kind 8 at strength 0.8 logs 8 and wrecks the car at distance 1. Kind 10 at strength 1.0 logs
    // 10 and leaves the car alone, which is why car.explode is counted once.
    vehicles.Explode(Vec4(0, 0, 0, 1), 0.8f, 7.5f, 8, 2);
    world.Explode(Vec4(0, 0, 0, 1), 1.0f, 10.0f, 10, 2);
    const std::vector<std::string> blasts = {"physics.blast (0 0 0) 7.5 8", "physics.blast (0 0 0) 10 10"};
    std::vector<std::string> seen;
    for (const std::string& line : kit.log.lines)
        if (line.rfind("physics.blast", 0) == 0) seen.push_back(line);
    EXPECT_EQ(seen, blasts);
    EXPECT_EQ(kit.log.Count("car.explode"), 1) << "the kind-10 blast spares the car";

    // Destroys the resolver, so the local pointer must not be used from here on. The port
    // references stay valid, and calling them without a registered face has no effect.
    ServiceTable::Destroy(ServiceId::ImpactResolver);
    EXPECT_EQ(LevelFaces<ExplosionFace>::Get(ServiceId::ImpactResolver), nullptr) << "the face goes with it";
    kit.log.Clear();
    vehicles.Explode(Vec4(0, 0, 0, 1), 0.8f, 7.5f, 8, 2);
    EXPECT_TRUE(kit.log.lines.empty());
}

TEST(ImpactResolverService, WithoutAnyServiceAShotAndABlastDoNothingHarmful) {
    ImpactResolver resolver;
    SessionLog log;
    KitImpactWorld world(&log);
    resolver.SetWorld(&world);
    ShotRecord shot;
    shot.origin = Vec4(0, 1, 0, 1);
    shot.direction = kForward;
    // The five-pellet kind is used, so a single pellet that still cast a ray would show in the
    // count.
    shot.weaponKind = 4;
    resolver.Fire(shot);
    EXPECT_EQ(world.casts.size(), 0u) << "range 0 without weapon data: no ray";
    EXPECT_EQ(resolver.ClassifyShot(shot), 12);
    BlastRecord blast;
    blast.radius = 5.0f;
    blast.strength = 1.0f;
    world.vehicles.clear();
    // The scripted world logs blasts into its log; without one the live world is used.
    ImpactResolver live;
    // No vehicles are wrecked, and the call returns normally although no services are registered.
    EXPECT_EQ(live.Explode(blast), 0);
}

}  // namespace

namespace {

// The live world below: a real ray of the physics world finds a loose box and pushes it.
TEST(ImpactResolverService, OnTheLiveWorldARealRayFindsAndPushesALooseBody) {
    // SetWorld is not called, so the resolver works on the live world. The box is centred at 12
    // and the ray meets it at 11, on its near face.
    KitWorld physics;
    KitShapes shapes;
    PhysBody* box = nullptr;
    const Vec4 at(0, 0.5f, 12, 0);
    const Quat q = Quat::Identity();
    ASSERT_EQ(PhysWorld::CreateBody(physics.world, shapes.Get(0), &at, &q, &box), 2);
    // The box was created after the world, so its bounds are refreshed before a ray looks for it.
    PhysWorld::RefreshBroadphaseBounds(physics.world);
    PhysBody::SetMass(box, 2.0f);
    ShotStandIns kit;
    ImpactResolver resolver;
    ShotRecord shot;
    shot.origin = Vec4(0, 0.5f, 0, 1);
    shot.direction = kForward;
    shot.weaponKind = 3;
    resolver.Fire(shot);
    const std::vector<std::string> expected = {"sound.at 3 (0 0.5 0)", "traffic.line (0 0.5 0) (0 0 1)",
                                               "population.alert (0 0.5 0)", "sound.kind 1 (0 0.5 11)",
                                               "effects.puff 2 (0 0.5 11) (0 0 -1)", "pursuit.hit none",
                                               "pursuit.fired none"};
    EXPECT_EQ(kit.log.lines, expected);
    Vec4 velocity;
    PhysBody::GetLinearVelocity(box, &velocity);
    // Mass times speed gives the push back: mass 2 * 8 * damage, which here stays below the limit
    // of 300. The box has no part record, so the log holds no part damage and no mark.
    EXPECT_FLOAT_EQ(velocity.z * 2.0f, 2.0f * 8.0f * kit.damage);
    PhysWorld::DestroyBody(box);
}

}  // namespace
