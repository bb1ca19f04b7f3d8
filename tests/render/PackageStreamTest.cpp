// Dynamic packages: type-1 element streams, type-2 billboards and lines, and render buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/TaskList.h"
#include "render/DisplayFixture.h"
#include "render/RenderBuffer.h"
#include "render/RenderPackage.h"
#include "render/DrawList.h"
#include "render/DrawRecord.h"
#include "render/PipelineState.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"
#include "render/ShaderManager.h"
#include "render/WorldRenderer.h"

namespace {
using display_test::DisplayFixture;
namespace headless = platform::headless;

// Every word of the element carries the same tag, so a check of any one word tells which source
// element landed at a position.
StreamElement Element(float tag) {
    StreamElement e{};
    for (float& w : e.words) w = tag;
    return e;
}

// Shared base for the tests below: packages made through Create are remembered here and released
// before the device fixture comes down.
class DynamicPackageTest : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        device = RunningDevice();
    }
    void TearDown() override {
        // The loop passes the address of the vector's own entry. A test that releases a package
        // early must do it through that entry too, as this loop visits it again.
        for (RenderPackage*& package : packages) device->ReleasePackage(&package);
        DisplayFixture::TearDown();
    }

    // The handed-back pointer is a copy of the entry TearDown releases; it must not be used once
    // that entry has been released. The result is not checked here, so a test that needs a package
    // has to look for itself.
    RenderPackage* Create(std::int32_t type, const DynamicPackageDescriptor* descriptor) {
        RenderPackage* package = nullptr;
        device->CreatePackage(&package, type, descriptor);
        packages.push_back(package);
        return package;
    }

    // Reads the slot's memory as vertices. Billboards and lines share this 80-byte vertex, so both
    // kinds of test use it; the slot must exist, which takes a RebuildStream first.
    static const BillboardVertex* Vertices(const BufferSlot* slot) {
        return reinterpret_cast<const BillboardVertex*>(slot->memory);
    }

    DisplayDevice* device = nullptr;
    std::vector<RenderPackage*> packages;
};

// Checks that squares given as four elements are stored as two triangles of three, and that a
// write stays inside its model's region.
TEST_F(DynamicPackageTest, QuadLayoutExpandsEightElementsToTwelve) {
    // In order: 48 bytes an element, 4 models, 8 source elements a model, container 10, and the
    // layout.
    const DynamicPackageDescriptor descriptor{48, 4, 8, 10, PackageStream::kLayoutQuads};
    RenderPackage* package = Create(RenderPackage::kTypeDynamicStream, &descriptor);
    PackageStream* stream = package->Stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->ReservedPerModel(), 12u);  // 8 x 3/2
    EXPECT_EQ(package->GetContainerId(), 10);
    const BufferSlot* slot = stream->Slot();
    ASSERT_NE(slot, nullptr);
    // 4 models of 12 reserved elements at 48 bytes: 2304 bytes, sized for the expanded count and
    // not for the 8 given.
    EXPECT_EQ(slot->size, 4u * 12 * 48);

    StreamElement source[8];
    for (int i = 0; i < 8; ++i) source[i] = Element(static_cast<float>('A' + i));
    package->WriteStream(8, source, 10 << 10 | 1);
    // The write named the model by its full handle, container 10 and model 1, yet the count is
    // found under the bare model number. It is the 8 elements given, not the 12 stored.
    EXPECT_EQ(stream->ElementCount(1), 8u);
    // Model 1 starts after the 12 elements of model 0.
    const auto* out = reinterpret_cast<const StreamElement*>(slot->memory) + 12;
    // Each square's corners 0 1 2 3 are written as 0 1 2, 2 1 3: ABCD becomes ABC CBD and EFGH
    // becomes EFG GFH.
    const char expected[] = "ABCCBDEFGGFH";
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i].words[5], static_cast<float>(expected[i])) << i;
    ASSERT_EQ(slot->rangeCount, 1u);
    // The changed range is in bytes: model 1 begins at 12 x 48 = 576 and its 12 elements are as
    // long again.
    EXPECT_EQ(slot->ranges[0].start, 576u);
    EXPECT_EQ(slot->ranges[0].length, 576u);

    // More than the model reserved stops at its reservation; the next model is untouched.
    StreamElement many[20];
    // Twenty elements would expand to 30, while the model has room for 12.
    for (StreamElement& e : many) e = Element(9.0f);
    package->WriteStream(20, many, 10 << 10 | 0);
    // The count keeps what the caller asked for, even though the stored data was cut to the
    // reservation.
    EXPECT_EQ(stream->ElementCount(0), 20u);
    EXPECT_EQ(out[0].words[0], static_cast<float>('A'));
    // The last model's region ends the slot.
    package->WriteStream(20, many, 10 << 10 | 3);
    // Model 3 covers elements 36 to 47, so a full write must reach element 47 and end there.
    EXPECT_EQ(reinterpret_cast<const StreamElement*>(slot->memory)[47].words[0], 9.0f);
}

