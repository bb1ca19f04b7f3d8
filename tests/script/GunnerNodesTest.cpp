/*
 * Runs the gunmen, rear gunner and window gunner script nodes against a kit that records what they
 * ask of the game. Each scripted test writes node and actor records with LeldWriter, loads them
 * through ScriptRun, points actor 0 at the fixture's car and only then calls Start, because the
 * nodes reach the vehicle through that actor. Update then stands for one tick, with input and
 * health set by hand in kit.ports between ticks. Results are read back from the counters and call
 * log in the same kit.ports, and from the node's own getters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "script/GunnerNodes.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/VehicleNodeKit.h"
#include "session/ImpactResolver.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/kit/VariantKit.h"

namespace {

using testkit::KitNodeRun;
using testkit::KitWireProbe;
using testkit::LeldWriter;
using testkit::ScriptRun;

// The car and the ports are fixture members while each ScriptRun is a local of the test body, so a
// run is torn down before the things its nodes point at.
class GunnerNodes : public ::testing::Test {
protected:
    void SetUp() override { testkit::PlaceCoreCar(scene, car, carModel, Vec4(0, 1, 0, 1)); }
    KitNodeRun nodeRun;
    testkit::KitPorts kit;
    KitVariantScene scene;
    KitVariantModel carModel = KitVariantModels::Plain(6);
    CoreVehicle car;
};

// In these cases settings 1 to 7 and 9 give kind setting - 1, while 0 and 10 fall back to kind 0.
// Only settings 3 to 6 leave the common mask 0x1000.
TEST_F(GunnerNodes, GunmenSettingsMapToKindsAndMasks) {
    struct Case {
        int32_t setting;
        int32_t kind;
        uint32_t mask;
    } const cases[] = {{1, 0, 0x1000}, {2, 1, 0x1000}, {3, 2, 0x800}, {4, 3, 0x400}, {5, 4, 0x2000},
                       {6, 5, 0x4000}, {7, 6, 0x1000}, {9, 8, 0x1000}, {10, 0, 0x1000}, {0, 0, 0x1000}};
    for (const Case& c : cases) {
        EXPECT_EQ(VehicleGunmenNode::WeaponKindOf(c.setting), c.kind) << c.setting;
        EXPECT_EQ(VehicleGunmenNode::TypeMaskOf(c.setting), c.mask) << c.setting;
    }
}

TEST_F(GunnerNodes, GunmenSitInTheAskedSeatsAndOnlyTheLivingReturnAfterStreaming) {
    LeldWriter w;
    // Position word 0x05 has bits 0 and 2 set, hence seats 0 and 2. Weapon 3 and type 4 come out
    // below as kind 2 and mask 0x400, as in the mapping table.
    w.Node(139).Actor("pVehicle", 0).Word("pPositions", 0x05).Word("pWeapon", 3).Word("pBaddieType", 4)
        .Wires("pWireCollection", KitNodeRun::ProbeWires(w, 1));
    w.Node(KitWireProbe::kCode);
    w.Actor(2);
    ScriptRun run(w.Build());
    KitNodeRun::Actor(0)->entity.vehicle = &car;
    auto* node = static_cast<VehicleGunmenNode*>(run.Node(0));
    node->Start();
    for (int seat = 0; seat < VehicleGunmenNode::kSeats; ++seat)
        EXPECT_EQ(node->Gunman(seat) != nullptr, seat == 0 || seat == 2) << seat;
    EXPECT_EQ(kit.ports.lastWeaponKind, 2);
    EXPECT_EQ(kit.ports.lastTypeMask, 0x400u);
    EXPECT_NEAR(kit.ports.lastSeatOffset.y, 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ(kit.ports.lastArmour, 0.66f);

    kit.ports.health[node->Gunman(0)] = 0.7f;
    kit.ports.health[node->Gunman(2)] = 0.0f;  // dead
    node->Update();
    EXPECT_EQ(kit.ports.Count("upright"), 1);
    // One gunman still lives, so the wires must stay quiet although the other is dead.
    EXPECT_EQ(KitWireProbe::ons, 0);
    KitNodeRun::Actor(0)->entity.vehicle = nullptr;  // streamed out
    node->Update();
    EXPECT_EQ(node->Gunman(0), nullptr);
    // Both characters are released, the dead one too; health has to be remembered per seat by
    // then.
    EXPECT_EQ(kit.ports.Count("release character"), 2);
    KitNodeRun::Actor(0)->entity.vehicle = &car;
    // The spawn counter is never reset here, so the respawn is measured as a difference: one, not
    // two, because seat 2 died.
    const int spawnedBefore = kit.ports.spawned;
    node->Update();
    EXPECT_EQ(kit.ports.spawned, spawnedBefore + 1);
    ASSERT_NE(node->Gunman(0), nullptr);
    EXPECT_EQ(node->Gunman(2), nullptr);
    EXPECT_FLOAT_EQ(kit.ports.health[node->Gunman(0)], 0.7f);

    kit.ports.health[node->Gunman(0)] = 0.0f;
    for (int i = 0; i < 3; ++i) node->Update();
    EXPECT_EQ(KitWireProbe::ons, 3);  // every update while none lives
    node->Stop();
}

TEST_F(GunnerNodes, RearGunnerWeaponsAndTheLookCone) {
    struct Weapon {
        int32_t setting, kind;
    } const weapons[] = {{0, -1}, {1, -1}, {2, 1}, {9, 8}};
    for (const Weapon& w : weapons) EXPECT_EQ(RearGunnerNode::WeaponKindOf(w.setting), w.kind) << w.setting;

    const Vec4 rear(0, 0, -1, 0);
    const Vec4 start(0, 0, -1, 0);
    struct Cone {
        const char* name;
        Vec4 turned;
        bool changed;
        // A negative value means the exact result is not pinned: the look must only end up inside
        // the cone and keep unit length.
        float dotAfter;  // with the rear axis
    } const cones[] = {
        {"inside the cone", Vec4(0.6f, 0, -0.8f, 0), true, 0.8f},
        {"at 0.5: pulled to the edge", Vec4(0.8660254f, 0, -0.5f, 0), true, -1.0f},
        {"at 0: pulled back", Vec4(1, 0, 0, 0), true, -1.0f},
        {"forward: ignored", Vec4(0.6f, 0, 0.8f, 0), false, 1.0f},
    };
    for (const Cone& c : cones) {
        // Every case starts again from the rear axis, so an ignored turn shows as a dot of exactly
        // 1 with it.
        Vec4 look = start;
        EXPECT_EQ(RearGunnerNode::LimitToCone(&look, c.turned, rear), c.changed) << c.name;
        const float dot = Vec4::DotXyz(look, rear);
        if (c.dotAfter >= 0.0f) {
            EXPECT_NEAR(dot, c.dotAfter, 1e-5f) << c.name;
        } else {
            EXPECT_GT(dot, 0.75f) << c.name;  // moved into the cone
            EXPECT_NEAR(look.LengthXyz(), 1.0f, 1e-5f) << c.name;
        }
    }

    LeldWriter w;
    // By the table above, setting 1 gives no weapon (-1) and setting 2 gives kind 1, so a single
    // weapon call is expected.
    w.Node(105).Actor("pVehicle", 0).Actor("pPlayer", 1).Word("pWeapon1", 1).Word("pWeapon2", 2);
    w.Actor(2);
    w.Actor(2);
    ScriptRun run(w.Build());
    KitNodeRun::Actor(0)->entity.vehicle = &car;
    auto* node = static_cast<RearGunnerNode*>(run.Node(0));
    node->Start();
    EXPECT_EQ(kit.ports.Count("weapon 1 0"), 1);
    EXPECT_EQ(kit.ports.Count("weapon 0 0"), 0);
    kit.ports.input.active[44] = true;  // full yaw input every tick
    for (int t = 0; t < 600; ++t) node->Update();
    Mat44 m;
    car.GetMatrix(&m);
    Vec4 carRear;
    // The look is compared with the car's rear axis carried into world space; 600 ticks of full
    // yaw must not push it past the 0.75 limit, give or take rounding.
    carRear.NormaliseXyz(Mat44::TransformNormal(m, Vec4(0, 0, -1, 0)));
    EXPECT_GE(Vec4::DotXyz(node->Look(), carRear), 0.75f - 1e-3f);
    node->Stop();
}

TEST_F(GunnerNodes, WindowGunnerFiresAtItsRateCountsItsClipsAndLeansIn) {
    // Created once for all the cases and destroyed after the loop, when the last run has already
    // gone out of scope.
    auto* resolver = CreateService<ImpactResolver>(ServiceId::ImpactResolver);
    struct Case {
        const char* name;
        int32_t weapon;
        int32_t bullets;
        int ticks;
        int shots;
        int32_t clips, rounds, total;
    } const cases[] = {
        // 60 / 800 x 120 = 9 ticks apart after the 80-tick lean-out: 1 + (200 - 81) / 9.
        {"rate 800", 4, -1, 200, 14, -1, 16, 999},
        {"rate 60", 1, -1, 400, 3, -1, 14, 999},
        {"45 bullets of 30", 4, 45, 0, 0, 1, 15, 45},
        {"nothing left", 4, 0, 400, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LeldWriter w;
        w.Node(109).Actor("pPassenger", 0).Word("pWeapon", uint32_t(c.weapon)).Word("pNumBullets", uint32_t(c.bullets));
        w.Actor(2);
        ScriptRun run(w.Build());
        KitNodeRun::Actor(0)->entity.vehicle = &car;
        auto* node = static_cast<WindowGunnerNode*>(run.Node(0));
        node->Start();
        kit.ports.input.active[WindowGunnerNode::kFireAction] = true;
        for (int t = 0; t < c.ticks; ++t) node->Update();
        // The ports outlive the case, so a trigger left held would already be down when the next
        // case starts its node.
        kit.ports.input.active[WindowGunnerNode::kFireAction] = false;
        EXPECT_EQ(node->Shots(), c.shots) << c.name;
        EXPECT_EQ(node->Clips(), c.clips) << c.name;
        EXPECT_EQ(node->Rounds(), c.rounds) << c.name;
        EXPECT_EQ(node->DisplayTotal(), c.total) << c.name;
        node->Stop();
    }
    ServiceTable::Destroy(ServiceId::ImpactResolver);
    (void)resolver;
}

TEST_F(GunnerNodes, WindowGunnerLeansInWhenIdleAndTriggersAChargeInLine) {
    LeldWriter w;
    w.Node(109).Actor("pPassenger", 0).Word("pWeapon", 4);
    w.Actor(2);
    ScriptRun run(w.Build());
    KitNodeRun::Actor(0)->entity.vehicle = &car;
    auto* node = static_cast<WindowGunnerNode*>(run.Node(0));
    node->Start();
    // The lean-in comes on update 1200 and not before, so the loop stops one short of it.
    for (int t = 0; t < 1199; ++t) node->Update();
    EXPECT_EQ(kit.ports.Count("action 160"), 0);
    node->Update();
    EXPECT_EQ(kit.ports.Count("action 160"), 1);
    EXPECT_EQ(node->IdleCount(), WindowGunnerNode::kIdleLeanIn + 1);
    // A charge straight ahead of the shot line, one beside it.
    Mat44 m;
    car.GetMatrix(&m);
    // Index 0 is the charge set 5 to the side. Index 1 lies on the shot line, which has dropped to
    // 1 - 0.4 x 10 / 18 = 0.778 by 12 ahead, so the expected list {1} holds its index.
    kit.ports.charges = {Mat44::TransformPoint(m, Vec4(5, 1, 10, 1)), Mat44::TransformPoint(m, Vec4(0, 1.0f - 0.4f * 10.0f / 18.0f, 12, 1))};
    kit.ports.input.active[WindowGunnerNode::kFireAction] = true;
    // Stops at the first shot; the bound of 100 leaves room for the 80-tick lean-out and ends the
    // loop if no shot comes.
    for (int t = 0; t < 100 && node->Shots() == 0; ++t) node->Update();
    EXPECT_EQ(node->IdleCount(), 0);
    EXPECT_EQ(kit.ports.triggered, (std::vector<int32_t>{1}));
    node->Stop();
}

}  // namespace
