/*
 * Places two cameras for a followed character: one close to the head, aimed along the look
 * direction, and one orbiting behind at a distance that shrinks near obstacles. The first
 * recomputes its matrix from the character each tick and blends it with the last. The second
 * builds a wanted camera, lets the collision solver say how far out the eye may go, smooths that
 * into a fraction of the full distance, and hands the scaled placement back to the solver, whose
 * matrices are the ones shown. Both need Attach before Update.
 */
#include "cameras/OnFootCameras.h"

#include "cameras/CameraGeometry.h"
#include "cameras/CameraSubjects.h"
#include "cameras/CameraWorld.h"
#include "cameras/ChaseCamera.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"

VELKOR_REGISTER_OBJECT(EyeCamera, CreateOnHeap<EyeCamera>);
VELKOR_REGISTER_OBJECT(OrbitCamera, CreateOnHeap<OrbitCamera>);

namespace {

const Vec4 kOnFootCamerasUp(0.0f, 1.0f, 0.0f, 0.0f);
constexpr int32_t kOnFootCamerasThirdPerson = 1;
constexpr int32_t kOnFootCamerasFirstPerson = 4;

// Without a character the request carries a null state, so building it never dereferences the
// pointer.
ViewModeRequest RequestOf(FollowedCharacter* character, int32_t mode) {
    return ViewModeRequest{character ? character->GetViewModes() : nullptr, mode};
}

}  // namespace

// ---- EyeCamera ----

EyeCamera* EyeCamera::Attach(FollowedCharacter* c, float) {
    character = c;
    Place();
    previousMatrix = currentMatrix;
    return this;
}

// The eye backs off along the levelled look, so looking up or down does not change its height,
// while the aim uses the full look. For a look of (0, 0.6, 0.8) the eye is 0.4 behind the head
// along z and the target is 30 up and 40 ahead of it.
void EyeCamera::Place() {
    constexpr float kEyeHeight = 0.65f;
    constexpr float kBack = 0.4f;
    constexpr float kAimDistance = 50.0f;
    Vec4 look;
    character->GetLookDirection(&look);
    Vec4 level = look;
    level.y = 0.0f;
    level.Normalise(level);
    Vec4 position;
    character->GetPosition(&position);
    Vec4 head = position;
    head.y += kEyeHeight;
    Vec4 eye;
    eye.Sub(head, level.Scale(kBack));
    Vec4 target;
    target.Add(head, look.Scale(kAimDistance));
    MakeLookAtMatrix(&currentMatrix, eye, target, kOnFootCamerasUp);
}

Mat44* EyeCamera::GetMatrix(Mat44* out) {
    *out = currentMatrix;
    return out;
}

void EyeCamera::Update() {
    previousMatrix = currentMatrix;
    Place();
}

void EyeCamera::GetView(CameraViewRecord* record) {
    const ViewModeRequest request = RequestOf(character, kOnFootCamerasFirstPerson);
    record->blendOutMode = request;
    record->blendInMode = request;
    record->viewMode = request;
    BlendCameraMatrix(&record->matrix, previousMatrix, currentMatrix, CameraClockFraction(), 1, 2);
}

// ---- OrbitCamera ----

CameraFrameParameters OrbitPitchParameters(float p) {
    // p runs from -1 to 1. At 0 the distance is 4.3 and both heights are -0.35. At 0.5 the
    // distance is 2.15, the pivot -0.2 and the eye -1.275, so looking up sinks the eye; at -0.5
    // the eye rises to 0.875. At either end the distance is 0.
    const float b = FabsF(p);
    CameraFrameParameters out;
    out.distance = 4.3f * (1.0f - b);
    out.pivotHeight = 0.3f * b - 0.55f + 0.2f;
    out.eyeHeight = out.pivotHeight - out.distance * p;
    out.obstacleThreshold = 0.3f;
    return out;
}

Vec4 OrbitCamera::ShoulderOffset() const {
    return Mat44::Transform(YawMatrix(character->GetHeading()), Vec4(-0.11f, 0.0f, 0.0f, 0.0f));
}

// The value is the y component of the look direction, which is the sine of the pitch for a unit
// vector, not an angle.
float OrbitCamera::LookPitch() const {
    Vec4 look;
    character->GetLookDirection(&look);
    return look.y;
}

OrbitCamera* OrbitCamera::Attach(FollowedCharacter* c, float rate) {
    character = c;
    shoulderOffset = ShoulderOffset();
    Mat44 m;
    character->GetMatrix(&m);
    lookBack = m.Row(2);
    const CameraFrameParameters parameters = OrbitPitchParameters(LookPitch());
    Vec4 position;
    character->GetPosition(&position);
    // The frame must be placed before the solver is reset, because the reset starts from its
    // matrix.
    targetFrame.Init(position, lookBack, parameters);
    solver.Reset(targetFrame.matrix, parameters.distance);
    previousTargetFrame = targetFrame.matrix;
    followDistance = kFullDistance;
    distanceFraction = 1.0f;
    liftBlend = 0.0f;
    orbitRate = rate;
    orbitAngle = OrbitStartAngle(rate);
    return this;
}

