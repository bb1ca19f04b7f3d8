/*
 * Gives the effects one place to read the level, mood, terrain, physics and clock from. Callers go
 * through Current, which answers the installed object or a shared default. The default looks its
 * service up again on each call and keeps no pointer, so a service that appears or goes away later
 * is noticed. Where a lookup finds nothing, a fixed neutral value is answered, so callers need no
 * null checks.
 */
#include "effects/BorrowedServices.h"

#include "cameras/TimeScaleControl.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "world/LevelSetupQueries.h"
#include "world/MoodSettings.h"
#include "world/TerrainHeight.h"

namespace effects {
namespace {

BorrowedServices* g_installed = nullptr;

LevelSetupQueries* Level() { return ServiceTable::Get<LevelSetupQueries>(ServiceId::LevelSetup); }
MoodSettings* Mood() { return ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings); }

}  // namespace

int32_t BorrowedServices::TimeOfDay() {
    LevelSetupQueries* level = Level();
    return level ? level->GetTimeOfDay() : 0;
}
int32_t BorrowedServices::Weather() {
    LevelSetupQueries* level = Level();
    return level ? level->GetWeather() : 0;
}
Vec4 BorrowedServices::ParticleColour() {
    MoodSettings* mood = Mood();
    return mood ? *mood->ParticleColour() : Vec4(1.0f, 1.0f, 1.0f, 1.0f);
}
Vec4 BorrowedServices::StreetlightColour() {
    MoodSettings* mood = Mood();
    return mood ? *mood->StreetlightColour() : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}
Vec4 BorrowedServices::GreenStreetlightColour() {
    MoodSettings* mood = Mood();
    return mood ? *mood->GreenStreetlightColour() : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}
float BorrowedServices::GroundHeight(const Vec4& point) { return TerrainHeight::GetGroundHeight(point); }
GroundSample BorrowedServices::Ground(const Vec4& point) {
    // The sample starts with GroundSample's defaults, so a failed query answers height -500, an
    // upward normal and surface 0.
    GroundSample sample;
    if (const GroundQueryResult* ground = TerrainHeight::QueryGround(point)) {
        sample.height = ground->height;
        sample.normal = ground->normal;
        sample.surface = ground->surface;
    }
    return sample;
}
bool BorrowedServices::RoofAbove(const Vec4& point) {
    // Without a physics world the point counts as open to the sky.
    if (g_phys.world == nullptr) return false;
    PhysRay ray{};
    ray.origin = point;
    ray.direction = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    ray.length = 50.0f;
    ray.mask = 0x20;
    PhysRayHit hit{};
    PhysWorld::RayCast(g_phys.world, &ray, &hit, 1, 0.0f, nullptr, nullptr);
    return hit.result == 2;
}
float BorrowedServices::GameSpeed() {
    TimeScaleControl* control = TimeScaleControl::Installed();
    return control ? control->GetSpeed() : 1.0f;
}
float BorrowedServices::Fraction() {
    auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? clock->Interpolation() : 0.0f;
}

BorrowedServices& BorrowedServices::Current() {
    // Built on the first call and kept for the whole run, so the returned reference to it stays
    // valid.
    static BorrowedServices fromTable;
    return g_installed ? *g_installed : fromTable;
}
// Only the pointer is kept: the object must outlive its use here, or be replaced by another
// Install or null before it is destroyed.
void BorrowedServices::Install(BorrowedServices* services) { g_installed = services; }

}  // namespace effects
