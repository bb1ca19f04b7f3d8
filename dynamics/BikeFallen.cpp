// The riderless motorbike (rider states 1 and 2): the riding step's probes and suspension with
// weak symmetric tyre forces, damping, the tip-over of a wreck on its nose or tail and rest.
#include "dynamics/BikeDynamics.h"
#include "dynamics/BikeMath.h"
#include "physics/PhysBody.h"

using namespace bike;

namespace {

constexpr float kRestSpeed = 0.5555556f;  // 2 km/h

// The cut to zero is needed because scaling alone never gets there. A speed of 1 takes 59 calls to
// fall below 0.05 and stop.
void SpinDown(float* contactSpeed) {
    *contactSpeed *= 0.95f;
    if (Abs(*contactSpeed) < 0.05f) *contactSpeed = 0.0f;
}

}  // namespace

// Collects a linear impulse J and an angular impulse A from gravity, suspension, tyres and
// damping, then applies both once at the end. Unlike RidingStep it has no drive, brake or balance
// torques.
void BikeDynamics::FallenStep() {
    const float* hp = hp_;
    slipAngle = 0.0f;
    // Puts both limits back to the base value LimitedStep works from, so no limit from before the
    // crash survives.
    steerRateLimit = turnRateLimit = hp[113];
    Frame f = ProbeFrame(false);
    const Vec4 r1 = RowOf(f.m, 1), r2 = RowOf(f.m, 2), r3 = RowOf(f.m, 3);

    forwardSpeed = Dot(f.v, f.F[1]);
    speed = f.v.Length();
    // Nothing in this step leads back from state 2 to 1, so a wreck nudged after coming to rest
    // stays in state 2.
    if (riderState == 1 && Abs(forwardSpeed) < kRestSpeed && speed < kRestSpeed) riderState = 2;
    const float mass = PhysBody::GetMass(body_);
    f.J.y += mass * 0.04f * (f.x[0] == 0.0f && f.x[1] == 0.0f ? hp[141] : hp[140]);

    if (f.x[0] > 0.0f || f.x[1] > 0.0f) {
        for (int32_t i = 0; i < 2; ++i) {
            if (WheelDetached(i == 0 ? 2 : 3)) continue;
            BikeWheel& wheel = i == 0 ? frontWheel : rearWheel;
            // The change since the last sub-update stands in for the damper's speed; the cap of
            // 0.06 stops a hard landing from producing a huge impulse. Max below keeps the spring
            // from pulling the wreck to the ground.
            const float d = Clamp(f.x[i] - wheel.compression, -0.06f, 0.06f);
            const Vec4 S = Mul(f.N[i], Max(hp[2] * d + hp[1] * f.x[i], 0.0f));
            const Vec4 c = Add(f.v, Cross(f.w, f.r[i]));
            // The cap is a quarter of the one in WheelForces, so a wreck slides sideways more
            // easily than a ridden bike.
            const float l = Clamp(-Dot(c, f.L[i]) * hp[70], -0.25f * hp[71], 0.25f * hp[71]);
            const Vec4 lat = Mul(f.L[i], l);
            const Vec4 B = WheelDamaged(i == 0 ? 2 : 3) ? Mul(f.F[i], -forwardSpeed) : Vec4(0, 0, 0, 0);
            if (f.x[i] > 0.0f) {
                f.J = Add(f.J, Add(Add(lat, S), B));
                f.A = Add(f.A, Cross(f.r[i], S));
                f.A = Add(f.A, Cross(f.r[i], Mul(lat, 0.5f)));
            }
        }
        // True for a wreck balanced on its nose or tail. The torque about the rear wheel's forward
        // axis grows from 0 at r1.y = 0.2 to 33.3 at 0 and stops at 100; the steering angle picks
        // the side.
        if (r1.y < 0.2f && Abs(r2.y) > 0.8f) {
            float t = Min((r1.y - 0.2f) * -166.66667f, 100.0f);
            if (frontSteerAngle < 0.0f) t = -t;
            f.A = Add(f.A, Mul(f.F[1], t));
        }
        // Stored only after the loop, which needs the previous compressions for the damper.
        frontWheel.compression = f.x[0];
        rearWheel.compression = f.x[1];
        f.A = Sub(f.A, Mul(f.w, hp[126]));
        f.J = Sub(f.J, Mul(f.v, hp[127]));
        if (frontWheel.compression < 0.1f) SpinDown(&frontWheel.contactSpeed);
        if (rearWheel.compression < 0.1f) SpinDown(&rearWheel.contactSpeed);
        groundedHeight = r3.y;
        previousVelocity = f.v;
    } else {
        // Limits how high a wreck can be thrown. More than 4 above its last grounded height any
        // upward speed is countered; below that only the part over 9, so 11 counts as 2.
        if (r3.y - groundedHeight > 4.0f && f.v.y > 0.0f) f.J.y -= f.v.y * hp[0];
        else if (f.v.y > 9.0f) f.J.y -= (f.v.y - 9.0f) * hp[0];
        frontWheel.compression = rearWheel.compression = 0.0f;
        SpinDown(&frontWheel.contactSpeed);
        SpinDown(&rearWheel.contactSpeed);
        f.J = Sub(f.J, Mul(f.v, hp[127]));
        f.A = Sub(f.A, Mul(f.w, hp[126]));
        previousVelocity = f.v;
    }
    // The wreck is riderless already: the depth is not tested.
    WaterStep(f, false);
    PhysBody::ApplyImpulse(body_, &f.J, &f.A);
    // The bars fall towards the side the wreck leans to, 0.08 a step, and reach the stop from the
    // centre in six steps.
    const float bar = scriptedBarAngle + (f.m.m[0][1] > 0.0f ? 0.08f : -0.08f);
    scriptedBarAngle = Clamp(bar, -kBarScale, kBarScale);
}
