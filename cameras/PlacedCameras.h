#pragma once
// Cameras placed by their creator or flown by a player's camera input:
// - FixedCamera (ObjectFactory 340): a still matrix with three lens factors (field of view
//   divided, blur and time scale multiplied); editable by the film director's camera editing;
// - StaticLookCamera (ObjectFactory 344): moved only by its owner, one look-at per tick, shown
//   between its last two placements;
// - FreeCamera (ObjectFactory 342): flown by its own camera input, never constrained.
// FlyStep moves a matrix by the camera input; ConstrainPlacement keeps an edited camera in the
// playable space (near the streaming focus, above floor and water, below the roof, off walls).
#include "cameras/CameraInterface.h"

class ActionTarget;

// What an editing step reports for the keyframe to store.
struct CameraPlacementRecord {
    float x, y, z;  // the eye
    float yaw;      // atan2(row 2 x, row 2 z), shared arctangent
    float pitch;    // arccosine(row 2 y), shared approximation
};
CameraPlacementRecord PlacementOf(const Mat44& m);

// A camera the player can move with the pad while editing a keyframe.
class EditableCamera {
public:
    virtual ~EditableCamera() = default;
    // One editing step: fly, constrain, report.
    virtual void EditStep(ActionTarget* input, CameraPlacementRecord* out) = 0;
};

class FixedCamera : public CameraInterface, public EditableCamera {
public:
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override {}
    void GetView(CameraViewRecord* record) override;
    void EditStep(ActionTarget* input, CameraPlacementRecord* out) override;

    void SetTransform(const Mat44& m, float fovDivisor, float blurFactor, float timeFactor);
    void SetLookAt(const Vec4& eye, const Vec4& target, float fovDivisor, float blurFactor, float timeFactor);

    Mat44 currentMatrix = Mat44::Identity();
    float fovDivisor = 1.0f;
    float blurFactor = 1.0f;
    float timeFactor = 1.0f;
};

class StaticLookCamera : public CameraInterface {
public:
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override {}
    void GetView(CameraViewRecord* record) override;

    // Both matrices at (0, 10, 0) looking at (0, 10, 50).
    void SetDefault();
    // The current placement becomes the previous one.
    void SetLookAt(Vec4 eye, Vec4 target);

    Mat44 currentMatrix = Mat44::Identity();
    Mat44 previousMatrix = Mat44::Identity();
};

class FreeCamera : public CameraInterface {
public:
    ~FreeCamera() override;
    Mat44* GetMatrix(Mat44* out) override;
    // Polls the input and flies one tick.
    void Update() override;
    void GetView(CameraViewRecord* record) override;

    // Starts at m (both ticks) with its own camera input for the player.
    FreeCamera* Init(const Mat44& m, int player);

    Mat44 previousMatrix = Mat44::Identity();
    Mat44 currentMatrix = Mat44::Identity();
    ActionTarget* input = nullptr;  // owned
};

// One tick of flight: full deflection moves 20 units and turns 1 radian per second; boost c
// scales both by (value of action 24) x (c - 1) + 1.
void FlyStep(Mat44* m, ActionTarget* input, float boost);
// Keeps an edited camera's eye inside the playable space (see the .cpp for the order).
void ConstrainPlacement(Mat44* m);
