// The motorbike's riding step, first half: control filter, wheel probes, per-wheel suspension,
// tyre, brake and drive impulses, grip rules and longitudinal resistance.
#include <cmath>

#include "core/ScalarMath.h"
#include "dynamics/BikeDynamics.h"
#include "dynamics/BikeMath.h"
#include "dynamics/BikeServices.h"
#include "dynamics/VehicleBody.h"
#include "physics/PhysBody.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"

using namespace bike;

namespace {

constexpr float kCreep = 0.8333334f;  // 3 km/h

// The rate-limited step shared by steerState and turnDemand.
float LimitedStep(float o, float* limit, float base) {
    // The limit takes the sign of the wanted change o, starting again from base when the direction
    // turns. With base 0.1, a limit of -0.1 and o = 0.5, the step is 0.1.
    float r = *limit;
    if ((r > 0.0f) != (o > 0.0f)) r = o > 0.0f ? base : -base;
    float step;
    if (Abs(o) > Abs(r)) {
        step = r;
    } else if (Abs(o) > Abs(base)) {
        // A limit above base shrinks to the change just made: limit 0.3, base 0.1 and o = 0.2 give
        // a step of 0.2 and a new limit of 0.2.
        step = o;
        r = o;
    } else {
        step = o;
        r = o > 0.0f ? base : -base;
    }
    *limit = r;
    return step;
}

// normalise(n x forward); the body's side row when the normal lies along the forward row.
Vec4 SideAxis(const Vec4& n, const Vec4& forward, const Vec4& side) {
    const Vec4 c = Cross(n, forward);
    return c.LengthXyz() < 1e-5f ? side : Normalised(c);
}

}  // namespace

// Turns the raw inputs into the smoothed values the wheel forces use. steerState and turnDemand
// follow the same shaped input at different rates: the first serves the bars and the launch grip,
// the second the front wheel's angle.
void BikeDynamics::FilterControls() {
    const float* hp = hp_;
    // Removes a dead band of 0.1 and stretches the rest, so there is no jump at its edge and full
    // input stays 1: 0.55 becomes 0.5.
    if (pitchInput >= 0.1f) pitchInput = (pitchInput - 0.1f) * 1.1111112f;
    else if (pitchInput <= -0.1f) pitchInput = (pitchInput + 0.1f) * 1.1111112f;
    else pitchInput = 0.0f;

    // Opening the throttle closes 15% of the gap per call (0.15, then 0.2775 for full input);
    // closing it or braking acts at once.
    if (throttleInput > 0.0f) throttleSmoothed += (throttleInput - throttleSmoothed) * 0.15f;
    else throttleSmoothed = throttleInput;
    // A launch forces full drive here but leaves throttleSmoothed alone, so WheelForces can still
    // brake the front wheel against the driven rear.
    throttleEffective = launch ? 1.0f : throttleSmoothed;

    const float s = steerInput;
    // Averages the input with its signed square for a finer centre: 0.5 becomes 0.375, while 1
    // stays 1.
    const float h = (s + s * Abs(s)) * 0.5f;
    // Steering responds more slowly at speed: 0.18 at rest, about 0.125 at 50 m/s. A centred stick
    // returns 1.2 times as fast.
    float first = 0.18f - forwardSpeed * 0.027692309f * 0.040000007f;
    if (s == 0.0f) first *= 1.2f;
    const float g = first * hp[131];
    const float o = (h - steerState) * g;
    steerState += LimitedStep(o, &steerRateLimit, hp[113]);

    float g2 = h == 0.0f ? g * 3.0f : g;
    // With the rear sliding, the whole gap is asked for at once, leaving only LimitedStep to hold
    // it back.
    if (rearGrip < 1.0f) g2 = 1.0f;
    const float o2 = (h - turnDemand) * g2;
    turnDemand += LimitedStep(o2, &turnRateLimit, hp[113]);

    float R = turnDemand * kSteerLimit;
    const float fs = Abs(forwardSpeed);
    if (fs > 1.0f) {
        // Full lock shrinks with speed, which keeps turns wide when fast. Below a speed of 1 the
        // division is skipped, as it would enlarge the angle.
        const float V = fs < hp[137] ? hp[135] + (hp[136] - hp[135]) * fs / hp[137] : hp[136];
        R = R / (V * fs);
    }
    R = Clamp(R, -kSteerLimit, kSteerLimit);
    // Any rear grip other than exactly 1 counts as sliding and sets the angle directly, so the
    // rider can catch the slide; otherwise it eases in.
    if (rearGrip != 1.0f) frontSteerAngle = R;
    else frontSteerAngle += (R - frontSteerAngle) * hp[132] * 0.7f;

    float T = frontSteerAngle / kSteerLimit * kBarScale;
    // The visible bars turn less with speed: full up to 5 m/s, half at 10. The test for 0 avoids a
    // division by zero.
    if (rearGrip == 1.0f) T *= forwardSpeed == 0.0f ? 1.0f : Min(1.0f, Abs(1.0f / (0.2f * forwardSpeed)));
    if (handbrake) {
        // The factor is 4 / pi, so from 45 degrees of slip the bars follow the stick alone; below
        // that the two angles are mixed.
        const float k = Min(1.0f, Abs(slipAngle) * 1.2732395f);
        T = k * (steerState * kBarScale) + (1.0f - k) * T;
    } else if (forwardSpeed >= 11.111112f) {
        T = 0.0f;
    }
    barAngle += (T - barAngle) * 0.6f;
}

