// The headless display backend: scripted answers, the call trace, injected failures, device
// loss, reference counting; and the headless message box and window sizes.
#include <gtest/gtest.h>

#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "kit/DrawTrace.h"

namespace {

using namespace platform;
using headless::DisplayCall;

// Both hooks install the standard script, so a test that swaps in its own rules does not hand them
// on to the next one.
class HeadlessDisplay : public ::testing::Test {
protected:
    void SetUp() override { headless::ResetDisplay(headless::StandardDisplayScript()); }
    void TearDown() override { headless::ResetDisplay(headless::StandardDisplayScript()); }

    // A device on adapter 0 at 640 x 480 full screen.
    GpuDevice* NewDevice(DisplaySystem* system) {
        // Only the back buffer size is set. Value initialisation leaves every other field zero.
        PresentParameters params{};
        params.backBufferWidth = 640;
        params.backBufferHeight = 480;
        GpuDevice* device = nullptr;
        // This has to be an EXPECT, because a gtest ASSERT cannot be used in a function that
        // returns a value. If creation fails, the test is marked failed but runs on with whatever
        // is in the device pointer, which starts as null.
        EXPECT_EQ(CreateDevice(system, 0, DeviceType::Hardware, 1, kCreateHardwareVertexProcessing, &params,
                               &device),
                  kDisplayOk);
        return device;
    }
};

TEST_F(HeadlessDisplay, AnswersFromTheScriptAndTracesEveryCall) {
    const testkit::DisplayTraceOn traceOn;
    // Recording must already be on here, because this call is expected as trace[0].
    DisplaySystem* system = CreateDisplaySystem(32);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(GetAdapterCount(system), 1u);
    AdapterIdentifier identifier;
    EXPECT_EQ(GetAdapterIdentifier(system, 0, 0, &identifier), kDisplayOk);
    EXPECT_STREQ(identifier.description, "Headless display adapter");
    // The script has one adapter, so index 1 is the first one out of range.
    EXPECT_EQ(GetAdapterIdentifier(system, 1, 0, &identifier), kDisplayInvalidCall);
    EXPECT_EQ(GetAdapterModeCount(system, 0, display_format::kX8R8G8B8), 3u);
    EXPECT_EQ(GetAdapterModeCount(system, 0, display_format::kR5G6B5), 1u);
    DisplayMode mode{};
    // Three modes were counted for this format, so the valid indexes are 0 to 2. Index 2 is the
    // last mode and index 3 below is refused.
    EXPECT_EQ(EnumAdapterModes(system, 0, display_format::kX8R8G8B8, 2, &mode), kDisplayOk);
    EXPECT_EQ(mode, (DisplayMode{1024, 768, 60, display_format::kX8R8G8B8}));
    EXPECT_EQ(EnumAdapterModes(system, 0, display_format::kX8R8G8B8, 3, &mode), kDisplayInvalidCall);
    std::uint32_t levels = 0;
    // Only the sixth argument differs between these two checks, so the answer turns on it: 1 is
    // refused and 4 is accepted.
    EXPECT_EQ(CheckDeviceMultisampleType(system, 0, DeviceType::Hardware, 21, false, 1, &levels),
              kDisplayNotAvailable);
    EXPECT_EQ(CheckDeviceMultisampleType(system, 0, DeviceType::Hardware, 21, false, 4, &levels), kDisplayOk);

    const auto& trace = headless::DisplayTrace();
    // Every call since the trace was switched on has one entry, failed ones included: one
    // creation, one adapter count, two identifiers, two mode counts, two mode lookups and two
    // multisample checks make ten. A new call above shifts the indexes used below.
    ASSERT_EQ(trace.size(), 10u);
    EXPECT_EQ(trace[0].call, DisplayCall::CreateDisplaySystem);
    EXPECT_EQ(trace[0].args[0], 32u);
    EXPECT_EQ(trace[6].call, DisplayCall::EnumAdapterModes);
    // Recorded arguments leave out the object the call is made on. For EnumAdapterModes, args[0]
    // is the adapter, args[1] the format and args[2] the mode index, here 2.
    EXPECT_EQ(trace[6].args[2], 2u);
    EXPECT_EQ(trace[7].result, kDisplayInvalidCall);
    EXPECT_STREQ(headless::DisplayCallName(trace[9].call), "CheckDeviceMultisampleType");
    Release(system);
    EXPECT_EQ(headless::LiveDisplayObjects(), 0);
}

TEST_F(HeadlessDisplay, FormatChecksFollowTheFirstMatchingRule) {
    headless::DisplayScript script = headless::StandardDisplayScript();
    // Order decides, because a DXT1 filter query fits all three rules and must get the first one's
    // answer. With the second rule on top it would read Ok. The last rule matches everything and
    // so serves as the default.
    script.formatChecks = {
        {-1, headless::kAnyValue, kUsageQueryFilter, kResourceTexture, display_format::kDxt1,
         kDisplayNotAvailable},
        {0, headless::kAnyValue, kUsageQueryFilter, headless::kAnyValue, headless::kAnyValue, kDisplayOk},
        {-1, headless::kAnyValue, headless::kAnyValue, headless::kAnyValue, headless::kAnyValue,
         kDisplayInvalidCall},
    };
    headless::ResetDisplay(script);
    DisplaySystem* system = CreateDisplaySystem(32);
    const auto check = [&](std::uint32_t usage, std::uint32_t format) {
        return CheckDeviceFormat(system, 0, DeviceType::Hardware, display_format::kX8R8G8B8, usage,
                                 kResourceTexture, format);
    };
    EXPECT_EQ(check(kUsageQueryFilter, display_format::kDxt1), kDisplayNotAvailable);
    // DXT3 misses the first rule on format and is caught by the second. The render target query
    // below misses both on usage and falls through to the third.
    EXPECT_EQ(check(kUsageQueryFilter, display_format::kDxt3), kDisplayOk);
    EXPECT_EQ(check(kUsageRenderTarget, display_format::kA8R8G8B8), kDisplayInvalidCall);
    Release(system);
}

TEST_F(HeadlessDisplay, InjectedFailuresSkipCountAndExpire) {
    DisplaySystem* system = CreateDisplaySystem(32);
    GpuDevice* device = NewDevice(system);
    // The last two arguments are how many calls to let through and how many to fail. With 1 and 2,
    // the first BeginScene succeeds, the second and third fail, and the fourth succeeds again.
    headless::FailDisplayCall(DisplayCall::BeginScene, kDisplayInvalidCall, 1, 2);
    const DisplayResult expected[] = {kDisplayOk, kDisplayInvalidCall, kDisplayInvalidCall, kDisplayOk};
    for (DisplayResult result : expected) EXPECT_EQ(BeginScene(device), result);

    // A count of -1 does not run out, unlike the count of 2 above, and a skip of 0 makes it start
    // with the very next call.
    headless::FailDisplayCall(DisplayCall::EndScene, kDisplayFail, 0, -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(EndScene(device), kDisplayFail);

    // A creating call with an injected answer hands out nothing, even when it reads as success.
    headless::FailDisplayCall(DisplayCall::GetBackBuffer, kDisplayOk);
    GpuSurface* surface = nullptr;
    EXPECT_EQ(GetBackBuffer(device, 0, 0, kBackBufferMono, &surface), kDisplayOk);
    EXPECT_EQ(surface, nullptr);
    // CreateDisplaySystem has no result code to return, so an injected failure shows up as a null
    // pointer.
    headless::FailDisplayCall(DisplayCall::CreateDisplaySystem, kDisplayFail);
    EXPECT_EQ(CreateDisplaySystem(32), nullptr);

    Release(device);
    Release(system);
    // Zero also shows that the two injected creations left no object behind, since only the device
    // and the first system were released.
    EXPECT_EQ(headless::LiveDisplayObjects(), 0);
}

// Recording is off unless a test asks for it: calls are counted but not traced, and injected
// failures answer all the same, skips included.
TEST_F(HeadlessDisplay, WithRecordingOffCallsAreOnlyCounted) {
    EXPECT_FALSE(headless::CallRecording()) << "off by default";
    DisplaySystem* system = CreateDisplaySystem(32);
    GpuDevice* device = NewDevice(system);
    headless::FailDisplayCall(DisplayCall::BeginScene, kDisplayInvalidCall, 1, 1);
    // Clearing drops the trace and the call counts but leaves the pending failure in place, which
    // is why the second BeginScene below still fails.
    headless::ClearDisplayTrace();
    EXPECT_EQ(BeginScene(device), kDisplayOk);
    EXPECT_EQ(BeginScene(device), kDisplayInvalidCall);
    EXPECT_EQ(SetRenderState(device, 7, 1), kDisplayOk);
    EXPECT_TRUE(headless::DisplayTrace().empty());
    // The count includes the call that was answered with the injected failure.
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::BeginScene), 2);
    EXPECT_EQ(headless::DeviceRenderState(7), 1u) << "the device state still follows the calls";
    {
        // The guard holds recording on for this block only, and its destructor restores the
        // earlier setting at the closing brace.
        const testkit::DisplayTraceOn traceOn;
        EXPECT_TRUE(headless::CallRecording());
        EXPECT_EQ(BeginScene(device), kDisplayOk);
        ASSERT_EQ(headless::DisplayTrace().size(), 1u);
        EXPECT_EQ(headless::DisplayTrace()[0].call, DisplayCall::BeginScene);
    }
    EXPECT_FALSE(headless::CallRecording()) << "the test's switch gives back what was on";
    EXPECT_EQ(BeginScene(device), kDisplayOk);
    // Switching recording off keeps the entry already traced. The last BeginScene adds nothing to
    // it, yet still raises the count: two calls before the block, one inside and one after make
    // four.
    EXPECT_EQ(headless::DisplayTrace().size(), 1u);
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::BeginScene), 4);
    Release(device);
    Release(system);
}

