/*
 * Checks BikeDynamics on its own, mostly through a KitBikeScene that adds a bike and gives access
 * to its owner. Many tests write the bike's public fields directly and then call one query or one
 * Step, so the expected value follows from the numbers set just above it. Where the inputs must
 * survive a Step, the accumulator is set to -1 so that no sub-update recomputes them. The sleep
 * test instead runs whole scene ticks, and the owner's held and consent flags decide there and in
 * the body state test whether a change is allowed. Checks within a test share one bike, so their
 * order matters.
 */
#include "dynamics/BikeDynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dynamics/kit/BikeKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"

namespace {

constexpr float kRest = 0.363f;  // the body's height with both springs carrying it

const PhysDynState& Dyn(BikeDynamics* bike) { return bike->GetPhysBody()->dyn; }

}  // namespace

TEST(BikeDynamics, CreationIsParkedWithTheModelsNodes) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kRest, 0, 0));
    ASSERT_NE(bike, nullptr);
    // A new bike starts in rider state 7 and mode 2; later tests rely on this, for example to get
    // the scripted bar angle without setting a state.
    EXPECT_EQ(bike->riderState, 7);
    EXPECT_EQ(bike->GetRiderState(), 7);
    EXPECT_EQ(bike->GetRiderMode(), 2);
    EXPECT_EQ(bike->restLean, 0.05235988f);
    EXPECT_TRUE(bike->IsStationary());
    EXPECT_EQ(bike->standSide, 1);
    EXPECT_EQ(PhysBody::GetCollisionGroup(bike->GetPhysBody()), 1);
    EXPECT_EQ(PhysBody::GetMass(bike->GetPhysBody()), 200.0f);
    const Vec4& extra = Dyn(bike).acceleration;
    EXPECT_EQ(extra.x, 0.0f);
    EXPECT_EQ(extra.y, 0.0f);
    EXPECT_EQ(extra.z, 0.0f);
    // The node fields hold entry indices into the model's records, and -1 when a node is not
    // found, as the bare bike below shows.
    EXPECT_EQ(bike->forkNode, KitBikeRecords::kForkEntry);
    EXPECT_EQ(bike->swingArmNode, KitBikeRecords::kSwingArmEntry);
    EXPECT_EQ(bike->barsNode, KitBikeRecords::kBarsEntry);
    EXPECT_EQ(bike->attachmentCount, 4);
    EXPECT_EQ(bike->exhaustRecords[3].part, 1);
    EXPECT_EQ(bike->frontWheel.attachPoint.z, 0.7f);
    EXPECT_EQ(bike->rearWheel.attachPoint.z, -0.7f);
    EXPECT_EQ(bike->steerRateLimit, bike->Hp()[113]);
    EXPECT_EQ(bike->gearbox.definition().ratioCount, 7);
    EXPECT_EQ(bike->gearbox.definition().automatic, 0);
    StateSize size;
    bike->GetStateSize(&size);
    EXPECT_EQ(size.size, 72u);
    EXPECT_EQ(size.alignment, 16u);
    EXPECT_TRUE(bike->HasStateRecord());
    EXPECT_EQ(bike->GetTickShare(), 0.20833334f);
    // A model without the three nodes runs without them.
    KitRecordWriter plain = KitBikeRecords::Bike();
    // Overwriting the keys of these three nodes leaves the model otherwise whole, so only the
    // lookups fail.
    plain.nodes[3].key = plain.nodes[4].key = plain.nodes[5].key = 70;
    KitBytes image = plain.Write();
    VehicleBody body;
    ASSERT_TRUE(body.Init(image.Data(), image.Size(), nullptr, -1));
    BikeDynamics bare;
    ASSERT_TRUE(bare.InitAt(Vec4(5, kRest, 0, 0), Quat::Identity(), &body));
    EXPECT_EQ(bare.forkNode, -1);
    KitBikeVehicle owner;
    // The owner is attached before stepping so that any node matrix the bike wrote would be
    // recorded; the empty list below shows that it wrote none.
    bare.SetController(&owner);
    for (int i = 0; i < 10; ++i) bare.Step();
    EXPECT_TRUE(owner.nodeMatrices.empty());
    // The owner is declared after the bike and so is destroyed first; detaching keeps the bike
    // from holding a pointer to it.
    bare.DetachController();
}