// Finds the tyre's lowest point in body coordinates. The radius less 0.1 is laid off in the
// wheel's plane and the last 0.1 straight down in the world, which rounds the tyre's edge when the
// bike leans. On a level bike they add up to the full radius below the attach point.
Vec4 BikeDynamics::WheelReferencePoint(int32_t wheel) {
    const Mat44* m = PhysBody::GetMatrix(body_);
    const Vec4 r0 = RowOf(*m, 0), r1 = RowOf(*m, 1), r2 = RowOf(*m, 2);
    float R = vehicleBody->WheelRadius(2) - 0.1f;
    float k = 0.1f;
    if (wheel == 0) {
        // The front point rises a little with bar angle and lean: 2% at full bar angle, 8% when
        // the side row's y reaches hp[108].
        const float f1 = 1.0f - 0.02f * Abs(barAngle) / kBarScale;
        const float f2 = 1.0f - 0.08f * Abs(r0.y) / hp_[108];
        R = R * f1 * f2;
        k = 0.1f * f1 * f2;
    }
    if (WheelDamaged(wheel == 0 ? 2 : 3)) k *= 0.5f;
    const BikeWheel& w = wheel == 0 ? frontWheel : rearWheel;
    const float horizontal = SqrtF(r2.x * r2.x + r2.z * r2.z);
    return Vec4(w.attachPoint.x - k * r0.y, w.attachPoint.y - R * horizontal - k * r1.y,
                w.attachPoint.z - R * r2.y - k * r2.y, 1.0f);
}

uint16_t BikeDynamics::RayMask() {
    DynamicsOwnerQueries* q = GetDynamicsOwnerQueries();
    // Without a controller or the query service the mode counts as 0, which gives mask 0x01.
    const int32_t mode = controller_ != nullptr && q != nullptr ? q->GetCollisionMode(controller_) : 0;
    if (mode == 2) return 0x20;
    if (mode == 0 || mode == 1 || mode == 3 || mode == 4) return 0x01;
    return 0x100;
}

void BikeDynamics::CastProbes(const Vec4* points, int32_t count, uint16_t mask, PhysRayHit* hits) {
    PhysRay rays[2];
    for (int32_t i = 0; i < count; ++i) {
        PhysRay& ray = rays[i];
        ray = PhysRay{};
        // The ray starts inside the bike's own bounds, so its body has to be skipped.
        ray.ignored = body_;
        // Starting 0.5 higher lets a wheel point already below the surface still find it; the ray
        // then reaches 2.5 below the point.
        ray.origin = Vec4(points[i].x, points[i].y + 0.5f, points[i].z, 0.0f);
        ray.direction.SetXyz(0.0f, -1.0f, 0.0f);
        ray.length = 3.0f;
        ray.mask = mask;
    }
    if (g_phys.world == nullptr) {
        for (int32_t i = 0; i < count; ++i) PhysRayHit::Reset(&hits[i], 3.0f);
        return;
    }
    // Both wheels' rays walk the static lists and the bodies once, as the car's do.
    if (count == 1)
        PhysWorld::RayCast(g_phys.world, &rays[0], &hits[0], 0, 0.0f, nullptr, nullptr);
    else
        PhysWorld::RayCastBatch(g_phys.world, rays, hits, count, 0);
}

