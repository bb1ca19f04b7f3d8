// The debris-chunk ring: spawning over the ring, random angles and scatter from GameRand,
// falling, bouncing and resting on the ground, fading, the slot shapes and the draw.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/DebrisRing.h"
#include "effects/kit/EffectKit.h"
#include "effects/kit/WeatherKit.h"
#include "render/RenderPackage.h"

namespace {
using effects_kit::EffectStage;
using effects_kit::KitGround;
using effects_kit::ScriptedGameRand;

// Two steps: four ticks.
void Steps(effects::DebrisRing& ring, int steps) {
    for (int i = 0; i < 2 * steps; ++i) ring.Update();
}

TEST(DebrisRingTest, SixtySpawnedKeepTheLastFiftyAndTheCursorEndsTenOn) {
    EffectStage stage;
    effects::DebrisRing ring;
    for (int i = 0; i < 60; ++i) ring.Spawn(Vec4(static_cast<float>(i), 10, 0, 1), Vec4(0, 0, 0, 0), 1.0f, 1, 0);
    EXPECT_EQ(ring.Cursor(), 10);
    for (int slot = 0; slot < effects::DebrisRing::kChunks; ++slot) {
        // Chunk i went to slot (i + 1) mod 50.
        const float x = ring.At(slot).matrix.m[3][0];
        EXPECT_GE(x, 10.0f) << slot;
        EXPECT_EQ(static_cast<int>(x) % 50, (slot + 49) % 50) << slot;
        EXPECT_EQ(ring.At(slot).life, 500);
    }
    // One batch of 60 lands the same way.
    effects::DebrisRing batch;
    batch.Spawn(Vec4(0, 10, 0, 1), Vec4(0, 0, 0, 0), 1.0f, 60, 0);
    EXPECT_EQ(batch.Cursor(), 10);
    Steps(batch, 1);
    EXPECT_EQ(batch.LiveCount(), 50);
}

TEST(DebrisRingTest, AnglesAndScatterComeFromGameRandAndTheTintIsSixteenBits) {
    EffectStage stage;
    effects::DebrisRing ring;
    ring.SetTint(1.0f, 0.5f, -1.0f);
    {
        ScriptedGameRand rand({0, 0x1000 | 2047, 4095, 4095, 0, 0x7FFF});
        ring.Spawn(Vec4(1, 2, 3, 1), Vec4(1, 0, 0, 0), 0.2f, 1, 1);
        EXPECT_EQ(ScriptedGameRand::Draws(), 6);
    }
    const effects::DebrisRing::Chunk& chunk = ring.At(1);
    // (r & 0xFFF) x 359.9 / 4095 degrees about the three axes.
    const float a = 0.0f, b = 2047.0f * 359.9f / 4095.0f * 0.017453292f, c = 359.9f * 0.017453292f;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c), cc = std::cos(c);
    const float rows[3][3] = {{cc * cb, cc * sb * sa - sc * ca, cc * sb * ca + sa * sc},
                              {cb * sc, sa * sb * sc + cc * ca, ca * sb * sc - cc * sa},
                              {-sb, cb * sa, cb * ca}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(chunk.matrix.m[r][k], rows[r][k], 2e-3f) << r << k;
    EXPECT_EQ(chunk.matrix.m[3][1], 2.0f);
    EXPECT_EQ(chunk.matrix.m[3][3], 1.0f);
    // Scatter: x + (-0.85 + 1.7), z - 0.85, y + 0.7 + 0.9; then x 5k = 1.
    EXPECT_NEAR(chunk.velocity.x, 1.0f + 0.85f, 1e-5f);
    EXPECT_NEAR(chunk.velocity.z, -0.85f, 1e-5f);
    EXPECT_NEAR(chunk.velocity.y, 1.6f, 1e-5f);
    // A tint of 1.0 stays white; a negative one is 0.
    EXPECT_EQ(chunk.tint[0], 65535);
    EXPECT_EQ(chunk.tint[1], 32768);
    EXPECT_EQ(chunk.tint[2], 0);
    EXPECT_EQ(chunk.spin, 0);
    ring.Spawn(Vec4(1, 2, 3, 1), Vec4(0, 0, 0, 0), 1.0f, 6, 0);
    EXPECT_EQ(ring.At(2).spin, 1);
    EXPECT_EQ(ring.At(7).spin, 0);  // the variant wraps after 5
}

TEST(DebrisRingTest, ChunksFallBounceAndComeToRestOnTheGround) {
    EffectStage stage;
    KitGround ground(stage.services);
    ground.level = 0.0f;
    effects::DebrisRing ring;
    // Below the ground with a small downward speed: at rest at once, where it was.
    ring.Spawn(Vec4(0, -1, 0, 1), Vec4(0, -0.001f, 0, 0), 1.0f, 1, 0);
    Steps(ring, 1);
    EXPECT_EQ(ring.At(1).moving, 0);
    EXPECT_EQ(ring.At(1).matrix.m[3][1], -1.0f);
    EXPECT_EQ(ring.At(1).life, 499);

    // k = 0: no speed, 0.003 per step under gravity.
    ground.shape = KitGround::Shape::kNone;
    effects::DebrisRing falling;
    falling.Spawn(Vec4(0, 10, 0, 1), Vec4(3, 3, 3, 0), 0.0f, 1, 0);
    const Mat44 before = falling.At(1).matrix;
    Steps(falling, 1);
    EXPECT_EQ(falling.At(1).matrix.m[3][1], 10.0f);
    EXPECT_FLOAT_EQ(falling.At(1).velocity.y, -0.003f);
    Mat44 spun;
    spun.Multiply(effects::DebrisRing::Rotation(-5.0f, 7.7f, 2.3f), before);  // variant 0 in its own frame
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(falling.At(1).matrix.m[0][k], spun.m[0][k]);
    Steps(falling, 1);
    EXPECT_FLOAT_EQ(falling.At(1).matrix.m[3][1], 10.0f - 0.003f);
    EXPECT_FLOAT_EQ(falling.At(1).velocity.y, -0.006f);

    // Landing at -0.1 leaves at +0.055 and sits at ground + 0.04 for that step.
    ground.shape = KitGround::Shape::kSlope;
    ground.level = 0.0f;
    effects::DebrisRing landing;
    landing.Spawn(Vec4(0, 0.05f, 0, 1), Vec4(0, -0.1f, 0, 0), 0.2f, 1, 0);
    Steps(landing, 1);
    EXPECT_FLOAT_EQ(landing.At(1).matrix.m[3][1], 0.04f);
    EXPECT_FLOAT_EQ(landing.At(1).velocity.y, 0.055f);
    EXPECT_EQ(landing.At(1).moving, 1);
}

TEST(DebrisRingTest, SlotShapesLifeFadeAndTheDraw) {
    EffectStage stage;
    KitGround ground(stage.services);
    RenderView* view = stage.MakeView();
    effects::DebrisRing ring;
    ASSERT_NE(ring.Package(), nullptr);
    const struct {
        int slot;
        float scale;
    } shapes[] = {{1, 0.15f}, {2, 0.2f}, {3, 0.25f}, {4, 0.3f}, {5, 0.3f}, {46, 0.15f}};
    for (const auto& s : shapes) {
        EXPECT_FLOAT_EQ(ring.Corner(s.slot, 2).x, 0.05f * s.scale) << s.slot;
        EXPECT_FLOAT_EQ(ring.Corner(s.slot, 2).y, 0.2f * s.scale) << s.slot;
        EXPECT_FLOAT_EQ(ring.Corner(s.slot, 0).y, -0.2f * s.scale) << s.slot;
    }
    ring.Draw(view, 0.0f);
    EXPECT_TRUE(effects_kit::GeometrySubmissions(view).empty());  // nothing live

    ring.SetTint(0.5f, 0.25f, 1.0f);
    ring.Spawn(Vec4(0, -1, 0, 1), Vec4(0, 0, 0, 0), 1.0f, 2, 0);  // at rest on the ground
    ring.Draw(view, 0.5f);
    const auto drawn = effects_kit::GeometrySubmissions(view);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].handle, effects::DebrisRing::kContainer << 10);
    EXPECT_EQ(drawn[0].vertices, 12u);  // two quads as triangle pairs
    EXPECT_EQ(ring.Package()->Stream()->ElementCount(effects::DebrisRing::kContainer << 10), 12u);
    EXPECT_FLOAT_EQ(ring.Vertex(0).words[8], 0.5f);
    EXPECT_FLOAT_EQ(ring.Vertex(0).words[9], 0.25f);
    EXPECT_FLOAT_EQ(ring.Vertex(0).words[11], 1.0f);
    // Alpha life x 0.01 over the last 100 steps; gone after 500.
    Steps(ring, 401);
    ring.Draw(view, 0.0f);
    EXPECT_EQ(ring.At(1).life, 99);
    EXPECT_FLOAT_EQ(ring.Vertex(0).words[11], 0.99f);
    Steps(ring, 99);
    EXPECT_EQ(ring.At(1).life, 0);
    Steps(ring, 1);
    EXPECT_EQ(ring.LiveCount(), 0);
}

TEST(DebrisRingTest, AMovingChunkDrawsAheadByTheFractionOfAStep) {
    EffectStage stage;
    KitGround ground(stage.services);
    ground.shape = KitGround::Shape::kNone;
    effects::DebrisRing ring;
    ring.Spawn(Vec4(0, 10, 0, 1), Vec4(1, 0, 0, 0), 0.2f, 1, 0);  // 1 unit a step along x
    ring.Update();  // accumulator 0.5, no step yet
    ring.Draw(nullptr, 0.5f);
    // Ahead by 0.5 x 0.5 + 0.5 steps: the quad's centre at x = 0.75.
    float sum = 0.0f;
    for (int k : {0, 1, 2, 5}) sum += ring.Vertex(k).words[0];  // the quad's four corners
    EXPECT_NEAR(sum / 4.0f, 0.75f, 1e-5f);
}

}  // namespace
