/*
 * Drives the fragile cargo node through its life: waiting, body present, broken and idle again.
 * Load builds a script with the cargo, two recorders and two actors, then places the car, the zone
 * and the player through the kit. Tests change those kit values or report contacts, run a counted
 * number of updates, and read the node's state, the log and the kit's record of explosions, draws
 * and HUD entries. The contact listener set must exist before a run and outlive it. The last test
 * repeats one long drive in two new physics worlds and compares hashes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "script/FragileCargoNode.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/SetPieceFixtures.h"
#include "script/kit/SetPieceKit.h"
#include "session/ContactListenerSet.h"

namespace {

using testkit::KitSetPieces;
using testkit::LeldWriter;
using testkit::ScriptRun;

// The recorder's creator is called without arguments, so the log and the next name reach it
// through these globals.
std::vector<std::string>* g_cargoLog = nullptr;
int g_cargoMade = 0;
RootObject* CreateCargoRecorder() { return new testkit::RecordingNode("r" + std::to_string(g_cargoMade++), g_cargoLog); }

// Ties the prop record in Load to the shape registered in SetUp. With no shape under this number
// the node makes no body and stays waiting.
constexpr uint32_t kCargoObjectType = 7;

class FragileCargoTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cargoLog = &log;
        g_cargoMade = 0;
        kit.world = world.world;
        kit.propShapes[kCargoObjectType] = shapes.Get(0);
        // Made before a test loads a run and destroyed in TearDown only after the run is gone, so
        // the nodes never outlive the set.
        CreateService<ContactListenerSet>(ServiceId::ContactListenerSet);
    }
    void TearDown() override {
        run.reset();
        ServiceTable::Destroy(ServiceId::ContactListenerSet);
        g_cargoLog = nullptr;
    }
    // Node 0 the cargo (on-wires start node 1, off-wires node 2); actor 0 the vehicle, 1 the zone.
    void Load(bool withProps = true) {
        g_cargoMade = 0;
        LeldWriter w;
        w.Actor(2, 0, 1, 1);
        w.Actor(2, 1, 1, 2);
        // Recorders are named in the order they are made: node 1 is r0, fired on delivery, and
        // node 2 is r1, fired when the cargo breaks.
        testkit::KitCargoNode(w, w.WireBlock({{1, 1}, {3, 2}}), 0, 1);
        w.Node(7);
        w.Node(7);
        run = withProps ? std::make_unique<ScriptRun>(w.Build(), testkit::KitPropRecords({{{5, kCargoObjectType, 0}}}))
                        : std::make_unique<ScriptRun>(w.Build());
        car = kit.NewVehicle(Vec4(10, 0, 0, 1));
        kit.ActorAt(0).vehicle = car;
        kit.ActorAt(1).zone = 1;
        kit.hasPlayer = true;
        // Five units from the car, near enough for the body to be made in the first update.
        kit.playerPosition = Vec4(10, 0, 5, 1);
    }
    FragileCargoNode* Node() { return static_cast<FragileCargoNode*>(run->Node(0)); }
    void Ticks(int n) { testkit::KitTicks(*run, n); }
    // Started, the body made and past its settling ticks.
    void StartSettled() {
        Node()->Start();
        // The first update makes the body with a hold count of 0, and each later one adds 1. 241
        // updates give 240, which still settles; 243 give 242, safely past it.
        Ticks(243);
        ASSERT_EQ(Node()->State(), FragileCargoNode::kBodyPresent);
        ASSERT_GT(Node()->TicksHeld(), FragileCargoNode::kSettleTicks);
    }
    bool Fired(const char* node) const { return testkit::KitStarts(log, node) > 0; }

    std::vector<std::string> log;
    KitWorld world;
    KitShapes shapes;
    KitSetPieces kit;
    testkit::KitActors actors;
    testkit::BorrowedNodeClass recording{ObjectId::ScriptNode, &CreateCargoRecorder};
    std::unique_ptr<ScriptRun> run;
    testkit::KitSetVehicle* car = nullptr;
};

TEST_F(FragileCargoTest, ContactDamageTable) {
    struct Contact {
        float force;
        int32_t kind;
    };
    struct Case {
        const char* name;
        std::vector<Contact> contacts;
        float damage;
        bool broken;
    };
    // Damage adds up over contacts and the cargo breaks on reaching 2.0: forces 50 and 30 give 1.0
    // + 1.0, and four hits of 20 give 4 x 0.5. Kind 1 goes straight to 2.0, even with force 0.
    const Case cases[] = {
        {"50 adds 1.0", {{50, 0}}, 1.0f, false},
        {"20 adds 0.5", {{20, 0}}, 0.5f, false},
        {"at the minimum adds nothing", {{10, 0}}, 0.0f, false},
        {"two hard hits break at 2.0", {{50, 0}, {30, 0}}, 2.0f, true},
        {"four halves break", {{20, 0}, {20, 0}, {20, 0}, {20, 0}}, 2.0f, true},
        {"other kinds nothing", {{90, 2}, {90, -1}}, 0.0f, false},
        {"kind 1 breaks at once", {{0, 1}}, 2.0f, true},
    };
    for (const Case& c : cases) {
        // The log lasts as long as the fixture, so a break in an earlier case would otherwise
        // still count as r1 having fired.
        log.clear();
        Load();
        StartSettled();
        for (const Contact& k : c.contacts) Node()->Contact(k.force, k.kind);
        EXPECT_NEAR(Node()->Damage(), c.damage, 1e-5f) << c.name;
        EXPECT_EQ(Node()->State() == FragileCargoNode::kBroken, c.broken) << c.name;
        EXPECT_EQ(Fired("r1"), c.broken) << c.name;
        run.reset();
    }
}

TEST_F(FragileCargoTest, ShotExplodesAtTheNextUpdateNotInsideTheContactWalk) {
    Load();
    StartSettled();
    // The report comes through the listener set's walk.
    PhysBody other{};
    const Vec4 velocity(0, 0, 0, 0);
    // The velocity is zero, so the break comes from the last argument, the contact kind, which is
    // 1 as in the table above.
    ContactListenerSet::Instance()->Notify(Node()->Body(), &other, &velocity, 1);
    EXPECT_EQ(Node()->State(), FragileCargoNode::kBroken);
    // The report has already broken the cargo, but the explosion, which ends the run, waits for
    // the node's own update, when the set is no longer walking its listeners.
    EXPECT_TRUE(kit.explosions.empty());
    run->Tick();
    ASSERT_EQ(kit.explosions.size(), 1u);
    EXPECT_EQ(Node()->State(), FragileCargoNode::kIdle);
    EXPECT_EQ(car->wrecks, 1);
    EXPECT_FALSE(Node()->IsRunning());
    EXPECT_FALSE(Fired("r0"));
}

TEST_F(FragileCargoTest, ContactsDuringSettlingAreIgnored) {
    Load();
    Node()->Start();
    // The body is made in the first update; 240 updates later it still settles.
    Ticks(241);
    ASSERT_EQ(Node()->State(), FragileCargoNode::kBodyPresent);
    EXPECT_EQ(Node()->TicksHeld(), 240);
    Node()->Contact(50, 0);
    EXPECT_EQ(Node()->Damage(), 0.0f);
    // One more update takes the hold count from 240 to 241, and the same hit that was just ignored
    // now counts.
    Ticks(1);
    Node()->Contact(50, 0);
    EXPECT_EQ(Node()->Damage(), 1.0f);
}

TEST_F(FragileCargoTest, BodySitsOnTheVehicleAndComesAndGoesWithThePlayer) {
    Load();
    Node()->Start();
    run->Tick();
    ASSERT_NE(Node()->Body(), nullptr);
    const Vec4 at = *PhysBody::GetPosition(Node()->Body());
    // The car stands at (10, 0, 0), so the body's offset from it is 0.3 up and 1.1 back.
    EXPECT_NEAR(at.x, 10.0f, 1e-4f);
    EXPECT_NEAR(at.y, 0.3f, 1e-4f);
    EXPECT_NEAR(at.z, -1.1f, 1e-4f);
    EXPECT_EQ(PhysBody::GetCollisionGroup(Node()->Body()), 1);
    EXPECT_EQ(PhysBody::GetFlags(Node()->Body()), 79u);
    // The body goes at a greater distance than it comes back: it is dropped between z 54 and 56
    // but still absent at 51, and made again by 49. The gap keeps a player near the limit from
    // making and removing it over and over.
    const struct {
        float playerZ;
        int32_t state;
    } steps[] = {{54, FragileCargoNode::kBodyPresent}, {56, FragileCargoNode::kWaiting},
                 {51, FragileCargoNode::kWaiting}, {49, FragileCargoNode::kBodyPresent}};
    Ticks(100);
    for (const auto& s : steps) {
        kit.playerPosition = Vec4(10, 0, s.playerZ, 1);
        run->Tick();
        EXPECT_EQ(Node()->State(), s.state) << s.playerZ;
    }
    // The new body starts its hold from 0, although the first had been held for about 100 updates,
    // so it has to settle again.
    EXPECT_EQ(Node()->TicksHeld(), 0);
}

TEST_F(FragileCargoTest, LeavingTheZoneBreaksAfterTheDelayAndExplodesLater) {
    Load();
    Node()->Start();
    Ticks(2);
    kit.ActorAt(1).zone = 0;
    Ticks(118);
    EXPECT_EQ(Node()->State(), FragileCargoNode::kBodyPresent);
    // The break falls somewhere in updates 119 to 122 outside the zone. The hold count is then
    // still far below 240, so settling holds off contacts but not this delay.
    Ticks(4);
    EXPECT_EQ(Node()->State(), FragileCargoNode::kBroken);
    EXPECT_TRUE(Fired("r1"));
    // r1 fires at the break and not at the explosion. This makes 238 updates since the car left
    // the zone, and the explosion has to follow within the next 8.
    Ticks(116);
    EXPECT_TRUE(kit.explosions.empty());
    Ticks(8);
    ASSERT_EQ(kit.explosions.size(), 1u);
    // The cargo sat 1.1 from the car's centre: the car is wrecked.
    EXPECT_EQ(car->wrecks, 1);
}

TEST_F(FragileCargoTest, ExplosionFarFromTheVehicleSparesIt) {
    Load();
    StartSettled();
    Node()->Contact(0, 1);
    // Row 3 holds the position. The car moves 10 units away after the break but before the update
    // that explodes, so this also checks that the distance is taken at the explosion.
    car->matrix.SetRow(3, Vec4(20, 0, 0, 1));
    run->Tick();
    EXPECT_EQ(kit.explosions.size(), 1u);
    EXPECT_EQ(car->wrecks, 0);
}

TEST_F(FragileCargoTest, StopWhileRunningDeliversAndRemovesTheBody) {
    Load();
    StartSettled();
    kit.playerVehicle = car;
    run->Tick();
    EXPECT_TRUE(kit.hudShown[20]);
    // Stopping with the cargo unbroken counts as delivery: r0 fires instead of r1, and the body
    // and the HUD entry are gone when the call returns, without another update.
    Node()->Stop();
    EXPECT_TRUE(Fired("r0"));
    EXPECT_FALSE(Fired("r1"));
    EXPECT_EQ(Node()->Body(), nullptr);
    EXPECT_EQ(Node()->State(), FragileCargoNode::kIdle);
    EXPECT_FALSE(kit.hudShown[20]);
}

TEST_F(FragileCargoTest, WithoutShapeOrFreeBodyItWaitsAndRetries) {
    Load();
    kit.propShapes.clear();
    Node()->Start();
    Ticks(5);
    EXPECT_EQ(Node()->State(), FragileCargoNode::kWaiting);
    // Now the shape is back and only the world is missing, so this half tests the second cause on
    // its own.
    kit.world = nullptr;
    kit.propShapes[kCargoObjectType] = shapes.Get(0);
    Node()->Stop();
    Node()->Start();
    Ticks(5);
    EXPECT_EQ(Node()->State(), FragileCargoNode::kWaiting);
    kit.world = world.world;
    // No restart comes before this update: the waiting node tries again by itself and makes the
    // body as soon as a world is there.
    run->Tick();
    EXPECT_EQ(Node()->State(), FragileCargoNode::kBodyPresent);
}

TEST_F(FragileCargoTest, MissingPropRecordMakesNoBodyAndDrawsNothing) {
    // The shape is still registered from SetUp; only the record that gives the prop's model and
    // object type is left out.
    Load(false);
    Node()->Start();
    Ticks(5);
    Node()->Draw(nullptr);
    EXPECT_EQ(Node()->Body(), nullptr);
    EXPECT_TRUE(kit.draws.empty());
}

TEST_F(FragileCargoTest, DrawExtrapolatesBeyondTheCurrentTick) {
    Load();
    StartSettled();
    Node()->Draw(nullptr);
    ASSERT_EQ(kit.draws.size(), 1u);
    // The model is the first number of the prop record in Load.
    EXPECT_EQ(kit.draws[0].model, 5);
    EXPECT_EQ(kit.draws[0].flags, 2u);
}

}  // namespace

namespace {

// One recorded drive: per tick the car's throttle (units per second per second) and steering
// (radians per tick), segment by segment, and whether the player rides in the car (else the
// player stays where the segment began).
struct CargoDriveSegment {
    int ticks;
    float throttle;
    float steer;
    bool inCar;
};
// The ticks add up to 1,800. The fourth segment starts at a speed of about 11.7 and ends at 21.7,
// taking the car about 55.6 units from the player left behind. That is just enough to drop the
// body, so a shorter or slower segment would lose the waiting state expected at the end.
const CargoDriveSegment kCargoDrive[] = {{240, 0.0f, 0.0f, true},    {300, 4.0f, 0.0f, true},
                                         {200, 1.0f, 0.01f, true},   {400, 3.0f, 0.0f, false},
                                         {300, -4.0f, -0.004f, true}, {360, 6.0f, 0.01f, true}};
// The zone: within this of the start.
constexpr float kCargoZoneRadius = 100.0f;

// The cargo on a driven car over 1,800 ticks, from the same recording twice: the physics world,
// the node and what it fired come out alike. The drive leaves the body behind (it goes and comes
// back) and finally leaves the zone, so the cargo breaks and explodes on the way.
TEST_F(FragileCargoTest, ADrivenCarRunsAlikeTwice) {
    size_t explosions = 0;
    auto runOnce = [&](std::vector<int32_t>* states) {
        // Each run gets its own world, so no body or contact left from the first can change the
        // second.
        KitWorld fresh;
        kit.world = fresh.world;
        kit.explosions.clear();
        log.clear();
        Load();
        Node()->Start();
        Vec4 position(10.0f, 0.0f, 0.0f, 1.0f);
        float heading = 0.0f, speed = 0.0f;
        int32_t last = -1;
        Vec4 player = position;
        for (const CargoDriveSegment& s : kCargoDrive) {
            for (int t = 0; t < s.ticks; ++t) {
                speed += s.throttle / 120.0f;
                // Braking ends at a standstill instead of turning into reverse.
                if (speed < 0.0f) speed = 0.0f;
                heading += s.steer;
                position.x += std::sin(heading) * speed / 120.0f;
                position.z += std::cos(heading) * speed / 120.0f;
                car->matrix = SetPieceYawFrame(heading, position);
                if (s.inCar) player = position;
                kit.playerPosition = player;
                const float dx = position.x - 10.0f, dz = position.z;
                // Compares squared distances on the ground from the car's start at x 10, z 0,
                // which saves a square root.
                kit.ActorAt(1).zone = dx * dx + dz * dz < kCargoZoneRadius * kCargoZoneRadius ? 1 : 0;
                // The car, player and zone are set before the world steps, and the node updates
                // last. Keep this order: the node's decisions, and so the expected states, depend
                // on what it sees in each tick.
                PhysWorld::Step(fresh.world, 1.0f / 120.0f);
                run->Tick();
                // Starting last at -1 gets the state after the first update recorded; from then on
                // only changes are added.
                if (Node()->State() != last) states->push_back(last = Node()->State());
            }
        }
        KitHasher hash;
        // The hash has to be taken before the reset below, while the node and its state still
        // exist.
        hash.Int(int64_t(KitHashWorld(fresh.world)));
        hash.Int(Node()->State());
        hash.Float(Node()->Damage());
        hash.Int(Fired("r0"));
        hash.Int(Fired("r1"));
        hash.Int(car->wrecks);
        for (const Vec4& e : kit.explosions) hash.Vector(e);
        explosions = kit.explosions.size();
        // The nodes go while their world is still alive, and the kit points back to the fixture's
        // world before this one is destroyed on return.
        run.reset();
        kit.world = world.world;
        return hash.Value();
    };
    std::vector<int32_t> first, second;
    const uint64_t hash = runOnce(&first);
    EXPECT_EQ(runOnce(&second), hash);
    EXPECT_EQ(first, second);
    // On the car, left behind with the player, back when the player is, broken outside the zone,
    // exploded and done.
    using F = FragileCargoNode;
    EXPECT_EQ(first, (std::vector<int32_t>{F::kBodyPresent, F::kWaiting, F::kBodyPresent, F::kBroken, F::kIdle}));
    EXPECT_EQ(explosions, 1u);
}

}  // namespace
