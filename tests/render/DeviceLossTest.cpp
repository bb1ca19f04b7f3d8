// Device loss and reset, requested resets, window size and display-mode changes, gamma and the
// quality switches.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "DisplayFixture.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "render/DetailSettings.h"
#include "render/DeviceSettings.h"
#include "render/RenderView.h"
#include "render/ResourceObjects.h"
#include "render/ShaderManager.h"
#include "render/WorldRenderer.h"
#include "kit/DrawTrace.h"

namespace display_test {
namespace {

using namespace platform;

// Most tests here follow one path: Settled gives a running device, LoseDisplayDevice scripts the
// loss, NoticeLoss spends the frame that discovers it, and the next DrawFrame releases, waits or
// resets. The checks then count or order the calls in the display trace, so it matters where the
// trace is cleared.
class DeviceLoss : public DisplayFixture {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    // A device past its first frame, with two views.
    DisplayDevice* Settled() {
        DisplayDevice* device = RunningDevice();
        device->CreateView(&m_views[0], nullptr);
        device->CreateView(&m_views[1], nullptr);
        device->DrawFrame();
        EXPECT_FALSE(device->IsLost());
        // Leaves out the calls of creation and of the first frame, so a test counts only what it
        // causes itself.
        headless::ClearDisplayTrace();
        return device;
    }

    // The views go first, because releasing them needs the device, and the base class takes that
    // down.
    void TearDown() override {
        ReleaseViews();
        DisplayFixture::TearDown();
    }

    // Starts over with another display (the views go with the old device).
    void Restart(const headless::DisplayScript& script) {
        ReleaseViews();
        ResetWorld(script);
    }

    void ReleaseViews() {
        // The device is looked up anew each time, since Restart replaces it. When there is none,
        // there is nothing to release.
        if (auto* device = ServiceTable::Get<DisplayDevice>(ServiceId::DisplayDevice)) {
            for (RenderView*& view : m_views) device->ReleaseView(&view);
        }
    }

    // The device learns of a loss from its failing present, which ends that frame.
    void NoticeLoss(DisplayDevice* device) {
        // Cleared on both sides: before, so the zero counts speak of this frame alone, and after,
        // so the next frame starts with an empty trace.
        headless::ClearDisplayTrace();
        device->DrawFrame();
        EXPECT_TRUE(device->IsLost());
        EXPECT_EQ(Count(DisplayCall::BeginScene), 0);
        EXPECT_EQ(Count(DisplayCall::TestCooperativeLevel), 0);
        headless::ClearDisplayTrace();
    }

