// Render-buffer items are drawn with the texture their owner's word names: a water surface's
// render resource, a deformation ring kind's format code (the damage marks on a car) and the
// shot marks' render word. In one frame with all of them, no draw that names a texture binds
// none, each binds the texture of the effects package its id names, and each reads its
// vertices' colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "kit/ChunkWriter.h"
#include "kit/MdpcWriter.h"
#include "platform/Debug.h"
#include "render/DisplayFixture.h"
#include "render/DrawList.h"
#include "render/DrawRecord.h"
#include "render/RenderBuffer.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "render/ResourceObjects.h"
#include "render/kit/PackageKit.h"
#include "vehicles/RenderBufferMarks.h"
#include "vehicles/RenderBufferRings.h"
#include "vehicles/SurfaceMarks.h"
#include "vehicles/VehicleManager.h"
#include "world/WaterDrawing.h"
#include "kit/DrawTrace.h"

namespace display_test {
namespace {

namespace headless = platform::headless;
using headless::EffectLogEntry;

constexpr std::int32_t kEffectsContainer = 0x1F;
constexpr std::uint32_t kWaterTexture = 0x1F0002;  // the water's render resource, from its data
constexpr std::uint32_t kShotMarkTexture = 0x1F000B;  // the effect manager's bullet marks

class RenderBufferTextures : public DisplayFixture {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    void SetUp() override {
        DisplayFixture::SetUp();
        m_device = RunningDevice();
        m_device->CreateView(&m_view, nullptr);
        ASSERT_NE(m_view, nullptr);
        m_manager = CreateService<RenderBufferManager>(ServiceId::RenderBufferManager);
        ASSERT_NE(m_manager, nullptr);
        // The effects package: 24 textures, texture record i on texture i of its own fill.
        std::vector<std::uint8_t> fills;
        for (int i = 0; i < 24; ++i) fills.push_back(static_cast<std::uint8_t>(0x20 + 8 * i));
        testkit::MdpcLayout layout;
        layout.container = kEffectsContainer;
        layout.textureBlock = render_kit::OpaqueTextureBlock(fills);
        testkit::ChunkWriter writer;
        writer.Add("MDPC", testkit::WriteMdpc(layout).bytes, 6);
        m_image = writer.BuildImageV3();
        ASSERT_TRUE(m_file.OpenFromMemory(m_image.data(), static_cast<std::uint32_t>(m_image.size()), true));
        m_package = m_device->CreateHandler();
        ASSERT_NE(m_package, nullptr);
        m_package->Load(m_file, 0);
        ASSERT_TRUE(m_package->IsReady());
    }
    void TearDown() override {
        if (m_manager) ServiceTable::Destroy(ServiceId::RenderBufferManager);
        if (m_package) m_device->DestroyHandler(m_package);
        if (m_view) m_device->ReleaseView(&m_view);
        DisplayFixture::TearDown();
    }
    // The texture made for texture record i of the effects package.
    const platform::GpuTexture* EffectsTexture(std::uint32_t id) const {
        const auto* package = static_cast<const RenderPackage*>(m_package);
        const TextureResource* resource =
            ResourceTables::Textures().Lookup(MakeResourceHandle(package->Data().Pack()->Group(), id & 0xFFFFu));
        return resource ? resource->Texture() : nullptr;
    }

