// Adapters, display modes and the device settings on scripted hardware.
#include <gtest/gtest.h>

#include <string>

#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"
#include "render/DeviceSettings.h"
#include "render/RenderStateCache.h"
#include "kit/DrawTrace.h"

namespace {

using namespace platform;
using headless::DisplayCall;

// Handed to Init by Start, so each test in this file runs its settings on this one window id.
constexpr WindowId kWindow = 3;

// Arguments follow the member order of DisplayMode, so width, height, refresh and format can be
// swapped without any compiler complaint.
DisplayMode Mode(std::uint32_t width, std::uint32_t height, std::uint32_t refresh, std::uint32_t format) {
    return {width, height, refresh, format};
}

// The settings, adapter list and mode list are singletons that outlive a test. The fixture
// therefore empties them both before a script is loaded and after each test, or one test's modes
// would leak into the next.
class DeviceSettingsTest : public ::testing::Test {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    void TearDown() override { Shutdown(); }

    // Brings the settings up on the scripted display: display system, adapters, first mode list.
    void Start(const headless::DisplayScript& script) {
        // Lets a test call Start repeatedly, as the table loops do. It must come before
        // ResetDisplay, so that objects of the previous round are released and counted on the
        // display that made them.
        Shutdown();
        headless::ResetDisplay(script);
        headless::ClearDebugLog();
        // A failed ASSERT in a helper leaves only Start, not the calling test, which would run on
        // with settings that are not initialised.
        ASSERT_EQ(Settings().Init(kWindow), kDisplayOk);
    }

    // The cache lets go of its device before the settings release it, so it holds no pointer to a
    // released object. The live object count comes last, when each owner has given up what it
    // held; anything left is a leak.
    void Shutdown() {
        RenderStateCache::Instance().SetDevice(nullptr);
        DeviceSettings::Instance().Release();
        AdapterList::Instance().Release();
        DisplayModeList::Instance().Clear();
        EXPECT_EQ(headless::LiveDisplayObjects(), 0);
    }

    static DeviceSettings& Settings() { return DeviceSettings::Instance(); }
    static DisplayModeList& Modes() { return DisplayModeList::Instance(); }
};

// The adapter offers 600 modes, 300 per format, with R5G6B5 listed first. The list comes out
// grouped by format instead, and the limit of 500 cuts the end of the second group.
TEST_F(DeviceSettingsTest, AdapterKeepsTheFirst500ModesInFormatOrder) {
    headless::DisplayScript script = headless::StandardDisplayScript();
    headless::ScriptedAdapter adapter{"many", {}};
    for (std::uint32_t i = 0; i < 300; ++i)
        adapter.modes.push_back(Mode(640 + i, 480, 60, display_format::kR5G6B5));
    for (std::uint32_t i = 0; i < 300; ++i)
        adapter.modes.push_back(Mode(640 + i, 480, 60, display_format::kX8R8G8B8));
    script.adapters = {adapter};
    Start(script);

    std::uint32_t count = 0;
    ASSERT_EQ(AdapterList::Instance().GetModeCount(0, &count), kDisplayOk);
    EXPECT_EQ(count, 500u);
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::EnumAdapterModes), 600);  // the rest is dropped
    DisplayMode mode{};
    AdapterList::Instance().GetMode(0, 0, &mode);
    EXPECT_EQ(mode, Mode(640, 480, 60, display_format::kX8R8G8B8));  // format 22 before 23
    AdapterList::Instance().GetMode(0, 300, &mode);
    EXPECT_EQ(mode, Mode(640, 480, 60, display_format::kR5G6B5));
    // Last kept entry: the 300 X8R8G8B8 modes leave 200 places for R5G6B5, so the final one has i
    // = 199 and width 640 + 199 = 839.
    AdapterList::Instance().GetMode(0, 499, &mode);
    EXPECT_EQ(mode, Mode(839, 480, 60, display_format::kR5G6B5));
    EXPECT_EQ(AdapterList::Instance().GetMode(0, 500, &mode), kDisplayFail);
    EXPECT_EQ(AdapterList::Instance().GetModeCount(1, &count), kDisplayFail);  // no such adapter
}