    // Kept in the fixture so that TearDown can release them even when a test stops at a failed
    // assertion.
    RenderView* m_views[2] = {};
};

TEST_F(DeviceLoss, LostDeviceReleasesOnceWaitsAndSkipsUntilItCanReset) {
    DisplayDevice* device = Settled();
    // The number is how many checks still answer lost before a reset is possible. With 2, two
    // frames wait and the third resets; the tests that pass 0 reset in the first frame after the
    // loss is noticed.
    headless::LoseDisplayDevice(2);
    NoticeLoss(device);
    headless::ResetSleepCount();
    const std::uint32_t start = TickCount();

    device->DrawFrame();
    // Depth-stencil, back buffer and the screen render target's surface, once.
    EXPECT_EQ(Count(DisplayCall::ReleaseSurface), 3);
    EXPECT_EQ(headless::SleepCount(), 1);
    EXPECT_EQ(TickCount() - start, 1000u);  // one second per attempt
    EXPECT_EQ(Count(DisplayCall::BeginScene), 0);
    EXPECT_EQ(Count(DisplayCall::Reset), 0);
    EXPECT_FALSE(device->SurfacesHeld());
    EXPECT_EQ(g_displayObjects.backBuffer, nullptr);
    // The two views have dropped their references to the shared sprite; after the reset the count
    // is back at 2, one for each view.
    EXPECT_EQ(RenderView::SharedSpriteReferences(), 0);

    headless::ClearDisplayTrace();
    device->DrawFrame();  // still lost: nothing is released twice
    EXPECT_EQ(Count(DisplayCall::ReleaseSurface), 0);
    EXPECT_EQ(headless::SleepCount(), 2);
    EXPECT_EQ(Count(DisplayCall::BeginScene), 0);

    headless::ClearDisplayTrace();
    device->DrawFrame();  // not reset: reset, restore and draw
    EXPECT_EQ(Count(DisplayCall::Reset), 1);
    // Still 2: the frame that can reset does not wait first.
    EXPECT_EQ(headless::SleepCount(), 2);
    EXPECT_EQ(Count(DisplayCall::BeginScene), 1);
    EXPECT_FALSE(device->IsLost());
    EXPECT_TRUE(device->SurfacesHeld());
    EXPECT_NE(g_displayObjects.backBuffer, nullptr);
    EXPECT_EQ(RenderView::SharedSpriteReferences(), 2);
}

TEST_F(DeviceLoss, FailedResetKeepsTheDeviceLost) {
    DisplayDevice* device = Settled();
    headless::LoseDisplayDevice(0);
    NoticeLoss(device);
    // Only the next reset fails. The frame is then skipped with the device still lost, and the
    // following attempt goes through.
    headless::FailDisplayCall(DisplayCall::Reset, kDisplayInvalidCall);
    device->DrawFrame();
    EXPECT_EQ(Count(DisplayCall::Reset), 1);
    EXPECT_EQ(Count(DisplayCall::BeginScene), 0);
    EXPECT_TRUE(device->IsLost());
    // The check does the reset itself, so the device recovers here without a frame being drawn.
    EXPECT_EQ(device->CheckDeviceLost(), kDisplayOk);  // the next attempt resets
    EXPECT_FALSE(device->IsLost());
    EXPECT_EQ(Count(DisplayCall::Reset), 2);
}

TEST_F(DeviceLoss, RestoreRunsInItsOrder) {
    DisplayDevice* device = Settled();
    headless::LoseDisplayDevice(0);
    NoticeLoss(device);
    device->DrawFrame();
    const int reset = IndexOf(DisplayCall::Reset);
    ASSERT_GE(reset, 0);
    // Release: the depth-stencil surface, then the back buffer, all before the reset.
    const int releaseDepth = IndexOf(DisplayCall::ReleaseSurface);
    EXPECT_LT(releaseDepth, reset);
    EXPECT_LT(IndexOf(DisplayCall::ReleaseSurface, releaseDepth + 1), reset);
    // Restore: filter level, anti-aliasing state, gamma, then the surfaces again.
    const DisplayCall order[] = {
        DisplayCall::SetSamplerState, DisplayCall::SetRenderState,         DisplayCall::GetDeviceCaps,
        DisplayCall::SetGammaRamp,    DisplayCall::GetDepthStencilSurface, DisplayCall::GetBackBuffer,
        DisplayCall::Present};
    int at = reset;
    // Each call is searched for after the place of the one before, so other calls may stand
    // between them but none of these may change places.
    for (DisplayCall call : order) {
        const int next = IndexOf(call, at + 1);
        ASSERT_GT(next, at) << headless::DisplayCallName(call);
        at = next;
    }
    // The state defaults go out again first; the anti-aliasing state follows them.
    int antialiasAt = reset;
    // Steps through the render state calls until one sets the anti-aliasing state. If none does,
    // the index ends up negative and the assertion below fails.
    while ((antialiasAt = IndexOf(DisplayCall::SetRenderState, antialiasAt + 1)) >= 0 &&
           headless::DisplayTrace()[antialiasAt].args[0] != kRenderStateMultisampleAntialias) {
    }
    ASSERT_GT(antialiasAt, reset);
    EXPECT_EQ(headless::DisplayTrace()[antialiasAt].args[1], 0u);
    // The call just before it is a sampler state, so the filter level went out immediately ahead
    // of the anti-aliasing state.
    EXPECT_EQ(headless::DisplayTrace()[antialiasAt - 1].call, DisplayCall::SetSamplerState);
    // Three filters on four stages, after the three address defaults on four samplers.
    EXPECT_EQ(Count(DisplayCall::SetSamplerState), 24);
}

TEST_F(DeviceLoss, ResourcesOnTheDeviceSurfacesTakeTheNewSurfacesAfterAReset) {
    DisplayDevice* device = Settled();
    const std::uint32_t block = WorldRenderer::Instance().Blocks().texture;
    ResourceHandle handle = kNoResource;
    ResourceDesc depthDesc{};
    depthDesc.kind = ResourceDesc::kDeviceDepthSurface;
    // The handle is overwritten by the second creation; the test needs only the two records.
    TextureResource* depth = CreateTextureRecord(depthDesc, block, &handle);
    ResourceDesc backDesc{};
    backDesc.kind = ResourceDesc::kBackBuffer;
    TextureResource* back = CreateTextureRecord(backDesc, block, &handle);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->Surface(), nullptr);