TEST(BikeDynamics, SetControlsShapesAndZeroesTheInputs) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kRest, 0, 0));
    bike->SetEngineOn(1);
    bike->SetControls(KitBikeControls(2.0f, 0.9f, 0.5f, 0.55f));
    // A throttle of 2 is limited to 1.
    EXPECT_EQ(bike->throttleInput, 1.0f);
    // The steering gain is 1 / 0.97, so 0.9 becomes about 0.928 and full lock is reached at 0.97.
    // The input of 1.0 below would give 1.031 and is limited to 1.
    EXPECT_FLOAT_EQ(bike->steerInput, 0.9f * 1.0309278f);
    EXPECT_EQ(bike->launch, 1);
    EXPECT_EQ(bike->launchInput, 0.5f);
    bike->SetControls(KitBikeControls(0.5f, 1.0f, 0.0f, 0.55f, 1));
    EXPECT_EQ(bike->steerInput, 1.0f);
    EXPECT_EQ(bike->throttleInput, 0.0f);  // the handbrake drops the throttle
    EXPECT_EQ(bike->handbrake, 1);
    EXPECT_EQ(bike->launch, 0);
    // The pitch dead zone is applied in the filter.
    struct Pitch {
        float in, out;
    } pitches[] = {{0.55f, 0.5f}, {0.09f, 0.0f}, {-0.09f, 0.0f}, {-1.0f, -1.0f}, {0.1f, 0.0f}};
    // The dead zone is 0.1 wide and the rest is stretched back to the full range: 0.55 gives (0.55
    // - 0.1) / 0.9 = 0.5, while -1 stays -1. An input of exactly 0.1 still gives 0. The field is
    // written directly, so SetControls has no part in these results.
    for (const Pitch& p : pitches) {
        bike->pitchInput = p.in;
        bike->FilterControls();
        EXPECT_NEAR(bike->pitchInput, p.out, 1e-6f) << p.in;
    }
    // Non-finite channels change nothing.
    const float before = bike->steerInput;
    DriveControls bad = KitBikeControls(0.3f, -0.3f);
    // One bad channel has to reject the whole record; otherwise the steering of -0.3, itself a
    // valid number, would replace the earlier value.
    bad.values[3] = std::numeric_limits<float>::quiet_NaN();
    bike->SetControls(bad);
    EXPECT_EQ(bike->steerInput, before);
    // Launch only while riding.
    bike->riderState = 7;
    bike->SetControls(KitBikeControls(0.2f, 0.0f, 1.0f));
    EXPECT_EQ(bike->launch, 0);
    for (int32_t state : {1, 2, 3, 6}) {
        bike->riderState = state;
        // Filled with 0.7 so that the zeros expected below can only come from SetControls, not
        // from fields that were zero already. In these states it clears the smoothed values as
        // well as the raw inputs.
        bike->throttleSmoothed = bike->throttleEffective = bike->steerState = bike->turnDemand = 0.7f;
        bike->SetControls(KitBikeControls(1.0f, 1.0f, 1.0f, 1.0f, 1));
        EXPECT_EQ(bike->throttleInput, 0.0f) << state;
        EXPECT_EQ(bike->steerInput, 0.0f) << state;
        EXPECT_EQ(bike->launchInput, 0.0f) << state;
        EXPECT_EQ(bike->pitchInput, 0.0f) << state;
        EXPECT_EQ(bike->handbrake + bike->launch, 0) << state;
        EXPECT_EQ(bike->throttleSmoothed, 0.0f) << state;
        EXPECT_EQ(bike->throttleEffective, 0.0f) << state;
        EXPECT_EQ(bike->steerState, 0.0f) << state;
        EXPECT_EQ(bike->turnDemand, 0.0f) << state;
    }
}

