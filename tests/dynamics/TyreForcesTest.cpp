// The car's drive sub-update on scripted contacts and on physics bodies.
#include "dynamics/TyreForces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dynamics/CarDynamics.h"
#include "dynamics/kit/CarKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"

namespace {

// Gives all six wheel slots the same height and surface with a normal straight up, so the expected
// forces are equal from wheel to wheel.
struct Contacts {
    explicit Contacts(float height = 0.0f, int32_t surface = 0) {
        for (int i = 0; i < 6; ++i) {
            heights[i] = height;
            normals[i] = Vec4(0, 1, 0, 0);
            surfaces[i] = surface;
        }
    }
    float heights[6];
    Vec4 normals[6];
    int32_t surfaces[6];
};

struct TyreTest : ::testing::Test {
    // A car in the air (no rays needed: contacts are supplied), at rest, nothing remembered.
    void Make(const Quat& q = Quat::Identity()) {
        // Five units up, so that only the supplied contacts can put a wheel on the ground.
        car = scene.Car(scene.Body(KitCarRecords::Symmetric4()), Vec4(0, 5, 0, 0), q);
        ASSERT_NE(car, nullptr);
        hp = car->vehicleBody()->HandlingParams();
        // The last suspension value affects the next contact decision, so each test starts from
        // zero.
        for (CarWheel& w : car->chassisForTest().wheels) w.suspension = 0.0f;
        car->chassisForTest().hold = 0;
        car->chassisForTest().gearboxBypass = 1;
    }
    void Velocity(const Vec4& v) { PhysBody::SetLinearVelocity(car->GetPhysBody(), &v); }
    // Returns what the sub-update returns; the tests read their results from the chassis
    // afterwards.
    float Run(const Contacts& c) { return car->TyreForces(hp, 0, c.heights, c.normals, c.surfaces); }
    // The linear sum without the grounded downforce term.
    Vec4 WheelSum() const {
        Vec4 l = car->chassis().linearImpulse;
        // The downforce is mass x HP[140] x 0.04 and is added only when a wheel is grounded, so it
        // is taken off under the same condition.
        if (car->chassis().groundedWheels > 0) l.y -= PhysBody::GetMass(car->GetPhysBody()) * hp[140] * 0.04f;
        return l;
    }
    KitCarScene scene;
    CarDynamics* car = nullptr;
    const float* hp = nullptr;
};

// Counts the contact callback's calls.
std::vector<Vec4> g_reported;
// A plain function with no pointer to the test, so the impulses go into a global list that a test
// must clear before use.
void TyreRecord(PhysBody*, PhysBodyHead* second, PhysContactFrame*, const Vec4* impulse) {
    EXPECT_EQ(second, nullptr);
    g_reported.push_back(*impulse);
}

}  // namespace