// Without a layout flag the elements are stored one for one, with no expansion of the reservation.
TEST_F(DynamicPackageTest, PlainLayoutCopiesUpToTheReservation) {
    const DynamicPackageDescriptor descriptor{48, 2, 3, 11, 0};
    RenderPackage* package = Create(RenderPackage::kTypeDynamicStream, &descriptor);
    StreamElement source[5];
    for (int i = 0; i < 5; ++i) source[i] = Element(static_cast<float>(i + 1));
    package->WriteStream(5, source, 11 << 10 | 1);
    const BufferSlot* slot = package->Stream()->Slot();
    const auto* out = reinterpret_cast<const StreamElement*>(slot->memory);
    // Model 1 starts at element 3. Of the source values 1 to 5 the first three fit, so elements 3
    // to 5 hold 1, 2 and 3.
    EXPECT_EQ(out[3].words[0], 1.0f);
    EXPECT_EQ(out[5].words[0], 3.0f);
    // One model is 3 x 48 = 144 bytes, which is both the offset of model 1 and the length written.
    EXPECT_EQ(slot->ranges[0].start, 144u);
    EXPECT_EQ(slot->ranges[0].length, 144u);
    // Without a slot (the 64 are a shared resource) writing only counts.
    PackageStream bare;
    // Having no slot is not a failure: the write answers true and the count is still kept.
    EXPECT_TRUE(bare.Write(5, source, 7));
    EXPECT_EQ(bare.ElementCount(7), 5u);
}

// Builds an item whose height grows twice as fast as its width, so swapped axes would show. A
// duration of 0 makes start and end time equal, the case where a growth rate cannot be had by
// division.
BillboardItem Billboard(float x, float w, float h, float grow, float duration) {
    BillboardItem item{};
    item.position[0] = x;
    item.position[1] = 2;
    item.position[2] = 3;
    item.vector1[0] = 0.5f;
    item.vector2[2] = -0.5f;
    item.startWidth = w;
    item.startHeight = h;
    item.endWidth = w + grow;
    item.endHeight = h + 2 * grow;
    item.colour[0] = 1.0f;
    item.colour[3] = 0.5f;
    item.colour2[2] = 1.0f;
    item.colour2[3] = 2.0f;  // clamps
    item.startTime = 1.0f;
    item.endTime = 1.0f + duration;
    return item;
}

