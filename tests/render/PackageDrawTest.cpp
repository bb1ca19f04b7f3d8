// A loaded chunk package is drawn: its models' part lists, bounds and effect reach scene
// submission and the shader manager by model handle, and an instance of a model becomes the
// indexed draws of its sub-records (buffers, counts, effect, texture) on the headless display.
// Unloading takes the models out at once; draws that lie outside the package's buffers and
// textures held by a package that went are never drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "DisplayFixture.h"
#include "core/ChunkFile.h"
#include "kit/ChunkWriter.h"
#include "kit/MdpcWriter.h"
#include "platform/Backend.h"
#include "render/DrawRecord.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "render/ResourceObjects.h"
#include "render/SceneRenderer.h"
#include "render/WorldRenderer.h"
#include "render/kit/PackageKit.h"
#include "render/kit/TextureBlockWriter.h"
#include "kit/DrawTrace.h"

namespace display_test {
namespace {

namespace headless = platform::headless;
using headless::EffectLogEntry;
using render_kit::LitVertex;

// Keeps the vertex and index bytes every draw read.
class DrawRecorder : public platform::DisplayHost {
public:
    struct Seen {
        std::vector<std::uint8_t> vertices;
        std::vector<std::uint8_t> indices;
    };
    std::vector<Seen> draws;
    platform::DisplayResult Draw(platform::GpuDevice*, const DrawCall& draw) override {
        Seen seen;
        if (draw.streams[0].bytes) seen.vertices.assign(draw.streams[0].bytes, draw.streams[0].bytes + draw.streams[0].length);
        if (draw.indexBytes) seen.indices.assign(draw.indexBytes, draw.indexBytes + draw.indexLength);
        draws.push_back(std::move(seen));
        return platform::kDisplayOk;
    }
};

// A chunk image holding one package, opened from memory.
struct PackageImage {
    std::vector<std::uint8_t> image;
    ChunkFile file;
    explicit PackageImage(const std::vector<std::uint8_t>& mdpc) {
        testkit::ChunkWriter writer;
        writer.Add("MDPC", mdpc, 6);
        image = writer.BuildImageV3();
        EXPECT_TRUE(file.OpenFromMemory(image.data(), static_cast<std::uint32_t>(image.size()), true));
    }
};

class PackageDraw : public DisplayFixture {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    void SetUp() override {
        DisplayFixture::SetUp();
        m_device = RunningDevice();
        m_device->CreateView(&m_view, nullptr);
        ASSERT_NE(m_view, nullptr);
        headless::ClearEffectLog();
    }
    void TearDown() override {
        platform::AttachDisplayHost(nullptr);
        for (ChunkHandler* handler : m_handlers) m_device->DestroyHandler(handler);
        if (m_view) m_device->ReleaseView(&m_view);
        DisplayFixture::TearDown();
    }

    // Through the display device's chunk-handler provider, as level data reaches it.
    RenderPackage* Load(const testkit::MdpcLayout& layout) {
        m_images.push_back(std::make_unique<PackageImage>(testkit::WriteMdpc(layout).bytes));
        ChunkHandler* handler = m_device->CreateHandler();
        EXPECT_NE(handler, nullptr);
        if (!handler) return nullptr;
        m_handlers.push_back(handler);
        handler->Load(m_images.back()->file, 0);
        EXPECT_TRUE(handler->IsReady());
        return static_cast<RenderPackage*>(handler);
    }
    // Unloads and draws frames until the package has let go of its data.
    void Unload(RenderPackage* package) {
        package->Unload();
        for (int frame = 0; frame < 20 && !package->IsReady(); ++frame) m_device->DrawFrame();
        EXPECT_FALSE(package->IsRegistered());
    }

