// Rider states: the commands from every state, the crash entry point and the scripted stand
// transitions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dynamics/BikeDynamics.h"
#include "dynamics/kit/BikeKit.h"
#include "physics/PhysBody.h"

namespace {

constexpr float kBikeRiderRest = 0.363f;
// Degrees to radians: 12 * kDeg is about 0.2094, whose sine is about 0.208.
constexpr float kDeg = 0.017453292f;

// Returns a copy, so a matrix read before a step is not changed by that step.
Mat44 RiderBodyMatrix(BikeDynamics* bike) { return *PhysBody::GetMatrix(bike->GetPhysBody()); }

}  // namespace

// Runs each command from each of the eight states on one bike. The state is written back before
// every command, because the command before it has usually changed it.
TEST(BikeRider, CommandsFromEveryState) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeRiderRest, 0, 0));
    KitBikeVehicle* owner = scene.Owner(bike);
    // Per state 0..7: what Crash, BeginPark, SwitchStandSide (to the other side) leave.
    struct Row {
        // The row index is the starting state. Crash takes 0, 5, 6 and 7 to state 1 and leaves 1
        // to 4 as they are. BeginPark is refused in 1 and 2 only. SwitchStandSide starts from 7
        // only, which goes to 6.
        int32_t crash, park, switchSide;
    } rows[8] = {{1, 5, 0}, {1, 1, 1}, {2, 2, 2}, {3, 5, 3}, {4, 5, 4}, {1, 5, 5}, {1, 5, 6}, {1, 5, 6}};
    for (int32_t state = 0; state < 8; ++state) {
        const Row& row = rows[state];
        bike->riderState = state;
        // The lists grow over the whole loop, so each pass compares against the sizes it started
        // with.
        const size_t events = owner->riderEvents.size(), notices = scene.lists.notified.size();
        bike->Crash();
        EXPECT_EQ(bike->riderState, row.crash) << state;
        // The rider event and the notice go out only when the crash really changes the state. A
        // second Crash in state 1 sends nothing.
        const bool crashed = state == 0 || state >= 5;
        EXPECT_EQ(owner->riderEvents.size() - events, crashed ? 1u : 0u) << state;
        EXPECT_EQ(scene.lists.notified.size() - notices, crashed ? 1u : 0u) << state;
        if (crashed) {
            EXPECT_EQ(owner->riderEvents.back(), std::make_pair(4, 0)) << state;
            // The list receives the address of the controllerKey field, not the value stored in
            // it.
            EXPECT_EQ(scene.lists.notified.back(), static_cast<void*>(&bike->controllerKey)) << state;
        }
        bike->riderState = state;
        bike->standSide = 0;
        bike->BeginPark(1);
        EXPECT_EQ(bike->riderState, row.park) << state;
        // A refused park must leave the side alone too: from 1 and 2 it stays 0, otherwise it
        // becomes 1.
        EXPECT_EQ(bike->standSide, state == 1 || state == 2 ? 0 : 1) << state;
        bike->riderState = state;
        bike->standSide = 1;
        bike->SwitchStandSide(0);
        EXPECT_EQ(bike->riderState, row.switchSide) << state;
        bike->riderState = state;
        bike->standSide = 1;
        // Asking for the side already held does nothing, even in state 7, where the other side
        // would start a switch.
        bike->SwitchStandSide(1);  // the side already held
        EXPECT_EQ(bike->riderState, state) << state;
        bike->riderState = state;
        bike->BeginStandUp(0);
        EXPECT_EQ(bike->riderState, 4) << state;
        bike->riderState = state;
        bike->KnockOver(1);
        EXPECT_EQ(bike->riderState, 3) << state;
        bike->riderState = state;
        // All three steering values start at 0.5, so each one is seen to move to -1.
        bike->steerInput = bike->steerState = bike->turnDemand = 0.5f;
        bike->CrashFullLock();
        EXPECT_EQ(bike->steerInput, -1.0f) << state;
        EXPECT_EQ(bike->steerState, -1.0f) << state;
        EXPECT_EQ(bike->turnDemand, -1.0f) << state;
        bike->riderState = state;
        bike->SetEngineOn(1);
        EXPECT_EQ(bike->riderState, 0) << state;
        EXPECT_EQ(bike->engineOn, 1) << state;
        // Switching the engine off does not undo the state: the bike stays in 0 and no park is
        // started.
        bike->SetEngineOn(0);
        EXPECT_EQ(bike->riderState, 0) << state;
    }
    // No rider: the lists are still told.
    owner->hasRider = false;
    // Without a rider no event is sent to the owner, but the state still goes to 1.
    const size_t events = owner->riderEvents.size();
    bike->riderState = 0;
    bike->Crash();
    EXPECT_EQ(owner->riderEvents.size(), events);
    EXPECT_EQ(bike->riderState, 1);
}

