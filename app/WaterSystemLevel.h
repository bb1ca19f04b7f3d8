#pragma once
// The vehicle models' water plane height, answered from the live water system (looked up per
// call: the system comes and goes with the city's world data).
#include "dynamics/DynamicsWater.h"

class WaterSystemLevel : public DynamicsWaterLevel {
public:
    // The water system's height, -10 while there is none.
    float WaterHeight() override;
};
