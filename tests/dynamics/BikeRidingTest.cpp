// The riding and fallen steps: wheel probes, suspension band, gravity, rate limits, the crash
// triggers on either side of their limits, rest and the resistance rules.
#include <gtest/gtest.h>

#include <cmath>

#include "dynamics/BikeDynamics.h"
#include "dynamics/HandlingParams.h"
#include "dynamics/kit/BikeKit.h"
#include "dynamics/kit/WaterKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"

namespace {

constexpr float kBikeRidingRest = 0.363f;

Vec4 Velocity(BikeDynamics* bike) {
    Vec4 v;
    PhysBody::GetLinearVelocity(bike->GetPhysBody(), &v);
    return v;
}

Vec4 Spin(BikeDynamics* bike) {
    Vec4 w;
    PhysBody::GetAngularVelocity(bike->GetPhysBody(), &w);
    return w;
}

void SetVelocity(BikeDynamics* bike, const Vec4& v, bool previousToo = true) {
    PhysBody::SetLinearVelocity(bike->GetPhysBody(), &v);
    if (previousToo) bike->previousVelocity = v;
}

Quat AxisQuat(float x, float y, float z, float angle) {
    const float s = std::sin(angle * 0.5f);
    return Quat(x * s, y * s, z * s, std::cos(angle * 0.5f));
}

// The world height of wheel i's probe point (the suspension drop included).
float ProbePointY(BikeDynamics* bike, int32_t i) {
    const Vec4 p = Mat44::TransformPoint(*PhysBody::GetMatrix(bike->GetPhysBody()), bike->WheelReferencePoint(i));
    return p.y - bike->Hp()[3] * bike->Hp()[25];
}

// A riding bike standing on its wheels at the given orientation.
struct Riding {
    explicit Riding(const Quat& q = Quat::Identity(), int32_t state = 0) {
        bike = scene.AddBike(Vec4(0, kBikeRidingRest, 0, 0));
        PhysBody::SetOrientation(bike->GetPhysBody(), &q);
        bike->riderState = state;
        owner = scene.Owner(bike);
    }
    KitBikeScene scene;
    BikeDynamics* bike = nullptr;
    KitBikeVehicle* owner = nullptr;
};

}  // namespace

TEST(BikeRiding, WheelReferencePointDropsByRadiusAndLean) {
    Riding r;
    BikeDynamics* bike = r.bike;
    // Upright and level: the attach point lowered by (radius - 0.1) and 0.1.
    const Vec4 rear = bike->WheelReferencePoint(1);
    EXPECT_NEAR(rear.y, -(KitBikeRecords::kWheelRadius - 0.1f) - 0.1f, 1e-6f);
    EXPECT_NEAR(rear.z, -0.7f, 1e-6f);
    EXPECT_EQ(rear.w, 1.0f);
    // A damaged tyre halves the extra drop.
    r.owner->damaged[3] = 1;
    EXPECT_NEAR(bike->WheelReferencePoint(1).y, -(KitBikeRecords::kWheelRadius - 0.1f) - 0.05f, 1e-6f);
    // Front: turned bars shorten it.
    bike->barAngle = BikeDynamics::kBarScale;
    const float f1 = 0.98f;
    EXPECT_NEAR(bike->WheelReferencePoint(0).y, -(KitBikeRecords::kWheelRadius - 0.1f) * f1 - 0.1f * f1, 1e-6f);
}

