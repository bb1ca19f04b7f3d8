// The display device's frame, load modes and the tables of views, packages, render target and
// capture textures.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "DisplayFixture.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "render/WorldRenderer.h"
#include "kit/DrawTrace.h"

namespace display_test {
namespace {

using namespace platform;

// Counts the device's requests for a new movie picture and keeps the services object passed with
// the last one, so a test can check both that it was asked and that the render target passed
// itself.
struct CountingTarget : MovieTextureSource {
    int calls = 0;
    MovieTextureServices* last = nullptr;
    void UpdateTexture(MovieTextureServices* services) override {
        ++calls;
        last = services;
    }
};

// Counts calls without looking at which package made them, so each package under test gets a
// listener of its own.
struct CountingPackage : RenderPackageListener {
    int calls = 0;
    void OnPackageFrame(RenderPackage*) override { ++calls; }
};

// Appends the view of every call in order and is never emptied. Two views sharing one listener
// therefore leave two entries per frame, the first frame's at 0 and 1 and the second's at 2 and 3.
struct FrameRecordingView : FrameListener {
    std::vector<RenderView*> views;
    void OnFrame(RenderView* view) override { views.push_back(view); }
};

class DisplayFrame : public DisplayFixture {};

// Asks for mode 0 before each draw, so the four requests see 0, 1, 2 and 3 frames drawn since the
// first one. Three are refused and the fourth succeeds. The caller has to keep asking, since a
// refused request does not complete by itself later.
TEST_F(DisplayFrame, LeavingRenderTargetModeWaitsThreeDrawnFrames) {
    DisplayDevice* device = RunningDevice();
    device->DrawFrame();
    ASSERT_TRUE(device->SetLoadMode(1));
    const bool expected[] = {false, false, false, true};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Set again on every pass: a switch to mode 0 clears it, so a value still at 1 after the
        // call shows that a refusal touched nothing.
        SynchronousLoading = 1;
        EXPECT_EQ(device->SetLoadMode(0), expected[i]);
        EXPECT_EQ(device->LoadMode(), expected[i] ? 0 : 1);
        EXPECT_EQ(SynchronousLoading, expected[i] ? 0 : 1);  // nothing changes while waiting
        if (!expected[i]) device->DrawFrame();
    }
    // The mark is forgotten: the next wait starts afresh.
    device->SetLoadMode(1);
    // Many frames have been drawn since the first request of the earlier wait. If its mark had
    // survived, this request would succeed at once.
    EXPECT_FALSE(device->SetLoadMode(0));
}

// A new device starts in mode 6. Mode 2 turns on synchronous loading alone, mode 3 turns on
// unloading, and mode 0 clears both switches.
TEST_F(DisplayFrame, LoadModesTwoAndThreeSetTheSynchronousSwitches) {
    DisplayDevice* device = RunningDevice();
    EXPECT_EQ(device->LoadMode(), 6);
    EXPECT_TRUE(device->SetLoadMode(2));
    EXPECT_EQ(device->LoadMode(), 2);
    EXPECT_EQ(SynchronousLoading, 1);
    EXPECT_EQ(SynchronousUnloading, 0);
    EXPECT_TRUE(device->SetLoadMode(3));
    EXPECT_EQ(device->LoadMode(), 3);
    EXPECT_EQ(SynchronousUnloading, 1);
    EXPECT_TRUE(device->SetLoadMode(0));  // not coming from 1: at once
    EXPECT_EQ(SynchronousLoading, 0);
    EXPECT_EQ(SynchronousUnloading, 0);
    // A value outside the modes tested above is accepted and stored as it is.
    EXPECT_TRUE(device->SetLoadMode(9));
    EXPECT_EQ(device->LoadMode(), 9);
}

// A program's exit leaves synchronous unloading on: the next device in the process starts
// without it, so a page's textures wait for the frames still drawing them.
TEST_F(DisplayFrame, ANewDeviceStartsWithNeitherSynchronousSwitch) {
    // Must come after SetUp, which zeroes both switches, and before RunningDevice, whose device
    // creation is what has to clear them.
    SynchronousLoading = 1;
    SynchronousUnloading = 1;
    DisplayDevice* device = RunningDevice();
    EXPECT_EQ(device->LoadMode(), 6);
    EXPECT_EQ(SynchronousLoading, 0);
    EXPECT_EQ(SynchronousUnloading, 0);
}

TEST_F(DisplayFrame, ModesFourAndFiveDrawTwoFramesWithoutPresenting) {
    // Held until the test returns. The tests in this file that read the display trace each keep
    // one of these, and the others never look at the trace.
    const testkit::DisplayTraceOn traceOn;
    DisplayDevice* device = RunningDevice();
    device->DrawFrame();

    // 5 while presenting starts no skip.
    device->SetLoadMode(5);
    // Mode 5 arms the two skipped frames only when it follows mode 4; here presenting was never
    // turned off.
    EXPECT_EQ(device->PresentSkipCount(), 0u);

    device->SetLoadMode(4);
    EXPECT_EQ(device->LoadMode(), 6);  // the mode itself is unchanged
    headless::ClearDisplayTrace();
    // With presenting off the scene is still begun, so drawing goes on while the last picture
    // stays on screen.
    device->DrawFrame();
    EXPECT_EQ(Count(DisplayCall::Present), 0);
    EXPECT_EQ(Count(DisplayCall::Clear), 0);  // no clear while presenting is off
    EXPECT_EQ(Count(DisplayCall::BeginScene), 1);

    // Presenting counts as enabled again at once, but two frames are still held back. They differ
    // from frames in mode 4 in that they clear the target.
    device->SetLoadMode(5);
    EXPECT_TRUE(device->PresentingEnabled());
    EXPECT_EQ(device->PresentSkipCount(), 2u);
    for (int frame = 0; frame < 2; ++frame) {
        // Cleared on every pass so that the counts belong to this frame alone.
        headless::ClearDisplayTrace();
        device->DrawFrame();
        EXPECT_EQ(Count(DisplayCall::Present), 0) << "frame " << frame;
        EXPECT_EQ(Count(DisplayCall::Clear), 1) << "frame " << frame;
        EXPECT_EQ(Count(DisplayCall::BeginScene), 1) << "frame " << frame;
    }
    // The count of 2 is used up, so the third frame after mode 5 is the first to be shown.
    headless::ClearDisplayTrace();
    device->DrawFrame();
    EXPECT_EQ(Count(DisplayCall::Present), 1);
}

// Attaches one listener of each kind, then draws one frame outside load mode 1, one inside it and
// one with a failing present. Comparing the listeners' counts after each shows which steps depend
// on the mode.
TEST_F(DisplayFrame, FrameOrderAndWhatEachStepReaches) {
    const testkit::DisplayTraceOn traceOn;
    DisplayDevice* device = RunningDevice();
    CountingTarget target;
    RenderTargetTexture* renderTarget = nullptr;
    device->CreateRenderTarget(&renderTarget, &target);
    CountingPackage packageListener;
    RenderPackage* package = nullptr;
    device->CreatePackage(&package, RenderPackage::kTypeChunk, nullptr);
    package->SetFrameListener(&packageListener);
    FrameRecordingView viewListener;
    RenderView* first = nullptr;
    RenderView* second = nullptr;
    device->CreateView(&first, &viewListener);
    device->CreateView(&second, &viewListener);

    device->DrawFrame();  // the first check after creation only clears lost
    EXPECT_FALSE(device->IsLost());
    EXPECT_EQ(Count(DisplayCall::Reset), 0);
    EXPECT_EQ(target.calls, 0);  // not in load mode 1

    device->SetLoadMode(1);
    headless::ClearDisplayTrace();
    // Compared as a difference, so the result does not depend on how many frames earlier tests
    // have drawn.
    const std::uint32_t frameBefore = WorldRenderer::Instance().FrameNumber();
    device->DrawFrame();
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(target.last, renderTarget);
    // Two frames have been drawn since the listener was attached and both reached it. Package
    // updates do not depend on load mode 1, unlike the movie source, which was asked once.
    EXPECT_EQ(packageListener.calls, 2);
    EXPECT_EQ(WorldRenderer::Instance().FrameNumber(), frameBefore + 1);
    // The views drawn, texture stages 0-3 unbound and the end-of-frame query issued inside the scene.
    const std::vector<DisplayCall> expected = {
        DisplayCall::Present,    DisplayCall::SetViewport, DisplayCall::Clear,      DisplayCall::BeginScene,
        DisplayCall::SetTexture, DisplayCall::SetTexture,  DisplayCall::SetTexture, DisplayCall::SetTexture,
        DisplayCall::IssueQuery, DisplayCall::EndScene};
    // Render state writes are left out, so the order check does not depend on which states the
    // frame happens to set.
    std::vector<DisplayCall> calls;
    for (DisplayCall call : TraceCalls()) {
        if (call != DisplayCall::SetRenderState) calls.push_back(call);
    }
    // Present comes first: a frame shows what the previous one drew, then clears and draws its own
    // picture. That is why a failing present further down leaves no BeginScene in the trace.
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(headless::DisplayTrace()[IndexOf(DisplayCall::Present)].args[0], kNoWindow);
    // Views open their next frame in slot order after drawing; the active viewport follows.
    ASSERT_EQ(viewListener.views.size(), 4u);
    // Entries 0 and 1 belong to the frame drawn before load mode 1 was set, so the second frame
    // starts at 2.
    EXPECT_EQ(viewListener.views[2], first);
    EXPECT_EQ(viewListener.views[3], second);

    // A failing present marks the device lost and ends the frame there.
    headless::FailDisplayCall(DisplayCall::Present, kDisplayDeviceLost);
    headless::ClearDisplayTrace();
    device->DrawFrame();
    EXPECT_TRUE(device->IsLost());
    EXPECT_EQ(Count(DisplayCall::BeginScene), 0);

    // The listeners are locals of this test and TearDown expects no live display objects, so
    // everything is released here. Each release takes the address of the caller's pointer and
    // nulls it.
    device->ReleaseView(&first);
    device->ReleaseView(&second);
    device->ReleasePackage(&package);
    device->ReleaseRenderTarget(&renderTarget);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(package, nullptr);
    EXPECT_EQ(renderTarget, nullptr);
    EXPECT_EQ(device->View(0), nullptr);
    EXPECT_EQ(device->Package(0), nullptr);
}

// Fills the package table and creates one more. The extra package has no slot, and DrawFrame
// updates packages through their slots.
TEST_F(DisplayFrame, PackageBeyondTheTableIsReturnedButNeverUpdated) {
    DisplayDevice* device = RunningDevice();
    std::vector<RenderPackage*> packages(DisplayDevice::kMaxPackages + 1, nullptr);
    // Iterates by reference, because CreatePackage writes the new pointer into the vector's own
    // element.
    for (RenderPackage*& package : packages)
        device->CreatePackage(&package, RenderPackage::kTypeChunk, nullptr);
    RenderPackage* extra = packages.back();
    ASSERT_NE(extra, nullptr);
    // The package without a slot is otherwise set up like the rest, so its caller gets no sign
    // here that it will not be updated.
    EXPECT_EQ(extra->Type(), RenderPackage::kTypeChunk);
    EXPECT_TRUE(extra->LoadingEnabled());
    CountingPackage stored;
    CountingPackage unstored;
    packages.front()->SetFrameListener(&stored);
    extra->SetFrameListener(&unstored);
    device->DrawFrame();
    EXPECT_EQ(stored.calls, 1);
    EXPECT_EQ(unstored.calls, 0);

    // Releasing frees the slot for the next package.
    device->ReleasePackage(&packages.front());
    EXPECT_EQ(device->Package(0), nullptr);
    RenderPackage* again = nullptr;
    // Slot 0 is the only free one, so the new package has to land there. This also shows that the
    // extra package was not moved into the slot when it came free.
    device->CreatePackageDefault(&again);
    EXPECT_EQ(device->Package(0), again);
    device->ReleasePackageRef(&again);
    // The first element was nulled by its release above, so this loop relies on ReleasePackage
    // accepting a null reference.
    for (RenderPackage*& package : packages) device->ReleasePackage(&package);
}

// The tables refuse in different ways. A second render target and a capture texture past the limit
// come back null, while a view past the limit is a real object with index -1 that still has to be
// released.
TEST_F(DisplayFrame, SlotTablesRefuseWhenFull) {
    DisplayDevice* device = RunningDevice();

    RenderTargetTexture* target = nullptr;
    RenderTargetTexture* secondTarget = nullptr;
    device->CreateRenderTarget(&target, nullptr);
    device->CreateRenderTarget(&secondTarget, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(secondTarget, nullptr);
    EXPECT_EQ(target->GetIndex(), 0);
    EXPECT_EQ(target->GetHandle(), 0xFFFE0000u);

    // Starts out all null, so the entry past the limit reads as null whether or not a refused
    // creation writes to it.
    CaptureTexture* captures[DisplayDevice::kMaxCaptureTextures + 1] = {};
    for (CaptureTexture*& capture : captures) device->CreateCaptureTexture(&capture, {256, 256, 8, 0, 1});
    for (int i = 0; i < DisplayDevice::kMaxCaptureTextures; ++i) {
        ASSERT_NE(captures[i], nullptr);
        EXPECT_EQ(captures[i]->GetIndex(), i);
    }
    EXPECT_EQ(captures[DisplayDevice::kMaxCaptureTextures], nullptr);
    // Slot 0 has a handle ending in 8, so a capture's index cannot be taken directly from the low
    // digits of its handle.
    EXPECT_EQ(captures[0]->GetHandle(), 0xFFFF0008u);
    EXPECT_EQ(captures[0]->SizeWords()[0], 256u);

    std::vector<RenderView*> views(DisplayDevice::kMaxViews + 1, nullptr);
    for (RenderView*& view : views) device->CreateView(&view, nullptr);
    // Slots are handed out in creation order, lowest first.
    for (int i = 0; i < DisplayDevice::kMaxViews; ++i) EXPECT_EQ(device->View(i), views[i]);
    EXPECT_EQ(views.back()->Index(), -1);  // no renderer slot left: not stored, not drawn

    // Released slots are reused.
    CaptureTexture* null = nullptr;
    device->ReleaseCaptureTexture(&null);  // a null reference does nothing
    device->ReleaseCaptureTexture(&captures[2]);
    EXPECT_EQ(captures[2], nullptr);
    EXPECT_EQ(device->Capture(2), nullptr);
    device->CreateCaptureTexture(&captures[2], {256, 256, 10, 0, 1});
    EXPECT_EQ(captures[2]->GetIndex(), 2);
    // There is a single render target slot, so the release has to come before the new creation.
    device->ReleaseRenderTarget(&target);
    device->CreateRenderTarget(&target, nullptr);
    EXPECT_NE(target, nullptr);

    for (CaptureTexture*& capture : captures) device->ReleaseCaptureTexture(&capture);
    for (RenderView*& view : views) device->ReleaseView(&view);
    device->ReleaseRenderTarget(&target);
    // This sprite state belongs to the class, not to one view. It is checked once the last view is
    // gone, the one without a slot included.
    EXPECT_EQ(RenderView::SharedSpriteReferences(), 0);
    EXPECT_EQ(RenderView::SpriteCursor(), -1);
}

// Covers two separate checks: CreateTexture judges the requested format and size, and
// PublishTexture judges the object it is handed, its lock state and the result of the copy.
TEST_F(DisplayFrame, RenderTargetMovieTexturesAreCheckedBeforeTheyAreMadeOrPublished) {
    DisplayDevice* device = RunningDevice();
    RenderTargetTexture* target = nullptr;
    device->CreateRenderTarget(&target, nullptr);
    ASSERT_NE(target, nullptr);
    struct Case {
        std::uint32_t width, height, bits, levels, bytes;
        bool made;
    };
    // Each refused row breaks one rule and is otherwise consistent: zero width, width over 1024,
    // height over 512, not 32 bits, more than one level, or a byte count other than width * height
    // * 4. For 1025 x 16 the count 1025 * 64 is correct, so the width alone causes the refusal.
    const Case cases[] = {
        {1024, 512, 32, 1, 1024 * 512 * 4, true}, {1, 1, 32, 1, 4, true},   {0, 16, 32, 1, 0, false},
        {1025, 16, 32, 1, 1025 * 64, false},      {16, 513, 32, 1, 16 * 513 * 4, false},
        {16, 16, 16, 1, 16 * 16 * 2, false},      {16, 16, 32, 2, 16 * 16 * 4, false},
        {16, 16, 32, 1, 16 * 16 * 4 + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bits " << c.bits);
        EXPECT_EQ(target->CreateTexture(c.width, c.height, c.bits, c.levels, c.bytes) != nullptr, c.made);
    }
    MovieTexture* frame = target->CreateTexture(2, 2, 32, 1, 16);
    ASSERT_NE(frame, nullptr);
    std::uint32_t pitch = 0;
    void* bits = nullptr;
    // Level 1 is tried before level 0 is locked. Afterwards the lock already held would be reason
    // enough to refuse it.
    EXPECT_NE(frame->Lock(1, &pitch, &bits), 0);
    ASSERT_EQ(frame->Lock(0, &pitch, &bits), 0);
    EXPECT_EQ(pitch, 8u);
    EXPECT_NE(frame->Lock(0, &pitch, &bits), 0);  // one lock at a time
    // Fills the whole frame: 2 rows of 8 bytes, each row being 2 texels of 4 bytes.
    std::memset(bits, 0xAB, 16);
    EXPECT_EQ(target->PublishTexture(frame), kNoTextureHandle);  // still locked
    frame->Unlock(0);
    // Its Lock reports success, so PublishTexture has to refuse it for not being one of the
    // target's own textures, not because of a failed lock.
    struct Foreign : MovieTexture {
        std::int32_t Lock(std::uint32_t, std::uint32_t*, void**) override { return 0; }
        void Unlock(std::uint32_t) override {}
    } foreign;
    EXPECT_EQ(target->PublishTexture(&foreign), kNoTextureHandle);
    EXPECT_EQ(target->PublishTexture(nullptr), kNoTextureHandle);
    EXPECT_EQ(target->PublishTexture(frame), RenderTargetTexture::kHandle);
    // The texture behind the target keeps its full 1024 x 512 size whatever the frame's size; the
    // 2 x 2 frame fills only its first corner.
    const auto& texels = headless::TextureLevelBytes(target->Record()->resource->Texture(), 0, 0);
    ASSERT_EQ(texels.size(), 1024u * 512u * 4u);
    // Row 1 starts at byte 4 * 1024 = 4096. Texel 1 covers bytes 4 to 7 of that row, so offset 7
    // is the last byte the frame wrote and offset 8 the first it did not.
    EXPECT_EQ(texels[4 * 1024 + 7], 0xAB);  // row 1, texel 1
    EXPECT_EQ(texels[4 * 1024 + 8], 0);     // texel 2 of row 1 is outside the frame
    // The same frame was published successfully just above, so only the failing write can explain
    // the refusal.
    FailDisplayCall(DisplayCall::WriteTextureLevel, kDisplayInvalidCall);
    EXPECT_EQ(target->PublishTexture(frame), kNoTextureHandle);  // a failed copy is no picture
    device->ReleaseRenderTarget(&target);
}

// The frame drawn before the request does not count towards the wait: readiness is false after the
// request and after one more frame, and true after the second.
TEST_F(DisplayFrame, CaptureIsReadyTwoFramesAfterTheRequest) {
    DisplayDevice* device = RunningDevice();
    CaptureTexture* capture = nullptr;
    device->CreateCaptureTexture(&capture, {256, 256, 10, 0, 1});
    device->DrawFrame();
    capture->Request();
    EXPECT_FALSE(capture->IsReady());
    device->DrawFrame();
    EXPECT_FALSE(capture->IsReady());
    device->DrawFrame();
    EXPECT_TRUE(capture->IsReady());
    device->ReleaseCaptureTexture(&capture);
}

TEST_F(DisplayFrame, PrimaryListenerViewRectsAndModelBounds) {
    DisplayDevice* device = RunningDevice();
    FrameRecordingView a;
    FrameRecordingView b;
    RenderView* first = nullptr;
    RenderView* second = nullptr;
    device->CreateView(&first, &a);
    device->CreateView(&second, &b);
    RenderView* primary = nullptr;
    device->SetPrimaryFrameListener(&primary, &b);
    // The listener goes to the first view and displaces the one there. It is also taken off the
    // second view, so one listener is never called for two views.
    EXPECT_EQ(primary, first);
    EXPECT_EQ(first->GetFrameListener(), &b);
    EXPECT_EQ(second->GetFrameListener(), nullptr);

    // The rectangles are fractions of the 640 x 480 client area: x is 320 / 640 = 0.5 and height
    // 240 / 480 = 0.5. No frame is drawn in between, so the requested viewport is what gets
    // reported.
    second->SetRequestedViewport({320, 0, 320, 240, 0.0f, 1.0f});
    ViewRectList rects{};
    device->CollectViewRects(rects);
    ASSERT_EQ(rects.count, 2);
    EXPECT_EQ(rects.rects[0].view, first);
    EXPECT_FLOAT_EQ(rects.rects[0].width, 1.0f);
    EXPECT_FLOAT_EQ(rects.rects[1].x, 0.5f);
    EXPECT_FLOAT_EQ(rects.rects[1].height, 0.5f);

    // A handle with no model: the cube of half-size 1,000,000.
    float corners[8][4];
    // The handle splits as 0x0C05 = 3 * 1024 + 5, which is container 3, model 5.
    device->GetModelBounds(0x0C05, corners);
    EXPECT_EQ(corners[0][0], -1000000.0f);
    EXPECT_EQ(corners[1][2], 1000000.0f);
    EXPECT_EQ(corners[2][1], 1000000.0f);
    EXPECT_EQ(corners[4][0], 1000000.0f);
    EXPECT_EQ(corners[7][3], 1.0f);
    // Container 3 holding 5 models has no model 5, but model 4's corners are copied.
    std::vector<std::uint8_t> models(5 * WorldRenderer::kModelRecordSize, 0);
    const float firstCorner[4] = {1.5f, -2.0f, 3.0f, 1.0f};
    // Only the first corner of model 4 is filled in and the other bytes stay zero, so the checks
    // below look at corner 0 alone.
    std::memcpy(&models[4 * WorldRenderer::kModelRecordSize + WorldRenderer::kModelBoundsOffset], firstCorner,
                sizeof firstCorner);
    const ModelTable table{models.data(), 5};
    WorldRenderer::Instance().SetDrawingEntry(0, 3, &table);
    // Index 5 is one past the end of a table of 5 and gives the default cube again; 0x0C04 below
    // names index 4, the last valid model.
    device->GetModelBounds(0x0C05, corners);
    EXPECT_EQ(corners[0][0], -1000000.0f);
    device->GetModelBounds(0x0C04, corners);
    EXPECT_EQ(corners[0][0], 1.5f);
    EXPECT_EQ(corners[0][1], -2.0f);
    // Takes the table out of the renderer before it and the bytes it points to go out of scope.
    WorldRenderer::Instance().SetDrawingEntry(0, 3, nullptr);

    device->ReleaseView(&first);
    device->ReleaseView(&second);
}

// A view draws inside its own rectangle (a radar in the corner of the picture), then the whole
// target comes back; a sprite whose texture has no record draws blended, unfogged, without depth
// writes, whatever the draw before it left.
TEST_F(DisplayFrame, EachViewDrawsInItsOwnViewportAndUntexturedSpritesDrawAsSprites) {
    const testkit::DisplayTraceOn traceOn;
    DisplayDevice* device = RunningDevice();
    RenderView* world = nullptr;
    RenderView* radar = nullptr;
    device->CreateView(&world, nullptr);
    device->CreateView(&radar, nullptr);
    ASSERT_TRUE(world && radar);
    // Origin and size are fractions of the target. At 640 x 480 they give x 448, y 48, width 96
    // and height 96, the rectangle expected below.
    radar->SetViewportOrigin(0.7f, 0.1f);
    radar->SetViewportSize(0.15f, 0.2f);
    device->DrawFrame();  // the requested viewports become active at the next view frame

    // Queues a batch of one sprite. Nothing is drawn until the next DrawFrame, which is why the
    // trace can be cleared after the sprites are queued without losing their draws.
    const auto sprite = [](RenderView* view, std::uint32_t texture) {
        SpriteBatch batch{};
        batch.texture = texture;
        batch.count = 1;
        batch.sprites[0] = Sprite{1, 0, 0, 0.4f, 0, 0, 1, 1, 0, 0, 1, 1};
        view->DrawSpriteBatch(batch);
    };
    sprite(world, 0x7F0001);
    sprite(radar, 0x2C0005);
    // The frame's states are replayed from what the previous frame left on the device.
    std::uint32_t states[256] = {};
    // A state the frame does not write keeps its earlier value. Starting from zeros instead would
    // misread such a state, for example blending left on by the previous frame.
    for (std::uint32_t state = 0; state < 256; ++state) states[state] = headless::DeviceRenderState(state);
    headless::ClearDisplayTrace();
    device->DrawFrame();

    // The viewport and render states in force at the moment of one draw.
    struct Seen {
        std::uint32_t viewport[4];
        std::uint32_t blend, fog, depthWrite;
    };
    std::vector<Seen> draws;
    std::uint32_t viewport[4] = {};
    std::uint32_t lastViewport[4] = {};
    // Walks the trace in order, carrying the latest viewport and states forward and taking a copy
    // at each draw. State numbers of 256 and above are passed over because the array ends there.
    for (const auto& record : headless::DisplayTrace()) {
        if (record.call == DisplayCall::SetViewport) {
            std::memcpy(viewport, record.args, sizeof viewport);
            std::memcpy(lastViewport, record.args, sizeof lastViewport);
        } else if (record.call == DisplayCall::SetRenderState && record.args[0] < 256) {
            states[record.args[0]] = record.args[1];
        } else if (record.call == DisplayCall::DrawPrimitive) {
            Seen seen{};
            std::memcpy(seen.viewport, viewport, sizeof viewport);
            seen.blend = states[rs::AlphaBlendEnable];
            seen.fog = states[rs::FogEnable];
            seen.depthWrite = states[rs::ZWriteEnable];
            draws.push_back(seen);
        }
    }
    ASSERT_EQ(draws.size(), 2u);
    // Views flush from the highest slot down: the radar first, inside its rectangle.
    const std::uint32_t radarRect[4] = {448, 48, 96, 96};
    const std::uint32_t whole[4] = {0, 0, 640, 480};
    EXPECT_EQ(std::memcmp(draws[0].viewport, radarRect, sizeof radarRect), 0)
        << draws[0].viewport[0] << "," << draws[0].viewport[1] << " " << draws[0].viewport[2] << "x"
        << draws[0].viewport[3];
    EXPECT_EQ(std::memcmp(draws[1].viewport, whole, sizeof whole), 0);
    EXPECT_EQ(std::memcmp(lastViewport, whole, sizeof whole), 0) << "the whole target after the views";
    for (const Seen& seen : draws) {
        EXPECT_EQ(seen.blend, 1u);
        EXPECT_EQ(seen.fog, 0u);
        EXPECT_EQ(seen.depthWrite, 0u);
    }

    // A frame where the corner view is the last one flushed: the whole target still comes back.
    sprite(radar, 0x2C0005);
    headless::ClearDisplayTrace();
    device->DrawFrame();
    std::vector<std::array<std::uint32_t, 4>> viewports;
    for (const auto& record : headless::DisplayTrace())
        if (record.call == DisplayCall::SetViewport)
            viewports.push_back({record.args[0], record.args[1], record.args[2], record.args[3]});
    // An ASSERT, because the checks below call back(), which must not be used on an empty vector.
    ASSERT_FALSE(viewports.empty());
    EXPECT_NE(std::find(viewports.begin(), viewports.end(), std::array<std::uint32_t, 4>{448, 48, 96, 96}),
              viewports.end())
        << "the corner view drew inside its rectangle";
    // In the earlier frame the world view drew last and used the whole target anyway. Here only
    // the radar has a sprite, so the final viewport has to come from a restore after the views.
    EXPECT_EQ(std::memcmp(viewports.back().data(), whole, sizeof whole), 0)
        << "the whole target after the corner view: " << viewports.back()[0] << "," << viewports.back()[1] << " "
        << viewports.back()[2] << "x" << viewports.back()[3];
    device->ReleaseView(&radar);
    device->ReleaseView(&world);
}

// Without a window the device reports itself as not created, yet DrawFrame still runs the scene
// and only the present is left out.
TEST_F(DisplayFrame, DetachWindowStopsPresenting) {
    const testkit::DisplayTraceOn traceOn;
    DisplayDevice* device = RunningDevice();
    device->DrawFrame();
    EXPECT_EQ(device->DetachWindow(), 0);
    EXPECT_EQ(device->GetWindow(), kNoWindow);
    EXPECT_FALSE(device->IsCreated());
    headless::ClearDisplayTrace();
    device->DrawFrame();
    EXPECT_EQ(Count(DisplayCall::Present), 0);
    EXPECT_EQ(Count(DisplayCall::BeginScene), 1);
}

}  // namespace
}  // namespace display_test