TEST_F(HeadlessDisplay, LostThenNotResetUntilAResetSucceeds) {
    DisplaySystem* system = CreateDisplaySystem(32);
    GpuDevice* device = NewDevice(system);
    // Starting from the parameters the device already holds means each Reset below is judged on
    // the device's state and not on an odd request.
    PresentParameters params = headless::DevicePresentParameters();

    // The 2 counts TestCooperativeLevel calls that still answer DeviceLost. Present and Reset in
    // between do not use it up, so the third TestCooperativeLevel is the first to say
    // DeviceNotReset.
    headless::LoseDisplayDevice(2);
    EXPECT_EQ(Present(device, nullptr, nullptr, kNoWindow), kDisplayDeviceLost);
    EXPECT_EQ(TestCooperativeLevel(device), kDisplayDeviceLost);
    EXPECT_EQ(Reset(device, &params), kDisplayDeviceLost);
    EXPECT_EQ(TestCooperativeLevel(device), kDisplayDeviceLost);
    EXPECT_EQ(TestCooperativeLevel(device), kDisplayDeviceNotReset);
    // Present keeps saying DeviceLost even when the device is ready for a reset. Only
    // TestCooperativeLevel tells the two states apart.
    EXPECT_EQ(Present(device, nullptr, nullptr, kNoWindow), kDisplayDeviceLost);

    // A referenced surface blocks the reset, as on real hardware.
    GpuSurface* backBuffer = nullptr;
    ASSERT_EQ(GetBackBuffer(device, 0, 0, kBackBufferMono, &backBuffer), kDisplayOk);
    EXPECT_EQ(Reset(device, &params), kDisplayInvalidCall);
    Release(backBuffer);
    // A new width lets the check below prove that the successful Reset took over the parameters it
    // was given.
    params.backBufferWidth = 800;
    EXPECT_EQ(Reset(device, &params), kDisplayOk);
    EXPECT_EQ(headless::DevicePresentParameters().backBufferWidth, 800u);
    EXPECT_EQ(TestCooperativeLevel(device), kDisplayOk);
    EXPECT_EQ(Present(device, nullptr, nullptr, 9), kDisplayOk);

    Release(device);
    Release(system);
}

