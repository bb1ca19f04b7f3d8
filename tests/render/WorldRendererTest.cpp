// The world renderer's frame (view order, pass order, shadows, idle views, capture countdown,
// buffer uploads, frame allocator) and its device resources (declarations, programs, buffer
// slots and their ranges, texture ids, special textures, cube textures).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "DisplayFixture.h"
#include "render/DrawList.h"
#include "render/RenderView.h"
#include "render/ShaderManager.h"
#include "render/TextureRecord.h"
#include "render/ScreenTextures.h"
#include "render/WorldRenderer.h"
#include "render/kit/RecordingDrawer.h"
#include "render/kit/TextureImageWriter.h"
#include "kit/DrawTrace.h"

namespace display_test {
namespace {

using namespace platform;
using render_kit::RecordingDrawer;

// Fixture for the world renderer tests. It owns the views and draw parts a test makes, because a
// view's lists are handed bare part pointers, and it undoes the shared state the tests touch when
// each one ends.
class WorldFrame : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        m_device = RunningDevice();
    }
    void TearDown() override {
        // ReleaseView takes the address of the pointer, so the loop binds each entry by reference.
        // The views go before the base fixture's tear-down.
        for (RenderView*& view : m_views) m_device->ReleaseView(&view);
        // The shader manager is a singleton and one test turns shadows off, so they are turned on
        // again here for whichever test runs next.
        ShaderManager::Instance().SetShadowsEnabled(1);
        DisplayFixture::TearDown();
    }

    RenderView* NewView() {
        RenderView* view = nullptr;
        m_device->CreateView(&view, nullptr);
        // Remembering the view here is what gets it released in TearDown; a view made directly
        // through the device would have to be released by the test.
        m_views.push_back(view);
        return view;
    }
    // Queues `count` parts into one list of the view.
    void Queue(RenderView* view, int list, int count = 1) {
        for (int i = 0; i < count; ++i) {
            // Each part is a separate heap object, so the pointer given to the view stays good
            // when m_parts grows. The first field is i << 20, so three parts get 0, 0x100000 and
            // 0x200000.
            m_parts.push_back(std::make_unique<DrawPart>(DrawPart{std::uint64_t(i) << 20, nullptr}));
            view->GetViewRenderer().QueuePart(list, m_parts.back().get(), nullptr);
        }
    }
    // Reduces the recorded draws to (list, pass) pairs in the order they happened, so one
    // comparison checks both which passes ran and their order.
    static std::vector<std::pair<int, int>> ListsAndPasses(const RecordingDrawer& drawer) {
        std::vector<std::pair<int, int>> out;
        for (const auto& draw : drawer.draws) out.emplace_back(draw.list, draw.pass);
        return out;
    }

    DisplayDevice* m_device = nullptr;
    std::vector<RenderView*> m_views;
    std::vector<std::unique_ptr<DrawPart>> m_parts;
};

TEST_F(WorldFrame, ViewsDrawFromSlotFifteenDownInPassOrder) {
    // The drawer is never passed to the device: constructing it is enough for the frame's draws to
    // reach it, so it has to exist before DrawFrame is called.
    RecordingDrawer drawer;
    RenderView* first = NewView();
    RenderView* idle = NewView();
    RenderView* third = NewView();
    // Slots are given out in order of creation, so the three views sit in 0, 1 and 2. The expected
    // draw order below depends on that.
    ASSERT_EQ(third->Index(), 2);
    first->SetLightLock(0);
    // The three colour channels differ, so the later checks can tell a restored light from a
    // zeroed one and one channel from another.
    first->SetDirectionalLight({Vec4(0, -1, 0, 0), Vec4(0.25f, 0.5f, 0.75f, 0)}, nullptr);
    // Three parts in one list still make a single recorded draw per pass; the number of parts
    // shows up in its count.
    Queue(first, 0, 3);
    Queue(first, 1, 2);
    Queue(first, 2);
    Queue(third, 0);
    m_device->DrawFrame();

    EXPECT_EQ(drawer.views, (std::vector<std::int32_t>{2, 0})) << "slot 15 down to 0; the idle view skipped";
    (void)idle;
    // The first pair is the view in slot 2. The rest is the view in slot 0: list 0 in pass 2, list
    // 1 in passes 4 and 5, list 0 again in pass 7, and list 2 last, in pass 2.
    const std::vector<std::pair<int, int>> expected = {{0, 2}, {0, 2}, {1, 4}, {1, 5}, {0, 7}, {2, 2}};
    EXPECT_EQ(ListsAndPasses(drawer), expected);
    EXPECT_EQ(drawer.draws[0].view, 2);
    // Index 4 is the {0, 7} entry above, the second drawing of list 0, so it carries the same
    // three parts as draws[1].
    const auto& shadowed = drawer.draws[4];
    EXPECT_EQ(shadowed.count, 3u);
    for (float channel : shadowed.light) EXPECT_EQ(channel, 0.0f) << "pass 7 draws under a zeroed light";
    EXPECT_EQ(drawer.draws[1].light[0], 0.25f);
    EXPECT_EQ(drawer.draws[5].light[2], 0.75f) << "restored after pass 7";
    // The zeroed light of pass 7 must not stick to the view: its own colour still reads 0.5 in the
    // second channel after the frame.
    EXPECT_EQ(first->GetViewRenderer().LightColour().y, 0.5f);
    // Two views drew, yet buffer uploads ran once: they belong to the frame and not to a view.
    EXPECT_EQ(drawer.uploads, 1);

    // The next frame starts empty: nothing is drawn again.
    drawer.Clear();
    m_device->DrawFrame();
    EXPECT_TRUE(drawer.draws.empty());
    EXPECT_TRUE(drawer.views.empty());
}