TEST(BikeDynamics, QueriesAnswerFromTheWheelsAndTheRider) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kRest, 0, 0));
    // A front compression of 0.0001 does not count as contact, so surface 5 shows up in no slot.
    // The rear wheel touches, and its surface 8 answers for slots 1 and 3.
    bike->frontWheel.compression = 0.0001f;
    bike->rearWheel.compression = 0.2f;
    bike->frontWheel.surface = 5;
    bike->rearWheel.surface = 8;
    const int32_t expected[6] = {-1, 8, -1, 8, -1, -1};
    for (int32_t w = 0; w < 6; ++w) EXPECT_EQ(bike->GetWheelSurface(w), expected[w]) << w;
    float c[6];
    // Compressions are given as they are, without the contact test: the front in slot 2, the rear
    // in slot 3 and zero elsewhere.
    bike->GetWheelCompressions(c);
    EXPECT_EQ(c[2], 0.0001f);
    EXPECT_EQ(c[3], 0.2f);
    EXPECT_EQ(c[0] + c[1] + c[4] + c[5], 0.0f);
    // The array still holds the compressions, so the zeros show that all six entries are written.
    bike->GetWheelValues(c);
    for (float v : c) EXPECT_EQ(v, 0.0f);
    Mat44 m[6];
    // The flags start at 1 so that clearing them can be seen.
    uint8_t flags[6] = {1, 1, 1, 1, 1, 1};
    bike->GetWheelMatrices(m, flags);
    for (uint8_t f : flags) EXPECT_EQ(f, 0);
    // The steering angle is the scripted one in states 4-7.
    bike->barAngle = 0.1f;
    bike->scriptedBarAngle = -0.2f;
    // The bike is still in state 7 from its creation, so the scripted angle is the one returned.
    EXPECT_EQ(bike->GetSteeringAngle(), -0.2f);
    bike->riderState = 0;
    EXPECT_EQ(bike->GetSteeringAngle(), 0.1f);
    bike->pitchInput = 0.25f;
    float frame[4];
    // The pitch input fills the first two places and the bar angle the third.
    EXPECT_TRUE(bike->GetRiderFrame(frame));
    EXPECT_EQ(frame[0], 0.25f);
    EXPECT_EQ(frame[1], 0.25f);
    EXPECT_EQ(frame[2], 0.1f);
    EXPECT_EQ(frame[3], 0.0f);
    // Spins and their blend.
    bike->frontWheel.contactSpeed = 70.0f;
    bike->forwardSpeed = -1.0f;
    bike->previousFrontSpin = 10.0f;
    bike->accumulator = 0.02f;  // halfway
    // The present spin is the contact speed limited to 50 and given the sign of travel, so 70 at a
    // speed of -1 counts as -50. Halfway from the previous 10 this gives 5 - 25 = -20.
    EXPECT_FLOAT_EQ(bike->GetFrontSpin(), 0.5f * 10.0f + 0.5f * -50.0f);
    bike->launch = 1;
    bike->forwardSpeed = 3.0f;
    bike->previousRearSpin = 0.0f;
    // With launch set the rear spin heads for 50, and halfway from 0 that is 25. The handbrake
    // below makes the target 0.
    EXPECT_FLOAT_EQ(bike->GetRearSpin(), 25.0f);
    bike->launch = 0;
    bike->handbrake = 1;
    EXPECT_FLOAT_EQ(bike->GetRearSpin(), 0.0f);
    // An accumulator of 0.02 is half of a 0.04 sub-step.
    EXPECT_FLOAT_EQ(bike->GetSubStepFraction(), 0.5f);
    // Braking, reversing and the engine.
    bike->handbrake = 0;
    bike->throttleEffective = -0.5f;
    // Negative throttle counts as braking while the bike still rolls forward at 3; at -1 the same
    // throttle counts as reversing.
    EXPECT_TRUE(bike->IsBraking());
    EXPECT_FALSE(bike->IsReversing());
    bike->forwardSpeed = -1.0f;
    EXPECT_TRUE(bike->IsReversing());
    // A compression exactly at the threshold is not contact, and reversing needs the rear wheel on
    // the ground.
    bike->rearWheel.compression = BikeDynamics::kTouching;
    EXPECT_FALSE(bike->IsReversing());
    EXPECT_FALSE(bike->IsEngineRunning());
    bike->SetEngineOn(1);
    EXPECT_TRUE(bike->IsEngineRunning());
    // Sinking overrides the engine switch, which is still on here.
    bike->sunk = 1;
    EXPECT_FALSE(bike->IsEngineRunning());
    EXPECT_TRUE(bike->IsDisabled());
    bike->SetTuningValueA(0.5f);
    EXPECT_EQ(bike->driveFactor, 0.5f);
    // The status record.
    VehicleStatus s{};
    // Set beforehand to show that GetStatus leaves this field as the caller had it.
    s.ownerWordA = 77;
    bike->submergedCount = 1;
    bike->forwardSpeed = 9.0f;
    bike->GetStatus(&s);
    EXPECT_EQ(s.ownerWordA, 77u);
    EXPECT_EQ(s.speed, 9.0f);
    // The factor is 1 / 45, so a speed of 9 gives 0.2.
    EXPECT_FLOAT_EQ(s.carValues[1], 9.0f * 0.022222223f);
    EXPECT_EQ(s.wheelSurfaces[4], -1);
    EXPECT_EQ(s.position.w, 1.0f);
}

