#include <gtest/gtest.h>

#include <cmath>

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

// 60 s on the junction: the east car (phase 0, green first) and the north car (phase 1, red for
// the first 20 s), signals stepped by 4 s every 480 ticks as the traffic manager does.
KitJunctionWatch RunJunction() {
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
    KitJunctionWatch run;
    for (int tick = 0; tick < 60 * 120; ++tick) {
        if (tick % 480 == 0) TrafficAreaService::StepSignals(4.0f);
        pool.UpdateAll(true, nullptr);
        pool.Update(kDt, &service, false, Vec4(0, 0, 0, 1), nullptr, 0, nullptr);
        Move(east);
        Move(north);
        run.Observe(tick, pool, east.position, north.position, north.speed);
        for (KitTrafficCar* car : {&east, &north}) {
            run.Hash(car->position.x);
            run.Hash(car->position.z);
            run.Hash(car->heading);
            run.Hash(car->speed);
        }
    }
    return run;
}

TEST(TrafficJunctionDrive, CarsStopAtRedGoAtGreenAndKeepToTheirRoutes) {
    const KitJunctionWatch first = RunJunction();
    EXPECT_EQ(first.Faults(), "");
    const KitJunctionWatch second = RunJunction();
    EXPECT_EQ(first.hash, second.hash);
}

}  // namespace
