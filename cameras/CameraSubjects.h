#pragma once
// What the follow cameras and camera modes ask of the things they show: the followed vehicle
// (its positioned-object interface, physics body, model record points and attached object),
// the on-foot character, the player's control context and its events, the vehicle models the
// model bank holds, and the lens options of the game options. The characters, the options and
// the model bank live above or beside the cameras; each implements the interface declared here
// and installs it (tests install stand-ins).
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "core/Matrix.h"
#include "core/Vec4.h"
#include "vehicles/VehicleInterfaces.h"

struct PhysBody;
class Character;
class VehicleBody;
class VehicleEntityBase;
class VehicleState;

// ---- Vehicle models ----

// The vehicle-model queries cameras read: record points of a loaded body and the model bank.
class CameraVehicleModels {
public:
    virtual ~CameraVehicleModels() = default;
    // Marker point of key 16 to 25; zero when the model has none.
    virtual Vec4 MarkerPoint(VehicleBody* body, int32_t key) = 0;
    // The camera point (kind 3, key 8); zero when the model has none.
    virtual Vec4 CameraPoint(VehicleBody* body) = 0;
    // 0.75 x the smaller horizontal half-size of the root shape's first part.
    virtual float HalfWidth(VehicleBody* body) = 0;
    // Whether the model of that code is loaded.
    virtual bool IsLoaded(int32_t modelCode) = 0;
    // The loaded body of that code (another available body when it is not loaded), or null.
    virtual VehicleBody* GetBody(int32_t modelCode) = 0;
};
// Null removes them: models then have no points, half-width 0 and nothing is loaded.
void SetCameraVehicleModels(CameraVehicleModels* models);

inline constexpr int32_t kBoatDynamicsType = 278;
// The model-19 vehicle class asks for an attached object with this query kind.
inline constexpr int32_t kAttachedObjectQuery = 5;

// The installed answers for one body; zero, 0 and false without models or body.
Vec4 ModelMarker(VehicleBody* body, int32_t key);
Vec4 ModelCameraPoint(VehicleBody* body);
float ModelHalfWidth(VehicleBody* body);
bool CameraModelLoaded(int32_t modelCode);
VehicleBody* CameraModelBody(int32_t modelCode);

// The vehicle's physics body (the ray tag of its probes), or null.
PhysBody* VehicleRayTag(VehicleEntityBase* vehicle);
Vec4 VehicleMarker(VehicleEntityBase* vehicle, int32_t key);
// The marker as a place on the vehicle, w 1: models store their markers with w 0, and carried by
// the vehicle's matrix such a point would lose the vehicle's own position (a camera riding on it
// would stand at the world's origin).
Vec4 VehicleMarkerPlace(VehicleEntityBase* vehicle, int32_t key);
Vec4 VehicleCameraPoint(VehicleEntityBase* vehicle);
float VehicleHalfWidth(VehicleEntityBase* vehicle);
// The model code; -1 without a body.
int32_t VehicleModelCode(VehicleEntityBase* vehicle);
bool VehicleIsBoat(VehicleEntityBase* vehicle);
// Whether the vehicle answers an attached object to the kind-5 query.
bool VehicleHasAttachment(VehicleEntityBase* vehicle);

// A vehicle's state shown as a view-mode holder: cameras ask the vehicle for its view mode
// through its state interface.
class VehicleViewModes : public ViewModeHolder {
public:
    int32_t GetViewMode() override;
    void SetViewMode(int32_t mode) override;
    VehicleState* state = nullptr;
};

// ---- Characters and the control context ----

// The on-foot character. GetMatrix's row 2 is the axis the follow cameras stand against (the
// character's facing); the look direction's y stays inside (-1, 1).
class FollowedCharacter : public AiPositionedObject {
public:
    virtual void GetLookDirection(Vec4* out) = 0;
    virtual ViewModeHolder* GetViewModes() = 0;
    // The same character as the characters layer's own object; null for other followers.
    virtual Character* GetCharacterObject() { return nullptr; }
};

class CameraControlContext;

// Events of the player's control: 0 entering begun (b: action camera code), 1 reached the
// vehicle (a = 0: back to the vehicle camera), 3 left the seat (a = 0: ordinary exit), 4 seated,
// 5 back on foot (a = 1: the on-foot camera).
class ControlEventListener {
public:
    virtual ~ControlEventListener() = default;
    virtual void OnControlEvent(int32_t type, int32_t a, CameraControlContext* context, int32_t b) = 0;
};

// The player's control state machine as the camera modes see it.
class CameraControlContext {
public:
    virtual ~CameraControlContext() = default;
    // True while driving, as passenger and exiting until the seat is left.
    virtual bool CanExit() = 0;
    // The current vehicle, or null.
    virtual VehicleEntityBase* GetVehicle() = 0;
    // The on-foot character, or null.
    virtual FollowedCharacter* GetCharacter() = 0;
    virtual void GetPosition(Vec4* out) = 0;
    // Listeners hear every event in the order they were added.
    virtual void AddListener(ControlEventListener* listener) = 0;
    virtual void RemoveListener(ControlEventListener* listener) = 0;
};

// ---- Game options ----

class CameraLensSettings {
public:
    virtual ~CameraLensSettings() = default;
    // "Val_TC_MotionBlur", 0 to 1.
    virtual float MotionBlurLevel() = 0;
    // "Stat_TC_Pressure_Slomo".
    virtual uint8_t PressureSlowMotion() = 0;
};
// Null removes them: no blur, no pressure slow motion.
void SetCameraLensSettings(CameraLensSettings* settings);
CameraLensSettings* GetCameraLensSettings();
