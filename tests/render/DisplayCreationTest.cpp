// The checked creation of the display device and the display manager that owns it.
#include <functional>
#include <string>

#include "DisplayFixture.h"
#include "render/DeviceSettings.h"
#include "render/RenderSettings.h"
#include "render/WorldRenderer.h"
#include "kit/DrawTrace.h"

namespace display_test {
namespace {

using namespace platform;
using headless::FailDisplayCall;

// Texts the message box must show, compared in full. Several failures share one text, so the text
// alone does not tell which step stopped; the trace check of each case does that.
constexpr const char* kUnknown = "Failed to create DirectX.\n\nUnknown error occurred.";
constexpr const char* kRuntime =
    "Failed to create DirectX.\n\nPlease ensure latest DirectX runtime is installed.";
constexpr const char* kNoAdapter = "Failed to create DirectX.\n\nNo supported display adapter present.";
constexpr const char* kFiltering =
    "Failed to create DirectX.\n\nYour display adapter does not support the required filtering levels.";
constexpr const char* kShaders =
    "Failed to create DirectX.\n\nYour display adapter does not support pixel shader v1.1 or higher.";

// CheckDeviceFormat serves both the render target checks of the mode list and the filtering
// checks, so the usage in args[3] tells them apart. One filtering pass asks for DXT1 to DXT5, so 5
// means one pass and 10 means two.
int FilterChecks() {
    int count = 0;
    for (const auto& record : headless::DisplayTrace()) {
        count += record.call == DisplayCall::CheckDeviceFormat && record.args[3] == kUsageQueryFilter ? 1 : 0;
    }
    return count;
}

// One row of the failure table. A null script or inject is skipped, but noLaterCheck is called
// unconditionally and must be set in each row.
struct CreationFailure {
    const char* name;
    std::function<void(headless::DisplayScript&)> script;  // changes to the standard display
    std::function<void()> inject;                          // failures injected after the reset
    const char* text;
    WindowId owner;
    std::function<void()> noLaterCheck;  // what the trace must not show
};

class DisplayCreation : public DisplayFixture {
protected:
    // As a fixture member it exists before SetUp and until after TearDown, so the calls made there
    // fall under the trace too.
    const testkit::DisplayTraceOn trace_;  // these tests read the display trace
};

// Each row breaks one step of creation. The box shows which message the user gets, and the trace
// shows that creation stopped at that step instead of carrying on with a half-built device.
TEST_F(DisplayCreation, EachFailedCheckShowsItsBoxAndRunsNoLaterCheck) {
    const CreationFailure cases[] = {
        {"no main window", nullptr, [] { SetMainWindow(kNoWindow); }, kUnknown, kNoWindow,
         [] { EXPECT_TRUE(headless::DisplayTrace().empty()); }},
        {"no display system", nullptr,
         [] { FailDisplayCall(DisplayCall::CreateDisplaySystem, kDisplayFail); }, kRuntime, kWindow,
         [] { EXPECT_EQ(Count(DisplayCall::GetAdapterCount), 0); }},
        {"no adapter", [](headless::DisplayScript& s) { s.adapters.clear(); }, nullptr, kNoAdapter, kWindow,
         [] { EXPECT_EQ(Count(DisplayCall::CreateDevice), 0); }},
        {"adapter identifier unreadable", nullptr,
         [] { FailDisplayCall(DisplayCall::GetAdapterIdentifier, kDisplayInvalidCall); }, kNoAdapter, kWindow,
         [] { EXPECT_EQ(Count(DisplayCall::CreateDevice), 0); }},
        {"no mode can hold a render target",
         [](headless::DisplayScript& s) {
             // With every display format refused as a render target, the mode list stays empty. An
             // adapter without usable modes ends in the same box as no adapter at all.
             s.formatChecks.push_back({-1, headless::kAnyValue, kUsageRenderTarget, kResourceSurface,
                                       headless::kAnyValue, kDisplayNotAvailable});
         },
         nullptr, kNoAdapter, kWindow, [] { EXPECT_EQ(Count(DisplayCall::CreateDevice), 0); }},
        {"device creation fails", nullptr,
         [] { FailDisplayCall(DisplayCall::CreateDevice, kDisplayNotAvailable); }, kNoAdapter, kWindow,
         [] {
             // Capabilities are read from a device, so a single read would mean that creation went
             // on after the failure.
             EXPECT_EQ(Count(DisplayCall::GetDeviceCaps), 0);
             EXPECT_EQ(FilterChecks(), 5);  // only those of the parameter preparation
         }},
        {"no compressed-texture filtering",
         [](headless::DisplayScript& s) {
             // The same failure is met twice: the parameter preparation tolerates it and the
             // device is still created, and only the pass after creation raises the box. That is
             // why 10 filtering checks are expected.
             s.formatChecks.push_back({-1, headless::kAnyValue, kUsageQueryFilter, kResourceTexture,
                                       headless::kAnyValue, kDisplayNotAvailable});
         },
         nullptr, kFiltering, kWindow,
         [] {
             EXPECT_EQ(FilterChecks(), 10);
             // The multisample choice of step 9 never ran: only the one of the preparation.
             EXPECT_EQ(Count(DisplayCall::CheckDeviceMultisampleType), 17);
         }},
        {"pixel shaders below 1.1",
         [](headless::DisplayScript& s) { s.caps.pixelShaderVersion = PixelShaderVersion(1, 0); }, nullptr,
         kShaders, kWindow, [] { EXPECT_EQ(Count(DisplayCall::CheckDeviceMultisampleType), 17); }},
        {"vertex shaders below 1.1",
         [](headless::DisplayScript& s) { s.caps.vertexShaderVersion = VertexShaderVersion(1, 0); }, nullptr,
         kShaders, kWindow, [] { EXPECT_EQ(Count(DisplayCall::CheckDeviceMultisampleType), 17); }},
        {"device creation answers success without a device", nullptr,
         [] { FailDisplayCall(DisplayCall::CreateDevice, kDisplayOk); }, kNoAdapter, kWindow,
         [] {
             // A success code alone is not enough: the missing device must be noticed before the
             // first call on it, so the trace has to match that of a plain creation failure.
             EXPECT_EQ(Count(DisplayCall::GetDeviceCaps), 0);
             EXPECT_EQ(FilterChecks(), 5);
         }},
        {"world renderer cannot start without a back buffer", nullptr,
         [] { FailDisplayCall(DisplayCall::GetBackBuffer, kDisplayInvalidCall); }, kUnknown, kWindow,
         [] {
             // The back buffer is needed before the first clear, so neither the clear nor the
             // first present may appear.
             EXPECT_EQ(Count(DisplayCall::Clear), 0);
             EXPECT_EQ(Count(DisplayCall::Present), 0);
         }},
    };
    for (const CreationFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh standard script, so changes made by one row do not carry
        // over to the next.
        headless::DisplayScript script = headless::StandardDisplayScript();
        if (c.script) c.script(script);
        // Takes the finished script, so a row's script changes have to be applied before this
        // line.
        ResetWorld(script);
        // Injected only now, so that the failure meets the creation under test and not the setup
        // done by ResetWorld.
        if (c.inject) c.inject();

        EXPECT_EQ(CreateDevice(), nullptr);

        const auto& boxes = headless::MessageBoxes();
        // ASSERT rather than EXPECT, because boxes[0] below would read past the end if no box had
        // been shown. A size of exactly one also rules out a second box from a later step.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "ERROR");
        EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Error);
        EXPECT_EQ(boxes[0].owner, c.owner);
        c.noLaterCheck();
        // The failed device is gone again, with everything it had taken.
        EXPECT_EQ(ServiceTable::Get(ServiceId::DisplayDevice), nullptr);
        EXPECT_EQ(Manager()->DeviceCount(), 0);
        EXPECT_EQ(Manager()->Primary(), nullptr);
        // Covers rows that fail late, where the display system, the device or its surfaces already
        // existed and had to be released on the way out.
        EXPECT_EQ(headless::LiveDisplayObjects(), 0);
        EXPECT_EQ(g_displayObjects.device, nullptr);
    }
}

// Runs the device on its own, without the manager, to see the return value that CreateDevice turns
// into a null pointer. The object is also destroyed here without ever having been created.
TEST_F(DisplayCreation, CreateAnswersMinusOneAfterTheBox) {
    SetMainWindow(kNoWindow);
    DisplayDevice device;
    EXPECT_EQ(device.Create(), -1);
    EXPECT_FALSE(device.IsCreated());
}

TEST_F(DisplayCreation, CleanCreationRunsTheStepsInOrder) {
    // Differs from the 640 x 480 display mode on purpose, so the viewport checks below can tell
    // the window's size from the back buffer's.
    headless::SetClientSize(kWindow, 800, 600);
    DisplayDevice* device = CreateDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(headless::MessageBoxes().empty());

    // Direct3D, adapters, mode list, device, filtering, multisample, surfaces, clear, present.
    const DisplayCall steps[] = {DisplayCall::CreateDisplaySystem,
                                 DisplayCall::GetAdapterCount,
                                 DisplayCall::GetAdapterIdentifier,
                                 DisplayCall::EnumAdapterModes,
                                 DisplayCall::CheckDeviceFormat,
                                 DisplayCall::CreateDevice,
                                 DisplayCall::GetDeviceCaps,
                                 DisplayCall::SetSamplerState,
                                 DisplayCall::CheckDeviceFormat,
                                 DisplayCall::CheckDeviceMultisampleType,
                                 DisplayCall::GetDepthStencilSurface,
                                 DisplayCall::GetBackBuffer,
                                 DisplayCall::Clear,
                                 DisplayCall::Present};
    // Position from which the next step is searched. Other calls may lie between two steps, but
    // the order must hold.
    int at = 0;
    for (DisplayCall step : steps) {
        at = IndexOf(step, at);
        ASSERT_GE(at, 0) << headless::DisplayCallName(step);
        // Moves past the call just found. Without it the second CheckDeviceFormat in the list
        // could match a call that was already counted, and the filtering pass after creation would
        // go unproved.
        ++at;
    }
    // The position now stands one past the Present that was found. Being equal to the trace size
    // means that this Present is the last call.
    EXPECT_EQ(at, static_cast<int>(headless::DisplayTrace().size())) << "nothing after the first present";

    const auto& create = headless::DisplayTrace()[IndexOf(DisplayCall::CreateDevice)];
    EXPECT_EQ(create.args[0], 0u);       // adapter
    EXPECT_EQ(create.args[2], kWindow);  // focus window
    EXPECT_EQ(create.args[3], kCreateHardwareVertexProcessing);
    const PresentParameters& params = headless::DevicePresentParameters();
    // Full screen at 640 x 480 and 60 Hz, the mode that creation looks for first.
    EXPECT_EQ(params.windowed, 0u);
    EXPECT_EQ(params.backBufferWidth, 640u);
    EXPECT_EQ(params.backBufferHeight, 480u);
    EXPECT_EQ(params.fullScreenRefreshRate, 60u);
    EXPECT_EQ(params.backBufferFormat, display_format::kA8R8G8B8);
    EXPECT_EQ(params.autoDepthStencilFormat, display_format::kD24S8);
    EXPECT_EQ(params.swapEffect, kSwapEffectDiscard);

    const auto& clear = headless::DisplayTrace()[IndexOf(DisplayCall::Clear)];
    // Colour, depth and stencil are cleared together, which in Direct3D is 1 | 2 | 4 = 7, the same
    // value as the world renderer's clear flags below.
    EXPECT_EQ(clear.args[1], kClearTarget | kClearDepth | kClearStencil);
    // Opaque black: alpha is FF and the three colour bytes are zero.
    EXPECT_EQ(clear.args[2], 0xFF000000u);
    EXPECT_EQ(headless::DisplayTrace().back().args[0], kWindow);  // present to the main window

    // The viewport takes the window's client size.
    EXPECT_EQ(device->GetViewport().width, 800u);
    EXPECT_EQ(device->GetViewport().height, 600u);
    EXPECT_EQ(device->GetWindow(), kWindow);
    EXPECT_TRUE(device->SurfacesHeld());
    EXPECT_TRUE(device->IsLost());  // the first frame's check is due
    EXPECT_NE(g_displayObjects.device, nullptr);
    EXPECT_NE(g_displayObjects.backBuffer, nullptr);
    EXPECT_NE(g_displayObjects.depthSurface, nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::DisplayDevice), device);
    EXPECT_EQ(Manager()->Primary(), device);
    // The world renderer started: debug variables filled, clear flags 7.
    EXPECT_EQ(DebugVariableValue(DebugVar::HyperlowFarCull), 200);
    EXPECT_EQ(WorldRenderer::Instance().Variables().clearFlags, 7);
    // Filter level 1 after creation: bilinear where compressed filtering works.
    EXPECT_EQ(headless::DeviceSamplerState(3, kSamplerMinFilter), kFilterLinear);
    EXPECT_EQ(headless::DeviceSamplerState(3, kSamplerMipFilter), kFilterPoint);
}