    DisplayDevice* m_device = nullptr;
    RenderView* m_view = nullptr;
    RenderBufferManager* m_manager = nullptr;
    std::vector<std::uint8_t> m_image;
    ChunkFile m_file;
    ChunkHandler* m_package = nullptr;
};

// One quad of a ring or mark: four vertices around the origin, white and opaque.
RingQuad Quad() {
    RingQuad quad{};
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int v = 0; v < 4; ++v)
        quad.vertices[v] = RingVertex{{corners[v][0], 0.0f, corners[v][1]}, {0, 1, 0}, 0, 0, {1, 1, 1, 1}};
    return quad;
}

// The part queued into any of a view's lists whose geometry reads an item of the container.
const PartGeometry* QueuedGeometry(RenderView* view, std::int32_t container) {
    for (int list = 0; list < 3; ++list) {
        std::uint32_t count = 0;
        const FlatEntry* flat = view->GetViewRenderer().List(list)->Flatten(&count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto* geometry = static_cast<const PartGeometry*>(flat[i].part->data);
            if ((geometry->buffer >> 10) == container) return geometry;
        }
    }
    return nullptr;
}

// Each item draws as its buffer's kind: the water's strip of four vertices as two triangles;
// two shot marks 5 apart, each a square of four vertices, as a list of two triangles a square
// that cover the square whole, with no triangle reaching from one mark to the other.
TEST_F(RenderBufferTextures, WaterDrawsAsAStripAndEachShotMarkAsItsWholeSquare) {
    WaterBuffer water;
    ASSERT_TRUE(water.Create(kWaterTexture, 1, 4, nullptr));
    for (int v = 0; v < 4; ++v) water.Model(0)[v] = WaterVertex{};
    water.SetCount(0, 4);
    WaterDrawTarget::Current().DrawModel(m_view, water, 0, Mat44::Identity());

    RenderBufferMarkSource source(m_manager);
    SurfaceMarks marks(&source);
    marks.Init(50, 0.2f, kShotMarkTexture);
    const float kSize = 0.07f;
    const Vec4 centres[2] = {Vec4(0, 1, 0, 1), Vec4(5, 1, 0, 1)};
    for (const Vec4& c : centres) marks.AddMark(c, Vec4(0, 0, 1, 0), kSize);
    marks.Draw(m_view);

    RenderBuffer* markBuffer = nullptr;
    for (int slot = 0; slot < RenderBufferManager::kSlots; ++slot)
        if (m_manager->Slot(slot) && m_manager->Slot(slot) != water.Render()) markBuffer = m_manager->Slot(slot);
    ASSERT_NE(markBuffer, nullptr);
    const struct {
        const char* what;
        std::int32_t container;
        platform::PrimitiveType primitive;
        std::uint32_t vertices, primitives;
    } cases[] = {{"water", water.Render()->Container(), platform::PrimTriangleStrip, 4, 2},
                 {"shot marks", markBuffer->Container(), platform::PrimTriangleList, 12, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PartGeometry* geometry = QueuedGeometry(m_view, c.container);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->primitiveType, static_cast<std::uint32_t>(c.primitive));
        EXPECT_EQ(geometry->vertexCount, c.vertices);
        EXPECT_EQ(geometry->primitiveCount, c.primitives);
    }

    // The marks' triangles as the list reads them from the buffer's stream.
    const PartGeometry* drawn = QueuedGeometry(m_view, markBuffer->Container());
    ASSERT_NE(drawn, nullptr);
    const BufferSlot* slot = markBuffer->Package()->Stream()->Slot();
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->memory, nullptr);
    const auto* vertices = reinterpret_cast<const RingVertex*>(slot->memory) + drawn->baseVertex;
    float area[2] = {0.0f, 0.0f};
    for (std::uint32_t t = 0; t < drawn->primitiveCount; ++t) {
        const RingVertex* v = vertices + 3 * t;
        // The mark whose square holds the triangle's first vertex holds all three.
        const int mark = v[0].position[0] > 2.5f ? 1 : 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(std::fabs(v[k].position[0] - centres[mark].x), kSize / 2.0f + 1e-5f) << t << ", " << k;
            EXPECT_LE(std::fabs(v[k].position[1] - centres[mark].y), kSize / 2.0f + 1e-5f) << t << ", " << k;
        }
        const float ax = v[1].position[0] - v[0].position[0], ay = v[1].position[1] - v[0].position[1];
        const float bx = v[2].position[0] - v[0].position[0], by = v[2].position[1] - v[0].position[1];
        area[mark] += std::fabs(ax * by - ay * bx) / 2.0f;
    }
    // Stored as a byte of the largest size, a mark is drawn size byte x 0.2 / 255 wide.
    const float side = std::floor(kSize / 0.2f * 255.0f) * 0.2f / 255.0f;
    for (int mark = 0; mark < 2; ++mark) EXPECT_NEAR(area[mark], side * side, 1e-6f) << "mark " << mark;
    water.Release();
}

TEST_F(RenderBufferTextures, WaterDamageRingsAndShotMarksDrawWithTheTexturesTheirWordsName) {
    // The water surface: one strip of four vertices with the water's render resource.
    WaterBuffer water;
    ASSERT_TRUE(water.Create(kWaterTexture, 1, 4, nullptr));
    ASSERT_NE(water.Render(), nullptr);
    for (int v = 0; v < 4; ++v) water.Model(0)[v] = WaterVertex{};
    water.SetCount(0, 4);

    // A damaged car's paint marks: ring kind 0's buffer under its ring-id byte.
    const std::uint8_t ringId = VehicleManager::kRingIds[0];
    RenderBufferRingBuffer rings(ringId, VehicleManager::kRingCounts[0], VehicleManager::kRingFormats[0]);
    const RingQuad dents[2] = {Quad(), Quad()};
    const std::uint16_t ringHandle = static_cast<std::uint16_t>(ringId << 10 | 3);
    rings.Update(RingBufferBlock{8, dents, ringHandle});
    ASSERT_NE(rings.Buffer(), nullptr);

    // Shot marks on a wall.
    RenderBufferMarkSource source(m_manager);
    SurfaceMarks marks(&source);
    marks.Init(50, 0.2f, kShotMarkTexture);
    marks.AddMark(Vec4(0, 1, 0, 1), Vec4(0, 0, 1, 0), 0.07f);

    WaterDrawTarget::Current().DrawModel(m_view, water, 0, Mat44::Identity());
    RingDrawRecord ring{};
    ring.instance.Init();
    ring.instance.modelHandle = ringHandle;
    ring.instance.flags = 8;
    ring.instance.worldMatrix = Mat44::Identity();
    RenderBufferRingView(*m_view).SubmitGeometryShader10(ring);
    marks.Draw(m_view);
    headless::ClearEffectLog();
    m_device->DrawFrame();

    std::vector<const platform::GpuTexture*> bound;
    for (const EffectLogEntry& entry : headless::EffectLog()) {
        if (entry.kind != EffectLogEntry::Draw) continue;
        const EffectLogEntry::Seen* diffuse = headless::SeenAtDraw(entry, "g_TextureDiffuse");
        bound.push_back(diffuse ? diffuse->texture : nullptr);
        // Their vertices carry a colour where a package model's carry a tangent.
        EXPECT_EQ(UsageAt32(entry), platform::VertexUsage::Colour) << entry.effect << " takes its vertex colour";
    }
    const std::vector<const platform::GpuTexture*> expected = {EffectsTexture(kWaterTexture),
                                                               EffectsTexture(VehicleManager::kRingFormats[0]),
                                                               EffectsTexture(kShotMarkTexture)};
    for (const platform::GpuTexture* texture : expected) ASSERT_NE(texture, nullptr);
    EXPECT_EQ(bound.size(), expected.size()) << headless::DebugLog();
    for (const platform::GpuTexture* texture : expected)
        EXPECT_EQ(std::count(bound.begin(), bound.end(), texture), 1) << "each item binds its own texture";
    EXPECT_EQ(std::count(bound.begin(), bound.end(), nullptr), 0) << "no draw binds none";
}

}  // namespace
}  // namespace display_test
