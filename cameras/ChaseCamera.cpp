/*
 * Keeps a camera behind a vehicle in three stages per tick: stick and orbit angles turn an eased
 * forward direction, a target frame is placed behind the vehicle along it, and the collision
 * solver settles the final position. GetMatrix and GetView ask only the solver. Attach must come
 * before Update, because it sets the vehicle, the profiles and the solver's first state. The
 * camera also listens to its own ChaseProfileState, which swaps the distances when the vehicle's
 * attachment changes and so starts a timed blend.
 */
#include "cameras/ChaseCamera.h"

#include <cmath>

#include "cameras/CameraGeometry.h"
#include "cameras/CameraSubjects.h"
#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"
#include "dynamics/VehicleBody.h"
#include "input/ActionTarget.h"
#include "cameras/CameraInput.h"
#include "vehicles/VehicleEntityBase.h"

VELKOR_REGISTER_OBJECT(HeadingFollowCamera, CreateOnHeap<HeadingFollowCamera>);

namespace {

constexpr int32_t kAttachedProfileModel = 20;
constexpr int32_t kAttachableModel = 19;

}  // namespace

// ---- Shared pieces ----

float WrapAngle(float a) {
    while (a > kPi) a -= kTwoPi;
    while (a < -kPi) a += kTwoPi;
    return a;
}

float OrbitStartAngle(float rate) { return -(static_cast<float>(CameraTickCount()) * rate); }

// At most one turn is added per call. A start angle of -10 with rate 0.01 becomes -3.73 after one
// step and 2.55 after two; whole turns make no difference to the yaw.
float OrbitStep(float angle, float rate) {
    angle -= rate;
    if (angle < 0.0f) angle += kTwoPi;
    return angle;
}

Mat44 YawMatrix(float a) {
    const float c = CosApprox(a);
    const float s = SinApprox(a);
    Mat44 r = Mat44::Identity();
    r.SetRow(0, Vec4(c, 0.0f, -s, 0.0f));
    r.SetRow(2, Vec4(s, 0.0f, c, 0.0f));
    return r;
}

ActionTarget* MakeLookInput(int32_t playerIndex) {
    if (playerIndex == -1) return nullptr;
    auto* input = static_cast<ActionTarget*>(ObjectFactory::Create(ObjectId::ActionMap));
    if (input) input->Bind(playerIndex, ObjectId::LookControlScheme);
    return input;
}

// ---- HeadingFollower ----

float HeadingFollower::TargetAngle(ActionTarget* input) {
    if (!input) return 0.0f;
    const float x = input->GetValue(CameraAction::kLookX);
    const float y = input->GetValue(CameraAction::kLookY);
    // A stick at rest means straight ahead, and returning here avoids asking for the angle of (0,
    // 0).
    if (x == 0.0f && y == 0.0f) return 0.0f;
    return WrapAngle(-Atan2Approx(x, y));
}

void HeadingFollower::Init(ActionTarget* input) {
    angle = targetAngle = previousAngle = TargetAngle(input);
    rate = kRate;
    snapped = 0;
}

void HeadingFollower::Update(ActionTarget* input) {
    previousAngle = angle;
    const float t = TargetAngle(input);
    const float error = FabsF(WrapAngle(previousAngle - t));
    snapped = error > kSnapError ? 1 : 0;
    if (snapped) {
        // previousAngle jumps as well, so no difference between the last and the current angle
        // survives a snap.
        angle = targetAngle = previousAngle = t;
        rate = kRate;
        return;
    }
    targetAngle = t;
    // Wrapping the difference before scaling turns the short way across the seam at pi: from 3.0
    // towards -3.0 the difference 6.0 becomes -0.283, and one step at 0.052 gives 3.015.
    angle = WrapAngle(angle - WrapAngle(WrapAngle(angle - t) * rate));
}

// ---- Profiles ----

ChaseProfile ChaseProfileOf(VehicleBody* body) {
    const Vec4 marker = ModelMarker(body, 17);
    ChaseProfile p;
    p.distance = marker.Length();
    p.eyeHeight = marker.y;
    // Comparisons with NaN fail, so a non-finite marker is out of range too.
    const bool inRange = p.distance >= 0.5f && p.distance <= 100.0f && marker.y >= 0.0f && marker.y <= 50.0f;
    if (!inRange) {
        p.distance = 100.0f;
        p.eyeHeight = 50.0f;
    }
    p.pivotHeight = ModelCameraPoint(body).y;
    const float half = ModelHalfWidth(body);
    p.obstacleThreshold = half > 0.3f ? half : 0.3f;
    return p;
}

