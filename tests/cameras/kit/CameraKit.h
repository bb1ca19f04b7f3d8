#pragma once
// Camera test kit: a physics scene with the obstacles the cameras must see past or avoid
// (walls, a lamp post, a thin box part upright and turned, a body to ignore, the kit ground),
// stand-ins for the level services the cameras ask (water plane and area, terrain, mission
// number, streaming focus, game clock, audio listener), scripted cameras and view-mode holders
// that log what is done to them, and a control scheme lent under a camera scheme id whose
// actions read values the test sets before each tick.
#include <string>
#include <vector>

#include "cameras/CameraInterface.h"
#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/RegistrationTable.h"
#include "physics/kit/PhysKit.h"
#include "world/StreamFocus.h"
#include "world/WaterSurface.h"

// ---- Call log ----

// "name.U" per Update, "name~" when destroyed, "hold=N" per SetViewMode, "cut" per forced
// listener update. Cleared by CameraServices.
std::vector<std::string>& CameraLog();
int CountInLog(const std::string& entry);

// ---- Cameras and holders ----

class ScriptedCamera : public CameraInterface {
public:
    explicit ScriptedCamera(std::string name, const Mat44& matrix = Mat44::Identity());
    ~ScriptedCamera() override;
    Mat44* GetMatrix(Mat44* out) override;
    // Moves the eye by step.
    void Update() override;
    // The matrix always; fov, blur and time scale when setsLens; each request whose holder is set.
    void GetView(CameraViewRecord* record) override;

    std::string name;
    Mat44 matrix;
    Vec4 step{0, 0, 0, 0};
    bool setsLens = false;
    float fov = 1.0f, blur = 0.0f, timeScale = 1.0f;
    ViewModeRequest blendOut, blendIn, view;
    int updates = 0;
};

class LoggingHolder : public ViewModeHolder {
public:
    int32_t GetViewMode() override { return mode; }
    void SetViewMode(int32_t m) override;
    int32_t mode = 0;
};

class LoggingAudio : public CameraAudioListener {
public:
    void SetListener(const Mat44& matrix, const Vec4& velocity) override;
    void ForceListenerUpdate() override;
    int forced = 0;
    int placed = 0;
};

// ---- Level service stand-ins ----

// Water over an x, z rectangle: the surface lies at `surface` inside it.
class KitWater : public WaterSurface {
public:
    bool WaveHeightAt(Vec4* point) override;
    bool IsOverWater(float x, float z) override;
    void SetWaveTime(float) override {}
    bool present = false;
    float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
    float surface = -10.0f;
};

class KitFocus : public StreamFocus {
public:
    bool GetFocusPosition(float* x, float* z) const override;
    bool present = false;
    float x = 0, z = 0;
};

// Puts the stand-ins into their ServiceTable slots and camera seams for the test's lifetime.
class CameraServices : public CameraLevelQueries {
public:
    CameraServices();
    ~CameraServices() override;
    CameraServices(const CameraServices&) = delete;
    CameraServices& operator=(const CameraServices&) = delete;

    float GroundHeight(const Vec4& point) override;
    float WaterHeight() override { return waterPlane; }
    int32_t MissionNumber() override { return mission; }

    // The sea plane at height, with its water area over the rectangle (surface = plane).
    void SetWater(float height, float minX, float maxX, float minZ, float maxZ);
    void SetFraction(float f) { clock.SetInterpolation(f); }

    float ground = kNoGroundHeight;  // the terrain's answer everywhere
    // West of landEdgeX the terrain answers landHeight instead (a quay's land beside the sea's bed).
    float landEdgeX = -1e30f, landHeight = 0.0f;
    float waterPlane = kDefaultWaterHeight;
    int32_t mission = 0;
    int groundCalls = 0;
    KitWater water;
    KitFocus focus;
    GameClock clock;
    LoggingAudio audio;
};

// ---- Physics scene ----

// Shapes of the scene blob.
enum KitCameraShape {
    kWallShape = 0,        // box 0.5 x 10 x 10 (a wall square to x)
    kLampPostShape = 1,    // cylinder radius 0.2, half-height 3
    kThinBoxShape = 2,     // box 0.25 x 3 x 0.25
    kTurnedBoxShape = 3,   // the same box turned 45 degrees about y in its part matrix
    kUnitBoxShape = 4,     // box 1 x 1 x 1
    kFloorShape = 5,       // box 60 x 0.5 x 60
};

class CameraScene {
public:
    CameraScene();
    // A body of the shape at the position (identity rotation unless given).
    PhysBody* Add(KitCameraShape shape, float x, float y, float z, const Quat& q = Quat::Identity());
    PhysShape* Shape(KitCameraShape shape) { return PdlBlob::GetEntry(pdl, shape); }

    KitWorld world;
    KitBlob blob;
    PdlBlob* pdl = nullptr;

private:
    static KitBlob BuildBlob();
};

// ---- Camera input ----

// What the lent scheme's actions read at the next poll, by game action (0 after Clear).
void SetKitInput(int action, float value);
void ClearKitInput();

// Registers, for its lifetime, a scheme under id that binds actions 20 to 29 as axes reading
// the kit input; the original create function comes back afterwards.
class LentCameraScheme {
public:
    explicit LentCameraScheme(ObjectId id);
    ~LentCameraScheme();
    LentCameraScheme(const LentCameraScheme&) = delete;
    LentCameraScheme& operator=(const LentCameraScheme&) = delete;

private:
    ObjectId id_;
    CreateFunction saved_;
};
