/*
 * Runs a motorbike on a single physics body. CommonInit creates the body and puts the bike in its
 * parked state; after that Step is called once per tick and starts SubUpdate whenever enough time
 * has gathered in the accumulator. SubUpdate settles sleeping and waking, saves the current values
 * as the previous ones, then filters the controls, updates the gearbox and runs the riding or the
 * fallen step. Node matrices and wheel spins are blended between previous and current values by
 * the accumulator. The handling parameters are borrowed from the vehicle body, which must outlive
 * this object.
 */
#include "dynamics/BikeDynamics.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/Factory.h"
#include "core/MatrixBlend.h"
#include "core/ScalarMath.h"
#include "dynamics/BikeMath.h"
#include "dynamics/BikeServices.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"
#include "vehicles/CoreVehicle.h"

VELKOR_REGISTER_OBJECT(BikeDynamics, CreateOnHeap<BikeDynamics>);

using namespace bike;

namespace {

// Idle time, in the unit of kTick, that must be exceeded before the body is put to sleep.
constexpr float kIdleSleep = 1.0f;

}  // namespace

// ---- Creation ----

bool BikeDynamics::InitAt(Vec4 position, Quat orientation, VehicleBody* body) {
    return CommonInit(position, orientation, body);
}

// Refuses a second call once a body exists. hp_ and vehicleBody are set first because CreateBody
// reads both; if that fails, body_ stays null and Step does nothing.
bool BikeDynamics::CommonInit(Vec4 position, Quat orientation, VehicleBody* body) {
    if (body == nullptr || body_ != nullptr) return false;
    const float* hp = body->HandlingParams();
    if (hp == nullptr) return false;
    vehicleBody = body;
    hp_ = hp;
    effectManager = DynamicsEffects();
    if (!CreateBody(position, orientation)) return false;
    accumulator = 0.0f;
    // Gives the first blend a real starting pose.
    previousMatrix = *PhysBody::GetMatrix(body_);
    previousForwardSpeed = 0.0f;
    previousVelocity = Vec4(0, 0, 0, 0);
    steerRateLimit = turnRateLimit = hp[113];
    standSide = 1;
    groundedHeight = 0.0f;
    sleepState = 0;
    idleTime = 0.0f;
    driveFactor = 1.0f;
    // A negative index means the model lacks the node, and SendNodeMatrices then skips it.
    forkNode = body->FindNodeA(1, 58);
    swingArmNode = body->FindNodeA(1, 59);
    barsNode = body->FindNodeA(1, 60);
    body->WheelPoint(&frontWheel.attachPoint, 2, false);
    body->WheelPoint(&rearWheel.attachPoint, 3, false);
    frontBodyContact = rearBodyContact = 0;
    GearboxDefinition definition = CarGearboxDefinition(hp);
    definition.automatic = 0;
    gearbox.Init(definition, 0.0f);
    waterSupport.Init(body_, body);
    attachmentCount = static_cast<int32_t>(body->AttachmentCount());
    for (int32_t i = 0; i < 4; ++i) {
        const VehicleAttachmentPoint& p = body->AttachmentPoint(i);
        BikeExhaustRecord& r = exhaustRecords[i];
        if (i < attachmentCount) {
            r.present = p.present;
            r.part = p.part;
            r.node = p.node;
            r.point = p.point;
        } else {
            // Records past the attachment count are reset so that they hold no old data.
            r = BikeExhaustRecord{};
        }
    }
    return true;
}

bool BikeDynamics::CreateBody(Vec4 position, Quat orientation) {
    // A model without a root shape makes a body without collision (the probes still carry it).
    const PhysShape* shape = vehicleBody->RootCollisionObject();
    if (g_phys.world == nullptr) return false;
    PhysBody* created = nullptr;
    // Only result 2 together with a non-null body counts as success.
    if (PhysWorld::CreateBody(g_phys.world, const_cast<PhysShape*>(shape), &position, &orientation, &created) != 2 ||
        created == nullptr)
        return false;
    body_ = created;
    PhysBody::SetCollisionGroup(body_, kBodyGroup);
    const float* hp = hp_;
    frontWheel.compression = frontWheel.previousCompression = hp[5];
    rearWheel.compression = rearWheel.previousCompression = hp[5];
    frontWheel.surface = rearWheel.surface = 0;
    frontWheel.contactSpeed = rearWheel.contactSpeed = 0.0f;
    const float m = hp[0];
    PhysBody::SetMass(body_, m);
    const float a = hp[67], b = hp[68], c = hp[69];
    // Moments of a solid box with half sizes b, a and c along x, y and z: m / 3 times the sum of
    // the two squares across each axis. With m = 3, a = 1 and c = 2 the first is 5.
    const Vec4 moments(m / 3.0f * (a * a + c * c), m / 3.0f * (b * b + c * c), m / 3.0f * (a * a + b * b), 0.0f);
    PhysBody::SetInverseInertia(body_, &moments);
    const Vec4 zero(0, 0, 0, 0);
    PhysBody::SetExtraAcceleration(body_, &zero);
    ResetRidingState();
    return true;
}

