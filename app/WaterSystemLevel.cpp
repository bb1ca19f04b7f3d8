/*
 * Reads the service slot on each call, so no pointer outlives the city's water system.
 */
#include "app/WaterSystemLevel.h"

#include "core/Factory.h"
#include "world/WaterSystem.h"

float WaterSystemLevel::WaterHeight() {
    const WaterSystem* water = ServiceTable::Get<WaterSystem>(ServiceId::WaterSystem);
    return water ? water->WaterHeight() : kDefaultDynamicsWaterHeight;
}
