#pragma once
// VertexRing: a fixed ring of quads (four full vertices each) written one quad at a time and
// handed to a dynamic vertex buffer or queued as geometry into a render view. The vehicle
// manager's deformation rings (16 quads) and the effect sprite renderers use it. Writing wraps
// at the capacity; nothing is allocated after Init.
#include <cstddef>
#include <cstdint>

#include "core/InstanceParams.h"
#include "core/Matrix.h"

struct RingVertex {
    float position[3];
    float normal[3];
    float u, v;
    float colour[4];  // r, g, b, a, each 0 to 1
};
static_assert(sizeof(RingVertex) == 48);

struct RingQuad {
    RingVertex vertices[4];  // drawing order
};
static_assert(sizeof(RingQuad) == 192);

// What a ring hands a vertex buffer: the vertices to copy for drawing.
struct RingBufferBlock {
    uint32_t vertexCount;
    const RingQuad* quads;
    uint16_t renderHandle;
};

// Parameter words an owner adds to a ring's draw record (drawn with effect 22).
struct RingExtraParams {
    float words[8];
};

// The draw record a ring queues: the instance record (world matrix, render handle, vertex count
// in the flags word) and the owner's parameter words.
struct RingDrawRecord {
    InstanceParams instance;
    RingExtraParams extra;
};

// The renderer's dynamic vertex buffer as the ring uses it.
class RingVertexBuffer {
public:
    virtual ~RingVertexBuffer() = default;
    virtual void Update(const RingBufferBlock& block) = 0;
};

// The render view's geometry queues as the ring uses them.
class RingDrawView {
public:
    virtual ~RingDrawView() = default;
    virtual void SubmitGeometryShader10(const RingDrawRecord& record) = 0;
    virtual void SubmitGeometryShader22(const RingDrawRecord& record) = 0;
};

class VertexRing {
public:
    VertexRing() = default;
    ~VertexRing() { Release(); }
    VertexRing(const VertexRing&) = delete;
    VertexRing& operator=(const VertexRing&) = delete;

    // Stores the values; without storage allocates capacity quads and owns them. Empties the
    // ring and sets every vertex colour to white; the rest of each vertex is left as it is.
    VertexRing* Init(uint32_t capacity, uint16_t renderHandle, uint32_t renderWord, RingVertexBuffer* buffer,
                     RingQuad* storage);
    // Frees owned storage; supplied storage is left alone.
    void Release();
    void WriteQuad(const RingVertex vertices[4]);
    void Push(const RingVertex vertices[4]);
    void PushAndSubmit(const RingVertex vertices[4]);
    // Write index + 1 (wrapping); filled count + 1, held at capacity - 1.
    void Advance();
    void Submit();
    void SubmitTo(RingVertexBuffer* buffer);
    // Queues quads 0 .. filled - 1; 0 when empty (nothing queued), else 1.
    int32_t Draw(RingDrawView* view, const Mat44& world, const RingExtraParams* extra, uint8_t useExtra);
    // Empties the ring without touching its quads.
    void ResetFill() {
        filled_ = 0;
        writeIndex_ = 0;
    }

    uint32_t Capacity() const { return capacity_; }
    uint32_t Filled() const { return filled_; }
    uint32_t WriteIndex() const { return writeIndex_; }
    uint16_t RenderHandle() const { return renderHandle_; }
    uint32_t RenderWord() const { return renderWord_; }
    const RingQuad* Quads() const { return quads_; }
    bool OwnsStorage() const { return ownsStorage_ != 0; }

private:
    uint32_t capacity_ = 0;
    RingQuad* quads_ = nullptr;
    uint32_t filled_ = 0;
    uint32_t writeIndex_ = 0;
    uint16_t renderHandle_ = 0;
    uint32_t renderWord_ = 0;
    RingVertexBuffer* buffer_ = nullptr;
    uint8_t ownsStorage_ = 0;
};
