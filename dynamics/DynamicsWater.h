#pragma once
// The level's water as the vehicle models see it: the water plane height comes from the water
// system through an interface declared here (set by whoever owns the level's water), the water
// area from the world's WaterSurface service.

class DynamicsWaterLevel {
public:
    virtual ~DynamicsWaterLevel() = default;
    // The level's water plane height.
    virtual float WaterHeight() = 0;
};

inline constexpr float kDefaultDynamicsWaterHeight = -10.0f;

// Null removes the installed source.
void SetDynamicsWaterLevel(DynamicsWaterLevel* source);
// The installed source's height, -10 without one.
float DynamicsWaterHeight();
// Whether (x, z) lies in the water area; false without the water surface service.
bool DynamicsWaterContains(float x, float z);