    // The first pass loses the device, the second asks for a reset through the anti-aliasing
    // switch. Both must leave the records pointing at the surfaces that the device fetched
    // afterwards, not at the released ones.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
            headless::LoseDisplayDevice(0);
            NoticeLoss(device);
        } else {
            std::uint8_t on = 1;
            device->SetAntialias(&on);  // a requested reset takes the same path
        }
        device->DrawFrame();
        ASSERT_FALSE(device->IsLost());
        // Checked first, so that the comparison below cannot be met by two null pointers.
        EXPECT_NE(g_displayObjects.backBuffer, nullptr);
        EXPECT_EQ(back->Surface(), g_displayObjects.backBuffer) << pass;
        EXPECT_EQ(depth->Surface(), g_displayObjects.depthSurface) << pass;
    }
}

TEST_F(DeviceLoss, ReleaseAndRestoreAnswerFalseWhenThereIsNothingToDo) {
    DisplayDevice* device = Settled();
    EXPECT_FALSE(device->RestoreAfterReset());  // surfaces held
    // Releasing by hand marks the device as lost although the display never was. The second call
    // finds nothing held, answers false and adds nothing to the three releases.
    EXPECT_TRUE(device->ReleaseForReset());
    EXPECT_FALSE(device->ReleaseForReset());
    EXPECT_EQ(Count(DisplayCall::ReleaseSurface), 3);
    EXPECT_TRUE(device->IsLost());
    device->DrawFrame();  // the device itself was never lost: the check restores it
    EXPECT_EQ(Count(DisplayCall::Reset), 0);
    EXPECT_TRUE(device->SurfacesHeld());
    EXPECT_FALSE(device->IsLost());
}

TEST_F(DeviceLoss, RequestedResetsTakeTheNewPresentParameters) {
    DisplayDevice* device = Settled();
    const std::uint8_t on = 1;
    const std::uint8_t off = 0;

    // Twice before a frame: back to the old value, but the reset still happens.
    device->SetAntialias(&on);
    device->SetAntialias(&off);
    // The request is a flag of its own and is not worked out by comparing values, so switching on
    // and off again still leaves it standing. The frame then resets with the last value, which is
    // off.
    EXPECT_TRUE(device->IsResetRequested());
    device->DrawFrame();
    EXPECT_EQ(Count(DisplayCall::Reset), 1);
    EXPECT_FALSE(device->IsResetRequested());
    EXPECT_EQ(headless::DevicePresentParameters().multisampleType, 0u);

    EXPECT_TRUE(device->SetAntialias(&on));
    device->DrawFrame();
    EXPECT_EQ(headless::DevicePresentParameters().multisampleType, 4u);  // the highest supported
    EXPECT_EQ(headless::DeviceRenderState(kRenderStateMultisampleAntialias), 1u);

    EXPECT_TRUE(device->SetSyncEveryFrame(&off));
    device->DrawFrame();
    EXPECT_EQ(headless::DevicePresentParameters().presentationInterval, kPresentIntervalImmediate);
    // The trace was not cleared in between: one reset for each of the three frames that had a
    // request, however many switches came before it.
    EXPECT_EQ(Count(DisplayCall::Reset), 3);

    headless::ClearDisplayTrace();
    device->SetSyncEveryFrame(&off);  // unchanged: no reset
    device->DrawFrame();
    EXPECT_EQ(Count(DisplayCall::Reset), 0);
}

TEST_F(DeviceLoss, FilterLevelAppliesAtOnce) {
    DisplayDevice* device = Settled();
    const std::int32_t trilinear = 2;
    EXPECT_TRUE(device->SetFilterLevel(&trilinear));
    EXPECT_EQ(device->FilterLevel(), 2);
    EXPECT_EQ(headless::DeviceSamplerState(2, kSamplerMipFilter), kFilterLinear);
    headless::ClearDisplayTrace();
    // The level is already in use, so the call succeeds without sending any sampler state.
    EXPECT_TRUE(device->SetFilterLevel(&trilinear));
    EXPECT_EQ(Count(DisplayCall::SetSamplerState), 0);
    const std::int32_t point = 0;
    // The level has to differ from the current one here; otherwise no sampler call would be made
    // and the scripted failure would not be met.
    headless::FailDisplayCall(DisplayCall::SetSamplerState, kDisplayInvalidCall);
    EXPECT_FALSE(device->SetFilterLevel(&point));
}