// Each reason to refuse is set alone and cleared before the next, so every refusal has a single
// cause. The final call has none of them and must go through.
TEST(BikeRider, KnockOverIsRefusedWithADetachedWheelOrSunk) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeRiderRest, 0, 0));
    KitBikeVehicle* owner = scene.Owner(bike);
    bike->riderState = 2;
    owner->detached[2] = 1;
    bike->KnockOver(1);
    EXPECT_EQ(bike->riderState, 2);
    owner->detached[2] = 0;
    owner->detached[3] = 1;
    bike->KnockOver(1);
    EXPECT_EQ(bike->riderState, 2);
    owner->detached[3] = 0;
    bike->sunk = 1;
    bike->KnockOver(1);
    EXPECT_EQ(bike->riderState, 2);
    bike->sunk = 0;
    // Set to the opposite side first, so that the 0 checked below has to come from KnockOver.
    bike->standSide = 1;
    bike->KnockOver(0);
    EXPECT_EQ(bike->riderState, 3);
    EXPECT_EQ(bike->standSide, 0);
    EXPECT_EQ(bike->gearbox.gear(), 1);
}

// Each transition ends on the sub-update where transitionTicks x rate reaches 1, ends in its
// state, at its target lean, with the rear wheel's x and z where they were.
TEST(BikeRider, TransitionsEndOnTimeWithTheRearWheelHeld) {
    struct Case {
        const char* name;
        int32_t state, end, steps;
        // Side 0 leans positive and side 1 negative. For example, parking on side 1 ends at
        // -sin(12 degrees), about -0.208.
        float lean;  // R0.y at the end
    } cases[] = {
        {"stand up", 4, 0, 8, std::sin(12 * kDeg)},
        {"park", 5, 7, 8, -std::sin(12 * kDeg)},
        {"switch side", 6, 7, 10, std::sin(30 * kDeg)},
        {"knock over", 3, 7, 19, -std::sin(15 * kDeg)},
    };
    for (const Case& c : cases) {
        KitBikeScene scene;
        // Placed off the origin and with a yaw, so a turn about the wrong point would show up as
        // movement of the rear wheel in x and z.
        BikeDynamics* bike = scene.AddBike(Vec4(2, kBikeRiderRest, 1, 0), 0.4f);
        Vec4 zero(0, 0, 0, 0);
        if (c.state == 4) bike->BeginStandUp(0);
        if (c.state == 5) bike->BeginPark(1);
        // A switch starts only towards the side not held, so this row relies on a new bike not
        // standing on side 0.
        if (c.state == 6) bike->SwitchStandSide(0);
        if (c.state == 3) bike->KnockOver(1);
        ASSERT_EQ(bike->riderState, c.state) << c.name;
        EXPECT_EQ(bike->transitionTicks, 0.0f);
        for (int n = 1; n <= c.steps; ++n) {
            // Keep the body still so that only the transition moves it.
            PhysBody::SetLinearVelocity(bike->GetPhysBody(), &zero);
            PhysBody::SetAngularVelocity(bike->GetPhysBody(), &zero);
            // The rear wheel's point in the body's frame, read anew for each step. The same point
            // is transformed before and after the step, so any difference comes from the body's
            // movement.
            const Vec4 q = bike->WheelReferencePoint(1);
            const Vec4 before = Mat44::TransformPoint(RiderBodyMatrix(bike), q);
            bike->RidingStep();
            // The end state must appear on the last step exactly: a stand-up is still in state 4
            // after step 7 and in state 0 after step 8.
            EXPECT_EQ(bike->riderState, n < c.steps ? c.state : c.end) << c.name << " step " << n;
            const Vec4 after = Mat44::TransformPoint(RiderBodyMatrix(bike), q);
            EXPECT_NEAR(after.x, before.x, 1e-4f) << c.name << " step " << n;
            EXPECT_NEAR(after.z, before.z, 1e-4f) << c.name << " step " << n;
            if (c.state != 6) {
                // The limit is 25 degrees in radians, with a little room for rounding.
                EXPECT_LE(std::fabs(bike->GetSteeringAngle()), 0.4363324f);
            }
        }
        EXPECT_NEAR(RiderBodyMatrix(bike).m[0][1], c.lean, 1e-3f) << c.name;
        if (c.state == 4) {
            EXPECT_NEAR(bike->scriptedBarAngle, 0.0f, 1e-6f);
        } else if (c.state == 5) {
            // A park on side 1 leaves the bars turned 25 degrees to the negative side, while a
            // stand-up brings them back to straight.
            EXPECT_NEAR(bike->scriptedBarAngle, -0.4363323f, 1e-6f);
        }
    }
}

