#pragma once
// The render packages behind the deformation rings. Each ring kind's vertex buffer is a render
// buffer under the kind's ring id (one item of 64 elements per ring, quads expanded), made on
// the first upload so that it exists only while something is drawn; a ring's quads are copied
// through the buffers' shared descriptor into its item. A view draws a ring as that item.
#include <cstdint>

#include "vehicles/VertexRing.h"

class RenderBuffer;
class RenderView;

class RenderBufferRingBuffer : public RingVertexBuffer {
public:
    static constexpr uint32_t kElementsPerRing = 64;
    static constexpr uint32_t kQuadLayout = 4;

    RenderBufferRingBuffer(uint8_t ringId, int32_t ringCount, uint32_t formatCode)
        : ringId_(ringId), ringCount_(ringCount), formatCode_(formatCode) {}
    ~RenderBufferRingBuffer() override;
    RenderBufferRingBuffer(const RenderBufferRingBuffer&) = delete;
    RenderBufferRingBuffer& operator=(const RenderBufferRingBuffer&) = delete;

    // A block of another container, or one that arrives while no package can be made, is
    // dropped (its ring then draws nothing).
    void Update(const RingBufferBlock& block) override;
    RenderBuffer* Buffer() const { return buffer_; }

private:
    uint8_t ringId_;
    int32_t ringCount_;
    uint32_t formatCode_;
    RenderBuffer* buffer_ = nullptr;
    bool refused_ = false;  // tried once and failed: not again every frame
};

// Rings queued into one view; both geometry forms draw the ring's item (the render-buffer path
// carries no owner parameter words).
class RenderBufferRingView : public RingDrawView {
public:
    explicit RenderBufferRingView(RenderView& view) : view_(view) {}
    void SubmitGeometryShader10(const RingDrawRecord& record) override;
    void SubmitGeometryShader22(const RingDrawRecord& record) override;

private:
    RenderView& view_;
};
