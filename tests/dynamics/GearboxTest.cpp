#include "dynamics/Gearbox.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dynamics/HandlingParams.h"

namespace {

// The generic car's gearbox: idle 2383, peak torque 12000, limit 13000.
GearboxDefinition T0() { return CarGearboxDefinition(DefaultHandlingParams(0)); }

// Runs updates until the gearbox stops shifting (bounded).
void Settle(Gearbox& box, float speed, float throttle, bool declutched = false) {
    for (int i = 0; i < 200 && (box.shifting() || i == 0); ++i) box.Update(speed, throttle, declutched, false, true);
}

// Three ratios and a curve whose second point is exactly 1.1 times the first.
GearboxDefinition Stepped(float secondFactor) {
    GearboxDefinition d{};
    d.curve[0][0] = 1000.0f;
    d.curve[0][1] = 1.0f;
    d.curve[1][0] = 2000.0f;
    d.curve[1][1] = secondFactor;
    d.curve[2][0] = 3000.0f;
    d.curve[2][1] = 2.0f;
    d.curvePoints = 3;
    d.riseStep = 50.0f;
    d.fallStep = 50.0f;
    d.ratioCount = 3;
    d.ratios[0] = -100.0f;
    d.ratios[1] = 100.0f;
    d.ratios[2] = 200.0f;
    d.automatic = 1;
    d.downshiftFactor = 0.1f;
    d.fullThrottleDownshiftFactor = 0.1f;
    return d;
}

}  // namespace

TEST(GearboxTest, CarDefinitionFromHandling) {
    const GearboxDefinition d = T0();
    EXPECT_EQ(d.curvePoints, 3);
    EXPECT_FLOAT_EQ(d.curve[0][0], 2383.0f);
    EXPECT_FLOAT_EQ(d.curve[0][1], 0.9f);
    EXPECT_FLOAT_EQ(d.curve[2][0], 13000.0f);
    EXPECT_FLOAT_EQ(d.riseStep, 32000.0f * 0.04f);
    EXPECT_FLOAT_EQ(d.fallStep, 5100.0f * 0.04f);
    EXPECT_EQ(d.ratioCount, 7);
    EXPECT_NEAR(d.ratios[1], 12000.0f / (74.0f / 3.6f), 0.01f);
    EXPECT_LT(d.ratios[0], 0.0f);  // reverse: negative road speed, positive revs
    EXPECT_EQ(d.automatic, 1);
    EXPECT_FLOAT_EQ(d.downshiftFactor, 0.7f);
    EXPECT_FLOAT_EQ(d.fullThrottleDownshiftFactor, 0.85f);
    EXPECT_FLOAT_EQ(d.targetBlend, 0.3f);
}

TEST(GearboxTest, StartingGear) {
    Gearbox box;
    box.Init(T0(), 0.0f);
    EXPECT_EQ(box.gear(), 1);
    EXPECT_EQ(box.engineSpeed(), 2383.0f);
    EXPECT_TRUE(box.shifting());

    // So fast that the top gear reaches the downshift threshold: top gear, still at idle.
    box.Init(T0(), 20000.0f);
    EXPECT_EQ(box.gear(), 6);
    EXPECT_EQ(box.engineSpeed(), 2383.0f);
    box.Update(20000.0f, 0.0f, false, false, true);  // arrives at idle
    EXPECT_FALSE(box.shifting());
    box.Update(20000.0f, 0.0f, false, false, true);
    EXPECT_GT(box.engineSpeed(), 2383.0f);  // climbs towards the gear's revs

    // Between: the lowest gear whose lower neighbour still falls below 0.7 x 13000.
    box.Init(T0(), 17.13f);
    EXPECT_EQ(box.gear(), 2);
    EXPECT_NEAR(box.engineSpeed(), 17.13f * T0().ratios[2], 0.5f);

    // One ratio or none: no choice, idle.
    GearboxDefinition one = T0();
    one.ratioCount = 1;
    box.Init(one, 30.0f);
    EXPECT_EQ(box.engineSpeed(), 2383.0f);
}

TEST(GearboxTest, UpshiftNeedsMoreThanTenPercent) {
    struct Case {
        float factor;
        int gear;
    } cases[] = {{1.1f, 1}, {std::nextafter(1.1f, 2.0f), 2}, {1.0f, 1}};
    for (const Case& c : cases) {
        Gearbox box;
        box.Init(Stepped(c.factor), 0.0f);
        ASSERT_EQ(box.gear(), 1);
        box.Update(10.0f, 0.5f, false, false, true);  // arrives at idle
        ASSERT_FALSE(box.shifting());
        box.Update(10.0f, 0.5f, false, false, true);  // 1000 revs; gear 2 would give 2000
        EXPECT_EQ(box.gear(), c.gear) << c.factor;
    }
}

TEST(GearboxTest, FullThrottleFactorOnlyAtExactlyOne) {
    struct Case {
        float throttle;
        int gear;
    } cases[] = {{1.0f, 1}, {-1.0f, 1}, {0.999f, 2}, {0.5f, 2}};
    for (const Case& c : cases) {
        Gearbox box;
        // Gear 1 would run at 10000 revs: under 0.85 x 13000, not under 0.7 x 13000.
        const float speed = 10000.0f / T0().ratios[1];
        box.Init(T0(), speed);
        ASSERT_EQ(box.gear(), 2);
        box.Update(speed, c.throttle, false, false, true);
        ASSERT_FALSE(box.shifting());
        box.Update(speed, c.throttle, false, false, true);
        EXPECT_EQ(box.gear(), c.gear) << c.throttle;
        if (c.gear == 1) {
            // Automatic: the target blends towards the limit.
            EXPECT_NEAR(box.targetEngineSpeed(), 10000.0f * 0.7f + 13000.0f * 0.3f, 1.0f);
            EXPECT_TRUE(box.shifting());
            EXPECT_EQ(box.Engagement(), 0.0f);
            EXPECT_EQ(box.Load(), 0.0f);
        }
    }
}

