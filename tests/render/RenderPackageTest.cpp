// Chunk render packages: loading an "MDPC" chunk, handles and textures, the 10-frame delays,
// container changes, packages 52 and 6, and what the device sees on unload.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/ChunkFile.h"
#include "core/ChunkHandler.h"
#include "core/Offset.h"
#include "kit/ChunkWriter.h"
#include "kit/MdpcWriter.h"
#include "render/DisplayFixture.h"
#include "render/RenderPackage.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"
#include "render/kit/TextureBlockWriter.h"
#include "kit/DrawTrace.h"

namespace {
using display_test::DisplayFixture;
using platform::headless::DisplayCall;
namespace headless = platform::headless;

// Stands in for the running level. The fixture installs it by pointer, and tests set its fields
// before a load so that loading sees the wanted time, city and day or night index.
class PackageFakeLevel : public PackageLevelInfo {
public:
    std::int32_t timeOfDay = 0;
    std::int32_t city = 1;
    std::int32_t dayNight = 1;
    std::int32_t TimeOfDay() override { return timeOfDay; }
    std::int32_t CityId() override { return city; }
    std::int32_t DayNightIndex() override { return dayNight; }
};

// A chunk image holding the package bytes, opened from memory.
struct RenderPackageImage {
    // Declared before file, so it is destroyed after it: the file is opened on this vector's
    // memory. Don't resize it once the constructor has run.
    std::vector<std::uint8_t> image;
    ChunkFile file;
    // The image is built completely before its address and size are taken. The check is an EXPECT
    // because the ASSERT macros return from the function and so cannot be used in a constructor.
    explicit RenderPackageImage(const std::vector<std::uint8_t>& mdpc, const char* tag = "MDPC", std::uint8_t version = 6) {
        testkit::ChunkWriter writer;
        writer.Add(tag, mdpc, version);
        image = writer.BuildImageV3();
        // BadChunksAreRefusedWhole looks for this exact name in the debug log, so both must change
        // together.
        file.SetName("OVERLAYS\\TEST.GFX, chunk 2");
        EXPECT_TRUE(file.OpenFromMemory(image.data(), static_cast<std::uint32_t>(image.size()), true));
    }
    // Index 0 is the one chunk added above. The pointer is writable because a resident package
    // patches its chunk in place, and tests read the patched fields back or overwrite the chunk.
    std::uint8_t* Chunk() { return const_cast<std::uint8_t*>(file.GetChunkData(0)); }
};

// Tests build bytes, wrap them with Image, and pass them to a package through HandleChunk, which
// only queues the load; Update then carries it out. Images are members, so they outlive TearDown
// and the chunk memory still exists while the packages are released.
class RenderPackageTest : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        device = RunningDevice();
        // baseBuffers is still 0 here, so Buffers() returns the absolute count. From then on it
        // counts only what the test adds.
        baseBuffers = Buffers();
        ChunkDataResident = 1;
        NightCitySwitch = 0;
        PackageLevelInfo::Install(&level);
    }
    void TearDown() override {
        // Packages go first, while the device and the level are still in place. The loop variable
        // is a reference because ReleasePackage takes the address of the stored pointer.
        for (RenderPackage*& package : packages) device->ReleasePackage(&package);
        // The level is a member of this fixture, so the installed pointer must be dropped before
        // the fixture is destroyed.
        PackageLevelInfo::Install(nullptr);
        ChunkDataResident = 1;
        NightCitySwitch = 0;
        DisplayFixture::TearDown();
    }

    // Each package is recorded for release in TearDown. A test that releases one itself must take
    // it out of the list first, or it would be released twice.
    RenderPackage* NewPackage() {
        RenderPackage* package = nullptr;
        device->CreatePackageDefault(&package);
        packages.push_back(package);
        return package;
    }

    // A package loaded from the image (one Update).
    RenderPackage* Loaded(RenderPackageImage& image) {
        RenderPackage* package = NewPackage();
        package->HandleChunk(image.file, 0);
        EXPECT_EQ(package->GetState(), RenderPackage::State::Load);
        // True means that no work is pending, not that the load succeeded:
        // FailedUploadEndsIdleAndHoldsNothing gets true as well. Callers that need a loaded
        // package must check IsRegistered.
        EXPECT_TRUE(package->Update());
        return package;
    }

    // The unload and container delays count drawn frames, not Update calls, so this is how a test
    // lets time pass.
    void DrawFrames(int n) {
        for (int i = 0; i < n; ++i) device->DrawFrame();
    }

    // Reads the chunk itself, so it shows handles and effects only for packages that keep their
    // chunk. A package working from a copy must be read through Data().View() instead.
    static const MdpcSubRecord& Sub(RenderPackageImage& image, const testkit::MdpcBytes& bytes, std::uint32_t index) {
        return *reinterpret_cast<const MdpcSubRecord*>(image.Chunk() + bytes.SubRecordAt(index));
    }

    // An image that lives as long as the test's packages.
    RenderPackageImage& Image(const std::vector<std::uint8_t>& mdpc, const char* tag = "MDPC", std::uint8_t version = 6) {
        // Each image has its own heap allocation, so references returned earlier stay valid when
        // the vector grows.
        images.push_back(std::make_unique<RenderPackageImage>(mdpc, tag, version));
        return *images.back();
    }

    // Vertex and index buffers made since set-up (the world renderer holds some of its own).
    int Buffers() const { return headless::LiveVertexBuffers() + headless::LiveIndexBuffers() - baseBuffers; }

    DisplayDevice* device = nullptr;
    std::vector<RenderPackage*> packages;
    std::vector<std::unique_ptr<RenderPackageImage>> images;
    PackageFakeLevel level;
    int baseBuffers = 0;
};

