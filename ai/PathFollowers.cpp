/*
 * Moves vehicles along a path segment, either through their controls or as a point moved
 * kinematically. For a physical vehicle, each update projects it onto the segment, steers at a
 * point further on, picks a throttle from the chosen stop option and hands over one control
 * record. The kinematic follower turns the remaining distance into a speed, advances its segment
 * parameter and then refreshes position and frame. A positioned object reads that follower through
 * a borrowed pointer and has fallback answers when none is attached. In both followers Setup comes
 * before the per-step call, and the parameter reaches 1 at the segment's end.
 */
#include "ai/PathFollowers.h"

#include <cmath>

#include "core/Matrix.h"
#include "core/ScalarMath.h"
#include "dynamics/DynamicsModelBase.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "session/CollisionRegistry.h"
#include "vehicles/VehicleEntityBase.h"

namespace {
// Roughly 1/37.5, so a cruise speed of 37.5 maps to full throttle and 15 to 0.4.
constexpr float kCruiseToThrottle = 0.02666677f;

float Wrap(float a) {
    while (a > kPi) a -= kTwoPi;
    while (a < -kPi) a += kTwoPi;
    return a;
}

DynamicsModelBase* ModelOf(VehicleEntityBase* v) {
    DynamicsModel* model = nullptr;
    v->GetDynamics(&model);
    // Every dynamics model the vehicle manager makes derives from DynamicsModelBase.
    return static_cast<DynamicsModelBase*>(model);
}
}  // namespace

// Between 0.9 and 1.1 times the target the result stays 0, a dead band that avoids hunting. Above
// it the throttle is a quarter of the excess, negated: target 10 at speed 12 gives -0.5.
float follow::ThrottleToward(float current, float target) {
    const float e = target * 0.0407f;
    float out = 0.0f;
    if (current < 0.9f * target) out = target - current > 5.0f ? e * 2.0f : e * (2.0f * (target - current) + 1.0f);
    else if (current > 1.1f * target) out = (target - current) * 0.25f;
    return ClampF(out, -1.0f, 1.0f);
}

float follow::PulsedBrake(float v, float k) {
    if (v < 2.0f) return 0.0f;
    const float c = 1.0f / (3.0f * k + 4.0f);
    const float b = (v - 2.0f) * c;
    const float fraction = b - std::trunc(b);
    return fraction > c * 3.0f * k ? 0.0f : -1.0f;
}

float follow::HeadingError(float dx, float dz, float h) {
    // A zero offset has no direction, so the heading is then measured against 0.
    if (dx == 0.0f && dz == 0.0f) return Wrap(h);
    return Wrap(h - Atan2Approx(dx, dz));
}

// ---- PathFollower ----

void PathFollower::Detach() {
    if (vehicle_ == nullptr) return;
    if (claimed_) vehicle_->Release();
    if (registered_) {
        if (CollisionRegistry* registry = CollisionRegistry::Instance()) registry->Remove(vehicle_);
    }
    // Clearing both flags makes a repeated Detach harmless, although vehicle_ keeps its value.
    claimed_ = registered_ = 0;
}

void PathFollower::Setup(const PathSegment& segment, VehicleEntityBase* vehicle, const Options& options) {
    // Must run before vehicle_ is overwritten, or the old vehicle would keep its claim and
    // registry entry.
    Detach();
    segment_ = segment;
    vehicle_ = vehicle;
    options_ = options;
    latch_ = arrived_ = 0;
    isBoat_ = 0;
    holdTimer_ = options.holdTime;
    if (vehicle_ == nullptr) return;
    VehicleBody* body = nullptr;
    vehicle_->GetBody(&body);
    isBoat_ = body != nullptr && body->DynamicsType() == kBoatDynamicsType ? 1 : 0;
    Vec4 p;
    vehicle_->GetPosition(&p);
    float d = 0.0f;
    Vec4 nearest;
    t_ = segment_.NearestParameter(p, &d, &nearest);
    if (CollisionRegistry* registry = CollisionRegistry::Instance(); registry != nullptr && registry->HasRoom()) {
        registry->Add(vehicle_);
        registered_ = 1;
    }
    // A refused claim leaves claimed_ at 0, so Detach will not release what was never obtained.
    if (options.claimVehicle) claimed_ = vehicle_->Claim() ? 1 : 0;
    if (options.giveInitialVelocity) {
        DynamicsModelBase* model = ModelOf(vehicle_);
        PhysBody* phys = model ? model->GetPhysBody() : nullptr;
        const float h = vehicle_->GetHeading();
        const Vec4 v(SinApprox(h) * options.cruise, 0.0f, CosApprox(h) * options.cruise, 0.0f);
        if (phys != nullptr) PhysBody::SetLinearVelocity(phys, &v);
    }
}

