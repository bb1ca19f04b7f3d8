/*
 * Answers the cameras' questions about the level afresh on each call and turns a missing service
 * into a neutral value. Ground height, water height and mission number come from the installed
 * queries first, while water area, streaming focus, clock and display always come from the service
 * table. The two installed pointers are the only state; they are not owned, so whoever installs an
 * object must remove it before destroying it.
 */
#include "cameras/CameraWorld.h"

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/PlatformInfo.h"
#include "world/LevelSetupQueries.h"
#include "world/StreamFocus.h"
#include "world/TerrainHeight.h"
#include "world/WaterSurface.h"

namespace {

// CameraGroundHeight passes TerrainHeight's answer straight on, so the two "no ground" values must
// stay equal.
static_assert(kNoGroundHeight == TerrainHeight::kNoGround);

CameraLevelQueries* g_levelQueries = nullptr;
CameraAudioListener* g_audioListener = nullptr;

WaterSurface* Water() { return ServiceTable::Get<WaterSurface>(ServiceId::WorldChunkHandler84); }

}  // namespace

void SetCameraLevelQueries(CameraLevelQueries* queries) { g_levelQueries = queries; }
CameraLevelQueries* GetCameraLevelQueries() { return g_levelQueries; }
void SetCameraAudioListener(CameraAudioListener* listener) { g_audioListener = listener; }
CameraAudioListener* GetCameraAudioListener() { return g_audioListener; }

float CameraGroundHeight(const Vec4& point) {
    return g_levelQueries ? g_levelQueries->GroundHeight(point) : TerrainHeight::GetGroundHeight(point);
}

float CameraWaterHeight() { return g_levelQueries ? g_levelQueries->WaterHeight() : kDefaultWaterHeight; }

int32_t CameraMissionNumber() {
    if (g_levelQueries) return g_levelQueries->MissionNumber();
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    return setup ? setup->MissionNumber() : 0;
}

bool CameraWaterContains(float x, float z) {
    WaterSurface* water = Water();
    return water && water->IsOverWater(x, z);
}

bool CameraWaterSurfaceAt(Vec4* point) {
    WaterSurface* water = Water();
    return water && water->WaveHeightAt(point);
}

bool CameraStreamFocus(float* x, float* z) {
    const auto* focus = ServiceTable::Get<StreamFocus>(ServiceId::StreamScheduler);
    return focus && focus->GetFocusPosition(x, z);
}

float WaterClearance(const Vec4& p) {
    constexpr float kClearance = 0.7f;
    if (!CameraWaterContains(p.x, p.z)) return 0.0f;
    // This measures from the flat sea plane, not the waves: with the plane at -10 the clear height
    // is -9.3, so a point at y = -9.5 gets 0.2 and one at -9 gets 0.
    const float clear = CameraWaterHeight() + kClearance;
    return clear > p.y ? clear - p.y : 0.0f;
}

float CameraClockFraction() {
    const auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? clock->Interpolation() : 0.0f;
}

int32_t CameraTickCount() {
    const auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? clock->Ticks() : 0;
}

bool CameraPointEnclosed(const Vec4& point) { return g_levelQueries && g_levelQueries->IsPointEnclosed(point); }

bool CameraWideDisplay() {
    const auto* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    return info && info->GetDisplayAspect() == 2;
}