bool ChaseProfileState::AddListener(ChaseProfileListener* listener) {
    if (listenerCount >= kMaxListeners) return false;
    listeners[listenerCount++] = listener;
    return true;
}

// Later entries move down to keep their order. An unknown listener is ignored, so the camera's
// destructor can call this even when Attach did not register it.
void ChaseProfileState::RemoveListener(ChaseProfileListener* listener) {
    for (int32_t i = 0; i < listenerCount; ++i) {
        if (listeners[i] != listener) continue;
        for (int32_t j = i + 1; j < listenerCount; ++j) listeners[j - 1] = listeners[j];
        listeners[--listenerCount] = nullptr;
        return;
    }
}

void ChaseProfileState::CheckAttachment() {
    const uint8_t now = VehicleHasAttachment(vehicle) ? 1 : 0;
    if (now == attached) return;
    // The model bank answers another model's body for an unloaded code: ask first, and keep
    // the distances in use when model 20 is not there.
    if (CameraModelLoaded(kAttachedProfileModel)) {
        attachedProfile = ChaseProfileOf(CameraModelBody(kAttachedProfileModel));
    } else {
        attachedProfile = Active();
    }
    // This must follow the profile choice: Active() above still has to answer the old profile,
    // while the listeners below already see the new one.
    attached = now;
    for (int32_t i = 0; i < listenerCount; ++i) listeners[i]->OnProfileChanged(vehicle);
}

// ---- HeadingFollowCamera ----

HeadingFollowCamera::~HeadingFollowCamera() {
    DestroyPooled(input);
    input = nullptr;
    profiles.RemoveListener(this);
}

Mat44* HeadingFollowCamera::GetMatrix(Mat44* out) { return solver.GetMatrix(out); }

void HeadingFollowCamera::GetView(CameraViewRecord* record) { solver.Blend(&record->matrix); }

float HeadingFollowCamera::SolverDistance() const {
    const ChaseProfile& p = profiles.Active();
    // 4 and 3 give 5. This uses the active profile at once, while the target frame's distances are
    // still easing towards it.
    return SqrtF(p.distance * p.distance + p.pivotHeight * p.pivotHeight);
}

void HeadingFollowCamera::OnProfileChanged(VehicleEntityBase*) { blendCountdown = kProfileBlendTicks; }

void HeadingFollowCamera::UpdateTravelDirection() {
    Vec4 v;
    vehicle->GetVelocity(&v);
    const float length = v.Length();
    // Below 0.01 the direction is zero instead of a division by almost nothing, so a standing
    // vehicle gets no lead.
    travelDirection = length > 0.01f ? v.Scale(1.0f / length) : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}

HeadingFollowCamera* HeadingFollowCamera::Attach(VehicleEntityBase* v, int32_t playerIndex, float rate) {
    Mat44 m;
    v->GetMatrix(&m);
    const Vec4 f = m.Row(2);
    rayTag = VehicleRayTag(v);
    direction.Init(f, kDirectionRate);

    vehicle = v;
    facing = f;
    VehicleBody* body = nullptr;
    v->GetBody(&body);
    profiles.vehicle = v;
    profiles.base = ChaseProfileOf(body);
    profiles.attachable = VehicleModelCode(v) == kAttachableModel ? 1 : 0;
    // Starting as detached means that an attachable vehicle already carrying something is noticed
    // by the first Update, which then starts the blend.
    profiles.attached = 0;
    appliedProfile = profiles.Active();
    blendCountdown = 0;
    const ChaseProfile& active = profiles.Active();
    Vec4 position;
    v->GetPosition(&position);
    targetFrame.Init(position, f,
                     CameraFrameParameters{active.distance, active.eyeHeight, active.pivotHeight,
                                           active.obstacleThreshold});
    lastGoodFacing = FabsF(f.y) < 0.99f ? f : Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    if (profiles.attachable) profiles.AddListener(this);
    brakeDip = 0.0f;
    lastPosition = position;
    lastSpeed = 0.0f;
    UpdateTravelDirection();

    previousTargetFrame = targetFrame.matrix;
    solver.Reset(previousTargetFrame, SolverDistance());

    DestroyPooled(input);
    input = MakeLookInput(playerIndex);
    orbitRate = rate;
    orbitAngle = OrbitStartAngle(rate);
    lookAround.Init(input);
    return this;
}