TEST_F(DeviceLoss, WindowSizeAppliesOnlyWhileTheViewportHasNoSize) {
    DisplayDevice* device = Settled();
    // The viewport already has its 640 x 480, so the new size is ignored and nothing is reset.
    device->SetWindowSize(1024, 768);
    EXPECT_EQ(device->GetViewport().width, 640u);
    EXPECT_EQ(Count(DisplayCall::Reset), 0);

    // A window that reported 0 x 0 at creation: every call applies, 0 x 0 included.
    Restart(headless::StandardDisplayScript());
    // Set after the restart and before Settled, because the device takes the client size when it
    // is created.
    headless::SetClientSize(kWindow, 0, 0);
    device = Settled();
    EXPECT_EQ(device->GetViewport().width, 0u);
    // Even an unchanged 0 x 0 resets, since the viewport still has no size.
    device->SetWindowSize(0, 0);
    EXPECT_EQ(Count(DisplayCall::Reset), 1);
    EXPECT_EQ(headless::DevicePresentParameters().backBufferWidth, 0u);
    // A zero target size never reaches the views: their rectangles stay finite.
    EXPECT_GT(m_views[0]->TargetWidth(), 0.0f);
    ViewRectList rects{};
    device->CollectViewRects(rects);
    ASSERT_EQ(rects.count, 2);
    EXPECT_TRUE(std::isfinite(rects.rects[0].width));

    device->SetWindowSize(800, 600);
    EXPECT_EQ(device->GetViewport().width, 800u);
    EXPECT_EQ(headless::DevicePresentParameters().backBufferWidth, 800u);
    EXPECT_TRUE(device->SurfacesHeld());
    device->SetWindowSize(1024, 768);  // now it has a size
    EXPECT_EQ(device->GetViewport().width, 800u);
}

TEST_F(DeviceLoss, FailedResizeGoesBackAndTheNextFrameRestores) {
    headless::SetClientSize(kWindow, 0, 0);
    DisplayDevice* device = Settled();
    // Only the first reset fails, the one to 4096 x 4096; the second, with the old parameters,
    // goes through.
    headless::FailDisplayCall(DisplayCall::Reset, kDisplayOutOfVideoMemory);
    device->SetWindowSize(4096, 4096);
    EXPECT_EQ(Count(DisplayCall::Reset), 2);  // the new size, then the old one again
    EXPECT_EQ(headless::DevicePresentParameters().backBufferWidth, 640u);
    // The fallback reset does not fetch the surfaces again. That is left to the next frame, which
    // has to run before anything uses them.
    EXPECT_FALSE(device->SurfacesHeld());
    device->DrawFrame();
    EXPECT_TRUE(device->SurfacesHeld());
}

TEST_F(DeviceLoss, DisplayModeChangesOnlyOnceTheResetSucceeded) {
    DisplayDevice* device = Settled();
    ASSERT_EQ(device->DisplayModeIndex(), 0);

    // A failed reset into mode 2 restores the saved fields and records nothing.
    headless::FailDisplayCall(DisplayCall::Reset, kDisplayOutOfVideoMemory);
    device->SetDisplayMode(1024, 768, 2);
    EXPECT_EQ(Count(DisplayCall::Reset), 2);
    const auto& trace = headless::DisplayTrace();
    // The first reset in the trace asked for the new width of 1024; the parameters read below are
    // those of the second, which went back.
    EXPECT_EQ(trace[IndexOf(DisplayCall::Reset)].args[0], 1024u);
    const PresentParameters& params = headless::DevicePresentParameters();
    EXPECT_EQ(params.backBufferWidth, 640u);
    EXPECT_EQ(params.backBufferHeight, 480u);
    EXPECT_EQ(params.fullScreenRefreshRate, 60u);
    EXPECT_EQ(params.windowed, 0u);
    // The settings and the device both keep index 0, so a failed change leaves no sign of mode 2
    // in either.
    EXPECT_EQ(DeviceSettings::Instance().ListIndexInUse(), 0);
    EXPECT_EQ(device->DisplayModeIndex(), 0);
    EXPECT_EQ(device->GetViewport().width, 640u);
    device->DrawFrame();
    EXPECT_TRUE(device->SurfacesHeld());

    headless::ClearDisplayTrace();
    device->SetDisplayMode(1024, 768, 2);
    EXPECT_EQ(Count(DisplayCall::Reset), 1);
    EXPECT_EQ(device->DisplayModeIndex(), 2);
    EXPECT_EQ(device->GetViewport().width, 1024u);
    EXPECT_EQ(headless::DevicePresentParameters().backBufferWidth, 1024u);
    // The change also has to reach the views, whose target size follows the new back buffer.
    EXPECT_EQ(m_views[0]->TargetWidth(), 1024.0f);
    EXPECT_TRUE(device->SurfacesHeld());

    // The same index again, or one outside the list, reaches nothing.
    headless::ClearDisplayTrace();
    device->SetDisplayMode(1024, 768, 2);
    // Four modes are listed, so 0 to 3 are valid and 4 is the first one outside. It is refused
    // before any display call and named in the debug log.
    device->SetDisplayMode(1024, 768, 4);
    device->SetDisplayMode(1024, 768, -1);
    EXPECT_TRUE(headless::DisplayTrace().empty());
    EXPECT_TRUE(device->SurfacesHeld());
    EXPECT_NE(headless::DebugLog().find("display mode 4 is not one of the 4 listed"), std::string::npos);
}