// Follows billboards from block allocation through the rebuilt stream to the single vertices, then
// tries writes that must be refused or cut short.
TEST_F(DynamicPackageTest, BillboardsExpandToSixVerticesEach) {
    RenderPackage* package = Create(RenderPackage::kTypeDynamicModel, nullptr);
    DynamicModelTable* table = package->Models();
    ASSERT_NE(table, nullptr);
    std::uint16_t first = 0, second = 0;
    ASSERT_TRUE(package->AddDynamicModel(&first, {DynamicModelTable::kModeBillboards, 2, 0x10}));
    ASSERT_TRUE(package->AddDynamicModel(&second, {DynamicModelTable::kModeBillboards, 3, 0x11}));
    const std::uint32_t container = static_cast<std::uint32_t>(package->GetContainerId());
    EXPECT_EQ(first, container << 10 | 0);
    EXPECT_EQ(second, container << 10 | 1);
    // The first block's 2 billboards take 6 vertices each, so the second starts at 12 and its 3
    // billboards cover 18.
    EXPECT_EQ(table->FirstVertex(second), 12u);
    EXPECT_EQ(table->VertexCount(second), 18u);
    EXPECT_EQ(table->TextureId(second), 0x11u);
    // The blocks are added before this call because the slot is sized from them: (2 + 3) x 6 = 30
    // vertices of 80 bytes.
    ASSERT_TRUE(package->RebuildStream());
    const BufferSlot* slot = table->Slot();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->size, 30u * 80);
    EXPECT_EQ(WorldRenderer::Instance().FindDynamic(2, second), table);

    // The middle item has no duration; the other two have different positions, so the order of the
    // written items can be told.
    const BillboardItem items[3] = {Billboard(10, 2, 4, 1, 2), Billboard(20, 2, 4, 1, 0), Billboard(30, 1, 1, 0, 1)};
    table->WriteItems(0, 3, second, items);
    ASSERT_EQ(slot->rangeCount, 1u);
    EXPECT_EQ(slot->ranges[0].start, 12u * 80);
    // 3 items x 6 vertices x 80 bytes.
    EXPECT_EQ(slot->ranges[0].length, 1440u);
    const BillboardVertex* v = Vertices(slot) + 12;
    // Corner 0: (-w/2, h/2), growth (-gw, gh), uv (0, 0); gw = 1 x 0.5 / 2, gh = 2 x 0.5 / 2.
    EXPECT_EQ(v[0].offset[0], -1.0f);
    EXPECT_EQ(v[0].offset[1], 2.0f);
    EXPECT_EQ(v[0].growth[0], -0.25f);
    EXPECT_EQ(v[0].growth[1], 0.5f);
    // The last vertex is the corner opposite the first: both offsets change sign and the texture
    // coordinates reach (1, 1).
    EXPECT_EQ(v[5].offset[0], 1.0f);
    EXPECT_EQ(v[5].offset[1], -2.0f);
    EXPECT_EQ(v[5].uv[0], 1.0f);
    EXPECT_EQ(v[5].uv[1], 1.0f);
    EXPECT_EQ(v[1].uv[1], 1.0f);
    // The second triangle starts on the corner where the first one ended.
    EXPECT_EQ(v[3].offset[0], v[2].offset[0]);
    EXPECT_EQ(v[0].position[0], 10.0f);
    EXPECT_EQ(v[0].vector1[0], 0.5f);
    EXPECT_EQ(v[0].vector2[2], -0.5f);
    // Packed as alpha, red, green, blue from the top byte. Alpha 0.5 x 255 = 127.5 is cut to 0x7F,
    // not rounded up; red is full.
    EXPECT_EQ(v[0].colour, 0x7FFF0000u);
    // Full blue, and an alpha of 2.0 held at 0xFF instead of spilling into other bits.
    EXPECT_EQ(v[0].colour2, 0xFF0000FFu);
    // The two floats are the start time and the end time, 1 and 1 + 2.
    EXPECT_EQ(v[0].floats[0], 1.0f);
    EXPECT_EQ(v[0].floats[1], 3.0f);
    EXPECT_EQ(v[0].offset[2], 0.0f);
    // Zero duration: no growth.
    EXPECT_EQ(v[6].growth[0], 0.0f);
    EXPECT_EQ(v[6].growth[1], 0.0f);
    EXPECT_EQ(v[12].position[0], 30.0f);

    // Items past the model's count are not written; neither are lines in a billboard package.
    table->WriteItems(2, 5, second, items);
    // The write starts at item 2 of a block of 3, so one of the five items fits: items[0], with x
    // = 10, replaces the one at x = 30.
    EXPECT_EQ(v[12].position[0], 10.0f);
    EXPECT_EQ(Vertices(slot)[30 - 1].position[0], 10.0f);  // the last vertex of the slot
    std::uint16_t line = 0;
    // A refused block sets the handle to 0xFFFF and adds no vertices, so the total below stays at
    // 30.
    EXPECT_FALSE(package->AddDynamicModel(&line, {DynamicModelTable::kModeLines, 4, 0x12}));
    EXPECT_EQ(line, 0xFFFF);
    EXPECT_EQ(table->TotalVertices(), 30u);
    const LineItem lines[1] = {};
    table->WriteItems(0, 1, first, lines);
    EXPECT_EQ(Vertices(slot)[0].uv[0], 0.0f);
}

// Checks the two-vertex form of a line and how its value is brought down to sixteen bits.
TEST_F(DynamicPackageTest, LinesWriteTwoVerticesWithTheTruncatedValue) {
    RenderPackage* package = Create(RenderPackage::kTypeDynamicModel, nullptr);
    DynamicModelTable* table = package->Models();
    std::uint16_t handle = 0;
    ASSERT_TRUE(package->AddDynamicModel(&handle, {DynamicModelTable::kModeLines, 3, 0x20}));
    ASSERT_TRUE(package->RebuildStream());
    LineItem items[3] = {};
    // The value is cut toward zero to a 32-bit integer and its low half is then read as signed:
    // -3.9 gives -3, and 70000 - 65536 gives 4464.
    const float values[3] = {-3.9f, 70000.9f, 1e20f};
    for (int i = 0; i < 3; ++i) {
        items[i].position[0] = static_cast<float>(i);
        items[i].colour[1] = 1.0f;
        items[i].colour2[0] = 1.0f;
        items[i].colour2[3] = 1.0f;
        items[i].floats[0] = 5.0f;
        items[i].floats[1] = 6.0f;
        items[i].value = values[i];
    }
    table->WriteItems(0, 3, handle, items);
    const BufferSlot* slot = table->Slot();
    // Each line is two vertices of 80 bytes, so three lines make 480 bytes.
    EXPECT_EQ(slot->ranges[0].length, 3u * 160);
    const BillboardVertex* v = Vertices(slot);
    EXPECT_EQ(v[0].colour, 0x0000FF00u);
    // The two ends of a line differ: the first has zero second colour, growth and texture
    // coordinates, while the second carries the item's second colour, the value and 255 in both
    // coordinates.
    EXPECT_EQ(v[0].colour2, 0u);
    EXPECT_EQ(v[0].growth[0], 0.0f);
    EXPECT_EQ(v[0].uv[0], 0.0f);
    EXPECT_EQ(v[1].colour, 0x0000FF00u);
    EXPECT_EQ(v[1].colour2, 0xFFFF0000u);
    EXPECT_EQ(v[1].growth[0], -3.0f);
    EXPECT_EQ(v[1].uv[0], 255.0f);
    EXPECT_EQ(v[1].uv[1], 255.0f);
    EXPECT_EQ(v[1].floats[1], 6.0f);
    EXPECT_EQ(v[1].position[0], 0.0f);
    EXPECT_EQ(v[3].growth[0], 4464.0f);  // 70000 as a 16-bit integer
    EXPECT_EQ(v[5].growth[0], -1.0f);    // saturated to 0x7FFFFFFF, low half 0xFFFF
}

