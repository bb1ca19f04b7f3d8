// Skid-mark trails: the strip a trail lays against the vertices its pairs should hold, the
// straight-run and turn rules, the ring's end, the seam, the mark colour and what adds nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "effects/EffectManager.h"
#include "effects/SkidMarkTrail.h"
#include "effects/kit/EffectKit.h"
#include "effects/kit/WeatherKit.h"
#include "render/PackageStream.h"
#include "render/RenderPackage.h"

namespace {
using effects_kit::EdgePoints;
using effects_kit::ExpectVertices;
using effects_kit::SkidStrip;

const Vec4 kTrailUp(0.0f, 1.0f, 0.0f, 0.0f);
const Vec4 kAlongX(1.0f, 0.0f, 0.0f, 0.0f);
const Vec4 kUnread(9.0f, 9.0f, 9.0f, 0.0f);

Vec4 TrailAt(float x, float z) { return Vec4(x, 0.0f, z, 1.0f); }
Vec4 Left(const Vec4& p, float width = 0.2f) {
    Vec4 l, r;
    EdgePoints(p, kTrailUp, kAlongX, width, &l, &r);
    return l;
}
Vec4 Right(const Vec4& p, float width = 0.2f) {
    Vec4 l, r;
    EdgePoints(p, kTrailUp, kAlongX, width, &l, &r);
    return r;
}

class SkidTrailTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = stage.StartManager();
        ASSERT_NE(manager, nullptr);
        manager->AcquireSkidMarkTrail(&owner, &held);
        ASSERT_NE(held, nullptr);
        trail = static_cast<effects::SkidMarkTrail*>(held);
        trail->SetAlpha(1.0f);
        effects_kit::MarkColour(0x80808080u, Vec4(1, 1, 1, 1), 1.0f, grey);
    }
    void Add(const Vec4& p) { trail->AddPoint(p, kTrailUp, kUnread, kAlongX); }
    uint32_t Uploaded() const {
        return manager->TrailPackage()->Stream()->ElementCount(static_cast<uint16_t>(trail->id));
    }

    effects_kit::EffectStage stage;
    effects_kit::KitGround ground{stage.services};
    effects::EffectManager* manager = nullptr;
    effects_kit::KitOwner owner;
    ::SkidMarkTrail* held = nullptr;
    effects::SkidMarkTrail* trail = nullptr;
    float grey[4] = {};
};

TEST_F(SkidTrailTest, TheFirstPointAfterStartWritesItsPairTwiceAndARestartJoinsFirst) {
    EXPECT_EQ(trail->width, 0.2f);
    trail->Start();
    Add(TrailAt(0, 0));
    ExpectVertices(*trail, 0, SkidStrip(kTrailUp, grey).Pair(Left(TrailAt(0, 0)), Right(TrailAt(0, 0)), 0).Pair(Left(TrailAt(0, 0)), Right(TrailAt(0, 0)), 0).vertices);
    EXPECT_EQ(trail->cursor, 4u);
    EXPECT_EQ(trail->filled, 4u);
    EXPECT_EQ(trail->uploads, 1u);
    EXPECT_EQ(Uploaded(), 4u);  // the ring went to the package
    // The seam: the free end repeats the newest vertex.
    const effects::TrailVertex newest = trail->Vertex(3);
    EXPECT_EQ(trail->Vertex(4).position[2], newest.position[2]);

    trail->Stop();
    trail->Start();
    Add(TrailAt(3, 0));
    SkidStrip expected(kTrailUp, grey);
    expected.Pair(Right(TrailAt(0, 0)), Left(TrailAt(3, 0)), 0)  // the degenerate join from the old strip
        .Pair(Left(TrailAt(3, 0)), Right(TrailAt(3, 0)), 0)
        .Pair(Left(TrailAt(3, 0)), Right(TrailAt(3, 0)), 0);
    ExpectVertices(*trail, 4, expected.vertices);
    EXPECT_EQ(trail->cursor, 10u);
    EXPECT_EQ(Uploaded(), 10u);
}