// The bounds are inclusive: 640x480 and 2048x1536 sit exactly on them and stay, while widths 639
// and 2049 are one pixel outside. The 800x600 mode is inside but drops out because its format
// check fails.
TEST_F(DeviceSettingsTest, ModeListTakesModesInsideTheBoundsThatCanRender) {
    headless::DisplayScript script = headless::StandardDisplayScript();
    script.adapters[0].modes = {
        Mode(640, 480, 60, display_format::kX8R8G8B8), Mode(2048, 1536, 60, display_format::kX8R8G8B8),
        Mode(2049, 1536, 60, display_format::kX8R8G8B8), Mode(639, 480, 60, display_format::kX8R8G8B8),
        Mode(800, 600, 60, display_format::kR5G6B5)};
    // Only the combination of adapter 0, display format R5G6B5 and an A8R8G8B8 render target
    // surface is refused, so the X8R8G8B8 modes still pass.
    script.formatChecks = {{0, display_format::kR5G6B5, kUsageRenderTarget, kResourceSurface,
                            display_format::kA8R8G8B8, kDisplayNotAvailable}};
    Start(script);
    // Init has already built a list during Start. Clearing here makes the counted format checks
    // and the debug line belong to the Build below.
    headless::ClearDisplayTrace();
    headless::ClearDebugLog();

    ASSERT_EQ(Modes().Build(0, 640, 480, 2048, 1536), kDisplayOk);
    std::uint32_t count = 0;
    EXPECT_EQ(Modes().GetCount(&count), kDisplayOk);
    EXPECT_EQ(count, 2u);
    // Out-of-bounds modes are skipped without asking; the failing one leaves a debug line.
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::CheckDeviceFormat), 3);
    EXPECT_NE(headless::DebugLog().find("800x600 60Hz format 23 cannot render: NotAvailable"),
              std::string::npos);

    DisplayMode mode{};
    Modes().GetMode(0, 1, &mode);
    EXPECT_EQ(mode, Mode(2048, 1536, 60, display_format::kX8R8G8B8));
    EXPECT_EQ(Modes().GetMode(0, 2, &mode), kDisplayFail);
    // Starts at a value that no entry has, so the later check proves FindMode wrote the index.
    std::uint32_t index = 99;
    EXPECT_EQ(Modes().FindMode(0, Mode(2048, 1536, 60, display_format::kX8R8G8B8), &index), kDisplayOk);
    EXPECT_EQ(index, 1u);
    // Size and format match entry 1, but 75 Hz does not: refresh rate is part of the comparison.
    EXPECT_EQ(Modes().FindMode(0, Mode(2048, 1536, 75, display_format::kX8R8G8B8), &index), kDisplayFail);

    // Nothing inside the bounds: an empty list is a failure.
    EXPECT_EQ(Modes().Build(0, 3000, 3000, 4000, 4000), kDisplayFail);
    EXPECT_EQ(Modes().GetCount(&count), kDisplayFail);
}

// Build is not called here; the count is that of the list made by Init. The 150 modes differ in
// width only, from 640 to 789.
TEST_F(DeviceSettingsTest, ModeListHoldsAtMost100Entries) {
    headless::DisplayScript script = headless::StandardDisplayScript();
    script.adapters[0].modes.clear();
    for (std::uint32_t i = 0; i < 150; ++i)
        script.adapters[0].modes.push_back(Mode(640 + i, 480, 60, display_format::kX8R8G8B8));
    Start(script);
    std::uint32_t count = 0;
    Modes().GetCount(&count);
    EXPECT_EQ(count, 100u);
}