TEST_F(WorldFrame, AnEmptyOpaqueListSkipsTheShadowPassesAndShadowsOffNeverDrawListOne) {
    RecordingDrawer drawer;
    RenderView* view = NewView();
    // Lists 1 and 2 have parts but list 0 has none. Passes 4, 5 and 7 then all drop out, so the
    // four parts of list 1 are not drawn and only list 2 remains.
    Queue(view, 1, 4);
    Queue(view, 2);
    m_device->DrawFrame();
    EXPECT_EQ(ListsAndPasses(drawer), (std::vector<std::pair<int, int>>{{2, 2}}));

    drawer.Clear();
    ShaderManager::Instance().SetShadowsEnabled(0);
    // List 0 is filled this time, so the missing passes can only come from the shadow switch. List
    // 2 was emptied by the previous frame and has to stay out of the result.
    Queue(view, 0);
    Queue(view, 1);
    m_device->DrawFrame();
    EXPECT_EQ(ListsAndPasses(drawer), (std::vector<std::pair<int, int>>{{0, 2}}));
}

// Follows the capture countdown over several frames. The request is made before frame 0, that
// frame's flags are still down, frame 1 has them up for both views, and frame 2 has them down
// again.
TEST_F(WorldFrame, ACaptureRequestSetsFirstFrameFlagsForOneFlushTwoFramesLater) {
    RecordingDrawer drawer;
    RenderView* a = NewView();
    RenderView* b = NewView();
    CaptureTexture* capture = nullptr;
    m_device->CreateCaptureTexture(&capture, {256, 256, 8, 0, 1});
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->Request(), ScreenTextures::kHandleBase) << "kind 8 reads capture list 0";
    // One inner list per frame, with one flag for each pre-pass call, so two drawing views give
    // two entries.
    std::vector<std::vector<bool>> flags;
    for (int frame = 0; frame < 4; ++frame) {
        drawer.Clear();
        // A frame empties the lists and skips idle views, so both views are filled again each
        // time; otherwise a view would have no pre-pass call to look at.
        Queue(a, 0);
        Queue(b, 2);
        m_device->DrawFrame();
        std::vector<bool> seen;
        for (const auto& call : drawer.prePasses) seen.push_back(call.firstFrame);
        flags.push_back(seen);
    }
    EXPECT_EQ(flags[0], (std::vector<bool>{false, false}));
    EXPECT_EQ(flags[1], (std::vector<bool>{true, true}));
    EXPECT_EQ(flags[2], (std::vector<bool>{false, false}));
    // The flag is also read from the view itself, to show it was put back down and not just left
    // out of the recorded calls.
    EXPECT_FALSE(a->GetViewRenderer().FirstFrame());
    m_device->ReleaseCaptureTexture(&capture);
}

TEST_F(WorldFrame, DirtyRangesAreUploadedOnceAndCleared) {
    // The locks are read from the display trace, so tracing has to be on for the whole test.
    const testkit::DisplayTraceOn traceOn;
    WorldRenderer& renderer = WorldRenderer::Instance();
    std::uint8_t* memory = nullptr;
    BufferSlot* slot = renderer.AcquireBufferSlot(kBufferSlotDevice, 1000, &memory);
    ASSERT_NE(slot, nullptr);
    // The bytes count up modulo 256, so each of the first 256 bytes holds its own offset and the
    // upload's edges can be checked by value.
    for (int i = 0; i < 1000; ++i) memory[i] = static_cast<std::uint8_t>(i);
    renderer.AddDirtyRange(slot, 100, 50);
    renderer.AddDirtyRange(slot, 400, 10);
    headless::ClearDisplayTrace();
    m_device->DrawFrame();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> locks;
    for (const auto& record : headless::DisplayTrace()) {
        // The first two recorded arguments are the offset and the size of the lock, compared below
        // with the ranges that were added.
        if (record.call == DisplayCall::LockVertexBuffer) locks.emplace_back(record.args[0], record.args[1]);
    }
    EXPECT_EQ(locks, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{100, 50}, {400, 10}}));
    // The range of 50 bytes at 100 ends before 150. Byte 149 is its last and has arrived; byte 150
    // still reads 0 in the vertex buffer although the slot's memory holds 150 there.
    EXPECT_EQ(headless::VertexBufferBytes(slot->buffer)[149], 149);
    EXPECT_EQ(headless::VertexBufferBytes(slot->buffer)[150], 0);
    EXPECT_EQ(slot->rangeCount, 0u);
    EXPECT_FALSE(slot->dirty);
    headless::ClearDisplayTrace();
    // With the ranges cleared by the first upload, a second frame must not lock the buffer at all.
    m_device->DrawFrame();
    EXPECT_EQ(Count(DisplayCall::LockVertexBuffer), 0);
    renderer.ReleaseBufferSlot(slot);
}

