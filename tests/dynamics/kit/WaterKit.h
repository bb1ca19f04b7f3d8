#pragma once
// Water stand-ins for the vehicle models: the water plane height and a water area over an
// x, z rectangle, installed for the kit's lifetime.
#include "dynamics/DynamicsWater.h"
#include "world/WaterSurface.h"

class KitWaterArea : public WaterSurface {
public:
    bool WaveHeightAt(Vec4* point) override;
    bool IsOverWater(float x, float z) override;
    void SetWaveTime(float) override {}
    float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
    float surface = -10.0f;
    int asked = 0;
};

class KitWaterLevel : public DynamicsWaterLevel {
public:
    KitWaterLevel();
    ~KitWaterLevel() override;
    KitWaterLevel(const KitWaterLevel&) = delete;
    KitWaterLevel& operator=(const KitWaterLevel&) = delete;
    float WaterHeight() override { return height; }
    // The plane at height with its area over the rectangle.
    void Set(float height, float minX, float maxX, float minZ, float maxZ);

    float height = kDefaultDynamicsWaterHeight;
    KitWaterArea area;
};