// Starts the bike parked (state 7) with all inputs at zero. The previous values are cleared as
// well, so blending does not sweep in from an old state. Needs hp_.
void BikeDynamics::ResetRidingState() {
    throttleInput = throttleSmoothed = throttleEffective = 0.0f;
    steerInput = steerState = turnDemand = 0.0f;
    handbrake = launch = 0;
    launchInput = pitchInput = 0.0f;
    forwardSpeed = speed = slipAngle = frontSteerAngle = barAngle = 0.0f;
    frontGrip = rearGrip = 1.0f;
    restLean = kRestLean;
    riderState = 7;
    riderMode = 2;
    scriptedBarAngle = 0.0f;
    transitionTicks = 0.0f;
    yawDamping = hp_[122];
    rearContact = Vec4(0, 0, 0, 0);
    engineOn = 0;
    previousBarAngle = previousFrontSpin = previousRearSpin = 0.0f;
    previousRearContact = Vec4(0, 0, 0, 0);
    smokeDensity = 12.0f;
    sunk = 0;
    submergedCount = 0;
}

// ---- Queries ----

bool BikeDynamics::IsEngineRunning() { return GetEngineRevs() > hp_[40] || (engineOn != 0 && sunk == 0); }

bool BikeDynamics::IsReversing() {
    return forwardSpeed < 0.0f && throttleEffective <= 0.0f && rearWheel.compression > kTouching;
}

// Even numbers 0 and 2 mean the front wheel, 1 and 3 the rear. Any other number, or a wheel off
// the ground, gives -1.
int32_t BikeDynamics::GetWheelSurface(int32_t wheel) {
    if (wheel == 0 || wheel == 2) return frontWheel.compression > 0.0001f ? frontWheel.surface : -1;
    if (wheel == 1 || wheel == 3) return rearWheel.compression > 0.0001f ? rearWheel.surface : -1;
    return -1;
}

// out must have room for four floats. The last is the height part of the body's side axis, which
// tells how far the bike leans.
bool BikeDynamics::GetRiderFrame(void* out) {
    const Mat44* m = PhysBody::GetMatrix(body_);
    const float frame[4] = {pitchInput, pitchInput, GetSteeringAngle(), m->m[0][1]};
    std::memcpy(out, frame, sizeof frame);
    return true;
}

float BikeDynamics::FrontSpinNow() {
    float s = Min(frontWheel.contactSpeed, 50.0f);
    return forwardSpeed < 0.0f ? -s : s;
}

float BikeDynamics::RearSpinNow() {
    // Launching is tested before the handbrake, so the wheel spins even when both are set.
    if (launch && forwardSpeed < hp_[86]) return 50.0f;
    if (handbrake) return 0.0f;
    return FrontSpinNow();
}

float BikeDynamics::GetFrontSpin() {
    // Turns the time since the last sub-step into a blend weight: 0.02 gives 0.5, halfway between
    // the previous and the current spin.
    const float f = accumulator * 25.0f;
    return (1.0f - f) * previousFrontSpin + f * FrontSpinNow();
}

float BikeDynamics::GetRearSpin() {
    const float f = accumulator * 25.0f;
    return (1.0f - f) * previousRearSpin + f * RearSpinNow();
}

void BikeDynamics::GetWheelValues(float out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = 0.0f;
}

// State 7 goes on showing the angle at which PlayTransition left the bars.
float BikeDynamics::GetSteeringAngle() { return riderState >= 4 && riderState <= 7 ? scriptedBarAngle : barAngle; }

void BikeDynamics::GetWheelCompressions(float out[6]) {
    out[0] = out[1] = out[4] = out[5] = 0.0f;
    out[2] = frontWheel.compression;
    out[3] = rearWheel.compression;
}