TEST_F(WorldFrame, TheFrameAllocatorRefusesPastItsSizeAndRewindsAtTheEndOfFrame) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    // 4,000,000 bytes fit, but a further 2,000,000 do not, so the allocator's size lies between
    // 4,000,000 and 6,000,000. The same second request succeeds once EndFrame has rewound it.
    void* block = renderer.FrameAlloc(4000000);
    ASSERT_NE(block, nullptr);
    // The log is emptied first, so the message found below can only come from the refused request.
    headless::ClearDebugLog();
    EXPECT_EQ(renderer.FrameAlloc(2000000), nullptr);
    EXPECT_NE(headless::DebugLog().find("frame allocator used up"), std::string::npos);
    renderer.EndFrame();
    EXPECT_NE(renderer.FrameAlloc(2000000), nullptr);
}

// ---- Device resources -------------------------------------------------------------------------------

TEST_F(WorldFrame, InitMakesTheQuadTheNoiseAndTheSmallTexture) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    TextureDesc desc{};
    ASSERT_EQ(GetTextureDesc(renderer.NoiseTexture(), &desc), kDisplayOk);
    EXPECT_EQ(desc.width, 256u);
    // Eight levels starting at 256 stop at 2 x 2 (256 >> 7), one short of a full chain.
    EXPECT_EQ(desc.levels, 8u);
    EXPECT_EQ(desc.format, display_format::kL8);
    for (std::uint32_t level = 0; level < 8; ++level) {
        // Noise values are taken modulo 255, so 254 is the highest byte that can appear, on any
        // level.
        for (std::uint8_t byte : headless::TextureLevelBytes(renderer.NoiseTexture(), 0, level)) ASSERT_LT(byte, 255);
    }
    ASSERT_EQ(GetTextureDesc(renderer.SmallTexture(), &desc), kDisplayOk);
    EXPECT_EQ(desc.width, 16u);
    EXPECT_EQ(desc.levels, 1u);
    EXPECT_EQ(desc.format, display_format::kR5G6B5);
    // The unit square: vertex 1 is (0, 1), white, v = 0; vertex 5 is (1, 1), u = 1.
    const auto& quad = headless::VertexBufferBytes(renderer.QuadBuffer());
    // Six vertices of 20 bytes: position at 0, colour at 8, texture coordinates at 12. Vertex 1
    // therefore starts at 20, with its colour at 28 and its coordinates at 32.
    ASSERT_EQ(quad.size(), 6u * 20u);
    float vertex[2];
    std::uint32_t colour;
    float uv[2];
    std::memcpy(vertex, quad.data() + 20, 8);
    std::memcpy(&colour, quad.data() + 28, 4);
    std::memcpy(uv, quad.data() + 32, 8);
    EXPECT_EQ(vertex[1], 1.0f);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    EXPECT_EQ(uv[1], 0.0f);
    // Vertex 5 starts at 5 x 20 = 100, and its coordinates lie 12 bytes further on.
    std::memcpy(uv, quad.data() + 100 + 12, 8);
    EXPECT_EQ(uv[0], 1.0f);
    // A scripted noise source reaches the texture the next time the renderer starts.
    renderer.SetNoiseSource([] { return 300u; });
    // The noise texture is filled during Init, so a new source has no effect until the renderer is
    // shut down and started again.
    renderer.Shutdown();
    ASSERT_TRUE(renderer.Init(g_displayObjects.device, g_displayObjects.backBuffer, g_displayObjects.depthSurface));
    // 300 % 255 is 45. The source returns a constant, so any byte of any level would do; this one
    // lies away from the start and from the top level.
    EXPECT_EQ(headless::TextureLevelBytes(renderer.NoiseTexture(), 0, 3)[7], 300 % 255);
    // The renderer is shared between tests, so the scripted source is taken out again.
    renderer.SetNoiseSource(nullptr);
}

// What draws with the generic texture (the debris chunks, untextured geometry) shows its vertex
// colours: the texture its layer names is white, not none (which a shader samples as black), for
// every low half a draw gives it and again after a restart.
TEST_F(WorldFrame, TheGenericTextureSamplesWhite) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    for (int start = 0; start < 2; ++start) {
        for (std::uint32_t id : {0xFFFF0000u, 0xFFFF0022u}) {
            // Ids with the high half 0xFFFF that no special texture has claimed all lead to the
            // one generic record, whatever their low half.
            const TextureRecord* generic = renderer.LookupTexture(id, 0);
            ASSERT_EQ(generic, renderer.GenericTexture());
            GpuTexture* texture = TextureForHandle(generic->layer.texture);
            ASSERT_NE(texture, nullptr) << std::hex << id;
            TextureDesc desc{};
            ASSERT_EQ(GetTextureDesc(texture, &desc), kDisplayOk);
            EXPECT_EQ(desc.format, display_format::kA8R8G8B8);
            for (std::uint8_t byte : headless::TextureLevelBytes(texture, 0, 0)) ASSERT_EQ(byte, 0xFF);
        }
        // This also runs after the second round, so the test ends with a freshly started renderer.
        renderer.Shutdown();
        ASSERT_TRUE(renderer.Init(g_displayObjects.device, g_displayObjects.backBuffer, g_displayObjects.depthSurface));
    }
}

