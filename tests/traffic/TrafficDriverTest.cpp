/*
 * Places a traffic driver with a kit car on a small road network built in memory and checks what
 * it decides. Update follows the car along its route and marks the handle when it is off route;
 * Decide extends the route, picks a speed and a stop distance, and leaves controls and a trace for
 * the test to read. The tests set position, heading and speed by hand, and nothing moves the car
 * between calls. Most distances rest on the east arm, whose lane 0 starts at x = 10 and is 190
 * units long.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cameras/kit/CameraKit.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "physics/PhysBody.h"
#include "session/CollisionRegistry.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriver.h"
#include "traffic/kit/TrafficKit.h"
#include "vehicles/VehicleVariant.h"

namespace {

// Headings are in radians from +z towards +x, so 0 drives along +z and kPi along -z.
constexpr float kWest = -kPi / 2;  // the east arm's inbound lane 1 runs along -x at z = 2
constexpr float kEast = kPi / 2;   // its outbound lane 0 along +x at z = -2

// A car on the traffic junction with its handle and driver; the junction is the current network.
struct Scene {
    explicit Scene(std::vector<uint8_t> block = WriteTrafficJunction()) : road(std::move(block), true) {}
    KitTrafficWorld world;
    TestRoadNet road;
    const RoadNet& Net() const { return road.Net(); }
};

struct Car {
    // The handle keeps the car's address and the driver the handle's, so a Car must stay where it
    // was built. The driver is assigned in the body because the handle has to be attached first.
    // Outbound lanes are driven with forward true, inbound ones with false.
    Car(Scene& s, int32_t model, const Vec4& at, float heading, uint32_t lane, bool forward, bool held = false,
        uint32_t seed = AiVehicleHandle::kDefaultSeed)
        : car(s.world.Add(model), at, heading), handle(seed) {
        handle.Attach(&car, false, held, false);
        driver = TrafficDriver(&handle, s.Net().Lane(lane), forward, true, true);
    }
    KitTrafficCar car;
    AiVehicleHandle handle;
    TrafficDriver driver;
};

TrafficDecisionInput Input(TrafficAreaService* service = nullptr) {
    TrafficDecisionInput in;
    in.service = service;
    return in;
}

// Writes into the network's own block, so the state holds for the rest of the Scene. The tests use
// 0 for stop, 1 for go and 2 for a changing signal.
void SetSignalPhase(const RoadNet& net, uint32_t phase, uint32_t state) {
    net.Signals()[0].Phases(net)[phase] = state;
}

TEST(TrafficDriver, ThePassRunsOnSubStepTicksAndTracksEverySecondRun) {
    Scene s;
    Car c(s, 2, Vec4(60, 0, -2, 1), kEast, 0, true);
    c.car.model.phase = 0.5f;  // 0.208 is not above 0.5: no sub-step this tick
    c.driver.Update(true, nullptr);
    EXPECT_EQ(c.driver.TrackPhase(), 2u);
    // Update does not advance the model's clock, so with the phase left at 0.9 the next three
    // calls run the pass once each and the count goes from 2 to 5.
    c.car.model.phase = 0.9f;
    c.car.position.x = 100.0f;
    c.driver.Update(true, nullptr);
    const float tracked = c.driver.RouteT();
    // At x = 100 the car is 90 units past the lane's start at x = 10, and 90 / 190 is about 0.474.
    EXPECT_NEAR(tracked, 90.0f / 190.0f, 1e-4f);
    c.car.position.x = 120.0f;
    c.driver.Update(true, nullptr);
    // This run does not track, so the place on the route stays although the car has moved to x =
    // 120. The next run catches up, to 110 / 190.
    EXPECT_EQ(c.driver.RouteT(), tracked);
    c.driver.Update(true, nullptr);
    EXPECT_NEAR(c.driver.RouteT(), 110.0f / 190.0f, 1e-4f);
    EXPECT_EQ(c.driver.TrackPhase(), 5u);
    // On a 25 Hz model's clock the pass runs 25 times a second of 120 ticks.
    for (int t = 0; t < 120; ++t) {
        c.car.model.StepClock(1.0f / 120.0f);
        c.driver.Update(true, nullptr);
    }
    // The sum may be one off, depending on where in the clock's cycle the loop begins.
    EXPECT_NEAR(double(c.driver.TrackPhase() - 5u), 25.0, 1.0);
}

TEST(TrafficDriver, AwayFromTheRouteOrFacingOffItIsOffRouteUnlessChangingLane) {
    // At z = -6.5 the car is 4.5 units beside its lane, which is too far. A heading 0.5 off the
    // lane is still accepted and 0.8 is not.
    struct Case {
        float z, heading;
        bool offRoute;
    } cases[] = {{-2.0f, kEast, false}, {-6.5f, kEast, true}, {-2.0f, kEast + 0.8f, true}, {-2.0f, kEast + 0.5f, false}};
    for (const Case& k : cases) {
        Scene s;
        Car c(s, 2, Vec4(60, 0, k.z, 1), k.heading, 0, true);
        c.driver.Update(true, nullptr);
        EXPECT_EQ(c.handle.IsOffRoute(), k.offRoute) << k.z << " " << k.heading;
    }
    {
        // Standing still, turning away and back: each track judges the heading it is given.
        Scene s;
        Car c(s, 2, Vec4(60, 0, -2, 1), kEast, 0, true);
        for (const float heading : {kEast, kEast + 0.8f, kEast, kEast - 0.8f, kEast + 0.5f}) {
            c.car.heading = heading;
            // Two calls for each heading, because every second pass tracks: one of the pair is
            // sure to judge the new heading.
            c.driver.Update(true, nullptr);
            c.driver.Update(true, nullptr);
            EXPECT_EQ(c.handle.IsOffRoute(), std::fabs(heading - kEast) > 0.7f) << heading;
        }
    }
    Scene s;
    Car c(s, 2, Vec4(60, 0, -2, 1), kEast, 0, true);
    // The car still stands on the old line, 4 units from that of lane 8, and is not marked while
    // the change lasts.
    c.driver.ChangeLane(s.Net().Lane(8), false);
    c.driver.Update(true, nullptr);
    EXPECT_FALSE(c.handle.IsOffRoute());
    // Lined up with the new lane: the change is over.
    c.car.position.z = -6.0f;
    c.driver.Update(true, nullptr);
    c.driver.Update(true, nullptr);
    EXPECT_FALSE(c.driver.IsLaneChanging());
}

TEST(TrafficDriver, OnALaneOfTheMissionsSectionATurnedCarIsNotOffRoute) {
    Scene s;
    const RoadSection* own = s.Net().Lane(0)->GetSection(s.Net());
    const RoadSection* other = s.Net().Lane(2)->GetSection(s.Net());
    // If both lanes lay in one section, the first two cases would ask the same question with
    // different answers.
    ASSERT_NE(own, other);
    struct Case {
        const RoadSection* section;
        bool offRoute;
    } cases[] = {{own, false}, {other, true}, {nullptr, true}};
    for (const Case& k : cases) {
        // The pass tracks on its first run; a track asked for directly judges alike.
        for (const bool direct : {false, true}) {
            // A fresh car for each try, since the track count and the off-route mark live in the
            // driver and the handle. The Scene can be shared because nothing here writes to the
            // network.
            Car c(s, 2, Vec4(60, 0, -2, 1), kEast + 0.8f, 0, true);
            if (direct)
                c.driver.Track(k.section);
            else
                c.driver.Update(true, k.section);
            EXPECT_EQ(c.handle.IsOffRoute(), k.offRoute) << (k.section == own) << " " << direct;
        }
    }
}

TEST(TrafficDriver, ACarOnAFullSimulationCurveIsMarkedEachPass) {
    // The flag has to be set in the writer before it builds, and the writer wants an index. It is
    // found by address in a finished network, which relies on both builds listing their curves in
    // the same order. The search ends at the first null, so a curve that is not found fails the
    // assertion below.
    uint32_t curve = 0;  // lane 1's
    {
        TestRoadNet road(WriteTrafficJunction());
        const RoadNet& net = road.Net();
        const RoadCurve* own = net.Lane(1)->GetLanePath(net)->GetCurve(net);
        while (net.Curve(curve) != nullptr && net.Curve(curve) != own) ++curve;
        ASSERT_EQ(net.Curve(curve), own);
    }
    for (const bool full : {true, false}) {
        RoadNetWriter w = TrafficJunctionWriter();
        if (full) w.Curve(curve).flags |= RoadCurve::kFullSimulation;
        Scene s(w.Build());
        Car c(s, 2, Vec4(12, 0, 2, 1), kWest, 1, false);
        c.driver.Update(true, nullptr);
        EXPECT_EQ(c.handle.IsOnFullSimulationCurve(), full);
        // Inside the junction, on the connection after the lane: the mark goes.
        c.driver.Decide(Input());
        ASSERT_GE(c.driver.Route().ConnectionCount(), 1u);
        c.car.position = Vec4(3, 0, 2, 1);
        c.driver.Update(true, nullptr);
        c.driver.Update(true, nullptr);
        EXPECT_FALSE(c.handle.IsOnFullSimulationCurve()) << full;
    }
}

TEST(TrafficDriver, TheRoadPlaneIsLevelThroughAConnectionsStart) {
    Scene s;
    Car c(s, 2, Vec4(12, 0, 2, 1), kWest, 1, false);
    TrafficDecisionInput in = Input();
    c.driver.Decide(in);
    ASSERT_GE(c.driver.Route().ConnectionCount(), 1u);
    // Inside the junction, on the connection.
    c.car.position = Vec4(3, 0.0f, 2, 1);
    c.car.position.y = 0.25f;
    c.driver.Update(false, nullptr);
    ASSERT_GE(c.car.model.wheelSends, 1);
    // The plane lies at the height of the connection's start for all four wheels, not at the
    // height under each wheel. GetWheelPoint leaves out the car's own height, so 0.25 is added
    // here: with a start at 0 and a wheel point at -0.5, the expected value is 0 - (-0.5 + 0.25) =
    // 0.25.
    const Vec4 start = c.driver.Route().ConnectionAt(0)->EndPosition(s.Net(), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.car.model.flags[i], 6);
        EXPECT_NEAR(c.car.model.normals[i].y, 1.0f, 1e-6f);
        Vec4 w;
        c.car.GetWheelPoint(&w, i);
        EXPECT_NEAR(c.car.model.heights[i], start.y - (w.y + 0.25f), 1e-4f);
    }
    // Four wheels are sent; the entry after them must stay untouched.
    EXPECT_EQ(c.car.model.flags[4], 0);
}

TEST(TrafficDriver, StoppedCarsHoldTheHandbrakeUnlessHeldOrClaimed) {
    CameraScene physics;
    // At z = -7 the car is 5 units beside its lane. The impulses 5001 and 4000 lie on both sides
    // of the limit of 5000. A held car stands too, but without the handbrake.
    struct Case {
        const char* what;
        float z;
        bool held;
        float impulse;
        float handbrake;
    } cases[] = {{"off route", -7.0f, false, 0.0f, 1.0f},
                 {"hit over 5000", -2.0f, false, 5001.0f, 1.0f},
                 {"held", -2.0f, true, 0.0f, 0.0f},
                 {"driving", -2.0f, false, 4000.0f, 0.0f}};
    for (const Case& k : cases) {
        Scene s;
        KitTrafficCar car(s.world.Add(2), Vec4(60, 0, k.z, 1), kEast, &physics);
        OwnerLink own;
        PhysBody::SetListener(car.model.GetPhysBody(), &own);
        AiVehicleHandle handle;
        handle.Attach(&car, false, k.held, false);
        TrafficDriver driver(&handle, s.Net().Lane(0), true, true, false);
        // The off-route mark comes from the track in Update, so this has to run before Decide
        // reads it. The contact is reported in between for the same reason.
        driver.Update(true, nullptr);
        if (k.impulse > 0.0f) {
            VehicleContact contact{};
            contact.impulse = Vec4(k.impulse, 0, 0, 0);
            handle.OnContact(contact);
        }
        TrafficAreaService service;
        driver.Decide(Input(&service));
        EXPECT_EQ(driver.LastControls().handbrake, k.handbrake) << k.what;
        if (k.handbrake == 1.0f || k.held) {
            EXPECT_EQ(driver.LastControls().pedal, 0.0f) << k.what;
            // A car that stands still must go on reserving its lane. The service is new for each
            // case, so the reservation can only come from this car.
            EXPECT_TRUE(service.IsLaneReserved(s.Net().Lane(0))) << k.what;
        }
    }
    Scene s;
    Car c(s, 2, Vec4(60, 0, -2, 1), kEast, 0, true);
    int claim = 0;
    c.handle.SetClaim(&claim);
    c.driver.Decide(Input());
    EXPECT_EQ(c.driver.LastControls().handbrake, 0.0f);
}

TEST(TrafficDriver, ThePlayerNearbyScalesTheTargetSpeed) {
    Scene s;
    // The factor works on the squared distance. From x = 40 the player is 20 units away: 400 - 9 =
    // 391, and the formula gives about 1.377. It would give 1.5 at 3 units and fall to 1 at 40. At
    // 2 units the factor is 0 and the car is to stop; at 140 units the player has no effect.
    struct Case {
        float playerX;
        float factor;
        bool applied;
    } cases[] = {{62.0f, 0.0f, true}, {40.0f, (1.0f - 391.0f * 0.0006285355f) * 0.5f + 1.0f, true}, {200.0f, 1.0f, false}};
    for (const Case& k : cases) {
        Car c(s, 2, Vec4(60, 0, -2, 1), kEast, 0, true);
        // A lane change waits for this cooldown to run out, so 100 keeps it out of the decision
        // and the car stays on lane 0. Other tests use the same trick.
        c.driver.SetLaneChangeCooldown(100.0f);
        TrafficDecisionInput in = Input();
        in.playerKnown = true;
        in.playerPosition = Vec4(k.playerX, 0, -2, 1);
        c.driver.Decide(in);
        const TrafficDecisionTrace& t = c.driver.LastTrace();
        EXPECT_EQ(t.applied, k.applied) << k.playerX;
        EXPECT_NEAR(t.factor, k.factor, 1e-5f) << k.playerX;
        if (k.applied) {
            EXPECT_NEAR(t.targetSpeed, k.factor * t.profileSpeed, 1e-4f) << k.playerX;
        }
    }
    EXPECT_NEAR((1.0f - 391.0f * 0.0006285355f) * 0.5f + 1.0f, 1.377f, 0.001f);
}

TEST(TrafficDriver, AChangingSignalStopsAtSpeedOnlyWhenTheLineIsFar) {
    // Speed 30: clamp(15, 2, 18) = 15 against a line 20 or 10 units ahead of the front.
    for (float distance : {20.0f, 10.0f}) {
        Scene s;
        SetSignalPhase(s.Net(), 0, 2);
        // The stop line is at x = 10 and the front is 2.5 units ahead of the car's centre. For a
        // distance of 20 the centre is at 32.5 and the front at 30.
        Car c(s, 2, Vec4(10.0f + distance + 2.5f, 0, 2, 1), kWest, 1, false);
        c.car.speed = 30.0f;
        c.driver.Decide(Input());
        ASSERT_GE(c.driver.Route().ConnectionCount(), 1u);
        if (distance == 20.0f) {
            EXPECT_NEAR(c.driver.SignalStopDistance(), 20.0f, 0.01f);
            EXPECT_NEAR(c.driver.LastTrace().stopDistance, 20.0f, 0.01f);
            EXPECT_EQ(c.driver.LastControls().pedal, -1.0f);
        } else {
            EXPECT_LT(c.driver.SignalStopDistance(), 0.0f);
            EXPECT_GT(c.driver.LastTrace().stopDistance, 25.0f);
        }
    }
    Scene s;
    SetSignalPhase(s.Net(), 0, 0);
    Car red(s, 2, Vec4(40, 0, 2, 1), kWest, 1, false);
    red.driver.Decide(Input());
    // Red stops the car whatever the distance: 40 - 2.5 - 10 = 27.5 units from the front to the
    // line.
    EXPECT_NEAR(red.driver.SignalStopDistance(), 40.0f - 2.5f - 10.0f, 0.01f);
}

// Drives a car's route into connection c and on into its to-lane.
void RouteThrough(const RoadNet& net, TrafficDriver& d, uint32_t c) {
    const LaneConnection* connection = net.Connection(c);
    float t = d.RouteT();
    t *= d.Route().AppendConnection(net, connection);
    t *= d.Route().AppendLane(net, connection->GetToLane(net), false);
    d.SetRouteT(t);
}

TEST(TrafficDriver, CrossingTrafficYieldsByClassAndEqualWaitsGoToTheLaterListed) {
    // Connection 10 (south to north) now crosses 1 (east to west) the other way too; every
    // arm shows go.
    RoadNetWriter w = TrafficJunctionWriter();
    w.SetConnectionConflicts(10, {1});
    Scene s(w.Build());
    // With the signal showing go, a stop distance found below comes from the crossing car and not
    // from the light.
    SetSignalPhase(s.Net(), 1, 1);
    // Both more than 30 units before their junction: neither has waited yet.
    Car east(s, 2, Vec4(50, 0, 2, 1), kWest, 1, false);
    Car south(s, 2, Vec4(2, 0, -50, 1), 0.0f, 7, false);
    RouteThrough(s.Net(), east.driver, 1);
    RouteThrough(s.Net(), south.driver, 10);
    east.car.speed = south.car.speed = 5.0f;
    // The order is what this part tests: with equal waits the later entry, south, goes first. The
    // deciding driver is in the list as well and must not yield to itself.
    TrafficDriver* list[2] = {&east.driver, &south.driver};
    TrafficDecisionInput in = Input();
    in.others = TrafficDriverList{list, 2};
    east.driver.Decide(in);
    south.driver.Decide(in);
    // East stops at its own line: from 50 to 10 is 40 units, less 2.5 to the front, 37.5. More
    // than 100 for south means that nothing stops it.
    EXPECT_NEAR(east.driver.LastTrace().stopDistance, 50.0f - 10.0f - 2.5f, 0.01f);
    EXPECT_GT(south.driver.LastTrace().stopDistance, 100.0f);

    // A give-way class (connection 4 crosses 1 with class 2): the class-0 car stops for it.
    Scene g;
    SetSignalPhase(g.Net(), 1, 1);
    Car e2(g, 2, Vec4(50, 0, 2, 1), kWest, 1, false);
    Car n2(g, 2, Vec4(-2, 0, 50, 1), kPi, 3, false);
    RouteThrough(g.Net(), e2.driver, 1);
    RouteThrough(g.Net(), n2.driver, 4);
    e2.car.speed = n2.car.speed = 5.0f;
    // Here e2 is listed last, so by the rule for equal waits it would go. That it stops shows that
    // the class is looked at before the order.
    TrafficDriver* later[2] = {&n2.driver, &e2.driver};
    in.others = TrafficDriverList{later, 2};
    e2.driver.Decide(in);
    EXPECT_NEAR(e2.driver.LastTrace().stopDistance, 37.5f, 0.01f);
    n2.driver.Decide(in);
    EXPECT_GT(n2.driver.LastTrace().stopDistance, 100.0f);
}

TEST(TrafficDriver, SpeedsFollowThePiecesAndConnectionClasses) {
    // A longer piece allows more speed, and a special model such as 49 gets much less for the same
    // length. The rows fix single lengths, not the limits between them.
    struct Piece {
        bool special;
        float length, speed;
    } pieces[] = {{false, 2, 3}, {false, 10, 8}, {false, 50, 27}, {true, 1, 0.5f}, {true, 10, 3}, {true, 50, 9}};
    for (const Piece& p : pieces) EXPECT_FLOAT_EQ(TrafficDriver::PieceSpeedFor(p.special, p.length), p.speed);
    const float normal[3] = {27, 20, 5}, special[3] = {9, 5, 0.5f};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(TrafficDriver::ClassSpeedFor(false, c), normal[c]);
        EXPECT_EQ(TrafficDriver::ClassSpeedFor(true, c), special[c]);
    }
    // The east arm is a fast road (cap 27), the north arm is not (cap 18).
    Scene s;
    Car fast(s, 2, Vec4(60, 0, -2, 1), kEast, 0, true);
    fast.driver.SetLaneChangeCooldown(100.0f);
    fast.driver.Decide(Input());
    EXPECT_EQ(fast.driver.LastTrace().profileSpeed, 27.0f);
    Car slow(s, 2, Vec4(-2, 0, 60, 1), 0.0f, 2, true);
    slow.driver.Decide(Input());
    EXPECT_EQ(slow.driver.LastTrace().profileSpeed, 18.0f);
    Car special49(s, 49, Vec4(60, 0, -2, 1), kEast, 0, true);
    special49.driver.Decide(Input());
    // The road allows 27, but the model's own top speed of 9 is lower and wins.
    EXPECT_LE(special49.driver.LastTrace().profileSpeed, 9.0f);
}

TEST(TrafficDriver, CarsAheadBrakeAndCloseOnesStopWithTheHandbrake) {
    Scene s;
    CollisionRegistry* registry = CollisionRegistry::Create();
    KitTrafficCollider ahead(Vec4(80, 0, -2, 1), kEast);
    registry->Add(&ahead);
    // The car ahead is at x = 80. From 60 there is room to brake by the gap, from 74 the cars are
    // 6 units apart and the driver stops at once. A factor of 0 marks those full stops.
    struct Case {
        int32_t model;
        int32_t dynamicsType;
        float x;
        float factor;
    } cases[] = {{2, 283, 60.0f, 2.0f}, {49, 283, 60.0f, 5.0f}, {2, 283, 74.0f, 0.0f}, {7, 277, 74.0f, 0.0f}};
    for (const Case& k : cases) {
        KitTrafficCar car(s.world.Add(k.model, k.dynamicsType), Vec4(k.x, 0, -2, 1), kEast);
        car.speed = 10.0f;
        AiVehicleHandle handle;
        handle.Attach(&car, false, false, false);
        TrafficDriver driver(&handle, s.Net().Lane(0), true, true, false);
        driver.SetLaneChangeCooldown(100.0f);
        driver.Decide(Input());
        const TrafficDecisionTrace& t = driver.LastTrace();
        // The expected brake uses the distance from the trace, so it tests the formula and not the
        // measured gap. With a stop distance of 15 and a standing obstacle it would be 10 / 10 * 2
        // = 2 for model 2, and 5 for model 49.
        const float z = t.stopDistance - 5.0f;
        if (k.factor > 0.0f) {
            EXPECT_NEAR(t.brake, (10.0f - t.obstacleSpeed) / z * k.factor, 1e-4f) << k.model;
        } else {
            EXPECT_EQ(driver.LastControls().pedal, -1.0f);
            EXPECT_EQ(driver.LastControls().steering, 0.0f);
            // Dynamics type 277 stops by the pedal alone; the other type also gets the handbrake.
            EXPECT_EQ(driver.LastControls().handbrake, k.dynamicsType == 277 ? 0.0f : 1.0f) << k.model;
        }
    }
    // The registry goes while the collider it lists still exists.
    CollisionRegistry::Destroy(&registry);
}

// A car whose attachment query answers a partner (a coupled tractor or trailer).
class KitCoupledCar : public KitTrafficCar {
public:
    using KitTrafficCar::KitTrafficCar;
    void HandleEvent(VehicleEvent* event) override {
        if (event->kind != VehicleVariant::kEventPartnerQuery) return KitTrafficCar::HandleEvent(event);
        // The payload points to the place where the asker wants the partner. It may be null when
        // just the answer counts, and the const has to be cast away to write through it. Without a
        // partner, null is written and the answer is 0.
        if (event->payload) *static_cast<VehicleEntityBase**>(const_cast<void*>(event->payload)) = partner;
        event->answer = partner != nullptr ? 1 : 0;
    }
    VehicleEntityBase* partner = nullptr;
};

// A collider within 4 units is a contact (the creeping car holds its handbrake) only when
// something is attached to it: a plain car in the next lane, or a pedestrian-like collider, is
// none; a coupled truck is.
TEST(TrafficDriver, OnlyAColliderWithAnAttachedObjectIsAContact) {
    Scene s;
    CollisionRegistry* registry = CollisionRegistry::Create();
    // Far from the road and not in the registry, so the trailer itself cannot be what the car
    // reacts to.
    KitTrafficCar trailer(s.world.Add(3), Vec4(-100, 0, 50, 1), kEast);
    KitTrafficCar plain(s.world.Add(3), Vec4(60, 0, -5.5f, 1), kEast);
    KitCoupledCar coupled(s.world.Add(3), Vec4(60, 0, -5.5f, 1), kEast);
    coupled.partner = &trailer;
    KitTrafficCollider collider(Vec4(60, 0, -5.5f, 1), kEast);
    // All three stand at the same spot, 3.5 units beside the car and so inside the 4 units. They
    // are registered one at a time, which leaves the attached object as the difference between the
    // cases.
    struct Case {
        const char* name;
        PositionedObject* other;
        bool contact;
    } cases[] = {{"a plain car", &plain, false}, {"a collider that is no vehicle", &collider, false},
                 {"a coupled truck", &coupled, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        registry->Add(k.other);
        Car c(s, 2, Vec4(60, 0, -2, 1), kEast, 0, true);
        c.car.speed = 0.6f;
        c.driver.SetLaneChangeCooldown(100.0f);
        c.driver.Decide(Input());
        EXPECT_EQ(c.driver.LastControls().handbrake, k.contact ? 1.0f : 0.0f);
        EXPECT_EQ(c.driver.LastControls().pedal > 0.0f, !k.contact);
        registry->Remove(k.other);
    }
    CollisionRegistry::Destroy(&registry);
}

TEST(TrafficDriver, SteeringIsClampedByModel) {
    // A heading 2.5 off the lane asks for more steering than either limit allows, so the result is
    // the limit itself: 1 for model 2 and 1.8 for the other six. The side is not checked.
    for (int32_t model : {36, 39, 58, 60, 73, 76, 2}) {
        Scene s;
        Car c(s, model, Vec4(60, 0, -2, 1), kEast + 2.5f, 0, true);
        c.driver.SetLaneChangeCooldown(100.0f);
        c.driver.Decide(Input());
        const float limit = model == 2 ? 1.0f : 1.8f;
        EXPECT_EQ(std::fabs(c.driver.LastControls().steering), limit) << model;
    }
}

TEST(TrafficDriver, ChangesToTheNeighbourLaneOnALongClearRoad) {
    Scene s;
    Car c(s, 2, Vec4(30, 0, -2, 1), kEast, 0, true);
    c.car.speed = 20.0f;
    // At 0 a change is due, and making it sets a new cooldown from 6 up to, but not including, 36.
    // That range is why the checks below use bounds and not a value.
    c.driver.SetLaneChangeCooldown(0.0f);
    c.driver.Decide(Input());
    EXPECT_EQ(c.driver.CurrentLane(), s.Net().Lane(8));
    EXPECT_EQ(c.driver.LaneChangeSide(), TrafficDriver::kRight);
    EXPECT_TRUE(c.driver.IsLaneChanging());
    EXPECT_GE(c.driver.LaneChangeCooldown(), 6.0f);
    EXPECT_LT(c.driver.LaneChangeCooldown(), 36.0f);
    EXPECT_EQ(c.driver.LaneChangeTimer(), 3.5f);
    // Not too slow, not a special model, not 100 units from the end.
    struct Case {
        int32_t model;
        float x, speed;
    } refused[] = {{2, 30, 12}, {2, 30, 25}, {49, 30, 20}, {2, 100, 20}};
    for (const Case& k : refused) {
        Car r(s, k.model, Vec4(k.x, 0, -2, 1), kEast, 0, true);
        r.car.speed = k.speed;
        r.driver.SetLaneChangeCooldown(0.0f);
        r.driver.Decide(Input());
        EXPECT_EQ(r.driver.CurrentLane(), s.Net().Lane(0)) << k.model << " " << k.x << " " << k.speed;
    }
}

// Two cars leave the signal side by side: the one already on its new lane must not change into
// the lane the other is just entering from the connection (each would then stop for the other).
TEST(TrafficDriver, NoLaneChangeIntoTheLaneACarBesideIsEnteringFromItsConnection) {
    Scene s(WriteSignalledTwoLaneRoad());
    Car entering(s, 2, Vec4(212, 0, -5.5f, 1), kEast, 1, true);
    entering.car.speed = 15.0f;
    entering.driver.SetLaneChangeCooldown(100.0f);
    // The route reaches on through the connection, the car is found on it, the lane behind it goes.
    entering.driver.Decide(Input());
    entering.driver.Update(true, nullptr);
    entering.driver.Decide(Input());
    // The case needs both at once: the car is still on the connection, yet its current lane is
    // already the one ahead.
    ASSERT_EQ(entering.driver.Route().KindAt(0), TrafficRoute::kConnection);
    ASSERT_EQ(entering.driver.CurrentLane(), s.Net().Lane(3));
    // The other car is at x = 212, so 216 is nearly beside it and 260 is 48 units farther on. The
    // 245 below just tells the two apart.
    for (const float x : {216.0f, 260.0f}) {
        Car c(s, 2, Vec4(x, 0, -2, 1), kEast, 2, true);
        c.car.speed = 15.0f;
        c.driver.SetLaneChangeCooldown(0.0f);
        TrafficDriver* drivers[2] = {&c.driver, &entering.driver};
        TrafficDecisionInput in = Input();
        in.others = {drivers, 2};
        c.driver.Decide(in);
        // Within 30 units of the lane's start the change waits; farther on it goes ahead.
        EXPECT_EQ(c.driver.CurrentLane(), s.Net().Lane(x < 245.0f ? 2 : 3)) << x;
    }
}

TEST(TrafficDriver, IndicatorsBlinkTowardsTheNextTurn) {
    // Connection 0 turns right (bits 4-5 = 1), connection 2 left (0): one driver each.
    for (uint32_t connection : {0u, 2u}) {
        Scene s;
        Car c(s, 2, Vec4(60, 0, 2, 1), kWest, 1, false);
        RouteThrough(s.Net(), c.driver, connection);
        std::string log;
        for (int step = 0; step < 4; ++step) {
            // Cleared so that the comparison sees this step alone; the channels are written in the
            // steps where the light is on.
            c.car.channelLog.clear();
            c.driver.UpdateIndicators(0.25f);
            log += std::to_string(c.driver.IndicatorOn());
            if (c.driver.IndicatorOn())
                EXPECT_EQ(c.car.channelLog, connection == 0 ? "71=1;13=1;" : "70=1;12=1;");
            else
                EXPECT_EQ(c.car.channelLog, "");
        }
        // Steps of 0.25 seconds: off, on at 0.5, still on at 0.75, off again at 1.
        EXPECT_EQ(log, "0110");
    }
}

TEST(TrafficDriver, TheHornSoundsForACarStandingBlocked) {
    Scene s;
    Car c(s, 2, Vec4(60, 0, -2, 1), kEast, 0, true);
    float seconds = 0.0f;
    // The bound of 20 seconds ends the loop if the horn stays silent, and the check below then
    // fails. The step in which it sounds is counted, hence the last 0.25 in the upper limit.
    while (c.driver.HornValue() == 0.0f && seconds < 20.0f) {
        c.driver.HornStep(0.25f, true, true);
        seconds += 0.25f;
    }
    EXPECT_GT(seconds, 8.0f);
    EXPECT_LE(seconds, 8.25f + 1.5f + 0.25f);
    Car moving(s, 2, Vec4(60, 0, -2, 1), kEast, 0, true);
    moving.car.speed = 5.0f;
    for (int i = 0; i < 8; ++i) moving.driver.HornStep(0.25f, false, true);
    EXPECT_EQ(moving.driver.HornValue(), 0.0f);
}

TEST(TrafficDriver, AZeroLengthRouteGivesFiniteControls) {
    RoadNetWriter w;
    w.AddShape({0, 0, 0}, {{1, 0, 0}});
    const uint32_t curve = w.AddCurve(0, 1);
    const uint32_t section = w.AddSection(curve);
    const uint32_t lane = w.AddLane(w.AddLanePath(curve, 0.0f), section);
    w.AddSectionLane(section, 0, lane);
    w.SetGrid(-1, -1, 1, 1);
    w.AddSectionToCell(-1, -1, section);
    Scene s(w.Build());
    ASSERT_TRUE(s.road.IsOpen());
    // The check takes zero lengths: make the road one point long.
    RoadShape& shape = const_cast<RoadShape&>(s.Net().Shapes()[0]);
    shape.length = shape.invLength = 0.0f;
    const_cast<RoadShapePiece&>(shape.Pieces(s.Net())[0]).length = 0.0f;
    RoadCurve& c0 = const_cast<RoadCurve&>(s.Net().Curves()[0]);
    c0.length = c0.invLength = 0.0f;
    // Built after the lengths are cleared, because the route takes its length when the driver is
    // made.
    Car c(s, 2, Vec4(0, 0, 0, 1), 0.0f, 0, true);
    EXPECT_EQ(c.driver.Route().Length(), 0.0f);
    c.driver.Update(true, nullptr);
    c.driver.Decide(Input());
    const AiControls& k = c.driver.LastControls();
    EXPECT_TRUE(std::isfinite(k.pedal) && std::isfinite(k.steering) && std::isfinite(k.handbrake));
    // Taking the last entry of an empty list is undefined, so the test must stop here if nothing
    // was sent to the car.
    ASSERT_FALSE(c.car.drives.empty());
    for (float v : c.car.drives.back().values) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