// Sub-records of TwoModelPackage in table order.
enum TwoModelSub { kM0L0P0A, kM0L0P0B, kM0L0P1, kM0L1, kM0L5, kM1L0, kM1L6 };

TEST_F(RenderPackageTest, TwoModelPackageLoadsWithHandlesEffectsAndBuffers) {
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(testkit::TwoModelPackage());
    RenderPackageImage& image = Image(bytes.bytes);
    RenderPackage* package = Loaded(image);
    EXPECT_TRUE(package->IsRegistered());
    EXPECT_EQ(package->GetContainerId(), 5);
    EXPECT_TRUE(package->Data().TexturesReady());
    // A second chunk for a loaded package is ignored; the first stays drawn.
    package->HandleChunk(image.file, 0);
    EXPECT_EQ(package->GetState(), RenderPackage::State::Idle);
    EXPECT_TRUE(package->IsRegistered());

    // Handles are container << 10 | model number, reachable through the drawing entry.
    EXPECT_EQ(Sub(image, bytes, kM0L0P0A).modelHandle, 0x1400);
    EXPECT_EQ(Sub(image, bytes, kM0L5).modelHandle, 0x1400);
    // The container fills the bits above the low ten: 5 << 10 is 0x1400, and model number 1 makes
    // it 0x1401.
    EXPECT_EQ(Sub(image, bytes, kM1L0).modelHandle, 0x1401);
    // Equal pointers prove that a resident package draws from the chunk memory and makes no copy
    // of the model table.
    EXPECT_EQ(WorldRenderer::Instance().FindModel(0x1401), image.Chunk() + bytes.ModelAt(1));
    float corners[8][4];
    device->GetModelBounds(0x1401, corners);
    EXPECT_EQ(corners[7][0], 1.0f);

    // Shadow lists: generic texture, the shadow effect, word 0x14 = 32 on the drawn shadow list.
    const auto* model0 = reinterpret_cast<const MdpcModelRecord*>(image.Chunk() + bytes.ModelAt(0));
    const auto* model1 = reinterpret_cast<const MdpcModelRecord*>(image.Chunk() + bytes.ModelAt(1));
    EXPECT_EQ(Sub(image, bytes, kM0L5).texture, kTextureGeneric);
    EXPECT_EQ(Sub(image, bytes, kM1L6).texture, kTextureGeneric);
    EXPECT_EQ(Sub(image, bytes, kM0L5).effectId, 43);
    EXPECT_EQ(Sub(image, bytes, kM1L6).effectId, 40);
    // Outside the shadow lists, the sub-records checked here take the effect of their own model
    // record instead of a fixed one.
    EXPECT_EQ(Sub(image, bytes, kM0L0P0A).effectId, model0->effectId);
    EXPECT_EQ(Sub(image, bytes, kM1L0).effectId, model1->effectId);
    EXPECT_EQ(model0->lists[5].lodMask, 32u);
    EXPECT_EQ(model1->lists[6].lodMask, 32u);
    // Model 0 has no sub-records in list 6, so its word stays 0; only the shadow list that holds
    // something is marked.
    EXPECT_EQ(model0->lists[6].lodMask, 0u);
    // The loop counts through the enum values, so they must stay contiguous and in table order.
    for (std::uint32_t s = kM0L0P0A; s <= kM1L6; ++s) EXPECT_EQ(Sub(image, bytes, s).cleared, 0) << s;

    // Buffers: stream kind 5 (first model type 1), the bytes copied, one shared index buffer.
    const auto* descriptors = reinterpret_cast<const MdpcVertexDescriptor*>(image.Chunk() + bytes.descriptorsOffset);
    EXPECT_EQ(descriptors[0].streamKind, 5);
    EXPECT_EQ(descriptors[1].streamKind, 5);
    // One vertex buffer for each of the two descriptors plus the single index buffer they share.
    EXPECT_EQ(Buffers(), 3);
    StreamRecord stream{};
    ASSERT_TRUE(WorldRenderer::Instance().FindStream(0x1401, 0, &stream));
    ASSERT_NE(stream.vertexBuffer, nullptr);
    ASSERT_NE(stream.indexBuffer, nullptr);
    EXPECT_EQ(stream.format[0], 32u);
    // The low half is the vertex count and the high half the stream kind, so this is 0x50004. Four
    // vertices of 32 bytes give the 128 bytes checked below.
    EXPECT_EQ(stream.format[1], 5u << 16 | 4u);
    const auto& vertices = headless::VertexBufferBytes(stream.vertexBuffer);
    ASSERT_EQ(vertices.size(), 128u);
    EXPECT_EQ(vertices[5], 6);  // descriptor 1's bytes are i + 1
    EXPECT_EQ(headless::IndexBufferBytes(stream.indexBuffer).size(), 24u);
}