// Numbers 0, 1 and 2 are handed out in turn; freeing 1 leaves a gap below 3, and the next table
// fills it.
TEST_F(DynamicPackageTest, DynamicModelTablesTakeTheLowestFreeNumber) {
    RenderPackage* a = Create(RenderPackage::kTypeDynamicModel, nullptr);
    RenderPackage* b = Create(RenderPackage::kTypeDynamicModel, nullptr);
    RenderPackage* c = Create(RenderPackage::kTypeDynamicModel, nullptr);
    EXPECT_EQ(a->GetContainerId(), 0);
    EXPECT_EQ(b->GetContainerId(), 1);
    EXPECT_EQ(c->GetContainerId(), 2);
    // Released through the fixture's entry and not through b, so that TearDown sees what the call
    // left there. b must not be used from here on.
    device->ReleasePackage(&packages[1]);
    RenderPackage* d = Create(RenderPackage::kTypeDynamicModel, nullptr);
    EXPECT_EQ(d->GetContainerId(), 1);
}

// ---- Render buffers -------------------------------------------------------------------------------------

class RecordingSink : public RenderBufferDrawSink, public RenderBufferCallback {
public:
    // Keeps a copy of the draw, so the checks can run after DrawItem has returned; the view is
    // ignored.
    void QueueRenderBufferDraw(RenderView&, const RenderBufferDraw& draw) override { draws.push_back(draw); }
    void OnRenderBufferFrame(RenderBuffer* buffer) override { frames.push_back(buffer); }
    std::vector<RenderBufferDraw> draws;
    std::vector<RenderBuffer*> frames;
};

class RenderBufferTest : public DynamicPackageTest {
protected:
    // The task list comes before the manager, which relies on it when a buffer is released.
    void SetUp() override {
        DynamicPackageTest::SetUp();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        manager = CreateService<RenderBufferManager>(ServiceId::RenderBufferManager);
    }
    void TearDown() override {
        // The manager goes first because releasing a buffer leaves its package to a later task
        // run. The list is then emptied while the device still exists, and destroyed last.
        ServiceTable::Destroy(ServiceId::RenderBufferManager);
        while (!tasks->IsEmpty()) tasks->Run();
        ServiceTable::Destroy(ServiceId::TaskList);
        // A sink installed by a test is a local of that test's body and has ended by now, so the
        // pointer must not stay installed for the next test.
        RenderBufferDrawSink::Install(nullptr);
        DynamicPackageTest::TearDown();
    }
    // Counts occupied package slots on the device, which shows whether a released buffer's package
    // is still waiting for its task.
    int LivePackages() const {
        int n = 0;
        for (int slot = 0; slot < DisplayDevice::kMaxPackages; ++slot) n += device->Package(slot) != nullptr;
        return n;
    }

    TaskList* tasks = nullptr;
    RenderBufferManager* manager = nullptr;
};

