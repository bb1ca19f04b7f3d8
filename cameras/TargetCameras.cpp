/*
 * Cameras that watch or ride on a moving object, and a wrapper that lays eased blur and time scale
 * over such a camera. Update saves the current state as the previous one before changing it, and
 * GetView blends the two by the clock fraction, so Update belongs once in each tick. Setup calls
 * write both states alike, so the first frame has nothing to blend from. Targets and anchors are
 * read again each tick and not destroyed here, so they must outlive their use; only the wrapper's
 * inner camera is destroyed with its holder.
 */
#include "cameras/TargetCameras.h"

#include "cameras/CameraFactories.h"
#include "cameras/CameraGeometry.h"
#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"
#include "vehicles/VehicleInterfaces.h"

VELKOR_REGISTER_OBJECT(TargetCamera, CreateOnHeap<TargetCamera>);
VELKOR_REGISTER_OBJECT(AnchoredCamera, CreateOnHeap<AnchoredCamera>);
VELKOR_REGISTER_OBJECT(CameraLensOptions, CreateOnHeap<CameraLensOptions>);

namespace {

const Vec4 kUp(0.0f, 1.0f, 0.0f, 0.0f);

Mat44* TargetCamerasCopy(Mat44* out, const Mat44& m) {
    *out = m;
    return out;
}

Vec4 PositionOf(AiObjectInterface* object) {
    Vec4 p;
    object->GetPosition(&p);
    return p;
}

}  // namespace

// ---- TargetCamera ----

Vec4 TargetCamera::LookAtPoint() const {
    Vec4 l = PositionOf(lookTarget);
    l.y += heightOffset;
    return l;
}

void TargetCamera::ZoomFieldOfView() {
    Vec4 d;
    d.Sub(currentMatrix.Row(3), LookAtPoint());
    // The divisor grows with distance, so the view narrows as the target moves away at zooms above
    // 1. At zoom 2 and distance 10, g is 85.6 + 256 = 341.6, the zoom factor is about 1, and the
    // angle is atan(120 / 341.6), about 0.34. The cap of 800 is reached near distance 63.5 at that
    // zoom and stops further narrowing.
    float g = d.Length() * (zoom - 1.0f) * 8.5625f + 256.0f;
    if (g > 800.0f) g = 800.0f;
    fieldOfView = AtanApprox(120.0f / (g * (zoom * 0.7248497f - 0.44969946f)));
}

void TargetCamera::Setup(const Vec4& eye, AiObjectInterface* object, float z, float b, float t, float height,
                         ViewModeHolder* holder, int32_t m) {
    // The fields come first because LookAtPoint reads lookTarget and heightOffset. ZoomFieldOfView
    // needs the zoom and also the eye in currentMatrix, so it follows the look-at matrix.
    lookTarget = object;
    zoom = z;
    blur = b;
    timeScale = t;
    heightOffset = height;
    modeHolder = holder;
    mode = m;
    MakeLookAtMatrix(&currentMatrix, eye, LookAtPoint(), kUp);
    previousMatrix = currentMatrix;
    ZoomFieldOfView();
    previousFieldOfView = fieldOfView;
}

Mat44* TargetCamera::GetMatrix(Mat44* out) { return TargetCamerasCopy(out, currentMatrix); }

void TargetCamera::Update() {
    previousMatrix = currentMatrix;
    previousFieldOfView = fieldOfView;
    const Vec4 l = LookAtPoint();
    const Vec4 eye = currentMatrix.Row(3);
    const float dx = eye.x - l.x;
    const float dz = eye.z - l.z;
    // Nearly overhead the look direction would spin: keep the orientation.
    if (SqrtF(dx * dx + dz * dz) >= 1.0f) MakeLookAtMatrix(&currentMatrix, eye, l, kUp);
    // Runs even when the orientation was kept, since the target's distance may still have changed.
    ZoomFieldOfView();
}