// Types without a kind of their own, including the negative one, fall back to kind 1. The second
// half checks that loading writes the mapped value into the chunk.
TEST_F(RenderPackageTest, StreamKindFollowsTheFirstModelType) {
    const struct {
        std::int32_t type;
        std::uint16_t kind;
    } cases[] = {{1, 5}, {2, 2}, {3, 2}, {4, 2}, {5, 6}, {8, 7}, {0, 1}, {6, 1}, {7, 1}, {-1, 1}};
    for (const auto& c : cases) EXPECT_EQ(RenderPackageData::StreamKindOf(c.type), c.kind) << c.type;
    // A package of one type-8 model writes kind 7 into its descriptors.
    testkit::MdpcLayout layout = testkit::TwoModelPackage();
    // Only the first model changes, which is enough because the kind is taken from that one.
    layout.models[0].type = 8;
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(layout);
    RenderPackageImage& image = Image(bytes.bytes);
    Loaded(image);
    EXPECT_EQ(reinterpret_cast<const MdpcVertexDescriptor*>(image.Chunk() + bytes.descriptorsOffset)->streamKind, 7);
}

TEST_F(RenderPackageTest, OwnAndRawContainerTexturesResolveToTextureThree) {
    const testkit::MdpcBytes first = testkit::WriteMdpc(testkit::TwoModelPackage());
    RenderPackageImage& firstImage = Image(first.bytes);
    RenderPackage* owner = Loaded(firstImage);
    const TexturePack* ownerPack = owner->Data().Pack();
    // Checked first so that the later pointer comparisons cannot pass by comparing null with null.
    ASSERT_NE(ownerPack->GetTextureRecord(3), nullptr);
    // 0xFFFD0003 (own package) and 0x00050003 (own container) name the package's texture 3.
    EXPECT_EQ(owner->Data().ResolvedTexture(Sub(firstImage, first, kM0L0P0A)), ownerPack->GetTextureRecord(0));
    EXPECT_EQ(owner->Data().ResolvedTexture(Sub(firstImage, first, kM1L0)), ownerPack->GetTextureRecord(3));
    // A reference may resolve to no record at all, so users of ResolvedTexture must accept null.
    EXPECT_EQ(owner->Data().ResolvedTexture(Sub(firstImage, first, kM0L0P1)), nullptr);

    // Another package, in container 9, asks for 0xFFFB0003 with raw container value 5.
    testkit::MdpcLayout layout;
    layout.container = 9;
    testkit::MdpcModelLayout model;
    // Two sub-records ask for the same index, 3, but through different upper halves, so they must
    // end up in different packs.
    model.lists[0] = {testkit::MdpcPartLayout{{0xFFFB0003u, 0xFFFD0003u}, {}}};
    layout.models = {model};
    layout.textureBlock = testkit::TextureBlockOf(4);
    const testkit::MdpcBytes second = testkit::WriteMdpc(layout);
    RenderPackageImage& secondImage = Image(second.bytes);
    RenderPackage* user = NewPackage();
    // The package itself sits in container 9, while the last argument gives the container that
    // 0xFFFB references stand for. The upper half is replaced by 5, turning 0xFFFB0003 into
    // 0x00050003, which needs the first package to be still loaded under 5.
    user->ChangeContainer(9, secondImage.file, 0, 5);
    ASSERT_TRUE(user->Update());
    EXPECT_EQ(Sub(secondImage, second, 0).texture, 0x00050003u);
    EXPECT_EQ(user->Data().ResolvedTexture(Sub(secondImage, second, 0)), ownerPack->GetTextureRecord(3));
    EXPECT_EQ(user->Data().ResolvedTexture(Sub(secondImage, second, 1)), user->Data().Pack()->GetTextureRecord(3));
    // Without this check, the two lookups above could both pass on one shared record.
    EXPECT_NE(ownerPack->GetTextureRecord(3), user->Data().Pack()->GetTextureRecord(3));
}

