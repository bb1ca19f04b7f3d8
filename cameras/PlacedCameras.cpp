#include "cameras/PlacedCameras.h"

#include <initializer_list>

#include "cameras/CameraGeometry.h"
#include "cameras/CameraInput.h"
#include "cameras/CameraPlacement.h"
#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/ActionTarget.h"

VELKOR_REGISTER_OBJECT(FixedCamera, CreateOnHeap<FixedCamera>);
VELKOR_REGISTER_OBJECT(StaticLookCamera, CreateOnHeap<StaticLookCamera>);
VELKOR_REGISTER_OBJECT(FreeCamera, CreateOnHeap<FreeCamera>);

namespace {

const Vec4 kWorldUp(0.0f, 1.0f, 0.0f, 0.0f);

Mat44* Copy(Mat44* out, const Mat44& m) {
    *out = m;
    return out;
}

}  // namespace

CameraPlacementRecord PlacementOf(const Mat44& m) {
    return CameraPlacementRecord{m.m[3][0], m.m[3][1], m.m[3][2], Atan2Approx(m.m[2][0], m.m[2][2]),
                                 AcosApprox(m.m[2][1])};
}

// ---- FixedCamera ----

Mat44* FixedCamera::GetMatrix(Mat44* out) { return Copy(out, currentMatrix); }

void FixedCamera::GetView(CameraViewRecord* record) {
    record->matrix = currentMatrix;
    record->fieldOfView = record->fieldOfView / fovDivisor;
    record->motionBlur *= blurFactor;
    record->timeScale *= timeFactor;
}

void FixedCamera::SetTransform(const Mat44& m, float fov, float blur, float time) {
    currentMatrix = m;
    fovDivisor = fov;
    blurFactor = blur;
    timeFactor = time;
}

void FixedCamera::SetLookAt(const Vec4& eye, const Vec4& target, float fov, float blur, float time) {
    Mat44 m;
    MakeLookAtMatrix(&m, eye, target, kWorldUp);
    SetTransform(m, fov, blur, time);
}

void FixedCamera::EditStep(ActionTarget* input, CameraPlacementRecord* out) {
    FlyStep(&currentMatrix, input, 1.0f);
    ConstrainPlacement(&currentMatrix);
    *out = PlacementOf(currentMatrix);
}

// ---- StaticLookCamera ----

Mat44* StaticLookCamera::GetMatrix(Mat44* out) { return Copy(out, currentMatrix); }

void StaticLookCamera::GetView(CameraViewRecord* record) {
    BlendCameraMatrix(&record->matrix, previousMatrix, currentMatrix, CameraClockFraction(), 1, 2);
    record->matrix.m[3][3] = 1.0f;
}

void StaticLookCamera::SetDefault() {
    MakeLookAtMatrix(&currentMatrix, Vec4(0.0f, 10.0f, 0.0f, 1.0f), Vec4(0.0f, 10.0f, 50.0f, 1.0f), kWorldUp);
    previousMatrix = currentMatrix;
}

void StaticLookCamera::SetLookAt(Vec4 eye, Vec4 target) {
    previousMatrix = currentMatrix;
    MakeLookAtMatrix(&currentMatrix, eye, target, kWorldUp);
}

// ---- FreeCamera ----

FreeCamera::~FreeCamera() { DestroyPooled(input); }

FreeCamera* FreeCamera::Init(const Mat44& m, int player) {
    currentMatrix = m;
    // The first frame before the first tick shows m, not a blend from the world origin.
    previousMatrix = m;
    DestroyPooled(input);
    input = MakeCameraInput(player);
    return this;
}

Mat44* FreeCamera::GetMatrix(Mat44* out) { return Copy(out, currentMatrix); }

void FreeCamera::Update() {
    previousMatrix = currentMatrix;
    if (!input) return;
    input->Poll();
    FlyStep(&currentMatrix, input, 1.0f);
}

void FreeCamera::GetView(CameraViewRecord* record) {
    BlendCameraMatrix(&record->matrix, previousMatrix, currentMatrix, CameraClockFraction(), 1, 2);
}

// ---- Flight and editing limits ----

