// The boat's 25 Hz hull sub-update: buoyancy at four probe points, thrust, rudder, lean, drag
// and an extra vertical term, summed into one linear and one angular impulse.
#include "core/ScalarMath.h"
#include "dynamics/BoatDynamics.h"
#include "physics/PhysBody.h"

namespace {

const Vec4 kUp(0.0f, 1.0f, 0.0f, 0.0f);

Vec4 Direction(const Mat44& m, int row) { return Vec4(m.m[row][0], m.m[row][1], m.m[row][2], 0.0f); }

Vec4 BoatHullCross(const Vec4& a, const Vec4& b) {
    Vec4 c;
    c.Cross(a, b);
    return c;
}

float BoatHullDot(const Vec4& a, const Vec4& b) { return Vec4::DotXyz(a, b); }

// a + b x s, w = 0.
Vec4 AddScaled(const Vec4& a, const Vec4& b, float s) { return Vec4(a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, 0.0f); }

// u within [lower, upper), negative raised to 0.
float BandPosition(float s, float lower, float upper) { return MaxF((s - lower) / (upper - lower), 0.0f); }

}  // namespace

// Rolls the probe about the hull's z axis by lean before applying the body matrix. Positive lean
// lowers points with positive x, so buoyancy pushes that side up and the hull follows the lean.
// The mask keeps i within the four probes.
void BoatDynamics::HullPointWorld(int32_t i, Vec4* out) const {
    const Vec4& p = f_.probes[i & 3];
    const float c = CosApprox(f_.lean);
    const float s = SinApprox(f_.lean);
    *out = Mat44::TransformPoint(*PhysBody::GetMatrix(body_), Vec4(p.x * c, -p.x * s, p.z, 1.0f));
    out->y -= hp_[171];
}

// Chooses bow and stern targets d and e from the speed bands hp[64] to hp[66], on separate curves
// for gaining and not gaining speed, then eases the stored trims towards them. With the rudder
// centred, t is 1.3 and r is -0.1; halfway through the first band of the gaining curve that gives
// d = 0.95 and e = 0.025.
void BoatDynamics::UpdateTrim() {
    const float a = FabsF(f_.rudder);
    const float s = f_.forwardSpeed;
    const float b1 = hp_[64], b2 = hp_[65], b3 = hp_[66];
    const float r = a * 0.4f - 0.1f;
    const float t = (1.0f - a * 0.3f) * 1.3f;
    float d;
    float e;
    if (f_.speedChange > 0.0f) {
        if (s < b1) {
            d = 0.6f;
            e = 0.15f;
        } else if (s < b2) {
            const float u = BandPosition(s, b1, b2);
            d = t * u + 0.6f * (1.0f - u);
            e = r * u + 0.15f * (1.0f - u);
        } else if (s < b3) {
            const float u = BandPosition(s, b2, b3);
            d = t * (1.0f - u) + 0.75f * u;
            e = r * (1.0f - u) + 0.55f * u;
        } else {
            d = 0.75f;
            e = 0.55f;
        }
    } else {
        if (s < b1) {
            d = 0.6f;
            e = 0.15f;
        } else if (s < b2) {
            const float u = BandPosition(s, b1, b2);
            d = 0.6f * (1.0f - u) + 1.2f * u;
            e = 0.15f * (1.0f - u);
        } else if (s < b3) {
            const float u = BandPosition(s, b2, b3);
            d = 1.2f * (1.0f - u) + 0.75f * u;
            e = 0.55f * u;
        } else {
            d = 0.75f;
            e = 0.55f;
        }
    }
    f_.bowTrim += (d - f_.bowTrim) * 0.05f;
    f_.sternTrim += (e - f_.sternTrim) * 0.05f;
}

