// The explosion: variants, the timeline, the fragments' brightness and their bounce.
#include <gtest/gtest.h>

#include "effects/ExplosionEffect.h"
#include "effects/kit/EffectKit.h"

namespace {
using effects::ExplosionEffect;
using effects_kit::EffectStage;

// The stage supplies both the store and the services each blast is built on. It is a member, so it
// outlives the blasts, which are local to the tests.
class ExplosionTest : public ::testing::Test {
protected:
    void SetUp() override { store = stage.MakeStore(); }
    EffectStage stage;
    RenderPackage* store = nullptr;
};

TEST_F(ExplosionTest, VariantOneAfterConstructionAndAfterTheEnd) {
    ExplosionEffect blast(store, stage.services);
    EXPECT_EQ(blast.variant, 1);
    EXPECT_EQ(blast.fragmentBrightness, 150.0f);
    EXPECT_EQ(blast.trailBrightness, 120.0f);
    EXPECT_FLOAT_EQ(blast.puffs[0]->startSpeed, 0.09f);
    // The write counter shows that choosing the current variant again is skipped, which the
    // resulting values alone could not reveal.
    const uint32_t writes = blast.presetWrites;
    blast.SetVariant(1);
    EXPECT_EQ(blast.presetWrites, writes);
    struct Row {
        int32_t v;
        float fireSpeed, fragmentRate, ringSpread;
    };
    // Against variant 1's speed of 0.09, variant 0 halves it and silences the fragments, and
    // variant 2 multiplies it by 1.75. The number 7 is stored as given but gets the same values as
    // variant 1.
    const Row rows[] = {{0, 0.045f, 0.0f, 1.0f}, {2, 0.1575f, 1.0f, 1.5f}, {7, 0.09f, 1.0f, 1.0f}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.v);
        blast.SetVariant(r.v);
        EXPECT_EQ(blast.variant, r.v);
        EXPECT_FLOAT_EQ(blast.sparks[3]->startSpeed, r.fireSpeed);
        EXPECT_FLOAT_EQ(blast.fragments[3]->rate, r.fragmentRate);
        EXPECT_FLOAT_EQ(blast.dustRing->spread.x, r.ringSpread);
    }
    // A variant other than 1 is needed here, or the return to 1 at the end would go unnoticed.
    blast.SetVariant(2);
    ASSERT_TRUE(blast.Start(0, 0, 0));
    // Without ResetForAcquire the count begins at 0, so these updates cover ticks 0 to 340.
    for (int i = 0; i < 341; ++i) blast.Update();
    EXPECT_FALSE(blast.active);
    EXPECT_EQ(blast.variant, 1);
    EXPECT_EQ(blast.tick, 0);
}

TEST_F(ExplosionTest, TheTimelineLightsThePairsAndStopsTheRest) {
    stage.services.ground = -100.0f;
    ExplosionEffect blast(store, stage.services);
    blast.ResetForAcquire();
    // An acquired blast starts one tick earlier than a newly built one, hence the extra update
    // before the table begins.
    EXPECT_EQ(blast.tick, -1);
    ASSERT_TRUE(blast.Start(1.0f, 2.0f, 3.0f));
    // Starting a running blast is refused and must not move it, so x stays 1.
    EXPECT_FALSE(blast.Start(9.0f, 9.0f, 9.0f));
    EXPECT_EQ(blast.position.x, 1.0f);
    // The level sits 0.04 above the ground found: -100 + 0.04.
    EXPECT_FLOAT_EQ(blast.groundLevel, -99.96f);
    EXPECT_FLOAT_EQ(blast.puffs[4]->a.y, 3.0f);
    blast.Update();  // -1 to 0
    // A pair counts only when its puff and its spark both emit, so a half-lit pair lowers the
    // count.
    auto litPairs = [&] {
        int n = 0;
        for (int i = 0; i < 10; ++i) n += blast.puffs[i]->emitting && blast.sparks[i]->emitting;
        return n;
    };
    struct Expect {
        int t;
        int lit;
        bool smoke, grit, ring, fragments, attached;
    };
    // Each row gives the state just after tick t was processed. Pairs light two at a time, 8 ticks
    // apart from 2 to 34, and all are out by 60.
    const Expect expected[] = {
        {0, 0, false, false, false, true, true},    {2, 2, true, true, true, true, true},
        {10, 4, true, false, false, true, true},    {18, 6, true, false, false, true, true},
        {26, 8, true, false, false, true, true},    {34, 10, true, false, false, true, true},
        {60, 0, true, false, false, true, true},    {100, 0, false, false, false, true, true},
        {260, 0, false, false, false, false, false},
    };
    for (const Expect& e : expected) {
        // Update handles the current tick and then advances it, so this loop stops with tick t
        // still pending and the next call handles it.
        SCOPED_TRACE(e.t);
        while (blast.tick < e.t) blast.Update();
        ASSERT_EQ(blast.tick, e.t);
        blast.Update();
        EXPECT_EQ(litPairs(), e.lit);
        EXPECT_EQ(blast.smoke->emitting != 0, e.smoke);
        EXPECT_EQ(blast.grit->emitting != 0, e.grit);
        EXPECT_EQ(blast.dustRing->emitting != 0, e.ring);
        EXPECT_EQ(blast.fragments[5]->emitting != 0, e.fragments);
        EXPECT_EQ(blast.fragments[5]->moving != 0, e.fragments);
        EXPECT_EQ(blast.trails[5]->attached != 0, e.attached);
        // The target stays set even in the last row, where the trail is detached; only the
        // attached flag tells whether it is followed.
        EXPECT_EQ(blast.trails[5]->attachTarget, blast.fragments[5].get());
    }
}

