/*
 * Checks the wave surface that follows the camera: its wave table, the height queries, the choice
 * of the visible grid and the vertices filled into it. A scripted cell grid gives the same water
 * amount everywhere, and that amount sets wave height and grid size. Init picks the calm zone for
 * the city, UpdateVisibleArea chooses origin and size for a camera, and FillSurface then writes
 * the vertices for that choice. The tests compare those vertices with EvaluateWaves called for the
 * same points.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "render/RenderView.h"
#include "world/StreamFakes.h"
#include "world/WaterFakes.h"
#include "world/WaterSurface.h"

namespace {

class WaterSurfaceTest : public ::testing::Test {
protected:
    // The services have to be in the table before Init, which picks the calm zone for the chosen
    // city. 1200 ticks are 10 seconds at 120 ticks a second.
    void SetUp() override {
        ServiceTable::Set(ServiceId::GameClock, &clock);
        ServiceTable::Set(ServiceId::LevelSetup, &level);
        ServiceTable::Set(ServiceId::WorldCellGrid, &grid);
        level.city = 1;
        clock.SetTicks(1200);
        surface.Init();
    }
    // The table holds addresses of this fixture's members, so they are taken out before the
    // members die.
    void TearDown() override {
        ServiceTable::Clear(ServiceId::GameClock);
        ServiceTable::Clear(ServiceId::LevelSetup);
        ServiceTable::Clear(ServiceId::WorldCellGrid);
    }
    // A camera at (x, y, z) looking along (0, -1, 1) (down and towards +z).
    static Mat44 Camera(float x, float y, float z) {
        const float s = std::sqrt(0.5f);
        Mat44 m = Mat44::Identity();
        m.SetRow(0, Vec4(1, 0, 0, 0));
        m.SetRow(1, Vec4(0, s, s, 0));
        m.SetRow(2, Vec4(0, s, -s, 0));  // minus the view direction
        m.SetRow(3, Vec4(x, y, z, 1));
        return m;
    }
    GameClock clock;
    FakeCityChoice level;
    ScriptedCellGrid grid;
    RecordingWaterTarget target;
    WaterSurface surface;
};

TEST_F(WaterSurfaceTest, WaveComponentsAreBuiltFromTheTable) {
    const WaveComponent& c = surface.Component(0);
    // About 0.0333 for the first component; the third has 40 in place of 200 and gets about
    // 0.0067.
    EXPECT_FLOAT_EQ(c.amplitude, (1.0f / 3000.0f) * 200.0f * 0.5f);
    EXPECT_FLOAT_EQ(c.w1, 0.3f * 0.5f - 0.3f * 15.0f);
    EXPECT_FLOAT_EQ(c.w2, 0.3f * 0.5f + 0.3f * 15.0f);
    for (int i = 0; i < 3; ++i) {
        const WaveComponent& w = surface.Component(i);
        // Wave numbers are wrapped to one turn, from -pi up to but not including pi.
        for (float k : {w.k1x, w.k1z, w.k2x, w.k2z}) {
            EXPECT_GE(k, -3.1415927f);
            EXPECT_LT(k, 3.1415927f);
        }
        EXPECT_NEAR(w.cos1x2, 2.0f * std::cos(w.k1x), 1e-4f);
    }
    EXPECT_FLOAT_EQ(surface.Component(2).amplitude, (1.0f / 3000.0f) * 40.0f * 0.5f);
    EXPECT_EQ(surface.SurfaceBuffer().Models(), 2);
    // Just enough for the 22 points a row seen below: 22 / 2 = 11 bands of 2 x 22 + 2 = 46
    // vertices in model 0, 506 in all.
    EXPECT_EQ(surface.SurfaceBuffer().Capacity(), 506);
}

TEST_F(WaterSurfaceTest, CalmZoneAndWaterAmountDecideWhereWavesAre) {
    grid.amount = 3.0f;
    Vec4 p(1620.0f, 0.0f, 1080.0f, 1.0f);
    EXPECT_FALSE(surface.WaveHeightAt(&p));
    EXPECT_FALSE(surface.IsOverWater(1620.0f, 1080.0f));
    p = Vec4(1660.0f, 0.0f, 1080.0f, 1.0f);  // within the radius, outside the first plane
    EXPECT_TRUE(surface.WaveHeightAt(&p));
    EXPECT_TRUE(surface.IsOverWater(1660.0f, 1080.0f));
    // 0.4398 for amount 3: a quarter of it lifts the base level from -10 to about -9.890, and 1.8
    // times it, about 0.792, scales the amplitude. The last argument below is the clock's 10
    // seconds.
    const float h = 3.0f * 0.0466f + 0.3f;
    EXPECT_FLOAT_EQ(p.y, surface.EvaluateWaves(1660.0f, -10.0f + h * 0.25f, 1080.0f, nullptr, h * 1.8f, 10.0f));
    // The limit itself counts as no waves; only an amount above 0.01 has them.
    grid.amount = 0.01f;
    EXPECT_FALSE(surface.WaveHeightAt(&p));
    grid.amount = 0.0101f;
    EXPECT_TRUE(surface.WaveHeightAt(&p));
    // Other cities have no calm zone there; city 5's lies elsewhere.
    level.city = 3;
    surface.Init();
    grid.amount = 3.0f;
    EXPECT_TRUE(surface.IsOverWater(1620.0f, 1080.0f));
    level.city = 5;
    surface.Init();
    EXPECT_TRUE(surface.InCalmZone(413.0f + 10.0f, -360.2f));
    EXPECT_FALSE(surface.InCalmZone(413.0f, -360.2f + 60.0f));  // outside the radius
}

TEST_F(WaterSurfaceTest, WaveTimeRestartsAndRepeats) {
    grid.amount = 10.0f;
    std::vector<float> first;
    surface.SetWaveTime(0.0f);
    for (int t = 0; t < 5; ++t) {
        clock.SetTicks(1200 + 7 * t);
        Vec4 p(float(t) * 3.3f, 0.0f, 20.0f, 1.0f);
        ASSERT_TRUE(surface.WaveHeightAt(&p));
        first.push_back(p.y);
    }
    // 750 seconds: a far-off time must give another height at the first point.
    clock.SetTicks(90000);
    Vec4 other(0.0f, 0.0f, 20.0f, 1.0f);
    surface.WaveHeightAt(&other);
    EXPECT_NE(other.y, first[0]);
    // Clock and wave time both return to their first values, so the same inputs must give the same
    // floats, compared without tolerance.
    clock.SetTicks(1200);
    surface.SetWaveTime(0.0f);
    for (int t = 0; t < 5; ++t) {
        clock.SetTicks(1200 + 7 * t);
        Vec4 p(float(t) * 3.3f, 0.0f, 20.0f, 1.0f);
        ASSERT_TRUE(surface.WaveHeightAt(&p));
        EXPECT_EQ(p.y, first[size_t(t)]);
    }
}

TEST_F(WaterSurfaceTest, VisibleGridSizeFollowsTheWaterAmount) {
    RenderView view;
    view.SetFieldOfView(1.5707964f);
    view.SetAspectRatio(4.0f / 3.0f);
    grid.amount = 16.0f;
    surface.UpdateVisibleArea(Camera(100.0f, -5.0f, 200.0f), &view);
    ASSERT_TRUE(surface.Ready());
    EXPECT_EQ(surface.PointsPerRow(), 22);
    // Grid points lie on whole units; the grid ends at the far edge of the water in view.
    EXPECT_EQ(surface.OriginX(), std::floor(surface.OriginX()));
    EXPECT_EQ(surface.OriginZ(), std::floor(surface.OriginZ()));
    // The last of the 22 points lies 21 units from the origin and has to be beyond the camera,
    // which looks towards +z.
    EXPECT_GT(surface.OriginZ() + 21.0f, 200.0f);
    // Amount 16 enters as 8 here: (8 x 0.0933 + 0.3) x 0.25 is about 0.262, so the base level is
    // about -9.738.
    EXPECT_FLOAT_EQ(surface.BaseHeight(), -10.0f + (8.0f * 0.0933f + 0.3f) * 0.25f);
    EXPECT_FLOAT_EQ(surface.SurfaceColour().y, 0.2f);
    // UpdateVisibleArea submits both models itself, before FillSurface has written a vertex.
    EXPECT_EQ(target.draws.size(), 2u);
    grid.amount = 0.5f;
    surface.UpdateVisibleArea(Camera(100.0f, -5.0f, 200.0f), &view);
    EXPECT_EQ(surface.PointsPerRow(), 15);
    grid.amount = 0.0001f;  // no water code under the reference point: nothing drawn
    surface.UpdateVisibleArea(Camera(100.0f, -5.0f, 200.0f), &view);
    EXPECT_FALSE(surface.Ready());
    // Straight up: no corner ray meets the water.
    grid.amount = 16.0f;
    Mat44 up = Mat44::Identity();
    up.SetRow(1, Vec4(0, 0, 1, 0));
    up.SetRow(2, Vec4(0, -1, 0, 0));
    up.SetRow(3, Vec4(0, -5, 0, 1));
    surface.UpdateVisibleArea(up, &view);
    EXPECT_FALSE(surface.Ready());
    surface.FillSurface();
    EXPECT_EQ(surface.SurfaceBuffer().Count(0), 0);
}

TEST_F(WaterSurfaceTest, FilledGridMatchesTheWaveFunction) {
    RenderView view;
    view.SetFieldOfView(1.5707964f);
    view.SetAspectRatio(1.0f);
    for (float amount : {16.0f, 3.0f}) {
        grid.amount = amount;
        surface.UpdateVisibleArea(Camera(-37.0f, -5.0f, 512.0f), &view);
        ASSERT_TRUE(surface.Ready());
        surface.FillSurface();
        const int n = surface.PointsPerRow();
        // Each band has two vertices for every point of a row and two more at its end, before the
        // next band turns back.
        const int stride = 2 * n + 2;
        WaterBuffer& buffer = surface.SurfaceBuffer();
        // The n - 1 bands are split over two models; for n = 22 model 0 gets 11 and model 1 gets
        // 10.
        EXPECT_EQ(buffer.Count(0), (n / 2) * stride);
        EXPECT_EQ(buffer.Count(1), (n - 1 - n / 2) * stride);
        float worst = 0.0f;
        for (int model = 0; model < 2; ++model) {
            for (int i = 0; i < buffer.Count(model); ++i) {
                const WaterVertex& v = buffer.Model(model)[i];
                const float h = surface.EvaluateWaves(v.position[0], surface.BaseHeight(), v.position[2], nullptr,
                                                      surface.AmplitudeScale(), surface.WaveTime());
                worst = std::fmax(worst, std::fabs(h - v.position[1]));
            }
        }
        EXPECT_LT(worst, 1e-3f) << amount;
        // Band 0 of model 0 runs backward: previous row's last point first, then the new row's.
        const WaterVertex* band = buffer.Model(0);
        EXPECT_FLOAT_EQ(band[0].position[0], surface.OriginX());
        EXPECT_FLOAT_EQ(band[0].position[2], surface.OriginZ() + float(n - 1));
        EXPECT_FLOAT_EQ(band[1].position[0], surface.OriginX() + 1.0f);
        // The two extra vertices stay at the row's end, at the z where band 1 starts.
        EXPECT_FLOAT_EQ(band[2 * n].position[2], surface.OriginZ());
        EXPECT_FLOAT_EQ(band[2 * n + 1].position[2], surface.OriginZ());
        // Band 1 runs forward from the new row's first point.
        EXPECT_FLOAT_EQ(band[stride].position[0], surface.OriginX() + 2.0f);
        EXPECT_FLOAT_EQ(band[stride].position[2], surface.OriginZ());
        EXPECT_FLOAT_EQ(band[0].uv[0], surface.TextureU());
        EXPECT_FLOAT_EQ(band[2 * n].uv[1], surface.TextureV());
        // Alpha fades out towards the edge of the patch.
        EXPECT_LE(band[0].colour[3], 0.8f);
        EXPECT_GE(band[0].colour[3], 0.0f);
    }
}

TEST_F(WaterSurfaceTest, InsideTheCalmZoneTheGridIsTransparent) {
    RenderView view;
    view.SetFieldOfView(1.5707964f);
    view.SetAspectRatio(1.0f);
    grid.amount = 16.0f;
    surface.UpdateVisibleArea(Camera(1626.0f, -5.0f, 1085.0f), &view);
    ASSERT_TRUE(surface.Ready());
    surface.FillSurface();
    WaterBuffer& buffer = surface.SurfaceBuffer();
    // Counts the vertices tested, so the test cannot pass with a grid that misses the zone.
    int inside = 0;
    for (int model = 0; model < 2; ++model) {
        for (int i = 0; i < buffer.Count(model); ++i) {
            const WaterVertex& v = buffer.Model(model)[i];
            if (surface.InCalmZone(v.position[0], v.position[2])) {
                ++inside;
                EXPECT_EQ(v.colour[3], 0.0f);
            }
        }
    }
    EXPECT_GT(inside, 0);
}

}  // namespace
