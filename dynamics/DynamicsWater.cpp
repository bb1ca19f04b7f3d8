/*
 * Answers the water height from a borrowed source pointer, which is not deleted here, and area
 * queries from a service looked up again on each call.
 */
#include "dynamics/DynamicsWater.h"

#include "core/Factory.h"
#include "world/WaterSurface.h"

namespace {
DynamicsWaterLevel* g_waterLevel = nullptr;
}  // namespace

void SetDynamicsWaterLevel(DynamicsWaterLevel* source) { g_waterLevel = source; }

float DynamicsWaterHeight() { return g_waterLevel ? g_waterLevel->WaterHeight() : kDefaultDynamicsWaterHeight; }

bool DynamicsWaterContains(float x, float z) {
    WaterSurface* water = ServiceTable::Get<WaterSurface>(ServiceId::WorldChunkHandler84);
    return water && water->IsOverWater(x, z);
}
