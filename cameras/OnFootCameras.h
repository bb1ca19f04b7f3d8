#pragma once
// The cameras that follow a character on foot:
// - EyeCamera (ObjectFactory 336): first person, 0.65 up and 0.4 back along the level look
//   direction, aimed along the full look direction; asks for view mode 4;
// - OrbitCamera (ObjectFactory 337): third person behind the character's shoulder, nearer and
//   lower as the character looks up or down, orbiting at a fixed rate; it snaps in front of an
//   obstacle at once and backs out at 3% per tick, and raises its look-at point while pressed
//   close; asks for view mode 1.
#include <cstdint>

#include "cameras/CameraInterface.h"
#include "cameras/FollowPlacement.h"

class FollowedCharacter;

class EyeCamera : public CameraInterface {
public:
    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;
    // The argument is not used.
    EyeCamera* Attach(FollowedCharacter* character, float argument);

    FollowedCharacter* character = nullptr;
    Mat44 currentMatrix = Mat44::Identity();
    Mat44 previousMatrix = Mat44::Identity();

private:
    void Place();
};

// Distances by the pitch p of the look direction (b = |p|): distance 4.3 (1 - b), pivot
// 0.3 b - 0.35, eye pivot - distance x p, threshold 0.3.
CameraFrameParameters OrbitPitchParameters(float p);

class OrbitCamera : public CameraInterface {
public:
    static constexpr float kFullDistance = 4.3f;

    Mat44* GetMatrix(Mat44* out) override;
    void Update() override;
    void GetView(CameraViewRecord* record) override;
    // rate: orbit radians per tick.
    OrbitCamera* Attach(FollowedCharacter* character, float rate);

    FollowedCharacter* character = nullptr;
    CameraTargetFrame targetFrame{};
    CameraCollisionSolver solver;
    Mat44 previousTargetFrame = Mat44::Identity();
    Vec4 shoulderOffset;
    Vec4 lookBack;
    float followDistance = kFullDistance;
    float distanceFraction = 1.0f;
    float liftBlend = 0.0f;
    float orbitAngle = 0.0f;
    float orbitRate = 0.0f;

private:
    Vec4 ShoulderOffset() const;
    float LookPitch() const;
};
