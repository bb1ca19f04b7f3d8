#pragma once
// Water for characters: a physics kit world holding a unit box of surface 19 (the water a ray
// sees through) centred at (0, -1, 0), so its top lies at height 0; an open-water area over
// x, z in [20, 60] (the water-area service) with the level's water height 0 (a WaterSystem
// stand-in in its slot). Installed for the scene's lifetime; one scene at a time.
#include <memory>

#include "dynamics/kit/WaterKit.h"
#include "physics/kit/PhysKit.h"
#include "world/WaterSystem.h"

namespace charkit {

class KitSea : public WaterSystem {
public:
    float WaterHeight() const override { return height; }
    float height = 0.0f;
};

class WaterScene {
public:
    WaterScene();
    ~WaterScene();
    WaterScene(const WaterScene&) = delete;
    WaterScene& operator=(const WaterScene&) = delete;

    KitWorld world{KitCapacities(), Vec4(0.0f, 0.0f, 0.0f, 0.0f)};
    KitShapes shapes;
    KitWaterLevel area;
    KitSea sea;
    PhysBody* water = nullptr;
};

}  // namespace charkit