    static InstanceParams Instance(std::uint16_t handle, std::uint32_t flags) {
        InstanceParams instance{};
        instance.Init();
        instance.worldMatrix = Mat44::Identity();
        instance.modelHandle = handle;
        instance.flags = flags;
        instance.alpha = 1.0f;
        return instance;
    }
    // Submits the instance (no culling context: every instance is visible) and draws a frame;
    // answers the effect draws.
    std::vector<EffectLogEntry> DrawInstance(std::uint16_t handle, std::uint32_t flags) {
        SceneRenderer scene(*m_view, nullptr);
        scene.SubmitInstance(Instance(handle, flags));
        headless::ClearEffectLog();
        m_device->DrawFrame();
        std::vector<EffectLogEntry> draws;
        for (const EffectLogEntry& entry : headless::EffectLog())
            if (entry.kind == EffectLogEntry::Draw) draws.push_back(entry);
        return draws;
    }
    static const platform::GpuTexture* PackTexture(const RenderPackage* package, std::uint32_t index) {
        const TextureResource* resource =
            ResourceTables::Textures().Lookup(MakeResourceHandle(package->Data().Pack()->Group(), index));
        return resource ? resource->Texture() : nullptr;
    }
    static const platform::GpuTexture* DiffuseAt(const EffectLogEntry& draw) {
        const EffectLogEntry::Seen* seen = headless::SeenAtDraw(draw, "g_TextureDiffuse");
        return seen ? seen->texture : nullptr;
    }

    DisplayDevice* m_device = nullptr;
    RenderView* m_view = nullptr;
    std::vector<ChunkHandler*> m_handlers;
    std::vector<std::unique_ptr<PackageImage>> m_images;
};

std::vector<LitVertex> Vertices(float offset, int count) {
    std::vector<LitVertex> vertices;
    for (int i = 0; i < count; ++i)
        vertices.push_back(LitVertex{{offset + i, 0.5f, 0.5f}, {0, 0, -1}, {0, 0}, {1, 0, 0, 1}});
    return vertices;
}

// Container 9, model 0 of type 1 with bounds (-2, -3, -4)..(2, 3, 4): list 0 (mask 0x1F) holds
// one part of two draws, the first from vertex buffer 0 with texture 0, the second from buffer
// 1 with texture 1; shadow list 5 one part of one draw. Two buffers of eight vertices, twelve
// indices.
testkit::MdpcLayout TwoDrawPackage() {
    testkit::MdpcLayout layout;
    layout.container = 9;
    testkit::MdpcModelLayout model;
    model.boundsMin[0] = -2, model.boundsMin[1] = -3, model.boundsMin[2] = -4;
    model.boundsMax[0] = 2, model.boundsMax[1] = 3, model.boundsMax[2] = 4;
    model.ids[0] = 0x12345678u;
    model.ids[1] = 0x9ABCDEF0u;
    const testkit::MdpcDrawLayout first{4, 0, 0, 4, 0, 2, 0};
    const testkit::MdpcDrawLayout second{4, 4, 0, 4, 6, 2, 1};
    model.lists[0] = {testkit::MdpcPartLayout{{0xFFFD0000u, 0xFFFD0001u}, {first, second}}};
    model.masks[0] = 0x1F;
    const testkit::MdpcDrawLayout shadow{4, 0, 0, 4, 6, 1, 0};
    model.lists[5] = {testkit::MdpcPartLayout{{0xFFFD0001u}, {shadow}}};
    layout.models = {model};
    for (int d = 0; d < 2; ++d) {
        testkit::MdpcDescriptorLayout descriptor;
        descriptor.stride = sizeof(LitVertex);
        descriptor.vertices = render_kit::LitVertexBytes(Vertices(10.0f * d, 8));
        layout.descriptors.push_back(descriptor);
    }
    layout.indices = render_kit::IndexBytes({0, 2, 1, 1, 2, 3, 0, 1, 2, 2, 1, 3});
    layout.textureBlock = render_kit::OpaqueTextureBlock({0x40, 0xC0});
    return layout;
}

constexpr std::uint16_t kModel = 9 << 10;

// One white sprite of the texture over the top left quarter of the view.
void DrawOneSprite(RenderView* view, std::uint32_t texture) {
    SpriteBatch batch{};
    batch.texture = texture;
    batch.count = 1;
    batch.sprites[0] = Sprite{1, 1, 1, 1, 0, 0, 0.5f, 0.5f, 0, 0, 1, 1};
    view->DrawSpriteBatch(batch);
}

TEST_F(PackageDraw, ALoadedModelIsFoundWithItsListsBoundsEffectAndType) {
    const testkit::MdpcLayout layout = TwoDrawPackage();
    RenderPackage* package = Load(layout);
    ASSERT_TRUE(package && package->IsRegistered());
    const ModelDrawLists* model = FindModelLists(kModel);
    ASSERT_NE(model, nullptr) << headless::DebugLog();
    EXPECT_EQ(FindModelLists(kModel | 1), nullptr) << "one model only";
    EXPECT_EQ(FindModelLists(10 << 10), nullptr) << "another container";
    EXPECT_EQ(model->type, 1);
    EXPECT_EQ(model->effectId, 1u) << "type 1 draws with effect 1";
    EXPECT_EQ(model->flags, 0);
    EXPECT_EQ(model->idWords[0], 0x12345678u);
    EXPECT_EQ(model->idWords[1], 0x9ABCDEF0u);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(model->corners[c].x, (c & 1) ? 2.0f : -2.0f) << c;
        EXPECT_EQ(model->corners[c].y, (c & 2) ? 3.0f : -3.0f) << c;
        EXPECT_EQ(model->corners[c].z, (c & 4) ? 4.0f : -4.0f) << c;
        EXPECT_EQ(model->corners[c].w, 1.0f) << c;
    }
    // The drawing lists keep their stored masks; the drawn shadow list gets 32 at load.
    EXPECT_EQ(model->lists[0].mask, 0x1Fu);
    ASSERT_EQ(model->lists[0].count, 1u);
    EXPECT_EQ(model->lists[0].parts[0].subPartCount, 2);
    EXPECT_EQ(model->lists[5].mask, 0x20u);
    ASSERT_EQ(model->lists[5].count, 1u);
    for (int l : {1, 2, 3, 4, 6}) EXPECT_EQ(model->lists[l].parts, nullptr) << l;