// The five results are joined with a bitwise AND. As success is zero, one passing format clears
// the whole result: with two failures, code & code & 0 & 0 & 0 = 0. Five equal failures leave
// their own code.
TEST_F(DeviceSettingsTest, CompressedFilteringCombinesTheFiveChecksBitwise) {
    const struct {
        const char* name;
        int failing;  // the first n of DXT1..DXT5 fail
        DisplayResult code;
        DisplayResult combined;
        bool linear;
    } cases[] = {
        {"all pass", 0, kDisplayNotAvailable, kDisplayOk, true},
        {"two fail", 2, kDisplayNotAvailable, kDisplayOk, true},
        {"all fail alike", 5, kDisplayNotAvailable, kDisplayNotAvailable, false},
    };
    const std::uint32_t dxt[] = {display_format::kDxt1, display_format::kDxt2, display_format::kDxt3,
                                 display_format::kDxt4, display_format::kDxt5};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headless::DisplayScript script = headless::StandardDisplayScript();
        for (int i = 0; i < c.failing; ++i) {
            script.formatChecks.push_back(
                {-1, headless::kAnyValue, kUsageQueryFilter, kResourceTexture, dxt[i], c.code});
        }
        Start(script);
        EXPECT_EQ(Settings().CheckDxtFiltering(0, 0), c.combined);
        EXPECT_EQ(Settings().LinearFilteringUsable(), c.linear);
    }
    // Different failures all negative: the AND keeps the top bit.
    headless::DisplayScript script = headless::StandardDisplayScript();
    for (int i = 0; i < 5; ++i) {
        // Even entries fail with NotAvailable and odd ones with InvalidCall. In Direct3D 9 codes
        // that is 0x8876086A & 0x8876086C = 0x88760868, a value no single check returned but still
        // negative, hence still a failure.
        script.formatChecks.push_back({-1, headless::kAnyValue, kUsageQueryFilter, kResourceTexture, dxt[i],
                                       i % 2 ? kDisplayInvalidCall : kDisplayNotAvailable});
    }
    Start(script);
    EXPECT_EQ(Settings().CheckDxtFiltering(0, 0), static_cast<DisplayResult>(0x88760868u));
}

// Level 1 makes minification and magnification linear, and level 2 adds the mip filter. Where
// linear filtering is not usable, both fall back to point sampling.
TEST_F(DeviceSettingsTest, FilterLevels) {
    const struct {
        std::int32_t level;
        bool linearUsable;
        std::uint32_t minMag;
        std::uint32_t mip;
    } cases[] = {
        {0, true, kFilterPoint, kFilterPoint},  {1, true, kFilterLinear, kFilterPoint},
        {1, false, kFilterPoint, kFilterPoint}, {2, true, kFilterLinear, kFilterLinear},
        {2, false, kFilterPoint, kFilterPoint},
    };
    for (const auto& c : cases) {
        // Packs the case into one number for the failure message: 21 is level 2 with linear
        // filtering usable, 10 is level 1 without.
        SCOPED_TRACE(c.level * 10 + c.linearUsable);
        headless::DisplayScript script = headless::StandardDisplayScript();
        if (!c.linearUsable) {
            script.formatChecks.push_back({-1, headless::kAnyValue, kUsageQueryFilter, kResourceTexture,
                                           headless::kAnyValue, kDisplayNotAvailable});
        }
        Start(script);
        ASSERT_EQ(Settings().CreateDevice(0, 0, false), kDisplayOk);
        ASSERT_EQ(Settings().SetFilterLevel(c.level), kDisplayOk);
        for (std::uint32_t stage = 0; stage < 4; ++stage) {
            EXPECT_EQ(headless::DeviceSamplerState(stage, kSamplerMagFilter), c.minMag);
            EXPECT_EQ(headless::DeviceSamplerState(stage, kSamplerMinFilter), c.minMag);
            EXPECT_EQ(headless::DeviceSamplerState(stage, kSamplerMipFilter), c.mip);
        }
    }
    headless::ClearDisplayTrace();
    // The unknown level is still stored and reported as success, but no sampler state reaches the
    // device of the last loop round.
    EXPECT_EQ(Settings().SetFilterLevel(3), kDisplayOk);  // other levels change nothing
    EXPECT_EQ(Settings().FilterLevel(), 3);
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::SetSamplerState), 0);
}

