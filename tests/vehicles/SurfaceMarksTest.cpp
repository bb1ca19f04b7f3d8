/*
 * Checks the ring of surface marks: five rows that fill in turn, fade with time and are reused.
 * AddMark stores a compact item and writes the row's quads to a buffer set, Tick drives the
 * fading, and Draw submits the rows that still hold marks. The recording source and set take the
 * place of the renderer's buffers, so the tests can read back the vertices committed and the rows
 * drawn. Init must come before marks are added, and the source must outlive the SurfaceMarks
 * object, which gives its buffers back on destruction.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vehicles/SurfaceMarks.h"

namespace {

// A buffer set that keeps what each row was given and which rows were drawn.
struct RecordingSet : MarkBufferSet {
    // Four vertices make a quad, so 40 vertices a row give an area of 10 quads.
    explicit RecordingSet(uint32_t verticesPerRow) : area(verticesPerRow / 4) {}
    // One area serves all the rows. It is only scratch space, and what was written counts for a
    // row once Commit copies it.
    RingQuad* WriteArea() override { return area.data(); }
    void Commit(int32_t row, uint32_t vertexCount) override {
        commits.push_back({row, vertexCount});
        // Replaces the row's former contents, so a row shows its latest commit, such as the one
        // made when it fades a level.
        rows[row].assign(area.begin(), area.begin() + vertexCount / 4);
    }
    void DrawRow(int32_t row, const Mat44&, RenderView*) override { drawn.push_back(row); }
    std::vector<RingQuad> area;
    std::vector<RingQuad> rows[SurfaceMarks::kRows];
    std::vector<std::pair<int32_t, uint32_t>> commits;
    std::vector<int32_t> drawn;
};

// Owns the sets it hands out: created here and deleted in ReleaseBufferSet. The set pointer is
// null after a release, so tests read it only while the marks object holds its buffers.
struct RecordingSource : MarkBufferSource {
    MarkBufferSet* CreateBufferSet(uint32_t kind, int32_t rows, uint32_t verticesPerRow, uint32_t renderWord) override {
        askedKind = kind;
        askedRows = rows;
        askedVertices = verticesPerRow;
        askedWord = renderWord;
        // The request is recorded before the refusal, and the caller gets null.
        if (refuse) return nullptr;
        set = new RecordingSet(verticesPerRow);
        return set;
    }
    void ReleaseBufferSet(MarkBufferSet* s) override {
        ++released;
        delete s;
        set = nullptr;
    }
    bool refuse = false;
    RecordingSet* set = nullptr;
    uint32_t askedKind = 0;
    int32_t askedRows = 0;
    uint32_t askedVertices = 0, askedWord = 0;
    int released = 0;
};

const Vec4 kUp(0.0f, 1.0f, 0.0f, 0.0f);

// Places the marks one unit apart along x on level ground, so none coincide.
void AddMarks(SurfaceMarks& marks, int n, float size = 0.07f) {
    for (int i = 0; i < n; ++i) marks.AddMark(Vec4(static_cast<float>(i), 0.0f, 0.0f, 1.0f), kUp, size);
}

void Ticks(SurfaceMarks& marks, int n) {
    for (int i = 0; i < n; ++i) marks.Tick();
}

TEST(SurfaceMarks, InitAsksFiveRowsOfCapacityQuadsAndDestroyGivesThemBack) {
    RecordingSource source;
    {
        SurfaceMarks marks(&source);
        EXPECT_EQ(marks.MaxSize(), 1.0f);
        EXPECT_FLOAT_EQ(marks.Lift(), 0.008f);
        marks.Init(50, 0.2f, 0x1234);
        EXPECT_EQ(source.askedKind, 4u);  // squares of four vertices
        EXPECT_EQ(source.askedRows, 5);
        // 50 marks over 5 rows is 10 a row, and 10 quads need 40 vertices.
        EXPECT_EQ(source.askedVertices, 40u);
        EXPECT_EQ(source.askedWord, 0x1234u);
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(marks.Row(r).rowIndex, r);
            EXPECT_EQ(marks.Row(r).capacity, 10);
            EXPECT_EQ(marks.Row(r).countdown, 0u);
        }
        marks.Init(50, 0.2f, 0x1234);  // a second set-up gives the first set back
        EXPECT_EQ(source.released, 1);
    }
    // The inner scope has ended, so the destructor has returned the second set while the source is
    // still alive.
    EXPECT_EQ(source.released, 2);
}

TEST(SurfaceMarks, EleventhMarkOrAMarkOnAFadingRowStartsTheNextRow) {
    RecordingSource source;
    SurfaceMarks marks(&source);
    marks.Init(50, 0.2f, 0);
    // Rows start at fade level 0, so the first mark already moves on to row 1.
    AddMarks(marks, 10);
    EXPECT_EQ(marks.CurrentRow(), 1);
    EXPECT_EQ(marks.Row(1).itemCount, 10);
    EXPECT_EQ(marks.Row(0).itemCount, 0);
    AddMarks(marks, 1);
    EXPECT_EQ(marks.CurrentRow(), 2);
    EXPECT_EQ(marks.Row(2).itemCount, 1);
    EXPECT_EQ(marks.Row(1).itemCount, 10);

    Ticks(marks, 1000);  // rows 1 and 2 begin to fade
    EXPECT_EQ(marks.Row(2).fadeLevel, 9);
    // Row 2 holds only one mark, but it has begun to fade, so the new mark opens row 3 instead of
    // joining it.
    AddMarks(marks, 1);
    EXPECT_EQ(marks.CurrentRow(), 3);
    EXPECT_EQ(marks.Row(3).itemCount, 1);
    EXPECT_EQ(marks.Row(2).itemCount, 1);

    // Row 4 wraps to row 0; a full row 0 then reuses the oldest row, 1, emptied first.
    AddMarks(marks, 9 + 10 + 1);
    // Row 3 held one mark: nine more fill it, ten fill row 4, and the last opens row 0.
    EXPECT_EQ(marks.CurrentRow(), 0);
    EXPECT_EQ(marks.Row(0).itemCount, 1);
    EXPECT_EQ(marks.Row(0).fadeLevel, 10);
    // Nine marks fill row 0 and the tenth moves on to row 1. That row still held its ten old
    // marks, so a count of 1 shows it was emptied first.
    AddMarks(marks, 9 + 1);
    EXPECT_EQ(marks.CurrentRow(), 1);
    EXPECT_EQ(marks.Row(1).itemCount, 1);
    EXPECT_EQ(marks.Row(1).fadeLevel, 10);
    EXPECT_EQ(marks.Row(1).countdown, 1000u);
}

TEST(SurfaceMarks, SizeIsStoredAsAByteOfTheMaximumAndDrawnFromIt) {
    RecordingSource source;
    SurfaceMarks marks(&source);
    marks.Init(50, 0.2f, 0);
    marks.AddMark(Vec4(1.0f, 2.0f, 3.0f, 1.0f), kUp, 0.07f);
    const MarkItem& item = marks.Row(1).items[0];
    // 0.07 / 0.2 * 255 is 89.25, stored as 89. Drawing turns it back into 89 * 0.2 / 255, about
    // 0.0698, so a little of the size is lost.
    EXPECT_EQ(item.size, 89);
    EXPECT_EQ(item.normal[0], 0);
    // Normals are stored as signed bytes, with 1.0 as 127.
    EXPECT_EQ(item.normal[1], 127);
    EXPECT_EQ(item.normal[2], 0);
    ASSERT_EQ(source.set->rows[1].size(), 1u);
    const RingQuad& q = source.set->rows[1][0];
    // Vertices 0 and 1 differ along x, and 0 and 2 along z, so these two edges give the square's
    // width and depth.
    const float width = q.vertices[0].position[0] - q.vertices[1].position[0];
    const float depth = q.vertices[0].position[2] - q.vertices[2].position[2];
    EXPECT_NEAR(width, 0.0698f, 1e-4f);
    EXPECT_NEAR(width, 89 * 0.2f / 255.0f, 1e-6f);
    EXPECT_NEAR(FabsF(depth), width, 1e-6f);
    // Corners in drawing order with their texture coordinates.
    const float uv[4][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(q.vertices[k].u, uv[k][0]) << k;
        EXPECT_EQ(q.vertices[k].v, uv[k][1]) << k;
        EXPECT_EQ(q.vertices[k].normal[1], 1.0f);
        EXPECT_EQ(q.vertices[k].colour[3], 1.0f);
    }
    // Vertices 0 and 3 are opposite corners, so their sum is twice the centre's x of 1.0.
    EXPECT_NEAR(q.vertices[0].position[0] + q.vertices[3].position[0], 2.0f, 1e-6f);  // centred

    // Sizes are held to 0 .. maximum: too big fills the byte, negative and NaN give 0.
    const float sizes[] = {0.5f, -1.0f, 0.0f / 0.0f, 0.2f};
    const uint8_t stored[] = {255, 0, 0, 255};
    for (int i = 0; i < 4; ++i) {
        marks.AddMark(Vec4(0, 0, 0, 1), kUp, sizes[i]);
        // Item 0 is the first mark above. All five fit into one row of ten, so the row does not
        // change during the loop.
        EXPECT_EQ(marks.Row(1).items[1 + i].size, stored[i]) << i;
    }
}

TEST(SurfaceMarks, ConsecutiveQuadsLiftAndTheLiftWraps) {
    // No buffer source is needed, as BuildQuad writes only to the quad it is given.
    SurfaceMarks marks(nullptr);
    const float white[4] = {1, 1, 1, 1};
    RingQuad q;
    const float expected[3] = {0.008f, 0.0081f, 0.0082f};
    for (float lift : expected) {
        marks.BuildQuad(&q, Vec4(0, 5.0f, 0, 1), kUp, 0.1f, white);
        for (const RingVertex& v : q.vertices) EXPECT_NEAR(v.position[1], 5.0f + lift, 2e-6f);
    }
    // Over many quads it stays within 0.008 .. just above 0.009 and comes back to 0.008.
    int wraps = 0;
    // The lift grows by 0.0001 a quad over a span of 0.001, so it wraps after roughly eleven
    // quads, and 40 quads must wrap at least three times.
    for (int i = 0; i < 40; ++i) {
        const float before = marks.Lift();
        marks.BuildQuad(&q, Vec4(0, 0, 0, 1), kUp, 0.1f, white);
        EXPECT_GE(marks.Lift(), 0.008f - 1e-7f);
        EXPECT_LE(marks.Lift(), 0.009f + 1e-7f);
        if (marks.Lift() < before) {
            ++wraps;
            EXPECT_FLOAT_EQ(marks.Lift(), 0.008f);
            EXPECT_GT(before, 0.0089f);
        }
    }
    EXPECT_GE(wraps, 3);
    // A side-facing normal uses the other basis and still gives a square of the size.
    const float lift = marks.Lift();
    // With the normal along x the square lies in the y-z plane and the lift shows in x. The lift
    // is read beforehand because BuildQuad uses the current value and then advances it.
    marks.BuildQuad(&q, Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), 0.1f, white);
    EXPECT_NEAR(FabsF(q.vertices[0].position[2] - q.vertices[1].position[2]), 0.1f, 1e-6f);
    EXPECT_NEAR(FabsF(q.vertices[0].position[1] - q.vertices[2].position[1]), 0.1f, 1e-6f);
    EXPECT_NEAR(q.vertices[0].position[0], lift, 1e-7f);
}

TEST(SurfaceMarks, ARowFadesFromTick1000AndIsEmptyAt2000) {
    RecordingSource source;
    SurfaceMarks marks(&source);
    marks.Init(50, 0.2f, 0);
    AddMarks(marks, 3);
    marks.Draw(nullptr);
    EXPECT_EQ(source.set->drawn, std::vector<int32_t>{1});
    Ticks(marks, 999);
    EXPECT_EQ(marks.Row(1).fadeLevel, 10);
    Ticks(marks, 1);
    EXPECT_EQ(marks.Row(1).fadeLevel, 9);
    EXPECT_EQ(marks.Row(1).countdown, 100u);
    ASSERT_EQ(source.set->rows[1].size(), 3u);
    // A new fade level commits the row again with its alpha at level / 10, here 9 / 10.
    EXPECT_NEAR(source.set->rows[1][2].vertices[0].colour[3], 0.9f, 1e-6f);
    // Level 9 came at tick 1000 and each further level takes 100 ticks, so level 0 comes at tick
    // 1900.
    for (int level = 8; level >= 0; --level) {
        Ticks(marks, 100);
        EXPECT_EQ(marks.Row(1).fadeLevel, level);
    }
    EXPECT_EQ(source.set->rows[1][0].vertices[0].colour[3], 0.0f);
    // At level 0 the marks are fully transparent but still held and drawn. The row is emptied only
    // 100 ticks later.
    EXPECT_EQ(marks.Row(1).itemCount, 3);
    Ticks(marks, 99);
    EXPECT_EQ(marks.Row(1).itemCount, 3);
    source.set->drawn.clear();
    marks.Draw(nullptr);
    EXPECT_EQ(source.set->drawn.size(), 1u);
    Ticks(marks, 1);  // tick 2000
    EXPECT_EQ(marks.Row(1).itemCount, 0);
    EXPECT_EQ(marks.Row(1).countdown, 0u);
    source.set->drawn.clear();
    marks.Draw(nullptr);
    EXPECT_TRUE(source.set->drawn.empty());
    Ticks(marks, 500);  // stays hidden
    EXPECT_EQ(marks.Row(1).countdown, 0u);
}

TEST(SurfaceMarks, TooFewMarksOrNoBufferSet) {
    RecordingSource source;
    SurfaceMarks few(&source);
    few.Init(4, 0.2f, 0);  // rows of 0
    AddMarks(few, 3);
    // 4 marks over 5 rows is 0 a row in whole numbers, so each mark is dropped and the current row
    // never moves.
    EXPECT_EQ(few.Row(0).itemCount, 0);
    EXPECT_EQ(few.CurrentRow(), 0);

    source.refuse = true;
    SurfaceMarks unbuffered(&source);
    unbuffered.Init(50, 0.2f, 0);
    EXPECT_EQ(unbuffered.BufferSet(), nullptr);
    AddMarks(unbuffered, 12);  // kept, just not drawn
    // Ten marks fill row 1 and the other two go to row 2, just as with buffers.
    EXPECT_EQ(unbuffered.Row(2).itemCount, 2);
    unbuffered.Draw(nullptr);
    Ticks(unbuffered, 2000);
    EXPECT_EQ(unbuffered.Row(2).itemCount, 0);
}

}  // namespace