TEST(BikeRiding, TouchingBandAndAirborneGravity) {
    Riding r;
    BikeDynamics* bike = r.bike;
    const float* hp = bike->Hp();
    const float y = ProbePointY(bike, 0);
    ASSERT_NEAR(y, ProbePointY(bike, 1), 1e-6f);
    struct Case {
        float groundBelow;
        float compression;
        float dv;  // vertical speed change of one step
    } cases[] = {
        {hp[130] - 0.001f, BikeDynamics::kTouching, 0.04f * hp[140]},  // touching: no spring
        {hp[130] + 0.001f, 0.0f, 0.04f * hp[141]},                     // in the air
        {0.001f, BikeDynamics::kTouching, 0.04f * hp[140]},
    };
    for (const Case& c : cases) {
        KitGround::Flat(y - c.groundBelow);
        SetVelocity(bike, Vec4(0, 0, 0, 0));
        bike->frontWheel.compression = bike->rearWheel.compression = 0.0f;
        bike->RidingStep();
        EXPECT_EQ(bike->frontWheel.compression, c.compression) << c.groundBelow;
        EXPECT_EQ(bike->rearWheel.compression, c.compression) << c.groundBelow;
        EXPECT_NEAR(Velocity(bike).y, c.dv, 1e-5f) << c.groundBelow;
    }
    // Above the band the spring pushes.
    KitGround::Flat(y + 0.05f);
    SetVelocity(bike, Vec4(0, 0, 0, 0));
    bike->frontWheel.compression = bike->rearWheel.compression = 0.05f;
    bike->RidingStep();
    EXPECT_NEAR(bike->frontWheel.compression, 0.05f, 1e-5f);
    EXPECT_GT(Velocity(bike).y, 0.04f * hp[140]);
    // Deeper than the travel: held at HP[3].
    KitGround::Flat(y + 1.0f);
    bike->RidingStep();
    EXPECT_EQ(bike->rearWheel.compression, hp[3]);
}

TEST(BikeRiding, FallingBikeGetsOnlyItsOwnGravity) {
    Riding r;
    BikeDynamics* bike = r.bike;
    const Vec4 high(0, 30, 0, 0);
    PhysBody::SetPosition(bike->GetPhysBody(), &high);
    SetVelocity(bike, Vec4(0, 0, 0, 0));
    for (int n = 1; n <= 5; ++n) {
        bike->RidingStep();
        for (int t = 0; t < 5; ++t) PhysWorld::Step(r.scene.world.world, 1.0f / 120.0f);
        EXPECT_NEAR(Velocity(bike).y, n * 0.04f * bike->Hp()[141], 1e-4f) << n;
    }
    EXPECT_EQ(bike->frontWheel.compression, 0.0f);
    EXPECT_EQ(bike->riderState, 0);
}

TEST(BikeRiding, YawImpulseIsCutAboutTheNormal) {
    const Vec4 n(0, 1, 0, 0);
    struct Case {
        Vec4 a;
        float y;
    } cases[] = {{Vec4(1, 30, 2, 0), 24.958208f}, {Vec4(0, -30, 0, 0), -24.958208f}, {Vec4(3, 24, -1, 0), 24.0f}};
    for (const Case& c : cases) {
        const Vec4 out = BikeDynamics::LimitYawImpulse(c.a, n);
        EXPECT_FLOAT_EQ(out.y, c.y);
        EXPECT_EQ(out.x, c.a.x);
        EXPECT_EQ(out.z, c.a.z);
    }
    const float s = 0.70710678f;
    const Vec4 tilted = BikeDynamics::LimitYawImpulse(Vec4(0, 30 * s, 30 * s, 0), Vec4(0, s, s, 0));
    EXPECT_NEAR(tilted.y, 24.958208f * s, 1e-4f);
}

// A pitch rate of 5 is clamped to 4: the momentum is rewritten, so the step ends as one that
// started at 4; a rate of 3 is left alone.
TEST(BikeRiding, PitchRateIsClampedWithTheMomentumRewritten) {
    float after[3];
    const float rates[3] = {5.0f, 4.0f, 3.0f};
    for (int k = 0; k < 3; ++k) {
        Riding r;
        SetVelocity(r.bike, Vec4(0, 0, 0, 0));
        r.bike->frontWheel.compression = r.bike->rearWheel.compression = 0.0667f;
        const Vec4 w(rates[k], 0, 0, 0);
        PhysBody::SetAngularVelocity(r.bike->GetPhysBody(), &w);
        r.bike->RidingStep();
        after[k] = Spin(r.bike).x;
    }
    EXPECT_NEAR(after[0], after[1], 1e-3f);
    EXPECT_LT(after[0], 4.0f);
    EXPECT_GT(after[2], after[1] - 1.5f);
    EXPECT_LT(after[2], after[1] - 0.5f);
}