float BikeDynamics::GetSkidAmount(int32_t side) {
    if (side == 0 || riderState != 0 || rearWheel.compression <= kTouching) return 0.0f;
    float k = 0.0f;
    const float slip = Abs(slipAngle);
    if (slip < 2.3561945f) {
        // 1.2732395 is 4 / pi, so slip counts fully from 45 degrees; 22.5 degrees give 0.5. Beyond
        // 135 degrees the slip part stays zero.
        k = Min(slip * 1.2732395f, 1.0f);
        if (forwardSpeed < 10.0f && !SameSign(slipAngle, steerState)) k = 0.0f;
        if ((forwardSpeed > -2.0f && forwardSpeed < 2.0f) || k < 0.1f) k = 0.0f;
        // Slow riding weakens the slip part: at speed 6 it keeps 0.4.
        if (speed < 10.0f) k = k * speed * 0.06666667f;
    }
    // The handbrake counts as full slip, but below speed 5 it fades too: 2.5 gives at most 0.5.
    float g = handbrake ? 1.0f : k;
    g = Min(g, speed < 5.0f ? speed * 0.2f : 1.0f);
    if (launch && speed < hp_[86]) return 0.9f;
    const float l = Abs(gearbox.Load()) * 0.6f + g;
    return l < 0.0f ? 0.0f : Min(l, 0.9f);
}

// statusRecord must point to a VehicleStatus.
void BikeDynamics::GetStatus(void* statusRecord) {
    VehicleStatus* s = static_cast<VehicleStatus*>(statusRecord);
    const Mat44* m = PhysBody::GetMatrix(body_);
    s->position = Vec4(m->m[3][0], m->m[3][1], m->m[3][2], 1.0f);
    PhysBody::GetLinearVelocity(body_, &s->velocity);
    s->velocity.w = 0.0f;
    s->engineRevs = gearbox.engineSpeed();
    s->engineLoad = gearbox.SmoothedThrottle();
    s->braking = IsBraking() ? 1.0f : 0.0f;
    s->speed = forwardSpeed;
    s->skid[0] = 0.0f;
    s->skid[1] = GetSkidAmount(1);
    GetWheelCompressions(s->wheelCompressions);
    for (int32_t i = 0; i < 6; ++i) s->wheelSurfaces[i] = GetWheelSurface(i);
    s->engineRunning = IsEngineRunning() ? 1 : 0;
    s->reversing = IsReversing() ? 1 : 0;
    s->carValues[0] = 0.0f;
    // The factor is 1 / 45, so 22.5 forward gives 0.5 while submerged; reversing gives a negative
    // value.
    s->carValues[1] = submergedCount > 0 ? forwardSpeed * 0.022222223f : 0.0f;
    for (int i = 0; i < 4; ++i) s->extra[i] = 0;
}

// ---- Controls and placement ----

void BikeDynamics::SetControls(const DriveControls& c) {
    // Recordings are untrusted: a non-finite channel changes nothing.
    for (float value : c.values)
        if (!std::isfinite(value)) return;
    // In these states the smoothed values are cleared along with the raw inputs, so no old
    // throttle or steering is left when control returns.
    if (riderState == 1 || riderState == 2 || riderState == 3 || riderState == 6) {
        throttleInput = steerInput = launchInput = pitchInput = 0.0f;
        handbrake = launch = 0;
        throttleSmoothed = throttleEffective = steerState = turnDemand = 0.0f;
        return;
    }
    throttleInput = Clamp(c.values[0], -1.0f, 1.0f);
    steerInput = Clamp(c.values[1] * kSteerInputScale, -1.0f, 1.0f);
    handbrake = c.flags;
    // The handbrake overrides any throttle in the same record.
    if (handbrake) throttleInput = 0.0f;
    launchInput = c.values[2];
    launch = riderState == 0 && c.values[2] > 0.0f ? 1 : 0;
    pitchInput = Clamp(c.values[4], -1.0f, 1.0f);
}

// Order matters: forwardSpeed is measured along the new forward axis, so the orientation must be
// set first. previousVelocity takes the new velocity, otherwise ImpactTests would see the jump as
// a collision.
void BikeDynamics::Teleport(Vec4 position, Quat orientation, Vec4 velocity) {
    platform::DebugPrintf("Teleport  vel %f\n", static_cast<double>(velocity.Length()));
    const Vec4 linear(velocity.x, velocity.y, velocity.z, 0.0f);
    PhysBody::SetLinearVelocity(body_, &linear);
    PhysBody::SetPositionOrientation(body_, &position, &orientation);
    previousVelocity = linear;
    forwardSpeed = Dot(linear, RowOf(*PhysBody::GetMatrix(body_), 2));
}

