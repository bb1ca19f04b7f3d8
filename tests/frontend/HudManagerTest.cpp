#include <gtest/gtest.h>

#include <cmath>

#include "HudFixture.h"
#include "core/ScalarMath.h"

namespace {

using testkit::HudLayoutWriter;
using testkit::HudRecordSpec;

using HudManagerTest = HudServicesTest;

TEST_F(HudManagerTest, FlashesCountOnlyOnceDrawnAndFadeBySquareRoot) {
    HudManager hud;
    LoadLayout(hud, HudLayoutWriter().Add(HudRecordSpec::Image(1, 0, 0, 8, 8)).Bytes());
    hud.Start();
    hud.FlashSide(0, 1);  // hidden: ignored
    EXPECT_EQ(hud.FlashSlot(1).ticks, 0);
    hud.SetVisible(true);
    hud.FlashSide(0, 4);   // no such side
    hud.FlashSide(1, 0);   // only index 0 exists
    EXPECT_EQ(hud.FlashSlot(0).ticks, 0);
    hud.FlashSide(0, 1);
    for (int i = 0; i < 10; ++i) hud.Tick();
    EXPECT_EQ(hud.FlashSlot(1).ticks, 60);  // not drawn yet: not counting
    testkit::RecordingSpriteTarget target;
    hud.DrawInto(target);
    std::vector<Sprite> top = target.With(HudManager::kEdgeFlashTexture);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_FLOAT_EQ(top[0].alpha, 1.0f);
    EXPECT_FLOAT_EQ(top[0].height, 0.25f);
    for (int i = 0; i < 45; ++i) hud.Tick();
    target.Clear();
    hud.DrawInto(target);
    top = target.With(HudManager::kEdgeFlashTexture);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_NEAR(top[0].alpha, 0.1339746f, 1e-6f);
    hud.FlashSide(0, 1);  // a second flash restarts at 60, not drawn again yet
    EXPECT_EQ(hud.FlashSlot(1).ticks, 60);
    EXPECT_EQ(hud.FlashSlot(1).drawn, 0);
    hud.DrawInto(target);
    for (int i = 0; i < 60; ++i) hud.Tick();
    EXPECT_EQ(hud.FlashSlot(1).ticks, 0);
    EXPECT_EQ(hud.FlashSlot(1).drawn, 0);

    // The four sides and their texture rectangles.
    for (int side = 0; side < 4; ++side) hud.FlashSide(0, side);
    target.Clear();
    hud.DrawInto(target);
    const std::vector<Sprite> sides = target.With(HudManager::kSideFlashTexture);
    const std::vector<Sprite> edges = target.With(HudManager::kEdgeFlashTexture);
    ASSERT_EQ(sides.size(), 2u);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_FLOAT_EQ(sides[0].x, 0.0f);
    EXPECT_FLOAT_EQ(sides[1].x, 0.8f);
    EXPECT_FLOAT_EQ(sides[1].u0, 1.0f);
    EXPECT_FLOAT_EQ(sides[1].u1, 0.0f);
    EXPECT_FLOAT_EQ(edges[1].y, 0.75f);
    EXPECT_FLOAT_EQ(edges[1].v0, 1.0f);
}

TEST_F(HudManagerTest, TargetMarkerNeedsItsViewModeAndElementAndEasesAfterAReset) {
    testkit::ScriptedHudWorld world;
    HudManager hud;
    LoadLayout(hud, HudLayoutWriter().Add(HudRecordSpec::Image(17, 0, 0, 64, 48, 7)).Bytes());
    hud.Start();
    hud.SetVisible(true);
    const Mat44 camera = Mat44::Identity();  // looks along -z from the origin
    const float fov = 1.0f;
    testkit::RecordingSpriteTarget target;
    const Vec4 ahead(1.0f, 0.5f, -10.0f, 1.0f);
    hud.DrawTargetMarkerInto(target, camera, fov, ahead, nullptr, false);
    EXPECT_TRUE(target.drawn.empty());  // view mode 0

    const float t = CosApprox(0.5f) / SinApprox(0.5f);
    const float rawX = -(1.0f / -10.0f) * t;  // direction scale cancels in x / z
    for (int mode : {3, 4}) {
        world.viewMode = mode;
        target.Clear();
        hud.DrawTargetMarkerInto(target, camera, fov, ahead, nullptr, true);
        ASSERT_EQ(target.drawn.size(), 1u) << mode;
        EXPECT_EQ(target.drawn[0].texture, 0x3C0007u);
        EXPECT_NEAR(target.drawn[0].sprite.x, 0.5f * rawX + 0.5f - 0.05f, 1e-5f);
        EXPECT_FALSE(hud.MarkerEased());
    }
    // After the reset the next call starts from the raw value; the one after moves 0.2 of the way.
    hud.DrawTargetMarkerInto(target, camera, fov, ahead, nullptr, false);
    EXPECT_TRUE(hud.MarkerEased());
    EXPECT_NEAR(hud.MarkerX(), rawX, 1e-5f);
    const Vec4 other(-1.0f, 0.5f, -10.0f, 1.0f);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    target.Clear();
    hud.DrawTargetMarkerInto(target, camera, fov, other, colour, false);
    EXPECT_NEAR(hud.MarkerX(), rawX + 0.2f * (-rawX - rawX), 1e-5f);
    ASSERT_EQ(target.drawn.size(), 1u);
    EXPECT_FLOAT_EQ(target.drawn[0].sprite.blue, 0.3f);

    // Beyond 0.55 x fov from the view direction: nothing, and the easing restarts.
    const float outside = 0.56f * fov;
    target.Clear();
    hud.DrawTargetMarkerInto(target, camera, fov, Vec4(std::sin(outside) * 10.0f, 0.0f, -std::cos(outside) * 10.0f, 1.0f),
                             nullptr, false);
    EXPECT_TRUE(target.drawn.empty());
    EXPECT_FALSE(hud.MarkerEased());
    const float inside = 0.5f * fov;
    hud.DrawTargetMarkerInto(target, camera, fov, Vec4(std::sin(inside) * 10.0f, 0.0f, -std::cos(inside) * 10.0f, 1.0f),
                             nullptr, false);
    EXPECT_EQ(target.drawn.size(), 1u);

    // Hidden HUD, or stopped: nothing.
    hud.SetVisible(false);
    target.Clear();
    hud.DrawTargetMarkerInto(target, camera, fov, ahead, nullptr, false);
    EXPECT_TRUE(target.drawn.empty());
}

TEST(HudAiMarkers, RangeConeAndAlpha) {
    const Mat44 camera = Mat44::Identity();  // eye at the origin, looking along -z, side +x
    const struct {
        float x, z;
        bool drawn;
        float alpha, screenX;
    } cases[] = {
        {0.0f, -3.0f, true, 1.0f, 0.46f},                      // nearer than 5: capped at 1
        {0.0f, -50.0f, true, 1.0f - 45.0f / 85.0f, 0.46f},
        {0.0f, -90.0f, true, 1.0f - 85.0f / 85.0f, 0.46f},
        {0.0f, -90.5f, false, 0.0f, 0.0f},                    // beyond 90 units
        {8.0f, -6.0f, true, 1.0f - 5.0f / 85.0f, 0.46f - 0.4f},  // dot 0.6 exactly
        {9.0f, -4.0f, false, 0.0f, 0.0f},                     // outside the cone
        {0.0f, 20.0f, false, 0.0f, 0.0f},                     // behind
    };
    for (const auto& c : cases) {
        Sprite s{};
        const bool drawn = HudManager::AiMarker(camera, Vec4(c.x, 7.0f, c.z, 1.0f), &s);
        EXPECT_EQ(drawn, c.drawn) << c.x << " " << c.z;
        if (!drawn || !c.drawn) continue;
        EXPECT_NEAR(s.alpha, c.alpha, 1e-5f) << c.z;
        EXPECT_NEAR(s.x, c.screenX, 1e-5f) << c.x;
        EXPECT_FLOAT_EQ(s.y, 0.9f);
        EXPECT_FLOAT_EQ(s.red, 0.9f);
        EXPECT_FLOAT_EQ(s.width, 0.08f);
    }
}

TEST_F(HudManagerTest, MapOpensHalfwayAndBackAndNextBlipWithoutEntriesStays) {
    HudManager hud;
    LoadLayout(hud, HudLayoutWriter().Add(HudRecordSpec::Image(15, 0.6f, 0.6f, 128, 96)).Bytes());
    hud.Start();
    HudRadar* radar = hud.GetRadar(0);
    ASSERT_NE(radar, nullptr);
    Vec4 found(9.0f, 9.0f, 9.0f, 9.0f);
    EXPECT_FALSE(hud.NextBlip(&found));  // no entry of kind 2 or 5: none, nothing changes
    EXPECT_FLOAT_EQ(found.x, 9.0f);
    EXPECT_FALSE(hud.AnimateMap(1.0f, 2.0f));  // not opening
    EXPECT_FALSE(hud.SetMapZoom(1.0f, 2.0f));  // not open
    ASSERT_TRUE(hud.OpenMap(0));
    EXPECT_TRUE(hud.MapOpening());
    EXPECT_TRUE(hud.AnimateMap(1.0f, 2.0f));
    HudMapState s;
    s.flags = HudMapState::kAll;
    radar->GetState(&s);
    EXPECT_FLOAT_EQ(s.layerAlpha, 0.8f);
    EXPECT_FLOAT_EQ(hud.CaptureAlpha(), 0.4f);
    EXPECT_FLOAT_EQ(s.further[0], 0.3f);
    hud.AnimateMap(2.0f, 2.0f);
    EXPECT_TRUE(hud.MapOpen());
    radar->GetState(&s);
    EXPECT_FLOAT_EQ(s.x, 0.0f);
    EXPECT_FLOAT_EQ(s.width, 1.0f);
    EXPECT_FLOAT_EQ(s.layerAlpha, 1.0f);
    EXPECT_TRUE(hud.SetMapZoom(1.0f, 2.0f));
    radar->GetState(&s);
    EXPECT_FLOAT_EQ(s.further[0], 0.3f + 0.35f);
    EXPECT_FALSE(hud.SetMapZoom(3.0f, 2.0f));
    ASSERT_TRUE(hud.OpenMap(0));  // leaves the open state
    EXPECT_FALSE(hud.MapOpen());
    hud.AnimateMap(0.0f, 2.0f);  // closed: the corner radar again, the HUD shown
    EXPECT_FALSE(hud.MapOpening());
    EXPECT_TRUE(hud.Visible());
    radar->GetState(&s);
    EXPECT_FLOAT_EQ(s.layerAlpha, 0.6f);
    EXPECT_FLOAT_EQ(s.x, 0.6f);

    // Kind 2 and kind 5 entries, in entry order and wrapping.
    radar->AddBlip(HudBlip{2, 1.0f, 0.0f, 2.0f, 1.0f, 0.0f, 0});
    radar->AddBlip(HudBlip{3, 5.0f, 0.0f, 5.0f, 1.0f, 0.0f, 0});
    radar->AddBlip(HudBlip{5, 7.0f, 0.0f, 8.0f, 1.0f, 0.0f, 1});
    ASSERT_TRUE(hud.NextBlip(&found));
    EXPECT_FLOAT_EQ(found.x, 7.0f);
    ASSERT_TRUE(hud.NextBlip(&found));
    EXPECT_FLOAT_EQ(found.x, 1.0f);
    ASSERT_TRUE(hud.NextBlip(&found));
    EXPECT_FLOAT_EQ(found.x, 7.0f);
}

// The pause hides the HUD, then opens the map over the captured screen: hidden, the layout is not
// drawn, yet the map layers are: the first capture at full alpha, the second in black at the
// capture alpha (the game dimmed), then the map frame; once open, the same at 0.8.
TEST_F(HudManagerTest, TheMapLayersDrawWhileTheHudIsHidden) {
    HudManager hud;
    LoadLayout(hud, HudLayoutWriter()
                        .Add(HudRecordSpec::Image(15, 0.6f, 0.6f, 128, 96))
                        .Add(HudRecordSpec::Image(1, 0, 0, 8, 8))
                        .Bytes());
    hud.Start();
    hud.SetVisible(false);
    testkit::RecordingSpriteTarget target;
    hud.DrawInto(target);
    EXPECT_TRUE(target.drawn.empty()) << "hidden, without a map: nothing";
    ASSERT_TRUE(hud.OpenMap(0));
    for (float t : {1.0f, 2.0f}) {
        hud.AnimateMap(t, 2.0f);
        target.Clear();
        hud.DrawInto(target);
        ASSERT_GE(target.drawn.size(), 2u) << t;
        const Sprite& first = target.drawn[0].sprite;
        const Sprite& second = target.drawn[1].sprite;
        EXPECT_EQ(target.drawn[0].texture, hud.CaptureHandle(0));
        EXPECT_EQ(target.drawn[1].texture, hud.CaptureHandle(1));
        for (const Sprite* s : {&first, &second}) {
            EXPECT_FLOAT_EQ(s->x, 0.0f);
            EXPECT_FLOAT_EQ(s->y, 0.0f);
            EXPECT_FLOAT_EQ(s->width, 1.0f);
            EXPECT_FLOAT_EQ(s->height, 1.0f);
        }
        EXPECT_FLOAT_EQ(first.red + first.green + first.blue + first.alpha, 4.0f);
        EXPECT_FLOAT_EQ(second.red + second.green + second.blue, 0.0f);
        EXPECT_FLOAT_EQ(second.alpha, 0.4f * t);
        ASSERT_EQ(target.drawn.size(), 2u + 8u) << "the captures and the map frame alone";
        EXPECT_EQ(target.drawn[2].texture, HudRadar::kFrameTexture);
    }
    EXPECT_TRUE(hud.MapOpen());
}

}  // namespace