TEST(BikeDynamics, BodyStateSlotsAskTheHolder) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kRest, 0, 0));
    KitBikeVehicle* owner = scene.Owner(bike);
    EXPECT_FALSE(bike->Disable());
    EXPECT_FALSE(bike->Activate());  // not driven: nothing to give back
    owner->held = true;
    owner->consent = false;
    // A refused request must leave the state as it was, hence the check of state 0 after it.
    EXPECT_FALSE(bike->SetDriven());
    EXPECT_EQ(bike->GetBodyState(), 0);
    owner->consent = true;
    EXPECT_TRUE(bike->SetDriven());
    EXPECT_EQ(bike->GetBodyState(), 1);
    // The bike's own state and that of its physics body have to change together, so both are
    // checked.
    EXPECT_EQ(PhysBody::GetState(bike->GetPhysBody()), kPhysDriven);
    // A recording gives the bike back: it becomes active again.
    owner->consent = false;
    EXPECT_FALSE(bike->Activate());
    EXPECT_EQ(bike->GetBodyState(), 1);
    owner->consent = true;
    EXPECT_TRUE(bike->Activate());
    EXPECT_EQ(bike->GetBodyState(), 0);
    EXPECT_EQ(PhysBody::GetState(bike->GetPhysBody()), kPhysActive);
}

// Parked and idle for over a second, the bike sleeps with the holder's consent; any input
// wakes it on the next sub-update.
TEST(BikeDynamics, IdleBikeSleepsAndInputWakesIt) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kRest, 0, 0));
    KitBikeVehicle* owner = scene.Owner(bike);
    owner->held = true;
    owner->consent = false;
    // This is as many ticks as the second loop allows for falling asleep, so staying awake here is
    // due to the refusal and not to too short a wait.
    for (int t = 0; t < 600; ++t) scene.Tick();
    EXPECT_EQ(bike->sleepState, 0) << "refused consent keeps it awake";
    owner->consent = true;
    int asleepAt = -1;
    for (int t = 0; t < 600 && asleepAt < 0; ++t) {
        scene.Tick();
        if (bike->sleepState == 2) asleepAt = t;
    }
    // Stops the test if the bike never slept, since the waking checks below would then prove
    // nothing.
    ASSERT_GE(asleepAt, 0);
    EXPECT_EQ(PhysBody::GetState(bike->GetPhysBody()), kPhysAsleep);
    // Steering alone, with no throttle, is enough to wake it. The few ticks that follow give a
    // sub-update time to run, and the idle time must have started again from zero by then.
    bike->SetControls(KitBikeControls(0.0f, 0.3f));
    for (int t = 0; t < 5; ++t) scene.Tick();
    EXPECT_EQ(bike->sleepState, 0);
    EXPECT_EQ(bike->idleTime < 0.05f, true);
}

