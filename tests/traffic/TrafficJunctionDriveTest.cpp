#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/ScalarMath.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/kit/TrafficKit.h"

namespace {

constexpr float kDt = 1.0f / 120.0f;

// A plain kinematic car: the pedal accelerates (6 u/s^2) or brakes (12), the handbrake brakes
// hard, the steering (1 rad) turns the heading by 4 rad/s against its error.
void Move(KitTrafficCar& car) {
    if (car.drives.empty()) return;
    const DriveControls& c = car.drives.back();
    const float pedal = c.values[0];
    float a = pedal > 0.0f ? 6.0f * pedal : 12.0f * pedal;
    if (c.flags != 0) a -= 20.0f;
    car.speed += a * kDt;
    if (car.speed < 0.0f) car.speed = 0.0f;
    car.heading -= c.values[1] * 4.0f * kDt;
    car.Drive(kDt);
}

struct JunctionRun {
    uint64_t hash = 1469598103934665603ull;
    float worstRouteDistanceSq = 0.0f;
    float worstAt = 0.0f;
    int worstDriver = -1;
    float northAtRed = 0.0f;        // z of the north car when its red ends
    float northSpeedAtRed = 99.0f;
    bool eastCrossedOnGreen = false;
    bool northCrossedOnGreen = false;
};

void Hash(uint64_t& h, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) h = (h ^ ((bits >> (8 * i)) & 0xFF)) * 1099511628211ull;
}

// 60 s on the junction: the east car (phase 0, green first) and the north car (phase 1, red for
// the first 20 s), signals stepped by 4 s every 480 ticks as the traffic manager does.
JunctionRun RunJunction() {
    KitTrafficWorld world;
    TestRoadNet road(WriteTrafficJunction(), true);
    TrafficAreaService service;
    service.Restart(130.0f, 60.0f);
    KitTrafficCar east(world.Add(2), Vec4(80, 0, 2, 1), -kPi / 2), north(world.Add(2), Vec4(-2, 0, 80, 1), kPi);
    AiVehicleHandle eastHandle(1), northHandle(2);
    eastHandle.Attach(&east, false, false, false);
    northHandle.Attach(&north, false, false, false);
    TrafficDriverPool pool;
    pool.Add(&eastHandle, road.Net().Lane(1), false, true, false);
    pool.Add(&northHandle, road.Net().Lane(3), false, true, false);
    JunctionRun run;
    for (int tick = 0; tick < 60 * 120; ++tick) {
        if (tick % 480 == 0) TrafficAreaService::StepSignals(4.0f);
        pool.UpdateAll(true, nullptr);
        pool.Update(kDt, &service, false, Vec4(0, 0, 0, 1), nullptr, 0, nullptr);
        Move(east);
        Move(north);
        const float seconds = float(tick) * kDt;
        for (uint32_t i = 0; i < pool.Count(); ++i) {
            // A lane change moves the route a lane over at once; the turn at an arm's far end
            // (200 out) is a U-turn no car makes on its lane.
            const TrafficDriver* driver = pool.DriverAt(i);
            const Vec4 p = driver->GetHandle()->GetPosition();
            if (driver->IsLaneChanging() || std::fabs(p.x) > 150.0f || std::fabs(p.z) > 150.0f) continue;
            const float d = driver->RouteDistanceSquared();
            if (d > run.worstRouteDistanceSq) {
                run.worstRouteDistanceSq = d;
                run.worstAt = seconds;
                run.worstDriver = int(i);
            }
        }
        // The junction box is |x|, |z| < 10.
        const bool eastInside = std::fabs(east.position.x) < 10.0f && std::fabs(east.position.z) < 10.0f;
        const bool northInside = std::fabs(north.position.x) < 10.0f && std::fabs(north.position.z) < 10.0f;
        if (eastInside && seconds < 20.0f) run.eastCrossedOnGreen = true;
        if (northInside && seconds >= 20.0f && seconds < 40.0f) run.northCrossedOnGreen = true;
        if (northInside && seconds < 20.0f) run.northAtRed = -1.0f;  // ran the red
        if (tick == 20 * 120 - 1 && run.northAtRed >= 0.0f) {
            run.northAtRed = north.position.z;
            run.northSpeedAtRed = north.speed;
        }
        for (KitTrafficCar* car : {&east, &north}) {
            Hash(run.hash, car->position.x);
            Hash(run.hash, car->position.z);
            Hash(run.hash, car->heading);
            Hash(run.hash, car->speed);
        }
    }
    return run;
}

TEST(TrafficJunctionDrive, CarsStopAtRedGoAtGreenAndKeepToTheirRoutes) {
    const JunctionRun first = RunJunction();
    EXPECT_TRUE(first.eastCrossedOnGreen);
    EXPECT_GE(first.northAtRed, 10.0f);
    EXPECT_LT(first.northAtRed, 25.0f);
    EXPECT_LT(first.northSpeedAtRed, 0.5f);
    EXPECT_TRUE(first.northCrossedOnGreen);
    EXPECT_LT(first.worstRouteDistanceSq, 16.0f) << first.worstAt << " s, driver " << first.worstDriver;
    const JunctionRun second = RunJunction();
    EXPECT_EQ(first.hash, second.hash);
}

}  // namespace