TEST_F(RenderPackageTest, NonResidentPackageCopiesItsResidentPart) {
    testkit::MdpcLayout layout;
    layout.container = 3;
    layout.models = {testkit::MdpcModelLayout{}};
    layout.indices.assign(24, 1);
    // Index data starts at 0x200, and that is also the copy size expected below: the copy ends
    // where the index data begins.
    layout.indexOffset = 0x200;
    testkit::MdpcDescriptorLayout descriptor;
    descriptor.vertices.assign(64, 2);
    layout.descriptors = {descriptor};
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(layout);
    RenderPackageImage& image = Image(bytes.bytes);
    // The switch is read in HandleChunk and remembered by the package. It is set back before
    // Update, yet DataResident() still reports false.
    ChunkDataResident = 0;
    RenderPackage* package = NewPackage();
    package->HandleChunk(image.file, 0);
    ChunkDataResident = 1;
    EXPECT_FALSE(package->DataResident());
    ASSERT_TRUE(package->Update());
    EXPECT_EQ(package->Data().CopySize(), 0x200u);
    // The models are read from the copy: the chunk itself is not written.
    const std::uint8_t* model = WorldRenderer::Instance().FindModel(3 << 10);
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model, image.Chunk() + bytes.ModelAt(0));
    std::memset(image.Chunk(), 0xEE, bytes.bytes.size());  // the streamed chunk goes away
    EXPECT_EQ(WorldRenderer::Instance().FindModel(3 << 10), model);
    // One vertex and one index buffer. They were filled during Update, before the chunk was
    // overwritten, so they don't depend on it.
    EXPECT_EQ(Buffers(), 2);
    // A package that does not keep its chunk ignores Unload: it moves by container changes.
    package->Unload();
    EXPECT_EQ(package->GetState(), RenderPackage::State::Idle);
}

TEST_F(RenderPackageTest, OtherTagsVersionsAndEmptyChunksAreIgnored) {
    const std::vector<std::uint8_t> mdpc = testkit::WriteMdpc(testkit::TwoModelPackage()).bytes;
    RenderPackageImage& otherTag = Image(mdpc, "MDPX");
    RenderPackageImage& otherVersion = Image(mdpc, "MDPC", 5);
    RenderPackageImage& empty = Image(std::vector<std::uint8_t>{}, "MDPC", 6);
    for (RenderPackageImage* image : {&otherTag, &otherVersion, &empty}) {
        RenderPackage* package = NewPackage();
        package->HandleChunk(image->file, 0);
        EXPECT_EQ(package->GetState(), RenderPackage::State::Idle);
        // With nothing queued, Update reports true at once, so only IsRegistered shows that the
        // chunk was ignored.
        EXPECT_TRUE(package->Update());
        EXPECT_FALSE(package->IsRegistered());
    }
}

TEST_F(RenderPackageTest, ModelsOnlyPackageRegistersNoBuffersOrTextures) {
    testkit::MdpcLayout layout = testkit::TwoModelPackage();
    layout.descriptors.clear();
    layout.indices.clear();
    layout.textureBlock.clear();
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(layout);
    RenderPackageImage& image = Image(bytes.bytes);
    // Counted before loading because the display may already hold textures of its own.
    const int textures = headless::LiveTextures();
    RenderPackage* package = Loaded(image);
    EXPECT_TRUE(package->IsRegistered());
    EXPECT_NE(WorldRenderer::Instance().FindModel(0x1400), nullptr);
    EXPECT_EQ(Buffers(), 0);
    EXPECT_EQ(headless::LiveTextures(), textures);
    StreamRecord stream{};
    // Models can be found without any buffers, so code that finds a model must still check the
    // result of FindStream.
    EXPECT_FALSE(WorldRenderer::Instance().FindStream(0x1400, 0, &stream));
}