// Covers both forms of capture texture, told apart by the last field of the description: with 1
// the record has no texture of its own, with 0 it gets a render target of the requested size.
TEST_F(WorldFrame, CaptureTexturesMakeAndRegisterTheirRecords) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    CaptureTexture* shared = nullptr;
    CaptureTexture* own = nullptr;
    m_device->CreateCaptureTexture(&shared, {256, 256, 10, 0, 1});
    m_device->CreateCaptureTexture(&own, {128, 64, 8, 0, 0});
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(own, nullptr);
    // The handle is 0xFFFF0000 with the kind in its low half, so kind 10 gives 0xFFFF000A and kind
    // 8 gives 0xFFFF0008. Those are the ids the records are registered under.
    EXPECT_EQ(shared->GetHandle(), 0xFFFF000Au);
    EXPECT_EQ(shared->SizeWords()[0], 256u);
    ASSERT_EQ(renderer.FindSpecialTexture(0xFFFF000Au), shared->Record());
    EXPECT_EQ(shared->Record()->material.type, 47) << "kind 10 classifies as type 47";
    EXPECT_EQ(shared->Record()->resource, nullptr) << "with the flag set it has no texture of its own";
    ASSERT_EQ(renderer.FindSpecialTexture(0xFFFF0008u), own->Record());
    ASSERT_NE(own->Record()->resource, nullptr);
    TextureDesc desc{};
    ASSERT_EQ(GetTextureDesc(own->Record()->resource->Texture(), &desc), kDisplayOk);
    EXPECT_EQ(desc.width, 128u);
    EXPECT_EQ(desc.height, 64u);
    EXPECT_EQ(desc.usage, kUsageRenderTarget);
    m_device->ReleaseCaptureTexture(&shared);
    m_device->ReleaseCaptureTexture(&own);
    // Releasing a capture texture must take its record out of the map as well, or a look-up would
    // return a record that is gone.
    EXPECT_EQ(renderer.FindSpecialTexture(0xFFFF000Au), nullptr);
    EXPECT_EQ(renderer.FindSpecialTexture(0xFFFF0008u), nullptr);
}

TEST_F(WorldFrame, TheSpecialTextureMapRefusesWhenFull) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    // One record serves for all the ids, since the map only keeps a pointer to it. The entries
    // must be removed before this local goes out of scope.
    TextureRecord record;
    int added = 0;
    for (std::uint32_t i = 0; i < 100; ++i) added += renderer.AddSpecialTexture(0xF00D1000u + i, &record) ? 1 : 0;
    // The generic entry holds one node, the screen-texture entries five.
    EXPECT_EQ(added, WorldRenderer::kSpecialTextureNodes - 1 - ScreenTextures::kEntries);
    EXPECT_EQ(renderer.LookupTexture(0xF00D1000u + 5, 0), &record);
    // Removes all 100 ids, including those that were refused, so removing an id that is not in the
    // map has to be harmless.
    for (std::uint32_t i = 0; i < 100; ++i) renderer.RemoveSpecialTexture(0xF00D1000u + i);
    // Removal gives the nodes back: the map was full and now accepts a new id.
    EXPECT_TRUE(renderer.AddSpecialTexture(0xF00D2000u, &record));
    renderer.RemoveSpecialTexture(0xF00D2000u);
}

TEST_F(WorldFrame, TheDeclarationsAndTheProgramsAreMadeOnceAndReleased) {
    const testkit::DisplayTraceOn traceOn;
    WorldRenderer& renderer = WorldRenderer::Instance();
    // Bytes per vertex for each declaration, in index order.
    const std::uint32_t sizes[WorldRenderer::kDeclarations] = {20, 48, 48, 28, 60, 64, 80, 48};
    for (int i = 0; i < WorldRenderer::kDeclarations; ++i) {
        std::uint32_t size = 0;
        for (const VertexElement& element : headless::DeclarationElements(renderer.DeclarationAt(i))) {
            EXPECT_EQ(element.stream, 0u);
            // The size is the furthest end of any element, offset plus type size, so it does not
            // depend on the order in which the elements are listed.
            size = std::max(size, element.offset + VertexTypeSize(element.type));
        }
        EXPECT_EQ(size, sizes[i]) << "declaration " << i;
    }
    headless::ClearDisplayTrace();
    // Start-up has already made everything, so this call must find that and create nothing.
    renderer.CreateShaders();
    EXPECT_EQ(Count(DisplayCall::CreateVertexDeclaration), 0) << "already created";
    // These entries of the vertex table hold a program, and each program's id equals its index.
    // Entry 2, tried next, holds none.
    for (int entry : {1, 3, 4, 5, 8, 9}) {
        EXPECT_EQ(renderer.BindVertexShader(entry), kDisplayOk);
        EXPECT_EQ(headless::ProgramId(headless::BoundVertexProgram()), static_cast<std::uint32_t>(entry));
    }
    EXPECT_EQ(renderer.BindVertexShader(2), kDisplayOk);
    EXPECT_EQ(headless::BoundVertexProgram(), nullptr) << "an empty entry unbinds";
    EXPECT_EQ(renderer.BindPixelShader(0), kDisplayOk);
    EXPECT_EQ(headless::ProgramId(headless::BoundPixelProgram()), 0u);
    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The record covers two registers of four floats from register 10. Floats 0 to 3 go to
    // register 10 and 4 to 7 to register 11, whose first value is therefore 5.
    renderer.SetVertexConstantRecord(3, {10, 2, constants});
    EXPECT_EQ(renderer.BindVertexConstants(3), kDisplayOk);
    EXPECT_EQ(headless::VertexConstant(11)[0], 5.0f);
    // Releasing must also unbind: a vertex program, pixel program or declaration left bound would
    // refer to a destroyed object.
    renderer.ReleaseShaders();
    EXPECT_FALSE(renderer.ShadersCreated());
    EXPECT_EQ(headless::BoundVertexProgram(), nullptr);
    EXPECT_EQ(headless::BoundPixelProgram(), nullptr);
    EXPECT_EQ(headless::BoundDeclaration(), nullptr);
    // Makes the set again, both to show that a release can be undone and to leave the shared
    // renderer usable.
    renderer.CreateShaders();
    EXPECT_TRUE(renderer.ShadersCreated());
}