// Buffers take slots in order and the slot number becomes the container, which ties the limit on
// buffers to the handles of their items.
TEST_F(RenderBufferTest, SlotsGiveContainersAndTheFortyFifthIsRefused) {
    RenderBuffer* buffers[RenderBufferManager::kSlots] = {};
    for (RenderBuffer*& buffer : buffers) {
        ASSERT_NE(manager->Create(&buffer, 48, 8, 4, 0), nullptr);
    }
    EXPECT_EQ(buffers[0]->ItemHandle(3), 0x0003);
    // The handle is the container shifted left by ten, plus the item: 2 << 10 | 3 = 0x0803.
    EXPECT_EQ(buffers[2]->ItemHandle(3), 0x0803);
    EXPECT_EQ(buffers[43]->Container(), 43);
    headless::ClearDebugLog();
    // Starts as a non-null value so that the check below proves a refused Create clears the
    // pointer.
    RenderBuffer* extra = reinterpret_cast<RenderBuffer*>(1);
    EXPECT_EQ(manager->Create(&extra, 48, 8, 4, 0), nullptr);
    EXPECT_EQ(extra, nullptr);
    EXPECT_NE(headless::DebugLog().find("all 44"), std::string::npos);
    // Unusable arguments fail Init.
    manager->Release(&buffers[5]);
    // Slot 5 was freed just before, so these calls fail for their item counts and not for want of
    // a slot. 2000 items would not fit the ten item bits of a handle.
    EXPECT_EQ(manager->Create(&extra, 48, -1, 4, 0), nullptr);
    EXPECT_EQ(manager->Create(&extra, 48, 2000, 4, 0), nullptr);
    // A buffer that failed to initialise leaves its slot empty.
    EXPECT_EQ(manager->Slot(5), nullptr);
}

TEST_F(RenderBufferTest, SetItemStoresTheSharedElementsForTheItem) {
    RenderBuffer* buffer = nullptr;
    // This one takes container 0, so the buffer under test gets container 1 and its handles differ
    // from its bare item numbers.
    manager->Create(&buffer, 48, 4, 3, 0);
    RenderBuffer* second = nullptr;
    manager->Create(&second, 48, 4, 3, 0);
    // The array is static and shared by the buffers: it must be filled before SetItem, which
    // copies from it into the item's region.
    StreamElement* shared = RenderBuffer::GetDescriptor();
    for (int i = 0; i < 3; ++i) shared[i] = Element(static_cast<float>(i + 1));
    second->SetItem(2, 3);
    EXPECT_EQ(second->ItemValue(2), 3u);
    const PackageStream* stream = second->Package()->Stream();
    EXPECT_EQ(stream->ElementCount(1 << 10 | 2), 3u);
    const auto* out = reinterpret_cast<const StreamElement*>(stream->Slot()->memory);
    // Item 2 starts at element 2 x 3 = 6, and its three elements end at 8.
    EXPECT_EQ(out[6].words[0], 1.0f);
    EXPECT_EQ(out[8].words[0], 3.0f);
    // An item past the count does nothing.
    second->SetItem(4, 2);
    // With 4 items the valid numbers are 0 to 3, so 4 and -1 lie just outside on either side.
    // Neither may land on item 0, and reading the value of item 4 gives 0.
    second->SetItem(-1, 2);
    EXPECT_EQ(stream->ElementCount(1 << 10 | 0), 0u);
    EXPECT_EQ(second->ItemValue(4), 0u);
}

// Release has two stages: the caller's pointer and the manager's slot are cleared at once, while
// the package lives until the task list runs.
TEST_F(RenderBufferTest, ReleaseFreesTheSlotAtOnceAndThePackageOnALaterTaskRun) {
    RenderBuffer* buffer = nullptr;
    manager->Create(&buffer, 48, 4, 3, 0);
    EXPECT_EQ(LivePackages(), 1);
    manager->Release(&buffer);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(manager->Slot(0), nullptr);
    // The package still counts here, as its release has been queued but not run.
    EXPECT_EQ(LivePackages(), 1);
    tasks->Run();
    EXPECT_EQ(LivePackages(), 0);
    EXPECT_TRUE(tasks->IsEmpty());
    // The slot is taken again at once.
    RenderBuffer* again = nullptr;
    manager->Create(&again, 48, 4, 3, 0);
    EXPECT_EQ(again->Container(), 0);
}

TEST_F(RenderBufferTest, FrameCallbackAndItemDraws) {
    RecordingSink sink;
    RenderBufferDrawSink::Install(&sink);
    RenderBuffer* buffer = nullptr;
    manager->Create(&buffer, 48, 4, 3, 0);
    // The variable is reused on purpose: the first buffer stays with the manager in container 0,
    // and the test goes on with container 1.
    manager->Create(&buffer, 48, 4, 3, 0);
    buffer->SetFrameCallback(&sink);
    device->DrawFrame();
    // Two buffers exist, but one has a callback, so a frame makes one call.
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0], buffer);

    RenderView* view = nullptr;
    device->CreateView(&view, nullptr);
    ASSERT_NE(view, nullptr);
    buffer->SetItem(1, 2);
    Mat44 matrix = Mat44::Identity();
    buffer->DrawItem(1, matrix, view);
    // Item 9 is past the 4 items and draws nothing, which is why two draws are counted below and
    // not three.
    buffer->DrawItem(9, matrix, view);
    buffer->SetTexture(0x1F0016);
    buffer->DrawItem(1, matrix, view);
    ASSERT_EQ(sink.draws.size(), 2u);
    EXPECT_EQ(sink.draws[0].modelHandle, 0x0401);
    // The value sent with the draw is the element count given to SetItem.
    EXPECT_EQ(sink.draws[0].value, 2u);
    EXPECT_EQ(sink.draws[0].dynamicDescriptor, buffer->Package()->Stream());
    // The buffer's texture goes with each item draw once set.
    EXPECT_EQ(sink.draws[0].texture, 0u);
    EXPECT_EQ(sink.draws[1].texture, 0x1F0016u);
    device->ReleaseView(&view);
}

