// A long headless run: the display trace stays bounded while the call counts stay exact.
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "kit/DrawTrace.h"

namespace {

using namespace platform;
using headless::DisplayCall;

}  // namespace

TEST(HeadlessDisplayRun, FourThousandSecondsOfFramesKeepTheTraceFlat) {
    const testkit::DisplayTraceOn traceOn;
    headless::ResetDisplay(headless::StandardDisplayScript());
    DisplaySystem* system = CreateDisplaySystem(32);
    ASSERT_NE(system, nullptr);
    PresentParameters params{};
    params.backBufferWidth = 640;
    params.backBufferHeight = 480;
    GpuDevice* device = nullptr;
    ASSERT_EQ(CreateDevice(system, 0, DeviceType::Hardware, 1, kCreateHardwareVertexProcessing, &params, &device),
              kDisplayOk);
    // Dropping the setup calls makes the final counts equal the number of frames exactly.
    headless::ClearDisplayTrace();
    constexpr int kFrames = 240000;  // about an hour at 60 frames a second
    std::size_t capacityAtQuarter = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        // An ASSERT stops at the first bad frame, where an EXPECT could report 240000 failures.
        ASSERT_EQ(TestCooperativeLevel(device), kDisplayOk);
        BeginScene(device);
        Clear(device, 0, nullptr, 1, 0xFF000000u, 1.0f, 0);
        SetRenderState(device, 7, static_cast<std::uint32_t>(frame));
        EndScene(device);
        Present(device, nullptr, nullptr, 0);
        // By frame 60000 over 360000 calls have been made. If the capacity is the same at the end,
        // the trace did not reallocate to a larger size later on.
        if (frame == kFrames / 4) capacityAtQuarter = headless::DisplayTrace().capacity();
    }
    const auto& trace = headless::DisplayTrace();
    EXPECT_LE(trace.size(), headless::kDisplayTraceLimit);
    EXPECT_EQ(trace.capacity(), capacityAtQuarter);
    EXPECT_LE(trace.capacity(), 2 * headless::kDisplayTraceLimit);
    // The recent calls are the ones kept, in order.
    ASSERT_GE(trace.size(), 6u);
    EXPECT_EQ(trace.back().call, DisplayCall::Present);
    // Each frame ends with SetRenderState, EndScene and Present, so the third entry from the back
    // carries the last frame number, 239999.
    EXPECT_EQ(trace[trace.size() - 3].call, DisplayCall::SetRenderState);
    EXPECT_EQ(trace[trace.size() - 3].args[1], static_cast<std::uint32_t>(kFrames - 1));
    // The counts cover all frames, although the trace has dropped older entries.
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::Present), kFrames);
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::BeginScene), kFrames);
    headless::ClearDisplayTrace();
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::Present), 0);
    Release(device);
    Release(system);
    // There is no fixture here, so the test restores the standard script itself.
    headless::ResetDisplay(headless::StandardDisplayScript());
}