    // The draws name the container's buffers: container << 10 | vertex buffer number.
    const PartGeometry& second = model->lists[0].parts[0].subParts[1];
    EXPECT_EQ(second.buffer, kModel | 1);
    EXPECT_EQ(second.indexed, 1);
    EXPECT_EQ(second.startIndex, 6u);
    EXPECT_EQ(second.baseVertex, 4);
    EXPECT_EQ(second.textureHandle, 0xFFFD0001u);
    ASSERT_NE(second.material, nullptr);
    EXPECT_EQ(second.material->type, 8) << "kind 4 classifies as type 8";
    EXPECT_NE(second.material, model->lists[0].parts[0].subParts[0].material);
}

TEST_F(PackageDraw, AnInstanceOfTheModelBecomesTheIndexedDrawsOfItsParts) {
    const testkit::MdpcLayout layout = TwoDrawPackage();
    RenderPackage* package = Load(layout);
    ASSERT_NE(package, nullptr);
    DrawRecorder recorder;
    platform::AttachDisplayHost(&recorder);
    SceneRenderer scene(*m_view, nullptr);
    EXPECT_TRUE(scene.IsInstanceVisible(Instance(kModel, 0x01)));

    const std::vector<EffectLogEntry> draws = DrawInstance(kModel, 0x01);
    ASSERT_EQ(draws.size(), 2u) << headless::DebugLog();
    ASSERT_EQ(recorder.draws.size(), 2u);
    struct Expected {
        std::uint32_t args[7];  // indexed, type, base vertex, min index, vertices, start, primitives
        int buffer;
        std::uint32_t texture;
    };
    const Expected expected[2] = {{{1, 4, 0, 0, 4, 0, 2}, 0, 0}, {{1, 4, 4, 0, 4, 6, 2}, 1, 1}};
    // The two draws share a key but for their textures: texture 0 first.
    for (int i = 0; i < 2; ++i) {
        const EffectLogEntry& draw = draws[static_cast<std::size_t>(i)];
        EXPECT_EQ(draw.effect, "effect01") << i;
        for (int a = 0; a < 7; ++a) EXPECT_EQ(draw.args[a], expected[i].args[a]) << i << " argument " << a;
        EXPECT_EQ(DiffuseAt(draw), PackTexture(package, expected[i].texture)) << i;
        EXPECT_NE(DiffuseAt(draw), nullptr) << i;
        EXPECT_EQ(UsageAt32(draw), platform::VertexUsage::Tangent) << i << ": a package model keeps its tangent";
        const auto& seen = recorder.draws[static_cast<std::size_t>(i)];
        EXPECT_EQ(seen.vertices, layout.descriptors[static_cast<std::size_t>(expected[i].buffer)].vertices) << i;
        EXPECT_EQ(seen.indices, layout.indices) << i;
    }

    // Casting a shadow adds the shadow list's draw in both volume passes.
    const std::vector<EffectLogEntry> shadowed = DrawInstance(kModel, 0x21);
    int volumes = 0;
    for (const EffectLogEntry& draw : shadowed) {
        if (draw.effect != "effect43") continue;
        ++volumes;
        const std::uint32_t args[7] = {1, 4, 0, 0, 4, 6, 1};
        for (int a = 0; a < 7; ++a) EXPECT_EQ(draw.args[a], args[a]) << "argument " << a;
    }
    EXPECT_EQ(volumes, 2);
}

TEST_F(PackageDraw, AfterUnloadTheHandleFindsNothingAndNothingIsDrawn) {
    RenderPackage* package = Load(TwoDrawPackage());
    ASSERT_NE(package, nullptr);
    ASSERT_EQ(DrawInstance(kModel, 0x01).size(), 2u);
    package->Unload();
    // The models leave at once; the data waits out the frames still in flight.
    EXPECT_EQ(FindModelLists(kModel), nullptr);
    EXPECT_EQ(WorldRenderer::Instance().FindModel(kModel), nullptr);
    SceneRenderer scene(*m_view, nullptr);
    EXPECT_FALSE(scene.IsInstanceVisible(Instance(kModel, 0x01)));
    EXPECT_TRUE(DrawInstance(kModel, 0x01).empty());
    EXPECT_FALSE(package->IsReady());
    Unload(package);
    EXPECT_EQ(FindModelLists(kModel), nullptr);
    EXPECT_TRUE(DrawInstance(kModel, 0x21).empty());
    EXPECT_EQ(package->Data().ModelLists().models.size(), 0u);
}

// A second package loaded under the container another one holds takes it over (said once); the
// first one's unload then leaves the second's models, buffers and textures in place.
TEST_F(PackageDraw, APackageThatTookItsContainerOverStillDrawsAfterTheFirstUnloads) {
    RenderPackage* first = Load(TwoDrawPackage());
    ASSERT_NE(first, nullptr);
    headless::ClearDebugLog();
    RenderPackage* second = Load(TwoDrawPackage());
    ASSERT_NE(second, nullptr);
    const std::string log = headless::DebugLog();
    const std::string line = "RenderPackage: container 9 taken over from another package\n";
    const std::size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once";
    Unload(first);
    EXPECT_TRUE(second->IsRegistered());
    const std::vector<EffectLogEntry> draws = DrawInstance(kModel, 0x01);
    ASSERT_EQ(draws.size(), 2u) << headless::DebugLog();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(DiffuseAt(draws[static_cast<std::size_t>(i)]), PackTexture(second, i)) << i;
    // The second's own unload empties the container.
    Unload(second);
    EXPECT_EQ(FindModelLists(kModel), nullptr);
    EXPECT_TRUE(DrawInstance(kModel, 0x01).empty());
}

TEST_F(PackageDraw, DrawsOutsideThePackagesBuffersAreLeftOut) {
    struct Case {
        const char* what;
        testkit::MdpcDrawLayout draw;
    };
    const Case cases[] = {
        {"past the index data", {4, 0, 0, 4, 10, 2, 0}},
        {"a vertex buffer the package lacks", {4, 0, 0, 4, 0, 2, 2}},
        {"an unknown primitive type", {9, 0, 0, 4, 0, 2, 0}},
        {"no primitives", {4, 0, 0, 4, 0, 0, 0}},
        {"before the first vertex", {4, -1, 0, 4, 0, 2, 0}},
        {"past the last vertex", {4, 6, 0, 4, 0, 2, 0}},
    };
    for (const Case& c : cases) {
        testkit::MdpcLayout layout = TwoDrawPackage();
        layout.container = 12;
        layout.models[0].lists[0][0].draws[1] = c.draw;
        headless::ClearDebugLog();
        RenderPackage* package = Load(layout);
        ASSERT_NE(package, nullptr);
        const ModelDrawLists* model = FindModelLists(12 << 10);
        ASSERT_NE(model, nullptr) << c.what;
        EXPECT_EQ(model->lists[0].parts[0].subPartCount, 1) << c.what;
        EXPECT_NE(headless::DebugLog().find("1 sub-records outside the package's buffers are not drawn"),
                  std::string::npos)
            << c.what;
        const std::vector<EffectLogEntry> draws = DrawInstance(12 << 10, 0x01);
        ASSERT_EQ(draws.size(), 1u) << c.what;
        EXPECT_EQ(draws[0].args[5], 0u) << c.what << ": the good draw";
        Unload(package);
    }
}

TEST_F(PackageDraw, APartsMatrixAppliesAfterTheInstances) {
    testkit::MdpcLayout layout = TwoDrawPackage();
    testkit::MdpcPartLayout& part = layout.models[0].lists[0][0];
    part.transform = 1;
    // Column-vector convention, as the effects take it: the translation in the last column.
    part.matrix[3] = 2.0f, part.matrix[7] = 3.0f, part.matrix[11] = 4.0f;
    ASSERT_NE(Load(layout), nullptr);
    SceneRenderer scene(*m_view, nullptr);
    InstanceParams instance = Instance(kModel, 0x01);
    instance.worldMatrix = Mat44::Translation(10.0f, 0.0f, 0.0f);
    scene.SubmitInstance(instance);
    headless::ClearEffectLog();
    m_device->DrawFrame();
    int draws = 0;
    for (const EffectLogEntry& entry : headless::EffectLog()) {
        if (entry.kind != EffectLogEntry::Draw) continue;
        ++draws;
        // The effect's world (the instance's, transposed) times the part's: the translations add
        // up in the last column.
        const EffectLogEntry::Seen* world = headless::SeenAtDraw(entry, "g_ObjectToWorld");
        ASSERT_NE(world, nullptr);
        ASSERT_EQ(world->values.size(), 16u);
        EXPECT_EQ(world->values[3], 12.0f);
        EXPECT_EQ(world->values[7], 3.0f);
        EXPECT_EQ(world->values[11], 4.0f);
    }
    EXPECT_EQ(draws, 2);
}

TEST_F(PackageDraw, TexturesOfAnotherPackageAreTakenWhileThatPackageIsLoaded) {
    // Container 10 draws with texture 0 of container 11, which loads after it and leaves first.
    testkit::MdpcLayout user = TwoDrawPackage();
    user.container = 10;
    user.models[0].lists[0][0].textures = {0x000B0000u, 0xFFFD0000u};
    testkit::MdpcLayout owner = TwoDrawPackage();
    owner.container = 11;
    owner.textureBlock = render_kit::OpaqueTextureBlock({0x99});
    owner.models[0].lists[0][0].textures = {0xFFFD0000u, 0xFFFD0000u};
    owner.models[0].lists[5][0].textures = {0xFFFD0000u};
    constexpr std::uint16_t kUser = 10 << 10;
    RenderPackage* first = Load(user);
    ASSERT_NE(first, nullptr);
    const auto borrowed = [] { return FindModelLists(kUser)->lists[0].parts[0].subParts[0].material; };
    EXPECT_EQ(borrowed(), nullptr) << "its owner is not loaded";

    RenderPackage* second = Load(owner);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(borrowed(), nullptr);
    bool sawOwners = false;
    for (const EffectLogEntry& draw : DrawInstance(kUser, 0x01))
        sawOwners = sawOwners || (DiffuseAt(draw) && DiffuseAt(draw) == PackTexture(second, 0));
    EXPECT_TRUE(sawOwners);

    Unload(second);
    EXPECT_EQ(borrowed(), nullptr) << "no draw keeps a texture of a package that went";
    EXPECT_EQ(DrawInstance(kUser, 0x01).size(), 2u);
}

// A texture id whose high half is a container number names the textures of the package loaded
// there through the chunk route: its sprites and its models draw them, set 0 by texture record
// and set 1 by texture; once the package has unloaded the id binds nothing.
TEST_F(PackageDraw, TextureIdsNamingAContainerDrawItsPackagesTexturesUntilItUnloads) {
    testkit::MdpcLayout layout = TwoDrawPackage();
    // Texture record 0 takes texture 1 and record 1 texture 0: the two sets differ.
    layout.textureBlock = render_kit::WriteTextureBlock([] {
        render_kit::TextureBlockLayout block;
        block.materials = {{4, 0, {1}}, {4, 0, {0}}};
        block.sets = {{0}, {1}};
        block.textures = {render_kit::ImageLayout{4, 4, 21, 1, 0x40}, render_kit::ImageLayout{4, 4, 21, 1, 0xC0}};
        return block;
    }()).bytes;
    constexpr std::uint32_t kRecord0 = 9u << 16, kRecord1 = kRecord0 | 1;
    EXPECT_EQ(WorldRenderer::Instance().LookupTexture(kRecord1, 0), nullptr) << "nothing loaded there yet";
    RenderPackage* package = Load(layout);
    ASSERT_TRUE(package && package->IsRegistered());
    const platform::GpuTexture* first = PackTexture(package, 0);
    const platform::GpuTexture* second = PackTexture(package, 1);
    ASSERT_TRUE(first && second);

    struct Case {
        std::uint32_t id;
        int set;
        const platform::GpuTexture* bound;
    };
    const auto texture = [](const TextureRecord* record) { return record ? record->resource->Texture() : nullptr; };
    for (const Case& c : {Case{kRecord0, 0, second}, Case{kRecord1, 0, first}, Case{kRecord0, 1, first},
                          Case{kRecord1, 1, second}, Case{kRecord0 | 2, 0, nullptr}, Case{kRecord0 | 2, 1, nullptr},
                          Case{10u << 16, 0, nullptr}, Case{0x400000u, 0, nullptr}})
        EXPECT_EQ(texture(WorldRenderer::Instance().LookupTexture(c.id, c.set)), c.bound)
            << std::hex << c.id << " set " << c.set;
    // The record's material is the package's own (kind 4 classified as opaque type 8).
    EXPECT_EQ(WorldRenderer::Instance().LookupTexture(kRecord0, 0)->material.type, 8u);

    // A sprite of record 1 and the model (its sub-records name records 0 and 1) in one frame.
    const auto drawFrame = [&](bool model) {
        DrawOneSprite(m_view, kRecord1);
        if (model) SceneRenderer(*m_view, nullptr).SubmitInstance(Instance(kModel, 0x01));
        headless::ClearEffectLog();
        m_device->DrawFrame();
        std::vector<std::pair<std::string, const platform::GpuTexture*>> draws;
        for (const EffectLogEntry& entry : headless::EffectLog())
            if (entry.kind == EffectLogEntry::Draw) draws.emplace_back(entry.effect, DiffuseAt(entry));
        return draws;
    };
    int sprites = 0, models = 0;
    for (const auto& [effect, bound] : drawFrame(true)) {
        if (bound == first) ++sprites;
        if (bound == second) ++models;
        EXPECT_NE(bound, nullptr) << effect << " drew without its texture";
    }
    EXPECT_EQ(sprites, 2) << "the sprite (record 1 is texture 0) and the model's record-1 draw";
    EXPECT_EQ(models, 1) << "the model's record-0 draw";

    Unload(package);
    for (const Case& c : {Case{kRecord0, 0, nullptr}, Case{kRecord1, 1, nullptr}})
        EXPECT_EQ(WorldRenderer::Instance().LookupTexture(c.id, c.set), nullptr) << std::hex << c.id;
    const auto after = drawFrame(false);
    ASSERT_EQ(after.size(), 1u) << "the sprite is still drawn";
    EXPECT_EQ(after[0].second, nullptr) << "binding no texture of the package that went";
}

}  // namespace
// A draw naming a texture no loaded package holds says so in the log once per id, however often
// it is drawn; ids that ask for no texture, and those a package holds, say nothing.
TEST_F(PackageDraw, ATextureNoPackageHoldsIsLoggedOncePerId) {
    testkit::MdpcLayout layout = TwoDrawPackage();
    RenderPackage* package = Load(layout);
    ASSERT_TRUE(package && package->IsRegistered());
    constexpr std::uint32_t kHeld = 9u << 16, kPastTheSet = kHeld | 7, kNoPackage = 0x1F0016u;
    const auto mentions = [](std::uint32_t id) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", id);
        std::size_t n = 0;
        for (std::size_t at = headless::DebugLog().find(text); at != std::string::npos;
             at = headless::DebugLog().find(text, at + 1))
            ++n;
        return n;
    };
    headless::ClearDebugLog();
    for (int frame = 0; frame < 3; ++frame) {
        for (std::uint32_t id : {kHeld, kPastTheSet, kNoPackage, 0xCCCC0000u, 0x0009CCCCu}) {
            DrawOneSprite(m_view, id);
        }
        m_device->DrawFrame();
    }
    EXPECT_EQ(mentions(kPastTheSet), 1u) << headless::DebugLog();
    EXPECT_EQ(mentions(kNoPackage), 1u) << headless::DebugLog();
    for (std::uint32_t id : {kHeld, 0xCCCC0000u, 0x0009CCCCu}) EXPECT_EQ(mentions(id), 0u) << std::hex << id;
    Unload(package);
}

}  // namespace display_test