TEST_F(DeviceLoss, GammaRamp) {
    GammaRamp ramp;
    DisplayDevice::BuildGammaRamp(1.0f, &ramp);
    // At brightness 1 the ramp is a straight line: entry 0 is 1 * 256 - 1 = 255 and entry 255 is
    // 256 * 256 - 1 = 65535.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ramp.red[i], (i + 1) * 256 - 1) << i;
    EXPECT_EQ(ramp.green[255], 65535);
    DisplayDevice::BuildGammaRamp(2.0f, &ramp);
    // Brightness 2 takes the square root: entry 0 stands for 1/256, whose root is 1/16, and 65536
    // / 16 - 1 = 4095. The last entry stands for 1 and stays at 65535.
    EXPECT_EQ(ramp.red[0], 4095);
    EXPECT_EQ(ramp.blue[255], 65535);

    // Brightness that is not a usable number is clamped first.
    GammaRamp expected;
    GammaRamp got;
    const float inf = std::numeric_limits<float>::infinity();
    // Values at or below zero and both infinities go to the nearer limit. NaN has no nearer limit,
    // as every ordered comparison with it is false, and becomes the neutral 1.0. Each ramp is
    // compared as a whole with the one built from the clamped value.
    const struct {
        float given;
        float clamped;
    } clamps[] = {{std::nanf(""), 1.0f},
                  {0.0f, DisplayDevice::kMinBrightness},
                  {-2.0f, DisplayDevice::kMinBrightness},
                  {-inf, DisplayDevice::kMinBrightness},
                  {inf, DisplayDevice::kMaxBrightness}};
    for (const auto& c : clamps) {
        DisplayDevice::BuildGammaRamp(c.given, &got);
        DisplayDevice::BuildGammaRamp(c.clamped, &expected);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << c.given;
    }

    DisplayDevice* device = Settled();
    EXPECT_TRUE(device->SetBrightness(2.0f));
    ASSERT_TRUE(headless::HasGammaRamp());
    EXPECT_EQ(headless::LastGammaRamp().red[0], 4095);
    EXPECT_EQ(headless::DisplayTrace().back().args[1], kGammaNoCalibration);
    headless::ClearDisplayTrace();
    device->SetBrightness(2.0f);  // unchanged: no ramp
    EXPECT_EQ(Count(DisplayCall::SetGammaRamp), 0);
    // Goes through the settings object and still reaches the device: 255 is the first entry of the
    // straight ramp for brightness 1.
    DetailSettings::Instance().ApplyGamma(1.0f);
    EXPECT_EQ(headless::LastGammaRamp().red[0], 255);
}

TEST_F(DeviceLoss, GammaNeedsTheFullScreenGammaCapability) {
    headless::DisplayScript script = headless::StandardDisplayScript();
    script.caps.caps2 = 0;
    // No views exist yet, so the world can be reset directly; the later change of script goes
    // through Restart, which releases them first.
    ResetWorld(script);
    DisplayDevice* device = Settled();
    device->SetBrightness(1.5f);
    EXPECT_EQ(device->Brightness(), 1.5f);  // still stored
    EXPECT_EQ(Count(DisplayCall::SetGammaRamp), 0);

    script.caps.caps2 = kCaps2FullScreenGamma | kCaps2CanCalibrateGamma;
    Restart(script);
    device = Settled();
    device->SetBrightness(1.5f);
    // With the calibration capability present the ramp is sent with the calibrate flag, where the
    // standard script in the test above gives the flag without calibration.
    EXPECT_EQ(headless::DisplayTrace().back().args[1], kGammaCalibrate);
}

}  // namespace
}  // namespace display_test
