// Resource tables and the objects behind their handles: block and entry numbering, checked
// lookups, id reuse past 65,536; device-side creation by kind; buffer writes and their lock
// modes; restore after a reset; stream look-up by model handle.
#include <gtest/gtest.h>

#include <vector>

#include "DisplayFixture.h"
#include "render/ResourceObjects.h"
#include "render/TextureImage.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"
#include "render/kit/TextureImageWriter.h"
#include "kit/DrawTrace.h"

namespace display_test {
namespace {

using namespace platform;

// Tests tables that hand out 32-bit handles, with the block number in the high half and the entry
// number in the low half, and the textures, buffers and effects kept in them. Plain tables hold
// this counter type, whose static totals show when a table deletes or restores an object. The
// device tests create records in blocks, write to them and take them through release and restore.
// Their fixture empties the shared tables after each test. The decoder tests build image bytes by
// hand and damage one byte at a time.
struct Counted {
    static int live;
    static int restored;
    Counted() { ++live; }
    ~Counted() { --live; }
    void Restore() { ++restored; }
};
// Shared by all tests in the process, so a test that checks it relies on earlier ones having
// deleted every object they made.
int Counted::live = 0;
int Counted::restored = 0;

TEST(ResourceTable, BlocksAndEntriesCountUpAndFreedHandlesLookUpNull) {
    ResourceTable<Counted> table("test table");
    // Started at a value no call should return here, so an id that was never written would show.
    std::uint32_t a = 99, b = 99, c = 99;
    ASSERT_TRUE(table.NewBlock(&a));
    ASSERT_TRUE(table.NewBlock(&b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    table.FreeBlock(0);
    ASSERT_TRUE(table.NewBlock(&c));
    // The freed number 0 is not handed out again while unused numbers remain, so an old handle
    // does not suddenly find a new object.
    EXPECT_EQ(c, 2u);

    ResourceHandle h[3];
    auto* first = new Counted();
    // On success the table owns the object: Free, FreeBlock and Clear delete it.
    ASSERT_TRUE(table.Add(b, first, &h[0]));
    ASSERT_TRUE(table.Add(b, new Counted(), &h[1]));
    table.Free(h[0]);
    ASSERT_TRUE(table.Add(b, new Counted(), &h[2]));
    // Block 1 in the high 16 bits, entries counting up in the low 16. The freed entry 0 is not
    // reused: the third object gets entry 2.
    EXPECT_EQ(h[0], 0x00010000u);
    EXPECT_EQ(h[1], 0x00010001u);
    EXPECT_EQ(h[2], 0x00010002u);
    EXPECT_EQ(table.Lookup(h[0]), nullptr);
    EXPECT_NE(table.Lookup(h[1]), nullptr);
    // Three objects were added and freeing the first handle deleted one.
    EXPECT_EQ(Counted::live, 2);
    // Checked look-ups: no block, no entry, a freed block.
    EXPECT_EQ(table.Lookup(0x00050000u), nullptr);
    EXPECT_EQ(table.Lookup(0x00010003u), nullptr);
    EXPECT_EQ(table.Lookup(0x00000000u), nullptr);
    ResourceHandle refused = 0;
    Counted orphan;  // block 0 is freed: refused, the object stays with the caller
    EXPECT_FALSE(table.Add(0, &orphan, &refused));
    // A refused add overwrites the output, so the caller is not left with a stale or zero handle,
    // and zero is a possible handle.
    EXPECT_EQ(refused, kNoResource);
    Counted::restored = 0;
    table.RestoreAll();
    // The two objects still in block 1; the refused one is not reached.
    EXPECT_EQ(Counted::restored, 2);
    table.FreeBlock(b);
    EXPECT_EQ(Counted::live, 1);  // the orphan
    EXPECT_EQ(table.Lookup(h[1]), nullptr);
}

TEST(ResourceTable, PastSixtyFiveThousandFreedIdsAreReusedOldestFirstElseRefused) {
    ResourceTable<Counted> table("test table");
    std::uint32_t id = 0;
    // 0x10000 blocks use up every 16-bit number, so the last one is 0xFFFF and the next request
    // has to fail.
    for (std::uint32_t i = 0; i < 0x10000; ++i) ASSERT_TRUE(table.NewBlock(&id));
    EXPECT_EQ(id, 0xFFFFu);
    EXPECT_FALSE(table.NewBlock(&id));
    EXPECT_EQ(id, kNoBlock);
    // Freed in this order on purpose: 700 coming back before 5 shows a queue, not a search for the
    // lowest free number.
    table.FreeBlock(700);
    table.FreeBlock(5);
    ASSERT_TRUE(table.NewBlock(&id));
    EXPECT_EQ(id, 700u);
    ASSERT_TRUE(table.NewBlock(&id));
    EXPECT_EQ(id, 5u);
    // Both freed numbers are in use again, so the table is full once more.
    EXPECT_FALSE(table.NewBlock(&id));

    // Entries the same way inside one block.
    ResourceHandle handle = 0;
    // Uses block 5, the one reopened just above, and fills it to its last entry number.
    for (std::uint32_t i = 0; i < 0x10000; ++i) ASSERT_TRUE(table.Add(5, new Counted(), &handle));
    auto* extra = new Counted();
    // The refused object still belongs to the test, which is why the same pointer can be added
    // again below.
    EXPECT_FALSE(table.Add(5, extra, &handle));
    // Frees one entry in the middle of the full block, leaving 42 as the sole number that can be
    // given out.
    table.Free(MakeResourceHandle(5, 42));
    ASSERT_TRUE(table.Add(5, extra, &handle));
    EXPECT_EQ(handle, MakeResourceHandle(5, 42));
    // Has to delete the 65,536 objects in the block, including the one added last.
    table.Clear();
    EXPECT_EQ(Counted::live, 0);
}

// Runs the records against the headless device. The block helpers ask the renderer for its current
// blocks each time, so records created through them share the renderer's own tables.
class ResourceObjects : public DisplayFixture {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    // The tables outlive a single test, so they are emptied before the base class tears down;
    // otherwise records and the device objects they hold would carry over.
    void TearDown() override {
        ResourceTables::ClearAll();
        DisplayFixture::TearDown();
    }
    std::uint32_t TextureBlock() { return WorldRenderer::Instance().Blocks().texture; }
    std::uint32_t VertexBlock() { return WorldRenderer::Instance().Blocks().vertex; }
};

TEST_F(ResourceObjects, TexturesAreCreatedByKind) {
    RunningDevice();
    // Taken as a baseline so that the count after the release can be compared without knowing what
    // the renderer itself keeps.
    const int defaultPoolBefore = headless::LiveDefaultPoolObjects();  // the renderer's own query
    ResourceHandle handle = kNoResource;
    // A render target sized -5 takes the back buffer's size.
    ResourceDesc target{};
    target.kind = ResourceDesc::kRenderTarget;
    target.width = ResourceDesc::kBackBufferSize;
    target.height = 128;
    TextureResource* resource = CreateTextureRecord(target, TextureBlock(), &handle);
    ASSERT_NE(resource, nullptr);
    // The placeholder is replaced in the stored description too, while the explicit height of 128
    // is left alone.
    EXPECT_EQ(resource->Desc().width, 640);
    TextureDesc desc{};
    ASSERT_EQ(GetTextureDesc(resource->Texture(), &desc), kDisplayOk);
    EXPECT_EQ(desc.width, 640u);
    EXPECT_EQ(desc.height, 128u);
    // No format was given, so this is the one a render target falls back to.
    EXPECT_EQ(desc.format, display_format::kX8R8G8B8);
    EXPECT_EQ(desc.usage, kUsageRenderTarget);
    EXPECT_NE(resource->Surface(), nullptr);
    EXPECT_EQ(ResourceTables::Textures().Lookup(handle), resource);

    // Kind 0 from an image: size, format and levels from the image, the bytes in every level.
    const std::vector<std::uint8_t> image =
        render_kit::WriteTextureImage({8, 4, display_format::kDxt1, 3, 0x40});
    // Width, height and format stay unset here, so the sizes checked below can come only from the
    // image.
    ResourceDesc fromImage{};
    fromImage.kind = ResourceDesc::kTexture;
    fromImage.source = image.data();
    fromImage.sourceSize = static_cast<std::uint32_t>(image.size());
    TextureResource* texture = CreateTextureRecord(fromImage, TextureBlock(), &handle);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(GetTextureDesc(texture->Texture(), &desc), kDisplayOk);
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.levels, 3u);
    EXPECT_EQ(desc.format, display_format::kDxt1);
    EXPECT_EQ(desc.pool, kPoolManaged);
    // 0x42 is the 0x40 passed to the writer plus the level number, so level 2 holds its own bytes.
    EXPECT_EQ(headless::TextureLevelBytes(texture->Texture(), 0, 2)[0], 0x42);
    // A second Create of a kind-0 texture that exists does nothing.
    const int creations = Count(DisplayCall::CreateTexture);
    EXPECT_EQ(texture->Create(), kDisplayOk);
    EXPECT_EQ(Count(DisplayCall::CreateTexture), creations);
    // Zeroes the contents and keeps the texture itself, checked on the smallest level.
    EXPECT_EQ(texture->Clear(), kDisplayOk);
    EXPECT_EQ(headless::TextureLevelBytes(texture->Texture(), 0, 2)[0], 0);

    // A broken image fails the creation and leaves nothing in the table.
    std::vector<std::uint8_t> broken(image.begin(), image.begin() + 130);
    // 130 bytes keep the 128-byte header intact but leave 2 bytes of pixels, where the first 8 x 4
    // level alone needs two 8-byte blocks.
    fromImage.source = broken.data();
    fromImage.sourceSize = static_cast<std::uint32_t>(broken.size());
    DisplayResult result = kDisplayOk;
    EXPECT_EQ(CreateTextureRecord(fromImage, TextureBlock(), &handle, &result), nullptr);
    EXPECT_LT(result, 0);
    // The variable still held the previous texture's handle, so the failure path must have reset
    // it.
    EXPECT_EQ(handle, kNoResource);

    // Depth surface, the device's surfaces, kind 5 and an unknown kind.
    ResourceDesc depth{};
    depth.kind = ResourceDesc::kDepthSurface;
    depth.width = 64;
    depth.height = 32;
    TextureResource* depthSurface = CreateTextureRecord(depth, TextureBlock(), &handle);
    ASSERT_NE(depthSurface, nullptr);
    SurfaceDesc surface{};
    ASSERT_EQ(GetSurfaceDesc(depthSurface->Surface(), &surface), kDisplayOk);
    // No format was asked for; a depth surface falls back to this one.
    EXPECT_EQ(surface.format, display_format::kD24S8);
    ResourceDesc back{};
    back.kind = ResourceDesc::kBackBuffer;
    TextureResource* backBuffer = CreateTextureRecord(back, TextureBlock(), &handle);
    ASSERT_NE(backBuffer, nullptr);
    // The record refers to the device's existing surface, so the pointers are the same and nothing
    // new is created.
    EXPECT_EQ(backBuffer->Surface(), g_displayObjects.backBuffer);
    ResourceDesc none{};
    TextureResource* empty = CreateTextureRecord(none, TextureBlock(), &handle);
    ASSERT_NE(empty, nullptr);
    // A description left at its defaults still gives a valid record, just with no texture behind
    // it. The unknown kind below, by contrast, gives no record.
    EXPECT_EQ(empty->Texture(), nullptr);
    ResourceDesc unknown{};
    unknown.kind = 9;
    EXPECT_EQ(CreateTextureRecord(unknown, TextureBlock(), &handle), nullptr);

    // Around a reset: render targets and surfaces go and come back, managed textures stay.
    for (TextureResource* each : {resource, texture, depthSurface, backBuffer}) each->ReleaseByKind();
    EXPECT_EQ(resource->Texture(), nullptr);
    EXPECT_EQ(backBuffer->Surface(), nullptr);
    EXPECT_NE(texture->Texture(), nullptr);
    // Back to the baseline: a device reset needs such objects released first, so one left over
    // would matter.
    EXPECT_EQ(headless::LiveDefaultPoolObjects(), defaultPoolBefore);
    // Works through the tables, and the records stay at the same addresses, so the pointers held
    // here remain valid.
    ResourceTables::RestoreAll();
    EXPECT_NE(resource->Texture(), nullptr);
    EXPECT_NE(depthSurface->Surface(), nullptr);
}

TEST_F(ResourceObjects, WholeDynamicWritesDiscardAndPartialOnesLockPlainly) {
    RunningDevice();
    // Filled with 7, while later writes use 9, so the two sources can be told apart after the
    // restore.
    const std::vector<std::uint8_t> source(64, 7);
    BufferDesc desc{};
    desc.length = 64;
    desc.copySize = 64;
    desc.source = source.data();
    desc.usageKind = BufferDesc::kDynamic;
    ResourceHandle handle = kNoResource;
    VertexBufferRecord* dynamic = CreateVertexBufferRecord(desc, VertexBlock(), &handle);
    ASSERT_NE(dynamic, nullptr);
    // The last byte shows that creation already copied the whole source into the buffer.
    EXPECT_EQ(headless::VertexBufferBytes(dynamic->Object())[63], 7);

    // The first two fields are the arguments of Write; the rest is what the lock call in the trace
    // must show.
    struct Case {
        std::int64_t offset;
        std::uint32_t size;
        std::uint32_t lockOffset, lockSize, flags;
    };
    // Discarding throws away the old contents, so a 32-byte write must not ask for it. An explicit
    // offset of 0 also locks plainly, even when all 64 bytes are written.
    const Case cases[] = {
        {VertexBufferRecord::kNoOffset, 64, 0, 64, kLockDiscard},  // whole, no offset
        {VertexBufferRecord::kNoOffset, 32, 0, 32, kLockNone},     // partial, no offset
        {0, 64, 0, 64, kLockNone},                                 // whole, with an offset
        {16, 8, 16, 8, kLockNone},
    };
    const std::vector<std::uint8_t> data(64, 9);
    for (const Case& c : cases) {
        // Without this, the search below would find the lock of an earlier write.
        headless::ClearDisplayTrace();
        ASSERT_EQ(dynamic->Write(data.data(), c.offset, c.size), kDisplayOk);
        const auto& lock = headless::DisplayTrace()[IndexOf(DisplayCall::LockVertexBuffer)];
        EXPECT_EQ(lock.args[0], c.lockOffset);
        EXPECT_EQ(lock.args[1], c.lockSize);
        EXPECT_EQ(lock.args[2], c.flags) << c.offset << " " << c.size;
    }
    // 60 + 8 is 68, beyond the 64 bytes of the buffer; the write fails with a negative result.
    EXPECT_LT(dynamic->Write(data.data(), 60, 8), 0) << "past the end";

    // A static buffer never discards.
    desc.usageKind = BufferDesc::kStatic;
    VertexBufferRecord* fixed = CreateVertexBufferRecord(desc, VertexBlock(), &handle);
    ASSERT_NE(fixed, nullptr);
    headless::ClearDisplayTrace();
    // The same call that made the dynamic buffer discard, so the difference comes from the usage
    // kind alone.
    ASSERT_EQ(fixed->Write(data.data(), VertexBufferRecord::kNoOffset, 64), kDisplayOk);
    EXPECT_EQ(headless::DisplayTrace()[IndexOf(DisplayCall::LockVertexBuffer)].args[2], kLockNone);

    // Index buffers lock whole, discarding when dynamic.
    desc.usageKind = BufferDesc::kDynamic;
    IndexBufferRecord* indices = CreateIndexBufferRecord(desc, WorldRenderer::Instance().Blocks().index, &handle);
    ASSERT_NE(indices, nullptr);
    headless::ClearDisplayTrace();
    // Just 12 of 64 bytes are written and the lock still discards, so unlike a vertex buffer the
    // size of the write plays no part.
    ASSERT_EQ(indices->Write(data.data(), 12), kDisplayOk);
    EXPECT_EQ(headless::DisplayTrace()[IndexOf(DisplayCall::LockIndexBuffer)].args[2], kLockDiscard);

    // Around a reset the dynamic buffer goes and comes back with the bytes last written.
    dynamic->ReleaseIfDynamic();
    fixed->ReleaseIfDynamic();
    EXPECT_EQ(dynamic->Object(), nullptr);
    EXPECT_NE(fixed->Object(), nullptr);
    dynamic->Restore();
    ASSERT_NE(dynamic->Object(), nullptr);
    // 9, not the 7 given at creation: the record keeps its own copy, and Write updates that copy
    // as well as the device buffer.
    EXPECT_EQ(headless::VertexBufferBytes(dynamic->Object())[20], 9);
    EXPECT_EQ(headless::VertexBufferBytes(dynamic->Object())[40], 9);

    // An unknown usage kind is refused.
    desc.usageKind = 2;
    DisplayResult result = kDisplayOk;
    EXPECT_EQ(CreateVertexBufferRecord(desc, VertexBlock(), &handle, &result), nullptr);
    // The result parameter carries the reason, since the returned pointer is simply null.
    EXPECT_EQ(result, kDisplayFail);
}

TEST_F(ResourceObjects, StreamsAndDynamicEntriesAreFoundByModelHandle) {
    RunningDevice();
    WorldRenderer& renderer = WorldRenderer::Instance();
    BufferDesc desc{};
    desc.length = 48;
    ResourceHandle vertices = kNoResource, indices = kNoResource;
    ASSERT_NE(CreateVertexBufferRecord(desc, VertexBlock(), &vertices), nullptr);
    ASSERT_NE(CreateIndexBufferRecord(desc, renderer.Blocks().index, &indices), nullptr);
    // Both streams use the same vertex buffer and differ in length and format, so the checks can
    // tell which entry was found.
    const StreamEntry streams[2] = {{vertices, 48, {48, 3}}, {vertices, 24, {24, 5}}};
    const ContainerStreams package{streams, 2, indices};
    renderer.SetResourceEntry(0, 3, &package);
    StreamRecord record{};
    // A model handle holds the container from bit 10 up and the model below it: 0x0C01 is 3 << 10
    // | 1, the second stream of container 3.
    ASSERT_TRUE(renderer.FindStream(0x0C01, 0, &record));
    EXPECT_EQ(record.length, 24u);
    EXPECT_EQ(record.format[0], 24u);
    EXPECT_NE(record.vertexBuffer, nullptr);
    EXPECT_NE(record.indexBuffer, nullptr);
    EXPECT_FALSE(renderer.FindStream(0x0C02, 0, &record)) << "the package has two buffers";
    EXPECT_FALSE(renderer.FindStream(0x1001, 0, &record)) << "container 4 is empty";
    headless::ClearDisplayTrace();
    // Returns the second format number of stream 0, which is 3.
    EXPECT_EQ(renderer.BindGeometry(0x0C00, 0), 3);
    // The record found earlier was for stream 1, but both streams name the same buffer, so the
    // pointers match.
    EXPECT_EQ(headless::BoundStream(0), record.vertexBuffer);
    EXPECT_EQ(headless::DisplayTrace()[IndexOf(DisplayCall::SetStreamSource)].args[2], 48u);
    // The entry points at arrays on this test's stack, so it is removed before they go out of
    // scope.
    renderer.SetResourceEntry(0, 3, nullptr);

    // Dynamic descriptors only while their drawing entry is set.
    int descriptor = 0;
    // An empty table is enough: the look-up depends on the entry being set, not on any model in
    // it.
    const ModelTable table{nullptr, 0};
    renderer.SetDynamicEntry(1, 5, &descriptor);
    EXPECT_EQ(renderer.FindDynamic(1, 5 << 10), nullptr);
    renderer.SetDrawingEntry(1, 5, &table);
    // The low bits name model 7, but the descriptor belongs to the whole container 5, so they make
    // no difference.
    EXPECT_EQ(renderer.FindDynamic(1, 5 << 10 | 7), &descriptor);
    // Both entries hold addresses of local variables and must not outlive the test.
    renderer.SetDrawingEntry(1, 5, nullptr);
    renderer.SetDynamicEntry(1, 5, nullptr);
}

TEST_F(ResourceObjects, ADeviceResetReleasesAndRestoresEveryTablesDefaultPoolObjects) {
    DisplayDevice* device = RunningDevice();
    ResourceBlockIds package;
    // Opens a set of blocks separate from the renderer's, so the reset has to reach records in
    // more than one block.
    ASSERT_TRUE(ResourceBlocks::Open(package));
    const std::vector<std::uint8_t> source(32, 5);
    BufferDesc desc{};
    desc.length = 32;
    desc.copySize = 32;
    desc.source = source.data();
    desc.usageKind = BufferDesc::kDynamic;
    ResourceHandle handle = kNoResource;
    VertexBufferRecord* buffer = CreateVertexBufferRecord(desc, package.vertex, &handle);
    ASSERT_NE(buffer, nullptr);
    ResourceDesc target{};
    target.kind = ResourceDesc::kRenderTarget;
    target.width = 32;
    target.height = 32;
    TextureResource* texture = CreateTextureRecord(target, package.texture, &handle);
    ASSERT_NE(texture, nullptr);
    // A third route: a target made by the device itself, next to the two records created directly
    // in the package's blocks.
    RenderTargetTexture* renderTarget = nullptr;
    device->CreateRenderTarget(&renderTarget, nullptr);

    device->DrawFrame();
    headless::LoseDisplayDevice(0);
    device->DrawFrame();  // the failing present notices the loss
    // Clears the calls of the failed frame, so the single Reset counted below belongs to the frame
    // that recovers.
    headless::ClearDisplayTrace();
    device->DrawFrame();  // reset
    ASSERT_EQ(Count(DisplayCall::Reset), 1);
    EXPECT_EQ(headless::DisplayTrace()[IndexOf(DisplayCall::Reset)].result, kDisplayOk);
    EXPECT_FALSE(device->IsLost());
    ASSERT_NE(buffer->Object(), nullptr);
    // The last byte of the source is back, so the new buffer was refilled and not merely created
    // again.
    EXPECT_EQ(headless::VertexBufferBytes(buffer->Object())[31], 5);
    EXPECT_NE(texture->Texture(), nullptr);
    EXPECT_NE(renderTarget->Record()->resource->Texture(), nullptr);
    device->ReleaseRenderTarget(&renderTarget);
    // Frees the blocks along with their records and sets the ids to kNoBlock, so they no longer
    // name a freed block.
    ResourceBlocks::Close(package);
    EXPECT_EQ(package.vertex, kNoBlock);
}

// Stands in for a real effect and counts the two notifications; it can live on the stack because
// the effect table does not delete what it holds.
struct CountingEffect : EffectResource {
    int lost = 0;
    int reset = 0;
    void OnLostDevice() override { ++lost; }
    void OnResetDevice() override { ++reset; }
};

TEST_F(ResourceObjects, EffectsAreToldAboutResetsAndOnlyDroppedWhenFreed) {
    RunningDevice();
    CountingEffect effect;
    std::uint32_t block = kNoBlock;
    ASSERT_TRUE(ResourceTables::Effects().NewBlock(&block));
    ResourceHandle handle = kNoResource;
    ASSERT_TRUE(ResourceTables::Effects().Add(block, &effect, &handle));
    // Calls the two halves of a reset directly, without losing a device: the release reports the
    // loss and the restore reports the reset, once each.
    ResourceTables::ReleaseAllForReset();
    ResourceTables::RestoreAll();
    EXPECT_EQ(effect.lost, 1);
    EXPECT_EQ(effect.reset, 1);
    ResourceTables::Effects().FreeBlock(block);  // the effect lives on: it belongs to the stack here
    EXPECT_EQ(ResourceTables::Effects().Lookup(handle), nullptr);
}

// Covers ownership on both levels: texture records that make or borrow a texture, and memory
// blocks that allocate or wrap their bytes.
TEST_F(ResourceObjects, TextureRecordsOwnTheTexturesTheyMakeButNotTheOnesTheyBorrow) {
    RunningDevice();
    ResourceDesc desc{};
    desc.kind = ResourceDesc::kTexture;
    desc.width = 8;
    desc.height = 8;
    desc.format = display_format::kL8;
    TextureRecord made;
    ASSERT_TRUE(made.MakeFromDesc(desc, TextureBlock()));
    EXPECT_TRUE(made.owns);
    // Making a texture also fills in a ready-to-use material with a single layer, and that layer
    // refers to the new texture's handle.
    EXPECT_EQ(made.material.layerCount, 1);
    EXPECT_EQ(made.material.colourMode, 32);
    EXPECT_EQ(made.material.effectKey, 1);
    EXPECT_EQ(made.material.stateA, 1);
    EXPECT_EQ(made.layer.texture, made.handle);
    const ResourceHandle handle = made.handle;
    {
        // Declared in an inner scope so that its destructor runs before the texture is looked up
        // again.
        TextureRecord borrowed;
        ASSERT_TRUE(borrowed.MakeFromHandle(handle));
        EXPECT_FALSE(borrowed.owns);
        EXPECT_EQ(borrowed.resource, made.resource);
        // A handle into a block that was never opened is refused by the checked look-up.
        EXPECT_FALSE(borrowed.MakeFromHandle(0x7FFF0000u));
    }
    EXPECT_NE(ResourceTables::Textures().Lookup(handle), nullptr) << "the borrower leaves it";
    // Frees the entry in the table as well, so a copy of the handle kept elsewhere finds null
    // afterwards.
    made.Clear();
    EXPECT_EQ(ResourceTables::Textures().Lookup(handle), nullptr) << "the owner frees it";

    MemoryBlock block;
    ASSERT_TRUE(block.Allocate(16));
    EXPECT_TRUE(block.Owns());
    // Checks the last of the 16 bytes: allocated memory starts out zeroed.
    EXPECT_EQ(block.Data()[15], 0);
    std::uint8_t outside[4] = {1, 2, 3, 4};
    block.Wrap(outside, 4);
    EXPECT_FALSE(block.Owns());
    // For wrapped memory this just forgets the pointer; the array on the stack keeps its contents.
    block.Free();
    EXPECT_EQ(outside[3], 4);
    EXPECT_EQ(block.Data(), nullptr);
}

TEST(TextureImageDecoder, ReadsARawImageAndRefusesBrokenOnes) {
    // 4 x 2 L8 with two levels, written byte by byte.
    std::vector<std::uint8_t> image = {
        'D', 'D', 'S', ' ', 124, 0, 0, 0, 0x07, 0x10, 0x02, 0x00, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 2, 0, 0, 0};
    // The pixel format starts at byte 76, so the header fields before it are padded with zeros.
    image.resize(76, 0);
    // Its size of 32, the luminance flag 0x20000 in little-endian order, no four-character code, 8
    // bits per pixel and the mask 0xFF.
    const std::uint8_t pixelFormat[] = {32, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0xFF, 0, 0, 0};
    image.insert(image.end(), std::begin(pixelFormat), std::end(pixelFormat));
    // The tag and the 124-byte header end at byte 128, where the pixels begin.
    image.resize(128, 0);
    for (std::uint8_t b = 1; b <= 10; ++b) image.push_back(b);  // 8 bytes of level 0, 2 of level 1
    TextureImage decoded{};
    ASSERT_TRUE(DecodeTextureImage(image.data(), image.size(), &decoded));
    EXPECT_EQ(decoded.width, 4u);
    EXPECT_EQ(decoded.height, 2u);
    EXPECT_EQ(decoded.format, display_format::kL8);
    EXPECT_EQ(decoded.levels, 2u);
    EXPECT_EQ(decoded.levelSize[1], 2u);
    // Level 0 takes 4 x 2 = 8 bytes, so level 1, which is 2 x 1, starts at the ninth byte.
    EXPECT_EQ(decoded.levelData[1][0], 9);

    // The kit's writer agrees with the hand-written bytes.
    EXPECT_EQ(render_kit::WriteTextureImage({4, 2, display_format::kL8, 2, 1}).size(), image.size());

    // Each case changes one byte of an otherwise valid image, so a refusal can be put down to that
    // field.
    struct Broken {
        std::size_t at;
        std::uint8_t value;
        const char* why;
    };
    // Byte 17 is the second byte of the width, so 0x20 makes it 0x2004 = 8196. A 4 x 2 image has
    // room for three levels at most, so 9 is too many. Byte 80 then claims a four-character code
    // while the code itself is zero.
    const Broken cases[] = {{0, 'X', "tag"},           {4, 100, "header size"},   {16, 0, "zero width"},
                            {17, 0x20, "too wide"},     {28, 9, "too many levels"}, {84 - 4, 0x04, "unknown code"},
                            {113, 0x02, "cube"}};
    for (const Broken& c : cases) {
        std::vector<std::uint8_t> bad = image;
        bad[c.at] = c.value;
        EXPECT_FALSE(DecodeTextureImage(bad.data(), bad.size(), &decoded)) << c.why;
    }
    // One byte short affects just the last level, so the check must cover the sum of all levels;
    // 100 bytes end inside the header.
    EXPECT_FALSE(DecodeTextureImage(image.data(), image.size() - 1, &decoded)) << "short data";
    EXPECT_FALSE(DecodeTextureImage(image.data(), 100, &decoded)) << "short header";
}

TEST(TextureImageDecoder, ReadsAlphaOnlyImages) {
    // 2 x 2 A8, one level: pixel flags 0x2 (alpha alone), 8 bits, alpha mask 0xFF.
    std::vector<std::uint8_t> image = {
        'D', 'D', 'S', ' ', 124, 0, 0, 0, 0x07, 0x10, 0x00, 0x00, 2, 0, 0, 0, 2, 0, 0, 0};
    image.resize(76, 0);
    // Here all four masks are written out, because the alpha mask comes last, at byte 76 + 28 =
    // 104.
    const std::uint8_t pixelFormat[] = {32, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0};
    image.insert(image.end(), std::begin(pixelFormat), std::end(pixelFormat));
    image.resize(128, 0);
    for (std::uint8_t alpha : {0x00, 0x40, 0x80, 0xFF}) image.push_back(alpha);
    TextureImage decoded{};
    ASSERT_TRUE(DecodeTextureImage(image.data(), image.size(), &decoded));
    EXPECT_EQ(decoded.format, display_format::kA8);
    // The level count in the header is zero, which is read as a single level.
    EXPECT_EQ(decoded.levels, 1u);
    EXPECT_EQ(decoded.levelSize[0], 4u);
    EXPECT_EQ(decoded.levelData[0][3], 0xFF);
    EXPECT_EQ(render_kit::WriteTextureImage({2, 2, display_format::kA8, 1, 0}).size(), image.size());

    std::vector<std::uint8_t> alphaPixels = image;  // the other alpha flag some writers set
    // Byte 80 is the low byte of the pixel flags; 0x01 replaces 0x02 and must lead to the same
    // format.
    alphaPixels[80] = 0x01;
    ASSERT_TRUE(DecodeTextureImage(alphaPixels.data(), alphaPixels.size(), &decoded));
    EXPECT_EQ(decoded.format, display_format::kA8);

    struct Broken {
        std::size_t at;
        std::uint8_t value;
        const char* why;
    };
    // An image counts as alpha-only when nothing contradicts it: one alpha flag, no colour flags,
    // 8 bits, no colour mask and a full alpha mask. Each case breaks one of these; 0x42, for
    // instance, is 0x40 for RGB together with the alpha flag 0x02.
    const Broken cases[] = {{80, 0x00, "no alpha flag"},   {82, 0x02, "luminance too"}, {80, 0x42, "RGB too"},
                            {92, 0xFF, "a red mask"},       {88, 16, "16 bits"},        {104, 0x0F, "part mask"}};
    for (const Broken& c : cases) {
        std::vector<std::uint8_t> bad = image;
        bad[c.at] = c.value;
        EXPECT_FALSE(DecodeTextureImage(bad.data(), bad.size(), &decoded)) << c.why;
    }
}

}  // namespace
}  // namespace display_test