// What a view's list holds this frame: each entry's record and the geometry it draws.
struct QueuedPart {
    // Both pointers are borrowed from the view's list and hold for the frame they were read in.
    const PartDrawRecord* record;
    const PartGeometry* geometry;
};
// The entry of a model handle; null when none.
const QueuedPart* Find(const std::vector<QueuedPart>& parts, std::uint16_t handle) {
    // Answers a pointer into the caller's vector, which must outlive it; with several entries for
    // one handle the first is taken.
    for (const QueuedPart& q : parts)
        if (q.record->modelHandle == handle) return &q;
    return nullptr;
}
// Flattens one list of the view and reads each entry's owner as its record and its part's data as
// the geometry. The casts fit lists holding part draws, as the tests here submit them; list 0 is
// read as opaque and list 2 as transparent.
std::vector<QueuedPart> Queued(RenderView* view, int list) {
    std::uint32_t count = 0;
    const FlatEntry* flat = view->GetViewRenderer().List(list)->Flatten(&count);
    std::vector<QueuedPart> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        out.push_back({static_cast<const PartDrawRecord*>(flat[i].owner),
                       static_cast<const PartGeometry*>(flat[i].part->data)});
    }
    return out;
}

// Without a sink installed, item draws go through scene submission into the view's list, where
// their geometry can be compared with each buffer's kind.
TEST_F(RenderBufferTest, ItemDrawsReachTheViewThroughSceneSubmission) {
    RenderView* view = nullptr;
    device->CreateView(&view, nullptr);
    RenderBuffer* plain = nullptr;
    manager->Create(&plain, 48, 4, 6, 0);
    RenderBuffer* quads = nullptr;
    manager->Create(&quads, 48, 4, 8, PackageStream::kLayoutQuads);
    // Each further kind in its own buffer (containers 2-4), item 0 of 7 elements.
    const std::uint32_t kinds[] = {1, PackageStream::kLayoutTriangles, 5};
    RenderBuffer* others[3] = {};
    for (int k = 0; k < 3; ++k) {
        // One item per buffer, so these handles are just the container bits: 0x0800, 0x0C00 and
        // 0x1000.
        ASSERT_NE(manager->Create(&others[k], 48, 1, 8, kinds[k]), nullptr);
        EXPECT_EQ(others[k]->Kind(), kinds[k]);
        others[k]->SetItem(0, 7);
    }
    plain->SetItem(2, 5);
    quads->SetItem(1, 8);
    quads->SetTexture(0x1F0016);
    const Mat44 placed = Mat44::Translation(1.0f, 2.0f, 3.0f);
    plain->DrawItem(2, placed, view);
    quads->DrawItem(1, placed, view);
    // Item 3 was never set, so two items here and one from each further buffer make the five
    // entries.
    plain->DrawItem(3, placed, view);  // no elements: nothing
    for (RenderBuffer* other : others) other->DrawItem(0, placed, view);
    const std::vector<QueuedPart> opaque = Queued(view, 0);
    ASSERT_EQ(opaque.size(), 5u);
    struct Expect {
        std::uint16_t handle;
        std::int32_t base;
        std::uint32_t vertices, primitives;
        platform::PrimitiveType primitive;
    };
    // Each item draws as its buffer's kind: kind 0 a strip (the water's bands); 8 squares'
    // elements become 12, two triangles a square; 1 a line strip, 3 a list, 5 a line list.
    const Expect expected[] = {{0x0002, 2 * 6, 5, 3, platform::PrimTriangleStrip},
                               {0x0401, 12, 12, 4, platform::PrimTriangleList},
                               {0x0800, 0, 7, 6, platform::PrimLineStrip},
                               {0x0C00, 0, 7, 2, platform::PrimTriangleList},
                               {0x1000, 0, 7, 3, platform::PrimLineList}};
    // The base vertex is the item times its reservation: 2 x 6 and 1 x 12. Primitives follow from
    // the vertices: a strip of 5 gives 5 - 2 = 3, a list of 12 gives 4, a line strip of 7 gives 6,
    // and lists of 7 drop the remainder, 7 / 3 = 2 and 7 / 2 = 3.
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.handle);
        const QueuedPart* found = Find(opaque, e.handle);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->record->kind, static_cast<std::uint32_t>(kRecordGeometry));
        EXPECT_EQ(found->record->effectId, 10u);
        // The translation sits in the last row of the matrix, so this is its z.
        EXPECT_EQ(found->record->world.m[3][2], 3.0f);
        EXPECT_EQ(found->geometry->baseVertex, e.base);
        EXPECT_EQ(found->geometry->vertexCount, e.vertices);
        EXPECT_EQ(found->geometry->primitiveType, static_cast<std::uint32_t>(e.primitive));
        EXPECT_EQ(found->geometry->primitiveCount, e.primitives);
        EXPECT_EQ(found->geometry->buffer, e.handle);
        StreamRecord stream{};
        ASSERT_TRUE(WorldRenderer::Instance().FindStream(e.handle, RenderPackage::kTypeDynamicStream, &stream));
        EXPECT_NE(stream.vertexBuffer, nullptr);
    }
    for (RenderBuffer*& other : others) manager->Release(&other);
    EXPECT_EQ(Find(opaque, 0x0002)->geometry->buffer, 0x0002);
    // Without a texture of its own an item takes the generic one (skipped by the scene's passes).
    EXPECT_EQ(Find(opaque, 0x0002)->geometry->textureHandle, WorldRenderer::kGenericTextureId);
    EXPECT_EQ(Find(opaque, 0x0401)->geometry->textureHandle, 0x1F0016u);
    StreamRecord plainStream{}, quadStream{};
    WorldRenderer::Instance().FindStream(0x0002, RenderPackage::kTypeDynamicStream, &plainStream);
    WorldRenderer::Instance().FindStream(0x0401, RenderPackage::kTypeDynamicStream, &quadStream);
    EXPECT_EQ(plainStream.vertexBuffer, plain->Package()->Stream()->Slot()->buffer);
    // Each buffer's package has its own slot, so two containers never resolve to the same vertex
    // buffer here.
    EXPECT_NE(plainStream.vertexBuffer, quadStream.vertexBuffer);
    // Drawing an item binds its slot's stream with the declaration of its 48-byte vertices,
    // whose float4 at byte 32 is their colour.
    RendererPipelineBindings bindings;
    // Clears the bound declaration first, so the one found below can only have come from the
    // stream lookup.
    ASSERT_EQ(platform::SetVertexDeclaration(g_displayObjects.device, nullptr), platform::kDisplayOk);
    bindings.LookupModelStream(0x0002, RenderPackage::kTypeDynamicStream);
    EXPECT_TRUE(bindings.LookupBoundDeclaration());
    EXPECT_EQ(platform::headless::BoundDeclaration(),
              WorldRenderer::Instance().DeclarationAt(WorldRenderer::kDeclColouredModel));
    device->ReleaseView(&view);
}