TEST_F(RenderPackageTest, BadChunksAreRefusedWhole) {
    const testkit::MdpcBytes good = testkit::WriteMdpc(testkit::TwoModelPackage());
    auto put = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { StoreU32(b.data() + at, v); };
    // Each case overwrites one 32-bit word of a valid package, so the refusal can only come from
    // that field. The limits follow from the 16-bit handle: 64 << 10 is 0x10000 and no longer
    // fits, and model number 1024 would run into the container bits. That last word also holds the
    // model type in its upper half, hence the 6 << 16.
    const struct {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"container 64", 0x04, 64},
        {"container -2", 0x04, 0xFFFFFFFEu},
        {"eleven descriptors", 0x3C, 11},
        {"model table past the end", 0x08, 4000},
        {"misaligned models", 0x0C, good.modelsOffset + 2},
        {"index data past the end", 0x34, 0x100000},
        {"part list past the end", good.ModelAt(0) + 0xA8 + 8, 5000},
        {"sub-records past the end", good.partsOffset + 0x48, 0xFFFF},
        {"vertex data past the end", good.descriptorsOffset + 4, 0x7FFFFFF0u},
        {"model number 1024", good.ModelAt(1) + 0x18, 1024 | (6u << 16)},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes = good.bytes;
        put(bytes, c.at, c.value);
        RenderPackageImage& image = Image(bytes);
        // Cleared for each case, so a message from an earlier one cannot satisfy the search below.
        headless::ClearDebugLog();
        RenderPackage* package = NewPackage();
        package->HandleChunk(image.file, 0);
        // Checked without an Update: the chunk is validated in HandleChunk, before anything is
        // queued or created.
        EXPECT_EQ(package->GetState(), RenderPackage::State::Idle) << c.name;
        EXPECT_NE(headless::DebugLog().find("RenderPackage: MDPC chunk of OVERLAYS\\TEST.GFX, chunk 2 refused: "),
                  std::string::npos)
            << c.name << ": " << headless::DebugLog();
    }
}

TEST_F(RenderPackageTest, FailedUploadEndsIdleAndHoldsNothing) {
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(testkit::TwoModelPackage());
    // Both loading modes must end alike: idle, unregistered, with no buffers left and no model in
    // the drawing table.
    for (std::uint8_t synchronous : {0, 1}) {
        SynchronousLoading = synchronous;
        RenderPackageImage& image = Image(bytes.bytes);
        headless::FailDisplayCall(DisplayCall::CreateVertexBuffer, platform::kDisplayFail, 1);
        headless::ClearDebugLog();
        RenderPackage* package = NewPackage();
        package->HandleChunk(image.file, 0);
        EXPECT_TRUE(package->Update());
        EXPECT_EQ(package->GetState(), RenderPackage::State::Idle);
        EXPECT_FALSE(package->IsRegistered());
        EXPECT_NE(headless::DebugLog().find("upload failed"), std::string::npos);
        EXPECT_EQ(Buffers(), 0);
        EXPECT_EQ(WorldRenderer::Instance().FindModel(0x1400), nullptr);
    }
    // The fixture's own TearDown resets only ChunkDataResident and NightCitySwitch, so tests that
    // change the synchronous switches put them back themselves.
    SynchronousLoading = 0;
}

TEST_F(RenderPackageTest, UnloadWaitsTenFramesUnlessSynchronous) {
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(testkit::TwoModelPackage());
    {
        SynchronousUnloading = 1;
        RenderPackageImage& image = Image(bytes.bytes);
        RenderPackage* package = Loaded(image);
        package->Unload();
        EXPECT_TRUE(package->Update());
        EXPECT_FALSE(package->IsRegistered());
        EXPECT_EQ(Buffers(), 0);
        SynchronousUnloading = 0;
    }
    RenderPackageImage& image = Image(bytes.bytes);
    RenderPackage* package = Loaded(image);
    package->Unload();
    // Gone from the drawing table at once, the data stays until 11 frames have been drawn.
    EXPECT_EQ(WorldRenderer::Instance().FindModel(0x1400), nullptr);
    // Update is called before each draw, so these ten calls see 0 to 9 drawn frames and must all
    // report that the package is still waiting.
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_FALSE(package->Update()) << frame;
        DrawFrames(1);
    }
    // Ten frames have now been drawn and the buffers are still held. The eleventh, drawn below,
    // lets the next Update free them.
    EXPECT_FALSE(package->Update());
    EXPECT_EQ(Buffers(), 3);
    DrawFrames(1);
    EXPECT_TRUE(package->Update());
    EXPECT_EQ(Buffers(), 0);
    // The chunk can be loaded again.
    package->HandleChunk(image.file, 0);
    EXPECT_TRUE(package->Update());
    EXPECT_EQ(Buffers(), 3);
}

