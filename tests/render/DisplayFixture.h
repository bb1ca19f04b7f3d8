#pragma once
// Fixture for display tests: a fresh headless display and main window per test, a display
// manager in service slot 1, and checks that every display object was released at the end.
#include <gtest/gtest.h>

#include <vector>

#include "core/Factory.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "render/DisplayDevice.h"
#include "render/DisplayManager.h"
#include "render/RendererGlobals.h"

namespace display_test {

using platform::headless::DisplayCall;
inline constexpr platform::WindowId kWindow = 7;

// The usage of the float4 a logged draw's vertices hold at byte 32: a lit model's tangent or a
// coloured model's vertex colour; Position when its declaration reads none there.
inline platform::VertexUsage UsageAt32(const platform::headless::EffectLogEntry& draw) {
    for (const platform::VertexElement& element : draw.declaration)
        if (element.offset == 32 && element.type == platform::VertexType::Float4) return element.usage;
    return platform::VertexUsage::Position;
}

class DisplayFixture : public ::testing::Test {
protected:
    void SetUp() override { ResetWorld(platform::headless::StandardDisplayScript()); }

    void TearDown() override {
        ReleaseManager();
        EXPECT_EQ(platform::headless::LiveDisplayObjects(), 0) << "display objects still referenced";
    }

    // Starts over with another scripted display.
    void ResetWorld(const platform::headless::DisplayScript& script) {
        ReleaseManager();
        platform::headless::ResetDisplay(script);
        platform::headless::ResetWindows();
        platform::SetMainWindow(kWindow);
        platform::headless::SetClientSize(kWindow, 640, 480);
        platform::headless::ClearDebugLog();
        SynchronousLoading = 0;
        SynchronousUnloading = 0;
        OcclusionTestEnabled = 1;
    }

    DisplayManager* Manager() {
        if (!m_manager) {
            m_manager = CreateService<DisplayManager>(ServiceId::DisplayManager);
            m_manager->Init();
        }
        return m_manager;
    }

    // Creates the device through the manager; null when creation failed.
    DisplayDevice* CreateDevice() { return Manager()->CreateDevice(); }

    // A created device with the creation's calls cleared from the trace.
    DisplayDevice* RunningDevice() {
        DisplayDevice* device = CreateDevice();
        EXPECT_NE(device, nullptr);
        platform::headless::ClearDisplayTrace();
        return device;
    }

    void ReleaseManager() {
        if (!m_manager) return;
        ServiceTable::Destroy(ServiceId::DisplayManager);
        m_manager = nullptr;
    }

    static std::vector<DisplayCall> TraceCalls() {
        std::vector<DisplayCall> calls;
        for (const auto& record : platform::headless::DisplayTrace()) calls.push_back(record.call);
        return calls;
    }

    static int Count(DisplayCall call) { return platform::headless::CountDisplayCalls(call); }

    // Index of the first traced call of a kind at or after `from`; -1 when none.
    static int IndexOf(DisplayCall call, int from = 0) {
        const auto& trace = platform::headless::DisplayTrace();
        for (int i = from; i < static_cast<int>(trace.size()); ++i) {
            if (trace[i].call == call) return i;
        }
        return -1;
    }

private:
    DisplayManager* m_manager = nullptr;
};

}  // namespace display_test