TEST_F(SkidTrailTest, AStraightRunAddsPairsOnlyEvery15_9UnitsAndASixDegreeTurnAddsOne) {
    trail->Start();
    for (int x = 0; x <= 15; ++x) Add(TrailAt(static_cast<float>(x), 0));
    // Fifteen units slide the newest pair along the same piece.
    EXPECT_EQ(trail->cursor, 4u);
    ExpectVertices(*trail, 0,
                   SkidStrip(kTrailUp, grey).Pair(Left(TrailAt(0, 0)), Right(TrailAt(0, 0)), 0).Pair(Left(TrailAt(15, 0)), Right(TrailAt(15, 0)), 15).vertices);
    EXPECT_EQ(trail->uploads, 16u);  // one upload per accepted point
    // 16 units reach 15.9: the newest pair is copied (its u cut to the fraction) and the new
    // pair follows.
    Add(TrailAt(16, 0));
    EXPECT_EQ(trail->cursor, 8u);
    ExpectVertices(*trail, 4,
                   SkidStrip(kTrailUp, grey).Pair(Left(TrailAt(15, 0)), Right(TrailAt(15, 0)), 0).Pair(Left(TrailAt(16, 0)), Right(TrailAt(16, 0)), 1).vertices);
    Add(TrailAt(17, 0));
    EXPECT_EQ(trail->cursor, 8u);
    // 5.7 degrees off the piece still slides; 7.1 degrees adds a pair.
    Add(TrailAt(20, 0.4f));
    EXPECT_EQ(trail->cursor, 8u);
    const float slid = 1.0f + std::sqrt(16.0f + 0.16f);
    ExpectVertices(*trail, 6, SkidStrip(kTrailUp, grey).Pair(Left(TrailAt(20, 0.4f)), Right(TrailAt(20, 0.4f)), slid).vertices);
    Add(TrailAt(20, 0.5f));
    EXPECT_EQ(trail->cursor, 10u);
    ExpectVertices(*trail, 8,
                   SkidStrip(kTrailUp, grey).Pair(Left(TrailAt(20, 0.5f)), Right(TrailAt(20, 0.5f)), 1.0f + std::sqrt(16.0f + 0.25f)).vertices);
}

TEST_F(SkidTrailTest, ANewStripNearTheRingsEndRunsOnToZeroFirst) {
    trail->cursor = 1596;
    trail->filled = 1596;
    trail->latestRight = Right(TrailAt(-1, 0));
    trail->Start();
    Add(TrailAt(0, 0));
    SkidStrip expected(kTrailUp, grey);
    expected.Pair(Right(TrailAt(-1, 0)), Left(TrailAt(0, 0)), 0).Pair(Right(TrailAt(-1, 0)), Left(TrailAt(0, 0)), 0);
    ExpectVertices(*trail, 1596, expected.vertices);
    ExpectVertices(*trail, 0,
                   SkidStrip(kTrailUp, grey).Pair(Left(TrailAt(0, 0)), Right(TrailAt(0, 0)), 0).Pair(Left(TrailAt(0, 0)), Right(TrailAt(0, 0)), 0).vertices);
    EXPECT_EQ(trail->cursor, 4u);
    EXPECT_EQ(trail->filled, 1600u);

    // A strip ending at 1598 folds the last two vertices onto the newest one.
    trail->Stop();
    trail->cursor = 1592;
    trail->Start();
    Add(TrailAt(5, 0));
    EXPECT_EQ(trail->cursor, 1598u);
    EXPECT_EQ(trail->Vertex(1598).position[0], trail->Vertex(1597).position[0]);
    EXPECT_EQ(trail->Vertex(1599).position[2], trail->Vertex(1597).position[2]);
    EXPECT_EQ(trail->Vertex(1599).v, 1.0f);
}