void BikeDynamics::SetController(void* vehicle) {
    // The pointer must have been a CoreVehicle pointer before it became void, since the cast
    // checks nothing. Null is allowed; the uses here test for it.
    controller_ = static_cast<CoreVehicle*>(vehicle);
    controllerKey = controller_;
}

void BikeDynamics::GetRenderMatrix(Mat44* out, float fraction) {
    BlendCameraMatrix(out, previousMatrix, *PhysBody::GetMatrix(body_), fraction, 1, 2);
}

// ---- Body state ----

bool BikeDynamics::Activate() {
    // A pad recording hands a driven bike back here: it must wake, or its owner never sets
    // its controls again.
    if (sleepState != 1 || !OwnerConsents()) return false;
    PhysBody::Activate(body_);
    sleepState = 0;
    return true;
}

// sleepState is 0 when awake, 1 when driven and 2 when asleep. PutToSleep acts only on 0, so a
// driven body is never sent to sleep from here.
bool BikeDynamics::SetDriven() {
    if (!OwnerConsents()) return false;
    PhysBody::SetDriven(body_);
    sleepState = 1;
    return true;
}

void BikeDynamics::PutToSleep() {
    if (sleepState != 0 || !OwnerConsents()) return;
    PhysBody::PutToSleep(body_);
    sleepState = 2;
}

// Unlike the other changes of state, this one does not ask the owner and works from any state.
void BikeDynamics::Wake() {
    PhysBody::Wake(body_);
    sleepState = 0;
}

bool BikeDynamics::WheelDamaged(int32_t wheel) { return controller_ != nullptr && controller_->GetWheelFlagA(wheel) != 0; }

bool BikeDynamics::WheelDetached(int32_t wheel) { return controller_ != nullptr && controller_->GetWheelFlagB(wheel) != 0; }

// ---- Tick ----

void BikeDynamics::Step() {
    if (body_ == nullptr) return;
    // Saved every tick, while the other previous values are saved only once per sub-step.
    previousMatrix = *PhysBody::GetMatrix(body_);
    // Added before SubUpdate, which sets it back to zero when the bike is not idle.
    idleTime += kTick;
    accumulator += kTick;
    if (accumulator > kSubStep) {
        // Subtracting instead of clearing keeps the remainder for the next sub-step. With one
        // sub-step at most per call, kTick must not exceed kSubStep or the accumulator would grow
        // without end.
        accumulator -= kSubStep;
        SubUpdate();
    }
    SendNodeMatrices();
    UpdateRiderMode();
    TickEffects();
}

void BikeDynamics::SubUpdate() {
    Vec4 v, w;
    PhysBody::GetLinearVelocity(body_, &v);
    PhysBody::GetAngularVelocity(body_, &w);
    // Idle needs no input, no wheel spin and almost no motion. If the physics has woken a body
    // marked asleep, the last test fails and Wake brings sleepState back in line.
    const bool idle = throttleInput == 0.0f && steerInput == 0.0f && pitchInput == 0.0f && !(launchInput > 0.0f) &&
                      GetRearSpin() <= 0.001f && GetFrontSpin() <= 0.001f && v.LengthXyz() <= 0.001f &&
                      w.LengthSquaredXyz() <= 0.000001f &&
                      (sleepState != 2 || PhysBody::GetState(body_) == kPhysAsleep);
    // Stand transitions (3-6) keep the body awake: a knocked-over sleeping bike must play.
    const bool transition = riderState >= 3 && riderState <= 6;
    if (idle && !transition) {
        if (idleTime > kIdleSleep) PutToSleep();
    } else {
        if (sleepState == 2) Wake();
        idleTime = 0.0f;
    }
    if (sleepState >= 2) return;
    // Must be saved before the controls and forces below change the current values, or the blends
    // would have no starting point.
    previousBarAngle = GetSteeringAngle();
    previousFrontSpin = FrontSpinNow();
    previousRearSpin = RearSpinNow();
    previousRearContact = rearContact;
    previousForwardSpeed = forwardSpeed;
    frontWheel.previousCompression = frontWheel.compression;
    rearWheel.previousCompression = rearWheel.compression;
    if (riderState == 1 || riderState == 2) {
        FilterControls();
        // A fallen bike gets no throttle, but the gearbox keeps being updated.
        gearbox.Update(forwardSpeed, 0.0f, true, false, engineOn != 0);
        FallenStep();
        return;
    }
    FilterControls();
    // A launch below hp_[86] runs the gearbox at full throttle, under the same condition that
    // makes RearSpinNow report 50.
    if (launch && forwardSpeed < hp_[86])
        gearbox.Update(forwardSpeed, 1.0f, true, false, engineOn != 0);
    else
        gearbox.Update(forwardSpeed, throttleEffective, rearWheel.compression <= 0.0f, handbrake != 0, engineOn != 0);
    RidingStep();
}