TEST(BikeRiding, CrashTriggersEitherSideOfTheirLimits) {
    const float hp128 = 20.0f;
    const float nose = 0.5235988f;  // 30 degrees nose up: R2.y = 0.5
    struct Case {
        const char* name;
        int32_t state;
        Quat q;
        Vec4 dv;  // velocity change in the body's frame (x side, y up, z forward)
        bool crash;
    } cases[] = {
        {"forward over", 0, Quat::Identity(), Vec4(0, 0, hp128 + 0.1f, 0), true},
        {"forward under", 0, Quat::Identity(), Vec4(0, 0, hp128 - 0.1f, 0), false},
        {"forward parked over", 7, Quat::Identity(), Vec4(0, 0, -(hp128 * 0.25f + 0.05f), 0), true},
        {"forward parked under", 7, Quat::Identity(), Vec4(0, 0, hp128 * 0.25f - 0.05f, 0), false},
        {"side over", 0, Quat::Identity(), Vec4(7.05f, 0, 0, 0), true},
        {"side under", 0, Quat::Identity(), Vec4(6.95f, 0, 0, 0), false},
        {"side parked over", 7, Quat::Identity(), Vec4(1.8f, 0, 0, 0), true},
        {"side parked under", 7, Quat::Identity(), Vec4(-1.7f, 0, 0, 0), false},
        {"up over", 0, Quat::Identity(), Vec4(0, 10.55f, 0, 0), true},
        {"up under", 0, Quat::Identity(), Vec4(0, 10.45f, 0, 0), false},
        {"nose up over", 0, AxisQuat(1, 0, 0, -nose), Vec4(0, 10.5f - 0.5f * 9.45f + 0.05f, 0, 0), true},
        {"nose up under", 0, AxisQuat(1, 0, 0, -nose), Vec4(0, 10.5f - 0.5f * 9.45f - 0.05f, 0, 0), false},
        {"rolled over", 0, AxisQuat(0, 0, 1, std::asin(0.985f)), Vec4(0, 0, 0, 0), true},
        {"rolled under", 0, AxisQuat(0, 0, 1, std::asin(0.975f)), Vec4(0, 0, 0, 0), false},
        {"upside down", 0, AxisQuat(0, 0, 1, 3.1415927f), Vec4(0, 0, 0, 0), true},
        {"state 5 crashes", 5, Quat::Identity(), Vec4(8, 0, 0, 0), true},
        {"state 4 does not", 4, Quat::Identity(), Vec4(8, 0, 0, 0), false},
    };
    for (const Case& c : cases) {
        Riding r(c.q, c.state);
        const Mat44 m = *PhysBody::GetMatrix(r.bike->GetPhysBody());
        const Vec4 world = Mat44::TransformNormal(m, c.dv);
        r.bike->previousVelocity = Vec4(0, 0, 0, 0);
        SetVelocity(r.bike, world, false);
        r.bike->RidingStep();
        EXPECT_EQ(r.bike->riderState == 1, c.crash) << c.name;
        EXPECT_EQ(r.owner->riderEvents.size(), c.crash ? 1u : 0u) << c.name;
    }
}

TEST(BikeRiding, LateralSlipDetachedWheelAndWaterThrowTheRiderOff) {
    {  // lateral slip over 25 at a wheel on the ground
        for (float s : {25.5f, 24.5f}) {
            Riding r;
            r.bike->frontWheel.compression = r.bike->rearWheel.compression = 0.0667f;
            SetVelocity(r.bike, Vec4(s, 0, 0, 0));
            r.bike->RidingStep();
            EXPECT_EQ(r.bike->riderState == 1, s > 25.0f) << s;
        }
    }
    {  // a detached wheel ends the step at once
        Riding r;
        r.owner->detached[3] = 1;
        const Vec4 before = Velocity(r.bike);
        r.bike->RidingStep();
        EXPECT_EQ(r.bike->riderState, 1);
        EXPECT_EQ(Velocity(r.bike).y, before.y);
    }
    {  // water over the wheel points: deeper than 0.1 sinks the bike
        for (float depth : {0.15f, 0.05f}) {
            Riding r;
            KitWaterLevel water;
            water.Set(kBikeRidingRest + depth, -50, 50, -50, 50);  // the wheel points sit at body height
            r.bike->RidingStep();
            EXPECT_EQ(r.bike->riderState == 1, depth > 0.1f) << depth;
            EXPECT_EQ(r.bike->IsDisabled(), depth > 0.1f) << depth;
            EXPECT_EQ(r.owner->sunkNotices, depth > 0.1f ? 1 : 0) << depth;
            EXPECT_GT(r.bike->submergedCount, 0) << depth;
        }
    }
}