// Grip is the surface factor times a level that falls from 0.98877 to 0.77515 as the second
// argument goes from 0 to 1, plus a constant 0.1220703. The constant is not scaled: a factor of
// 0.5 gives about 0.616, and a factor of 0 still leaves 0.122.
TEST(TyreGrip, RoadGripLevelsAndSurfaceFactors) {
    EXPECT_NEAR(WheelGrip(0, 0.0f), 0.98877f + 0.1220703f, 1e-5f);
    EXPECT_NEAR(WheelGrip(0, 1.0f), 0.77515f + 0.1220703f, 1e-5f);
    // The ids -1 and 58 get the full factor of 1, the same as surface 0.
    struct Case {
        int32_t id;
        float factor;
    } cases[] = {{0, 1.0f}, {2, 0.5f}, {51, 0.5f}, {4, 0.1f}, {33, 0.1f}, {10, 0.3f}, {39, 0.3f},
                 {19, 0.0f}, {48, 0.0f}, {57, 1.0f}, {-1, 1.0f}, {58, 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(SurfaceGripFactor(c.id), c.factor) << c.id;
        EXPECT_NEAR(WheelGrip(c.id, 0.0f), c.factor * 0.98877f + 0.1220703f, 1e-5f) << c.id;
    }
    for (int32_t id = 0; id < 60; ++id) EXPECT_EQ(IsGripNeutralSurface(id), id == 0 || id == 6 || id == 23) << id;
}

TEST(TyreGrip, TopSpeedFadeAndSafeQuotients) {
    float hp[190] = {};
    hp[160] = 75.0f;
    hp[187] = 20.0f;
    const float top = 75.0f * 0.44701925f;
    EXPECT_EQ(TopSpeedFade(top, 1.0f, false, hp), 0.0f);
    // The speed ratio is raised to the 64th power, so the fade stays near 1 until just below top
    // speed: 0.9^64 is about 0.0012, which leaves 0.9988.
    EXPECT_NEAR(TopSpeedFade(0.9f * top, 1.0f, false, hp), 1.0f - std::pow(0.9f, 64.0f), 1e-4f);
    // With the third argument true there is no fade, even at twice the top speed.
    EXPECT_EQ(TopSpeedFade(2.0f * top, 1.0f, true, hp), 1.0f);
    EXPECT_EQ(TopSpeedFade(-20.0f * 0.44701925f, -1.0f, false, hp), 0.0f);  // reversing at HP[187]
    EXPECT_EQ(TopSpeedFade(5.0f, -1.0f, false, hp), 1.0f);  // forward while braking: r clamps to 0
    hp[160] = 0.0f;
    EXPECT_EQ(TopSpeedFade(5.0f, 1.0f, false, hp), 1.0f);  // no top speed: quotient 0, not NaN
    EXPECT_EQ(SafeQuotient(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(SafeQuotient(1.0f, NAN), 0.0f);
    EXPECT_EQ(SafeQuotient(1.0f, INFINITY), 0.0f);
    // Both operands are finite, but 1e60 does not fit into a float; an overflowing quotient counts
    // as 0 too.
    EXPECT_EQ(SafeQuotient(1e30f, 1e-30f), 0.0f);
    EXPECT_EQ(SafeQuotient(3.0f, 2.0f), 1.5f);
}

// Load and contact are separate results: at height -0.2 the compression is practically zero, yet
// the wheel is grounded. The tolerance cannot tell 1e-20 from 0, so it is the count of grounded
// wheels that separates the first case from the second.
TEST_F(TyreTest, CompressionNearZeroKeepsContactWithoutLoad) {
    Make();
    struct Case {
        float height;
        float suspension;
        bool grounded;
    } cases[] = {{-0.2f, 1e-20f, true}, {-0.3f, 0.0f, false}, {-0.5f, 0.0f, false}, {0.1f, 0.1f, true}, {0.6f, 0.3f, true}};
    for (const Case& c : cases) {
        // Without this a case would inherit the compression of the one before, which can keep a
        // wheel in contact at -0.3.
        for (CarWheel& w : car->chassisForTest().wheels) w.suspension = 0.0f;
        Run(Contacts(c.height));
        EXPECT_NEAR(car->chassis().wheels[0].suspension, c.suspension, 1e-7f) << c.height;
        EXPECT_EQ(car->chassis().groundedWheels, c.grounded ? 4 : 0) << c.height;
    }
    // -0.3 with a loaded wheel last time: in contact for this sub-step, no spring force.
    for (CarWheel& w : car->chassisForTest().wheels) w.suspension = 0.05f;
    // The same height gave no contact above with nothing remembered; the earlier compression of
    // 0.05 makes the difference.
    Run(Contacts(-0.3f));
    EXPECT_EQ(car->chassis().groundedWheels, 4);
    EXPECT_EQ(car->chassis().wheels[1].suspension, 0.0f);
}

TEST_F(TyreTest, SpringForceCappedAtHp1) {
    Make();
    Run(Contacts(0.6f));  // compression capped at HP[3]
    EXPECT_EQ(car->chassis().wheels[2].suspension, hp[3]);
    // At rest on flat ground each wheel pushes straight up with Q = 0.3 (HP[1] + HP[2]) < HP[1].
    const float q = hp[3] * (hp[1] + hp[2]);
    // Makes sure the cap is not reached in this first part; otherwise the expected sum of 4 q
    // would not hold.
    ASSERT_LT(q, hp[1]);
    EXPECT_NEAR(WheelSum().y, 4 * q, 1e-2f);
    EXPECT_NEAR(WheelSum().x, 0.0f, 1e-4f);
    EXPECT_NEAR(WheelSum().z, 0.0f, 1e-4f);
    // A weaker spring block: Q stops at HP[1].
    float weak[190];
    // Changes a copy, so the car's own parameters stay as they are and every value but HP[1] is
    // the same as before.
    std::copy(hp, hp + 190, weak);
    weak[1] = 100.0f;
    for (CarWheel& w : car->chassisForTest().wheels) w.suspension = 0.0f;
    // The first run applied its impulse to the body, so the car has to be put back to rest before
    // the second.
    Velocity(Vec4(0, 0, 0, 0));
    Contacts c(0.6f);
    car->TyreForces(weak, 0, c.heights, c.normals, c.surfaces);
    Vec4 l = car->chassis().linearImpulse;
    // WheelSum reads the car's own parameters, so the downforce is taken off here with the block
    // that was passed in.
    l.y -= PhysBody::GetMass(car->GetPhysBody()) * weak[140] * 0.04f;
    EXPECT_NEAR(l.y, 4 * 100.0f, 1e-2f);
}

TEST_F(TyreTest, SlopeAndTiltScaleTheWheelForces) {
    // Rolled about the forward axis so that up.y = 0.4; moving along the rolling axis, so only
    // the contact-velocity damping acts besides a negligible spring.
    const float angle = std::acos(0.4f);
    // A turn about z by the angle whose cosine is 0.4, about 66 degrees; a quaternion takes the
    // sine and cosine of half of it.
    const Quat roll(0, 0, std::sin(angle / 2), std::cos(angle / 2));
    float zForce[3];
    // Surfaces 0 and 6 are grip-neutral and 1 is not, so only the middle run takes the slope
    // factor.
    const int32_t surfaces[3] = {0, 1, 6};
    Make(roll);
    for (int k = 0; k < 3; ++k) {
        // The sub-update changes velocities only and no step follows, so the tilt has to be the
        // same in each pass.
        ASSERT_NEAR(PhysBody::GetMatrix(car->GetPhysBody())->m[1][1], 0.4f, 1e-5f);
        for (CarWheel& w : car->chassisForTest().wheels) {
            w.suspension = 0.0f;
            w.slip = Vec4(0, 0, 0, 0);
        }
        // Set again in each pass, because the run before has already slowed the car.
        Velocity(Vec4(0, 0, 5, 0));
        Run(Contacts(-0.2f, surfaces[k]));
        zForce[k] = WheelSum().z;
    }
    const float g = WheelGrip(0, 0.0f);
    // The undiminished damping force: against the speed of 5, scaled by HP[13] and the grip.
    const float plain = -5.0f * hp[13] * g;
    EXPECT_NEAR(zForce[0], plain * 0.64f, FabsF(plain) * 1e-4f);            // tilt only
    EXPECT_NEAR(zForce[1], plain * 0.064f * 0.64f, FabsF(plain) * 1e-4f);   // slope and tilt
    EXPECT_NEAR(zForce[2], plain * 0.64f, FabsF(plain) * 1e-4f);            // neutral surface 6
}

TEST_F(TyreTest, DrivenRearWheelsGainNoSlip) {
    Make();
    // The shift has to be complete, with engagement 1, for the drive demand to reach the rear
    // wheels.
    car->chassisForTest().gearbox.Update(0.0f, 1.0f, false, false, true);  // done shifting
    ASSERT_EQ(car->chassis().gearbox.Engagement(), 1.0f);
    car->chassisForTest().driveDemand = hp[18];
    Velocity(Vec4(1.0f, 0, 0, 0));  // sliding sideways
    Run(Contacts(0.05f));
    // Wheels 1 and 3 are the driven rear wheels; exactly zero, not merely small.
    EXPECT_EQ(car->chassis().wheels[1].slip.LengthSquaredXyz(), 0.0f);
    EXPECT_EQ(car->chassis().wheels[3].slip.LengthSquaredXyz(), 0.0f);
    EXPECT_GT(car->chassis().wheels[0].slip.LengthSquaredXyz(), 0.0f);
    // The slip gained from a slide of 1 unit/s stays within a length of 0.03.
    EXPECT_LE(car->chassis().wheels[0].slip.LengthXyz(), 0.03f + 1e-6f);
    // Coasting, the rear wheels slip too.
    car->chassisForTest().driveDemand = 0.0f;
    Run(Contacts(0.05f));
    EXPECT_GT(car->chassis().wheels[1].slip.LengthSquaredXyz(), 0.0f);
}

// The change of velocity has to equal the chassis's linear impulse divided by the mass. The raw
// impulse is compared, not WheelSum, because the downforce reaches the body as well.
TEST_F(TyreTest, OneImpulsePairPerSubUpdate) {
    Make();
    Velocity(Vec4(2.0f, 0, 3.0f, 0));
    const Vec4 before = *PhysBody::GetLinearVelocityPtr(car->GetPhysBody());
    Run(Contacts(0.08f));
    const Vec4 after = *PhysBody::GetLinearVelocityPtr(car->GetPhysBody());
    const float m = PhysBody::GetMass(car->GetPhysBody());
    const Vec4 l = car->chassis().linearImpulse;
    EXPECT_NEAR(after.x, before.x + l.x / m, 1e-5f);
    EXPECT_NEAR(after.y, before.y + l.y / m, 1e-5f);
    EXPECT_NEAR(after.z, before.z + l.z / m, 1e-5f);
}

TEST_F(TyreTest, SuppliedContactsCastNoRaysAndUnsuppliedOnesUseTheMask) {
    Make();
    // Clears the call count, so rays cast while the car was being made do not count.
    KitGround::Reset();
    Run(Contacts(0.0f));
    EXPECT_EQ(KitGround::Calls(), 0);
    for (CarWheel& w : car->chassisForTest().wheels) w.suspension = 0.0f;
    // Null arrays make the sub-update find its own contacts by casting rays.
    car->TyreForces(hp, 0, nullptr, nullptr, nullptr);
    EXPECT_GT(KitGround::Calls(), 0);
    // Rays from 5 above the ground reach 3.0 at most: no contact.
    EXPECT_EQ(car->chassis().wheels[0].surface, -1);
    EXPECT_EQ(car->chassis().groundedWheels, 0);
    Vec4 extra = car->GetPhysBody()->dyn.acceleration;
    // With no wheel on the ground, the body is left with HP[141] as its vertical acceleration.
    EXPECT_EQ(extra.y, hp[141]);
}

TEST_F(TyreTest, BodyUnderAWheelIsPushedAndReported) {
    // Car B on the ground at 630 kg (q = 0.5), car A resting on its roof.
    CarDynamics* under = scene.Car(scene.Body(KitCarRecords::Symmetric4()), Vec4(0, 0.05f, 0, 0), Quat::Identity(), false);
    ASSERT_NE(under, nullptr);
    PhysBody::SetMass(under->GetPhysBody(), 630.0f);
    PhysBody::SetFlags(under->GetPhysBody(), PhysBody::GetFlags(under->GetPhysBody()) | 1u);  // mode-4 rays see it
    Make();
    // Lower car's height 0.05, plus 1.2 up to its roof, plus 0.05 for the wheels to rest on: y =
    // 1.3.
    const Vec4 on(0, 0.05f + 1.2f + 0.05f, 0, 0);
    const Quat q = Quat::Identity();
    PhysBody::SetPositionOrientation(car->GetPhysBody(), &on, &q);
    // The upper car was moved by hand and no step runs here, so the bounds have to be brought up
    // to date before rays are cast.
    PhysWorld::RefreshBroadphaseBounds(scene.world.world);
    g_reported.clear();
    // The previous callback is kept and put back right after the call, so later work in this world
    // does not add to the list.
    PhysContactCallback old = PhysWorld::SetContactCallback(scene.world.world, TyreRecord);
    const Vec4 v0 = *PhysBody::GetLinearVelocityPtr(under->GetPhysBody());
    car->TyreForces(hp, 0, nullptr, nullptr, nullptr);
    PhysWorld::SetContactCallback(scene.world.world, old);
    for (int w = 0; w < 4; ++w) EXPECT_TRUE(car->chassis().wheels[w].flags & CarWheel::kOnBody) << w;
    // One report for each wheel; it is an assertion because the sum below relies on all four.
    ASSERT_EQ(g_reported.size(), 4u);
    // q = 0.5: each wheel force comes back scaled by max(1, 4 x 0.25) x 0.5.
    const Vec4 v1 = *PhysBody::GetLinearVelocityPtr(under->GetPhysBody());
    const Vec4 sum = WheelSum();
    // max(1, 4 x 0.25) is 1, so the factor is 0.5: the lower car's gain in momentum is half the
    // wheel sum, pointing down.
    EXPECT_NEAR((v1.y - v0.y) * 630.0f, -0.5f * sum.y, FabsF(sum.y) * 1e-3f);
    Vec4 reported(0, 0, 0, 0);
    for (const Vec4& r : g_reported) reported.AddXyzInPlace(r);
    EXPECT_NEAR(reported.y, -0.5f * sum.y, FabsF(sum.y) * 1e-3f);
}

TEST_F(TyreTest, AllMainWheelsDetachedSkipsTheDamping) {
    // Six wheels with every main wheel detached: n = 0, the middle wheels still work.
    car = scene.Car(scene.Body(KitCarRecords::Six()), Vec4(0, 5, 0, 0));
    ASSERT_NE(car, nullptr);
    // Make is not used here, so the parameters have to be fetched again for this car.
    hp = car->vehicleBody()->HandlingParams();
    for (int w : {0, 1, 2, 3}) car->chassisForTest().wheels[w].flags |= CarWheel::kDetached;
    // With the main flag cleared on the middle wheels too, no main wheel is left to count.
    for (int w : {4, 5}) car->chassisForTest().wheels[w].flags &= ~CarWheel::kMain;
    Velocity(Vec4(0, 0, 3, 0));
    Run(Contacts(0.05f));
    EXPECT_EQ(car->chassis().groundedWheels, 2);
    const Vec4 l = car->chassis().linearImpulse;
    // An average over n = 0 wheels would divide by zero, and the NaN or infinity would spread into
    // the impulse.
    EXPECT_TRUE(std::isfinite(l.x) && std::isfinite(l.y) && std::isfinite(l.z));
}