TEST_F(WorldFrame, BufferSlotsRunOutAndRangesMerge) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    std::vector<BufferSlot*> taken;
    for (int i = 0; i < WorldRenderer::kBufferSlots; ++i) {
        // Even turns ask for a device slot and odd turns for a memory slot; both kinds come out of
        // the same limited set.
        BufferSlot* slot = renderer.AcquireBufferSlot(i % 2 ? kBufferSlotMemory : kBufferSlotDevice, 64, nullptr);
        if (slot) taken.push_back(slot);
    }
    // The view's sprite buffer holds one slot already.
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(WorldRenderer::kBufferSlots - (m_views.empty() ? 0 : 1)));
    // Starts as a non-null value that is never read through, so the null found below proves that a
    // failed acquire writes the output pointer.
    std::uint8_t* memory = reinterpret_cast<std::uint8_t*>(1);
    EXPECT_EQ(renderer.AcquireBufferSlot(kBufferSlotDevice, 64, &memory), nullptr);
    EXPECT_EQ(memory, nullptr);
    // The second slot taken is a memory slot: it has no vertex buffer, and its handle is the
    // no-resource value.
    EXPECT_EQ(taken[1]->handle, 0xFFFFFFFFu);
    EXPECT_EQ(taken[1]->buffer, nullptr);
    for (BufferSlot* slot : taken) renderer.ReleaseBufferSlot(slot);

    BufferSlot* slot = renderer.AcquireBufferSlot(kBufferSlotDevice, 300000, nullptr);
    ASSERT_NE(slot, nullptr);
    struct Step {
        std::uint32_t start, length;
        std::uint32_t count;
        ByteRange first;
    };
    // The steps run in order on one slot and build on each other. After the first two the range is
    // 10 to 25, and the third, ending exactly at 10, stretches it to 0 to 25.
    const Step steps[] = {
        {10, 10, 1, {10, 10}},    // first range
        {20, 5, 1, {10, 15}},     // touches its end: merged
        {0, 10, 1, {0, 25}},      // touches its start: merged
        {5, 5, 1, {0, 25}},       // inside: nothing changes
        {30, 5, 2, {0, 25}},      // apart: appended
        {299990, 50, 3, {0, 25}},  // clipped to the slot
    };
    for (const Step& step : steps) {
        renderer.AddDirtyRange(slot, step.start, step.length);
        EXPECT_EQ(slot->rangeCount, step.count) << step.start;
        EXPECT_EQ(slot->ranges[0].start, step.first.start) << step.start;
        EXPECT_EQ(slot->ranges[0].length, step.first.length) << step.start;
    }
    // 299990 + 50 would reach 300040, past the slot's 300000 bytes, so only 10 bytes are kept.
    EXPECT_EQ(slot->ranges[2].length, 10u);
    // Fill to 256 ranges; the 257th merges into the nearest one instead of being lost.
    for (std::uint32_t i = 3; i < BufferSlot::kMaxRanges; ++i) renderer.AddDirtyRange(slot, 1000 * i, 1);
    ASSERT_EQ(slot->rangeCount, BufferSlot::kMaxRanges);
    // The range at 5000 is one byte long and ends at 5001, so this one does not touch it. With no
    // room left it is joined anyway, giving 5000 to 5012, length 12; the clean bytes between are
    // uploaded too.
    renderer.AddDirtyRange(slot, 5010, 2);
    EXPECT_EQ(slot->rangeCount, BufferSlot::kMaxRanges);
    bool covered = false;
    // Looks through all ranges, because the test does not rely on which index the grown one has.
    for (std::uint32_t i = 0; i < slot->rangeCount; ++i) {
        const ByteRange& r = slot->ranges[i];
        if (r.start == 5000 && r.length == 12) covered = true;
    }
    EXPECT_TRUE(covered) << "merged into the range at 5000";
    renderer.ReleaseBufferSlot(slot);
}