void TargetCamera::GetView(CameraViewRecord* record) {
    const float fraction = CameraClockFraction();
    record->fieldOfView = LerpFloat(previousFieldOfView, fieldOfView, fraction);
    BlendCameraMatrix(&record->matrix, previousMatrix, currentMatrix, fraction, 1, 2);
    record->motionBlur = blur;
    record->timeScale = timeScale;
    const ViewModeRequest request{modeHolder, mode};
    record->blendOutMode = request;
    record->blendInMode = request;
    record->viewMode = request;
}

// Flies the camera but keeps it aimed at the target. The flight's movement and its pitch are used;
// its yaw is dropped, because the horizontal part of the back direction comes from b0, taken
// before the flight.
void TargetCamera::EditStep(ActionTarget* input, CameraPlacementRecord* out) {
    const Vec4 l = LookAtPoint();
    const Vec4 e0 = currentMatrix.Row(3);
    Vec4 span;
    span.Sub(e0, l);
    const float d0 = span.Length();
    const Vec4 b0 = currentMatrix.Row(2);

    FlyStep(&currentMatrix, input, 1.0f);

    Vec4 e1 = currentMatrix.Row(3);
    const Vec4 h(e1.x - l.x, 0.0f, e1.z - l.z, e1.w - l.w);
    const float hl = h.Length();
    if (hl == 0.0f) {
        // Straight above or below the look-at point there is no way out: keep the last eye.
        e1 = e0;
    } else if (hl < 1.0f) {
        // Pushes the eye out to 1 unit horizontally, the radius inside which Update stops turning.
        // An offset of (0.6, 0) in x and z becomes (1, 0); the height stays.
        const Vec4 n = h.Scale(1.0f / hl);
        e1 = Vec4(l.x + n.x, e1.y, l.z + n.z, l.w + n.w);
    }
    currentMatrix.SetRow(3, e1);

    Vec4 v(b0.x, currentMatrix.m[2][1], b0.z, b0.w);
    v.Normalise(v);
    Vec4 moved;
    moved.Sub(e1, e0);
    Vec4 eye;
    // Rebuilds the eye from the look-at point: the movement plus the old distance along the tilted
    // back direction. If row 2 pointed straight away from the target and no pitch was given, l + v
    // x d0 equals e0, so the result is simply e1.
    eye.Add(l, moved);
    eye.AddInPlace(v.Scale(d0));

    MakeLookAtMatrix(&currentMatrix, eye, l, kUp);
    ConstrainPlacement(&currentMatrix);
    // Must follow ConstrainPlacement, which can move the eye and so change the distance the field
    // of view depends on.
    ZoomFieldOfView();
    out->x = currentMatrix.m[3][0];
    out->y = currentMatrix.m[3][1];
    out->z = currentMatrix.m[3][2];
}

// ---- AnchoredCamera ----

Vec4 AnchoredCamera::Eye() const {
    Vec4 eye;
    // The offset is added along the world axes, so it does not turn with the anchor.
    eye.Add(PositionOf(anchor), offset);
    return eye;
}

AnchoredCamera* AnchoredCamera::AttachWithDirection(AiPositionedObject* a, const Vec4& o, const Vec4& lookOffset) {
    anchor = a;
    offset = o;
    // A null target tells Update to move only the eye and keep the orientation set here.
    lookTarget = nullptr;
    const Vec4 eye = Eye();
    Vec4 target;
    target.Add(eye, lookOffset);
    MakeLookAtMatrix(&currentMatrix, eye, target, kUp);
    previousMatrix = currentMatrix;
    return this;
}

AnchoredCamera* AnchoredCamera::AttachLookingAt(AiPositionedObject* a, const Vec4& o, AiPositionedObject* target) {
    anchor = a;
    offset = o;
    lookTarget = target;
    MakeLookAtMatrix(&currentMatrix, Eye(), PositionOf(target), kUp);
    previousMatrix = currentMatrix;
    return this;
}