// Gathers linear and angular impulses in force and torque and applies them once at the end. The
// speeds and the lean are updated before UpdateTrim and the probe loop, which read them.
void BoatDynamics::HullStep() {
    if (body_ == nullptr || f_.bodyState == kModeDisabled) return;
    const float* hp = hp_;
    const Mat44 m = *PhysBody::GetMatrix(body_);
    const Vec4 r0 = Direction(m, 0), r1 = Direction(m, 1), r2 = Direction(m, 2);
    const Vec4 r3 = Direction(m, 3);
    Vec4 v;
    Vec4 omega;
    PhysBody::GetLinearVelocity(body_, &v);
    PhysBody::GetAngularVelocity(body_, &omega);
    v.w = 0.0f;
    omega.w = 0.0f;
    const float mass = PhysBody::GetMass(body_);

    // Despite its name, force holds an impulse: this term is multiplied by the step, while the
    // later coefficients already count per sub-update.
    Vec4 force = kUp.ScaleXyz(hp[140] * kSubStep * mass);
    Vec4 torque(0.0f, 0.0f, 0.0f, 0.0f);

    // Horizontal frame; a hull standing on end falls back to its own x axis.
    Vec4 side = BoatHullCross(kUp, r2);
    if (side.LengthSquaredXyz() < 1e-10f) {
        side = r0;
    } else {
        side.NormaliseXyz(side);
    }
    const Vec4 heading = BoatHullCross(side, kUp);
    const Vec4 propeller = Mat44::TransformNormal(m, Vec4(0.0f, 0.0f, -3.5f, 0.0f));
    const float cr = CosApprox(f_.rudderAngle);
    const float sr = SinApprox(f_.rudderAngle);
    const Vec4 blade = AddScaled(r0.ScaleXyz(cr), r2, sr);
    const Vec4 thrustDirection = BoatHullCross(blade, r1);

    f_.speedChange = -f_.forwardSpeed;
    f_.forwardSpeed = BoatHullDot(heading, v);
    f_.speedChange += f_.forwardSpeed;

    // Rises from 0 at 2.78 m/s to 1 at about 9.72 m/s; at 6.25 it is 3.472 x 0.144 = 0.5. Lean and
    // rudder yaw fade in with it.
    const float planing = f_.forwardSpeed <= 2.777778f ? 0.0f : MinF((f_.forwardSpeed - 2.777778f) * 0.144f, 1.0f);
    f_.leanTarget = hp[174] * f_.rudder * planing;
    f_.lean += (f_.leanTarget - f_.lean) * 0.08f;
    UpdateTrim();

    // Buoyancy.
    bool submerged = false;
    for (int32_t i = 0; i < 4; ++i) {
        Vec4 p;
        HullPointWorld(i, &p);
        float h = 0.0f;
        const bool water = BoatWaterAt(p, &h);
        float depth = 0.0f;
        float wave = 0.0f;
        if (water) {
            f_.waterLow = MinF(f_.waterLow, h);
            f_.waterHigh = MaxF(f_.waterHigh, h);
            // The level is the middle of the extremes met so far: -0.2 and 0.4 give 0.1, and a
            // height of 0.3 then leaves a wave of 0.2. Lift is measured from the level; the wave
            // adds torque alone.
            const float level = (f_.waterLow + f_.waterHigh) / 2.0f;
            wave = h - level;
            depth = p.y - level;
        }
        depth -= (i == 0 || i == 2) ? f_.bowTrim : f_.sternTrim;
        // Without water, depth is just the negated trim, which can be below zero, so both tests
        // are needed.
        if (water && depth < 0.0f) {
            submerged = true;
            // Spring plus damper: at depth -0.5 after -0.4 the lift is 0.5 x hp[167] + 0.1 x
            // hp[168].
            const float lift = -(hp[167] * depth) - (depth - f_.lastDepth[i]) * hp[168];
            Vec4 lever;
            lever.SubXyz(p, r3);
            force = AddScaled(force, kUp, lift);
            torque = AddScaled(torque, BoatHullCross(lever, kUp.ScaleXyz(lift)), 1.0f);
            f_.lastDepth[i] = depth;
            torque = AddScaled(torque, BoatHullCross(lever, kUp.ScaleXyz(hp[167] * wave * hp[172])), 0.3f);
        }
    }

    // Wake points.
    f_.inWater = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const BoatFields::WakePoint& point = f_.wakePoints[i];
        if (!point.active) continue;
        f_.wakeInWater[i] = 0;
        const Vec4 world = Mat44::TransformPoint(m, point.local);
        float h = 0.0f;
        if (BoatWaterAt(world, &h) && h + 0.9f > world.y) {
            f_.wakeInWater[i] = 1;
            f_.inWater = 1;
        }
    }

    // One wet probe or wake point resets the count. At 0.04 s a step, the count passes kStuckAfter
    // after 201 dry steps, about 8 s.
    if (!f_.inWater && !submerged) {
        ++f_.dryCount;
    } else {
        f_.dryCount = 0;
        // Thrust: only its component along the hull moves the boat.
        float k;
        if (f_.throttle > 0.0f) {
            // Ahead thrust grows with the square of the speed: 0.2 of hp[169] at rest, 0.4 at 6
            // m/s and the full value from 12 m/s.
            const float ratio = MaxF(f_.forwardSpeed, 0.0f) / 12.0f;
            k = hp[169] * (0.2f + 0.8f * MinF(ratio * ratio, 1.0f));
        } else {
            k = hp[170];
        }
        const Vec4 thrust = thrustDirection.ScaleXyz(f_.throttle * f_.power * k);
        force = AddScaled(force, r2, BoatHullDot(thrust, r2));
        // The torque uses the whole thrust vector, including the sideways part left out of force;
        // that part turns the boat.
        const Vec4 tau = BoatHullCross(propeller, thrust);
        torque = AddScaled(torque, r2, BoatHullDot(tau, r2) * 0.3f);
        torque = AddScaled(torque, kUp, BoatHullDot(tau, kUp) * 0.68f);

        // Rudder side force at the propeller point.
        Vec4 pointVelocity = BoatHullCross(omega, propeller);
        pointVelocity = AddScaled(pointVelocity, v, 1.0f);
        // Opposes sideways motion of the propeller point; the limit of 150 is reached at a
        // sideways speed of 10.
        const float sideForce = ClampF(-BoatHullDot(blade, pointVelocity) * 15.0f, -150.0f, 150.0f);
        const Vec4 tauR = BoatHullCross(propeller, blade.ScaleXyz(sideForce));
        torque = AddScaled(torque, kUp, BoatHullDot(tauR, kUp) * planing * 1.85f);
        torque = AddScaled(torque, r2, BoatHullDot(tauR, r2) * 0.05f);

        // Lean towards the target roll.
        const float roll = LibAsin(ClampF(r0.y, -1.0f, 1.0f));
        torque = AddScaled(torque, r2, (f_.leanTarget - roll) * hp[175]);
    }

    // Damping and drag, in or out of the water.
    torque = AddScaled(torque, r0, -hp[176] * BoatHullDot(omega, r0));
    torque = AddScaled(torque, r1, -hp[177] * BoatHullDot(omega, r1));
    torque = AddScaled(torque, r2, -hp[179] * BoatHullDot(omega, r2));
    // A rudder at exactly zero adds yaw damping, which helps the hull settle on a straight course.
    if (f_.rudder == 0.0f) torque = AddScaled(torque, r1, -hp[178] * BoatHullDot(omega, r1));
    const float rising = BoatHullDot(v, kUp);
    if (rising > 0.0f) force = AddScaled(force, kUp, -hp[180] * rising);
    if (f_.forwardSpeed > 0.0f) {
        force = AddScaled(force, heading, -hp[181] * f_.forwardSpeed);
        force = AddScaled(force, heading, -(FabsF(f_.rudder) * f_.forwardSpeed * 7.0f));
    } else {
        force = AddScaled(force, heading, -hp[182] * f_.forwardSpeed);
    }
    force = AddScaled(force, side, -hp[183] * BoatHullDot(side, v));

    PhysBody::ApplyImpulse(body_, &force, &torque);
}
