/*
 * Tests the script nodes that open, close and load a deck truck, by building a small mission in
 * memory and stepping its node by hand. LeldWriter writes the nodes and actors, ScriptRun loads
 * them, vehicles are then bound to the actors, and the test calls Start and Update itself, so time
 * is a number of updates. Input, the player's position and the player's car are set through the
 * kit's ports. Results come back from the node, from the ports' records and from KitWireProbe,
 * which counts how often the node's wires fired.
 */
#include <gtest/gtest.h>

#include <string>

#include "physics/PhysBody.h"
#include "script/CarTransporter.h"
#include "script/TruckNodes.h"
#include "script/kit/LeldWriter.h"
#include "script/kit/ScriptKit.h"
#include "script/kit/VehicleNodeKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/DeckTruck.h"
#include "vehicles/kit/VariantKit.h"

namespace {

using testkit::KitNodeRun;
using testkit::KitWireProbe;
using testkit::LeldWriter;
using testkit::ScriptRun;

// A deck truck (code 60) at the origin, the wanted car and a stranger parked away, the player's
// character standing where a test puts it.
class TruckNodes : public ::testing::Test {
protected:
    void SetUp() override {
        // Place returns the dynamics that carries the vehicle's body, kept so that tests can move
        // a car or set its velocity. The cars start 30 and 40 away on x, so neither is in the
        // truck until Move puts it there.
        truckDynamics = scene.Place(truck, truckModel, Vec4(0, 1, 0, 1));
        wantedDynamics = testkit::PlaceCoreCar(scene, wanted, carModel, Vec4(30, 1, 0, 1));
        strangerDynamics = testkit::PlaceCoreCar(scene, stranger, carModel, Vec4(40, 1, 0, 1));
        scene.manager.AddVehicle(&truck);
        scene.manager.AddVehicle(&wanted);
        scene.manager.AddVehicle(&stranger);
        kit.ports.player = reinterpret_cast<Character*>(&kit);  // any non-null character
    }
    void TearDown() override {
        // The manager was given pointers to fixture members, so they are withdrawn here, before
        // the members are destroyed.
        scene.manager.RemoveVehicle(static_cast<VehicleEntityBase*>(&truck));
        scene.manager.RemoveVehicle(static_cast<VehicleEntityBase*>(&wanted));
        scene.manager.RemoveVehicle(static_cast<VehicleEntityBase*>(&stranger));
    }
    void Move(KitMovingDynamics* d, const Vec4& at) {
        const Quat q = Quat::Identity();
        PhysBody::SetPositionOrientation(d->body, &at, &q);
    }
    // The truck loading node 0 (truck actor 0, wanted car actor 1), the probe node 1.
    static LeldWriter LoadingMission() {
        LeldWriter w;
        w.Node(125).Actor("pTruck", 0).Actor("pJag", 1).Wires("pWireCollection", KitNodeRun::ProbeWires(w, 1));
        w.Node(KitWireProbe::kCode);
        w.Actor(2);
        w.Actor(2);
        return w;
    }
    static testkit::KitVehicleActor* KitVehicleActorRef() { return KitNodeRun::Actor(0); }
    void Bind() {
        // The actors come from the loaded mission, so Bind is called after ScriptRun is
        // constructed and before the node's Start.
        KitNodeRun::Actor(0)->entity.vehicle = &truck;
        KitNodeRun::Actor(1)->entity.vehicle = &wanted;
    }
    // Holds the action for one update with the player at distance from the button.
    void Press(ScriptNode* node, float distance) {
        // The kit's truck has no button node: the button is the truck's origin.
        Mat44 m;
        truck.GetMatrix(&m);
        // The player is shifted along world x alone, so distance is the exact gap to the truck's
        // origin.
        kit.ports.characterPosition = Vec4(m.m[3][0] + distance, m.m[3][1], m.m[3][2], 1);
        kit.ports.input.active[TruckLoadingNode::kActionButton] = true;
        node->Update();
        kit.ports.input.active[TruckLoadingNode::kActionButton] = false;
    }