Mat44* AnchoredCamera::GetMatrix(Mat44* out) { return TargetCamerasCopy(out, currentMatrix); }

void AnchoredCamera::Update() {
    previousMatrix = currentMatrix;
    const Vec4 eye = Eye();
    // Without a look target this is the whole move; with one, the matrix is rebuilt from the same
    // eye.
    currentMatrix.SetRow(3, eye);
    if (lookTarget) MakeLookAtMatrix(&currentMatrix, eye, PositionOf(lookTarget), kUp);
}

void AnchoredCamera::GetView(CameraViewRecord* record) {
    BlendCameraMatrix(&record->matrix, previousMatrix, currentMatrix, CameraClockFraction(), 1, 2);
}

// ---- CameraLensOptions ----

CameraLensOptions::~CameraLensOptions() {
    DestroyPooled(inner);
    inner = nullptr;
}

void CameraLensOptions::ReadOptions(VehicleEntityBase* s) {
    CameraLensSettings* settings = GetCameraLensSettings();
    blurLevel = settings ? settings->MotionBlurLevel() : 0.0f;
    pressureSlowMotion = settings ? settings->PressureSlowMotion() : 0;
    subject = s;
    // The old inner camera goes first, so a setup call may be repeated on the same object.
    DestroyPooled(inner);
    inner = MakeZoomTargetCamera(s, 2.0f, 0.0f, 1.0f, 0.5f);
}

void CameraLensOptions::SetAll(float t, float b) {
    // With previous, current and target equal there is nothing to ease until new targets are set.
    previousTime = time = targetTime = t;
    previousBlur = blur = targetBlur = b;
}

CameraLensOptions* CameraLensOptions::SetupFixed(VehicleEntityBase* s, float t, float b) {
    ReadOptions(s);
    SetAll(t, b);
    return this;
}

CameraLensOptions* CameraLensOptions::SetupFromPressure(VehicleEntityBase* s, float pressure) {
    ReadOptions(s);
    // With slow motion on, pressure 0.5 gives time scale 1 - 0.4 = 0.6 and half the blur level.
    // With it off, time stays at 1 and the blur is at its full level whatever the pressure.
    SetAll(pressureSlowMotion ? 1.0f - 0.8f * pressure : 1.0f, pressureSlowMotion ? blurLevel * pressure : blurLevel);
    return this;
}

// Moves only the targets, by the same formulas as SetupFromPressure; Update then eases towards
// them. The answer tells whether pressure has any effect.
uint8_t CameraLensOptions::SetPressure(float pressure) {
    targetTime = pressureSlowMotion ? 1.0f - 0.8f * pressure : 1.0f;
    targetBlur = blurLevel * (pressureSlowMotion ? pressure : 1.0f);
    return pressureSlowMotion;
}

void CameraLensOptions::SetTargets(float t, float b) {
    targetTime = t;
    targetBlur = b;
}

Mat44* CameraLensOptions::GetMatrix(Mat44* out) {
    if (inner) return inner->GetMatrix(out);
    return TargetCamerasCopy(out, Mat44::Identity());
}

void CameraLensOptions::Update() {
    previousTime = time;
    previousBlur = blur;
    // Each tick covers the share kEaseRate of the gap that is left, so the steps shrink as the
    // target gets near.
    time += (targetTime - time) * kEaseRate;
    blur += (targetBlur - blur) * kEaseRate;
    if (inner) inner->Update();
}

void CameraLensOptions::GetView(CameraViewRecord* record) {
    if (inner) inner->GetView(record);
    const float fraction = CameraClockFraction();
    // Written after the inner camera's view, because TargetCamera::GetView sets blur and time
    // scale itself and would overwrite the eased values.
    record->motionBlur = LerpFloat(previousBlur, blur, fraction);
    record->timeScale = LerpFloat(previousTime, time, fraction);
}
