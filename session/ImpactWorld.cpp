#include "session/ImpactWorld.h"

#include "core/Factory.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "vehicles/VehicleManager.h"
#include "world/AnimatedObjectManager.h"
#include "world/SectorTables.h"
#include "world/TerrainHeight.h"
#include "world/WaterSurface.h"
#include "world/WaterSystem.h"
#include "world/WorldManager.h"

namespace {

// Breakable instances: the range the world's contacts and query mode 3 use.
constexpr int32_t kBreakableQueryMode = 3;

WorldManager* LiveWorldManager() { return ServiceTable::Get<WorldManager>(ServiceId::WorldManager); }

bool Breakable(const WorldSector& sector, int32_t index) {
    return index >= sector.InstanceWord(5) && index < sector.InstanceWord(7);
}

}  // namespace

void ImpactWorld::CastRay(const PhysRay& ray, PhysRayHit* hit, int32_t steps) {
    if (g_phys.world == nullptr) {
        PhysRayHit::Reset(hit, ray.length);
        return;
    }
    PhysWorld::RayCast(g_phys.world, &ray, hit, steps, 0.0f, nullptr, nullptr);
}

void ImpactWorld::QueueBlast(const Vec4& centre, float radius, float strength) {
    if (g_phys.world != nullptr) PhysWorld::QueueRadialImpulse(g_phys.world, &centre, radius, strength);
}

float ImpactWorld::WaterLevel() {
    const WaterSystem* water = ServiceTable::Get<WaterSystem>(ServiceId::WaterSystem);
    return water ? water->WaterHeight() : WaterSystem::kNoWaterHeight;
}

bool ImpactWorld::WaveHeightAt(Vec4* point) {
    WaterSurface* surface = ServiceTable::Get<WaterSurface>(ServiceId::WorldChunkHandler84);
    return surface != nullptr && surface->WaveHeightAt(point);
}

Vec4 ImpactWorld::GroundNormal(const Vec4& point) {
    const GroundQueryResult* ground = TerrainHeight::QueryGround(point);
    return ground ? ground->normal : Vec4(0.0f, 1.0f, 0.0f, 0.0f);
}

bool ImpactWorld::FindPart(const void* record, WorldPartRef* out) {
    WorldManager* world = LiveWorldManager();
    WorldSector* sector = nullptr;
    int32_t index = -1;
    const auto* bytes = static_cast<const uint8_t*>(record);
    if (world == nullptr || bytes == nullptr || !world->SectorOfInstance(bytes, &sector, &index)) return false;
    if (!Breakable(*sector, index) || sector->Hidden(index)) return false;
    *out = WorldPartRef{sector, index, bytes, sector->Broken(index)};
    return true;
}

bool ImpactWorld::IsExcluded(const void* record) {
    WorldManager* world = LiveWorldManager();
    WorldSector* sector = nullptr;
    int32_t index = -1;
    const auto* bytes = static_cast<const uint8_t*>(record);
    if (world == nullptr || bytes == nullptr || !world->SectorOfInstance(bytes, &sector, &index)) return false;
    return sector->Hidden(index) || sector->Broken(index);
}

int32_t ImpactWorld::CollectParts(const Vec4& centre, float radius, WorldPartRef* out, Vec4* positions,
                                  int32_t capacity) {
    WorldManager* world = LiveWorldManager();
    if (world == nullptr || capacity <= 0) return 0;
    constexpr int32_t kMost = 200;
    SectorQueryHit hits[kMost];
    int32_t found = 0;
    world->QueryObjects(centre, radius, hits, &found, capacity < kMost ? capacity : kMost, kBreakableQueryMode);
    int32_t count = 0;
    for (int32_t i = 0; i < found; ++i) {
        WorldSector* sector = nullptr;
        int32_t index = -1;
        if (!world->SectorOfInstance(hits[i].instance, &sector, &index)) continue;
        out[count] = WorldPartRef{sector, index, hits[i].instance, sector->Broken(index)};
        positions[count] = InstancePosition(hits[i].instance);
        ++count;
    }
    return count;
}

void ImpactWorld::DamagePart(const WorldPartRef& part, const Vec4& impact, float damage, PhysBody* body) {
    WorldManager* world = LiveWorldManager();
    if (world == nullptr || part.sector == nullptr) return;
    DamageRecord record;
    record.instance = part.record;
    record.index = part.index;
    record.velocity = impact;
    record.impulse = damage;
    record.dynamicBody = body;
    world->SectorContent().ApplyDamage(*part.sector, record);
}

PhysBody* ImpactWorld::LinkedBody(const WorldPartRef& part) {
    if (part.sector == nullptr || !part.sector->Animated(part.index)) return nullptr;
    AnimatedObjectManager* animated = ServiceTable::Get<AnimatedObjectManager>(ServiceId::AnimatedObjectManager);
    return animated ? animated->BodyOf(part.sector, part.index) : nullptr;
}

int32_t ImpactWorld::NearbyVehicles(const Vec4& point, VehicleEntityBase** out, int32_t capacity, float radius) {
    VehicleManager* vehicles = ServiceTable::Get<VehicleManager>(ServiceId::VehicleManager);
    return vehicles ? vehicles->FindNearby(point, out, capacity, radius) : 0;
}

ImpactWorld& ImpactWorld::Live() {
    static ImpactWorld live;
    return live;
}
