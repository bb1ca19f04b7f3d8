// Rain, splashes and lightning: placement around the camera, the flash phases and the thunder,
// the manager's per-view runs, the roof test and a stopped game.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Matrix.h"
#include "effects/EffectManager.h"
#include "effects/WeatherEffects.h"
#include "effects/kit/EffectKit.h"
#include "effects/kit/WeatherKit.h"
#include "render/RenderView.h"
#include "render/ViewRenderer.h"
#include "session/SceneDrawing.h"

namespace {
using effects::EffectManager;
using effects::LightningTimer;
using effects::RainEffect;
using effects::SplashEffect;
using effects_kit::EffectStage;
using effects_kit::KitAmbience;
using effects_kit::KitGround;

// An identity matrix with only row 3 changed gives an unrotated camera at the given point, with w
// at 1 because the row holds a position.
void WeatherPlaceCamera(RenderView* view, float x, float y, float z) {
    Mat44 camera = Mat44::Identity();
    camera.SetRow(3, Vec4(x, y, z, 1.0f));
    view->SetCamera(camera);
}

// The first Place has no earlier position to compare with, so motion counts as zero: no sideways
// gravity and a scalar base of 10. The second Place moves one unit along x, which puts the centre
// at 11 + 4 = 15 and the x edges at 7.5 and 22.5, while z stays centred on 20 because nothing
// moved that way.
TEST(WeatherEffectsTest, RainFollowsTheCameraFourTimesItsMotionAheadAndSlantsAgainstIt) {
    EffectStage stage;
    RainEffect rain(stage.MakeStore(), stage.services);
    EXPECT_EQ(rain.emitter.Capacity(), 400u);
    EXPECT_EQ(rain.emitter.kind, effects::ParticleEmitter::kScalar);
    rain.Place(10, 1, 20);
    EXPECT_EQ(rain.emitter.gravity.x, 0.0f);
    EXPECT_EQ(rain.emitter.gravity.z, 0.0f);
    EXPECT_EQ(rain.emitter.scalarBase, 10.0f);
    rain.Place(11, 1, 20);
    EXPECT_FLOAT_EQ(rain.emitter.a.x, 11.0f - 7.5f + 4.0f);
    EXPECT_FLOAT_EQ(rain.emitter.d.x, 11.0f + 4.0f + 7.5f);
    EXPECT_FLOAT_EQ(rain.emitter.a.z, 20.0f - 7.5f);
    EXPECT_FLOAT_EQ(rain.emitter.c.z, 20.0f + 7.5f);
    // Height is the camera's 1 plus 2.5, so the rain starts above the viewer.
    EXPECT_FLOAT_EQ(rain.emitter.a.y, 3.5f);
    // One unit of forward motion gives a small gravity the opposite way and takes 1.5 off the
    // scalar base.
    EXPECT_FLOAT_EQ(rain.emitter.gravity.x, -0.0075f);
    EXPECT_FLOAT_EQ(rain.emitter.scalarBase, 8.5f);
}

// The corners form a square reaching 7.5 to each side of the camera in x and z. Their height comes
// from the ground sample, so the camera's own height of 9 must not show up in any corner.
TEST(WeatherEffectsTest, SplashesLieOnTheGroundUnderTheCamera) {
    EffectStage stage;
    KitGround ground(stage.services);
    SplashEffect splash(stage.MakeStore(), ground);
    EXPECT_EQ(splash.emitter.Capacity(), 225u);
    ground.level = 2.0f;
    splash.Place(5, 9, 5);
    for (const effects::Point3& p : {splash.emitter.a, splash.emitter.b, splash.emitter.c, splash.emitter.d}) {
        EXPECT_FLOAT_EQ(p.y, 2.0f);
        EXPECT_FLOAT_EQ(std::fabs(p.x - 5.0f), 7.5f);
        EXPECT_FLOAT_EQ(std::fabs(p.z - 5.0f), 7.5f);
    }
    // On a slope every corner is in the ground's plane through the point under the camera.
    ground.shape = KitGround::Shape::kSlope;
    splash.Place(4, 9, 0);
    const effects::GroundSample g = ground.Ground(Vec4(4, 9, 0, 1));
    for (const effects::Point3& p : {splash.emitter.a, splash.emitter.b, splash.emitter.c, splash.emitter.d}) {
        // This is the corner's offset from the ground point dotted with the normal, which is zero
        // for a point in the plane. The z term needs no subtraction because the camera is at z =
        // 0.
        const float off = (p.x - 4.0f) * g.normal.x + (p.y - g.height) * g.normal.y + p.z * g.normal.z;
        EXPECT_NEAR(off, 0.0f, 1e-4f);
        // Each corner keeps the flat square's half diagonal, about 10.61, so the square is tilted
        // into the slope. Dropping the corners straight down onto it would stretch those
        // distances.
        EXPECT_NEAR(std::hypot(p.x - 4.0f, p.y - g.height, p.z), 7.5f * std::sqrt(2.0f), 1e-4f);
    }
}

TEST(WeatherEffectsTest, AStrikeLightsTheViewThenTheSkyThenSoundsThunder) {
    EffectStage stage;
    KitAmbience ambience;
    RenderView* view = stage.MakeView();
    LightningTimer lightning;
    EXPECT_GE(lightning.countdown, 1000);
    EXPECT_LT(lightning.countdown, 4000);
    lightning.Run(view);
    EXPECT_EQ(lightning.phase, 0);  // no strike before the countdown ran out
    // A countdown of zero makes the next Run begin a strike, which saves waiting out at least 1000
    // ticks.
    lightning.countdown = 0;
    struct Seen {
        float ambient;
        float flash;
        int32_t thunders;
    };
    std::vector<Seen> seen;
    for (int run = 0; run < 48; ++run) {
        // Ambient is cleared before each run so that the value read afterwards was written by that
        // run and is not left over from the one before.
        view->SetAmbientColour(Vec4(0, 0, 0, 0));
        lightning.Run(view);
        seen.push_back({view->GetViewRenderer().Ambient().x, LightningFlash::Take(), ambience.thunders});
    }
    // The strike has drawn a new countdown by the time it ends, so run 47 finds phase 0 and
    // doesn't start another.
    EXPECT_GE(lightning.countdown, 1000);
    // Runs 0, 1: phases 47, 46; 4-6: 43-41; 46: phase 1.
    EXPECT_FLOAT_EQ(seen[0].ambient, 0.9f);
    EXPECT_FLOAT_EQ(seen[1].ambient, 0.8f);
    EXPECT_EQ(seen[2].ambient, 0.0f);
    EXPECT_EQ(seen[3].flash, 0.0f);
    EXPECT_FLOAT_EQ(seen[4].flash, 0.9f);
    EXPECT_FLOAT_EQ(seen[5].flash, 0.8f);
    EXPECT_FLOAT_EQ(seen[6].flash, 0.7f);
    EXPECT_EQ(seen[7].flash, 0.0f);
    EXPECT_EQ(seen[45].thunders, 0);
    EXPECT_EQ(seen[46].thunders, 1);
    EXPECT_EQ(seen[47].thunders, 1);
    EXPECT_EQ(lightning.phase, 0);
    // Disarmed: neither the countdown nor a strike.
    lightning.armed = 0;
    lightning.countdown = 0;
    lightning.Run(view);
    EXPECT_EQ(lightning.phase, 0);
    lightning.countdown = 5;
    lightning.Tick();
    EXPECT_EQ(lightning.countdown, 5);
}

// The weather has to be set before StartManager, since a manager started without it has no rain or
// lightning. The stage is declared ahead of the ground because the ground is built from the
// stage's services.
class RainyLevel : public ::testing::Test {
protected:
    void SetUp() override {
        stage.services.weather = 2;
        manager = stage.StartManager();
        ASSERT_NE(manager, nullptr);
        view = stage.MakeView();
        WeatherPlaceCamera(view, 0, 5, 0);
    }
    EffectStage stage;
    KitGround ground{stage.services};
    KitAmbience ambience;
    EffectManager* manager = nullptr;
    RenderView* view = nullptr;
};

TEST_F(RainyLevel, RainAndSplashesTakeTheirSlotsAndRunPerTickAndPerView) {
    ASSERT_NE(manager->Rain(), nullptr);
    ASSERT_NE(manager->Splash(), nullptr);
    ASSERT_NE(manager->Lightning(), nullptr);
    // The rain's 400 particles come on top of the dust package's 1600 slots, and the 225 splashes
    // on top of the main package's 9364.
    EXPECT_EQ(effects_kit::SlotCount(manager->DustPackage()), 1600u + 400u);
    EXPECT_EQ(effects_kit::SlotCount(manager->MainPackage()), 9364u + 225u);
    EXPECT_EQ(manager->Rain()->emitter.emitting, 1);
    EXPECT_EQ(manager->Splash()->emitter.emitting, 1);
    const int32_t countdown = manager->Lightning()->countdown;
    manager->Update();
    // Each Update only adds 0.5 to the pending amount; the emitters turn it into particles when a
    // view is drawn.
    EXPECT_EQ(manager->Rain()->emitter.pending, 0.5f);
    EXPECT_EQ(manager->Splash()->emitter.pending, 0.5f);
    EXPECT_EQ(manager->Lightning()->countdown, countdown - 1);
    // Two views: the flash phase moves twice a frame.
    RenderView* second = stage.MakeView();
    manager->Lightning()->countdown = 0;
    manager->Draw(view);
    manager->Draw(second);
    // The first draw uses phase 47 and leaves 46; the second uses 46, which gives its view 0.8,
    // and leaves 45.
    EXPECT_EQ(manager->Lightning()->phase, 45);
    EXPECT_FLOAT_EQ(second->GetViewRenderer().Ambient().x, 0.8f);
    // Rain streaks and splashes go to the view once the emitters have stepped.
    for (int i = 0; i < 4; ++i) manager->Update();
    effects_kit::NewViewFrame(view);
    manager->Draw(view);
    const auto queued = effects_kit::Submissions(view);
    bool rain = false, splash = false;
    for (const auto& q : queued) {
        rain = rain || q.block == manager->Rain()->emitter.Block();
        splash = splash || q.block == manager->Splash()->emitter.Block();
    }
    EXPECT_TRUE(rain);
    EXPECT_TRUE(splash);
}

// Tests fall on draws 1, 11 and 21, so a change of roof goes unnoticed until the next of them. The
// single draw that checks for a strike under cover counts too, which is why nine more are enough
// to reach draw 21.
TEST_F(RainyLevel, TheRoofTestRunsOnTheFirstDrawThenEveryTenthAndSwitchesTheWeather) {
    manager->Draw(view);
    EXPECT_EQ(ground.roofRays, 1);
    EXPECT_FLOAT_EQ(ground.lastRay.y, 5.0f);
    ground.roof = true;
    for (int i = 0; i < 9; ++i) manager->Draw(view);
    EXPECT_EQ(ground.roofRays, 1);
    manager->Draw(view);
    EXPECT_EQ(ground.roofRays, 2);
    // Under a roof: rain and splash off, the lightning disarmed and its countdown held.
    EXPECT_EQ(manager->Rain()->emitter.emitting, 0);
    EXPECT_EQ(manager->Splash()->emitter.emitting, 0);
    EXPECT_EQ(manager->Lightning()->armed, 0);
    const int32_t held = manager->Lightning()->countdown;
    manager->Update();
    EXPECT_EQ(manager->Lightning()->countdown, held);
    manager->Lightning()->countdown = 0;
    manager->Draw(view);
    EXPECT_EQ(manager->Lightning()->phase, 0);  // no strike under cover
    // In the open again: on, re-armed, and the rain forgets its previous position.
    ground.roof = false;
    for (int i = 0; i < 9; ++i) manager->Draw(view);
    EXPECT_EQ(ground.roofRays, 3);
    EXPECT_EQ(manager->Rain()->emitter.emitting, 1);
    EXPECT_EQ(manager->Splash()->emitter.emitting, 1);
    EXPECT_EQ(manager->Lightning()->armed, 1);
    // With this at zero the next Place counts as a first one, so distance covered under the roof
    // adds no lead or slant.
    EXPECT_EQ(manager->Rain()->placed, 0);
}

TEST_F(RainyLevel, AStoppedGameHaltsRainSplashesAndLightningButThePoolsDraw) {
    effects::MuzzleBurst* burst = manager->AcquireMuzzleBurst();
    ASSERT_NE(burst, nullptr);
    burst->StartAt(Vec4(1, 2, 3, 1), Vec4(0, 0, 1, 0));
    for (int i = 0; i < 4; ++i) manager->Update();
    // Speed drops to zero only after four normal updates, so the rain holds 4 × 0.5 = 2.0 pending
    // and the burst already has something to draw.
    stage.services.speed = 0.0f;
    manager->Lightning()->countdown = 0;
    manager->Draw(view);
    EXPECT_EQ(manager->Lightning()->phase, 0);
    EXPECT_EQ(manager->Rain()->emitter.pending, 2.0f);  // not stepped
    EXPECT_EQ(manager->Rain()->emitter.LiveCount(), 0u);
    const auto queued = effects_kit::Submissions(view);
    // The burst's block is the only submission, which shows that neither rain nor splashes were
    // queued.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].block, burst->emitter[0].Block());
    // Placement still follows the camera.
    EXPECT_FLOAT_EQ(manager->Rain()->emitter.a.y, 5.0f + 2.5f);
    EXPECT_FLOAT_EQ(manager->Splash()->emitter.a.x, -7.5f);
}

TEST(WeatherEffectsTest, ADryLevelHasNoWeatherAndNoRoofTest) {
    EffectStage stage;
    KitGround ground(stage.services);
    EffectManager* manager = stage.StartManager();
    RenderView* view = stage.MakeView();
    EXPECT_EQ(manager->Rain(), nullptr);
    EXPECT_EQ(manager->Lightning(), nullptr);
    // Twelve draws would include two roof tests in a rainy level, at draws 1 and 11, so a count of
    // zero means the test is skipped altogether.
    for (int i = 0; i < 12; ++i) manager->Draw(view);
    EXPECT_EQ(ground.roofRays, 0);
    EXPECT_EQ(effects_kit::SlotCount(manager->DustPackage()), 1600u);
}

}  // namespace