    KitNodeRun nodeRun;
    testkit::KitPorts kit;
    // Declared ahead of the vehicles, so it is destroyed after them.
    KitVariantScene scene;
    KitVariantModel truckModel = KitVariantModels::DeckTruck();
    KitVariantModel carModel = KitVariantModels::Plain(6);
    DeckTruck truck;
    CoreVehicle wanted, stranger;
    KitMovingDynamics* truckDynamics = nullptr;
    KitMovingDynamics* wantedDynamics = nullptr;
    KitMovingDynamics* strangerDynamics = nullptr;
    CarTransporter transporter;
};

TEST_F(TruckNodes, TheRearButtonTogglesWithinReachAndAfterItsCooldown) {
    // The transporter is a member of the fixture and dies with it, so the test ends with Clear to
    // take it out of the table.
    ServiceTable::Set(ServiceId::CarTransporter, &transporter);
    ScriptRun run(LoadingMission().Build());
    Bind();
    auto* node = static_cast<TruckLoadingNode*>(run.Node(0));
    node->Start();
    EXPECT_TRUE(transporter.IsActive());
    struct Step {
        const char* name;
        float distance;
        int waitBefore;
        bool open;
    } const steps[] = {
        {"out of reach", 0.96f, 0, false},
        {"in reach", 0.94f, 0, true},
        {"cooling down", 0.5f, 100, true},
        {"cooled down", 0.5f, 27, false},
    };
    // The steps build on each other. The second opens the doors; the third presses on the 101st
    // update after that and is ignored; the fourth presses on the 129th (101 + 27 + 1) and closes
    // them.
    for (const Step& s : steps) {
        for (int i = 0; i < s.waitBefore; ++i) node->Update();
        Press(node, s.distance);
        EXPECT_EQ(node->DoorsOpen(), s.open) << s.name;
    }
    // Two of the four presses took effect; the one out of reach and the one during the cooldown
    // leave no record.
    EXPECT_EQ(kit.ports.Count("press"), 2);
    node->Stop();
    EXPECT_FALSE(transporter.IsActive());
    ServiceTable::Clear(ServiceId::CarTransporter);
}

TEST_F(TruckNodes, ClosingIsRefusedWithAStrangerAndSucceedsAtRestWithTheCar) {
    ScriptRun run(LoadingMission().Build());
    Bind();
    auto* node = static_cast<TruckLoadingNode*>(run.Node(0));
    node->Start();
    Press(node, 0.0f);
    ASSERT_TRUE(node->DoorsOpen());
    Move(strangerDynamics, Vec4(0, 1, 0, 1));
    // Long enough for the button's cooldown to run out, so that the refusal can be put down to the
    // stranger.
    for (int i = 0; i < 128; ++i) node->Update();
    Press(node, 0.0f);
    EXPECT_TRUE(node->DoorsOpen()) << "a stranger inside";
    Move(strangerDynamics, Vec4(40, 1, 0, 1));
    Move(wantedDynamics, Vec4(0, 1, 0, 1));
    for (int i = 0; i < 128; ++i) node->Update();
    // The doors shut at this speed, but the node waits to finish until the truck is nearly at
    // rest: 0.05 is too fast, 0.03 will do.
    truckDynamics->velocity = Vec4(0, 0, 0.05f, 0);
    Press(node, 0.0f);
    EXPECT_FALSE(node->DoorsOpen());
    EXPECT_TRUE(node->IsClosing());
    node->Update();
    EXPECT_FALSE(node->IsFinished()) << "still moving";
    truckDynamics->velocity = Vec4(0, 0, 0.03f, 0);
    node->Update();
    EXPECT_TRUE(node->IsFinished());
    EXPECT_EQ(KitWireProbe::ons, 1);
    EXPECT_FALSE(node->IsRunning());
}

TEST_F(TruckNodes, SideDoorsSlideOpenInNinetyUpdatesAndRunAgainAfterStreaming) {
    LeldWriter w;
    w.Node(136).Actor("pTruck", 0).Word("pAction", 1).Word("pDoors", 3).Wires("pWireCollection", KitNodeRun::ProbeWires(w, 1));
    w.Node(KitWireProbe::kCode);
    w.Actor(2);
    ScriptRun run(w.Build());
    KitVehicleActorRef()->entity.vehicle = &truck;
    auto* node = static_cast<TruckDoorsNode*>(run.Node(0));
    node->Start();
    ASSERT_TRUE(node->IsRunning());
    int updates = 0;
    // The limit of 200 ends the loop if the doors stick, and the check for 90 then fails.
    while (node->DoorPosition(0) < TruckDoorsNode::kOpen && updates < 200) {
        node->Update();
        ++updates;
    }
    EXPECT_EQ(updates, 90);
    EXPECT_FLOAT_EQ(node->DoorPosition(1), TruckDoorsNode::kOpen);
    node->Update();
    node->Update();
    EXPECT_EQ(KitWireProbe::ons, 1);
    // Streamed out and back: the doors run again (from where they stand) and fire no second time.
    KitVehicleActorRef()->entity.vehicle = nullptr;
    node->Update();
    KitVehicleActorRef()->entity.vehicle = &truck;
    node->Update();
    node->Update();
    EXPECT_EQ(KitWireProbe::ons, 1);
}

TEST_F(TruckNodes, DistancesPrintInKilometresOrMiles) {
    struct Case {
        Vec4 a, b;
        bool miles;
        const char* text;
    } const cases[] = {
        {Vec4(1000, 0, 0, 1), Vec4(0, 0, 0, 1), false, "1.00"},
        {Vec4(1000, 0, 0, 1), Vec4(0, 0, 0, 1), true, "0.62"},
        {Vec4(0, 0, 0, 1), Vec4(0, 0, 0, 1), false, "0.00"},
    };
    // Coordinates count as metres: 1000 of them are 1.00 km, and 1000 / 1609.344 gives 0.62 miles.
    for (const Case& c : cases) {
        char text[32];
        CarLoadingNode::FormatDistance(c.a, c.b, c.miles, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(TruckNodes, TheCarLoadingNodeLoadsOnlyTheDrivenCarAtItsPoint) {
    ServiceTable::Set(ServiceId::CarTransporter, &transporter);
    LeldWriter w;
    w.Node(130).Actor("pTruck", 0).Actor("pCar1", 1).Wires("pWireCollection", KitNodeRun::ProbeWires(w, 1));
    w.Node(KitWireProbe::kCode);
    w.Actor(2);
    w.Actor(2);
    ScriptRun run(w.Build());
    Bind();
    auto* node = static_cast<CarLoadingNode*>(run.Node(0));
    node->Start();
    struct Step {
        const char* name;
        bool driving;
        Vec4 at;
        uint32_t loaded;
        // Running totals since Start, not changes per step, so the last row repeats 1 and 1 to
        // show that the car is not loaded twice.
        int ons, offs;
    } const steps[] = {
        {"on foot", false, Vec4(0, 1, 0, 1), 0, 0, 0},
        {"driving, off the truck", true, Vec4(30, 1, 0, 1), 0, 0, 0},
        {"on the truck, within 5.0 of the first point", true, Vec4(0, 1, 0, 1), 1, 1, 0},
        {"already loaded", true, Vec4(0, 1, 0, 1), 1, 1, 0},
    };
    for (const Step& s : steps) {
        // With a null vehicle the player is on foot, and a car standing right on the truck is left
        // unloaded.
        kit.ports.playerVehicle = s.driving ? &wanted : nullptr;
        Move(wantedDynamics, s.at);
        node->Update();
        EXPECT_EQ(node->LoadedCount(), s.loaded) << s.name;
        EXPECT_EQ(KitWireProbe::ons, s.ons) << s.name;
        EXPECT_EQ(KitWireProbe::offs, s.offs) << s.name;
    }
    node->Stop();
    EXPECT_FALSE(transporter.IsActive());
    ServiceTable::Clear(ServiceId::CarTransporter);
}

TEST_F(TruckNodes, TheRouteNodeSetsTwelvePointsWhileRunning) {
    LeldWriter w;
    w.Node(144);
    ScriptRun run(w.Build());
    ScriptNode* node = run.Node(0);
    node->Start();
    EXPECT_EQ(kit.ports.routeCount, TrafficRouteNode::kPoints);
    EXPECT_FLOAT_EQ(kit.ports.firstRoutePoint.x, 1492.717f);
    node->Stop();
    // Stopping the node takes the route away again.
    EXPECT_EQ(kit.ports.routeCount, 0);
}

}  // namespace
