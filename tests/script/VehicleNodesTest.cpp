/*
 * Steps small missions update by update to test the gallery, bomb dropper, meter, speed warning
 * and jump nodes, and ends with a whole towing scene driven from recorded input. Tables of cases
 * load a new mission per row, while the ports and KitWireProbe's static counters live on, so a
 * test resets what it counts. Nodes find shared services such as the impact resolver in
 * ServiceTable; a test registers those it supplies before the nodes run and destroys them at its
 * end. Times in the checks follow from 120 updates to the second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ImplementationSwitch.h"
#include "platform/Debug.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "script/BombDropperNode.h"
#include "script/CarTransporter.h"
#include "script/GunnerNodes.h"
#include "script/GalleryNodes.h"
#include "script/HudMeterNodes.h"
#include "script/TargetGallery.h"
#include "script/VehicleJumpNode.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGround.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/RecordedPorts.h"
#include "script/kit/RecordedScene.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/VehicleNodeKit.h"
#include "session/ImpactResolver.h"
#include "session/MissionRandom.h"
#include "session/MissionTimer.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/SemiTrailer.h"
#include "vehicles/TractorUnit.h"
#include "vehicles/kit/VariantKit.h"

namespace {

using testkit::KitNodeRun;
using testkit::KitPorts;
using testkit::KitVehicleActor;
using testkit::KitWireProbe;
using testkit::LeldWriter;
using testkit::ScriptRun;

// A vehicle actor's moving object without a vehicle: a matrix, a velocity, a heading.
class KitMover : public PositionedObject {
public:
    // Position and matrix come from one field, so a test moves the object by writing matrix.m[3].
    // Velocity and heading are separate and do not follow the matrix.
    void GetPosition(Vec4* out) override { *out = matrix.TranslationRow(); }
    void GetMatrix(Mat44* out) override { *out = matrix; }
    float GetHeading() override { return heading; }
    float GetScalarState() override { return 0.0f; }
    void GetVelocity(Vec4* out) override { *out = velocity; }
    float GetLength() override { return 4.0f; }
    float GetHeight() override { return 1.5f; }
    float GetWidth() override { return 2.0f; }
    Mat44 matrix = Mat44::Identity();
    Vec4 velocity{0, 0, 0, 0};
    float heading = 0.0f;
};

// Captures what the bomb dropper and the speed warning hand the impact resolver.
class KitResolver : public ImpactResolver {
public:
    // The charge parameters are copied out of the record, so tests can read them later without
    // following the shot's pointer. A shot without a charge adds nothing to charges, so the two
    // lists share indices only while each shot carries one.
    void Fire(ShotRecord shot) override {
        shots.push_back(shot);
        if (shot.charge) charges.push_back(*shot.charge);
    }
    // The blast is recorded and no damage is worked out; the result is a fixed 0.
    int32_t Explode(BlastRecord blast) override {
        blasts.push_back(blast);
        return 0;
    }
    std::vector<ShotRecord> shots;
    std::vector<ProximityChargeParams> charges;
    std::vector<BlastRecord> blasts;
};

// nodeRun and kit live for one test, so nothing recorded in the ports reaches the next test. It
// does carry over between the cases inside a test unless the ports are cleared.
class VehicleNodes : public ::testing::Test {
protected:
    // One test searches the debug log for a node's name, and that entry must not come from an
    // earlier test.
    void SetUp() override { platform::headless::ClearDebugLog(); }
    ScriptNode* Node(ScriptRun& run, uint32_t i) { return run.Node(i); }
    KitNodeRun nodeRun;
    KitPorts kit;
};

// ---- gallery ----

TEST_F(VehicleNodes, ScoreValuesPrintAsMinutesAndSeconds) {
    // The sign stands before the minutes even when these are 0, so -15 gives "-0:15" and -75 gives
    // "-1:15". Seconds are padded to two digits: 125 is 2 x 60 + 5 and prints as "2:05".
    struct Case {
        float seconds;
        const char* text;
    } const cases[] = {{45, "0:45"}, {-15, "-0:15"}, {20, "0:20"}, {50, "0:50"}, {-75, "-1:15"}, {0, "0:00"}, {125, "2:05"}};
    for (const Case& c : cases) {
        char text[32];
        GalleryScoreNode::FormatSeconds(c.seconds, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.seconds;
    }
}

// Node 0 the score node, node 1 a target (civilian actor 0, perpetrator actor 1), node 2 the probe.
LeldWriter GalleryMission(int32_t maxTime, int32_t total, int32_t civs) {
    // The two counts set the mix of targets: with civs equal to total, as in the raise-and-lower
    // test, a draw can give nothing but a civilian.
    LeldWriter w;
    const uint32_t wires = KitNodeRun::ProbeWires(w, 2);
    w.Node(111).Wires("pWireCollection", wires).Word("pMaxTimeForSuccess", uint32_t(maxTime))
        .Word("pTotalTargets", uint32_t(total)).Word("pNumberCivs", uint32_t(civs));
    // A pMaxTargetTime of 1 is one second, so a target that is not hit stays for 120 updates and
    // ends on the 121st.
    w.Node(116).Actor("pCivTarget", 0).Actor("pPerpTarget", 1).Word("pMaxTargetTime", 1);
    w.Node(KitWireProbe::kCode);
    w.Actor(2);
    w.Actor(2);
    return w;
}

TEST_F(VehicleNodes, TheScoreNodeCountsBonusesShowsTheTableAndAwardsByTime) {
    struct Case {
        int32_t maxTime;
        bool weapon;
    } const cases[] = {{90, true}, {50, false}};  // final time 50: equal to the maximum gives nothing
    // The switch is global, so the choice found here is kept and put back at the end; later tests
    // would otherwise run with implementation 0.
    const int savedMode = int(ImplementationSwitch::Current(GetGlobalSwitchId()));
    ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    for (const Case& c : cases) {
        kit.ports.Clear();
        // The probe's counters are static and the ports outlive the run, so both are emptied
        // before the second case.
        KitWireProbe::ons = KitWireProbe::offs = 0;
        ScriptRun run(GalleryMission(c.maxTime, 5, 2).Build());
        ScriptNode* score = run.Node(0);
        // The gallery is in the table as soon as the mission has loaded, before the score node is
        // started.
        auto* gallery = ServiceTable::Get<TargetGallery>(ServiceId::TargetGallery);
        ASSERT_NE(gallery, nullptr);
        MissionTimer* timer = run.Timer();
        timer->SetValue(45.0f);
        timer->SetPaused(false);
        score->Start();
        // Results go straight to the gallery, with no target node involved. Two civilians and
        // three others fill the mission's total of five, and the timer then goes from 45 to 45 -
        // 15 + 20 = 50, which are the four numbers of the table drawn below.
        for (bool civ : {true, true, false, false, false}) gallery->RecordResult(civ);
        score->Update();
        EXPECT_FLOAT_EQ(timer->GetValue(), 50.0f);
        // Stop on a running score node leads into the closing display instead of ending the node
        // at once; the timer is paused by the next update.
        score->Stop();
        EXPECT_TRUE(score->IsRunning());  // stops itself after the display
        score->Update();
        EXPECT_TRUE(timer->IsPaused());
        score->Draw(nullptr);
        EXPECT_EQ(kit.ports.strings, (std::vector<std::string>{"0:45", "-0:15", "0:20", "0:50"}));
        int shown = 0;
        // The award waits for the end of the display, so the probe has to read 0 for as long as
        // the node runs. The limit of 400 keeps a node that does not end from hanging the test.
        while (score->IsRunning() && shown < 400) {
            EXPECT_EQ(KitWireProbe::ons, 0);
            score->Update();
            ++shown;
        }
        EXPECT_NEAR(shown, 361, 1);  // three seconds of display
        EXPECT_EQ(KitWireProbe::ons, 1);
        // The final 50 must be below the maximum: with 90 the weapon is given, with 50 it is not.
        // The wires fire in both cases.
        EXPECT_EQ(kit.ports.Count("weapon 1 1 limited"), c.weapon ? 1 : 0) << c.maxTime;
        EXPECT_EQ(kit.ports.Count("arrow off"), 1);
        EXPECT_EQ(kit.ports.Count("arrow on"), 1);
    }
    ImplementationSwitch::Select(GetGlobalSwitchId(), uint32_t(savedMode));
    // Checked after the loop, where the last run has been destroyed.
    EXPECT_EQ(ServiceTable::Get(ServiceId::TargetGallery), nullptr);  // the score node took it along
}

TEST_F(VehicleNodes, TargetNodesCountOnceRaiseAndLower) {
    struct Case {
        const char* name;
        bool downAtStart;
        int hitOnUpdate;  // 0: never
        // Hits the gallery holds afterwards. A target that was down before Start must not count.
        int expectedCounted;
        // A target hit early is down already and is not lowered. One hit on the very update its
        // time runs out is both counted and lowered.
        int raises, lowers;
        int stopUpdate;  // the update after which the node no longer runs
    } const cases[] = {
        {"already down", true, 0, 0, 0, 0, 1},
        {"hit early", false, 10, 1, 1, 0, 10},
        {"hit as time runs out", false, 121, 1, 1, 1, 121},
        {"never hit", false, 0, 0, 1, 1, 121},
    };
    for (const Case& c : cases) {
        kit.ports.Clear();
        ScriptRun run(GalleryMission(90, 4, 4).Build());  // every draw a civilian
        ScriptNode* target = run.Node(1);
        KitVehicleActor* civ = KitNodeRun::Actor(0);
        ASSERT_NE(civ, nullptr);
        // The kind is settled before Start. It matters here because the test knocks down actor 0,
        // which is the target just for a civilian draw.
        ASSERT_TRUE(static_cast<GalleryTargetNode*>(target)->IsCivilian());
        civ->entity.down = c.downAtStart;
        target->Start();
        auto* gallery = ServiceTable::Get<TargetGallery>(ServiceId::TargetGallery);
        int stoppedAfter = 0;
        for (int u = 1; u <= 130 && target->IsRunning(); ++u) {
            // Set ahead of the update, so the node sees the hit in update u itself.
            if (u == c.hitOnUpdate) civ->entity.down = true;
            target->Update();
            // Stays 0 if the node outlasts the 130 updates, a value no row expects.
            if (!target->IsRunning()) stoppedAfter = u;
        }
        // The gallery goes with its run, so hits do not add up over the cases.
        EXPECT_EQ(gallery->GetHits(), c.expectedCounted) << c.name;
        EXPECT_EQ(kit.ports.Count("raise"), c.raises) << c.name;
        EXPECT_EQ(kit.ports.Count("lower"), c.lowers) << c.name;
        EXPECT_EQ(stoppedAfter, c.stopUpdate) << c.name;
    }
}

TEST_F(VehicleNodes, ATargetBeforeItsScoreNodeStaysUnloaded) {
    LeldWriter w;
    // The order of the two nodes is the point of this test. The target loads before the score node
    // has brought the gallery, so it cannot register, logs its name, and Start leaves it idle.
    w.Node(116).Actor("pCivTarget", 0).Actor("pPerpTarget", 0);
    w.Node(111).Word("pTotalTargets", 1).Word("pNumberCivs", 1);
    w.Actor(2);
    ScriptRun run(w.Build());
    ScriptNode* target = run.Node(0);
    target->Start();
    EXPECT_FALSE(target->IsRunning());
    EXPECT_NE(platform::headless::DebugLog().find("GalleryTargetNode"), std::string::npos);
    // The gallery does exist by now, but without the target.
    EXPECT_EQ(ServiceTable::Get<TargetGallery>(ServiceId::TargetGallery)->Registered(), 0);
}

// ---- bomb dropper ----

TEST_F(VehicleNodes, TheBomberDropsBehindOnItsIntervalAndScalesThePlayersDamage) {
    // The table takes over this heap object and Destroy frees it at the end of the test, so the
    // pointer must not be used after that.
    KitResolver* resolver = new KitResolver();
    ServiceTable::Set(ServiceId::ImpactResolver, resolver);
    KitVariantScene scene;
    KitVariantModel model = KitVariantModels::Plain(6);
    CoreVehicle bomber, driven;
    testkit::PlaceCoreCar(scene, bomber, model, Vec4(0, 1, 0, 1));
    testkit::PlaceCoreCar(scene, driven, model, Vec4(30, 1, 0, 1));
    LeldWriter w;
    w.Node(114).Word("pTimer", 500).Actor("pVehicle", 0).Float("pDamageScale", 0.25f);
    w.Actor(2);
    ScriptRun run(w.Build());
    ScriptNode* node = run.Node(0);
    KitVehicleActor* actor = KitNodeRun::Actor(0);
    actor->entity.vehicle = &bomber;
    kit.ports.playerVehicle = &driven;
    node->Start();
    std::vector<int> drops;
    // A pTimer of 500 gives a drop on update 501 and then one every 501 updates. The stop from 700
    // to 800 must not disturb this: a count paused meanwhile would put the second drop at 1102,
    // and one restarted by Start at 1300.
    for (int u = 1; u <= 1503; ++u) {
        if (u == 700) node->Stop();
        if (u == 800) node->Start();
        const size_t before = resolver->shots.size();
        node->Update();
        if (resolver->shots.size() != before) drops.push_back(u);
    }
    EXPECT_EQ(drops, (std::vector<int>{501, 1002, 1503}));
    EXPECT_EQ(bomber.partsQuery, 1);
    // The damage scale goes to the car the player drives, not to the bomber.
    EXPECT_FLOAT_EQ(driven.appearanceValues[1], 0.25f);
    ASSERT_FALSE(resolver->shots.empty());
    const ShotRecord& shot = resolver->shots[0];
    EXPECT_EQ(shot.weaponKind, 10u);
    Vec4 heading;
    bomber.GetDirection(&heading);
    // The charge leaves backwards, against the bomber's heading.
    EXPECT_NEAR(shot.direction.x, -heading.x, 1e-5f);
    EXPECT_NEAR(shot.direction.z, -heading.z, 1e-5f);
    Mat44 m;
    bomber.GetMatrix(&m);
    // The drop point is fixed in the bomber's own frame and brought into world space by its
    // matrix, so it moves and turns with the vehicle.
    const Vec4 expected = Mat44::Transform(m, Vec4(-0.4f, 0.8f, -1.3f, 1.0f));
    EXPECT_NEAR(shot.origin.y, expected.y, 1e-5f);
    EXPECT_NEAR(shot.origin.z, expected.z, 1e-5f);
    const ProximityChargeParams& p = resolver->charges[0];
    EXPECT_FLOAT_EQ(p.speed, 20.0f);
    EXPECT_FLOAT_EQ(p.blastStrength, 1.0f);
    EXPECT_FLOAT_EQ(p.triggerRadius, 10.0f);
    EXPECT_FLOAT_EQ(p.blastRadius, 10.0f);
    // At 120 updates a second, 300 ticks are 2.5 seconds.
    EXPECT_EQ(p.fuseTicks, 300);
    ServiceTable::Destroy(ServiceId::ImpactResolver);
}

// ---- HUD meters ----

TEST_F(VehicleNodes, TheProximityBarScalesAndEndsTooFarAndTooClose) {
    struct Case {
        const char* name;
        float max, min, distance;
        // The value is (distance - min) / (max - min), held to 0..1. With limits 10 and 20, a
        // distance of 15 gives 5 / 10 = 0.5, while 25 and 5 are cut to 1 and 0 and also end the
        // node.
        float value;
        bool ends;
    } const cases[] = {
        {"inside", 20, 10, 15, 0.5f, false},
        {"equal limits use scale 1", 10, 10, 10, 0.0f, false},
        {"too far", 20, 10, 25, 1.0f, true},
        {"too close", 20, 10, 5, 0.0f, true},
    };
    for (const Case& c : cases) {
        LeldWriter w;
        const uint32_t wires = w.WireBlock({{3, 1}});  // FireOff starts the probe
        w.Node(106).Actor("pActor1", 0).Actor("pActor2", 1).Float("pMaxDistance", c.max).Float("pMinDistance", c.min)
            .Wires("pWireCollection", wires);
        w.Node(KitWireProbe::kCode);
        w.Actor(2);
        w.Actor(2);
        KitWireProbe::ons = 0;
        ScriptRun run(w.Build());
        KitMover a, b;
        // Mover a stays at the origin, so the x of b is the distance.
        b.matrix.m[3][0] = c.distance;
        KitNodeRun::Actor(0)->entity.moving = &a;
        KitNodeRun::Actor(1)->entity.moving = &b;
        ScriptNode* node = run.Node(0);
        node->Start();
        node->Update();
        EXPECT_NEAR(kit.ports.lastValue, c.value, 1e-6f) << c.name;
        EXPECT_EQ(KitWireProbe::ons, c.ends ? 1 : 0) << c.name;
        EXPECT_EQ(node->IsRunning(), !c.ends) << c.name;
        // With equal limits max - min is 0 and cannot be divided by, so the scale is 1. Distance
        // 10 then gives 0 and lies on both limits without ending the node, so a limit itself still
        // counts as inside.
        if (c.max == c.min) {
            EXPECT_FLOAT_EQ(static_cast<ProximityBarNode*>(node)->Scale(), 1.0f);
        }
    }
}

// The counter lambda below captures nothing, so the test passes it the number of objects through
// this global.
int32_t g_kitAreaObjects = 0;

TEST_F(VehicleNodes, AreaClearanceSucceedsAtItsShare) {
    AreaClearanceNode::SetObjectCounter([](MissionEntityTemplate*) { return g_kitAreaObjects; });
    struct Case {
        const char* name;
        int32_t atStart, later;
        // The share cleared over the share asked for. With 50 percent, going from 10 to 5 gives
        // 0.5 / 0.5 = 1, and from 10 to 8 gives 0.2 / 0.5 = 0.4. With no objects at the start
        // there is nothing to divide by, and the node shows 0 and does not succeed.
        float value;
        bool success;
    } const cases[] = {
        {"half of ten", 10, 5, 1.0f, true},
        {"two of ten", 10, 8, 0.4f, false},
        {"none at start", 0, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        LeldWriter w;
        w.Node(110).Word("pPercentageForSuccess", 50).Actor("pArea", 0).Wires("pWireCollection", KitNodeRun::ProbeWires(w, 1));
        w.Node(KitWireProbe::kCode);
        w.Actor(2);
        KitWireProbe::ons = 0;
        ScriptRun run(w.Build());
        ScriptNode* node = run.Node(0);
        // The count at Start is the full amount that later counts are measured against, so it is
        // set before Start and lowered after it.
        g_kitAreaObjects = c.atStart;
        node->Start();
        g_kitAreaObjects = c.later;
        // The result is the same interval whether or not the share has been reached.
        EXPECT_EQ(node->Update(), AreaClearanceNode::kInterval);
        EXPECT_NEAR(kit.ports.lastValue, c.value, 1e-6f) << c.name;
        EXPECT_EQ(KitWireProbe::ons, c.success ? 1 : 0) << c.name;
    }
    // The counter is static and would otherwise stay in place for later tests.
    AreaClearanceNode::SetObjectCounter(nullptr);
}

TEST_F(VehicleNodes, TheSpeedWarningCountsBothWaysAndWrecksAtTheEnd) {
    KitResolver* resolver = new KitResolver();
    ServiceTable::Set(ServiceId::ImpactResolver, resolver);
    auto* random = CreateService<MissionRandom>(ServiceId::MissionRandom);
    random->Init();
    KitVariantScene scene;
    KitVariantModel model = KitVariantModels::Plain(6);
    CoreVehicle car;
    KitMovingDynamics* dynamics = testkit::PlaceCoreCar(scene, car, model, Vec4(0, 1, 0, 1));
    struct Case {
        const char* name;
        int32_t grace;
        // Speeds around the limit of 50, held for 2, 2 and 4 seconds. At 40 the warning time
        // climbs to 2, at 60 it runs back to 0. A speed of 50.05 is less than a tenth above the
        // limit and must not move it.
        float speeds[3];  // for 240, 240 and 480 updates
        // Checked for the rows that are not wrecked; -1 just fills the others.
        float timerAfter;
        bool wrecked;
    } const cases[] = {
        {"two seconds slow, then back", 3, {40, 60, 60}, 0.0f, false},
        {"within the tenth: nothing", 3, {50.05f, 50.05f, 50.05f}, 0.0f, false},
        {"too long", 3, {40, 40, 40}, -1.0f, true},
        {"grace 0", 0, {40, 40, 40}, -1.0f, true},
    };
    for (const Case& c : cases) {
        kit.ports.Clear();
        resolver->blasts.clear();
        LeldWriter w;
        w.Node(122).Actor("pVehicle", 0).Word("pGraceTime", uint32_t(c.grace)).Wires("pWireCollection",
                                                                                     KitNodeRun::ProbeWires(w, 1));
        w.Node(KitWireProbe::kCode);
        w.Actor(2);
        KitWireProbe::offs = 0;
        ScriptRun run(w.Build());
        KitNodeRun::Actor(0)->entity.vehicle = &car;
        auto* node = static_cast<MinimumSpeedNode*>(run.Node(0));
        node->Start();
        const int spans[3] = {240, 240, 480};
        float peak = 0.0f;
        for (int s = 0; s < 3; ++s) {
            // The speed is set on the dynamics and the world is not stepped in this test, so the
            // car stays where it was placed and the blast is expected near x 0.
            dynamics->velocity = Vec4(0, 0, c.speeds[s], 0);
            // At 40 a grace of 3 seconds is used up after about 360 updates, in the second span.
            // Checking IsRunning skips the updates that remain.
            for (int u = 0; u < spans[s] && node->IsRunning(); ++u) {
                node->Update();
                if (node->WarningTimer() > peak) peak = node->WarningTimer();
                // This is update 120 of the second span, when one of the two seconds has run back.
                // The speed condition picks the row that recovers, since the others are at 50.05
                // or 40 here.
                if (s == 1 && u == 119 && c.speeds[1] > 50.1f) {
                    EXPECT_NEAR(node->WarningTimer(), 1.0f, 1e-3f) << c.name;
                }
            }
        }
        if (!c.wrecked) {
            EXPECT_NEAR(node->WarningTimer(), c.timerAfter, 1e-6f) << c.name;
            EXPECT_FALSE(node->WarningActive()) << c.name;
            EXPECT_TRUE(resolver->blasts.empty()) << c.name;
            if (c.speeds[0] > 50.0f) {
                EXPECT_EQ(kit.ports.Count("warning"), 0) << c.name;
            }
        } else {
            ASSERT_EQ(resolver->blasts.size(), 1u) << c.name;
            const BlastRecord& b = resolver->blasts[0];
            EXPECT_EQ(b.kind, 8u);
            EXPECT_EQ(b.variant, 2u);
            EXPECT_FLOAT_EQ(b.strength, 1.0f);
            EXPECT_FLOAT_EQ(b.radius, 10.0f);
            EXPECT_NEAR(b.position.x, 0.0f, 0.4f);
            // A wreck leaves through the off wire, and the node ends itself.
            EXPECT_EQ(KitWireProbe::offs, 1) << c.name;
            EXPECT_FALSE(node->IsRunning());
            // With a grace of 0 there is no time to divide by, and the last value handed to the
            // ports is 1.
            if (c.grace == 0) {
                EXPECT_FLOAT_EQ(kit.ports.lastValue, 1.0f);
            }
        }
    }
    ServiceTable::Destroy(ServiceId::MissionRandom);
    ServiceTable::Destroy(ServiceId::ImpactResolver);
}

TEST_F(VehicleNodes, TheDamageMeterAddsByForceAndEndsByWheelOrDamage) {
    // The node joins this set on Start, so the set must exist first. The counts of 1 and 0 below
    // show that the node also leaves it when it ends.
    auto* registry = CreateService<ContactListenerSet>(ServiceId::ContactListenerSet);
    KitVariantScene scene;
    KitVariantModel model = KitVariantModels::Plain(6);
    struct Case {
        const char* name;
        float minForce, maxForce;
        std::vector<float> forces;
        // The damage is (force - min) / (max - min), held to 0..1: 11000 / 22000 = 0.5 for 14000,
        // while 40000 would give 1.68 and is cut to 1. With equal forces the divisor is 1, so half
        // a unit above the minimum gives 0.5.
        float damage;
    } const cases[] = {
        {"half way", 3000, 25000, {14000}, 0.5f},
        {"past the maximum", 3000, 25000, {40000}, 1.0f},
        {"at the minimum", 3000, 25000, {3000}, 0.0f},
        {"equal forces", 3000, 3000, {3000.5f}, 0.5f},
    };
    for (const Case& c : cases) {
        LeldWriter w;
        w.Node(137).Actor("pVehicle", 0).Float("pMinForce", c.minForce).Float("pMaxForce", c.maxForce)
            .Wires("pWireCollection", KitNodeRun::ProbeWires(w, 1));
        w.Node(KitWireProbe::kCode);
        w.Actor(2);
        ScriptRun run(w.Build());
        auto* node = static_cast<VehicleDamageMeterNode*>(run.Node(0));
        // OnDamage works on a loaded node without Start and without a bound vehicle, so the
        // arithmetic is tested by itself.
        for (float f : c.forces) node->OnDamage(VehicleDamageMeterNode::kImpact, f);
        EXPECT_NEAR(node->Damage(), c.damage, 1e-6f) << c.name;
    }
    struct End {
        const char* name;
        bool wheel;
        // Tells which wire the ending takes: damage fires on, a lost wheel fires off.
        bool fireOn;
    } const ends[] = {{"a lost wheel", true, false}, {"damage past health", false, true}};
    for (const End& e : ends) {
        CoreVehicle car;
        testkit::PlaceCoreCar(scene, car, model, Vec4(0, 1, 0, 1));
        LeldWriter w;
        w.Node(137).Actor("pVehicle", 0).Float("pHealth", 1.0f).Wires("pWireCollection", KitNodeRun::ProbeWires(w, 1));
        w.Node(KitWireProbe::kCode);
        w.Actor(2);
        KitWireProbe::ons = KitWireProbe::offs = 0;
        ScriptRun run(w.Build());
        KitNodeRun::Actor(0)->entity.vehicle = &car;
        auto* node = static_cast<VehicleDamageMeterNode*>(run.Node(0));
        node->Start();
        ASSERT_TRUE(node->IsRunning()) << e.name;
        EXPECT_EQ(registry->Count(), 1u);
        // The comma joins the two OnDamage calls into one statement, so the else covers both.
        if (e.wheel) car.wheelHits[2].flagA = 1;
        else node->OnDamage(VehicleDamageMeterNode::kImpact, 30000.0f), node->OnDamage(VehicleDamageMeterNode::kBullet, 0);
        // Two updates are allowed for the end to be noticed and carried out.
        node->Update();
        node->Update();
        EXPECT_FALSE(node->IsRunning()) << e.name;
        EXPECT_EQ(KitWireProbe::ons, e.fireOn ? 1 : 0) << e.name;
        EXPECT_EQ(KitWireProbe::offs, e.fireOn ? 0 : 1) << e.name;
        EXPECT_EQ(registry->Count(), 0u);
        if (e.fireOn) {
            // The car is left with damage equal to its pHealth of 1.
            EXPECT_FLOAT_EQ(car.damage, 1.0f) << e.name;
        }
    }
    ServiceTable::Destroy(ServiceId::ContactListenerSet);
}

// ---- vehicle jump ----

TEST_F(VehicleNodes, TheJumpRisesSinksAndFliesOnItsSchedule) {
    testkit::KitNodePorts& ports = kit.ports;
    constexpr int kFire = VehicleJumpNode::kFireAction;
    KitVariantScene scene;
    KitVariantModel model = KitVariantModels::Plain(6);
    CoreVehicle own;
    testkit::PlaceCoreCar(scene, own, model, Vec4(0, 1, 0, 1));
    LeldWriter w;
    w.Node(115).Actor("pPassenger", 0).Actor("pVehicle", 1).Wires("pWireCollection", KitNodeRun::ProbeWires(w, 1));
    w.Node(KitWireProbe::kCode);
    w.Actor(2);
    w.Actor(2);
    ScriptRun run(w.Build());
    KitMover target;
    // Actor 0 carries the passenger's own vehicle. Actor 1 is the one to jump to, for which a
    // KitMover with a matrix is enough.
    KitNodeRun::Actor(0)->entity.vehicle = &own;
    KitNodeRun::Actor(1)->entity.moving = &target;
    auto* node = static_cast<VehicleJumpNode*>(run.Node(0));
    node->Start();
    // The corner lies at (1, 0, -1.5) of the target; the passenger stands level with it.
    ports.characterPosition = Vec4(0, 0, -1.5f, 1);
    // The corner is 1 along x from the target's origin and the passenger is at x 0, so taking 1
    // off makes the gap exactly the argument.
    auto place = [&](float gap) { target.matrix.m[3][0] = gap - 1.0f; };
    // The node leaves state 0 once the gap comes within 2.5: 3.0 is too far, 2.0 starts the rise.
    place(3.0f);
    node->Update();
    EXPECT_EQ(node->State(), 0);
    place(2.0f);
    node->Update();
    EXPECT_EQ(node->State(), 3);
    // These 130 updates lift the seat by 0.6, and the next one switches to state 10, ready to
    // jump.
    for (int i = 0; i < 130; ++i) node->Update();
    EXPECT_NEAR(ports.seatOffset.y, 0.6f, 1e-4f);
    node->Update();
    EXPECT_EQ(node->State(), 10);
    place(2.79f);  // within 2.5 + 0.3: stays ready
    node->Update();
    EXPECT_EQ(node->State(), 10);
    // Readiness is lost above 2.8, not 2.5, so a gap wavering around 2.5 does not send the
    // passenger up and down. Losing it fires the off wire once.
    place(2.81f);
    node->Update();
    EXPECT_EQ(node->State(), 6);
    EXPECT_EQ(KitWireProbe::offs, 1);
    // Sinking takes 131 updates, like the rise, and brings the offset back to 0 so that the cycle
    // can start over.
    for (int i = 0; i < 131; ++i) node->Update();
    EXPECT_EQ(node->State(), 0);
    EXPECT_NEAR(ports.seatOffset.y, 0.0f, 1e-6f);

    place(1.0f);
    // One update to leave state 0 and 131 for the rise.
    for (int i = 0; i < 132; ++i) node->Update();
    ASSERT_EQ(node->State(), 10);
    struct Press {
        float gap;
        // Whether the node gets an update with the button up before the press. Without it the
        // release goes unseen, the button counts as still held, and no jump starts.
        bool fresh;
        // Row one is out of jumping reach at 1.2, row two is in reach without a fresh press, and
        // row three has both and enters state 20.
        int state;
    } const presses[] = {{1.2f, true, 10}, {1.0f, false, 10}, {1.0f, true, 20}};
    for (const Press& p : presses) {
        place(p.gap);
        ports.input.active[kFire] = false;
        if (p.fresh) node->Update();
        ports.input.active[kFire] = true;
        node->Update();
        EXPECT_EQ(node->State(), p.state) << p.gap << " " << p.fresh;
    }
    ports.input.active[kFire] = false;
    int updates = 0;
    // Updates at which the state changed, counted from the jump: phases of 32, 30 and 50, the last
    // one ending in 99.
    std::vector<int> stateChanges;
    int last = node->State();
    while (node->State() != 99 && updates < 200) {
        node->Update();
        ++updates;
        if (node->State() != last) stateChanges.push_back(updates);
        last = node->State();
    }
    EXPECT_EQ(stateChanges, (std::vector<int>{32, 62, 112}));
    EXPECT_EQ(ports.Count("merge"), 1);
    EXPECT_EQ(ports.Count("split"), 1);
    // The 112 steps end 1/110 of the way past the landing seat; y: +32 x 0.026666667 - 50 x 0.016 - 0.3.
    EXPECT_NEAR(ports.seatOffset.z, -1.5f + (-1.5f - ports.attachOffset.z) / 110.0f * 2.0f, 1e-3f);
    // The flight is over in state 99; after one more update the wires have fired and the node has
    // stopped.
    node->Update();
    EXPECT_EQ(KitWireProbe::ons, 1);
    EXPECT_FALSE(node->IsRunning());
    EXPECT_EQ(ports.Count("release"), 1);
}

TEST_F(VehicleNodes, AJumpEndsEarlyWhenTheOwnVehicleIsDestroyedOrInACutScene) {
    struct Case {
        bool cutscene;
        bool destroyed;
        bool fired;
    } const cases[] = {{true, false, true}, {false, true, false}};
    for (const Case& c : cases) {
        kit.ports.Clear();
        KitVariantScene scene;
        KitVariantModel model = KitVariantModels::Plain(6);
        CoreVehicle own;
        testkit::PlaceCoreCar(scene, own, model, Vec4(0, 1, 0, 1));
        LeldWriter w;
        w.Node(115).Actor("pPassenger", 0).Actor("pVehicle", 1).Word("pCutscene", c.cutscene ? 1 : 0, 0)
            .Wires("pWireCollection", KitNodeRun::ProbeWires(w, 1));
        w.Node(KitWireProbe::kCode);
        w.Actor(2);
        w.Actor(2);
        KitWireProbe::ons = 0;
        ScriptRun run(w.Build());
        KitMover target;
        // This puts the corner at x 2.0, near enough to rise but beyond the 1.2 that refuses a
        // jump by button. The cutscene row still gets to its end, and with no press.
        target.matrix.m[3][0] = 1.0f;
        kit.ports.characterPosition = Vec4(0, 0, -1.5f, 1);
        KitNodeRun::Actor(0)->entity.vehicle = &own;
        KitNodeRun::Actor(1)->entity.moving = &target;
        auto* node = static_cast<VehicleJumpNode*>(run.Node(0));
        node->Start();
        // Set after Start, so the node meets the loss while running. It then ends without firing,
        // back in state 0.
        if (c.destroyed) own.destroyed = true;
        for (int i = 0; i < 200 && node->IsRunning(); ++i) node->Update();
        EXPECT_EQ(KitWireProbe::ons, c.fired ? 1 : 0);
        EXPECT_EQ(node->HasFallen(), c.destroyed);
        if (c.destroyed) {
            EXPECT_EQ(node->State(), 0);
        }
        if (c.cutscene) {
            EXPECT_EQ(kit.ports.Count("action 166"), 1);
        }
    }
}

// ---- a whole scene, recorded once and played back ----

// The drive of the towing scene on the pad: coast, full throttle firing, coast, half throttle
// firing, braking firing, coast (1,200 ticks).
const std::vector<testkit::KitPadStep> kTowPad = {{100, 0.0f, 0.0f, 0},
                                                  {250, 1.0f, 0.0f, testkit::kKitFire},
                                                  {200, 0.0f, 0.0f, 0},
                                                  {300, 0.5f, 0.0f, testkit::kKitFire},
                                                  {150, 0.0f, 0.0f, testkit::kKitBrake | testkit::kKitFire},
                                                  {200, 0.0f, 0.0f, 0}};
// The same with the gunner's second burst held on through the braking only.
const std::vector<testkit::KitPadStep> kTowPadLateFire = {{100, 0.0f, 0.0f, 0},
                                                          {250, 1.0f, 0.0f, testkit::kKitFire},
                                                          {200, 0.0f, 0.0f, 0},
                                                          {300, 0.5f, 0.0f, 0},
                                                          {150, 0.0f, 0.0f, testkit::kKitBrake | testkit::kKitFire},
                                                          {200, 0.0f, 0.0f, 0}};

// A tractor tows the ramp trailer with two cars loaded along x = 22 of MiniCity, over the kerb
// strip (z 32..40), while a bomber drives ahead dropping charges and a window gunner in the
// tractor fires; the vehicles keep their ride height over the city's ground. The tractor is
// driven by the player's driving controller from the input recorder's car scheme, the gunner
// fires on the recorder's switch action: the pad is recorded once, and the runs played back from
// that recording come out alike (and alike with the run recorded), while another recording
// gives another run.
class RecordedTowTest : public testkit::RecordedSceneFixture {
protected:
    static constexpr float kRouteX = 22.0f;
    // Used for the start poses, for the velocities and as the zero of peakRide, so these have to
    // agree on one value.
    static constexpr float kRide = 1.0f;
    struct Outcome {
        // Sums up the run for comparison. The fields after it say what happened, so that a
        // difference can be traced.
        uint64_t hash = 0;
        size_t bombs = 0;
        int32_t shots = 0;
        uint32_t loaded = 0;
        bool driverAttached = false;
        bool groundReady = false;
        float distance = 0.0f;
        float peakRide = 0.0f;  // how far the kerb lifted the tractor
        float behindY = 0.0f, behindGround = 0.0f, truckY = 0.0f;
        int32_t controlCalls = 0;
    };

    // The scene's channel maps go back before the recorder does.
    Outcome RunOnce(const std::vector<testkit::KitPadStep>* plan) {
        // A plan is recorded while it drives the scene; null plays back the latest recording.
        BeginInput(plan);
        const Outcome out = Scene();
        // The 1200 must match the loop in Scene and the length of the plans.
        EndInput(1200);
        return out;
    }

    Outcome Scene() {
        // Scene returns a value, so gtest's ASSERT macros cannot be used in it. Conditions go into
        // the Outcome and are checked by the test.
        Outcome out;
        auto* resolver = new KitResolver();
        ServiceTable::Set(ServiceId::ImpactResolver, resolver);
        KitVariantScene scene;
        MiniCityGround ground(scene.world.world);
        out.groundReady = ground.Ready();
        KitVariantModel tractorModel = KitVariantModels::Tractor();
        KitVariantModel rampModel = KitVariantModels::RampTrailer();
        KitVariantModel carModel = KitVariantModels::Plain(6);
        TractorUnit tractor;
        RampSemiTrailer trailer;
        CoreVehicle cars[2], bomber;
        // The drive goes along +z. The bomber starts 12 ahead of the tractor and the trailer 8
        // behind it, with the cars at z -20 and -24.
        KitMovingDynamics* tractorDynamics = scene.Place(tractor, tractorModel, Vec4(kRouteX, kRide, -16, 1));
        KitMovingDynamics* trailerDynamics = scene.Place(trailer, rampModel, Vec4(kRouteX, kRide, -24, 1));
        // Linked by hand here, and unlinked by hand before both vehicles go out of scope.
        trailer.tractor = &tractor;
        KitMovingDynamics* carDynamics[2];
        KitVehicleActor truckActor, carActors[2];
        truckActor.entity.vehicle = &trailer;
        for (int i = 0; i < 2; ++i) {
            carDynamics[i] =
                testkit::PlaceCoreCar(scene, cars[i], carModel, Vec4(kRouteX, kRide, -20.0f - 4.0f * float(i), 1));
            carActors[i].entity.vehicle = &cars[i];
        }
        KitMovingDynamics* bomberDynamics = testkit::PlaceCoreCar(scene, bomber, carModel, Vec4(kRouteX, kRide, -4, 1));
        CarTransporter helper;
        // The helper gets the addresses of local actors, so these must have their vehicles by now
        // and outlive its use.
        helper.Setup(&truckActor, &carActors[0], &carActors[1], nullptr);
        helper.LoadCar(0);
        helper.LoadCar(1);

        LeldWriter w;
        w.Node(114).Word("pTimer", 120).Actor("pVehicle", 0).Float("pDamageScale", 0.5f);
        w.Node(109).Actor("pPassenger", 1).Word("pWeapon", 4);
        w.Actor(2);
        w.Actor(2);
        ScriptRun run(w.Build());
        // The script's actors come from the run and are separate from the ones handed to the
        // helper above.
        KitNodeRun::Actor(0)->entity.vehicle = &bomber;
        KitNodeRun::Actor(1)->entity.vehicle = &tractor;
        kit.ports.playerVehicle = &tractor;
        kit.ports.playerState = 4;
        PlayerDrivingController driver;
        out.driverAttached = driver.Attach(&tractor, nullptr, 0);
        auto* gunner = static_cast<WindowGunnerNode*>(run.Node(1));
        run.Node(0)->Start();
        gunner->Start();

        testkit::KitDrive tow, ahead;
        // A copy, because GetPosition gives a pointer and the body is about to move.
        const Vec4 start = *PhysBody::GetPosition(tractorDynamics->body);
        // A tick has a fixed order: input, the driver that reads it, the speed from the tractor's
        // latest controls, the velocities, the physics step, then helper and nodes. The last two
        // therefore work with the positions of this tick, not of the one before.
        for (int t = 1; t <= 1200; ++t) {
            InputTick(t);
            driver.Update();
            tow.Step(tractorDynamics->last);
            // Half a unit faster than the tractor, so the tow does not catch up with the bomber.
            ahead.speed = tow.speed + 0.5f;
            // Both share the tow's speed, but the velocity is worked out from each body's own
            // position, so the trailer, 8 behind, meets the kerb later than the tractor.
            for (KitMovingDynamics* d : {tractorDynamics, trailerDynamics}) {
                const Vec4 v = testkit::KitGroundVelocity(*PhysBody::GetPosition(d->body), tow, kRide);
                PhysBody::SetLinearVelocity(d->body, &v);
                // Kept equal to the body's velocity, since speed checks such as the speed
                // warning's work from this field.
                d->velocity = v;
            }
            const Vec4 v = testkit::KitGroundVelocity(*PhysBody::GetPosition(bomberDynamics->body), ahead, kRide);
            PhysBody::SetLinearVelocity(bomberDynamics->body, &v);
            bomberDynamics->velocity = v;
            PhysWorld::Step(scene.world.world, 1.0f / 120.0f);
            helper.Update();
            run.Tick();
            out.peakRide = std::max(out.peakRide, PhysBody::GetPosition(tractorDynamics->body)->y - kRide);
        }
        out.controlCalls = tractorDynamics->controlCalls;
        out.distance = PhysBody::GetPosition(tractorDynamics->body)->z - start.z;
        // The player set down behind the trailer stands on the city's ground there.
        helper.PlaceBehindTruck(nullptr);
        if (!kit.ports.overrides.empty()) {
            // The newest override is the placement just made.
            const Vec4 behind = kit.ports.overrides.back().TranslationRow();
            out.behindY = behind.y;
            out.behindGround = MiniCityGround::HeightAt(behind.x, behind.z);
        }
        out.truckY = PhysBody::GetPosition(trailerDynamics->body)->y;

        // Taken before the nodes stop and the resolver is destroyed, since it reads from both. A
        // value added here must repeat exactly in playback, or the runs no longer match.
        KitHasher hash;
        hash.Int(int64_t(KitHashWorld(scene.world.world)));
        for (const ShotRecord& shot : resolver->shots) {
            hash.Vector(shot.origin);
            hash.Vector(shot.direction);
            hash.Int(shot.weaponKind);
        }
        hash.Int(gunner->Shots());
        hash.Int(gunner->Clips());
        hash.Int(gunner->Rounds());
        hash.Int(helper.LoadedCount());
        for (int i = 0; i < 2; ++i) hash.Vector(*PhysBody::GetPosition(carDynamics[i]->body));
        out.hash = hash.Value();
        // Counted from charges rather than shots, since that list grows just for shots that carry
        // a charge.
        out.bombs = resolver->charges.size();
        out.shots = gunner->Shots();
        out.loaded = helper.LoadedCount();
        gunner->Stop();
        run.Node(0)->Stop();
        trailer.tractor = nullptr;
        ServiceTable::Destroy(ServiceId::ImpactResolver);
        return out;
    }

    KitNodeRun nodeRun;
    testkit::KitRecordedPorts kit;
};

TEST_F(RecordedTowTest, TowingBombingAndGunningOnTheCityPlayBackAlikeFromOneRecording) {
    // The steps must fill the 1200 ticks of Scene: 100 + 250 + 200 + 300 + 150 + 200.
    ASSERT_EQ(PlanTicks(kTowPad), 1200);
    const Outcome recorded = RunOnce(&kTowPad);
    EXPECT_TRUE(recorded.groundReady);
    EXPECT_TRUE(recorded.driverAttached);
    EXPECT_EQ(recorded.controlCalls, 1200);
    const Outcome played = RunOnce(nullptr);
    // A second playback shows that the first left nothing behind that changes a run.
    const Outcome again = RunOnce(nullptr);
    EXPECT_EQ(played.hash, recorded.hash);
    EXPECT_EQ(again.hash, played.hash);
    // What the drive did: towed about 50 along the road, over the kerb strip, with both cars
    // aboard; a charge every 121 updates; the gunner fired in its bursts.
    EXPECT_GT(recorded.distance, 40.0f);
    EXPECT_LT(recorded.distance, 70.0f);
    EXPECT_NEAR(recorded.peakRide, MiniCity::kKerbHeight, 0.02f);
    EXPECT_EQ(recorded.loaded, 2u);
    // With a pTimer of 120 a charge takes 121 updates: the ninth falls on update 1089, and a tenth
    // would need 1210, past the end.
    EXPECT_EQ(recorded.bombs, 9u);
    EXPECT_GT(recorded.shots, 20);
    EXPECT_EQ(played.bombs, recorded.bombs);
    EXPECT_EQ(played.shots, recorded.shots);
    EXPECT_EQ(again.shots, recorded.shots);
    EXPECT_FLOAT_EQ(played.distance, recorded.distance);
    EXPECT_FLOAT_EQ(recorded.behindY, recorded.behindGround);
    // Shows that the player was set down on the ground and not at the trailer's own height.
    EXPECT_GT(std::fabs(recorded.truckY - recorded.behindY), 0.5f);

    // Another recording (the second burst held back): other shots, another hash.
    const Outcome other = RunOnce(&kTowPadLateFire);
    // Throttle and brake are the same in this plan, but the 300 ticks at half throttle go without
    // fire, which leaves the gunner less time to shoot.
    EXPECT_LT(other.shots, recorded.shots);
    EXPECT_NE(other.hash, recorded.hash);
}

}  // namespace