// Needs a non-null vehicle_, which Update checks first. A false result skips the whole control
// step, so last_ keeps the previous record.
bool PathFollower::MayDrive() const {
    DynamicsModelBase* model = ModelOf(vehicle_);
    return model != nullptr && model->GetTickShare() > 1.0f - model->GetSubStepFraction();
}

bool PathFollower::HasStopped() const {
    return arrived_ != 0 && vehicle_ != nullptr && vehicle_->GetScalarState() < 0.5f;
}

void PathFollower::Update(float dt) {
    // Counts down before the early return, so the hold time also runs out during steps that do not
    // drive.
    if (holdTimer_ > 0.0f) holdTimer_ -= dt;
    if (vehicle_ == nullptr || !MayDrive()) return;
    const float v = vehicle_->GetScalarState();
    Vec4 P;
    vehicle_->GetPosition(&P);
    const float h = vehicle_->GetHeading();
    float d = 0.0f;
    Vec4 nearest;
    t_ = segment_.NearestParameter(P, &d, &nearest);
    DriveControls c{};
    float& throttle = c.values[0];
    float& steer = c.values[1];
    float brake = 0.0f;

    const float length = segment_.GetLength();
    // The look-ahead distance becomes a parameter step: 20 units on a boat's 200-unit segment is
    // 0.1. A zero length gives no look-ahead instead of a division by zero.
    const float ahead = length > 0.0f ? (isBoat_ ? 20.0f : 10.0f) / length : 0.0f;
    const Vec4 aim = segment_.PositionAt(t_ + ahead);
    const float e = follow::HeadingError(aim.x - P.x, aim.z - P.z, h);
    if (isBoat_) {
        float yawRate = 0.0f;
        DynamicsModelBase* model = ModelOf(vehicle_);
        if (PhysBody* phys = model ? model->GetPhysBody() : nullptr) {
            Vec4 w;
            PhysBody::GetAngularVelocity(phys, &w);
            yawRate = w.y;
        }
        // With no yaw rate this saturates once the heading error passes 0.025 rad; a missing
        // physics body counts as yaw rate 0.
        steer = 20.0f * (2.0f * e + yawRate);
    } else {
        // Squaring the error while keeping its sign softens small corrections: 0.1 rad steers
        // 0.076, and full lock comes at about 0.36 rad.
        steer = 7.639437f * e * FabsF(e);
    }
    steer = ClampF(steer, -1.0f, 1.0f);

    const float cruiseThrottle = isBoat_ ? follow::ThrottleToward(v, options_.cruise) : options_.cruise * kCruiseToThrottle;
    const bool anyFlag = options_.stopByDistance || options_.stopByTime || options_.approachBrake;
    const float remaining = length * (1.0f - t_);
    auto Brake = [&] {
        brake = 1.0f;
        throttle = 0.0f;
        arrived_ = 1;
    };
    // Passing the end brakes under any stop option; with none set the vehicle keeps cruising and
    // never counts as arrived. When several are set, distance wins over time, and time over the
    // approach brake.
    if (anyFlag && t_ >= 1.0f) {
        Brake();
    } else if (options_.stopByDistance) {
        // The limit shrinks as the vehicle slows: 27 at speed 20 but 6 at speed 10. Without
        // latch_, a vehicle braking with 20 units left would drop out of the stop and accelerate
        // again.
        const float limit = MaxF(5.0f, v * 2.1f - 15.0f);
        if (remaining < limit || latch_) {
            Brake();
            latch_ = 1;
        } else {
            throttle = cruiseThrottle;
        }
    } else if (options_.stopByTime) {
        // A near-zero speed yields a huge time, so a standing vehicle pulls away unless it is
        // within 1 unit of the end.
        const float time = v > 0.00001f ? remaining / v : 9999.9f;
        if ((time < 1.0f && remaining < 50.0f) || remaining < 1.0f) Brake();
        else if (time >= 2.0f) throttle = cruiseThrottle;
        else if (v > 0.5f) throttle = ClampF(-(0.4f / time), -1.0f, 1.0f);
        else Brake();
    } else if (options_.approachBrake) {
        // Full braking starts at about 0.93 times the speed, so at speed 20 with 18.7 units left.
        if (remaining - v * kCruiseToThrottle * 35.0f < 0.0f) {
            Brake();
        } else {
            throttle = cruiseThrottle;
            // Pulsed braking covers the stretch before that, from about 1.97 times the speed: 39.4
            // units at speed 20. Arrival is already flagged here, before the full stop.
            if (remaining < 48.0f && remaining * 0.020833334f < v * 0.041025802f) {
                arrived_ = 1;
                throttle = follow::PulsedBrake(v, 4.8f) * kCruiseToThrottle;
            }
            // Overrides the choices above for slow vehicles, whose speed-based distance is shorter
            // than 7 units.
            if (remaining < 7.0f) Brake();
        }
    } else {
        throttle = cruiseThrottle;
    }
    c.values[2] = holdTimer_ > 0.0f ? 1.0f : 0.0f;
    // The sixth word of the record is the brake; it travels as the flags byte.
    c.flags = brake != 0.0f ? 1 : 0;
    last_ = c;
    vehicle_->SetDriveControls(c);
}

