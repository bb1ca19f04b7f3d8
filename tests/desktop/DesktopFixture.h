#pragma once
// What every desktop test starts from: it runs only when asked (the tests switch full screen and
// Caps Lock), needs a display, and starts the desktop backend over a fresh headless model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/desktop/Desktop.h"
#include "MesaDriver.h"

class DesktopFixture : public ::testing::Test {
protected:
    // A fixture's own SetUp calls this first and goes on only while Started().
    void SetUp() override {
        const char* wanted = std::getenv("VELKOR_DESKTOP_TESTS");
        if (!wanted || std::strcmp(wanted, "1") != 0) GTEST_SKIP() << "VELKOR_DESKTOP_TESTS=1 runs them";
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) FAIL() << "no display";
        KeepSoftwareDriverLoaded();
        platform::headless::ResetWindowLayer();
        platform::headless::ResetWindows();
        platform::headless::ResetInput();
        platform::headless::ResetDisplay(platform::headless::StandardDisplayScript());
        platform::headless::ClearDebugLog();
        ASSERT_TRUE(platform::desktop::Start()) << platform::headless::DebugLog();
        platform::desktop::RecordMessageBoxesOnly(true);
    }
    bool Started() const { return !IsSkipped() && !HasFatalFailure(); }
};
