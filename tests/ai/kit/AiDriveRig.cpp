/*
 * Simulates a simple car and assembles the navigation data a driver needs. Each Step() turns the
 * latest drive record into speed, then heading, then a lagging direction of motion, and moves the
 * position along that last one. The rig's constructor registers the tiles before it refreshes the
 * two grids, and InitDriver() lends a driver pointers to the rig's own members, so the rig must
 * outlive its drivers.
 */
#include "ai/kit/AiDriveRig.h"

#include "ai/kit/NavTileWriter.h"
#include "core/ScalarMath.h"

void KitAiKinematicCar::Step(float dt) {
    // Only the newest record counts, and it stays in force until another arrives; with none yet, a
    // default record is used.
    const DriveControls c = drives.empty() ? DriveControls{} : drives.back();
    const float throttle = c.values[0], steering = c.values[1];
    // Strong brakes against the motion, a softer engine, rolling resistance and drag.
    float accel = throttle * 10.0f;
    if (throttle * speed < 0.0f) accel = throttle * 40.0f;
    const float before = speed;
    speed += accel * dt;
    // At 20 units/s this takes off 3 units/s per second; the clamp on the next line stops it at
    // zero so resistance can't push the car backwards.
    const float resist = (1.0f + 0.1f * FabsF(speed)) * dt;
    speed = speed > 0.0f ? MaxF(0.0f, speed - resist) : MinF(0.0f, speed + resist);
    if (throttle == 0.0f && before * speed < 0.0f) speed = 0.0f;
    speed = ClampF(speed, -15.0f, 60.0f);
    // Turning fades out below 5 units/s and flips sign in reverse: at 2.5 the grip is 0.5, so full
    // steering gives 0.45 rad/s, and a standing car doesn't turn.
    const float grip = MinF(1.0f, FabsF(speed) / 5.0f) * (speed < 0.0f ? -1.0f : 1.0f);
    const float rate = c.values[2] > 0.5f ? 1.8f : 0.9f;  // the third value swings the tail round
    heading -= steering * rate * grip * dt;
    while (heading > kPi) heading -= kTwoPi;
    while (heading < -kPi) heading += kTwoPi;
    // The motion follows the nose with a lag (the drift the drivers read).
    float d = heading - moveHeading;
    while (d > kPi) d -= kTwoPi;
    while (d < -kPi) d += kTwoPi;
    // With d wrapped to the short way round, a step of 1/60 s closes 5% of the gap, and the cap
    // prevents overshoot on steps longer than 1/3 s.
    moveHeading += d * MinF(1.0f, 3.0f * dt);
    position.x += SinApprox(moveHeading) * speed * dt;
    position.z += CosApprox(moveHeading) * speed * dt;
}

void KitAiKinematicCar::GetVelocity(Vec4* out) {
    *out = Vec4(SinApprox(moveHeading) * speed, 0.0f, CosApprox(moveHeading) * speed, 0.0f);
}

AiDriveRig::AiDriveRig(int32_t tiles, uint8_t code, uint32_t nodeCount) {
    int32_t id = 0;
    for (int32_t j = 0; j < tiles; ++j) {
        for (int32_t i = 0; i < tiles; ++i) {
            const NavTileWriter w(id++, float(i) * 480.0f, float(j) * 480.0f, code);
            const std::vector<uint8_t>& b = w.Bytes();
            // Each tile has its own heap block because the provider is given the raw address;
            // growing the vector moves the owners but not the bytes.
            blocks.push_back(std::make_unique<uint8_t[]>(b.size()));
            std::copy(b.begin(), b.end(), blocks.back().get());
            provider.AddSection(blocks.back().get(), uint32_t(b.size()));
        }
    }
    for (int32_t g = 0; g < 2; ++g) {
        grids[g].Init(&provider, g, 144);
        grids[g].SetRouteCache(&cache);
        grids[g].Refresh();
    }
    nodes.Build(nodeCount);
    roadNodes.Build(nodeCount);
}

void AiDriveRig::UseRoads(std::vector<uint8_t> bytes) {
    // The network has to exist and be current before the next line asks for the current one.
    road = std::make_unique<TestRoadNet>(std::move(bytes), true);
    roads.SetNet(RoadNet_Current());
}

void AiDriveRig::InitDriver(AiDriver& driver, AiVehicleEntry* entry) {
    driver.Init(entry, &roads, &grids[0], &grids[1], &cache, &roadNodes, &nodes);
}