TEST_F(DeviceSettingsTest, MultisampleAndShaderChecks) {
    headless::DisplayScript script = headless::StandardDisplayScript();
    // One bit per multisample type. With none set, type 0 is all that remains, and choosing it
    // counts as failure.
    script.multisampleTypes = 0;
    Start(script);
    EXPECT_EQ(Settings().ChooseMultisample(), kDisplayFail);  // only type 0
    EXPECT_EQ(Settings().MultisampleType(), 0u);

    script = headless::StandardDisplayScript();
    // Bits 0 to 4 are set, so the highest type on offer is 4.
    script.multisampleTypes = 0x1Fu;
    script.multisampleQualityLevels = 3;
    script.caps.vertexShaderVersion = VertexShaderVersion(1, 1);
    script.caps.pixelShaderVersion = PixelShaderVersion(1, 1);
    Start(script);
    ASSERT_EQ(Settings().CreateDevice(0, 0, false), kDisplayOk);
    EXPECT_EQ(Settings().ChooseMultisample(), kDisplayOk);
    EXPECT_EQ(Settings().MultisampleType(), 4u);
    // Copies the chosen type into the present parameters. Quality counts from zero, so 3 levels
    // give 2 as the highest.
    Settings().SetAntialias(true);
    EXPECT_EQ(Settings().PresentParameters().multisampleType, 4u);
    EXPECT_EQ(Settings().PresentParameters().multisampleQuality, 2u);
    Settings().SetAntialias(false);
    EXPECT_EQ(Settings().PresentParameters().multisampleType, 0u);
    EXPECT_EQ(Settings().CheckShaderVersions(), kDisplayOk);  // exactly 1.1 is enough
}

TEST_F(DeviceSettingsTest, ResetWithModeAndWindowedParameters) {
    Start(headless::StandardDisplayScript());
    ASSERT_EQ(Settings().CreateDevice(0, 1, false), kDisplayOk);
    EXPECT_EQ(Settings().ListIndexInUse(), 1);
    headless::ClearDisplayTrace();
    // Entry 1 in full screen is already in use, so the call succeeds without a Reset, which would
    // cost the device its default pool resources.
    EXPECT_EQ(Settings().ResetWithMode(1, false), kDisplayOk);
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::Reset), 0);

    // Windowed mode leaves size and refresh rate at zero: Direct3D then sizes the back buffer from
    // the window's client area, and requires a zero rate there.
    EXPECT_EQ(Settings().ResetWithMode(2, true), kDisplayOk);
    const PresentParameters& params = headless::DevicePresentParameters();
    EXPECT_EQ(params.windowed, 1u);
    EXPECT_EQ(params.backBufferWidth, 0u);
    EXPECT_EQ(params.fullScreenRefreshRate, 0u);
    EXPECT_EQ(Settings().ListIndexInUse(), 2);

    // A list index that names no entry never reaches the device.
    headless::ClearDisplayTrace();
    // The parameters and the index in use must survive the refused call, so both are compared with
    // the windowed entry 2 set above.
    EXPECT_LT(Settings().ResetWithMode(77, false), 0);
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::Reset), 0);
    EXPECT_EQ(Settings().PresentParameters().windowed, 1u);
    EXPECT_EQ(Settings().ListIndexInUse(), 2);
}

TEST_F(DeviceSettingsTest, ResizeResetsANotResetDeviceFirst) {
    Start(headless::StandardDisplayScript());
    ASSERT_EQ(Settings().CreateDevice(0, 0, false), kDisplayOk);
    headless::LoseDisplayDevice(0);
    headless::ClearDisplayTrace();
    EXPECT_EQ(Settings().ResizeBackBuffer(800, 600), kDisplayOk);
    // One Reset brings the device back, the other applies the new size.
    EXPECT_EQ(headless::CountDisplayCalls(DisplayCall::Reset), 2);
    EXPECT_EQ(headless::DevicePresentParameters().backBufferWidth, 800u);
}

}  // namespace
