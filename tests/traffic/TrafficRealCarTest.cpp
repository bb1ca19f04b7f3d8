// Traffic on the game's own cars: the vehicle manager makes real car dynamics over a model
// bank's body, on flat ground in a physics world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "app/VehicleBodyFactory.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "dynamics/CarDynamics.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/kit/CarKit.h"
#include "traffic/AiVehicleHandle.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "traffic/TrafficManagerHost.h"
#include "physics/PhysBody.h"
#include "session/CollisionRegistry.h"
#include "traffic/kit/TrafficKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/SimObjectPool.h"
#include "vehicles/VehicleManager.h"
#include "world/ModelBank.h"

namespace {

constexpr int32_t kModel = 6;  // neither special nor a bike
constexpr float kRealCarDt = 1.0f / 120.0f;

// Flat ground, a model bank holding the car record behind the game's body factory, and the
// game's vehicle manager in its slot; all gone with it.
class RealCarWorld {
public:
    RealCarWorld() : record(KitCarRecords::Symmetric4(kModel).Write()) {
        ModelBodyFactory::Install(&factory);
        SimObjectPool::MakePools();
        bank.AddModel(kModel, record.Data(), record.Size());
        ServiceTable::Set(ServiceId::ModelBank, &bank);
        manager = CreateService<VehicleManager>(ServiceId::VehicleManager);
    }
    ~RealCarWorld() {
        ServiceTable::Destroy(ServiceId::VehicleManager);
        ServiceTable::Clear(ServiceId::ModelBank);
        bank.ReleaseModel(kModel);
        SimObjectPool::DestroyPools();
        ModelBodyFactory::Install(nullptr);
    }
    void Tick() {
        manager->TickAll();
        PhysWorld::Step(scene.world.world, kRealCarDt);
        manager->UpdateAll();
    }
    // One tick of traffic on the cars, the junction's signals stepped by 4 s every 480 ticks.
    void DriveTick(int tick, TrafficDriverPool& pool, TrafficAreaService& service) {
        if (tick % 480 == 0) TrafficAreaService::StepSignals(4.0f);
        pool.UpdateAll(true, nullptr);
        pool.Update(kRealCarDt, &service, false, Vec4(0, 0, 0, 1), nullptr, 0, nullptr);
        Tick();
    }