TEST(BikeDynamics, NodeMatricesFollowForkSwingArmAndBars) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kRest, 0, 0));
    KitBikeVehicle* owner = scene.Owner(bike);
    // State 7 uses the scripted angle. Previous and present values are made equal here and for
    // both wheels, so blending between them gives the same number at any fraction.
    bike->previousBarAngle = bike->scriptedBarAngle = 0.2f;
    bike->frontWheel.compression = bike->frontWheel.previousCompression = 0.3f;
    bike->rearWheel.compression = bike->rearWheel.previousCompression = 0.3f;
    bike->accumulator = -1.0f;  // no sub-update this tick
    bike->Step();
    ASSERT_EQ(owner->nodeMatrices.size(), 3u);
    for (const KitBikeVehicle::NodeMatrix& n : owner->nodeMatrices) EXPECT_EQ(n.a + n.b, 0);
    const Vec4 a = KitBikeRecords::kForkAxis;
    // Bars: rotation about the fork axis by -0.2; the axis is its own image.
    const Mat44& bars = owner->lastNode[KitBikeRecords::kBarsEntry];
    // A rotation leaves its own axis unmoved, so this checks the axis apart from the angle.
    const Vec4 image = Mat44::TransformNormal(bars, a);
    EXPECT_NEAR(image.y, a.y, 1e-5f);
    EXPECT_NEAR(image.z, a.z, 1e-5f);
    // The first diagonal entry of a rotation about a unit axis is cos + (1 - cos) * x * x; with x
    // = 0 it would be cos(0.2), about 0.980.
    EXPECT_NEAR(bars.m[0][0], std::cos(0.2f) + (1 - std::cos(0.2f)) * a.x * a.x, 1e-3f);
    // Fork: translation a x (d a.y), d = 0.3 - 0.1.
    const Mat44& fork = owner->lastNode[KitBikeRecords::kForkEntry];
    // The travel of 0.2 is projected on the fork axis, giving a slide of 0.2 * a.y along it, and
    // each component of the axis then scales that slide. The translation lies in the matrix's
    // fourth row.
    EXPECT_NEAR(fork.m[3][1], a.y * 0.2f * a.y, 1e-6f);
    EXPECT_NEAR(fork.m[3][2], a.z * 0.2f * a.y, 1e-6f);
    EXPECT_EQ(fork.m[3][3], 1.0f);
    // Swing arm: about x by asin(0.2 / 0.4).
    const Mat44& arm = owner->lastNode[KitBikeRecords::kSwingArmEntry];
    // asin(0.2 / 0.4) is 30 degrees, whose sine of 0.5 stands in the two off-diagonal entries with
    // opposite signs.
    EXPECT_NEAR(arm.m[1][2], 0.5f, 1e-3f);
    EXPECT_NEAR(arm.m[2][1], -0.5f, 1e-3f);
}

TEST(BikeDynamics, RiderModeFollowsThrottleAndSpeed) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kRest, 0, 0));
    struct Case {
        int32_t from;
        float throttle, speed;
        int32_t to;
    } cases[] = {{2, 1, 1, 0}, {2, -1, -1, 1}, {2, 1, -1, 2}, {0, -1, -1, 1}, {1, 1, 1, 0},
                 {0, 0, 0.4f, 2}, {1, 0, -0.4f, 2}, {0, 0, 0.6f, 0}, {0, -1, 1, 0}};
    // Throttle and speed must agree in sign to enter mode 0 or 1; opposed signs leave the mode
    // alone, as in the third and last cases. Without throttle the mode falls back to 2 at a speed
    // of 0.4 but not at 0.6.
    for (const Case& c : cases) {
        bike->riderMode = c.from;
        // Set again for each case, since a sub-update would replace the throttle and speed written
        // below.
        bike->accumulator = -1.0f;
        bike->SetEngineOn(0);
        bike->launch = 0;
        bike->throttleEffective = c.throttle;
        bike->forwardSpeed = c.speed;
        bike->Step();
        EXPECT_EQ(bike->riderMode, c.to) << c.from << " " << c.throttle << " " << c.speed;
    }
}

TEST(BikeDynamics, TeleportPlacesTheBodyAndItsPreviousVelocity) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kRest, 0, 0));
    // A quaternion holds the sine and cosine of half the angle, so 0.25 here turns the bike by 0.5
    // radians about y.
    const float s = std::sin(0.25f), c = std::cos(0.25f);
    bike->Teleport(Vec4(3, 2, 1, 1), Quat(0, s, 0, c), Vec4(0, 0, 30, 0));
    Vec4 p;
    bike->GetPosition(&p);
    EXPECT_NEAR(p.x, 3.0f, 1e-6f);
    EXPECT_NEAR(p.y, 2.0f, 1e-6f);
    EXPECT_EQ(bike->previousVelocity.z, 30.0f);
    // The forward axis is turned 0.5 radians away from the velocity along z, so only 30 *
    // cos(0.5), about 26.3, counts as forward speed.
    EXPECT_NEAR(bike->forwardSpeed, 30.0f * std::cos(0.5f), 1e-4f);
    Mat44 render;
    // Put back to identity so that the two ends of the blend differ: fraction 0 must give the pose
    // at the origin, and fraction 1 the teleported one.
    bike->previousMatrix = Mat44::Identity();
    bike->GetRenderMatrix(&render, 0.0f);
    EXPECT_NEAR(render.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(render.m[3][0], 0.0f, 1e-6f);
    bike->GetRenderMatrix(&render, 1.0f);
    // The third row is the forward axis, whose x part after the turn is sin(0.5), about 0.479.
    EXPECT_NEAR(render.m[2][0], std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(render.m[3][0], 3.0f, 1e-5f);
}