TEST_F(RenderPackageTest, UnloadReleasesTheSharedIndexBufferOnceAndLeavesNothingBound) {
    const testkit::DisplayTraceOn traceOn;
    SynchronousUnloading = 1;
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(testkit::TwoModelPackage());
    RenderPackageImage& image = Image(bytes.bytes);
    RenderPackage* package = Loaded(image);
    // Binds the package's buffers first, since the checks for cleared bindings at the end would
    // prove nothing if none had been set.
    WorldRenderer::Instance().BindGeometry(0x1400, 0);
    ASSERT_NE(headless::BoundIndices(), nullptr);
    // Drops the calls made by loading and binding, so that the count covers the unload alone.
    headless::ClearDisplayTrace();
    package->Unload();
    ASSERT_TRUE(package->Update());
    int indexReleases = 0;
    for (const auto& record : headless::DisplayTrace()) {
        if (record.call == DisplayCall::ReleaseResource && record.args[0] == 1) {
            ++indexReleases;
            EXPECT_EQ(record.args[1], 0u);
        }
    }
    // Both streams refer to the same index buffer; releasing it once per stream would give 2 here.
    EXPECT_EQ(indexReleases, 1);
    EXPECT_EQ(headless::BoundIndices(), nullptr);
    EXPECT_EQ(headless::BoundStream(0), nullptr);
    SynchronousUnloading = 0;
}

TEST_F(RenderPackageTest, ContainerChangesKeepMoveAndDetach) {
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(testkit::TwoModelPackage());
    RenderPackageImage& image = Image(bytes.bytes);
    // Container changes are the way to move a package that works from its own copy, since Unload
    // leaves such a package alone.
    ChunkDataResident = 0;
    RenderPackage* package = NewPackage();
    package->HandleChunk(image.file, 0);
    ChunkDataResident = 1;
    ASSERT_TRUE(package->Update());
    ASSERT_EQ(package->GetContainerId(), 5);

    package->AssignContainer(RenderPackage::kCurrentContainer);
    // Even keeping the same container takes the models out of the drawing table at once and puts
    // them back only after the delay.
    EXPECT_EQ(package->GetState(), RenderPackage::State::FinishContainerChange);
    EXPECT_EQ(WorldRenderer::Instance().FindModel(0x1400), nullptr);
    EXPECT_FALSE(package->Update());
    DrawFrames(11);
    EXPECT_TRUE(package->Update());
    EXPECT_EQ(package->GetContainerId(), 5);

    // Detach (after 10 frames), then attach under 7 at once.
    device->DetachPackage(package);
    EXPECT_FALSE(package->Update());
    DrawFrames(11);
    EXPECT_TRUE(package->Update());
    EXPECT_EQ(package->GetContainerId(), -1);
    device->AssignPackageContainer(package, 7);
    // A detached package has nothing in the drawing table, so attaching it needs no delay and
    // finishes without an Update.
    EXPECT_EQ(package->GetState(), RenderPackage::State::Idle);
    EXPECT_EQ(package->GetContainerId(), 7);
    // The shift binds tighter than the bitwise or, so this is 7168 + 1, or 0x1C01: the model
    // number stays and only the container part changes.
    const std::uint8_t* model = WorldRenderer::Instance().FindModel(7 << 10 | 1);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(package->Data().ResolvedTexture(*reinterpret_cast<const MdpcSubRecord*>(
                  package->Data().View().Block().Data() + bytes.SubRecordAt(kM0L0P0A))),
              package->Data().Pack()->GetTextureRecord(0));
    // Synchronous loading finishes a change at once.
    SynchronousLoading = 1;
    package->AssignContainer(-1);
    EXPECT_EQ(package->GetState(), RenderPackage::State::Idle);
    EXPECT_EQ(package->GetContainerId(), -1);
    SynchronousLoading = 0;
}

// A texture block whose records 0 and 1 hold six textures each (cube faces; texel bytes 0-5
// and 10-15), 2 and 3 one.
std::vector<std::uint8_t> SkyTextureBlock() {
    render_kit::TextureBlockLayout layout;
    for (std::uint32_t t = 0; t < 12; ++t) {
        layout.materials.push_back({0x100u, 0, {t}});
        // The last value is the texel byte: textures 0 to 5 get their own number and 6 to 11 get
        // 10 to 15. One byte thus tells which record and which face a texture came from.
        layout.textures.push_back(render_kit::ImageLayout{4, 4, 21, 1, static_cast<std::uint8_t>(t < 6 ? t : t + 4)});
    }
    // Records 2 and 3 reuse materials 2 and 3, which are also faces of record 0.
    layout.sets = {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}, {2}, {3}};
    return render_kit::WriteTextureBlock(layout).bytes;
}

