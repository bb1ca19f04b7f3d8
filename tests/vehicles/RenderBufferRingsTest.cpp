// Damage-mark rings drawn through render buffers: a ring's quads land in its kind's package
// under the ring id and a view draws the ring as that item.
#include <gtest/gtest.h>

#include <vector>

#include "render/DisplayFixture.h"
#include "render/RenderBuffer.h"
#include "render/RenderPackage.h"
#include "render/RenderView.h"
#include "render/WorldRenderer.h"
#include "vehicles/RenderBufferRings.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VertexRing.h"

namespace {

// Keeps a copy of each draw instead of drawing it, so tests can check what the view was asked for.
class RecordingSink : public RenderBufferDrawSink {
public:
    void QueueRenderBufferDraw(RenderView&, const RenderBufferDraw& draw) override { draws.push_back(draw); }
    std::vector<RenderBufferDraw> draws;
};

class RingsTest : public display_test::DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        device = RunningDevice();
        RenderBufferDrawSink::Install(&sink);
        device->CreateView(&view, nullptr);
    }
    // Undoes SetUp in reverse: the view goes first, then the sink is uninstalled, as it is a
    // member of this fixture and must not stay installed after it.
    void TearDown() override {
        device->ReleaseView(&view);
        RenderBufferDrawSink::Install(nullptr);
        DisplayFixture::TearDown();
    }
    static void Quad(VertexRing& ring, float tag) {
        RingVertex v[4] = {};
        for (RingVertex& x : v) x.position[0] = tag;
        ring.Push(v);
    }
    DisplayDevice* device = nullptr;
    RenderView* view = nullptr;
    RecordingSink sink;
};

TEST_F(RingsTest, QuadsReachTheRingItemAndTheViewDrawsIt) {
    RenderBufferRingBuffer kind1(VehicleManager::kRingIds[1], VehicleManager::kRingCounts[1],
                                 VehicleManager::kRingFormats[1]);
    VertexRing ring;
    // The ring id sits above the low ten bits, which hold the item number: this is item 2 of kind
    // 1, the one read back below.
    const uint16_t handle = static_cast<uint16_t>(2 | VehicleManager::kRingIds[1] << 10);
    ring.Init(16, handle, VehicleManager::kRingFormats[1], &kind1, nullptr);
    EXPECT_EQ(kind1.Buffer(), nullptr) << "no package before the first upload";
    Quad(ring, 1.0f);
    Quad(ring, 2.0f);
    ring.Submit();
    ASSERT_NE(kind1.Buffer(), nullptr);
    EXPECT_EQ(kind1.Buffer()->Container(), 62);
    EXPECT_EQ(kind1.Buffer()->ItemCount(), 4);
    // The item's value counts vertices: two quads of four make 8.
    EXPECT_EQ(kind1.Buffer()->ItemValue(2), 8u);
    EXPECT_EQ(WorldRenderer::Instance().FindDynamic(1, handle), kind1.Buffer()->Package()->Stream());

    RenderBufferRingView rings(*view);
    const Mat44 world = Mat44::Translation(1, 2, 3);
    EXPECT_EQ(ring.Draw(&rings, world, nullptr, 0), 1);
    // Extra parameters take another path through Draw but must still end in one draw, which makes
    // two in the sink.
    RingExtraParams extra{};
    EXPECT_EQ(ring.Draw(&rings, world, &extra, 1), 1);
    ASSERT_EQ(sink.draws.size(), 2u);
    EXPECT_EQ(sink.draws[0].modelHandle, handle);
    EXPECT_EQ(sink.draws[0].value, 8u);
    // Row 3 of the matrix holds the translation, so its third element is the z of 3 given above.
    EXPECT_FLOAT_EQ(sink.draws[0].matrix.m[3][2], 3.0f);

    // A block of the other kind's id is not this buffer's.
    RingQuad stray{};
    // The block names item 0 of kind 0. Taken by its item number alone it would fill item 0 here,
    // so that item must still read 0.
    kind1.Update(RingBufferBlock{4, &stray, static_cast<uint16_t>(0 | VehicleManager::kRingIds[0] << 10)});
    EXPECT_EQ(kind1.Buffer()->ItemValue(0), 0u);
}

TEST_F(RingsTest, AnEmptyRingOrAnUnknownContainerDrawsNothing) {
    RenderBufferRingView rings(*view);
    VertexRing ring;
    ring.Init(16, static_cast<uint16_t>(VehicleManager::kRingIds[0] << 10), VehicleManager::kRingFormats[0],
              nullptr, nullptr);
    EXPECT_EQ(ring.Draw(&rings, Mat44::Identity(), nullptr, 0), 0);
    Quad(ring, 1.0f);  // never uploaded: its container has no stream
    // The 1 says only that the ring had quads to hand over; the view finds no stream for the
    // container and passes nothing to the sink.
    EXPECT_EQ(ring.Draw(&rings, Mat44::Identity(), nullptr, 0), 1);
    EXPECT_TRUE(sink.draws.empty());
}

}  // namespace
