/*
 * Answers questions about markers, ground, physics, mood and time by asking the game's services on
 * each call. Every query has a fallback for a missing service, so callers need no checks of their
 * own. Callers go through Current, which returns the installed object if there is one and
 * otherwise a shared default that runs the methods below.
 */
#include "effects/LightWorld.h"

#include "core/Factory.h"
#include "core/GameClock.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "world/AtrdProvider.h"
#include "world/MoodSettings.h"
#include "world/TerrainHeight.h"

namespace effects {
namespace {

// Not owned: whoever installs an object must keep it alive until another, or null, is installed.
LightWorld* g_lightWorldInstalled = nullptr;
constexpr int kMostMarkers = 256;  // the largest list a caller asks for

AtrdProvider* Markers() { return ServiceTable::Get<AtrdProvider>(ServiceId::WorldChunkHandler74); }
MoodSettings* LightWorldMood() { return ServiceTable::Get<MoodSettings>(ServiceId::MoodSettings); }

int Copy(const AtrdPoint* const* points, int count, Marker* out) {
    // The kind is the first carried byte of the point.
    for (int i = 0; i < count; ++i) out[i] = Marker{points[i]->Position(), points[i]->carried[0]};
    return count;
}

// The provider answers pointers into its sections; they are copied at once.
template <class Query>
int CollectCopied(Marker* out, int max, Query query) {
    // Returns before the query when there is no room. A larger max is cut to the size of the local
    // array, so asking for 1000 yields at most 256.
    if (max <= 0) return 0;
    const AtrdPoint* points[kMostMarkers];
    // Starts at 0, so a query that leaves it alone copies nothing.
    int count = 0;
    query(points, &count, max < kMostMarkers ? max : kMostMarkers);
    return Copy(points, count, out);
}

}  // namespace

int LightWorld::CollectNear(int group, const Vec4& point, float radius, Marker* out, int max) {
    AtrdProvider* markers = Markers();
    if (!markers) return 0;
    return CollectCopied(out, max, [&](const AtrdPoint** points, int* count, int limit) {
        markers->CollectNear(group, point, radius, points, count, limit);
    });
}

int LightWorld::CollectRing(int group, const Vec4& point, float inner, float outer, Marker* out, int max) {
    AtrdProvider* markers = Markers();
    if (!markers) return 0;
    return CollectCopied(out, max, [&](const AtrdPoint** points, int* count, int limit) {
        markers->CollectRing(group, point, inner, outer, points, count, limit);
    });
}

void LightWorld::QueryGround(const Vec4& point, float* height, Vec4* normal) {
    // Without ground the height is the kNoGround value and the normal points straight up, so both
    // outputs are always written.
    const GroundQueryResult* ground = TerrainHeight::QueryGround(point);
    *height = ground ? ground->height : TerrainHeight::kNoGround;
    *normal = ground ? ground->normal : Vec4(0.0f, 1.0f, 0.0f, 0.0f);
}

bool LightWorld::RayCast(const Vec4& origin, const Vec4& direction, float length, uint16_t mask, Vec4* point,
                         Vec4* normal) {
    // On false, here or after a miss, point and normal keep their former values.
    if (!g_phys.world) return false;
    PhysRay ray{};
    ray.origin = origin;
    ray.direction = direction;
    ray.length = length;
    ray.mask = mask;
    PhysRayHit hit;
    // The hit record is prepared with the ray's length before the cast and read after it.
    PhysRayHit::Reset(&hit, length);
    PhysWorld::RayCast(g_phys.world, &ray, &hit, 1, 0.0f, nullptr, nullptr);
    // The hit point is origin plus direction times distance: from height 12 straight down with
    // distance 4 it lies at height 8.
    if (hit.result != PhysRayHit::kHit) return false;
    *point = Vec4(origin.x + direction.x * hit.distance, origin.y + direction.y * hit.distance,
                  origin.z + direction.z * hit.distance, 1.0f);
    *normal = hit.normal;
    return true;
}

float LightWorld::KerbHeight() {
    MoodSettings* mood = LightWorldMood();
    return mood ? mood->KerbHeight() : 0.0f;
}

Vec4 LightWorld::LightDirection() {
    MoodSettings* mood = LightWorldMood();
    // Straight down without a mood; GroundShadows flattens that to zero and takes its fixed
    // heading instead.
    return mood ? mood->LightDirectionalVector() : Vec4(0.0f, -1.0f, 0.0f, 0.0f);
}

float LightWorld::Seconds() {
    auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? clock->Seconds() : 0.0f;
}

LightWorld& LightWorld::Current() {
    // Built on the first call. The installed pointer is tested each time, so Install takes effect
    // from the next Current, but not for a reference already held.
    static LightWorld fromServices;
    return g_lightWorldInstalled ? *g_lightWorldInstalled : fromServices;
}

void LightWorld::Install(LightWorld* world) { g_lightWorldInstalled = world; }

}  // namespace effects
