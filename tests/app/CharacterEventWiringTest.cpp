#include <gtest/gtest.h>

#include "app/GameBootstrap.h"
#include "characters/CharacterEventPorts.h"

namespace {

TEST(CharacterEventWiring, TheBootstrapInstallsThePortsForTheRunAndMissingServicesDoNothing) {
    GameBootstrap bootstrap;
    bootstrap.Start();
    CharacterEventPorts* ports = GetCharacterEventPorts();
    ASSERT_NE(ports, nullptr);
    const Vec4 at(1.0f, 2.0f, 3.0f, 1.0f);
    // No voice manager, no effect manager: every call returns without effect.
    ports->PlayJump(at, 4);
    ports->PlayPain(at, 4);
    ports->PlayLanding(at);
    ports->PlaySplash(at);
    ports->PlaySwimSplash(at, 1);
    ports->PlayHitCry(at);
    ports->PlayDoorLocked(at);
    ports->StartGroundBurst(at);
    EXPECT_EQ(ports->AcquireSplashEmitter(nullptr), nullptr) << "no effect manager, no emitter";
    bootstrap.Stop();
    EXPECT_EQ(GetCharacterEventPorts(), nullptr) << "not left dangling past the run";
}

}  // namespace

#include "core/Matrix.h"
#include "effects/EffectKinds.h"
#include "effects/EffectManager.h"
#include "effects/kit/EffectKit.h"

namespace {

// A swimmer's splash emitters are the level's character emitters: switched on at the point of
// its frame they make particles; a cell the pool robbed is filled again when switched on; given
// back, the emitters return to the pool.
TEST(CharacterEventWiring, SwimmingSplashesAreTheEffectManagersCharacterEmitters) {
    effects_kit::EffectStage stage;
    GameBootstrap bootstrap;
    bootstrap.Start();
    CharacterEventPorts* ports = GetCharacterEventPorts();
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->AcquireSplashEmitter(nullptr), nullptr) << "no level, no emitter";
    effects::EffectManager* manager = stage.StartManager();
    ASSERT_NE(manager, nullptr);
    void* first = ports->AcquireSplashEmitter(nullptr);
    void* second = ports->AcquireSplashEmitter(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    Mat44 frame = Mat44::Identity();
    frame.SetRow(3, Vec4(10.0f, 0.0f, 20.0f, 1.0f));
    ports->SwitchSplashEmitter(first, true, frame, Vec4(0.0f, 0.0f, -0.9f, 1.0f));
    auto* splash = *static_cast<effects::CharacterEmitter**>(first);
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->emitter[0].emitting, 1);
    EXPECT_FLOAT_EQ(splash->emitter[0].a.x, 10.0f);
    EXPECT_FLOAT_EQ(splash->emitter[0].a.z, 19.1f);
    RenderView* view = stage.MakeView();
    for (int i = 0; i < 30; ++i) {
        manager->Update();
        manager->Draw(view);
    }
    EXPECT_GT(splash->emitter.Live(), 0u) << "the swimmer makes splashes";
    ports->SwitchSplashEmitter(first, false, frame, Vec4(0.0f, 0.0f, -0.9f, 1.0f));
    EXPECT_EQ(splash->emitter[0].emitting, 0);
    // The level's manager goes: the cells empty, and a new level's manager fills them again.
    stage.DestroyManager();
    EXPECT_EQ(*static_cast<effects::CharacterEmitter**>(first), nullptr);
    manager = stage.StartManager();
    ports->SwitchSplashEmitter(first, true, frame, Vec4(0.3f, 0.2f, 1.3f, 1.0f));
    EXPECT_NE(*static_cast<effects::CharacterEmitter**>(first), nullptr);
    ports->ReleaseSplashEmitter(first);
    ports->ReleaseSplashEmitter(second);
    EXPECT_EQ(*static_cast<effects::CharacterEmitter**>(first), nullptr);
    stage.DestroyManager();
    bootstrap.Stop();
}

}  // namespace
