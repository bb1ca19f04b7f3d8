// The vehicle manager's world port over the live services.
#include <cmath>
#include <cstring>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "dynamics/TyreForces.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleEffectPort.h"
#include "world/InteriorLighting.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"
#include "world/NightLightingSource.h"
#include "world/TerrainHeight.h"
#include "world/WaterSurface.h"

// Without a registered model bank the answer is null, so a caller has to test the result before
// using the body.
VehicleBody* WorldVehiclePort::GetBody(int32_t model) {
    ModelBank* bank = ServiceTable::Get<ModelBank>(ServiceId::ModelBank);
    return bank ? bank->GetBody(model) : nullptr;
}

// With no physics world there is nothing to ask and the answer is 1; only an existing world can
// give another.
int32_t WorldVehiclePort::ReserveBody() { return g_phys.world ? PhysWorld::CanCreateBody(g_phys.world) : 1; }

bool WorldVehiclePort::WaveHeightAt(Vec4* point) {
    WaterSurface* water = ServiceTable::Get<WaterSurface>(ServiceId::WorldChunkHandler84);
    return water && water->WaveHeightAt(point);
}

// When there is no ground result, or its height equals kNoGround, the answer is false and height
// and normal keep the values the caller had in them.
bool WorldVehiclePort::QueryGround(const Vec4& point, float* height, Vec4* normal) {
    const GroundQueryResult* ground = TerrainHeight::QueryGround(point);
    if (!ground || ground->height == TerrainHeight::kNoGround) return false;
    *height = ground->height;
    *normal = ground->normal;
    return true;
}

bool WorldVehiclePort::ProbeDown(const Vec4& origin, float length, uint16_t mask, float* distance, Vec4* normal) {
    if (!g_phys.world) return false;
    PhysRay ray{};
    ray.origin = origin;
    // The direction points down the negative y axis with length 1, so ray.length alone sets the
    // reach of the probe.
    ray.direction = Vec4(0.0f, -1.0f, 0.0f, 0.0f);
    ray.length = length;
    ray.mask = mask;
    PhysRayHit hit;
    PhysWorld::RayCast(g_phys.world, &ray, &hit, 0, 0.0f, nullptr, nullptr);
    // Distance and normal are written on a hit only; after false the caller's values are
    // unchanged.
    if (hit.result != PhysRayHit::kHit) return false;
    *distance = hit.distance;
    *normal = hit.normal;
    return true;
}

float WorldVehiclePort::RainAmount() {
    LevelSetup* setup = ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup);
    return setup ? setup->RainAmount() : 0.0f;
}

// The leading :: picks the free function. Without it the name would resolve to this method, which
// would call itself without end.
void WorldVehiclePort::SetRoadGripLevel(float level) { ::SetRoadGripLevel(level); }

// The fallback is 1, not 0, when no level setup is live.
int32_t WorldVehiclePort::TimeOfDay() {
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    return setup ? setup->GetTimeOfDay() : 1;
}

float WorldVehiclePort::ClockFraction() {
    GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? clock->Interpolation() : 0.0f;
}

namespace {
// The renderer's colour rows as the vehicle carries them: ambient in the vector, direction and
// colour in the block, the day flag in the word.
void PackLight(const Vec4& ambient, const Vec4& direction, const Vec4& colour, uint32_t day,
               VehicleLightValues* out) {
    *out = VehicleLightValues{};
    out->vector[0] = ambient.x;
    out->vector[1] = ambient.y;
    out->vector[2] = ambient.z;
    out->vector[3] = ambient.w;
    // Direction must come before colour: the block is filled by a raw copy of both rows, four
    // floats each, and the assertion stops the build if the sizes ever differ.
    const Vec4 rows[2] = {direction, colour};
    static_assert(sizeof rows == sizeof out->block);
    std::memcpy(out->block, rows, sizeof rows);
    out->word = day;
}
}  // namespace

bool WorldVehiclePort::LightInstance(const InstanceParams& instance, VehicleLightValues* out) {
    auto* lighting = ServiceTable::Get<InteriorLighting>(ServiceId::InteriorLighting);
    InteriorLight light;
    // A false result leaves out untouched, because PackLight, which clears it first, runs only
    // after the lighting has answered. The null argument declines the weight.
    if (lighting == nullptr || !lighting->LightInstance(instance, &light, nullptr)) return false;
    PackLight(light.ambient, light.direction, light.colour, light.day, out);
    return true;
}

// Only the translation row of the matrix enters the query, so orientation has no effect on it. The
// day word is always 0 here.
void WorldVehiclePort::NightLight(const Mat44& matrix, VehicleLightValues* out) {
    NightLighting night;
    NightLightingSource::Installed().QueryLighting(matrix.Row(3), &night);
    PackLight(night.ambient, night.direction, night.colour, 0, out);
}

void WorldVehiclePort::ClearVehicleManager() {
    if (VehicleEffectPort* effects = VehicleEffectPort::Installed()) effects->ClearVehicleManager();
}