// The merge's search for the first range touching [start, end] against a plain walk: many
// random range lists (every count from 0 to 40, so every tail length), ends touching exactly,
// and ranges near the top of the 32-bit space.
TEST(DirtyRangeSearch, FindsTheSameFirstTouchingRangeAsAPlainWalk) {
    // A fixed seed and 32-bit wrap-around arithmetic give the same sequence on every run, so a
    // failing round and probe can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    // The reference answer. Touching includes both ends, so a range 10 to 20 touches a probe
    // starting at 20. The sum is made in 64 bits because an end near 2^32 would wrap, and the
    // list's size is returned when nothing touches.
    auto plain = [](const std::vector<ByteRange>& ranges, std::uint32_t start, std::uint32_t end) {
        for (std::uint32_t i = 0; i < ranges.size(); ++i)
            if (ranges[i].start <= end && start <= std::uint64_t{ranges[i].start} + ranges[i].length) return i;
        return static_cast<std::uint32_t>(ranges.size());
    };
    int found = 0;
    for (int round = 0; round < 4000; ++round) {
        // 41 shares no factor with the 3 and the 7 used below, so every count meets every kind of
        // space and both start rules within 861 rounds.
        const std::uint32_t count = static_cast<std::uint32_t>(round % 41);
        // Small spaces make touches common; the top one keeps ends near 2^32 - 1.
        const std::uint64_t space = round % 3 == 0 ? 0xFFFFFFFFull : round % 3 == 1 ? 4096 : 200;
        // The full space starts at 0, while the two small ones are pushed against 2^32 - 1: a
        // space of 200 gives a base of 0xFFFFFF37.
        const std::uint64_t base = round % 3 == 0 ? 0 : 0xFFFFFFFFull - space;
        std::vector<ByteRange> ranges(count);
        for (ByteRange& r : ranges) {
            const std::uint64_t start = base + next() % space;
            // The start is always below base + space, so room is at least 1. That keeps the
            // modulus below from being zero, and the length, 1 to 64 and no more than room, from
            // running past the top.
            const std::uint64_t room = base + space - start;
            r = ByteRange{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(next() % (room < 64 ? room : 64) + 1)};
            if (round % 7 == 0) r.start = static_cast<std::uint32_t>(base + space - r.length);  // ends at the top
        }
        for (int probe = 0; probe < 8; ++probe) {
            std::uint64_t start = base + next() % space;
            std::uint64_t end = start + next() % 64;
            if (probe == 0 && count > 0) {
                // Starting exactly at a range's end, or ending exactly at its start.
                const ByteRange& r = ranges[next() % count];
                // Computed in 64 bits, as the range may end at 0xFFFFFFFF; the probe's end then
                // goes past 32 bits and is cut back below.
                start = std::uint64_t{r.start} + r.length;
                end = start + 3;
            } else if (probe == 1 && count > 0) {
                const ByteRange& r = ranges[next() % count];
                end = r.start;
                // Stops at 0 when the range begins in the first five bytes, where the subtraction
                // would wrap.
                start = end >= 5 ? end - 5 : 0;
            }
            // The function under test takes 32-bit bounds with start no greater than end; these
            // two lines bring each probe into that form before the casts.
            if (end > 0xFFFFFFFFull) end = 0xFFFFFFFFull;
            if (start > end) start = end;
            const std::uint32_t want = plain(ranges, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end));
            ASSERT_EQ(FirstTouchingRange(ranges.data(), count, static_cast<std::uint32_t>(start),
                                         static_cast<std::uint32_t>(end)),
                      want)
                << "round " << round << " probe " << probe;
            // Counts the probes that hit something; without such a count, the test could pass on
            // nothing but misses.
            if (want < count) ++found;
        }
    }
    EXPECT_GT(found, 5000);  // most probes touch something, so the first-of-several order is tested
}

TEST_F(WorldFrame, TextureIdsFindTheirRecords) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    TextureRecord special, other;
    ASSERT_TRUE(renderer.AddSpecialTexture(0xF00D0002u, &special));
    // The refused insert must leave the first record in place, which the table below checks under
    // the same id.
    EXPECT_FALSE(renderer.AddSpecialTexture(0xF00D0002u, &other)) << "insert-if-absent";

    struct Case {
        std::uint32_t id;
        int set;
        const TextureRecord* expected;
    };
    // The high half of an id picks the source and, for 0xFFFC, the low half picks the screen
    // texture. Ids that belong to nothing answer null.
    const Case cases[] = {
        {0x00070001u, 0, nullptr},        {0x00400000u, 0, nullptr},      {0xF00D0002u, 0, &special},
        {0xF00D0003u, 0, nullptr},        {0xFFFC0001u, 0, ScreenTextures::Instance().Entry(1)},      {0xCCCC0000u, 0, nullptr},
        {0x0007CCCCu, 0, nullptr},        {0x12340000u, 0, nullptr},
        {0xFFFF0022u, 0, renderer.GenericTexture()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderer.LookupTexture(c.id, c.set), c.expected) << std::hex << c.id << " set " << c.set;
    }
    // The material follows the id of the latest look-up, here the table's last row, 0xFFFF0022,
    // whose low half is 34. This check therefore has to come directly after the loop.
    EXPECT_EQ(renderer.GenericTexture()->material.Word(), 25u) << "the low half, kind 34, classified as type 25";
    // A missing special id is not entered by the look-up, so it can still be added.
    TextureRecord later;
    EXPECT_TRUE(renderer.AddSpecialTexture(0xF00D0003u, &later));
    EXPECT_EQ(renderer.LookupTexture(0xF00D0003u, 0), &later);
    // Both records are locals and the map holds pointers to them, so they are taken out before the
    // test ends.
    renderer.RemoveSpecialTexture(0xF00D0003u);
    renderer.RemoveSpecialTexture(0xF00D0002u);
    EXPECT_EQ(renderer.LookupTexture(0xF00D0002u, 0), nullptr);

    // The render target is found under 0xFFFE0000 until it is destroyed.
    RenderTargetTexture* target = nullptr;
    m_device->CreateRenderTarget(&target, nullptr);
    ASSERT_NE(target, nullptr);
    TextureRecord* found = renderer.LookupTexture(0xFFFE0000u, 0);
    ASSERT_EQ(found, target->Record());
    ASSERT_NE(found->resource, nullptr);
    TextureDesc desc{};
    ASSERT_EQ(GetTextureDesc(found->resource->Texture(), &desc), kDisplayOk);
    // The target was made with a null second argument, which yields 1024 x 512.
    EXPECT_EQ(desc.width, 1024u);
    EXPECT_EQ(desc.height, 512u);
    EXPECT_EQ(desc.usage, kUsageRenderTarget);
    m_device->ReleaseRenderTarget(&target);
    EXPECT_EQ(renderer.LookupTexture(0xFFFE0000u, 0), nullptr);
}