TEST_F(HeadlessDisplay, ReferencesAndUseAfterRelease) {
    DisplaySystem* system = CreateDisplaySystem(32);
    AddRef(system);
    Release(system);
    // The system started with one reference, so after AddRef and one Release it is still alive.
    EXPECT_EQ(headless::LiveDisplayObjects(), 1);
    GpuDevice* device = NewDevice(system);
    GpuSurface* depth = nullptr;
    GetDepthStencilSurface(device, &depth);
    AddRef(depth);
    Release(depth);
    // The three are the system, the device and the depth surface. The extra AddRef and Release on
    // the surface cancel out, leaving the reference that GetDepthStencilSurface handed over, which
    // the next line gives back.
    EXPECT_EQ(headless::LiveDisplayObjects(), 3);
    Release(depth);
    Release(device);
    // Emptying the log first ensures that the message found below comes from the Clear call on the
    // released device.
    headless::ClearDebugLog();
    EXPECT_EQ(Clear(device, 0, nullptr, kClearTarget, 0, 1.0f, 0), kDisplayInvalidCall);
    EXPECT_NE(headless::DebugLog().find("Clear on a missing or released object"), std::string::npos);
    Release(system);
    EXPECT_EQ(headless::LiveDisplayObjects(), 0);
}

TEST_F(HeadlessDisplay, DeviceStateAndGammaAreReadable) {
    const testkit::DisplayTraceOn traceOn;
    DisplaySystem* system = CreateDisplaySystem(32);
    GpuDevice* device = NewDevice(system);
    DeviceCaps caps{};
    EXPECT_EQ(GetDeviceCaps(device, &caps), kDisplayOk);
    EXPECT_EQ(caps.pixelShaderVersion, PixelShaderVersion(2, 0));
    SetRenderState(device, kRenderStateCullMode, 2);
    SetSamplerState(device, 3, kSamplerMipFilter, kFilterLinear);
    EXPECT_EQ(headless::DeviceRenderState(kRenderStateCullMode), 2u);
    EXPECT_EQ(headless::DeviceSamplerState(3, kSamplerMipFilter), kFilterLinear);
    // No ramp counts as set until the first SetGammaRamp.
    EXPECT_FALSE(headless::HasGammaRamp());
    GammaRamp ramp{};
    // Every other entry of the ramp stays zero, so the 65535 found later in args[3] of the trace
    // can only have come from this one.
    ramp.red[255] = 65535;
    EXPECT_EQ(SetGammaRamp(device, 0, kGammaCalibrate, &ramp), kDisplayOk);
    EXPECT_TRUE(headless::HasGammaRamp());
    EXPECT_EQ(headless::LastGammaRamp().red[255], 65535);
    EXPECT_EQ(headless::DisplayTrace().back().args[3], 65535u);
    Release(device);
    Release(system);
}