// ---- VehiclePathFollower ----

void VehiclePathFollower::Setup(const PathSegment& segment, float t, float cruise, bool linearRamp,
                                bool stopDistanceRamp) {
    segment_ = segment;
    t_ = t;
    cruise_ = cruise;
    linearRamp_ = linearRamp ? 1 : 0;
    stopDistanceRamp_ = stopDistanceRamp ? 1 : 0;
    // At cruise 20 this is 27; the floor of 5 applies below a cruise of about 9.5.
    stopDistance_ = MaxF(5.0f, cruise * 2.1f - 15.0f);
    speed_ = cruise;
    Place();
}

void VehiclePathFollower::Advance(float dt) {
    if (t_ >= 1.0f) {
        speed_ = 0.0f;
    } else {
        const float remaining = segment_.GetLength() * (1.0f - t_);
        if (stopDistanceRamp_) {
            // When stopDistance_ is 5 the first test takes every shorter distance, so the division
            // by zero is never reached. With cruise 20 and 16 units left the speed is 20 * 11 / 22
            // = 10.
            if (remaining < 5.0f) speed_ = 0.0f;
            else if (remaining < stopDistance_) speed_ = cruise_ * (remaining - 5.0f) / (stopDistance_ - 5.0f);
            else speed_ = cruise_;
        } else if (linearRamp_) {
            if (remaining < 5.0f) speed_ = 0.0f;
            else if (remaining < 40.0f) speed_ = (remaining - 5.0f) * (1.0f / 35.0f) * cruise_;
            else speed_ = cruise_;
        }
    }
    const float length = segment_.GetLength();
    // The speed comes from the parameter before this step. Both ramps reach 0 at 5 units from the
    // end, whereas an unramped follower runs on until t_ is at least 1.
    if (length > 0.0f) t_ += (1.0f / length) * dt * speed_;
    Place();
}

void VehiclePathFollower::Place() {
    position_ = segment_.PositionAt(t_);
    RoadFrame f;
    // When no frame can be found, the previous one stays in use.
    if (segment_.FrameAt(t_, &f)) frame_ = f;
}

void VehiclePathFollower::GetMatrix(Mat44* out) const {
    out->SetRow(0, frame_.side.Negate());
    out->SetRow(1, frame_.up);
    out->SetRow(2, frame_.forward);
    out->SetRow(3, position_);
}

Vec4 VehiclePathFollower::Velocity() const {
    return Vec4(frame_.forward.x * speed_, frame_.forward.y * speed_, frame_.forward.z * speed_, frame_.forward.w * speed_);
}

// ---- PathVehicleObject ----

void PathVehicleObject::GetPosition(Vec4* out) {
    *out = follower_ != nullptr ? follower_->Position() : Vec4(0.0f, 0.0f, 0.0f, 1.0f);
}

void PathVehicleObject::GetMatrix(Mat44* out) {
    if (follower_ != nullptr) follower_->GetMatrix(out);
    else *out = Mat44::Identity();
}

// Heading 0 points along +z, the same convention PathFollower uses for its initial velocity.
float PathVehicleObject::GetHeading() {
    if (follower_ == nullptr) return 0.0f;
    const Vec4& f = follower_->Frame().forward;
    return Atan2Approx(f.x, f.z);
}

void PathVehicleObject::GetDirection(Vec4* out) {
    *out = follower_ != nullptr ? follower_->Frame().forward : Vec4(0.0f, 0.0f, 1.0f, 0.0f);
}

void PathVehicleObject::GetVelocity(Vec4* out) {
    *out = follower_ != nullptr ? follower_->Velocity() : Vec4(0.0f, 0.0f, 0.0f, 0.0f);
}
