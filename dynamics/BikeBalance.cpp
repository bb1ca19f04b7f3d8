// The motorbike's riding step, second half: impact tests, lean control, rider pitch, rate
// limits and damping, water, the airborne branch and the stand transitions.
#include "core/Matrix.h"
#include "core/ScalarMath.h"
#include "dynamics/BikeDynamics.h"
#include "dynamics/BikeMath.h"
#include "dynamics/BikeServices.h"
#include "physics/PhysBody.h"

using namespace bike;

namespace {

constexpr float kMaxLeanError = 0.40142575f;  // 23 degrees
// 0.5 / 3.6: half a kilometre per hour in metres per second.
constexpr float kHalfKmh = 0.13888889f;

}  // namespace

// Splits a into its part along n and the rest, caps only the part along n and keeps its sign. n
// must have unit length for the split to hold.
Vec4 BikeDynamics::LimitYawImpulse(const Vec4& a, const Vec4& n) {
    const float d = Dot(a, n);
    if (Abs(d) <= kYawImpulseLimit) return a;
    return Add(Sub(a, Mul(n, d)), Mul(n, d > 0.0f ? kYawImpulseLimit : -kYawImpulseLimit));
}

// Compares the velocity with the one stored at the end of the last step, axis by axis, so it must
// run before previousVelocity is overwritten.
void BikeDynamics::ImpactTests(const Frame& f) {
    const Vec4 d = Sub(f.v, previousVelocity);
    const Vec4 r0 = RowOf(f.m, 0), r1 = RowOf(f.m, 1), r2 = RowOf(f.m, 2);
    const float side = Abs(Dot(d, r0)), up = Abs(Dot(d, r1)), fwd = Abs(Dot(d, r2));
    const bool parked = riderState == 7;
    if (fwd > (parked ? hp_[128] * 0.25f : hp_[128])) Crash();
    if (side > (parked ? 1.75f : 7.0f)) Crash();
    // A raised nose lowers the limit for hits along the body's up axis: r2.y of 0.5 gives 5.775,
    // and straight up gives 1.05.
    const float upLimit = r2.y > 0.4f ? 10.5f - r2.y * 9.45f : 10.5f;
    if (up > upLimit) Crash();
}

