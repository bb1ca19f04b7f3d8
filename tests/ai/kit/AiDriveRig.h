#pragma once
// A rig for driving tests: open "GEBR" tiles of one code over a square of tiles from the origin,
// both navigation grids on them, the node pools and route cache a driver manager would own, an
// optional road network made current for the drivers' road routes, and a kinematic car that
// obeys the drive records it is sent.
#include <cstdint>
#include <memory>
#include <vector>

#include "ai/AiDriver.h"
#include "ai/NavGrid.h"
#include "ai/RoadSearchSpace.h"
#include "ai/RoutePlanner.h"
#include "ai/kit/AiKit.h"
#include "traffic/kit/RoadNetWriter.h"
#include "world/GebrChunkHandler.h"

// A car moved by its last drive record: throttle accelerates (10 units/s² per unit, 40 when
// braking against the motion), steering turns it at up to 0.9 rad/s once it rolls (1.8 with
// the third value set), and its motion follows the nose with a lag.
class KitAiKinematicCar : public KitAiCar {
public:
    KitAiKinematicCar(VehicleBody* model, const Vec4& position, float heading)
        : KitAiCar(model, position, heading), moveHeading(heading) {}
    void Step(float dt);
    void GetVelocity(Vec4* out) override;

    float moveHeading;
};

class AiDriveRig {
public:
    // tiles x tiles tiles of 480 units from (0, 0), every cell of the code.
    explicit AiDriveRig(int32_t tiles = 1, uint8_t code = 2, uint32_t nodes = 1000);
    AiDriveRig(const AiDriveRig&) = delete;
    AiDriveRig& operator=(const AiDriveRig&) = delete;

    // The road network the drivers search (kept by the rig and made current).
    void UseRoads(std::vector<uint8_t> bytes);
    void InitDriver(AiDriver& driver, AiVehicleEntry* entry);

    GebrProvider provider;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    NavGrid grids[2];
    RouteCache cache;
    GridNodePool nodes;
    SearchNodePool<RoadStretch> roadNodes;
    RoadSearchSpace roads;
    std::unique_ptr<TestRoadNet> road;
};
