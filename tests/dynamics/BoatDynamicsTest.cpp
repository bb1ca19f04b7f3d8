/*
 * Tests the boat from its engine and steering up to whole runs on water. Most cases use a fixture
 * holding a gravity-free world, a sea, a wake pool and a boat model, and build a fresh boat with
 * Make. Short cases set the boat's fields directly and call one sub-update such as HullStep, then
 * compare impulses or fields with values worked out from the handling parameters. Long cases
 * alternate the boat's Step with the world's step at 120 Hz. The rest cover wake ownership, state
 * records, snapshots and repeatability.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "dynamics/BoatDynamics.h"
#include "dynamics/kit/BoatKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "vehicles/CoreVehicle.h"

namespace {

// The world has no gravity: the hull's own extra vertical term (HP[140]) is the boat's weight.
class BoatTest : public ::testing::Test {
protected:
    // A fatal assertion here makes GoogleTest skip the test body, so no case runs on a model that
    // failed to build.
    void SetUp() override { ASSERT_TRUE(model.ok); }

    // A second call destroys the earlier boat, so references from a previous Make dangle. Loops
    // that call it once per row must take the new reference each time.
    BoatDynamics& Make(Vec4 position = Vec4(0, 1.0f, 0, 1), Quat orientation = Quat::Identity()) {
        boat = std::make_unique<BoatDynamics>();
        EXPECT_TRUE(boat->InitAt(position, orientation, model.Body()));
        return *boat;
    }
    const float* Hp() { return model.Body()->HandlingParams(); }
    PhysBody* Body() { return boat->GetPhysBody(); }
    // Leaving out the second argument sets the spin to zero; it doesn't keep the old one.
    void SetVelocity(const Vec4& v, const Vec4& w = Vec4(0, 0, 0, 0)) {
        PhysBody::SetLinearVelocity(Body(), &v);
        PhysBody::SetAngularVelocity(Body(), &w);
    }
    // The linear and angular impulse one hull sub-update applies.
    void HullImpulse(Vec4* force, Vec4* torque) {
        // The impulse is measured from outside as mass times the velocity change, plus the change
        // in angular momentum. The world isn't stepped in between, so whatever changes comes from
        // HullStep. The momenta are copied because the pointer refers to the body's current value.
        Vec4 v0, v1;
        PhysBody::GetLinearVelocity(Body(), &v0);
        const Vec4 l0 = *PhysBody::GetAngularMomentumPtr(Body());
        boat->HullStep();
        PhysBody::GetLinearVelocity(Body(), &v1);
        const Vec4 l1 = *PhysBody::GetAngularMomentumPtr(Body());
        const float m = PhysBody::GetMass(Body());
        force->SetXyz((v1.x - v0.x) * m, (v1.y - v0.y) * m, (v1.z - v0.z) * m);
        torque->SetXyz(l1.x - l0.x, l1.y - l0.y, l1.z - l0.z);
    }
    // One boat tick, then one world step of the same 1/120 s. The boat applies its impulses first
    // and the world then moves the body with them.
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            boat->Step();
            PhysWorld::Step(world.world, 1.0f / 120.0f);
        }
    }
    DriveControls Controls(float throttle, float steer) { return DriveControls{{throttle, steer, 0.5f, 0, 0}, 1}; }

    // Members are destroyed in reverse order, so the boat goes first, while the pool it returns
    // its wakes to and the world still exist. Keep the boat declared last.
    KitWorld world{KitCapacities(), Vec4(0, 0, 0, 0)};
    KitSea sea{0.0f};
    KitWakePool pool;
    KitBoatModel model;
    std::unique_ptr<BoatDynamics> boat;
};

}  // namespace

TEST_F(BoatTest, CreationAndFixedAnswers) {
    const float* hp = Hp();
    EXPECT_EQ(hp[0], 500.0f);
    BoatDynamics& b = Make(Vec4(2, 1, 3, 1));
    EXPECT_EQ(PhysBody::GetCollisionGroup(Body()), 1);
    EXPECT_EQ(PhysBody::GetMass(Body()), 500.0f);
    const BoatFields& f = b.Fields();
    EXPECT_EQ(f.waterLow, 0.0f);
    EXPECT_EQ(f.waterHigh, 0.0f);
    EXPECT_EQ(f.power, 1.0f);
    EXPECT_EQ(f.engine.revs, hp[40]);
    // Per-second rates are stored already multiplied by the 0.04 s sub-update, so the engine can
    // apply them once per update without a time step.
    EXPECT_EQ(f.engine.riseStep, hp[44] * 0.04f);
    EXPECT_EQ(f.engine.fallFactor, hp[47] * 0.04f);
    // Probe points from this boat's HP[68], HP[69]; bow pair at +z.
    EXPECT_EQ(f.probes[0].x, -hp[68] / 3.0f);
    // Probes 0 and 2 are the bow pair and 1 and 3 the stern pair, with the lower index of each
    // pair on the -x side. Other tests rely on this order when they pick a trim or a last depth.
    EXPECT_EQ(f.probes[0].z, hp[69] / 2.0f);
    EXPECT_EQ(f.probes[3].x, hp[68] / 3.0f);
    EXPECT_EQ(f.probes[3].z, -hp[69] / 2.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.wakePoints[i].active, 1) << i;
        EXPECT_NEAR(f.wakePoints[i].local.z, kKitWakePoints[i][2], 1e-5f) << i;
        EXPECT_EQ(f.wakePoints[i].local.w, 1.0f);
    }
    EXPECT_FALSE(b.IsHandbrakeOn());
    // One tick as a share of a sub-update: (1/120) / 0.04 = 0.2083.
    EXPECT_EQ(b.GetTickShare(), 0.20833334f);
    EXPECT_EQ(b.GetRearSpin(), 0.0f);
    EXPECT_EQ(b.GetFrontSpin(), 0.0f);
    EXPECT_TRUE(b.HasStateRecord());
    EXPECT_TRUE(b.SetDriven());
    // The nines make a skipped entry visible, since the call has to write zero to each of the six.
    float six[6] = {9, 9, 9, 9, 9, 9};
    b.GetWheelCompressions(six);
    for (float v : six) EXPECT_EQ(v, 0.0f);
    std::fill(six, six + 6, 9.0f);
    b.GetWheelValues(six);
    for (float v : six) EXPECT_EQ(v, 0.0f);
    Mat44 matrices[6];
    for (Mat44& m : matrices) m = Mat44::Translation(1, 2, 3);
    uint8_t flags[6] = {7, 7, 7, 7, 7, 7};
    // For a boat the flags are cleared but the matrices are left alone, so a caller must check the
    // flag before using a matrix.
    b.GetWheelMatrices(matrices, flags);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(flags[i], 0);
        EXPECT_EQ(matrices[i].m[3][1], 2.0f);
    }
    // Running by revolutions or by the engine flag.
    EXPECT_FALSE(b.IsEngineRunning());
    b.SetEventFlag(1);
    EXPECT_TRUE(b.IsEngineRunning());
    b.SetTuningValueA(0.5f);
    EXPECT_EQ(b.Fields().power, 0.5f);
    // Made by number.
    RootObject* made = ObjectFactory::Create(ObjectId::BoatDynamics);
    // Create hands the object over to the caller, who has to delete it.
    ASSERT_NE(made, nullptr);
    delete made;
}

TEST_F(BoatTest, ControlsAreClampedAndNonFiniteChannelsIgnored) {
    BoatDynamics& b = Make();
    b.SetControls(Controls(3.0f, -2.0f));
    EXPECT_EQ(b.Fields().throttleInput, 1.0f);
    EXPECT_EQ(b.Fields().steerInput, -1.0f);
    // A channel that isn't finite keeps its last accepted value while the other channel still
    // updates: the throttle stays at 1 and the steering moves to 0.25.
    b.SetControls(Controls(NAN, 0.25f));
    EXPECT_EQ(b.Fields().throttleInput, 1.0f);
    EXPECT_EQ(b.Fields().steerInput, 0.25f);
    b.SetControls(Controls(-0.5f, INFINITY));
    EXPECT_EQ(b.Fields().throttleInput, -0.5f);
    EXPECT_EQ(b.Fields().steerInput, 0.25f);
}

TEST_F(BoatTest, SteeringShapeAndRudderGain) {
    BoatDynamics& b = Make();
    const float* hp = Hp();
    b.SetControls(Controls(0.0f, 1.0f));
    // One update covers a fifth of the distance to the target: 0 + 0.2 x (1 - 0) = 0.2. The
    // steering angle scales that by 0.5235988, which is 30 degrees.
    b.UpdateControls();
    // Shape moves by 0.2 per sub-update towards the cube-and-square mean (1 at full lock).
    EXPECT_FLOAT_EQ(b.Fields().steerShape, 0.2f);
    EXPECT_FLOAT_EQ(b.GetSteeringAngle(), 0.2f * 0.5235988f);
    // At rest the gain is HP[173] plus 10 degrees.
    EXPECT_NEAR(b.Fields().rudderAngle, -(0.2f * (hp[173] + 0.1745329f)), 1e-6f);
    // After 200 updates the remaining distance is 0.8 to the power 200, far below float precision,
    // so the angle can be compared with full lock.
    for (int i = 0; i < 200; ++i) b.UpdateControls();
    EXPECT_NEAR(b.GetSteeringAngle(), 0.5235988f, 1e-6f);
    // Rudder follows at HP[63] with no forward throttle, HP[62] with it.
    b.MutableFields().rudder = 0.0f;
    b.SetControls(Controls(0.5f, 1.0f));
    b.UpdateControls();
    // The rudder was zeroed and the steering is at full lock, so after one update the rudder
    // equals the follow rate itself.
    EXPECT_FLOAT_EQ(b.Fields().rudder, hp[62]);
    // At 40 km/h and above the gain is HP[173].
    b.MutableFields().forwardSpeed = 11.2f;
    // 11.2 m/s is 40.3 km/h, just past the limit, so the 10 degrees added at rest are gone.
    b.UpdateControls();
    EXPECT_NEAR(b.Fields().rudderAngle, -(b.Fields().steerShape * hp[173]), 1e-6f);
    // Half steering: shape target (0.125 + 0.25) / 2.
    b.MutableFields().steerShape = 0.0f;
    b.SetControls(Controls(0.0f, 0.5f));
    b.UpdateControls();
    // The target is 0.1875 and one update covers a fifth of it, giving 0.0375.
    EXPECT_FLOAT_EQ(b.Fields().steerShape, 0.1875f * 0.2f);
}

TEST(BoatEngine, ThrottleAsternOnlyAfterTheBoatMovesBackwards) {
    BoatEngine e;
    // The first four values are the rise step, rise factor, fall step and fall factor per update,
    // as the second engine below shows. Then come the minimum, top, full-throttle and astern
    // revolutions, and two speeds in m/s: 165 and 56 km/h.
    e.Init(4000 * 0.04f, 0.5f * 0.04f, 3000 * 0.04f, 0.5f * 0.04f, 800, 9000, 8000, 4000, 45.83333f, 15.55556f);
    EXPECT_EQ(e.revs, 800.0f);
    // Moving ahead, full astern counts as no throttle.
    e.Update(5.0f, -1.0f);
    EXPECT_EQ(e.ahead, 1);
    EXPECT_EQ(e.targetRevs, 800.0f);
    EXPECT_FLOAT_EQ(e.load, 0.0f);
    // Standing still isn't enough to go astern; the speed has to be below zero.
    e.Update(0.0f, -1.0f);
    EXPECT_EQ(e.ahead, 1);
    // Below zero it switches astern (target back to the minimum this time) ...
    e.Update(-0.1f, -1.0f);
    EXPECT_EQ(e.ahead, 0);
    EXPECT_EQ(e.targetRevs, 800.0f);
    // ... and then targets 4000 x |throttle|.
    e.Update(-0.5f, -0.5f);
    EXPECT_EQ(e.targetRevs, 2000.0f);
    EXPECT_FLOAT_EQ(e.load, 0.4f);
    EXPECT_GT(e.revs, 800.0f);
    // Forward speed with a non-negative input switches back ahead.
    e.Update(0.5f, 0.0f);
    EXPECT_EQ(e.ahead, 1);
    // Ahead below 56 km/h: min + t (8000 - min); above it the line to the top revolutions.
    e.Update(10.0f, 0.5f);
    EXPECT_EQ(e.targetRevs, 800.0f + 0.5f * 7200.0f);
    // Above 56 km/h the full-throttle target climbs from 8000 towards 9000, which it reaches at
    // 45.83 m/s.
    e.Update(45.83333f, 1.0f);
    EXPECT_FLOAT_EQ(e.targetRevs, 9000.0f);
    // Rising and falling steps never pass the target.
    BoatEngine r;
    r.Init(100, 0.1f, 100, 0.1f, 800, 9000, 8000, 4000, 45.83333f, 15.55556f);
    // The target is 800 + 0.01 x 7200 = 872. A full rise step would give 800 x 1.1 + 100 = 980, so
    // the result is held at the target.
    r.Update(0.0f, 0.01f);
    EXPECT_EQ(r.revs, 872.0f);
    r.Update(0.0f, 1.0f);
    EXPECT_FLOAT_EQ(r.revs, 872.0f * 1.1f + 100.0f);
    r.Update(0.0f, 0.0f);
    // Falling takes a tenth of the current revolutions plus 100: 1059.2 becomes 853.28. The next
    // update would reach about 668 and is held at the minimum of 800.
    EXPECT_FLOAT_EQ(r.revs, 1059.2f - 105.92f - 100.0f);
    r.Update(0.0f, 0.0f);
    EXPECT_EQ(r.revs, 800.0f);
}

TEST_F(BoatTest, SubUpdateOnlyWhenTheAccumulatorPassesFourHundredths) {
    BoatDynamics& b = Make();
    b.SetControls(Controls(1.0f, 0.0f));
    // The accumulator value that reaches exactly 0.04 after one tick.
    float a = 0.04f - BoatDynamics::kTick;
    while (a + BoatDynamics::kTick < 0.04f) a = std::nextafter(a, 1.0f);
    while (a + BoatDynamics::kTick > 0.04f) a = std::nextafter(a, 0.0f);
    // Rounding can make the sum miss 0.04 by a last bit, which the two nextafter loops correct. If
    // they fail, this stops the test before it checks a value beside the boundary.
    ASSERT_EQ(a + BoatDynamics::kTick, 0.04f);
    b.MutableFields().accumulator = a;
    b.Step();
    EXPECT_EQ(b.Fields().accumulator, 0.04f);
    // Reaching 0.04 exactly runs no sub-update; the accumulator has to pass it. The fraction is
    // then a full 1.
    EXPECT_EQ(b.Fields().throttle, 0.0f);
    EXPECT_FLOAT_EQ(b.GetSubStepFraction(), 1.0f);
    b.Step();
    EXPECT_EQ(b.Fields().throttle, 0.25f);
    // A sub-update takes 0.04 off the accumulator and keeps the rest, so the excess of one tick
    // carries over and the average rate stays right.
    EXPECT_NEAR(b.Fields().accumulator, BoatDynamics::kTick, 1e-6f);
    // Every 4.8 ticks on average.
    b.MutableFields().accumulator = 0.0f;
    b.MutableFields().throttle = 0.0f;
    int updates = 0;
    float last = 0.0f;
    for (int i = 0; i < 240; ++i) {
        b.Step();
        // Sub-updates are counted by the throttle changing. It closes a quarter of its distance to
        // 1 each time, so it still changes at the fiftieth update. 240 ticks are 2 s, and 2 / 0.04
        // = 50.
        if (b.Fields().throttle != last) ++updates;
        last = b.Fields().throttle;
    }
    EXPECT_NEAR(updates, 50, 1);
}

TEST_F(BoatTest, StuckFromTheTwoHundredAndFirstDrySubUpdate) {
    BoatDynamics& b = Make(Vec4(0, 50, 0, 1));
    // HullStep is called directly, so each call is one sub-update whatever the accumulator holds.
    // The world isn't stepped, so the boat stays at 50.
    for (int i = 0; i < 200; ++i) b.HullStep();
    EXPECT_EQ(b.Fields().dryCount, 200);
    EXPECT_FALSE(b.IsStuck());
    // The count goes from 200 to 201. The limit is strict: exactly 200 dry sub-updates don't count
    // as stuck.
    b.HullStep();
    EXPECT_TRUE(b.IsStuck());
    // Back in the water the count restarts.
    Vec4 p(0, 1.0f, 0, 1);
    PhysBody::SetPosition(Body(), &p);
    b.HullStep();
    EXPECT_EQ(b.Fields().dryCount, 0);
    EXPECT_FALSE(b.IsStuck());
}

// One hull sub-update from a set state: each row prepares the boat and checks the impulse.
TEST_F(BoatTest, HullImpulseTable) {
    const float* hp = Hp();
    const float m = 500.0f;
    // HP[140] is negative, so this is a downward impulse. In the lifted rows it is the whole
    // vertical result, apart from the damping when rising.
    const float weight = hp[140] * 0.04f * m;
    // At rest the trims are at their rest targets (bow 0.6, stern 0.15) and stay there; a body
    // height of 1.4 puts both bow probes 0.1 below the level after trim, the stern ones clear.
    struct Row {
        const char* name;
        float y;
        Vec4 v, w;
        // The damping works on the change from lastDepth. A value of -0.1 equals the depth the bow
        // probes are about to have and cancels it, while 0 gives a change of 0.1.
        float throttle, rudder, lastDepth;
        int disabled;
        // Expected impulse components (NAN: not checked).
        float fy, fz, qy;
        int dry;
    };
    // HP[169] is 450 here, so thrust at rest is 90. The factor grows with the square of speed up
    // to 12: at 6 it is 0.2 + 0.8 x (6 / 12)^2 = 0.4.
    const float full = 0.2f * 450.0f;
    // Each row isolates one term by zeroing the others or leaving their component unchecked. The
    // rudder rows give a yaw impulse of 3.5 x force x 1.85: a side speed of 5 makes a force of 75
    // and so 485.6, and at 20 the force is held at 150, giving 971.25 with the sign of the side
    // speed.
    const Row rows[] = {
        {"bow probes 0.1 deep at their last depth: 0.1 HP[167] each, no damping", 1.4f, {0, 0, 0, 0}, {0, 0, 0, 0},
         0, 0, -0.1f, 0, weight + 2 * 0.1f * hp[167], 0, 0, 0},
        {"bow probes 0.1 deep from 0: damped by HP[168]", 1.4f, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0.0f, 0,
         weight + 2 * (0.1f * hp[167] + 0.1f * hp[168]), 0, 0, 0},
        {"thrust at rest 0.2 HP[169]", 1.4f, {0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0, -0.1f, 0, NAN, full, NAN, 0},
        {"thrust at 6: (0.2 + 0.8 / 4) HP[169], drag HP[181]", 1.4f, {0, 0, 6, 0}, {0, 0, 0, 0}, 1, 0, -0.1f, 0, NAN,
         0.4f * hp[169] - 6 * hp[181], NAN, 0},
        {"thrust full from 12", 1.4f, {0, 0, 12, 0}, {0, 0, 0, 0}, 1, 0, -0.1f, 0, NAN, hp[169] - 12 * hp[181], NAN, 0},
        {"thrust full at 20", 1.4f, {0, 0, 20, 0}, {0, 0, 0, 0}, 1, 0, -0.1f, 0, NAN, hp[169] - 20 * hp[181], NAN, 0},
        {"astern thrust HP[170]", 1.4f, {0, 0, 0, 0}, {0, 0, 0, 0}, -0.5f, 0, -0.1f, 0, NAN, -0.5f * hp[170], NAN, 0},
        {"rudder side force 75", 1.4f, {5, 0, 12, 0}, {0, 0, 0, 0}, 0, 0, -0.1f, 0, NAN, NAN, 3.5f * 75 * 1.85f, 0},
        {"rudder side force clamped at 150", 1.4f, {20, 0, 12, 0}, {0, 0, 0, 0}, 0, 0, -0.1f, 0, NAN, NAN,
         3.5f * 150 * 1.85f, 0},
        {"rudder side force clamped at -150", 1.4f, {-20, 0, 12, 0}, {0, 0, 0, 0}, 0, 0, -0.1f, 0, NAN, NAN,
         -3.5f * 150 * 1.85f, 0},
        {"helm centred: yaw damping HP[177] + HP[178]", 1.4f, {0, 0, 0, 0}, {0, 1, 0, 0}, 0, 0, -0.1f, 0, NAN, NAN,
         -(hp[177] + hp[178]), 0},
        {"helm off centre: yaw damping HP[177]", 1.4f, {0, 0, 0, 0}, {0, 1, 0, 0}, 0, 0.5f, -0.1f, 0, NAN, NAN, -hp[177],
         0},
        {"disabled: nothing", 1.4f, {0, 0, 5, 0}, {0, 0, 0, 0}, 1, 0, 0.0f, 1, 0, 0, 0, 0},
        {"lifted clear: drag, no thrust", 30.0f, {0, 0, 5, 0}, {0, 0, 0, 0}, 1, 0, 0.0f, 0, weight, -5 * hp[181], 0, 1},
        {"lifted clear and rising: HP[180] damps", 30.0f, {0, 2, 0, 0}, {0, 0, 0, 0}, 1, 0, 0.0f, 0,
         weight - 2 * hp[180], 0, 0, 1},
        {"lifted clear and falling: undamped", 30.0f, {0, -2, 0, 0}, {0, 0, 0, 0}, 1, 0, 0.0f, 0, weight, 0, 0, 1},
        {"lifted clear going astern: HP[182]", 30.0f, {0, 0, -3, 0}, {0, 0, 0, 0}, 0, 0, 0.0f, 0, weight, 3 * hp[182], 0,
         1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new boat per row, so dry counts, trims and depths from the row before can't leak in.
        BoatDynamics& b = Make(Vec4(0, r.y, 0, 1));
        BoatFields& f = b.MutableFields();
        f.bowTrim = 0.6f;
        f.sternTrim = 0.15f;
        f.throttle = r.throttle;
        f.rudder = r.rudder;
        // No speed change this sub-update, so the trims keep their targets.
        f.forwardSpeed = r.v.z;
        for (float& d : f.lastDepth) d = r.lastDepth;
        if (r.disabled) {
            ASSERT_TRUE(b.Disable());
            EXPECT_EQ(b.GetBodyState(), 3);
        }
        // Set after Disable, which clears the speeds. The disabled row then really carries a speed
        // of 5 that could produce drag, and still gets no impulse.
        SetVelocity(r.v, r.w);
        const BoatFields before = b.Fields();
        Vec4 force, torque;
        HullImpulse(&force, &torque);
        // NAN marks an unchecked component. It needs isnan, because comparing with NAN fails for
        // any value.
        if (!std::isnan(r.fy)) {
            EXPECT_NEAR(force.y, r.fy, 0.02f);
        }
        if (!std::isnan(r.fz)) {
            EXPECT_NEAR(force.z, r.fz, 0.02f);
        }
        if (!std::isnan(r.qy)) {
            EXPECT_NEAR(torque.y, r.qy, 0.02f);
        }
        if (r.disabled) {
            // A disabled boat returns before touching its fields, so the last depths and the dry
            // count must also match the copy taken earlier.
            EXPECT_EQ(std::memcmp(&before, &b.Fields(), sizeof before), 0);
            EXPECT_EQ(force.x, 0.0f);
            continue;
        }
        EXPECT_EQ(b.Fields().dryCount, r.dry);
        // Stern probes clear of the water keep their last depth.
        EXPECT_EQ(b.Fields().lastDepth[1], r.lastDepth);
        if (r.y < 2.0f && r.v.z == 0.0f) {
            EXPECT_FLOAT_EQ(b.Fields().lastDepth[0], -0.1f);
        }
    }
}

TEST_F(BoatTest, TrimTargetsByBandAndAcceleration) {
    const float* hp = Hp();
    const float b1 = hp[64], b2 = hp[65], b3 = hp[66];
    const float a = 0.5f;
    // With a rudder of 0.5 the middle targets while accelerating are t = 0.85 x 1.3 = 1.105 for
    // the bow and r = 0.1 for the stern.
    const float r = a * 0.4f - 0.1f;
    const float t = (1.0f - a * 0.3f) * 1.3f;
    struct Row {
        float speed;
        bool accelerating;
        float bow, stern;
    };
    // Targets are blended linearly between the band limits, and the mid-band speeds give half of
    // each side. Between the first two limits, accelerating, the bow is 1.105 / 2 + 0.6 / 2 =
    // 0.8525. At steady speed the middle targets are 1.2 and 0 instead of t and r.
    const Row rows[] = {
        {b1 * 0.5f, true, 0.6f, 0.15f},
        {(b1 + b2) * 0.5f, true, t * 0.5f + 0.3f, r * 0.5f + 0.075f},
        {(b2 + b3) * 0.5f, true, t * 0.5f + 0.375f, r * 0.5f + 0.275f},
        {b3 + 1.0f, true, 0.75f, 0.55f},
        {b1 * 0.5f, false, 0.6f, 0.15f},
        {(b1 + b2) * 0.5f, false, 0.3f + 0.6f, 0.075f},
        {(b2 + b3) * 0.5f, false, 0.6f + 0.375f, 0.275f},
        {b3 + 1.0f, false, 0.75f, 0.55f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.speed << (row.accelerating ? " accelerating" : " steady"));
        // At a height of 30 the hull is clear of the water, so the trims are shown to update there
        // too.
        BoatDynamics& b = Make(Vec4(0, 30, 0, 1));
        BoatFields& f = b.MutableFields();
        f.rudder = a;
        f.bowTrim = 0.0f;
        f.sternTrim = 0.0f;
        // The field still holds the speed of the previous sub-update. Setting it 1 lower makes
        // HullStep see acceleration; setting it equal makes the speed steady.
        f.forwardSpeed = row.accelerating ? row.speed - 1.0f : row.speed;
        SetVelocity(Vec4(0, 0, row.speed, 0));
        b.HullStep();
        // Starting from zero, one sub-update covers 5% of the distance to the target.
        EXPECT_NEAR(b.Fields().bowTrim, 0.05f * row.bow, 1e-5f);
        EXPECT_NEAR(b.Fields().sternTrim, 0.05f * row.stern, 1e-5f);
    }
}

TEST_F(BoatTest, HullPointsFollowTheLeanAndAHullOnEndStaysFinite) {
    BoatDynamics& b = Make(Vec4(1, 2, 3, 1));
    const float* hp = Hp();
    Vec4 p;
    b.HullPointWorld(2, &p);
    EXPECT_NEAR(p.x, 1 + hp[68] / 3, 1e-5f);
    EXPECT_NEAR(p.y, 2 - hp[171], 1e-5f);
    EXPECT_NEAR(p.z, 3 + hp[69] / 2, 1e-5f);
    b.MutableFields().lean = 0.5f;
    b.HullPointWorld(2, &p);
    // Positive lean lowers the +x side and pulls it inwards. The expected values use the same
    // approximate sine and cosine helpers from ScalarMath.h.
    EXPECT_NEAR(p.x, 1 + hp[68] / 3 * CosApprox(0.5f), 1e-5f);
    EXPECT_NEAR(p.y, 2 - hp[68] / 3 * SinApprox(0.5f) - hp[171], 1e-5f);
    // Bow straight up: no horizontal heading, the hull's x axis stands in.
    const float h = 0.70710677f;
    // A quarter turn about -x points the hull's z axis straight up, so its horizontal part has no
    // length to normalise.
    Make(Vec4(0, 1, 0, 1), Quat(-h, 0, 0, h));
    SetVelocity(Vec4(1, 2, 3, 0), Vec4(0.5f, 0.5f, 0.5f, 0));
    Vec4 force, torque;
    HullImpulse(&force, &torque);
    // One sum covers all six components, since a NaN or an infinity in any of them keeps the total
    // from being finite.
    EXPECT_TRUE(std::isfinite(force.x + force.y + force.z + torque.x + torque.y + torque.z));
}

TEST_F(BoatTest, WakesOnlyInTheWaterWithTheEngineOn) {
    BoatDynamics& b = Make(Vec4(0, 0.8f, 0, 1));
    // The owner is a local that dies before the fixture's boat. The DetachController call at the
    // end clears the boat's pointer to it in time.
    CoreVehicle owner;
    b.SetController(&owner);
    b.HullStep();
    // HullStep decides whether the boat is in the water and UpdateWakes relies on that answer, so
    // the hull has to be stepped first.
    ASSERT_EQ(b.Fields().inWater, 1);
    // Engine off: no wake taken.
    b.UpdateWakes();
    EXPECT_EQ(pool.acquired, 0);
    b.SetEventFlag(1);
    b.UpdateWakes();
    ASSERT_EQ(pool.acquired, 4);
    for (int i = 0; i < 4; ++i) {
        // The kit wake logs one letter per call, so this checks which calls were made and also
        // their order.
        EXPECT_EQ(pool.wakes[i].log, "PDS") << i;
        EXPECT_EQ(pool.owners[i], &owner);
        // Direction backwards along the hull, strength 0 at idle.
        EXPECT_EQ(pool.wakes[i].direction.z, -1.0f);
        EXPECT_EQ(pool.wakes[i].strength, 0.0f);
    }
    EXPECT_NEAR(pool.wakes[0].position.z, kKitWakePoints[0][2], 1e-5f);
    EXPECT_NEAR(pool.wakes[0].position.y, 0.8f + kKitWakePoints[0][1], 1e-5f);
    // Strength from the revolutions between HP[40] and HP[42].
    const float* hp = Hp();
    // Halfway between idle HP[40] and HP[42] gives (revs - HP[40]) / (HP[42] - HP[40]) = 0.5.
    b.MutableFields().engine.revs = (hp[40] + hp[42]) / 2;
    b.UpdateWakes();
    EXPECT_FLOAT_EQ(pool.wakes[1].strength, 0.5f);
    // States 2 and 4 stop them, the wakes stay held; others change nothing.
    for (KitWake& w : pool.wakes) w.log.clear();
    b.OnVehicleState(3);
    b.OnVehicleState(2);
    b.OnVehicleState(4);
    // Three states were sent but there are two stops: state 3 left no trace in the log.
    for (KitWake& w : pool.wakes) EXPECT_EQ(w.log, "XX");
    EXPECT_EQ(pool.Taken(), 4);
    // Out of the water: stopped, kept.
    for (KitWake& w : pool.wakes) w.log.clear();
    Vec4 high(0, 40, 0, 1);
    PhysBody::SetPosition(Body(), &high);
    b.HullStep();
    EXPECT_EQ(b.Fields().inWater, 0);
    b.UpdateWakes();
    for (KitWake& w : pool.wakes) EXPECT_EQ(w.log, "X");
    EXPECT_EQ(pool.Taken(), 4);
    // Still four: the stopped wakes were kept and no new ones were taken in their place.
    EXPECT_EQ(pool.acquired, 4);
    // Detaching returns every wake.
    b.DetachController();
    EXPECT_EQ(b.Controller(), nullptr);
    EXPECT_EQ(pool.released, 4);
    EXPECT_EQ(pool.Taken(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.HeldWake(i), nullptr);
}

TEST_F(BoatTest, WakesSkippedWithAnEmptyPoolAndReturnedOnDestruction) {
    // With two wakes for four points, the first two points are served and the others hold null.
    // That isn't an error, and the boat goes on with what it has.
    pool.available = 2;
    BoatDynamics& b = Make(Vec4(0, 0.8f, 0, 1));
    b.SetEventFlag(1);
    b.HullStep();
    b.UpdateWakes();
    EXPECT_EQ(pool.Taken(), 2);
    EXPECT_NE(b.HeldWake(1), nullptr);
    EXPECT_EQ(b.HeldWake(2), nullptr);
    pool.available = 0;
    b.UpdateWakes();
    EXPECT_EQ(pool.acquired, 2);
    // Destruction returns the wakes without DetachController having been called.
    boat.reset();
    EXPECT_EQ(pool.Taken(), 0);
}

TEST_F(BoatTest, ARobbedWakeIsNeitherDrivenNorReturned) {
    pool.available = 2;
    BoatDynamics& b = Make(Vec4(0, 0.8f, 0, 1));
    b.SetEventFlag(1);
    b.HullStep();
    b.UpdateWakes();
    ASSERT_EQ(pool.Taken(), 2);
    // Another owner takes wake 0; the pool stays full, so the boat cannot take another.
    pool.Rob(0);
    // The boat notices the loss when the wake is looked up, with no update in between, so a stale
    // holding is never handed out here.
    EXPECT_EQ(b.HeldWake(0), nullptr);
    for (KitWake& w : pool.wakes) w.log.clear();
    b.UpdateWakes();
    EXPECT_EQ(pool.wakes[0].log, "");
    EXPECT_EQ(pool.wakes[1].log, "PDS");
    EXPECT_EQ(b.HeldWake(0), nullptr);
    b.DetachController();
    // Just wake 1 is given back. Returning wake 0 as well would take it from its new owner, which
    // the next line rules out.
    EXPECT_EQ(pool.released, 1);
    EXPECT_TRUE(pool.wakes[0].taken);
}

TEST_F(BoatTest, StateRecordsAndSnapshots) {
    BoatDynamics& b = Make(Vec4(4, 1, -2, 1));
    // 4 bytes of header plus 36 of pose. The boat's header carries no values, unlike the bike's
    // 12-byte one.
    EXPECT_EQ(b.StateRecordSize(), 40);
    uint8_t record[80];
    std::memset(record, 0xEE, sizeof record);
    b.WriteStateRecord(record, nullptr);
    uint32_t first;
    std::memcpy(&first, record, 4);
    // Bytes 01 04 00 00: the leading 1, length 4, no flags. Once the boat moves, bit 0 of the
    // flags adds 0x10000, giving 0x10401.
    EXPECT_EQ(first, 0x401u);
    EXPECT_EQ(record[40], 0xEE);
    // Squared speed 1/64 is moving.
    struct Case {
        Vec4 v, w;
        int32_t size;
    };
    const Case cases[] = {{{0.125f, 0, 0, 0}, {0, 0, 0, 0}, 76},
                          {{0.124f, 0, 0, 0}, {0, 0, 0, 0}, 40},
                          {{0, 0, 0, 0}, {0, 0.125f, 0, 0}, 76}};
    for (const Case& c : cases) {
        SetVelocity(c.v, c.w);
        EXPECT_EQ(b.StateRecordSize(), c.size);
    }
    SetVelocity(Vec4(3, 0.5f, 1, 0), Vec4(0, 0.25f, 0, 0));
    b.WriteStateRecord(record, nullptr);
    std::memcpy(&first, record, 4);
    EXPECT_EQ(first, 0x10401u);
    // Read back from a container with the record behind a 16-bit offset at byte 4.
    std::vector<uint8_t> container(8 + 76);
    // The vector starts zeroed, so byte 5 is already 0 and the 16-bit offset reads as 8.
    container[4] = 8;
    std::memcpy(container.data() + 8, record, 76);
    BoatDynamics copy;
    ASSERT_TRUE(copy.InitSized(container.data(), container.size(), model.Body()));
    EXPECT_EQ(std::memcmp(PhysBody::GetMatrix(copy.GetPhysBody()), PhysBody::GetMatrix(Body()), sizeof(Mat44)), 0);
    Vec4 v;
    copy.GetVelocity(&v);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 0.5f);
    // The same through Init (the container size taken from the record), and a cut container.
    BoatDynamics viaInit;
    ASSERT_TRUE(viaInit.Init(container.data(), model.Body()));
    EXPECT_EQ(PhysBody::GetMatrix(viaInit.GetPhysBody())->m[3][0], 4.0f);
    // A cut container or a stored value that is not finite makes no boat.
    BoatDynamics cut;
    // The pose ends at byte 48 of the container, so a cut at 30 falls inside it.
    std::vector<uint8_t> shortContainer(container.begin(), container.begin() + 30);
    EXPECT_FALSE(cut.InitSized(shortContainer.data(), shortContainer.size(), model.Body()));
    EXPECT_EQ(cut.GetPhysBody(), nullptr);
    float nan = NAN;
    // Record byte 8 is the position's x, after two 4-byte prefixes. Byte 24 is the orientation's
    // x, after three position floats and the 1.0. The bike reader replaces such values with
    // defaults, whereas the boat refuses the record.
    std::memcpy(container.data() + 8 + 8, &nan, 4);
    std::memcpy(container.data() + 8 + 24, &nan, 4);
    BoatDynamics bad;
    EXPECT_FALSE(bad.InitSized(container.data(), container.size(), model.Body()));
    EXPECT_EQ(bad.GetPhysBody(), nullptr);

    // Snapshots: a body state of 64 bytes, 16-aligned.
    StateSize size;
    b.GetStateSize(&size);
    EXPECT_EQ(size.size, 64u);
    EXPECT_EQ(size.alignment, 16u);
    EXPECT_EQ(b.GetSnapshotInterface()->GetSnapshotSize(), 64);
    alignas(16) uint8_t a[64], c[64];
    b.SaveState(a, 0);
    Vec4 moved(10, 1, -2, 1);
    PhysBody::SetPosition(Body(), &moved);
    b.SaveState(c, 0);
    // Halfway between x = 4 and x = 10 is 7. With a null second state the first is restored alone,
    // so x returns to 4.
    b.RestoreState(a, c, 0.5f);
    EXPECT_NEAR(PhysBody::GetPosition(Body())->x, 7.0f, 1e-5f);
    b.RestoreState(a, nullptr, 0.0f);
    EXPECT_EQ(PhysBody::GetPosition(Body())->x, 4.0f);
}

TEST_F(BoatTest, StatusDisableAndRenderMatrix) {
    BoatDynamics& b = Make(Vec4(0, 0.8f, 0, 1));
    SetVelocity(Vec4(0, 0, 9, 0));
    // The status takes its speed values from fields that HullStep refreshes, so one sub-update has
    // to run after the velocity is set.
    b.HullStep();
    VehicleStatus s;
    // The filler makes a status field that GetStatus leaves out show up as garbage and not as a
    // plausible zero.
    std::memset(&s, 0xCC, sizeof s);
    b.GetStatus(&s);
    EXPECT_EQ(s.position.y, 0.8f);
    Vec4 v;
    b.GetVelocity(&v);
    EXPECT_EQ(s.velocity.z, v.z);
    EXPECT_EQ(s.speed, v.LengthXyz());
    EXPECT_EQ(s.engineRevs, b.Fields().engine.revs);
    EXPECT_EQ(s.braking, 0.0f);
    EXPECT_EQ(s.wheelSurfaces[0], -1);
    EXPECT_EQ(s.wheelCompressions[5], 0.0f);
    EXPECT_EQ(s.reversing, 0);
    // 0.022222223 is 1/45, so a forward speed of 9 gives 0.2.
    EXPECT_FLOAT_EQ(s.carValues[0], 9.0f * 0.022222223f);
    EXPECT_EQ(s.carValues[1], 0.0f);
    EXPECT_EQ(s.ownerWordA, 0u);
    // Reversing below -0.05.
    b.MutableFields().forwardSpeed = -0.06f;
    EXPECT_TRUE(b.IsReversing());
    // Disable clears the speeds and stops the body; Activate restarts it.
    EXPECT_TRUE(b.Disable());
    EXPECT_EQ(b.Fields().forwardSpeed, 0.0f);
    EXPECT_EQ(PhysBody::GetState(Body()), kPhysDisabled);
    EXPECT_TRUE(b.Activate());
    EXPECT_EQ(b.GetBodyState(), 0);
    EXPECT_EQ(PhysBody::GetState(Body()), kPhysActive);
    // Teleport sets velocity and pose.
    b.Teleport(Vec4(5, 1, 5, 1), Quat::Identity(), Vec4(1, 0, 0, 0));
    // Step records the pose before the body moves on. The render matrix at 0.5 is then the middle
    // between the recorded x = 5 and the new x = 7.
    b.Step();
    Vec4 to(7, 1, 5, 1);
    PhysBody::SetPosition(Body(), &to);
    Mat44 m;
    b.GetRenderMatrix(&m, 0.5f);
    EXPECT_FLOAT_EQ(m.m[3][0], 6.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);
}

TEST_F(BoatTest, SettlesOnCalmWaterAtTheWeightDepth) {
    BoatDynamics& b = Make(Vec4(0, 1.0f, 0, 1));
    const float* hp = Hp();
    float low = 1e9f, high = -1e9f;
    for (int tick = 0; tick < 2400; ++tick) {
        Run(1);
        // 2400 ticks are 20 s. The height range is taken over the last 2 s, after the drop onto
        // the water has died out.
        if (tick >= 2160) {
            const float y = PhysBody::GetPosition(Body())->y;
            low = MinF(low, y);
            high = MaxF(high, y);
        }
    }
    EXPECT_LT(high - low, 0.01f);
    float mean = 0.0f;
    for (int i = 0; i < 4; ++i) {
        Vec4 p;
        b.HullPointWorld(i, &p);
        // The water acts on each probe after its trim, so the trim is taken off first: bow for
        // probes 0 and 2, stern for 1 and 3.
        mean += p.y - ((i == 0 || i == 2) ? b.Fields().bowTrim : b.Fields().sternTrim);
    }
    mean /= 4.0f;
    // At rest four probes carry the weight of one sub-update: 4 x depth x HP[167] = 500 x
    // |HP[140]| x 0.04. The next line pins the number, so a changed parameter shows up there and
    // not as a settling fault.
    const float expected = -500.0f * FabsF(hp[140]) * 0.04f / (4.0f * hp[167]);
    EXPECT_NEAR(expected, -0.1812f, 1e-4f);
    EXPECT_NEAR(mean, expected, 0.002f);
}

TEST_F(BoatTest, FullThrottleSettlesAtThrustOverDrag) {
    BoatDynamics& b = Make(Vec4(0, 0.8f, 0, 1));
    const float* hp = Hp();
    b.SetEventFlag(1);
    b.SetControls(Controls(1.0f, 0.0f));
    Run(30 * 120);
    // Above a speed of 12 the thrust is constant at HP[169] while drag grows as speed x HP[181].
    // They balance at 450 / 10 = 45.
    const float expected = hp[169] / hp[181];
    EXPECT_NEAR(expected, 45.0f, 1e-4f);
    EXPECT_NEAR(b.Fields().forwardSpeed, expected, expected * 0.01f);
    EXPECT_EQ(b.Fields().dryCount, 0);
    EXPECT_GT(b.GetEngineRevs(), hp[40]);
}

TEST_F(BoatTest, FullLockTurnsAndMirrors) {
    float turned[2];
    for (int side = 0; side < 2; ++side) {
        BoatDynamics& b = Make(Vec4(0, 0.8f, 0, 1));
        b.SetControls(Controls(1.0f, side == 0 ? 1.0f : -1.0f));
        float heading = 0.0f, previous = 0.0f;
        for (int tick = 0; tick < 10 * 120; ++tick) {
            Run(1);
            const float now = b.GetHeading();
            // The heading jumps by a full turn at the wrap, so the turn is summed from per-tick
            // differences brought back into half a turn either way. This holds as long as one tick
            // turns the boat by less than that.
            float d = now - previous;
            if (d > kPi) d -= kTwoPi;
            if (d < -kPi) d += kTwoPi;
            heading += d;
            previous = now;
            ASSERT_EQ(b.Fields().dryCount, 0) << tick;
        }
        turned[side] = heading;
        EXPECT_GT(FabsF(heading), kHalfPi);
    }
    EXPECT_LT(turned[0] * turned[1], 0.0f);
    // Opposite lock has to give the opposite sign and, within 1%, the same size of turn.
    EXPECT_NEAR(-turned[1], turned[0], FabsF(turned[0]) * 0.01f);
}

TEST(BoatDeterminism, TwoRunsOnWavesHashTheSameEveryTick) {
    KitBoatModel model;
    ASSERT_TRUE(model.ok);
    // World, sea, pool and boats are built inside the lambda, so the second run inherits nothing
    // from the first. The lambda returns a vector, which rules out the ASSERT macros in it,
    // because they return void.
    auto runOnce = [&]() {
        KitWorld world{KitCapacities(), Vec4(0, 0, 0, 0)};
        KitSea sea{0.0f};
        sea.amplitude = 0.4f;
        KitWakePool pool;
        std::vector<uint64_t> hashes;
        BoatDynamics boats[2];
        EXPECT_TRUE(boats[0].InitAt(Vec4(0, 1.0f, 0, 1), Quat::Identity(), model.Body()));
        EXPECT_TRUE(boats[1].InitAt(Vec4(20, 0.5f, 10, 1), Quat::Identity(), model.Body()));
        for (BoatDynamics& b : boats) b.SetEventFlag(1);
        for (int tick = 0; tick < 20 * 120; ++tick) {
            // The steering changes side every 240 ticks (2 s) and the second boat gets the
            // opposite sign. Together with full astern from tick 1800, this takes the runs through
            // both engine directions and both turns.
            const float s = (tick / 240) % 2 ? 0.7f : -0.4f;
            boats[0].SetControls(DriveControls{{tick < 1800 ? 1.0f : -1.0f, s, 0, 0, 0}, 0});
            boats[1].SetControls(DriveControls{{0.6f, -s, 0, 0, 0}, 0});
            sea.time = static_cast<float>(tick) / 120.0f;
            for (BoatDynamics& b : boats) b.Step();
            PhysWorld::Step(world.world, 1.0f / 120.0f);
            // The world hash covers the physics world; the words below add boat state held outside
            // the body, such as lean, trim and engine revolutions.
            uint64_t h = KitHashWorld(world.world);
            for (BoatDynamics& b : boats) {
                const BoatFields& f = b.Fields();
                uint32_t words[5];
                std::memcpy(&words[0], &f.forwardSpeed, 4);
                std::memcpy(&words[1], &f.lean, 4);
                std::memcpy(&words[2], &f.engine.revs, 4);
                std::memcpy(&words[3], &f.waterHigh, 4);
                std::memcpy(&words[4], &f.bowTrim, 4);
                // One round of 64-bit FNV-1 per word: multiply by the prime, then xor. The words
                // are raw float bits, so even a difference in the last bit changes the hash.
                for (uint32_t w : words) h = h * 1099511628211ull ^ w;
            }
            hashes.push_back(h);
        }
        return hashes;
    };
    const std::vector<uint64_t> first = runOnce();
    const std::vector<uint64_t> second = runOnce();
    ASSERT_EQ(first.size(), second.size());
    // Comparing tick by tick and stopping at the first mismatch names the tick where the runs
    // part, which a single final hash couldn't.
    for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], second[i]) << "tick " << i;
}

// The boat state record written byte by byte from its layout: a container whose bytes 4-5
// give the record's offset; header {1, 4, flags}, pose {1, 36, position, 1.0, orientation},
// velocity {1, 36, linear, 0, angular, 0}.
TEST_F(BoatTest, RawRecordBytesReadAndWrittenBack) {
    // Floats are stored low byte first: 00 00 48 41 is 0x41480000, or 12.5. The first four
    // container bytes are filler the reader has to ignore.
    const uint8_t raw[] = {
        0xAA, 0xBB, 0xCC, 0xDD, 0x08, 0x00, 0x00, 0x00,  // container: record at offset 8
        0x01, 0x04, 0x01, 0x00,                          // header, velocity flag
        0x01, 0x24, 0x00, 0x00,                          // pose section
        0x00, 0x00, 0x48, 0x41,                          // x 12.5
        0x00, 0x00, 0x18, 0xC1,                          // y -9.5
        0x00, 0x00, 0x20, 0x42,                          // z 40
        0x00, 0x00, 0x80, 0x3F,                          // 1.0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // orientation x, y
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,  // z, w = 1
        0x01, 0x24, 0x00, 0x00,                          // velocity section
        0x00, 0x00, 0x40, 0x40,                          // 3.0
        0x00, 0x00, 0x00, 0x3F,                          // 0.5
        0x00, 0x00, 0xA0, 0xC1,                          // -20
        0x00, 0x00, 0x00, 0x00,                          // 0
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3E,  // angular 0, 0.25
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0, 0
    };
    static_assert(sizeof raw == 8 + 76);
    BoatDynamics b;
    ASSERT_TRUE(b.InitSized(raw, sizeof raw, model.Body()));
    const Vec4* p = PhysBody::GetPosition(b.GetPhysBody());
    EXPECT_EQ(p->x, 12.5f);
    EXPECT_EQ(p->y, -9.5f);
    EXPECT_EQ(p->z, 40.0f);
    Vec4 v, w;
    PhysBody::GetLinearVelocity(b.GetPhysBody(), &v);
    PhysBody::GetAngularVelocity(b.GetPhysBody(), &w);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 0.5f);
    EXPECT_EQ(v.z, -20.0f);
    // Checked with a tolerance because the body rebuilds spin from its angular momentum, while the
    // linear velocity is compared exactly.
    EXPECT_NEAR(w.y, 0.25f, 1e-6f);
    ASSERT_EQ(b.StateRecordSize(), 76);
    uint8_t out[76];
    b.WriteStateRecord(out, nullptr);
    // Everything but the angular velocity (rebuilt from the momentum) comes back bit for bit.
    EXPECT_EQ(std::memcmp(out, raw + 8, 4 + 36 + 4 + 16), 0);
}
