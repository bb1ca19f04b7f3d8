/*
 * Answers height queries with a flat surface inside a rectangle, edges included, and registers the
 * plane and its area globally from construction to destruction. Set writes one height to both, so
 * they agree.
 */
#include "dynamics/kit/WaterKit.h"

#include "core/Factory.h"

bool KitWaterArea::IsOverWater(float x, float z) {
    ++asked;
    return x >= minX && x <= maxX && z >= minZ && z <= maxZ;
}

bool KitWaterArea::WaveHeightAt(Vec4* point) {
    // Outside, y stays unchanged.
    if (!IsOverWater(point->x, point->z)) return false;
    point->y = surface;
    return true;
}

KitWaterLevel::KitWaterLevel() {
    ServiceTable::Set(ServiceId::WorldChunkHandler84, &area);
    SetDynamicsWaterLevel(this);
}

KitWaterLevel::~KitWaterLevel() {
    ServiceTable::Clear(ServiceId::WorldChunkHandler84);
    SetDynamicsWaterLevel(nullptr);
}

void KitWaterLevel::Set(float h, float x0, float x1, float z0, float z1) {
    height = h;
    area.surface = h;
    area.minX = x0;
    area.maxX = x1;
    area.minZ = z0;
    area.maxZ = z1;
}