TEST_F(RenderPackageTest, SkyPackageTexturesByTimeOfDay) {
    testkit::MdpcLayout layout;
    layout.container = RenderPackage::kSkyContainer;
    layout.models = {testkit::MdpcModelLayout{}};
    layout.textureBlock = SkyTextureBlock();
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(layout);
    WorldRenderer& renderer = WorldRenderer::Instance();
    // Lets each pass unload completely without drawing frames, so the second time of day starts
    // with empty slots.
    SynchronousUnloading = 1;
    for (std::int32_t time : {3, 1}) {
        level.timeOfDay = time;
        RenderPackageImage& image = Image(bytes.bytes);
        RenderPackage* package = Loaded(image);
        const bool night = time == 3;
        EXPECT_EQ(renderer.CubeTexture(0) != nullptr, !night) << time;
        ASSERT_NE(renderer.CubeTexture(1), nullptr) << time;
        // At night record 0 fills 0xC00B0001; by day record 1 does and record 0 fills 0xC00B0000.
        EXPECT_EQ(platform::headless::TextureLevelBytes(renderer.CubeTexture(1), 0, 0).at(0), night ? 0 : 10) << time;
        if (!night) {
            EXPECT_EQ(platform::headless::TextureLevelBytes(renderer.CubeTexture(0), 0, 0).at(0), 0);
        }
        // These two are present only at night, while 0xF00D0004 is set in both passes.
        EXPECT_EQ(renderer.FindSpecialTexture(0xF00D0002u) != nullptr, night);
        EXPECT_EQ(renderer.FindSpecialTexture(0xF00D0003u) != nullptr, night);
        EXPECT_NE(renderer.FindSpecialTexture(0xF00D0004u), nullptr);
        package->Unload();
        ASSERT_TRUE(package->Update());
        // Leftover cube textures here could make the checks of the next pass succeed without a
        // load.
        EXPECT_EQ(renderer.CubeTexture(0), nullptr);
        EXPECT_EQ(renderer.CubeTexture(1), nullptr);
        EXPECT_EQ(renderer.FindSpecialTexture(0xF00D0004u), nullptr);
    }
    SynchronousUnloading = 0;
}

TEST_F(RenderPackageTest, NightCitySwitchOnlyForPackageSixInTheNightCity) {
    auto load = [&](std::int32_t container) {
        testkit::MdpcLayout layout;
        layout.container = container;
        layout.models = {testkit::MdpcModelLayout{}};
        Loaded(Image(testkit::WriteMdpc(layout).bytes));
    };
    // City 4 with index 2 raises the switch. The other rows leave it as it was, whether 0 or 1, so
    // loading this container never lowers it in these cases.
    const struct {
        std::int32_t city, dayNight;
        std::uint8_t before, after;
    } cases[] = {{4, 2, 0, 1}, {3, 1, 0, 0}, {3, 1, 1, 1}, {2, 2, 1, 1}, {2, 2, 0, 0}};
    for (const auto& c : cases) {
        level.city = c.city;
        level.dayNight = c.dayNight;
        NightCitySwitch = c.before;
        load(RenderPackage::kNightCityContainer);
        EXPECT_EQ(NightCitySwitch, c.after) << c.city;
    }
    // A package of another container does clear the switch, even though the level still reports
    // the values of the last row.
    NightCitySwitch = 1;
    load(12);
    EXPECT_EQ(NightCitySwitch, 0);
}

TEST_F(RenderPackageTest, DisplayDeviceHandsOutPackagesAsChunkHandlers) {
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(testkit::TwoModelPackage());
    RenderPackageImage& image = Image(bytes.bytes);
    ChunkHandlerProvider* provider = device;
    // This package does not go through NewPackage, so TearDown doesn't know it and the test must
    // hand it back with DestroyHandler.
    ChunkHandler* handler = provider->CreateHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->Tag(), MakeTag("MDPC"));
    handler->Load(image.file, 0);
    // No Update is called here: a user of the handler interface loads, then asks IsReady, and the
    // models can be found once it returns true.
    EXPECT_TRUE(handler->IsReady());
    EXPECT_NE(WorldRenderer::Instance().FindModel(0x1400), nullptr);
    SynchronousUnloading = 1;
    handler->Unload();
    EXPECT_TRUE(handler->IsReady());
    SynchronousUnloading = 0;
    EXPECT_EQ(WorldRenderer::Instance().FindModel(0x1400), nullptr);
    provider->DestroyHandler(handler);
    // Destroying the handler must also free its slot, or repeated loads would use up the fixed
    // number of packages.
    for (int slot = 0; slot < DisplayDevice::kMaxPackages; ++slot) EXPECT_EQ(device->Package(slot), nullptr);
}