void FlyStep(Mat44* m, ActionTarget* input, float boost) {
    constexpr float kMove = 0.16666667f;   // units per tick at full deflection
    constexpr float kTurn = 0.008333334f;  // radians per tick at full deflection
    using namespace CameraAction;
    const float k = input->GetValue(kBoost) * (boost - 1.0f) + 1.0f;
    const float move = k * kMove;
    const float turn = k * kTurn;

    Vec4 travel;
    travel.Add(m->Row(0).Scale(input->GetValue(kSideways) * move), m->Row(1).Scale(input->GetValue(kUp) * move));
    travel.Sub(travel, m->Row(2).Scale(input->GetValue(kForward) * move));
    Vec4 eye;
    eye.Add(m->Row(3), travel);

    // Yaw about the world y axis (applied after the matrix), pitch about the camera's own x
    // axis (applied before it).
    const float a = -(turn * input->GetValue(kYaw));
    Mat44 yaw = Mat44::Identity();
    yaw.SetRow(0, Vec4(CosApprox(a), 0.0f, -SinApprox(a), 0.0f));
    yaw.SetRow(2, Vec4(SinApprox(a), 0.0f, CosApprox(a), 0.0f));
    m->Multiply(*m, yaw);
    m->SetRow(3, eye);

    const float b = -(turn * input->GetValue(kPitch));
    Mat44 pitch = Mat44::Identity();
    pitch.SetRow(1, Vec4(0.0f, CosApprox(b), SinApprox(b), 0.0f));
    pitch.SetRow(2, Vec4(0.0f, -SinApprox(b), CosApprox(b), 0.0f));
    m->Multiply(pitch, *m);
    CompleteBasis(m, 1, 2);
}

// In order: the mission box of missions 178 and 179; within 80 (looking away) to 120 (looking
// at it) of the streaming focus over x and z; the floor (ground, or a ray down where no terrain
// answers; raised to the sea over the water area) and the roof (a ray up, or 10 above the
// floor); 0.7 off any surface along the camera's six axis directions; then 0.7 below the roof
// and above the floor.
void ConstrainPlacement(Mat44* m) {
    constexpr float kMargin = 0.7f;
    constexpr float kProbe = 200.0f;
    constexpr uint16_t kMask = 79;
    Vec4 p = m->Row(3);

    const int32_t mission = CameraMissionNumber();
    if (mission == 178 || mission == 179) {
        p.x = ClampF(p.x, -735.0f, -438.1067f);
        p.z = ClampF(p.z, 1725.8381f, 2044.9072f);
    }

    float focusX = 0.0f, focusZ = 0.0f;
    if (CameraStreamFocus(&focusX, &focusZ)) {
        const Vec4 focus(focusX, p.y, focusZ, 1.0f);
        Vec4 d;
        d.Sub(p, focus);
        const float range = d.Length();
        if (range > 0.0f) {
            const Vec4 n = d.Scale(1.0f / range);
            Vec4 back = m->Row(2);
            back.y = 0.0f;
            back.Normalise(back);
            const float limit = (Vec4::Dot(n, back) + 1.0f) * 0.5f * 40.0f + 80.0f;
            if (range > limit) p.Add(focus, n.Scale(limit));
        }
    }

    float floor = CameraGroundHeight(p);
    if (floor == kNoGroundHeight) {
        Vec4 below;
        RayEndPoint(&below, p, Vec4(0.0f, -1.0f, 0.0f, 0.0f), kProbe, nullptr, kMask, 1, 0.0f);
        floor = below.y;
    }
    const float sea = CameraWaterHeight();
    if (CameraWaterContains(p.x, p.z) && sea > floor) floor = sea;
    const float roof = RayHitDistance(p, kWorldUp, kProbe, nullptr, kMask, 1, 0.0f);
    const float ceiling = roof == kProbe ? floor + 10.0f : p.y + roof;

    for (int row : {0, 1, 2}) {
        for (float sign : {-1.0f, 1.0f}) {
            PushClearResult pushed;
            PushClear(&pushed, p, m->Row(row).Scale(sign), kMargin, nullptr);
            p = pushed.point;
        }
    }

    if (p.y > ceiling - kMargin) p.y = ceiling - kMargin;
    if (p.y < floor + kMargin) p.y = floor + kMargin;
    m->SetRow(3, p);
}