void HeadingFollowCamera::SetFacing(const Vec4& dir) {
    // The outgoing direction is saved before it is replaced, and only if it is not close to
    // vertical, since a vertical one has too little horizontal part to place a camera behind.
    if (FabsF(facing.y) < 0.99f) lastGoodFacing = facing;
    facing = dir;
}

void HeadingFollowCamera::UpdateChaseTarget() {
    if (blendCountdown > 0) {
        --blendCountdown;
        // t is the share of the old profile: 0.5 at countdown 120 and 0 at countdown 0, where the
        // active profile is reached exactly and becomes the start of the next blend.
        const float t = (1.0f - CosApprox(static_cast<float>(blendCountdown) * kPi / kProfileBlendTicks)) * 0.5f;
        const ChaseProfile& active = profiles.Active();
        targetFrame.distance = LerpFloat(active.distance, appliedProfile.distance, t);
        targetFrame.eyeHeight = LerpFloat(active.eyeHeight, appliedProfile.eyeHeight, t);
        targetFrame.pivotHeight = LerpFloat(active.pivotHeight, appliedProfile.pivotHeight, t);
        if (blendCountdown == 0) {
            appliedProfile.distance = targetFrame.distance;
            appliedProfile.eyeHeight = targetFrame.eyeHeight;
            appliedProfile.pivotHeight = targetFrame.pivotHeight;
        }
    }
    // Checking after the blend step means a change found now begins to show on the next tick.
    if (profiles.attachable) profiles.CheckAttachment();

    // Braking lurch: the look-at point leads along the travel by 2 sqrt(-dip).
    Vec4 p;
    vehicle->GetPosition(&p);
    Vec4 moved;
    moved.Sub(p, lastPosition);
    float speed = moved.Length();
    if (speed < 0.05f) speed = 0.0f;
    float change = speed - lastSpeed;
    if (!(change <= -0.06f)) change = 0.0f;
    if (change < brakeDip) brakeDip = change;
    // A drop in speed from 0.5 to 0.3 per tick sets the dip to -0.2 at once, giving a lead of 2
    // sqrt(0.2) = 0.89. With no further braking the dip loses a fifth each tick, to -0.16 and then
    // -0.128.
    brakeDip = LerpFloat(brakeDip, change, 0.2f);
    lastPosition = p;
    lastSpeed = speed;

    Vec4 lead;
    lead.Add(p, travelDirection.Scale(2.0f * SqrtF(-brakeDip)));
    targetFrame.PlaceBehind(lead, FabsF(facing.y) < 0.99f ? facing : lastGoodFacing);
    UpdateTravelDirection();
}

void HeadingFollowCamera::Update() {
    orbitAngle = OrbitStep(orbitAngle, orbitRate);
    previousTargetFrame = targetFrame.matrix;
    if (input) {
        input->Poll();
        lookAround.Update(input);
    }

    Mat44 v;
    vehicle->GetMatrix(&v);
    // Upside down, the forward axis says nothing about where to look: keep the eased direction.
    if (v.m[1][1] > -1.0f) {
        direction.target = v.Row(2);
        direction.Step();
    }
    const Vec4 dir = Mat44::Transform(YawMatrix(lookAround.angle + orbitAngle), direction.current);
    SetFacing(dir);
    UpdateChaseTarget();

    const float s = SolverDistance();
    float distance = 0.0f;
    solver.Resolve(targetFrame.matrix, s, rayTag, profiles.Active().obstacleThreshold, &distance, nullptr, false);
    // When the solver ends up too close, the eye is put 0.7 behind the look-at point on the target
    // frame's own axis. With s = 5 the look-at point is 5 ahead of the wanted eye and the new eye
    // 4.3 ahead.
    if (distance < kNearest) {
        const Vec4 eyeRow = targetFrame.matrix.Row(3);
        const Vec4 back = targetFrame.matrix.Row(2);
        Vec4 lookAt;
        lookAt.Sub(eyeRow, back.Scale(s));
        Vec4 eye;
        eye.Sub(eyeRow, back.Scale(s - kNearest));
        Mat44 placed = targetFrame.matrix;
        placed.SetRow(3, eye);
        solver.Place(placed, lookAt);
    }
    // After a snap the frame from before the jump is dropped, so previous and current frame agree.
    if (lookAround.snapped) previousTargetFrame = targetFrame.matrix;
}