TEST(GearboxTest, ReverseOnlyOnceRolling) {
    Gearbox box;
    box.Init(T0(), 0.0f);
    Settle(box, 0.0f, -1.0f);
    for (int i = 0; i < 5; ++i) box.Update(0.0f, -1.0f, false, false, true);
    EXPECT_EQ(box.gear(), 1);  // standing still: no reverse yet
    EXPECT_TRUE(box.reverseRequested());
    box.Update(-0.5f, -1.0f, false, false, true);
    EXPECT_EQ(box.gear(), 0);
    EXPECT_TRUE(box.shifting());
    Settle(box, -0.5f, -1.0f);
    EXPECT_EQ(box.gear(), 0);
    // Rolling forward with throttle again: back to first.
    Settle(box, 0.5f, 1.0f);
    box.Update(0.5f, 1.0f, false, false, true);
    EXPECT_EQ(box.gear(), 1);
}

TEST(GearboxTest, DeclutchedRevsFollowThrottle) {
    for (float speed : {0.0f, 30.0f}) {
        for (float throttle : {0.0f, 0.5f, 1.0f, -0.7f}) {
            Gearbox box;
            box.Init(T0(), 0.0f);
            for (int i = 0; i < 100; ++i) box.Update(speed, throttle, true, false, true);
            const float expected = throttle < 0.0f ? 2383.0f : 2383.0f + (13000.0f - 2383.0f) * throttle;
            EXPECT_NEAR(box.engineSpeed(), expected, 0.01f) << speed << " " << throttle;
            EXPECT_TRUE(box.declutched());
        }
    }
}

TEST(GearboxTest, EngineStepAndSmoothing) {
    Gearbox box;
    box.Init(T0(), 0.0f);
    EXPECT_EQ(box.Engagement(), 0.0f);
    EXPECT_EQ(box.Load(), 0.0f);
    box.Update(0.0f, 1.0f, false, false, true);  // arrives at idle; smoothing while shifting aims at 0
    EXPECT_FALSE(box.shifting());
    EXPECT_EQ(box.Engagement(), 1.0f);
    EXPECT_EQ(box.SmoothedThrottle(), 0.0f);
    box.Update(0.0f, 1.0f, false, false, true);
    EXPECT_FLOAT_EQ(box.SmoothedThrottle(), 0.8f);

    // Rise: e x (1 + 0.04) + 1280 per sub-step until the target.
    box.Update(10.0f, 1.0f, false, false, true);
    EXPECT_FLOAT_EQ(box.engineSpeed(), 2383.0f * 1.04f + 1280.0f);
    // Engine off: back down towards idle.
    const float before = box.engineSpeed();
    box.Update(10.0f, 1.0f, false, false, false);
    EXPECT_FLOAT_EQ(box.engineSpeed(), before - before * 0.04f - 204.0f);
    // A reset starts a shift towards idle.
    box.Update(10.0f, 1.0f, false, true, true);
    EXPECT_EQ(box.throttle(), 1.0f);
    EXPECT_EQ(box.targetEngineSpeed(), 2383.0f);

    box.Reset();
    EXPECT_EQ(box.gear(), 1);
    EXPECT_EQ(box.engineSpeed(), 2383.0f);
    EXPECT_FALSE(box.shifting());
}

TEST(GearboxTest, NeverAboveThirdWithDefaultGears) {
    Gearbox box;
    box.Init(T0(), 0.0f);
    int highest = 0;
    for (int i = 0; i < 2000; ++i) {
        const float speed = i * 0.05f;  // up to 100 m/s
        box.Update(speed, 1.0f, false, false, true);
        highest = std::max(highest, box.gear());
        ASSERT_GE(box.engineSpeed(), 2383.0f);
        ASSERT_LE(box.engineSpeed(), 13000.0f);
    }
    EXPECT_EQ(highest, 3);
}

TEST(GearboxTest, CurveEndsAndFlatRange) {
    Gearbox box;
    box.Init(T0(), 0.0f);
    EXPECT_FLOAT_EQ(box.TorqueAt(2383.0f), 0.9f);
    EXPECT_FLOAT_EQ(box.TorqueAt(12000.0f), 1.0f);
    EXPECT_FLOAT_EQ(box.TorqueAt(12500.0f), 0.5f);
    // Outside the curve: the end point's factor, not an extrapolation.
    EXPECT_FLOAT_EQ(box.TorqueAt(100.0f), 0.9f);
    EXPECT_FLOAT_EQ(box.TorqueAt(20000.0f), 0.0f);

    GearboxDefinition flat = Stepped(1.5f);
    flat.curvePoints = 1;  // minimum = maximum
    box.Init(flat, 0.0f);
    box.Update(5.0f, 1.0f, false, false, true);
    box.Update(5.0f, 1.0f, false, false, true);
    EXPECT_FALSE(box.shifting());
    EXPECT_EQ(box.Load(), 0.0f);
    EXPECT_TRUE(std::isfinite(box.engineSpeed()));
}