TEST_F(ExplosionTest, BrightnessFadesFrom51To129ButNotAt60And100) {
    ExplosionEffect blast(store, stage.services);
    ASSERT_TRUE(blast.Start(0, 0, 0));
    blast.Update();  // t = 0 draws k
    // Taken after tick 0 has drawn the random part and well before the fade, so these are the
    // values the fade starts from.
    const float fragment = blast.fragmentBrightness, trail = blast.trailBrightness;
    EXPECT_FLOAT_EQ(fragment - trail, 30.0f);
    EXPECT_GE(fragment, 60.0f);
    EXPECT_LE(fragment, 120.0f);
    while (blast.tick <= 130) blast.Update();
    // 79 ticks from 51 to 129, less ticks 60 and 100; never below 10 by decrement.
    auto faded = [](float start) {
        // The limit is tested before subtracting. A start of 120 loses 77 and ends at 43, while 30
        // stops at 10 after 20 steps; a fractional 30.5 would end at 9.5.
        float v = start;
        for (int t = 51; t <= 129; ++t)
            if (t != 60 && t != 100 && v > 10.0f) v -= 1.0f;
        return v;
    };
    EXPECT_FLOAT_EQ(blast.fragmentBrightness, faded(fragment));
    EXPECT_FLOAT_EQ(blast.trailBrightness, faded(trail));
    // The fade must also reach the emitters, as alpha in 256ths: a brightness of 64 gives 0.25.
    EXPECT_FLOAT_EQ(blast.fragments[0]->startColour[3], blast.fragmentBrightness / 256.0f);
    EXPECT_FLOAT_EQ(blast.trails[0]->startColour[3], blast.trailBrightness / 256.0f);
}

// The blast starts at height 0 under a ground of 50, so the sources stay below the level and the
// bounce repeats on each update.
TEST_F(ExplosionTest, AGroundedFragmentBouncesEveryTick) {
    stage.services.ground = 50.0f;  // every fragment starts below the ground level
    ExplosionEffect blast(store, stage.services);
    ASSERT_TRUE(blast.Start(0, 0, 0));
    blast.Update();  // t = 0 launches the sources (and already bounces them)
    // Tick 0 has already applied one bounce, so the launch speed is unknown here and the check
    // follows only the ratio from this value on.
    float expected = blast.fragments[2]->sourceVelocity.y;
    // With a zero velocity the checks below would pass even if no bounce took place.
    ASSERT_NE(expected, 0.0f);
    // Each tick the vertical velocity is reversed and scaled while the source lies low.
    for (int i = 0; i < 3; ++i) {
        blast.Update();
        expected *= -0.7f;
        // After three ticks the factor is -0.343. An exact match means nothing else, such as a
        // pull downward, alters the vertical velocity in between.
        EXPECT_FLOAT_EQ(blast.fragments[2]->sourceVelocity.y, expected);
    }
}

}  // namespace
