#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/ScalarMath.h"
#include "traffic/TrafficAreaService.h"
#include "traffic/TrafficDriverPool.h"
#include "kit/city/MiniCity.h"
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

// A crossing whose east arm's inbound lane is lane 1 and north arm's lane 3, both at lateral +2.
struct JunctionDriveCase {
    const char* name;
    std::vector<uint8_t> (*block)();
    float centreX;
    float northStart;      // the north car's distance from the centre
    float reachX, reachZ;  // the arms' far ends lie beyond
};

std::vector<uint8_t> MiniCityRoads() { return MiniCity::Roads(); }

// 60 s on the junction: the east car (phase 0, green first) and the north car (phase 1, red for
// the first 20 s), signals stepped by 4 s every 480 ticks as the traffic manager does.
KitJunctionWatch RunJunction(const JunctionDriveCase& c = {"junction", WriteTrafficJunction, 0.0f, 80.0f, 150.0f, 150.0f}) {
    KitTrafficWorld world;
    TestRoadNet road(c.block(), true);
    TrafficAreaService service;
    service.Restart(130.0f, 60.0f);
    KitTrafficCar east(world.Add(2), Vec4(c.centreX + 80, 0, 2, 1), -kPi / 2),
        north(world.Add(2), Vec4(c.centreX - 2, 0, c.northStart, 1), kPi);
    AiVehicleHandle eastHandle(1), northHandle(2);
    eastHandle.Attach(&east, false, false, false);
    northHandle.Attach(&north, false, false, false);
    TrafficDriverPool pool;
    pool.Add(&eastHandle, road.Net().Lane(1), false, true, false);
    pool.Add(&northHandle, road.Net().Lane(3), false, true, false);
    KitJunctionWatch run;
    run.centreX = c.centreX;
    run.reachX = c.reachX;
    run.reachZ = c.reachZ;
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

// MiniCity's crossing (at x 150, north and south arms 60 long) drives as the kit's junction.
TEST(TrafficJunctionDrive, MiniCityCrossingStopsOnRedAndLetsGoOnGreen) {
    const JunctionDriveCase city{"MiniCity", MiniCityRoads, MiniCity::kCrossingX, 50.0f, 130.0f, 45.0f};
    const KitJunctionWatch first = RunJunction(city);
    EXPECT_EQ(first.Faults(), "");
    EXPECT_EQ(first.hash, RunJunction(city).hash);
}

}  // namespace