TEST(BikeRiding, TeleportAtSpeedIsNoImpact) {
    Riding r;
    Quat q;
    r.bike->GetOrientation(&q);
    r.bike->Teleport(Vec4(0, kBikeRidingRest, 0, 0), q, Vec4(0, 0, 30, 0));
    r.bike->RidingStep();
    EXPECT_EQ(r.bike->riderState, 0);
}

TEST(BikeRiding, ResistanceHoldsReversesAndDrags) {
    {  // Rolling backwards with no throttle: J -= 40 v (and the wheels' lateral parts are zero).
    Riding r;
    r.bike->frontWheel.compression = r.bike->rearWheel.compression = BikeDynamics::kTouching;
    KitGround::Flat(ProbePointY(r.bike, 0) - 0.01f);  // touching only: no springs
    SetVelocity(r.bike, Vec4(0, 0, -0.5f, 0));
    r.bike->RidingStep();
    EXPECT_NEAR(Velocity(r.bike).z, -0.5f + 40.0f * 0.5f / 200.0f, 1e-4f);
    }
    // Reverse push fades out at -2.777778 and pushes forward beyond it.
    for (float v : {-1.0f, -2.777778f, -4.0f}) {
        Riding b;
        SetVelocity(b.bike, Vec4(0, 0, v, 0));
        b.bike->throttleInput = b.bike->throttleSmoothed = b.bike->throttleEffective = -1.0f;
        // Rolling back on the rear wheel: no brake.
        b.bike->frontWheel.compression = b.bike->rearWheel.compression = 0.01f;
        b.bike->rearWheel.previousCompression = 0.01f;
        KitGround::Flat(ProbePointY(b.bike, 0) + 0.01f);
        b.bike->RidingStep();
        const float dz = Velocity(b.bike).z - v;
        if (v > -2.777778f) {
            EXPECT_LT(dz, 0.0f) << v;
        } else if (v < -2.777778f) {
            EXPECT_GT(dz, 0.0f) << v;
        }
    }
}

TEST(BikeFallen, WreckComesToRestBelowTwoKmh) {
    struct Case {
        float speed;
        int32_t state;
    } cases[] = {{0.5f, 2}, {0.5833333f, 1}};  // 1.8 and 2.1 km/h
    for (const Case& c : cases) {
        Riding r(Quat::Identity(), 1);
        SetVelocity(r.bike, Vec4(0, 0, c.speed, 0));
        r.bike->FallenStep();
        EXPECT_EQ(r.bike->riderState, c.state) << c.speed;
    }
}