TEST(DisplayResultNames, NameTheCodesForDebugOutput) {
    EXPECT_STREQ(DisplayResultName(kDisplayOk), "Ok");
    EXPECT_STREQ(DisplayResultName(kDisplayDeviceLost), "DeviceLost");
    EXPECT_STREQ(DisplayResultName(kDisplayDeviceNotReset), "DeviceNotReset");
    EXPECT_STREQ(DisplayResultName(kDisplayNotAvailable), "NotAvailable");
    EXPECT_STREQ(DisplayResultName(kDisplayFail), "Fail");
    // A code without a name still gives a printable string, so callers can pass any result to
    // debug output.
    EXPECT_STREQ(DisplayResultName(12345), "Unknown");
}

TEST(HeadlessWindows, MessageBoxesAndClientSizes) {
    // This test does not use the display fixture, so it clears the window state itself, here and
    // again at the end.
    headless::ResetWindows();
    EXPECT_EQ(MainWindow(), kNoWindow);
    SetMainWindow(4);
    EXPECT_EQ(MainWindow(), 4u);

    // Starting from -1 shows that the sizes checked below were really written.
    std::int32_t width = -1;
    std::int32_t height = -1;
    EXPECT_FALSE(GetClientSize(4, &width, &height));  // no size given yet
    headless::SetClientSize(4, 640, 480);
    // A second size for the same window replaces the first.
    headless::SetClientSize(4, 800, 600);
    ASSERT_TRUE(GetClientSize(4, &width, &height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    // This is a switch that stays on until it is turned off, not a one-time failure. It overrides
    // the size already stored for window 4.
    headless::FailClientSize(true);
    EXPECT_FALSE(GetClientSize(4, &width, &height));
    headless::FailClientSize(false);
    // The switch is off again here, so this refusal is due to the missing window alone.
    EXPECT_FALSE(GetClientSize(kNoWindow, &width, &height));

    ShowMessageBox(kNoWindow, "text", "ERROR", MessageBoxIcon::Error);
    ShowMessageBox(4, "other", "Note", MessageBoxIcon::Information);
    // Boxes are kept in the order they were shown, each with its owner, text, caption and icon.
    const auto& boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, kNoWindow);
    EXPECT_EQ(boxes[0].text, "text");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Error);
    EXPECT_EQ(boxes[1].owner, 4u);
    headless::ClearMessageBoxes();
    EXPECT_TRUE(headless::MessageBoxes().empty());
    headless::ResetWindows();
}

}  // namespace
