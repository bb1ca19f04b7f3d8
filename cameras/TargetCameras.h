#pragma once
// Cameras that look at an object from a point:
// - TargetCamera (ObjectFactory 341): a tripod shot whose field of view narrows with the
//   distance to the object by a zoom strength; it carries its own blur, time scale and view-mode
//   request, and can be edited with the pad (the eye swings around the look-at point);
// - AnchoredCamera (ObjectFactory 339): moves with an anchor at a fixed offset, keeping its
//   orientation or looking at a second object;
// - CameraLensOptions (ObjectFactory 335): wraps a zoom target camera and eases motion blur and
//   slow motion towards what the game options and the pressure on action 21 ask.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/CameraSubjects.h"
#include "cameras/PlacedCameras.h"

class AiObjectInterface;
class AiPositionedObject;
class VehicleEntityBase;

class TargetCamera : public CameraInterface, public EditableCamera {
public:
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;
    // Writes the eye into x, y, z; yaw and pitch are left as they are.
    void EditStep(ActionTarget* input, CameraPlacementRecord* out) override;

    // Only the object's position is read.
    void Setup(const Vec4& eye, AiObjectInterface* object, float zoom, float blur, float timeScale,
               float heightOffset, ViewModeHolder* modeHolder, int32_t mode);
    // The field of view for the current eye: arctangent(120 / (g (0.7248497 zoom - 0.44969946)))
    // with g = min(d (zoom - 1) 8.5625 + 256, 800) at distance d from the look-at point.
    void ZoomFieldOfView();
    Vec4 LookAtPoint() const;

    Mat44 currentMatrix = Mat44::Identity();
    Mat44 previousMatrix = Mat44::Identity();
    float heightOffset = 0.0f;
    AiObjectInterface* lookTarget = nullptr;
    float fieldOfView = 0.0f;
    float previousFieldOfView = 0.0f;
    float blur = 0.0f;
    float timeScale = 1.0f;
    float zoom = 1.0f;
    ViewModeHolder* modeHolder = nullptr;
    int32_t mode = 0;
    // The holder used when the camera looks at a vehicle.
    VehicleViewModes vehicleModes;
};

class AnchoredCamera : public CameraInterface {
public:
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    AnchoredCamera* AttachLookingAt(AiPositionedObject* anchor, const Vec4& offset, AiPositionedObject* target);
    AnchoredCamera* AttachWithDirection(AiPositionedObject* anchor, const Vec4& offset, const Vec4& lookOffset);

    Mat44 currentMatrix = Mat44::Identity();
    Mat44 previousMatrix = Mat44::Identity();
    AiPositionedObject* anchor = nullptr;
    AiPositionedObject* lookTarget = nullptr;
    Vec4 offset;

private:
    Vec4 Eye() const;
};

class CameraLensOptions : public CameraInterface {
public:
    static constexpr float kEaseRate = 0.1f;

    ~CameraLensOptions() override;
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    // Time 1 - 0.8 p and blur (option level) x p with pressure slow motion on; else time 1 and
    // the option's blur.
    CameraLensOptions* SetupFixed(VehicleEntityBase* subject, float time, float blur);
    CameraLensOptions* SetupFromPressure(VehicleEntityBase* subject, float pressure);
    // New targets from the pressure; answers the pressure slow-motion option.
    uint8_t SetPressure(float pressure);
    void SetTargets(float time, float blur);

    float blurLevel = 0.0f;
    uint8_t pressureSlowMotion = 0;
    float previousBlur = 0.0f, blur = 0.0f, targetBlur = 0.0f;
    float previousTime = 1.0f, time = 1.0f, targetTime = 1.0f;
    CameraInterface* inner = nullptr;  // owned
    VehicleEntityBase* subject = nullptr;

private:
    void ReadOptions(VehicleEntityBase* s);
    void SetAll(float t, float b);
};