TEST(BikeFallen, WreckOnItsTailTipsOverAndSlidingWreckIsDamped) {
    const float* hp = DefaultHandlingParams(31);
    {  // Standing on the rear wheel: R2.y = 1, R1.y = 0: a roll impulse of 100 about F_1.
    Riding r(AxisQuat(1, 0, 0, -1.5707964f), 1);
    const Vec4 up(0, 1.0f, 0, 0);
    PhysBody::SetPosition(r.bike->GetPhysBody(), &up);
    SetVelocity(r.bike, Vec4(0, 0, 0, 0));
    KitGround::Flat(ProbePointY(r.bike, 1) + 0.05f);
    r.bike->FallenStep();
    const Vec4 w = Spin(r.bike);
    EXPECT_GT(std::fabs(w.x) + std::fabs(w.z), 0.01f);
    EXPECT_EQ(r.bike->scriptedBarAngle, -0.08f);  // R0.y = 0: the negative side
    }
    {  // In the air: gravity and damping only, no climb beyond 9.
    Riding air(Quat::Identity(), 1);
    const Vec4 high(0, 30, 0, 0);
    PhysBody::SetPosition(air.bike->GetPhysBody(), &high);
    air.bike->groundedHeight = 29.0f;
    SetVelocity(air.bike, Vec4(0, 12, 0, 0));
    air.bike->FallenStep();
    const float expected = 12.0f + (-(12.0f - 9.0f) * hp[0] + 200.0f * 0.04f * hp[141] - 12.0f * hp[127]) / 200.0f;
    EXPECT_NEAR(Velocity(air.bike).y, expected, 1e-4f);
    }
    {  // A detached wheel gives no force even when its probe hits.
    Riding lost(Quat::Identity(), 1);
    lost.owner->detached[2] = lost.owner->detached[3] = 1;
    KitGround::Flat(ProbePointY(lost.bike, 0) + 0.1f);
    SetVelocity(lost.bike, Vec4(0, 0, 0, 0));
    lost.bike->FallenStep();
    EXPECT_NEAR(Velocity(lost.bike).y, 0.04f * hp[140], 1e-5f);
    }
}

// A bike standing on a body: the body takes the wheel impulses, scaled down when it is light
// and never more than them when it is heavy (a 5,040 kg truck under a 200 kg bike).
TEST(BikeRiding, GroundBodyTakesTheWheelImpulsesAtMostOnce) {
    struct Case {
        float mass;
        float most;  // momentum change of the body at most, per unit of the bike's wheel load
    } cases[] = {{5040.0f, 1.01f}, {50.0f, 0.57f}};
    for (const Case& c : cases) {
        Riding r;
        KitGround::NoGround();
        PhysBody* deck = KitCreateBody(r.scene.world.world, r.scene.shapes.Get(6), Vec4(0, -1.0f, 0, 0));
        PhysBody::SetMass(deck, c.mass);
        PhysBody::SetFlags(deck, PhysBody::GetFlags(deck) | 0x01);  // seen by the wheel rays
        const Vec4 still(0, 0, 0, 0);
        PhysBody::SetExtraAcceleration(deck, &still);
        PhysWorld::Step(r.scene.world.world, 1.0f / 120.0f);  // enters the broadphase
        PhysBody::SetLinearVelocity(deck, &still);
        PhysBody::SetLinearVelocity(r.bike->GetPhysBody(), &still);
        r.bike->frontWheel.compression = r.bike->rearWheel.compression = 0.0667f;
        SetVelocity(r.bike, still);
        r.bike->RidingStep();
        EXPECT_EQ(r.bike->frontBodyContact, 1);
        EXPECT_EQ(r.bike->rearBodyContact, 1);
        Vec4 dv;
        PhysBody::GetLinearVelocity(deck, &dv);
        // The springs carry about the bike's weight per step: 200 x 0.04 x 8.333.
        const float load = 200.0f * 0.04f * 8.333f;
        EXPECT_LT(dv.y, 0.0f) << c.mass;
        EXPECT_LT(-dv.y * c.mass, c.most * load * 1.2f) << c.mass;
        EXPECT_GT(-dv.y * c.mass, 0.2f * load) << c.mass;
    }
}

TEST(BikeRiding, NormalAlongTheForwardRowFallsBackToTheSideRow) {
    // Nose straight down on flat ground: N x R2 vanishes; the step stays finite.
    Riding r(AxisQuat(1, 0, 0, 1.5707964f), 0);
    const Vec4 up(0, 1.2f, 0, 0);
    PhysBody::SetPosition(r.bike->GetPhysBody(), &up);
    KitGround::Flat(1.0f);
    SetVelocity(r.bike, Vec4(0, 0, 0, 0));
    r.bike->RidingStep();
    const Vec4 v = Velocity(r.bike), w = Spin(r.bike);
    EXPECT_TRUE(std::isfinite(v.x + v.y + v.z + w.x + w.y + w.z));
    EXPECT_TRUE(std::isfinite(r.bike->slipAngle));
    EXPECT_EQ(r.bike->riderState, 1);  // lying on its nose throws the rider off
}