Mat44* OrbitCamera::GetMatrix(Mat44* out) { return solver.GetMatrix(out); }

void OrbitCamera::Update() {
    constexpr float kLookAtRise = 0.7f;
    constexpr float kMargin = 0.25f;
    constexpr float kNearest = 0.4f;
    constexpr float kPressed = 0.7f;
    constexpr float kLiftRate = 0.04f;
    constexpr float kBackOutRate = 0.03f;
    constexpr float kLift = 0.4f;

    orbitAngle = OrbitStep(orbitAngle, orbitRate);
    const Mat44 orbit = YawMatrix(orbitAngle);
    previousTargetFrame = targetFrame.matrix;
    shoulderOffset = ShoulderOffset();
    Mat44 m;
    character->GetMatrix(&m);
    // Turns the character's row 2 by the orbit angle. The eye is later set against this vector, so
    // the camera circles while the character stands still.
    lookBack = Mat44::Transform(orbit, m.Row(2));

    const CameraFrameParameters p = OrbitPitchParameters(LookPitch());
    targetFrame.distance = p.distance;
    targetFrame.eyeHeight = p.eyeHeight;
    targetFrame.pivotHeight = p.pivotHeight;
    targetFrame.obstacleThreshold = p.obstacleThreshold;

    Vec4 position;
    character->GetPosition(&position);
    Vec4 shoulder;
    shoulder.Add(position, shoulderOffset);
    const Vec4 lookAt(shoulder.x, shoulder.y + kLookAtRise + p.pivotHeight, shoulder.z, shoulder.w);
    Vec4 eye;
    eye.Sub(lookAt, lookBack.Scale(p.distance));
    // The eye height is added to the look-at height. With a level look the look-at point is 0.7 -
    // 0.35 = 0.35 above the shoulder point and the eye is 0.35 below that, level with the shoulder
    // point.
    eye.y += p.eyeHeight;
    Vec4 span;
    span.Sub(eye, lookAt);
    const float full = span.Length();
    Mat44 wanted;
    MakeLookAtMatrix(&wanted, eye, lookAt, kOnFootCamerasUp);

    // When the look-at point is itself enclosed, the threshold drops to 0 so that thin obstacles
    // count as well.
    const float threshold = CameraPointEnclosed(lookAt) ? 0.0f : p.obstacleThreshold;
    float distance = 0.0f;
    Vec4 normal;
    const bool moved = solver.Resolve(wanted, full, nullptr, threshold, &distance, &normal, true);
    const float r = distance + kMargin;
    // Moves 4% of the way per tick towards 1 while the camera is pressed closer than 0.7, else
    // towards 0. From 0 it goes to 0.04, then 0.0784, so the lift comes and goes without a jump.
    liftBlend += (r < kPressed ? 1.0f - liftBlend : -liftBlend) * kLiftRate;
    if (full <= 0.0f) {
        // Looking straight up or down leaves no distance to scale by: keep the fraction.
        followDistance = distanceFraction * full;
    } else if (moved) {
        // Pulling in takes effect in the same tick, since easing would leave the eye inside the
        // obstacle meanwhile. With full at 4.3 and r at 2.15 the fraction becomes 0.5.
        followDistance = r < kNearest ? kNearest : r;
        distanceFraction = followDistance / full;
    } else {
        // Moving back out is eased by 3% of the difference per tick: from 0.5, with r / full at 1,
        // the next fraction is 0.515.
        distanceFraction += (r / full - distanceFraction) * kBackOutRate;
        followDistance = distanceFraction * full;
    }

    character->GetPosition(&position);
    shoulder.Add(position, shoulderOffset);
    // Pivot and eye heights shrink with the same fraction as the distance, so a camera pulled in
    // keeps roughly its viewing angle. The lift adds up to 0.4 to the look-at point, and to the
    // eye derived from it.
    const Vec4 placedLookAt(shoulder.x,
                            shoulder.y + kLookAtRise + p.pivotHeight * distanceFraction + kLift * liftBlend,
                            shoulder.z, shoulder.w);
    Vec4 placedEye;
    placedEye.Sub(placedLookAt, lookBack.Scale(followDistance));
    placedEye.y += p.eyeHeight * distanceFraction;
    // Just the position in row 3 matters here; the solver derives the rotation from the look-at
    // point.
    Mat44 placed = Mat44::Identity();
    placed.SetRow(3, placedEye);
    solver.Place(placed, placedLookAt);
}

// blendOutMode is left as the caller had it, unlike in EyeCamera, which fills all three requests.
void OrbitCamera::GetView(CameraViewRecord* record) {
    const ViewModeRequest request = RequestOf(character, kOnFootCamerasThirdPerson);
    record->blendInMode = request;
    record->viewMode = request;
    solver.Blend(&record->matrix);
}