TEST_F(DisplayCreation, ModeAndAdapterChoice) {
    // Adapter 0 offers nothing inside 640 x 480 to 2048 x 1536; adapter 1 lacks 640 x 480 at
    // 60 Hz in X8R8G8B8, so list entry 0 is used.
    headless::DisplayScript script = headless::StandardDisplayScript();
    // Below the lower bound of 640 x 480, so adapter 0 yields an empty mode list and the search
    // moves on to adapter 1.
    headless::ScriptedAdapter small{"small", {{320, 240, 60, display_format::kX8R8G8B8}}};
    // The 640 x 480 mode runs at 75 Hz and so does not match. It is placed second to show that the
    // fallback is entry 0, here 800 x 600, and not the nearest size.
    headless::ScriptedAdapter second{
        "second", {{800, 600, 75, display_format::kX8R8G8B8}, {640, 480, 75, display_format::kX8R8G8B8}}};
    script.adapters = {small, second};
    ResetWorld(script);
    // Set after ResetWorld and before creation, which is when the client size is read for the
    // viewport.
    headless::FailClientSize(true);

    DisplayDevice* device = CreateDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(headless::DisplayTrace()[IndexOf(DisplayCall::CreateDevice)].args[0], 1u);
    EXPECT_EQ(device->DisplayModeIndex(), 0);
    // The back buffer follows the chosen mode while the viewport below falls back to its own
    // default, so the two sizes differ in this case.
    EXPECT_EQ(headless::DevicePresentParameters().backBufferWidth, 800u);
    // The client size could not be read: 640 x 480.
    EXPECT_EQ(device->GetViewport().width, 640u);
    EXPECT_EQ(device->GetViewport().height, 480u);
}