TEST(BikeRider, KnockOverTargetsTheGroundFrameOrTheUprightHeading) {
    {  // Both probes hit flat ground: upright with the wheels' line as forward.
        KitBikeScene scene;
        BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeRiderRest, 0, 0), 0.0f);
        // A roll about z of 0.6 radians, because a quaternion holds half the angle. The target
        // must not contain this tilt: its lean is the 15 degrees of the knock-over alone.
        const Quat tilted(0.0f, 0.0f, std::sin(0.3f), std::cos(0.3f));
        PhysBody::SetOrientation(bike->GetPhysBody(), &tilted);
        bike->KnockOver(0);
        const Mat44 target = Mat44::FromQuatTranslation(bike->targetOrientation, 0, 0, 0);
        EXPECT_NEAR(target.m[0][1], std::sin(15 * kDeg), 1e-4f);
        EXPECT_NEAR(target.m[2][2], 1.0f, 1e-3f);
    }
    {  // In the air (no ground): the world-upright frame with the bike's heading.
        KitBikeScene scene;
        BikeDynamics* bike = scene.AddBike(Vec4(0, 40, 0, 0), 0.5f);
        KitGround::NoGround();
        bike->KnockOver(1);
        const Mat44 target = Mat44::FromQuatTranslation(bike->targetOrientation, 0, 0, 0);
        EXPECT_NEAR(target.m[0][1], -std::sin(15 * kDeg), 1e-4f);
        // The forward row keeps the yaw of 0.5, so its x is sin(0.5), about 0.479, and its y of 0
        // means that the target has no pitch.
        EXPECT_NEAR(target.m[2][0], std::sin(0.5f), 1e-3f);
        EXPECT_NEAR(target.m[2][1], 0.0f, 1e-4f);
    }
}

TEST(BikeRider, EngineOnEndsATransitionWhereItIs) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeRiderRest, 0, 0));
    bike->BeginPark(0);
    // A park takes 8 steps, so after 4 the body is partly leaned over.
    for (int n = 0; n < 4; ++n) bike->RidingStep();
    const Quat mid = *PhysBody::GetOrientation(bike->GetPhysBody());
    bike->SetEngineOn(1);
    EXPECT_EQ(bike->riderState, 0);
    const Quat now = *PhysBody::GetOrientation(bike->GetPhysBody());
    // Compared exactly: starting the engine changes the state but must not turn the body. The
    // check below makes sure there was a lean to keep.
    EXPECT_EQ(now.z, mid.z);
    EXPECT_GT(std::fabs(now.z), 0.01f);
    // A crash during a park or a side switch ends it.
    bike->BeginPark(1);
    bike->Crash();
    EXPECT_EQ(bike->riderState, 1);
}

// Fallen, the scripted bar angle creeps to full lock on the side the bike lies on, and a
// knock-over continues from it.
TEST(BikeRider, WreckBarAngleCreepsToFullLock) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeRiderRest, 0, 0));
    // A roll of 1.4 radians, about 80 degrees, which puts R0.y at sin(1.4), about 0.985.
    const Quat lying(0.0f, 0.0f, std::sin(0.7f), std::cos(0.7f));  // R0.y > 0
    PhysBody::SetOrientation(bike->GetPhysBody(), &lying);
    bike->riderState = 1;
    // Ten steps are enough to reach the 25 degree lock, and the angle must not go past it.
    for (int n = 0; n < 10; ++n) bike->FallenStep();
    EXPECT_NEAR(bike->scriptedBarAngle, 0.4363323f, 1e-6f);
    EXPECT_EQ(bike->GetSteeringAngle(), bike->barAngle);  // not seen in state 1
    bike->KnockOver(1);
    bike->RidingStep();
    // The first step takes 0.08 off the angle the wreck left, giving about 0.356. If KnockOver
    // reset the bars, the step would start from 0 instead.
    EXPECT_NEAR(bike->scriptedBarAngle, 0.4363323f - 0.08f, 1e-6f);
}

// A sleeping bike knocked over wakes and plays the fall: stand transitions count as activity.
TEST(BikeRider, KnockOverWakesASleepingBike) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikeRiderRest, 0, 0));
    // The loop is bounded, so a bike that does not fall asleep fails the assertion below instead
    // of hanging the test.
    for (int t = 0; t < 400 && bike->sleepState != 2; ++t) scene.Tick();
    ASSERT_EQ(bike->sleepState, 2);
    bike->KnockOver(1);
    for (int t = 0; t < 10; ++t) scene.Tick();
    EXPECT_EQ(bike->sleepState, 0);
    // A knock-over starts with transitionTicks at 0, so a value above 0 shows that its steps are
    // really being run and not only that the bike is awake.
    EXPECT_GT(bike->transitionTicks, 0.0f);
    // More than enough ticks for the fall to finish, after which the bike is in state 7.
    for (int t = 0; t < 120; ++t) scene.Tick();
    EXPECT_EQ(bike->riderState, 7);
}