void BikeDynamics::GroundedTorques(Frame& f) {
    const float* hp = hp_;
    const Vec4 r0 = RowOf(f.m, 0), r1 = RowOf(f.m, 1), r2 = RowOf(f.m, 2), r3 = RowOf(f.m, 3);
    const Vec4 N1 = f.N[1], L1 = f.L[1], F1 = f.F[1];

    // States 3 to 6 are left out because PlayTransition sets their orientation directly.
    if (riderState < 3 || riderState > 6) {
        float T = hp[108] * steerState;
        bool assist = false;
        float c = 0.0f;
        if (rearGrip < 1.0f && forwardSpeed > 0.0f && f.x[1] > 0.0f) {
            const float k = Clamp(f.y / hp[124], -1.0f, 1.0f);
            // Lean target against the current yaw rate, reaching full size hp[108] once f.y
            // reaches hp[124].
            c = -k * hp[108];
            bool done = false;
            if (handbrake && (Abs(T) < Abs(c) || !SameSign(c, T))) {
                c *= 0.7f;
                if (speed < 5.0f) c *= speed * 0.2f;
                T = c;
                assist = done = true;
            }
            if (!done && (launch || Abs(T) < Abs(c) || !SameSign(c, T))) {
                c *= 0.8f;
                // launchInput weighs the two targets: 0 mixes them evenly, 1 takes c alone.
                T = (0.5f + 0.5f * launchInput) * c + (0.5f - 0.5f * launchInput) * T;
                assist = true;
            }
        }
        float lean = (hp[109] * throttleEffective + 1.0f) * T;
        if (f.x[0] <= 0.0f || f.x[1] <= 0.0f) lean *= Max(hp[110] - Abs(r2.y), 0.0f);
        // Steering leans the bike only when it rolls forward, growing linearly up to hp[111].
        // restLean is added afterwards so that this fade does not remove it.
        if (forwardSpeed <= 0.0f) lean = 0.0f;
        else if (forwardSpeed < hp[111]) lean = lean * forwardSpeed / hp[111];
        lean += restLean;
        // On the other stand side the doubled term flips restLean, which was already added, so
        // both sides mirror each other.
        if (riderState == 7) lean = standSide ? lean - kStandLean : lean + kStandLean - 2.0f * restLean;
        if (assist && riderState == 0) lean = c;
        // r0.y is the sine of the present lean; the clamp bounds the righting torque however far
        // the bike has tipped.
        const float e = Clamp(lean - r0.y, -kMaxLeanError, kMaxLeanError);
        f.A = Add(f.A, Mul(r2, e * hp[112]));
    }

    if (r1.y > 0.0f || r2.y > 0.0f) f.A = Add(f.A, Mul(r0, pitchInput * hp[98]));
    if (f.a > 0.0f) {
        const float a = Min(f.a, hp[99]);
        const float s = Clamp(forwardSpeed * 0.11999999f, 0.0f, 1.0f);
        const float m = (a / hp[99]) * (hp[101] - r2.y) * s * hp[100];
        // Pulling pitchInput from 0 to -1 moves t from -hp[102] * m to -m; positive input stays at
        // -hp[102] * m.
        float t = pitchInput < 0.0f ? ((1.0f - hp[102]) * pitchInput - hp[102]) * m : -(m * hp[102]);
        if (WheelDamaged(3)) t *= 0.3f;
        f.A = Add(f.A, Mul(r0, t));
    }
    const float pr = Dot(f.w, r0);
    if (throttleInput == 0.0f && f.x[0] == 0.0f && f.x[1] > 0.0f && pr <= 0.0f)
        f.A = Sub(f.A, Mul(r0, (1.0f - r2.y) * pr * hp[103]));
    if (f.a < 0.0f && throttleInput < 0.0f && forwardSpeed > 0.0f) {
        const float a = Max(f.a, hp[105]);
        float b = (a / hp[105]) * hp[104];
        // Input 0 leaves the share hp[107], 1 the whole, 0.5 the midpoint.
        if (pitchInput > 0.0f && frontWheel.contactSpeed > 1.0f) b *= hp[107] + (1.0f - hp[107]) * pitchInput;
        if (pitchInput <= 0.0f) b *= hp[107];
        const float k = Max((hp[106] - forwardSpeed) / hp[106], 0.0f);
        f.A = Add(f.A, Mul(r0, b * k * (1.0f - Abs(steerState))));
    }

    float y = f.y, p = f.p;
    const bool yawClamped = y < -hp[124] || y > hp[124];
    const bool pitchClamped = p < -4.0f || p > 4.0f;
    y = Clamp(y, -hp[124], hp[124]);
    p = Clamp(p, -4.0f, 4.0f);
    // Past a limit the angular velocity is rebuilt from its three parts with yaw and pitch
    // clamped. The damping below uses the clamped values too.
    if (yawClamped || pitchClamped) {
        const Vec4 w2 = Add(Add(Mul(F1, f.q), Mul(N1, y)), Mul(L1, p));
        // Momentum I w' with I the inverse of the world inverse inertia.
        PhysBody::SetAngularVelocity(body_, &w2);
    }
    // At the yaw limit, torque that would speed the turn up is removed, while torque against it
    // stays.
    if (yawClamped && SameSign(Dot(f.A, N1), y) && Dot(f.A, N1) != 0.0f) f.A = Sub(f.A, Mul(N1, Dot(f.A, N1)));
    f.A = LimitYawImpulse(f.A, N1);
    if (p < 0.0f && f.x[1] > 0.0f && f.x[0] < kTouching) {
        // Damping is tripled while the front is up and the pitch rate negative; pitchInput of -1
        // brings it back to 3 - 2 = 1.
        const float h = pitchInput < 0.0f ? 3.0f + 2.0f * pitchInput : 3.0f;
        f.A = Sub(f.A, Mul(L1, hp[120] * p * h));
    } else {
        f.A = Sub(f.A, Mul(L1, hp[120] * p));
    }
    f.A = Sub(f.A, Mul(N1, y * yawDamping));
    f.A = Sub(f.A, Mul(F1, hp[121] * f.q));

    frontGrip = 1.0f;
    // Grip, rate limits and yaw damping recover a little each step, so a loss set elsewhere fades
    // out gradually.
    rearGrip = Min(rearGrip + hp[129], 1.0f);
    steerRateLimit = Clamp(steerRateLimit * hp[114], -hp[115], hp[115]);
    turnRateLimit = Clamp(turnRateLimit * hp[114], -hp[115], hp[115]);
    yawDamping = Min(Max(yawDamping, 0.0f) + hp[123], hp[122]);
    // Tests rearGrip after the recovery above; the result takes effect in the next step's lean.
    restLean = throttleEffective == 0.0f && Abs(forwardSpeed) <= kHalfKmh && rearGrip == 1.0f && f.x[1] > 0.0f
                   ? -kRestLean
                   : 0.0f;
    groundedHeight = r3.y;
    previousVelocity = f.v;
}