class ParticleTest : public DynamicPackageTest {
protected:
    void SetUp() override {
        DynamicPackageTest::SetUp();
        device->CreateView(&view, nullptr);
    }
    void TearDown() override {
        // The switch lives in the shared shader manager and outlasts the test, so it is put back
        // on here for the tests that follow.
        ShaderManager::Instance().SetParticlesEnabled(1);
        device->ReleaseView(&view);
        DynamicPackageTest::TearDown();
    }
    // Restarts the three lists directly, without drawing a frame, so that earlier submissions
    // cannot be mistaken for new ones.
    void NewFrame() {
        for (int i = 0; i < 3; ++i) view->GetViewRenderer().List(i)->BeginFrame();
    }
    RenderView* view = nullptr;
};

TEST_F(ParticleTest, BlocksOfTheDynamicModelTableBecomeParticleRecords) {
    RenderPackage* billboards = Create(RenderPackage::kTypeDynamicModel, nullptr);
    RenderPackage* lines = Create(RenderPackage::kTypeDynamicModel, nullptr);
    std::uint16_t first = 0, second = 0, line = 0;
    // The first block is there to push the second one to vertex 12, which makes a wrong base
    // vertex visible.
    ASSERT_TRUE(billboards->AddDynamicModel(&first, {DynamicModelTable::kModeBillboards, 2, 0x10}));
    ASSERT_TRUE(billboards->AddDynamicModel(&second, {DynamicModelTable::kModeBillboards, 3, 0x11}));
    ASSERT_TRUE(lines->AddDynamicModel(&line, {DynamicModelTable::kModeLines, 4, 0x12}));
    ASSERT_TRUE(billboards->RebuildStream());
    ASSERT_TRUE(lines->RebuildStream());

    // The submission names a time and a block; the item count, texture and kind come from the
    // table behind the handle.
    view->SubmitParticles({2.5f, second});
    view->SubmitParticles({0.5f, line});
    // Particles go to the transparent list and leave the opaque one alone.
    EXPECT_TRUE(Queued(view, 0).empty());
    const std::vector<QueuedPart> transparent = Queued(view, 2);
    ASSERT_EQ(transparent.size(), 2u);
    struct Expect {
        std::uint16_t handle;
        std::uint32_t effect;
        float time;
        std::int32_t base;
        std::uint32_t vertices, primitive, count, texture;
    };
    // 3 billboards give 18 vertices and 6 triangles from vertex 12, drawn with effect 44; 4 lines
    // give 8 vertices and 4 line primitives from vertex 0, with effect 45.
    const Expect expected[] = {{second, 44, 2.5f, 12, 18, platform::PrimTriangleList, 6, 0x11},
                               {line, 45, 0.5f, 0, 8, platform::PrimLineList, 4, 0x12}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.effect);
        const QueuedPart* found = Find(transparent, e.handle);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->record->kind, static_cast<std::uint32_t>(kRecordParticles));
        EXPECT_EQ(found->record->effectId, e.effect);
        EXPECT_EQ(found->record->time, e.time);
        EXPECT_EQ(found->geometry->baseVertex, e.base);
        EXPECT_EQ(found->geometry->vertexCount, e.vertices);
        EXPECT_EQ(found->geometry->primitiveType, e.primitive);
        EXPECT_EQ(found->geometry->primitiveCount, e.count);
        EXPECT_EQ(found->geometry->textureHandle, e.texture);
        EXPECT_EQ(found->geometry->buffer, e.handle);
        // The rest of the record: placed at the origin, scale 1, alpha 1, every other byte zero.
        const PartDrawRecord& r = *found->record;
        EXPECT_EQ(r.viewId, static_cast<std::uint32_t>(view->Index()));
        EXPECT_EQ(r.textureVariant, 0u);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(r.world.m[i][j], i == j ? 1.0f : 0.0f);
        EXPECT_EQ(r.scale.x, 1.0f);
        EXPECT_EQ(r.scale.y, 1.0f);
        EXPECT_EQ(r.scale.z, 1.0f);
        EXPECT_EQ(r.scale.w, 0.0f);
        EXPECT_EQ(r.flags, 0u);
        EXPECT_EQ(r.alpha, 1.0f);
        // Joined by OR so that one check catches a stray bit in any of the four.
        EXPECT_EQ(r.reserved[0] | r.reserved[1] | r.range[0] | r.range[1], 0u);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&r);
        // The offset just behind the last range word; from there to the end of the record every
        // byte is compared, padding included.
        const std::size_t tail = reinterpret_cast<const unsigned char*>(r.range + 2) - bytes;
        for (std::size_t b = tail; b < sizeof r; ++b)
            EXPECT_EQ(bytes[b], 0u) << "tail byte " << b;
        ASSERT_NE(r.part, nullptr);
        EXPECT_EQ(r.part->data, found->geometry);
        EXPECT_EQ(found->geometry->set, nullptr);
        EXPECT_EQ(found->geometry->minIndex | found->geometry->startIndex | found->geometry->indexed, 0u);
        EXPECT_EQ(found->geometry->texture, nullptr);
        EXPECT_EQ(found->geometry->source, nullptr);
    }

    // The drawer finds each block's vertices in its package's buffer slot.
    StreamRecord stream{};
    ASSERT_TRUE(WorldRenderer::Instance().FindStream(second, RenderPackage::kTypeDynamicModel, &stream));
    ASSERT_NE(billboards->Models()->Slot()->buffer, nullptr);
    EXPECT_EQ(stream.vertexBuffer, billboards->Models()->Slot()->buffer);
    // Particle vertices are already written out in drawing order, so there is no index buffer.
    EXPECT_EQ(stream.indexBuffer, nullptr);

    // Dropped: particles switched off, a removed block, a container with no particle store.
    NewFrame();
    ShaderManager::Instance().SetParticlesEnabled(0);
    view->SubmitParticles({1.0f, second});
    // Back on before the next two submissions, so that each of them is dropped for its own reason
    // and not because of the switch.
    ShaderManager::Instance().SetParticlesEnabled(1);
    billboards->RemoveDynamicModel(first);
    view->SubmitParticles({1.0f, first});
    // Container 40 has no dynamic model table, so the handle leads nowhere and the submission is
    // dropped.
    view->SubmitParticles({1.0f, static_cast<std::uint16_t>(40 << 10)});
    EXPECT_TRUE(Queued(view, 2).empty());
}

}  // namespace