// Called every tick, even without a sub-step, because the blend weight moves on each time.
void BikeDynamics::SendNodeMatrices() {
    if (controller_ == nullptr) return;
    const float f = accumulator * 25.0f;
    Vec4 axis(0, 1, 0, 0);
    if (forkNode >= 0) {
        const VehicleBodyTable t = vehicleBody->SecondNodeTable();
        // Each entry has 32 bytes with the axis at byte 16. Node 2 starts at 80 and needs a table
        // of at least 96 bytes; otherwise the axis stays vertical.
        const uint32_t at = static_cast<uint32_t>(forkNode) * 32u + 16u;
        if (t.data != nullptr && at + 16u <= t.size) {
            float a[4];
            std::memcpy(a, t.data + at, sizeof a);
            axis = Vec4(a[0], a[1], a[2], 0.0f);
        }
    }
    // The compression at which fork and swing arm sit unmoved; only the difference from it moves
    // them.
    const float drop = hp_[25] * hp_[3];
    if (barsNode >= 0) {
        const float angle = (1.0f - f) * previousBarAngle + f * GetSteeringAngle();
        controller_->SetAttachmentMatrix(barsNode, CoreVehicle::AxisRotation(axis, -angle), 0, 0);
    }
    if (forkNode >= 0) {
        const float d = (1.0f - f) * frontWheel.previousCompression + f * frontWheel.compression - drop;
        Mat44 m = Mat44::Identity();
        // Slides the fork along its axis by d * axis.y. With axis (0, 0.8, 0.6) and d = 0.1 the
        // shift is 0.08, giving (0, 0.064, 0.048).
        m.SetRow(3, Vec4(axis.x * (d * axis.y), axis.y * (d * axis.y), axis.z * (d * axis.y), 1.0f));
        controller_->SetAttachmentMatrix(forkNode, m, 0, 0);
    }
    if (swingArmNode >= 0) {
        const float e = (1.0f - f) * rearWheel.previousCompression + f * rearWheel.compression - drop;
        // Turns wheel travel into an arm angle: travel of half hp_[3] gives 30 degrees. The clamp
        // keeps the arcsine in its domain, and a zero length gives no turn.
        const float angle = LibAsin(Clamp(hp_[3] != 0.0f ? e / hp_[3] : 0.0f, -1.0f, 1.0f));
        const float c = std::cos(angle), s = std::sin(angle);
        Mat44 m = Mat44::Identity();
        m.SetRow(1, Vec4(0, c, s, 0));
        m.SetRow(2, Vec4(0, -s, c, 0));
        controller_->SetAttachmentMatrix(swingArmNode, m, 0, 0);
    }
}

// Mode 2 is standing, 0 forward, 1 reverse. Changing direction needs throttle and speed to agree
// in sign, so braking while still rolling forward does not switch to reverse.
void BikeDynamics::UpdateRiderMode() {
    if (riderMode == 2) {
        if (throttleEffective > 0.0f && forwardSpeed > 0.0f) riderMode = 0;
        else if (throttleEffective < 0.0f && forwardSpeed < 0.0f) riderMode = 1;
        return;
    }
    if (riderMode == 0 && throttleEffective < 0.0f && forwardSpeed < 0.0f) riderMode = 1;
    else if (riderMode == 1 && throttleEffective > 0.0f && forwardSpeed > 0.0f) riderMode = 0;
    // Standing needs both zero throttle and a speed below 0.5, so coasting keeps the mode.
    if (throttleEffective == 0.0f && Abs(forwardSpeed) < 0.5f) riderMode = 2;
}
