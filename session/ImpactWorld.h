#pragma once
// The world below the impact resolver as it asks it: rays and the blast record of the current
// physics world, the water plane and wave surface, the ground, the breakable instance parts of
// the world manager and the vehicles near a point. The defaults use the live services; a test
// replaces single answers by overriding them.
#include <cstdint>

#include "core/Vec4.h"

class VehicleEntityBase;
class WorldSector;
struct PhysBody;
struct PhysRay;
struct PhysRayHit;

// A breakable world instance part: its sector, index and record.
struct WorldPartRef {
    WorldSector* sector = nullptr;
    int32_t index = -1;
    const uint8_t* record = nullptr;
    bool broken = false;
};

class ImpactWorld {
public:
    virtual ~ImpactWorld() = default;

    // PhysWorld::RayCast in the current world with the step count; without a world, nothing hit.
    virtual void CastRay(const PhysRay& ray, PhysRayHit* hit, int32_t steps);
    // PhysWorld::QueueRadialImpulse for the next step (nothing without a world).
    virtual void QueueBlast(const Vec4& centre, float radius, float strength);
    // The level's water plane height (WaterSystem; -10 without it).
    virtual float WaterLevel();
    // WaterSurface::WaveHeightAt: true with y set to the surface when there is water at x, z.
    virtual bool WaveHeightAt(Vec4* point);
    // The ground plane normal under the point (TerrainHeight::QueryGround).
    virtual Vec4 GroundNormal(const Vec4& point);
    // The part of an instance record (a static hit's placement, a body's filter word) when it
    // lies in an active sector's breakable range and is not hidden.
    virtual bool FindPart(const void* record, WorldPartRef* out);
    // True when the record's instance is hidden or broken (no mark is left on it).
    virtual bool IsExcluded(const void* record);
    // Up to capacity breakable, unbroken parts (query mode 3) near the centre; their positions.
    virtual int32_t CollectParts(const Vec4& centre, float radius, WorldPartRef* out, Vec4* positions,
                                 int32_t capacity);
    // Applies a damage record (impact vector, damage, struck body) to the part and its chain.
    virtual void DamagePart(const WorldPartRef& part, const Vec4& impact, float damage, PhysBody* body);
    // The body of an animated part (a swinging door), or null.
    virtual PhysBody* LinkedBody(const WorldPartRef& part);
    // VehicleManager::FindNearby: nearest first, at most capacity.
    virtual int32_t NearbyVehicles(const Vec4& point, VehicleEntityBase** out, int32_t capacity, float radius);

    // The one that uses the live services.
    static ImpactWorld& Live();
};
