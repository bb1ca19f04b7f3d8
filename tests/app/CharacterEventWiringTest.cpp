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
    EXPECT_EQ(ports->AcquireSplashEmitter(nullptr), nullptr) << "no emitters until they are connected";
    bootstrap.Stop();
    EXPECT_EQ(GetCharacterEventPorts(), nullptr) << "not left dangling past the run";
}

}  // namespace