// Shared by the single probe and the paired one. A hit at distance 0.4 puts the contact 0.1 above
// the point, which ProbeForStep reads as compression; a miss puts it 2.5 below, with an upward
// normal and no ground body.
bool BikeDynamics::TakeProbe(const Mat44& m, const Vec4& point, const PhysRayHit& hit, Vec4* normal, Vec4* contact,
                             PhysBody** ground, bool riderFlag, int32_t* surface, bool* seeThrough) {
    const Vec4 origin(point.x, point.y + 0.5f, point.z, 0.0f);
    const bool hitSomething = hit.result == PhysRayHit::kHit;
    if (hitSomething) {
        // Only ever set here, never cleared, so the caller must start it at false; the two wheels
        // of a step share one flag.
        if (hit.seeThrough == 0.0f) *seeThrough = true;
        *surface = hit.surface;
        *normal = Vec4(hit.normal.x, hit.normal.y, hit.normal.z, 0.0f);
        *contact = Vec4(origin.x, origin.y - hit.distance, origin.z, 0.0f);
        *ground = hit.body;
    } else {
        *surface = 0;
        *normal = Vec4(0, 1, 0, 0);
        *contact = Vec4(origin.x, origin.y - 3.0f, origin.z, 0.0f);
        *ground = nullptr;
    }
    if (riderFlag && riderState != 3) {
        // Crashes a bike whose up row is nearly level or inverted, unless the nose points up,
        // which spares a steep wheelie. The second test catches one lying on its side, about 78
        // degrees over.
        if (m.m[1][1] < 0.1f && m.m[2][1] < 0.1f) Crash();
        if (Abs(m.m[0][1]) > 0.98f) Crash();
    }
    return hitSomething;
}

bool BikeDynamics::ProbeWheel(const Mat44& m, const Vec4& point, Vec4* normal, Vec4* contact, PhysBody** ground,
                              int32_t, bool riderFlag, int32_t* surface, bool* seeThrough, uint16_t mask) {
    PhysRayHit hit;
    CastProbes(&point, 1, mask, &hit);
    return TakeProbe(m, point, hit, normal, contact, ground, riderFlag, surface, seeThrough);
}

Vec4 BikeDynamics::ProbePoint(const Mat44& m, int32_t i) {
    Vec4 p = Mat44::TransformPoint(m, WheelReferencePoint(i));
    // The point is lowered by the share hp[25] of the largest compression hp[3], so a wheel just
    // resting on the ground already loads its spring.
    p.y -= hp_[3] * hp_[25];
    p.w = 0.0f;
    return p;
}

void BikeDynamics::ProbeForStep(Frame& f, int32_t i, bool riding, const PhysRayHit& hit) {
    BikeWheel& wheel = i == 0 ? frontWheel : rearWheel;
    const Vec4 r0 = RowOf(f.m, 0), r2 = RowOf(f.m, 2), r3 = RowOf(f.m, 3);
    TakeProbe(f.m, f.P[i], hit, &f.N[i], &f.H[i], &f.G[i], riding, &wheel.surface, &f.seeThrough);
    if (i == 1) {
        f.L[1] = SideAxis(f.N[1], r2, r0);
        if (riding) rearContact = Vec4(f.H[1].x, f.H[1].y, f.H[1].z, 0.0f);
    } else {
        const Vec4 a0 = SideAxis(f.N[0], r2, r0);
        const Vec4 b0 = Cross(a0, f.N[0]);
        // Turns the side axis within the ground plane by the steering angle; the forward axis is
        // then derived from it, so the front tyre's grip and braking follow the steered wheel.
        f.L[0] = Normalised(Add(Mul(a0, CosApprox(frontSteerAngle)), Mul(b0, SinApprox(frontSteerAngle))));
    }
    f.F[i] = Cross(f.L[i], f.N[i]);
    // Positive when the point is below the ground. While riding, a gap of up to hp[130] still
    // gives kTouching: above 0, so the wheel counts as grounded, but without spring force. This
    // keeps the bike from flickering between ground and air over small bumps.
    const float e = f.H[i].y - f.P[i].y;
    if (riding) {
        if (e < -hp_[130]) f.x[i] = 0.0f;
        else if (e <= 0.0f) f.x[i] = kTouching;
        else if (e > hp_[3]) f.x[i] = hp_[3];
        else f.x[i] = e;
    } else {
        f.x[i] = Clamp(e, 0.0f, hp_[3]);
    }
    // Lever arm from the body's position to the wheel point, used for the contact's velocity and
    // the torques.
    f.r[i] = Sub(f.P[i], r3);
}

