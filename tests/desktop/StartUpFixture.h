#pragma once
// A test that plays the game's own start-up on the desktop backend from the kit's data folder:
// it runs only when asked (VELKOR_DESKTOP_TESTS=1), needs a display, and starts the desktop
// backend over a fresh headless model; the mood's render settings reach the renderer as in the
// game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/desktop/Desktop.h"
#include "MesaDriver.h"

class StartUpFixture : public GameDataTest {
protected:
    void SetUp() override {
        const char* wanted = std::getenv("VELKOR_DESKTOP_TESTS");
        if (!wanted || std::strcmp(wanted, "1") != 0) GTEST_SKIP() << "VELKOR_DESKTOP_TESTS=1 runs them";
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) FAIL() << "no display";
        GameDataTest::SetUp();
        MoodSettings::SetRenderSettingSink(nullptr);
        KeepSoftwareDriverLoaded();
        platform::headless::ResetWindowLayer();
        platform::headless::ResetWindows();
        platform::headless::ResetInput();
        platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
        ASSERT_TRUE(platform::desktop::Start()) << platform::headless::DebugLog();
        platform::desktop::RecordMessageBoxesOnly(true);
        // Mesa's software rasteriser is most of such a run's time: a 30 Hz display's frames.
        testkit::SetMissionOneFrameEvery(4);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        testkit::SetMissionOneFrameEvery(1);
        platform::desktop::Stop();
        GameDataTest::TearDown();
    }
};