TEST_F(RenderPackageTest, ReleasingALoadedPackageUnregistersIt) {
    const testkit::MdpcBytes bytes = testkit::WriteMdpc(testkit::TwoModelPackage());
    RenderPackageImage& image = Image(bytes.bytes);
    RenderPackage* package = Loaded(image);
    // The test releases the package itself through a local pointer, so the fixture's list must not
    // release it again.
    packages.clear();
    device->ReleasePackage(&package);
    // No frame is drawn in between: unlike Unload, a release takes everything down before it
    // returns.
    EXPECT_EQ(WorldRenderer::Instance().FindModel(0x1400), nullptr);
    EXPECT_EQ(RenderPackageData::FindPackageTexture(0x00050000u), nullptr);
    EXPECT_EQ(Buffers(), 0);
}

// One package written byte by byte from the stored layout: header, one model of type 2 with one
// part of two sub-records in list 0, one descriptor, six indices, no texture block.
TEST_F(RenderPackageTest, RawBytePackageLoads) {
    // Whatever is not set below stays zero, so the remaining lists are empty and the texture block
    // is absent.
    std::vector<std::uint8_t> b(0x300, 0);
    auto u32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto u16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&b[at], &v, 2); };
    u32(0x04, 2);      // container
    u32(0x08, 1);      // model count
    u32(0x0C, 0x50);   // model table
    u32(0x18, 2);      // sub-record count
    u32(0x1C, 0x240);  // sub-record table
    u32(0x34, 12);     // index bytes
    u32(0x38, 0x2B0);  // index data
    u32(0x3C, 1);      // descriptor count
    u32(0x40, 0x1E0);  // descriptor table
    u16(0x50 + 0x18, 3);  // model number
    u16(0x50 + 0x1A, 2);  // model type
    // The descriptor at 0x1E0 takes 28 bytes and 4 bytes of padding follow, which puts the part at
    // 0x200.
    u32(0x50 + 0xA8, 0x1E0 + 28 + 4);  // list 0: part at 0x200
    u32(0x50 + 0xA8 + 8, 1);
    // Part at 0x200 (after the descriptor); moves the descriptor table's end.
    u32(0x200, 0x240);
    // Two sub-records of 56 bytes from 0x240 end at 0x2B0, exactly where the index data begins.
    u16(0x200 + 0x48, 2);
    u32(0x240 + 0x30, 0xCCCCCCCCu);
    u32(0x240 + 56 + 0x30, 0xFFFF0000u);
    // Descriptor: stride 16, 48 bytes at 0x2C0, count 3.
    u32(0x1E0, 16);
    u32(0x1E0 + 4, 48);
    u32(0x1E0 + 8, 0x2C0);
    u16(0x1E0 + 12, 3);
    for (int i = 0; i < 48; ++i) b[0x2C0 + i] = static_cast<std::uint8_t>(0x40 + i);
    for (int i = 0; i < 6; ++i) u16(0x2B0 + 2 * i, static_cast<std::uint16_t>(i % 3));
    RenderPackageImage& image = Image(b);
    RenderPackage* package = Loaded(image);
    ASSERT_TRUE(package->IsRegistered());
    const std::uint8_t* chunk = image.Chunk();
    std::uint16_t handle = 0;
    // Read by raw offset instead of through MdpcSubRecord, so a mistake in the struct layout would
    // show here. The handle is 2 << 10 | 3, or 0x803.
    std::memcpy(&handle, chunk + 0x240 + 0x1C, 2);
    EXPECT_EQ(handle, 2 << 10 | 3);
    std::memcpy(&handle, chunk + 0x240 + 56 + 0x1C, 2);
    EXPECT_EQ(handle, 2 << 10 | 3);
    EXPECT_EQ(chunk[0x1E0 + 0x0E], 2);  // stream kind of model type 2
    // The stored handles carry model number 3, yet the lookup uses 0 in the low bits and finds the
    // first record of the table.
    EXPECT_EQ(WorldRenderer::Instance().FindModel(2 << 10), chunk + 0x50);
    StreamRecord stream{};
    ASSERT_TRUE(WorldRenderer::Instance().FindStream(2 << 10, 0, &stream));
    EXPECT_EQ(headless::VertexBufferBytes(stream.vertexBuffer)[47], 0x40 + 47);
    EXPECT_EQ(headless::IndexBufferBytes(stream.indexBuffer).size(), 12u);
}

}  // namespace
