#include <gtest/gtest.h>

#include <vector>

#include "vehicles/VertexRing.h"

namespace {

struct RecordingBuffer : RingVertexBuffer {
    std::vector<RingBufferBlock> blocks;
    void Update(const RingBufferBlock& block) override { blocks.push_back(block); }
};

struct RingRecordingView : RingDrawView {
    std::vector<RingDrawRecord> shader10;
    std::vector<RingDrawRecord> shader22;
    void SubmitGeometryShader10(const RingDrawRecord& r) override { shader10.push_back(r); }
    void SubmitGeometryShader22(const RingDrawRecord& r) override { shader22.push_back(r); }
};

// The x value labels the quad, so a test can tell which push a stored quad came from; y is the
// vertex number.
void QuadAt(float x, RingVertex out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = RingVertex{{x, static_cast<float>(i), 0}, {0, 1, 0}, 0, 0, {0.5f, 0.5f, 0.5f, 1}};
    }
}

TEST(VertexRing, FillCountsWrapAndOverwriteQuadZero) {
    VertexRing ring;
    RecordingBuffer buffer;
    ring.Init(16, (3 | (61 << 10)), 0x1f000a, &buffer, nullptr);
    EXPECT_TRUE(ring.OwnsStorage());
    for (uint32_t q = 0; q < 16; ++q)
        for (const RingVertex& v : ring.Quads()[q].vertices)
            for (float c : v.colour) EXPECT_EQ(c, 1.0f);
    // The fill stops at 15, one below the capacity of 16, even though all 16 places get written.
    const uint32_t expected[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15};
    RingVertex quad[4];
    for (int i = 0; i < 17; ++i) {
        QuadAt(static_cast<float>(i + 1), quad);
        ring.PushAndSubmit(quad);
        EXPECT_EQ(ring.Filled(), expected[i]) << i;
    }
    // Seventeen pushes into 16 places leave the index at 17 - 16 = 1.
    EXPECT_EQ(ring.WriteIndex(), 1u);
    EXPECT_EQ(ring.Quads()[0].vertices[0].position[0], 17.0f);  // the 17th overwrote quad 0
    EXPECT_EQ(ring.Quads()[15].vertices[0].position[0], 16.0f);
    ASSERT_EQ(buffer.blocks.size(), 17u);
    // The block covers the 15 counted quads at four vertices each, 60 in all, not the single quad
    // just pushed. It refers to the ring's storage by pointer.
    EXPECT_EQ(buffer.blocks.back().vertexCount, 60u);
    EXPECT_EQ(buffer.blocks.back().renderHandle, (3 | (61 << 10)));
    EXPECT_EQ(buffer.blocks.back().quads, ring.Quads());
    // WriteQuad writes without moving.
    QuadAt(99, quad);
    ring.WriteQuad(quad);
    EXPECT_EQ(ring.WriteIndex(), 1u);
    EXPECT_EQ(ring.Quads()[1].vertices[2].position[0], 99.0f);
}

TEST(VertexRing, DrawChoosesTheQueueAndSkipsWhenEmpty) {
    VertexRing ring;
    ring.Init(16, 7, 0x1f000c, nullptr, nullptr);
    RingRecordingView view;
    RingExtraParams extra{{1, 2, 3, 4, 5, 6, 7, 8}};
    // An empty ring returns 0 and submits nothing, even with extra parameters supplied.
    EXPECT_EQ(ring.Draw(&view, Mat44::Identity(), &extra, 1), 0);
    EXPECT_TRUE(view.shader10.empty() && view.shader22.empty());

    RingVertex quad[4];
    QuadAt(1, quad);
    ring.Push(quad);
    ring.Push(quad);
    Mat44 world = Mat44::Translation(1, 2, 3);
    EXPECT_EQ(ring.Draw(&view, world, &extra, 0), 1);  // extra without use-extra: shader 10
    EXPECT_EQ(ring.Draw(&view, world, nullptr, 1), 1);  // use-extra without a block: shader 10
    // Only a parameter block together with the use-extra argument selects shader 22; either one
    // alone falls back to shader 10, which therefore gets two records.
    EXPECT_EQ(ring.Draw(&view, world, &extra, 1), 1);
    ASSERT_EQ(view.shader10.size(), 2u);
    ASSERT_EQ(view.shader22.size(), 1u);
    EXPECT_EQ(view.shader10[0].instance.flags, 8u);
    EXPECT_EQ(view.shader10[0].instance.modelHandle, 7);
    EXPECT_EQ(view.shader10[0].instance.worldMatrix.m[3][2], 3.0f);
    EXPECT_EQ(view.shader22[0].extra.words[7], 8.0f);
}

TEST(VertexRing, SuppliedStorageIsKeptAndReInitEmpties) {
    std::vector<RingQuad> storage(4);
    // A marker value away from quad 0, where the later push lands, reveals whether Init clears
    // positions.
    storage[2].vertices[1].position[0] = 42.0f;
    {
        VertexRing ring;
        ring.Init(4, 1, 0, nullptr, storage.data());
        EXPECT_FALSE(ring.OwnsStorage());
        EXPECT_EQ(storage[2].vertices[1].position[0], 42.0f);  // only colours are reset
        EXPECT_EQ(storage[2].vertices[1].colour[0], 1.0f);
        RingVertex quad[4];
        QuadAt(5, quad);
        ring.Push(quad);
        // The second Init resets the count and the write position but leaves the pushed quad's
        // position in storage, which the last check relies on.
        ring.Init(4, 1, 0, nullptr, storage.data());
        EXPECT_EQ(ring.Filled(), 0u);
        // Releasing drops the ring's pointer only. The inner scope also runs the destructor before
        // storage is read again, so a ring that freed memory it did not own would be caught.
        ring.Release();
        EXPECT_EQ(ring.Quads(), nullptr);
    }
    EXPECT_EQ(storage[0].vertices[0].position[0], 5.0f);  // still ours to read (ASan)
}

}  // namespace
