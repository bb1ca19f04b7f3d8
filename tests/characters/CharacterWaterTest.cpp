// Water on a physics kit world: the surface a ray sees through and open water, getting into the
// water (swimming, the splash and burst of a jump in), drowning in open water only, the ground
// that ends a swim, buoyancy and the swim splashes.
#include <gtest/gtest.h>

#include "characters/Character.h"
#include "characters/kit/ActionWorld.h"
#include "characters/kit/EventPortLog.h"
#include "characters/kit/WaterScene.h"

namespace {

using charkit::ActionWorld;

class CharacterWaterTest : public ActionWorld {
protected:
    // A character standing at the position with the tick's height taken from it. The spawn's
    // probe finds no ground in the water scene and starts a fall: taken back.
    Character* At(const Vec4& at, int32_t category = 12) {
        Character* c = Spawn(category, at);
        c->SetAirState(0, 0);
        c->SetAnimCondition(Character::kStanding);
        c->SetHeightNow(at.y);
        return c;
    }
    charkit::EventPortLog ports;
};

TEST_F(CharacterWaterTest, SurfaceFromTheProbeTheRayAndOpenWater) {
    charkit::WaterScene scene;
    ASSERT_NE(scene.water, nullptr);
    const struct {
        Vec4 at;
        float waterDistance;
        float surface;
        bool fromRay;
    } cases[] = {{Vec4(0.0f, 0.0f, 0.0f, 1.0f), 0.0f, 0.1f, true},      // the ray sees the top at 0
                 {Vec4(0.0f, 0.3f, 0.0f, 1.0f), 0.5f, -0.1f, true},     // the probe's distance
                 {Vec4(0.0f, 0.0f, 0.0f, 1.0f), -1.0f, -1000.0f, false},  // no probe water, no area
                 {Vec4(40.0f, -1.0f, 40.0f, 1.0f), -1.0f, 0.1f, false},   // open water
                 {Vec4(10.0f, 0.0f, 10.0f, 1.0f), 0.0f, -1000.0f, false}};  // dry
    for (const auto& k : cases) {
        Character* c = At(k.at);
        c->SetWaterDistance(k.waterDistance);
        bool fromRay = !k.fromRay;
        EXPECT_NEAR(c->WaterSurface(&fromRay), k.surface, 1e-5f) << k.at.x << " " << k.waterDistance;
        EXPECT_EQ(fromRay, k.fromRay);
        c->Despawn();
    }
}

TEST_F(CharacterWaterTest, GettingInSwimsAndAJumpInSplashes) {
    charkit::WaterScene scene;
    // Standing half a unit deep in the water the ray sees: submerged.
    Character* wader = At(Vec4(0.0f, -0.5f, 0.0f, 1.0f));
    wader->SetWaterDistance(0.0f);
    wader->WaterCheck();
    EXPECT_EQ(wader->GetAnimCondition(), Character::kSwimming);
    EXPECT_EQ(wader->SnapshotPeriod(), 1u);
    EXPECT_EQ(wader->ShallowWater(), 1);
    EXPECT_TRUE(ports.With("splash").empty()) << "walked in";

    Character* jumper = At(Vec4(0.0f, -0.5f, 0.0f, 1.0f));
    jumper->SetWaterDistance(0.0f);
    jumper->StartFall();
    ASSERT_TRUE(jumper->IsAirborne());
    jumper->WaterCheck();
    EXPECT_EQ(jumper->GetAnimCondition(), Character::kSwimming);
    EXPECT_FALSE(jumper->IsAirborne());
    EXPECT_EQ(ports.With("splash"), std::vector<std::string>{"splash"});
    EXPECT_EQ(ports.With("burst").size(), 1u);

    // Shallow: at the surface it is only flagged.
    Character* shallow = At(Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    shallow->SetWaterDistance(0.0f);
    shallow->WaterCheck();
    EXPECT_EQ(shallow->GetAnimCondition(), Character::kStanding);
    EXPECT_EQ(shallow->ShallowWater(), 1);
    for (Character* c : {wader, jumper, shallow}) c->Despawn();
}

TEST_F(CharacterWaterTest, OpenWaterDrownsAfterAMinuteTheRaysWaterNever) {
    charkit::WaterScene scene;
    Character* c = At(Vec4(40.0f, -1.0f, 40.0f, 1.0f));
    c->WaterCheck();
    ASSERT_EQ(c->GetAnimCondition(), Character::kSwimming);
    for (int i = 0; i < 7200; ++i) c->SwimStep();
    EXPECT_EQ(c->GetHealth(), 1.0f);
    EXPECT_EQ(c->WaterTicks(), 7200);
    c->SwimStep();
    EXPECT_FLOAT_EQ(c->GetHealth(), 1.0f - 1.0f / 3600.0f);
    for (int i = 0; i < 3601 && !c->IsDead(); ++i) c->SwimStep();
    EXPECT_TRUE(c->IsDead());
    EXPECT_EQ(c->GetHealth(), 0.0f);
    EXPECT_EQ(int32_t(c->GetAnimationController()->GetCurrentMove()), 142);

    Character* ray = At(Vec4(0.0f, -0.5f, 0.0f, 1.0f));
    ray->SetWaterDistance(0.0f);
    ray->WaterCheck();
    for (int i = 0; i < 7300; ++i) ray->SwimStep();
    EXPECT_EQ(ray->WaterTicks(), 0);
    EXPECT_EQ(ray->GetHealth(), 1.0f);
    for (Character* d : {c, ray}) d->Despawn();
}

TEST_F(CharacterWaterTest, GroundWithinOnePointThreeOfTheSurfaceEndsTheSwim) {
    charkit::WaterScene scene;
    // Open water at (40, 40) has its surface at 0.1: ground above -1.2 ends the swim; dry land
    // has no surface at all.
    const struct {
        Vec4 at;
        float ground;
        int32_t condition;
    } cases[] = {{Vec4(40.0f, -1.0f, 40.0f, 1.0f), -1.1f, Character::kStanding},
                 {Vec4(40.0f, -1.0f, 40.0f, 1.0f), -1.3f, Character::kSwimming},
                 {Vec4(10.0f, -1.0f, 10.0f, 1.0f), -1.3f, Character::kStanding}};
    for (const auto& k : cases) {
        Character* c = At(k.at);
        c->SetAnimCondition(Character::kSwimming);
        GroundProbeResult r;
        r.hit = 1;
        r.groundHeight = k.ground;
        r.waterDistance = -1.0f;
        r.contactPoint = Vec4(k.at.x, k.ground, k.at.z, 1.0f);
        c->ApplyGroundResult(r);
        EXPECT_EQ(c->GetAnimCondition(), k.condition) << k.at.x << " " << k.ground;
        c->Despawn();
    }
}

TEST_F(CharacterWaterTest, BuoyancyAndSwimSplashes) {
    charkit::WaterScene scene;
    // Deep: f - 1.3 = -0.2 lies above the height: it rises (no change last tick).
    Character* deep = At(Vec4(40.0f, -1.5f, 40.0f, 1.0f));
    deep->WaterCheck();
    deep->SwimStep();
    const float f = 0.1f + 1.0f;
    EXPECT_NEAR(deep->Transform().m[3][1], -1.5f + (-0.0006808333f + (f + 1.5f) * 0.0005f), 1e-6f);
    // Near the top: f - 1.3 lies below the height: it sinks by 0.01.
    Character* high = At(Vec4(40.0f, -0.1f, 40.0f, 1.0f));
    high->SetAnimCondition(Character::kSwimming);
    high->SwimStep();
    EXPECT_NEAR(high->Transform().m[3][1], -0.11f, 1e-6f);

    // A stroke running: the body emitter on; a repeating layer arms the side splash.
    ASSERT_NE(deep->GetAnimationController()->RequestMove(6, 1), kRefusedAction);
    for (int i = 0; i < 20 && deep->GetAnimationController()->GetActionState(6) != 1; ++i) Steps(deep, 1);
    ASSERT_EQ(deep->GetAnimationController()->GetActionState(6), 1);
    ports.entries.clear();
    deep->SwimStep();
    ASSERT_FALSE(ports.With("emitter-on").empty());
    EXPECT_EQ(ports.With("emitter-on").front(), "emitter-on 1");
    // The stroke's event (bit 2) arms the side splash: the right side, on, counting down from 8.
    ASSERT_NE(deep->GetLayerFlags() & 6u, 0u);
    EXPECT_EQ(deep->SplashTimer(), 7);
    EXPECT_EQ(ports.With("swim-splash"), std::vector<std::string>{"swim-splash 0"});
    EXPECT_EQ(ports.With("emitter-on 2").size(), 1u);
    // Out of the water: both off, the timer reset.
    deep->SetAnimCondition(Character::kStanding);
    ports.entries.clear();
    deep->SwimStep();
    EXPECT_EQ(deep->SplashTimer(), -1);
    EXPECT_FALSE(ports.With("emitter-off").empty());
    EXPECT_EQ(deep->WaterTicks(), 0);
    for (Character* d : {deep, high}) d->Despawn();
    EXPECT_EQ(ports.heldEmitters, 0) << "given back at despawn";
}

}  // namespace