    KitCarScene scene;
    VehicleBodyFactory factory;
    KitBytes record;
    ModelBank bank;
    VehicleManager* manager = nullptr;
};

Mat34 Yaw(float heading) {
    Mat34 m = Mat34::Identity();
    const float s = std::sin(heading), c = std::cos(heading);
    m.SetRow(0, Vec4(c, 0, -s, 0));
    m.SetRow(2, Vec4(s, 0, c, 0));
    return m;
}

TEST(TrafficRealCar, SpawnPlacesTheModelRaisedByItsRideHeightUnlessKeptWhereGiven) {
    RealCarWorld w;
    ASSERT_NE(w.manager, nullptr);
    VehicleBody* body = w.bank.GetBody(kModel);
    ASSERT_NE(body, nullptr);
    const float rise = body->RideHeight();
    ASSERT_GT(rise, 0.0f);

    struct Case {
        float heading;
        bool keep;
    };
    for (const Case c : {Case{kPi / 2, false}, Case{-kPi / 4, false}, Case{kPi / 2, true}}) {
        SCOPED_TRACE(testing::Message() << "heading " << c.heading << " keep " << c.keep);
        const Vec4 at(10.0f, 0.0f, -20.0f, 1.0f);
        const Vec4 velocity(3.0f, 0.0f, 1.0f, 0.0f);
        VehicleEntityBase* v = SpawnTrafficVehicle(kModel, at, Yaw(c.heading), velocity, c.keep, 7);
        ASSERT_NE(v, nullptr);
        AiVehicleHandle handle;
        handle.Attach(v, false, false, false);
        EXPECT_EQ(handle.GetModelNumber(), kModel);
        EXPECT_EQ(static_cast<CoreVehicle*>(v)->statusSuppressed, 7);
        // Parked cars are marked by the live host on the vehicle itself.
        EXPECT_EQ(v->GetParkedFlag(), 0);
        GetTrafficHost().SetParkedFlag(v);
        EXPECT_EQ(v->GetParkedFlag(), 1);
        const Vec4 p = handle.GetPosition();
        EXPECT_NEAR(std::remainder(handle.GetHeading() - c.heading, 2.0f * kPi), 0.0f, 0.01f);
        if (!c.keep) {
            EXPECT_FLOAT_EQ(p.x, at.x);
            EXPECT_FLOAT_EQ(p.y, at.y + rise);
            EXPECT_FLOAT_EQ(p.z, at.z);
        }
        const Vec4 got = handle.GetVelocity();
        EXPECT_FLOAT_EQ(got.x, velocity.x);
        EXPECT_FLOAT_EQ(got.z, velocity.z);
        w.manager->RemoveVehicle(&v);
        if (c.keep) {
            // Placement is the manager's own, as a direct creation there places it.
            VehicleEntityBase* direct = w.manager->CreateVehicleAt(kModel, at, c.heading, 1, 1);
            ASSERT_NE(direct, nullptr);
            Vec4 q;
            direct->GetPosition(&q);
            EXPECT_FLOAT_EQ(p.x, q.x);
            EXPECT_FLOAT_EQ(p.y, q.y);
            EXPECT_FLOAT_EQ(p.z, q.z);
            w.manager->RemoveVehicle(&direct);
        }
    }
    EXPECT_EQ(w.manager->VehicleCount(), 0);
}

// The spawn passes' frame: the kerb side (-f.z, 0, f.x) first, then up and forward. The body
// stands along forward, not at heading 0, which would send it sideways at its start speed.
TEST(TrafficRealCar, SpawnTurnsTheBodyAlongForwardWhateverTheSideRowsHandedness) {
    RealCarWorld w;
    for (const float heading : {kPi / 2, -kPi / 2, kPi, 0.6f}) {
        SCOPED_TRACE(heading);
        const Vec4 f(std::sin(heading), 0.0f, std::cos(heading), 0.0f);
        Mat34 frame = Mat34::Identity();
        frame.SetRow(0, Vec4(-f.z, 0.0f, f.x, 0.0f));
        frame.SetRow(2, f);
        VehicleEntityBase* v = SpawnTrafficVehicle(kModel, Vec4(10, 0, -20, 1), frame, f.ScaleXyz(14.0f), false, 0);
        ASSERT_NE(v, nullptr);
        AiVehicleHandle handle;
        handle.Attach(v, false, false, false);
        const Mat44* m = PhysBody::GetMatrix(handle.GetPhysicsBody());
        EXPECT_NEAR(m->m[2][0], f.x, 1e-4f);
        EXPECT_NEAR(m->m[2][2], f.z, 1e-4f);
        EXPECT_NEAR(m->m[0][0], f.z, 1e-4f);  // right-handed: right = up x forward
        EXPECT_NEAR(m->m[0][2], -f.x, 1e-4f);
        for (int i = 0; i < 12; ++i) w.Tick();
        EXPECT_NEAR(std::remainder(handle.GetHeading() - heading, 2.0f * kPi), 0.0f, 0.05f);
        EXPECT_GT(handle.GetSpeed(), 10.0f) << "the start speed runs along the car";
        // The proximity registry takes the car's own size off the band radii.
        TrafficTrackedHandle tracked(1);
        EXPECT_EQ(tracked.ExtraRadius(), 0.0f);
        tracked.handle.Attach(v, false, false, false);
        EXPECT_FLOAT_EQ(tracked.ExtraRadius(), handle.GetRadius());
        EXPECT_LT(tracked.ExtraRadius(), 10.0f);
        w.manager->RemoveVehicle(&v);
    }
}

void RealCarHashPose(KitJunctionWatch& watch, const AiVehicleHandle& h) {
    const Vec4 p = h.GetPosition();
    for (float v : {p.x, p.y, p.z, h.GetHeading(), h.GetSpeed()}) watch.Hash(v);
}

// The car's whole dynamics state; 0 without a model.
uint64_t CarHash(VehicleEntityBase* car) {
    DynamicsModel* dynamics = nullptr;
    car->GetDynamics(&dynamics);
    return dynamics ? KitCarHash(*static_cast<CarDynamics*>(static_cast<DynamicsModelBase*>(dynamics))) : 0;
}

// The traffic junction with only its straight crossings (the turns have a test of their own).
std::vector<uint8_t> WriteStraightCrossingJunction() {
    RoadNetWriter w = TrafficJunctionWriter();
    for (uint32_t i = 0; i < 12; ++i) {
        const LaneConnection& c = w.Connection(i);
        if (c.toLane / 2 == (c.fromLane / 2 + 2) % 4) w.SetLaneConnections(c.fromLane, {uint16_t(i)});
    }
    return w.Build();
}

struct RealJunctionRun {
    bool spawned = false;
    KitJunctionWatch watch;
    uint64_t carHash = 0;  // the north car's whole state at the end
    float eastMaxSpeed = 0.0f;
};

// The drive of the scripted-car junction test on two real cars: the east car (phase 0, green
// first) and the north car (phase 1, red for the first 20 s), signals stepped by 4 s every 480
// ticks.
RealJunctionRun RunRealJunction(int seconds) {
    RealJunctionRun run;
    RealCarWorld w;
    TestRoadNet road(WriteStraightCrossingJunction(), true);
    TrafficAreaService service;
    service.Restart(130.0f, 60.0f);
    VehicleEntityBase* east = SpawnTrafficVehicle(kModel, Vec4(80, 0, 2, 1), Yaw(-kPi / 2), Vec4(0, 0, 0, 0), false, 0);
    VehicleEntityBase* north = SpawnTrafficVehicle(kModel, Vec4(-2, 0, 80, 1), Yaw(kPi), Vec4(0, 0, 0, 0), false, 0);
    if (east == nullptr || north == nullptr) return run;
    run.spawned = true;
    {
        AiVehicleHandle eastHandle(1), northHandle(2);
        eastHandle.Attach(east, false, false, false);
        northHandle.Attach(north, false, false, false);
        TrafficDriverPool pool;
        pool.Add(&eastHandle, road.Net().Lane(1), false, true, false);
        pool.Add(&northHandle, road.Net().Lane(3), false, true, false);
        for (int tick = 0; tick < seconds * 120; ++tick) {
            w.DriveTick(tick, pool, service);
            run.watch.Observe(tick, pool, eastHandle.GetPosition(), northHandle.GetPosition(), northHandle.GetSpeed());
            run.eastMaxSpeed = std::max(run.eastMaxSpeed, eastHandle.GetSpeed());
            for (const AiVehicleHandle* h : {&eastHandle, &northHandle}) {
                RealCarHashPose(run.watch, *h);
            }
        }
        run.carHash = CarHash(north);
    }
    w.manager->RemoveVehicle(&east);
    w.manager->RemoveVehicle(&north);
    return run;
}

TEST(TrafficRealCar, DrivesTheJunctionStoppingAtRedGoingAtGreenOnItsRoute) {
    const RealJunctionRun run = RunRealJunction(60);
    ASSERT_TRUE(run.spawned);
    const KitJunctionWatch& first = run.watch;
    EXPECT_GT(run.eastMaxSpeed, 10.0f) << "the car drives";
    EXPECT_EQ(first.Faults(), "");
    const RealJunctionRun again = RunRealJunction(60);
    EXPECT_EQ(first.hash, again.watch.hash);
    EXPECT_EQ(run.carHash, again.carHash);
}

struct RealTurnRun {
    bool spawned = false;
    KitJunctionWatch watch;
    bool everOffRoute = false;
    Vec4 end;
    float endHeading = 0.0f;
    uint64_t carHash = 0;
};

// The east car (on its green) takes one connection of the junction with give-way turns, the
// only one its lane leaves by, and drives on for the rest of `seconds`.
RealTurnRun RunRealTurn(uint16_t connection, int seconds) {
    RealTurnRun run;
    RealCarWorld w;
    RoadNetWriter writer = TrafficJunctionWriter(true);
    writer.SetLaneConnections(1, {connection});
    TestRoadNet road(writer.Build(), true);
    TrafficAreaService service;
    service.Restart(130.0f, 60.0f);
    VehicleEntityBase* car = SpawnTrafficVehicle(kModel, Vec4(60, 0, 2, 1), Yaw(-kPi / 2), Vec4(0, 0, 0, 0), false, 0);
    if (car == nullptr) return run;
    run.spawned = true;
    {
        AiVehicleHandle handle(3);
        handle.Attach(car, false, false, false);
        TrafficDriverPool pool;
        pool.Add(&handle, road.Net().Lane(1), false, true, false);
        for (int tick = 0; tick < seconds * 120; ++tick) {
            w.DriveTick(tick, pool, service);
            const Vec4 p = handle.GetPosition();
            run.watch.Observe(tick, pool, p, p, handle.GetSpeed());
            run.everOffRoute = run.everOffRoute || handle.IsOffRoute();
            RealCarHashPose(run.watch, handle);
        }
        run.end = handle.GetPosition();
        run.endHeading = handle.GetHeading();
        run.carHash = CarHash(car);
    }
    w.manager->RemoveVehicle(&car);
    return run;
}

TEST(TrafficRealCar, TakesTheJunctionsRightAndLeftTurnsOnItsRoute) {
    // From the east arm's inbound lane (along -x at z = 2): connection 0 turns right into the
    // north arm's outbound lane (x = 2, along +z), connection 2 left into the south arm's
    // (x = -2, along -z).
    struct Case {
        const char* name;
        uint16_t connection;
        float laneX, alongZ, heading;
    } cases[] = {{"right", 0, 2.0f, 1.0f, 0.0f}, {"left", 2, -2.0f, -1.0f, kPi}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RealTurnRun run = RunRealTurn(c.connection, 16);
        ASSERT_TRUE(run.spawned);
        EXPECT_FALSE(run.everOffRoute);
        EXPECT_LT(run.watch.worstRouteDistanceSq, 16.0f)
            << std::sqrt(run.watch.worstRouteDistanceSq) << " off its route at " << run.watch.worstAt << " s";
        EXPECT_NEAR(run.end.x, c.laneX, 1.0f);
        EXPECT_GT(run.end.z * c.alongZ, 30.0f) << "it drives on along the new arm";

        EXPECT_NEAR(std::remainder(run.endHeading - c.heading, 2.0f * kPi), 0.0f, 0.1f);
        const RealTurnRun again = RunRealTurn(c.connection, 16);
        EXPECT_EQ(run.watch.hash, again.watch.hash);
        EXPECT_EQ(run.carHash, again.carHash);
    }
}

// One car of the signalled road and what the watch saw of it.
struct QueueCar {
    VehicleEntityBase* vehicle = nullptr;
    std::unique_ptr<AiVehicleHandle> handle;
    int number = 0;
    int greenEndsAtStop = -1;  // green phases that had ended when it stopped at red; -1: never did
    bool crossed = false;
    int standingFree = 0;      // ticks it has stood in a row with its lane free ahead
};

struct SignalQueueRun {
    int carsMade = 0, stoppedAtRed = 0, crossedAfterRed = 0, greenEnds = 0;
    int longestStandingFree = 0;  // ticks
    std::vector<std::string> faults;
};

// 6,000 ticks of the signalled road: every 500 ticks a car joins each lane at x 10 when the
// lane's start is free, and leaves the road past x 400; cars are registered colliders, as
// traffic cars are. The signal steps by 4 s every 240 ticks: green 960 ticks, amber 240, red
// 1,200; one cycle is 2,400 ticks.
SignalQueueRun RunSignalQueue() {
    constexpr int kTicks = 6000, kCycle = 2400;
    SignalQueueRun run;
    RealCarWorld w;
    CollisionRegistry* colliders = CollisionRegistry::Create();
    TestRoadNet road(WriteSignalledTwoLaneRoad(), true);
    TrafficAreaService service;
    service.Restart(130.0f, 60.0f);
    const RoadNet& net = road.Net();
    const RoadLane* startLanes[2] = {net.Lane(0), net.Lane(1)};
    const float laneZ[2] = {-2.0f, -5.5f};
    std::vector<std::unique_ptr<QueueCar>> cars;
    TrafficDriverPool pool;
    uint32_t nextSeed = 1;
    uint32_t lastState = 0;
    auto position = [](const QueueCar& c) { return c.handle->GetPosition(); };
    for (int tick = 0; tick < kTicks; ++tick) {
        if (tick % 500 == 0) {
            for (int l = 0; l < 2; ++l) {
                bool free = true;
                for (const auto& c : cars) {
                    const Vec4 p = position(*c);
                    if (std::fabs(p.z - laneZ[l]) < 1.75f && p.x < 25.0f) free = false;
                }
                if (!free || pool.Count() >= TrafficDriverPool::kCapacity) continue;
                auto car = std::make_unique<QueueCar>();
                car->vehicle = SpawnTrafficVehicle(kModel, Vec4(10, 0, laneZ[l], 1), Yaw(kPi / 2), Vec4(8, 0, 0, 0), false, 0);
                if (car->vehicle == nullptr) {
                    run.faults.push_back("no car made");
                    continue;
                }
                car->number = run.carsMade;
                car->handle = std::make_unique<AiVehicleHandle>(nextSeed++);
                car->handle->Attach(car->vehicle, false, false, false);
                colliders->Add(car->vehicle);
                pool.Add(car->handle.get(), startLanes[l], true, true, false);
                cars.push_back(std::move(car));
                ++run.carsMade;
            }
        }
        if (tick % 240 == 0) TrafficAreaService::StepSignals(4.0f);
        const uint32_t state = net.Signals()[0].Phases(net)[0];
        if (lastState == 1 && state != 1) ++run.greenEnds;
        lastState = state;
        pool.UpdateAll(true, nullptr);
        pool.Update(kRealCarDt, &service, false, Vec4(0, 0, 0, 1), nullptr, 0, nullptr);
        w.Tick();
        // Cars well past the signal leave the road (the pool holds 12 drivers).
        for (size_t i = 0; i < cars.size();) {
            QueueCar& c = *cars[i];
            if (position(c).x < 400.0f) {
                ++i;
                continue;
            }
            pool.Remove(c.handle.get(), &service);
            colliders->Remove(c.vehicle);
            c.handle.reset();
            w.manager->RemoveVehicle(&c.vehicle);
            cars.erase(cars.begin() + long(i));
        }
        for (auto& c : cars) {
            const Vec4 p = position(*c);
            const bool standing = std::fabs(c->handle->GetSpeed()) < 0.5f;
            if (!c->crossed && p.x > 205.0f) {
                c->crossed = true;
                if (c->greenEndsAtStop >= 0) ++run.crossedAfterRed;
            }
            if (standing && !c->crossed && state == 0 && p.x > 150.0f && c->greenEndsAtStop < 0) {
                c->greenEndsAtStop = run.greenEnds;
                ++run.stoppedAtRed;
            }
            if (c->greenEndsAtStop >= 0 && !c->crossed && run.greenEnds >= c->greenEndsAtStop + 2) {
                run.faults.push_back("car " + std::to_string(c->number) + " stood at red through two greens");
                c->greenEndsAtStop = -1;
            }
            bool laneFree = true;
            for (const auto& o : cars) {
                if (o == c) continue;
                const Vec4 q = position(*o);
                if (std::fabs(q.z - p.z) < 1.75f && q.x > p.x && q.x - p.x < 12.0f) laneFree = false;
            }
            c->standingFree = standing && laneFree ? c->standingFree + 1 : 0;
            run.longestStandingFree = std::max(run.longestStandingFree, c->standingFree);
        }
    }
    if (run.longestStandingFree >= kCycle)
        run.faults.push_back("a car stood " + std::to_string(run.longestStandingFree) + " ticks with its lane free");
    for (auto& c : cars) {
        pool.Remove(c->handle.get(), &service);
        colliders->Remove(c->vehicle);
        c->handle.reset();
        w.manager->RemoveVehicle(&c->vehicle);
    }
    CollisionRegistry::Destroy(&colliders);
    return run;
}

// Two cars side by side in the lanes of one direction (3.5 apart) are no contact for each other:
// they stop at red and move off at the next green, and the queues behind them follow.
TEST(TrafficRealCar, CarsSideBySideAtARedSignalMoveOffAtGreen) {
    const SignalQueueRun run = RunSignalQueue();
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    EXPECT_GE(run.carsMade, 12);
    EXPECT_GE(run.stoppedAtRed, 4) << "the queues formed at red";
    EXPECT_GE(run.crossedAfterRed, 4);
    EXPECT_GE(run.greenEnds, 2);
}

}  // namespace
