#pragma once
// The camera interface every camera implements, the per-frame view record it fills, the
// view-mode holder of a followed object, and the camera-target interface through which camera
// code finds the player. Camera matrices are row-vector Mat44s: rows right, up, back (the
// camera looks along -row 2) and the eye (w = 1). Owners call Update once per 1/120 s tick
// and GetView any number of times per frame; GetView never changes camera state.
#include <cstdint>

#include "core/Matrix.h"
#include "core/RootObject.h"

// An object a camera can show differently (the on-foot character): cameras ask for 1 in
// third-person views and 4 in first-person views.
class ViewModeHolder {
public:
    virtual ~ViewModeHolder() = default;
    virtual int32_t GetViewMode() = 0;
    virtual void SetViewMode(int32_t mode) = 0;
};

struct ViewModeRequest {
    ViewModeHolder* holder = nullptr;  // null: no request
    int32_t mode = 0;
};

inline constexpr float kWideFieldOfView = 1.308f;
inline constexpr float kNarrowFieldOfView = 1.04f;

struct CameraViewRecord {
    Mat44 matrix;
    float fieldOfView;  // horizontal, radians
    float motionBlur;   // 0 = none
    float timeScale;    // requested game speed, 1 = normal
    ViewModeRequest blendOutMode;  // used while this camera is the outgoing side of a blend
    ViewModeRequest blendInMode;   // used while this camera is the incoming side of a blend
    ViewModeRequest viewMode;      // applied by the viewport

    // Identity, field of view 1.308 on a 16:9 display (else 1.04), no blur, normal speed, no
    // requests.
    void Reset();
};

class CameraInterface : public RootObject {
public:
    // The matrix of the last completed tick, not interpolated; answers out.
    virtual Mat44* GetMatrix(Mat44* out) = 0;
    // One game tick.
    virtual void Update() = 0;
    // Overwrites what this camera controls in a record the caller prepared.
    virtual void GetView(CameraViewRecord* record) = 0;
};

class AiPositionedObject;
class PlayerControlHook;

// What the world session and the mission entities answer to camera code about the player.
class CameraTargetInterface {
public:
    virtual ~CameraTargetInterface() = default;
    // The session answers 1.
    virtual int32_t IsAvailable() = 0;
    // The player's control hook, or null; the index is not used.
    virtual PlayerControlHook* GetPlayer(int32_t index) = 0;
    // The same as GetPlayer (a second slot of the interface).
    virtual PlayerControlHook* GetLocalPlayer(int32_t index) = 0;
    // What the player occupies (the vehicle, or the player on foot), or null.
    virtual AiPositionedObject* GetPlayerFocus(int32_t index) = 0;
    // The object the player reports as its subject, or null.
    virtual AiPositionedObject* GetPlayerSubject() = 0;
};
