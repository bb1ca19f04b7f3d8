#pragma once
// Everything the cameras ask of the level around them, in one place: ground height, the sea
// plane, the water area and surface, the mission number, the streaming focus, the game clock's
// fraction, the display aspect, and the audio listener. Missing services answer as an empty
// level: no ground (-500), sea plane -10, no water, mission 0, no focus, fraction 0.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

// Replaces the level services the cameras ask by default (terrain height, the sea plane, the
// level set-up); tests install stand-ins. Without one the cameras ask TerrainHeight and the
// live LevelSetup, and the sea plane stays at -10.
class CameraLevelQueries {
public:
    virtual ~CameraLevelQueries() = default;
    // Ground height under the point; -500 where no terrain covers it.
    virtual float GroundHeight(const Vec4& point) = 0;
    // The level's sea plane height.
    virtual float WaterHeight() = 0;
    // The current mission number.
    virtual int32_t MissionNumber() = 0;
    // Whether the point lies inside an enclosed sector of the world (the world manager's
    // answer; false while it has no current sector).
    virtual bool IsPointEnclosed(const Vec4& point) {
        (void)point;
        return false;
    }
};
// Null removes the installed queries.
void SetCameraLevelQueries(CameraLevelQueries* queries);
// The installed queries; null when the cameras ask the level's services themselves.
CameraLevelQueries* GetCameraLevelQueries();

// The audio side of the cameras (the audio root implements it; the application connects it).
class CameraAudioListener {
public:
    virtual ~CameraAudioListener() = default;
    // Listener at the camera matrix (row 3 = position), velocity in units per second.
    virtual void SetListener(const Mat44& matrix, const Vec4& velocity) = 0;
    // Refresh the listener and the 3D positions on the next sound tick (a camera cut).
    virtual void ForceListenerUpdate() = 0;
};
void SetCameraAudioListener(CameraAudioListener* listener);
CameraAudioListener* GetCameraAudioListener();

inline constexpr float kNoGroundHeight = -500.0f;
inline constexpr float kDefaultWaterHeight = -10.0f;

float CameraGroundHeight(const Vec4& point);
float CameraWaterHeight();
int32_t CameraMissionNumber();
// Whether (x, z) lies over the water area (the water surface's IsOverWater).
bool CameraWaterContains(float x, float z);
// The water surface under the point's x, z: true with point->y set to the surface height.
bool CameraWaterSurfaceAt(Vec4* point);
// The streaming focus (x, z); false when there is no focus region.
bool CameraStreamFocus(float* x, float* z);
// How far p must rise to be 0.7 above the sea plane, over the water area; 0 elsewhere.
float WaterClearance(const Vec4& p);
// The game clock's interpolation fraction.
float CameraClockFraction();
// The game clock's tick count (0 without a clock).
int32_t CameraTickCount();
// Whether the point lies in an enclosed sector (false without a world manager).
bool CameraPointEnclosed(const Vec4& point);
// True when the display aspect setting is 2 (16:9).
bool CameraWideDisplay();