// Six 8 x 8 face textures in the renderer's block, face i filled with 10 x (i + 1).
struct CubeFaces {
    CubeFaces() {
        for (int i = 0; i < 6; ++i) {
            images[i] = render_kit::WriteTextureImage(
                {8, 8, display_format::kA8R8G8B8, 1, static_cast<std::uint8_t>(10 * (i + 1))});
            ResourceDesc desc{};
            desc.kind = ResourceDesc::kTexture;
            // Points into the images member, so the source bytes last as long as the face records
            // do.
            desc.source = images[i].data();
            desc.sourceSize = static_cast<std::uint32_t>(images[i].size());
            // The call stands before the &&, so all six faces are made even after a failure, and
            // made stays false once any of them failed.
            made = faces[i].MakeFromDesc(desc, WorldRenderer::Instance().Blocks().texture) && made;
            set[i] = &faces[i];
        }
    }
    std::vector<std::uint8_t> images[6];
    TextureRecord faces[6];
    // Points at this object's own faces, so a copy of the struct would still refer to the
    // original's records.
    TextureRecord* set[6];
    bool made = true;
};

TEST_F(WorldFrame, CubeTexturesAreFilledFromSixTexturesAndAFailedFaceKeepsTheSlot) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    CubeFaces cubeFaces;
    ASSERT_TRUE(cubeFaces.made);
    TextureRecord* const* set = cubeFaces.set;
    GpuTexture* cube = renderer.CreateCubeTexture(set, 6, 1);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(renderer.CubeTexture(1), cube);
    // The first byte of the first and last faces, 10 and 60, shows that the six textures landed in
    // order.
    EXPECT_EQ(headless::TextureLevelBytes(cube, 0, 0)[0], 10);
    EXPECT_EQ(headless::TextureLevelBytes(cube, 5, 0)[0], 60);

    // A face that cannot be filled: null, and the slot keeps the cube it had.
    headless::FailDisplayCall(DisplayCall::CopySurface, kDisplayFail, 3);
    EXPECT_EQ(renderer.CreateCubeTexture(set, 6, 1), nullptr);
    EXPECT_EQ(renderer.CubeTexture(1), cube);
    // Too few textures for the faces: the same.
    EXPECT_EQ(renderer.CreateCubeTexture(set, 5, 1), nullptr);
    EXPECT_EQ(renderer.CubeTexture(1), cube);
    // A cube that cannot be made clears the slot.
    headless::FailDisplayCall(DisplayCall::CreateCubeTexture, kDisplayOutOfVideoMemory);
    EXPECT_EQ(renderer.CreateCubeTexture(set, 6, 1), nullptr);
    EXPECT_EQ(renderer.CubeTexture(1), nullptr);
    // The slot is already empty here, so this also runs a release with nothing to release.
    renderer.ReleaseCubeTexture(1);
}

TEST_F(WorldFrame, StartUpFillsTheChannelTableAndARestartStartsTheStateRecordAfresh) {
    WorldRenderer& renderer = WorldRenderer::Instance();
    // The state expected after any start: the channel table filled, every resource id at -1 and no
    // cube bound. It is checked on the running renderer and again after the restart.
    const auto expectFresh = [&renderer] {
        const std::uint8_t channels[WorldRenderer::kChannels] = {0, 1, 2, 3, 0, 0};
        EXPECT_TRUE(std::equal(channels, channels + WorldRenderer::kChannels, renderer.ChannelTable()));
        for (std::int32_t id : renderer.CurrentState().resourceIds) EXPECT_EQ(id, -1);
        for (GpuTexture* cube : renderer.CurrentState().textures) EXPECT_EQ(cube, nullptr);
    };
    expectFresh();
    {
        // The inner scope ends the face textures before live textures are counted, so the cube
        // alone accounts for the difference of one further down.
        CubeFaces cubeFaces;
        ASSERT_TRUE(cubeFaces.made);
        ASSERT_NE(renderer.CreateCubeTexture(cubeFaces.set, 6, 0), nullptr);
        // A new cube is entered in the current state as well as in its slot, which gives the
        // restart something to clear.
        EXPECT_EQ(renderer.CurrentState().textures[0], renderer.CubeTexture(0));
    }
    // The restart lets the cube go with everything else and remakes the rest.
    const int textures = headless::LiveTextures();
    renderer.Shutdown();
    ASSERT_TRUE(renderer.Init(g_displayObjects.device, g_displayObjects.backBuffer, g_displayObjects.depthSurface));
    EXPECT_EQ(headless::LiveTextures(), textures - 1);
    expectFresh();
}

