#pragma once
// SurfaceMarks: small square marks shots leave on world surfaces. Marks go into five rows filled
// in turn; a row stays 1000 ticks after its last mark, then fades out in ten steps of 100 ticks
// and is emptied. Each row is rebuilt into its own sub-buffer of a buffer set from the
// render-buffer manager whenever it changes.
#include <cstdint>

#include "core/Matrix.h"
#include "render/PackageStream.h"
#include "core/Vec4.h"
#include "vehicles/VertexRing.h"

class RenderView;

// A set of row sub-buffers as the marks use it: one shared write area of a row's quads, a
// commit of the first n vertices of it to row r, and a draw of row r.
class MarkBufferSet {
public:
    virtual ~MarkBufferSet() = default;
    // Room for one row's quads (vertices per row / 4).
    virtual RingQuad* WriteArea() = 0;
    virtual void Commit(int32_t row, uint32_t vertexCount) = 0;
    virtual void DrawRow(int32_t row, const Mat44& world, RenderView* view) = 0;
};

// The render-buffer manager's buffer-set operations.
class MarkBufferSource {
public:
    virtual ~MarkBufferSource() = default;
    // A set whose rows draw with the buffer kind (the renderer's drawing type of its items);
    // null when no set can be made.
    virtual MarkBufferSet* CreateBufferSet(uint32_t kind, int32_t rows, uint32_t verticesPerRow,
                                           uint32_t renderWord) = 0;
    virtual void ReleaseBufferSet(MarkBufferSet* set) = 0;
};

struct MarkItem {
    float position[3];
    int8_t normal[3];  // component x 127, truncated
    uint8_t size;      // size / maximum size x 255, truncated
};
static_assert(sizeof(MarkItem) == 16);

struct MarkRow {
    MarkItem* items;
    uint8_t rowIndex;
    uint8_t capacity;
    uint8_t itemCount;
    uint8_t fadeLevel;  // 10 = opaque
    uint32_t countdown;  // ticks; 0 = row not shown
};

class SurfaceMarks {
public:
    static constexpr int32_t kRows = 5;
    static constexpr uint32_t kShowTicks = 1000;
    static constexpr uint32_t kFadeStepTicks = 100;
    static constexpr uint8_t kOpaque = 10;
    static constexpr float kLiftStart = 0.008f;
    static constexpr float kLiftStep = 0.0001f;
    static constexpr float kLiftEnd = 0.009f;
    // The kind of the marks' buffers: squares of four vertices, each drawn as its two triangles.
    static constexpr uint32_t kBufferKind = PackageStream::kLayoutQuads;

    // The source is the render-buffer manager's side; without one nothing is drawn.
    explicit SurfaceMarks(MarkBufferSource* source = nullptr);
    ~SurfaceMarks();
    SurfaceMarks(const SurfaceMarks&) = delete;
    SurfaceMarks& operator=(const SurfaceMarks&) = delete;

    // Rows of markCount / 5 marks (at most 255) of at most maxSize units.
    void Init(int32_t markCount, float maxSize, uint32_t renderWord);
    // Sizes are held to 0 .. maximum size.
    void AddMark(const Vec4& position, const Vec4& normal, float size);
    void Tick();
    void Draw(RenderView* view);
    void Destroy();

    // One quad of side `size` centred `lift` above the position along n; moves the lift on.
    void BuildQuad(RingQuad* out, const Vec4& position, const Vec4& n, float size, const float colour[4]);

    const MarkRow& Row(int32_t r) const { return rows_[r]; }
    uint8_t CurrentRow() const { return currentRow_; }
    float Lift() const { return lift_; }
    float MaxSize() const { return maxSize_; }
    // The render word Init passed to the buffer set (the marks' texture).
    uint32_t RenderWord() const { return renderWord_; }
    MarkBufferSource* Source() const { return source_; }
    MarkBufferSet* BufferSet() const { return bufferSet_; }

private:
    void RebuildRow(MarkRow& row);

    MarkBufferSource* source_;
    MarkBufferSet* bufferSet_ = nullptr;
    float maxSize_ = 1.0f;
    uint32_t renderWord_ = 0;
    Mat44 world_;
    MarkRow rows_[kRows] = {};
    uint8_t currentRow_ = 0;
    float lift_ = kLiftStart;
};