TEST_F(SkidTrailTest, TheMarkColourIsTheSurfaceWordUnderTheMoodTimesTheTrailsAlpha) {
    stage.services.particle = Vec4(0.5f, 1.0f, 0.25f, 1.0f);
    const struct {
        uint32_t surface;
        uint32_t word;
    } cases[] = {{0, 0x80808080u}, {2, 0xC8C87060u}, {3, 0x20200060u}, {6, 0x30404060u}, {31, 0xC8C87060u}};
    for (const auto& c : cases) {
        ground.surface = c.surface;
        trail->Stop();
        trail->SetAlpha(0.5f);
        trail->Start();
        Add(TrailAt(0, 0));
        float want[4];
        effects_kit::MarkColour(c.word, stage.services.particle, 0.5f, want);
        const effects::TrailVertex& v = trail->Vertex(trail->cursor - 1);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(v.colour[k], want[k], 1e-6f) << "surface " << c.surface;
    }
    const struct {
        float given, kept;
    } alphas[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}};
    for (const auto& a : alphas) {
        trail->SetAlpha(a.given);
        EXPECT_EQ(trail->alpha, a.kept) << a.given;
    }
}

TEST_F(SkidTrailTest, PointsThatAddNothingAndTheLingerOfAnUnstartedTrail) {
    // Unstarted: nothing is laid, and the trail is free again after ten points.
    for (int i = 0; i < 9; ++i) Add(TrailAt(static_cast<float>(i), 0));
    EXPECT_FALSE(trail->Finished());
    Add(TrailAt(9, 0));
    EXPECT_TRUE(trail->Finished());
    EXPECT_EQ(trail->uploads, 0u);
    EXPECT_EQ(trail->filled, 0u);

    trail->Start();
    EXPECT_FALSE(trail->Finished());
    Add(TrailAt(0, 0));
    const uint32_t uploads = trail->uploads;
    // A zero direction and a normal along the direction have no side: nothing.
    trail->AddPoint(TrailAt(1, 0), kTrailUp, kUnread, Vec4(0, 0, 0, 0));
    trail->AddPoint(TrailAt(1, 0), kAlongX, kUnread, kAlongX);
    EXPECT_EQ(trail->uploads, uploads);
    EXPECT_EQ(trail->cursor, 4u);
    // The same point again: a zero delta counts as straight, no 0/0.
    Add(TrailAt(0, 0));
    Add(TrailAt(0, 0));
    EXPECT_EQ(trail->uploads, uploads + 2);
    EXPECT_EQ(trail->cursor, 4u);
    EXPECT_TRUE(std::isfinite(trail->Vertex(2).u));
    EXPECT_EQ(trail->Vertex(2).u, 0.0f);
}

TEST_F(SkidTrailTest, TheWidthIsHalfTheMarkAndTheNextOwnerGetsTheResetOne) {
    trail->SetWidth(0.07f);
    trail->Start();
    Add(TrailAt(0, 0));
    ExpectVertices(*trail, 0, SkidStrip(kTrailUp, grey).Pair(Left(TrailAt(0, 0), 0.07f), Right(TrailAt(0, 0), 0.07f), 0).vertices);
    trail->Stop();
    for (int i = 0; i < 10; ++i) Add(TrailAt(0, 0));
    ASSERT_TRUE(trail->Finished());
    // A finished trail goes to the next owner reset (after the four spares).
    ::SkidMarkTrail* others[4] = {};
    for (auto*& other : others) manager->AcquireSkidMarkTrail(&owner, &other);
    EXPECT_EQ(others[3], static_cast<::SkidMarkTrail*>(trail));
    EXPECT_EQ(held, nullptr);  // the old holder's slot is emptied
    EXPECT_EQ(trail->width, 0.2f);
    EXPECT_EQ(trail->filled, 0u);
    EXPECT_EQ(trail->linger, 10u);
    for (auto*& other : others) manager->ReleaseSkidMarkTrail(&other);
}

}  // namespace