void BikeDynamics::WaterStep(Frame& f, bool testDepth) {
    submergedCount = 0;
    Vec4 J2(0, 0, 0, 0), A2(0, 0, 0, 0);
    const float depth = waterSupport.Apply(&J2, &A2, f.seeThrough, &submergedCount);
    // The owner hears of the sinking before Crash runs, and the water forces are still added
    // afterwards.
    if (testDepth && depth > 0.1f) {
        sunk = 1;
        DynamicsOwnerQueries* q = GetDynamicsOwnerQueries();
        if (q != nullptr && controller_ != nullptr) q->OnSunk(controller_);
        Crash();
    }
    f.J = Add(f.J, J2);
    f.A = Add(f.A, A2);
}

void BikeDynamics::AirborneBranch(Frame& f) {
    const float* hp = hp_;
    const Vec4 r0 = RowOf(f.m, 0), r1 = RowOf(f.m, 1);
    // hp[0] is the mass. Over 4 above the last grounded height the whole climb is taken away;
    // lower down only the part above 9, so 11 loses 2.
    if (f.m.m[3][1] - groundedHeight > 4.0f && f.v.y > 0.0f) f.J.y -= f.v.y * hp[0];
    else if (f.v.y > 9.0f) f.J.y -= (f.v.y - 9.0f) * hp[0];
    f.A = Add(f.A, Mul(r0, pitchInput * hp[98]));
    f.A = Add(f.A, Mul(r1, steerState * hp[98] * -0.3f));
    frontWheel.compression = rearWheel.compression = 0.0f;
    f.A = Sub(f.A, Mul(f.w, hp[125]));
    // Kept up to date in flight, so that a landing is judged by one step's change alone.
    previousVelocity = f.v;
    WaterStep(f, true);
}

void BikeDynamics::PlayTransition(const Mat44& m) {
    const float rate = riderState == 3 ? 0.057142857f : (riderState == 6 ? 0.12f : 0.15f);
    // Counted from zero, h reaches 1 at tick 18 in state 3, 9 in state 6 and 7 in the others.
    const float h = Min(transitionTicks * rate, 1.0f);
    const Vec4 q = WheelReferencePoint(1);
    const Vec4 before = Mat44::TransformPoint(m, q);
    const Quat orientation = Quat::Slerp(startOrientation, targetOrientation, h);
    PhysBody::SetOrientation(body_, &orientation);
    const Vec4 after = Mat44::TransformPoint(*PhysBody::GetMatrix(body_), q);
    const Vec4* at = PhysBody::GetPosition(body_);
    // Shifts the body so that the wheel reference point keeps its x and z: the bike turns about
    // that point instead of its origin. Height is left alone.
    const Vec4 moved(at->x - (after.x - before.x), at->y, at->z - (after.z - before.z), at->w);
    PhysBody::SetPosition(body_, &moved);
    if (riderState == 4) scriptedBarAngle = (h - 1.0f) * kBarScale;
    else if (riderState == 5) scriptedBarAngle = -(h * kBarScale);
    else if (riderState == 3) scriptedBarAngle = Max(scriptedBarAngle - 0.08f, -kBarScale);
    // State 4 ends in riding (0), the others parked (7).
    if (h >= 1.0f) riderState = riderState == 4 ? 0 : 7;
    transitionTicks += 1.0f;
}