BikeDynamics::Frame BikeDynamics::ProbeFrame(bool riding) {
    Frame f{};
    f.m = *PhysBody::GetMatrix(body_);
    PhysBody::GetLinearVelocity(body_, &f.v);
    PhysBody::GetAngularVelocity(body_, &f.w);
    f.v.w = f.w.w = 0.0f;
    f.J = f.A = Vec4(0, 0, 0, 0);
    const uint16_t mask = RayMask();
    f.seeThrough = false;
    // Neither point depends on the other wheel's probe: both rays go out together.
    for (int32_t i = 0; i < 2; ++i) f.P[i] = ProbePoint(f.m, i);
    PhysRayHit hits[2];
    CastProbes(f.P, 2, mask, hits);
    // The riding probes may call Crash; the rest of the step still runs with the frame built here.
    for (int32_t i = 0; i < 2; ++i) ProbeForStep(f, i, riding, hits[i]);
    return f;
}

// Sums everything into J and A and applies them once, so the forces of one sub-update all see the
// same velocities. The speeds and slip angle come first, because the impact tests, wheel forces
// and resistance read them.
void BikeDynamics::RidingStep() {
    const float* hp = hp_;
    if (WheelDetached(2) || WheelDetached(3)) {
        Crash();
        return;
    }
    Frame f = ProbeFrame(true);
    upAxis = f.N[1];
    sideAxis = f.L[1];
    forwardAxis = f.F[1];
    const float mass = PhysBody::GetMass(body_);
    // Gravity over one 0.04 s sub-step, with a separate strength for when both wheels are off the
    // ground.
    f.J.y += mass * 0.04f * (f.x[0] == 0.0f && f.x[1] == 0.0f ? hp[141] : hp[140]);
    forwardSpeed = Dot(f.v, f.F[1]);
    speed = f.v.LengthXyz();
    f.p = Dot(f.w, f.L[1]);
    f.q = Dot(f.w, f.F[1]);
    f.y = Dot(f.w, f.N[1]);
    slipAngle = 0.0f;
    if (speed > 0.5f) {
        // The part along the ground normal is removed so that bouncing does not count as slip.
        const Vec4 flat = Sub(f.v, Mul(f.N[1], Dot(f.v, f.N[1])));
        if (flat.LengthSquaredXyz() > 0.0f) {
            const Vec4 u = Normalised(flat);
            slipAngle = LibAsin(Clamp(Dot(f.L[1], u), -1.0f, 1.0f));
        }
        // The arcsine covers only a quarter turn each way, so rolling backwards is folded over:
        // 0.1 becomes about 3.04.
        if (forwardSpeed < 0.0f) slipAngle = slipAngle > 0.0f ? kPi - slipAngle : -kPi - slipAngle;
    }
    f.a = forwardSpeed - previousForwardSpeed;
    ImpactTests(f);
    if (f.x[0] > 0.0f || f.x[1] > 0.0f) {
        // Wheel forces come before the compressions are stored, as the damper needs the old ones,
        // and before Resistance, which reads the grips they set.
        for (int32_t i = 0; i < 2; ++i) WheelForces(f, i);
        frontWheel.compression = f.x[0];
        rearWheel.compression = f.x[1];
        Resistance(f);
        GroundedTorques(f);
        WaterStep(f, true);
    } else {
        AirborneBranch(f);
    }
    PhysBody::ApplyImpulse(body_, &f.J, &f.A);
    if (riderState >= 3 && riderState <= 6) PlayTransition(f.m);
    // Records whether a wheel rests on a physics body; TickEffects lays no skid marks while the
    // rear one does.
    frontBodyContact = f.G[0] != nullptr ? 1 : 0;
    rearBodyContact = f.G[1] != nullptr ? 1 : 0;
}

