// The motorbike's rider states: the crash entry point, the rider commands and the start and
// target orientations of the stand transitions.
#include <cmath>

#include "dynamics/BikeDynamics.h"
#include "dynamics/BikeMath.h"
#include "dynamics/BikeServices.h"
#include "physics/PhysBody.h"

using namespace bike;

namespace {

constexpr float kSwitchLean = 0.5235988f;  // (3 + 12) x 2 degrees
constexpr float kKnockLean = 0.2617994f;   // 12 + 3 degrees

// The rotation about the local z axis by angle.
Quat RollBy(float angle) { return Quat(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)); }

// The order of the factors matters: both callers pass the orientation first and the roll second.
Quat Compose(const Quat& p, const Quat& q) {
    Quat r;
    r.Multiply(p, q);
    return r;
}

}  // namespace

// States 1 to 4 return at once, so the several crash tests of one sub-update raise the rider event
// and the list notification only once. The state is set before the calls, so a callback that
// crashes the bike again also returns here.
void BikeDynamics::Crash() {
    if (riderState >= 1 && riderState <= 4) return;
    riderState = 1;
    DynamicsOwnerQueries* q = GetDynamicsOwnerQueries();
    if (q != nullptr && controller_ != nullptr) {
        if (RiderEvents* rider = q->GetRider(controller_)) rider->OnRiderEvent(4, 0);
    }
    if (EntityListNotifier* lists = EntityListNotifier::Live()) lists->NotifyAllB(&controllerKey);
}

// The target is relative to the pose at this moment, so the transition adds its angle to whatever
// lean the bike has. RidingStep then calls PlayTransition while the state is 3 to 6.
void BikeDynamics::StartTransition(int32_t state, float angle) {
    riderState = state;
    transitionTicks = 0.0f;
    startOrientation.FromMatrix(*PhysBody::GetMatrix(body_));
    targetOrientation = Compose(startOrientation, RollBy(angle));
}

// Uses the opposite sign to BeginPark for the same standSide, so it undoes the 12 degrees that
// parking added.
void BikeDynamics::BeginStandUp(int32_t) { StartTransition(4, standSide ? kStandLean : -kStandLean); }

void BikeDynamics::BeginPark(int32_t side) {
    // A wreck cannot be parked; without this the transition would overwrite its crashed state.
    if (riderState == 1 || riderState == 2) return;
    standSide = side != 0 ? 1 : 0;
    StartTransition(5, standSide ? -kStandLean : kStandLean);
}

void BikeDynamics::SwitchStandSide(int32_t side) {
    const uint8_t wanted = side != 0 ? 1 : 0;
    // Works only from state 7, and asking for the side already in use does nothing, so the lean is
    // not added twice.
    if (riderState != 7 || wanted == standSide) return;
    standSide = wanted;
    StartTransition(6, standSide ? -kSwitchLean : kSwitchLean);
}

void BikeDynamics::CrashFullLock() {
    Crash();
    // Set even when Crash returned early; all three are needed, since the filtered values would
    // otherwise only creep towards the input.
    steerInput = steerState = turnDemand = -1.0f;
}

void BikeDynamics::SetEngineOn(uint8_t flag) {
    engineOn = flag;
    // Switching on ends any stand state; switching off leaves the rider state alone.
    if (flag) riderState = 0;
}

// Unlike StartTransition, the target is built from the ground under the wheels and not from the
// current lean, so the bike ends 15 degrees from upright however it stood before.
void BikeDynamics::KnockOver(int32_t flag) {
    if (WheelDetached(2) || WheelDetached(3) || sunk) return;
    standSide = flag != 0 ? 1 : 0;
    gearbox.Reset();
    transitionTicks = 0.0f;
    riderState = 3;
    const Mat44 m = *PhysBody::GetMatrix(body_);
    startOrientation.FromMatrix(m);
    const uint16_t mask = RayMask();
    Vec4 H[2];
    bool hit[2];
    for (int32_t i = 0; i < 2; ++i) {
        const Vec4 p = Mat44::TransformPoint(m, WheelReferencePoint(i));
        Vec4 normal;
        PhysBody* ground = nullptr;
        bool seeThrough = false;
        BikeWheel& wheel = i == 0 ? frontWheel : rearWheel;
        // The false flag leaves out the orientation crash test, so probing a steeply leaning bike
        // throws nobody off.
        hit[i] = ProbeWheel(m, p, &normal, &H[i], &ground, i, false, &wheel.surface, &seeThrough, mask);
    }
    Vec4 S, U, F;
    if (hit[0] && hit[1]) {
        // From the rear contact to the front one, so the frame follows the slope. For F = (0, 0,
        // 1) the cross product gives U = (0, -1, 0), which is flipped to point up, and S becomes
        // (1, 0, 0).
        Vec4 d = Sub(H[0], H[1]);
        F.Normalise(d);
        Vec4 h;
        h.Normalise(Vec4(F.x + 10.0f, 0.0f, F.z + 1.0f, 0.0f));
        U.Normalise(Cross(h, F));
        if (U.y < 0.0f) U = U.NegateXyz();
        S.Normalise(Cross(U, F));
    } else {
        // Without two contacts the ground counts as level and only the heading is kept. A bike
        // pointing straight up or down has no heading, so world x serves as its side.
        U = Vec4(0, 1, 0, 0);
        const Vec4 side = Cross(U, RowOf(m, 2));
        if (side.Length() < 0.01f) S = Vec4(1, 0, 0, 0);
        else S.Normalise(side);
        F = Cross(S, U);
    }
    Mat44 frame = Mat44::Identity();
    frame.SetRow(0, S);
    frame.SetRow(1, U);
    frame.SetRow(2, F);
    Quat upright;
    upright.FromMatrix(frame);
    targetOrientation = Compose(upright, RollBy(standSide ? -kKnockLean : kKnockLean));
}