TEST_F(DisplayCreation, ManagerListsReleasesAndPresents) {
    DisplayDevice* device = CreateDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Manager()->DeviceCount(), 1);

    // Creation has already presented once. Without clearing, the counts below would be one too
    // high.
    headless::ClearDisplayTrace();
    Manager()->PresentAll();
    Manager()->PresentAll();
    EXPECT_EQ(Count(DisplayCall::BeginScene), 2);
    EXPECT_EQ(Count(DisplayCall::Present), 2);  // each frame first presents the one before
    EXPECT_LT(IndexOf(DisplayCall::Present), IndexOf(DisplayCall::BeginScene));

    // ReleaseDevice takes the address of the caller's pointer and sets it to null. The copy keeps
    // that visible; device itself still holds the old address and must not be used from here on.
    DisplayDevice* reference = device;
    Manager()->ReleaseDevice(&reference);
    EXPECT_EQ(reference, nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::DisplayDevice), nullptr);
    EXPECT_EQ(Manager()->Primary(), nullptr);
    EXPECT_EQ(Manager()->DeviceCount(), 0);
    EXPECT_EQ(headless::LiveDisplayObjects(), 0);

    // A device left in the list goes with the manager.
    ASSERT_NE(CreateDevice(), nullptr);
    // No ReleaseDevice comes first, so the empty service table and the zero object count show that
    // the manager releases the devices still in its list.
    ReleaseManager();
    EXPECT_EQ(ServiceTable::Get(ServiceId::DisplayDevice), nullptr);
    EXPECT_EQ(headless::LiveDisplayObjects(), 0);
}

}  // namespace
}  // namespace display_test