TEST_F(WorldFrame, ScreenTexturesAndCaptureLists) {
    CaptureTexture* capture = nullptr;
    m_device->CreateCaptureTexture(&capture, {256, 256, 10, 0, 1});
    ASSERT_NE(capture, nullptr);
    // The handle is the base 0xFFFC0000 plus the list number.
    EXPECT_EQ(capture->Request(), 0xFFFC0001u) << "kind 10 reads capture list 1";
    m_device->ReleaseCaptureTexture(&capture);
    ScreenTextures& screen = ScreenTextures::Instance();
    // One row per entry: type, blend mode and state flags.
    const std::uint8_t expected[ScreenTextures::kEntries][3] = {
        {32, 0, 16}, {47, 0, 16}, {3, 5, 16}, {2, 5, 16}, {5, 0, 16}};
    for (int n = 0; n < ScreenTextures::kEntries; ++n) {
        TextureRecord* entry = screen.Entry(n);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(WorldRenderer::Instance().LookupTexture(0xFFFC0000u | n, 0), entry);
        EXPECT_EQ(entry->material.type, expected[n][0]);
        EXPECT_EQ(entry->material.blendMode, expected[n][1]);
        EXPECT_EQ(entry->material.stateFlags, expected[n][2]);
        EXPECT_EQ(entry->material.effectKey, 41);
    }
    EXPECT_NE(screen.Entry(0)->resource, nullptr) << "drawn from the render target";
    // The valid indices are 0 to 4, so 5 is the first one past the end and gets the no-capture
    // value.
    EXPECT_EQ(screen.GetCapture(5), ScreenTextures::kNoCapture);
}

TEST_F(WorldFrame, RecordPoolsAnswerNullWhenUsedUp) {
    RecordPools& pools = RecordPools::Instance();
    // The pools are shared and earlier tests may have moved the cursors, so counting starts from a
    // reset.
    pools.ResetCursors();
    const std::uint32_t count = pools.Count(3);
    ASSERT_EQ(count, 100u);
    std::uint8_t* first = static_cast<std::uint8_t*>(pools.Take(3));
    ASSERT_NE(first, nullptr);
    std::uint8_t* second = static_cast<std::uint8_t*>(pools.Take(3));
    EXPECT_EQ(second - first, 2256);
    // Two records are already out, and this takes 97 more, i from 2 to 98, for 99 in all. The
    // hundredth take is the one that fails.
    for (std::uint32_t i = 2; i + 1 < count; ++i) ASSERT_NE(pools.Take(3), nullptr) << i;
    EXPECT_EQ(pools.Take(3), nullptr) << "the cursor advances first: 99 records";
    EXPECT_EQ(pools.Take(8), nullptr);
    pools.ResetCursors();
    // A reset hands out the same memory again, so record pointers taken before it must no longer
    // be used.
    EXPECT_EQ(pools.Take(3), first);
}

TEST_F(WorldFrame, RecordsBySizeComeFromTheSmallestPoolWithRoomFirstOfEqualSizes) {
    RecordPools& pools = RecordPools::Instance();
    pools.ResetCursors();
    void* firstOf[RecordPools::kPools + 1] = {};
    // Notes the first record of each pool, counted from 1, so an address returned by TakeBySize
    // tells which pool it came from. The reset that follows makes those same records available
    // again.
    for (int pool = 1; pool <= RecordPools::kPools; ++pool) firstOf[pool] = pools.Take(pool);
    pools.ResetCursors();
    EXPECT_EQ(pools.TakeBySize(20), firstOf[5]);   // 24 bytes
    EXPECT_EQ(pools.TakeBySize(100), firstOf[6]);  // 112
    // Larger than the biggest record, 2256 bytes, so no pool can serve it.
    EXPECT_EQ(pools.TakeBySize(3000), nullptr);
    // 150 bytes: pool 1 (176), then pool 4 (176), pool 2 (192), pool 3 (2256) as each is used up.
    for (int pool : {1, 4, 2, 3}) {
        EXPECT_EQ(pools.TakeBySize(150), firstOf[pool]) << pool;
        // Empties the pool, so the next request for 150 bytes has to move on to the next pool in
        // the list.
        while (pools.Take(pool)) {
        }
    }
    // Pools 5 and 6 still have records, but at 24 and 112 bytes they are too small, so the answer
    // is null.
    EXPECT_EQ(pools.TakeBySize(150), nullptr);
    pools.ResetCursors();
}

}  // namespace
}  // namespace display_test