void BikeDynamics::WheelForces(Frame& f, int32_t i) {
    const float* hp = hp_;
    BikeWheel& wheel = i == 0 ? frontWheel : rearWheel;
    // At walking pace or in reverse the spring pushes straight up, so a bike standing on a slope
    // is not pushed downhill by its own suspension.
    if (forwardSpeed <= kCreep) f.N[i] = Vec4(0, 1, 0, 0);
    const Vec4 N = f.N[i];
    const float x = f.x[i];

    const float d = Clamp(x - wheel.compression, -0.06f, 0.06f);
    float g = hp[1] * x + hp[2] * d;
    // The spring never pulls the bike down, and the touching band gives no force.
    if (g < 0.0f || x == kTouching) g = 0.0f;
    const Vec4 S = Mul(N, g);

    Vec4 c = Add(f.v, Cross(f.w, f.r[i]));
    wheel.contactSpeed = c.LengthXyz();
    if (PhysBody* G = f.G[i]) {
        Vec4 gv, gw;
        PhysBody::GetLinearVelocity(G, &gv);
        PhysBody::GetAngularVelocity(G, &gw);
        // Grip works on the speed relative to the ground body, so a bike on a moving platform is
        // carried along. contactSpeed was taken before this and stays relative to the world.
        c = Sub(c, Add(gv, Cross(gw, Sub(f.H[i], *PhysBody::GetPosition(G)))));
    }

    const float s = Dot(c, f.L[i]);
    // A tyre sliding sideways faster than 25 m/s (90 km/h) throws the rider.
    if (Abs(s) > 25.0f) Crash();
    const float l = Clamp(-hp[70] * s, -hp[71], hp[71]);

    Vec4 B(0, 0, 0, 0);
    // throttleSmoothed is negative here, so the impulse points backwards. Once the bike rolls back
    // with its rear spring loaded, the brake is left out and Resistance drives it in reverse.
    if (throttleSmoothed < 0.0f && (rearWheel.previousCompression <= 0.0011234f || forwardSpeed >= 0.0f)) {
        if (i == 0) {
            const float fs = Dot(c, f.F[0]);
            if (!(launch && fs < 0.4f)) {
                B = Mul(f.F[0], throttleSmoothed * hp[72]);
                // Rolling backwards, the front brake must push forwards to slow the bike.
                if (fs < 0.0f) B = B.NegateXyz();
            }
        } else {
            B = Mul(f.F[1], throttleSmoothed * hp[73]);
        }
    }
    if (i == 1 && throttleEffective > 0.0f) {
        // Full drive up to 19.4 m/s (70 km/h), then falling as 1 / speed: half at 38.9. Assigning
        // B also replaces the rear brake during a launch.
        const float k = Max(1.0f, forwardSpeed * 0.051428571f);
        B = Mul(f.F[1], hp[43] / k * throttleEffective * gearbox.Engagement() * driveFactor);
    }
    const bool damaged = WheelDamaged(i == 0 ? 2 : 3);
    if (damaged) B = Sub(B, Mul(f.F[i], forwardSpeed));

    // Grip rules.
    if (handbrake && f.x[1] > 0.0f && speed > 0.2f) {
        if (i == 1) {
            if (f.x[0] == 0.0f) {
                // Just under 1, because the steering and Resistance take exactly 1 to mean a
                // gripping tyre.
                rearGrip = 0.99f;
            } else {
                rearGrip = hp[78];
                if (speed < 2.0f) {
                    // Grip returns as the slide ends: at a speed of 1.5 it gains 0.5, up to the
                    // cap.
                    rearGrip += 2.0f - speed;
                    yawDamping = hp[122];
                }
                rearGrip = Min(rearGrip, 0.99f);
            }
            f.J = Sub(f.J, Mul(f.v, Abs(slipAngle) * hp[81]));
            // Dividing by speed makes this drag equally strong at any speed; the test for more
            // than 0.2 above keeps the division finite.
            f.J = Sub(f.J, Mul(f.v, hp[82] / speed));
        } else {
            yawDamping = 0.0f;
            frontGrip = 0.4f;
            if (steerInput == 0.0f) {
                frontGrip = 1.0f;
            } else if (SameSign(steerInput, f.y)) {
                // Steering further into the spin past 10 degrees of slip frees the front wheel;
                // steering against it sets a negative yawDamping instead.
                if (Abs(slipAngle) > 0.17453294f) frontGrip = 0.0f;
            } else {
                yawDamping = -10.0f;
            }
            if (speed < 2.0f) frontGrip = 1.0f;
        }
    }
    if (launch && f.x[1] > 0.0f && forwardSpeed >= 0.0f && speed < hp[86]) {
        yawDamping = 0.0f;
        // Measures the turning rate as a share of hp[124]. At 0.3 the rear grip is 0.5; under 0.2
        // it is 1 until the clamp makes it 0.7.
        const float k = Clamp(Abs(f.y) / hp[124], 0.0f, 1.0f);
        if (i == 1) B = Mul(B, 0.5f);
        frontGrip = 0.5f;
        rearGrip = 0.0f;
        if (k < 0.6f) rearGrip = 1.0f - k * 1.6666666f;
        if (k < 0.2f) rearGrip = 1.0f;
        if (i == 1 && Abs(steerState) >= 0.01f && SameSign(steerState, f.y)) rearGrip += Abs(steerState) * 0.5f;
        rearGrip = Clamp(rearGrip, 0.1f, 0.7f);
        if (throttleSmoothed < 0.0f) {
            frontGrip = 1.0f;
            rearGrip = 0.15f;
        }
        // Blends the launch grip in by launchInput: at 0.5 a grip of 0.7 becomes 0.85, at 0 it
        // stays 1.
        rearGrip = 1.0f - launchInput + rearGrip * launchInput;
    }
    if (i == 1 && damaged) {
        yawDamping = Min(yawDamping, hp[122] * 0.4f);
        if (!handbrake) {
            // A damaged rear tyre grips from 0.4 up to 1 when steering with the turn, but falls
            // towards 0.3 when steering against it.
            rearGrip = SameSign(steerInput, f.y) ? Abs(steerInput) * 0.6f + 0.4f : 0.4f - Abs(steerInput) * 0.1f;
        }
    }

    float ks = 1.0f;
    // 0.866 is the cosine of 30 degrees. On steeper ground of other surfaces, side grip and drive
    // fall with the cube of the normal's y: 0.8 leaves 0.512, so steep banks cannot be climbed at
    // full force. The spring is not reduced.
    if (wheel.surface != 0 && wheel.surface != 6 && wheel.surface != 23 && f.N[1].y <= 0.866f) {
        const float ny = Max(f.N[1].y, 0.0f);
        ks = ny * ny * ny;
    }
    const Vec4 lat = Mul(f.L[i], l * (i == 0 ? frontGrip : rearGrip));
    Vec4 W = Add(Mul(lat, ks), S);
    if (x > 0.0f) W = Add(W, Mul(B, ks));
    f.J = Add(f.J, W);
    const Vec4 r0 = RowOf(f.m, 0);
    // Only the part about the side row is kept: springs may pitch the bike but not roll or turn
    // it, which is left to the balance torques.
    f.A = Add(f.A, Mul(r0, Dot(Cross(f.r[i], S), r0)));
    if (i == 1 && f.x[1] > 0.0f && throttleEffective == 0.0f) f.A = Add(f.A, Mul(r0, Dot(Cross(f.r[1], B), r0)));
    // The side force likewise turns the bike only about the ground normal, so cornering grip
    // cannot tip it over.
    if (f.x[1] > 0.0f && x > 0.0f) f.A = Add(f.A, Mul(N, Dot(Cross(f.r[i], lat), N)));

    const float mass = PhysBody::GetMass(body_);
    if (PhysBody* G = f.G[i]; G != nullptr && mass > 0.0f) {
        const float ratio = PhysBody::GetMass(G) / mass;
        // Light bodies get a boosted share of the reaction: a mass ratio of 0.1 gives 3.24 x 0.1 =
        // 0.324, 0.5 gives 0.5, and 1 or more gives 1.
        const float j = Clamp(1.0f - ratio, 0.0f, 1.0f);
        // min (ratio, 1): a heavy body under the bike never takes more than the wheel impulse.
        const float scale = Max(4.0f * j * j, 1.0f) * Min(ratio, 1.0f);
        const Vec4 push = Mul(W, -scale);
        const Vec4 lever = Sub(f.H[i], *PhysBody::GetPosition(G));
        PhysBody::ApplyImpulseAtPoint(G, &push, &lever);
    }
}

void BikeDynamics::Resistance(Frame& f) {
    const float* hp = hp_;
    const Vec4 uf = RowOf(f.m, 2);
    if (forwardSpeed <= 0.0f && throttleEffective < 0.0f) {
        // Reverse drive fades as the bike nears -2.78 m/s (10 km/h) and vanishes there. It needs a
        // loaded rear wheel, not one that only touches.
        if (f.x[1] > kTouching) f.J = Sub(f.J, Mul(uf, (forwardSpeed + 2.777778f) * hp[95]));
    } else if (forwardSpeed < 0.0f ||
               (throttleEffective <= 0.0f && forwardSpeed <= kCreep && frontGrip == 1.0f && rearGrip == 1.0f)) {
        // Brings a coasting bike to rest. The grip test leaves out a bike that is being slid or
        // launched, which this would hold back.
        f.J = Sub(f.J, Mul(f.v, 40.0f));
    } else {
        // Drag with a part growing with the square of the speed and a constant part for rolling.
        const Vec4 D = Mul(uf, forwardSpeed * forwardSpeed * hp[97] * 0.0473f + hp[96]);
        f.J = forwardSpeed > 0.0f ? Sub(f.J, D) : Add(f.J, D);
    }
}
