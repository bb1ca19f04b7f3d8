/*
 * Copies deformation ring quads into a render buffer and draws single rings from it. A handle
 * carries the ring id above its low ten bits and the item number within them, and both upload and
 * drawing rely on that split.
 */
#include "vehicles/RenderBufferRings.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "render/RenderBuffer.h"
#include "vehicles/VehicleManager.h"

static_assert(sizeof(RingVertex) == sizeof(StreamElement), "a ring vertex is one descriptor element");

RenderBufferRingBuffer::~RenderBufferRingBuffer() { delete buffer_; }

void RenderBufferRingBuffer::Update(const RingBufferBlock& block) {
    // With ring id 3 and item 5 the handle is 3 * 1024 + 5 = 3077: 3077 >> 10 gives 3, and the low
    // ten bits give 5.
    if ((block.renderHandle >> 10) != ringId_ || !block.quads) return;
    if (!buffer_ && !refused_) {
        buffer_ = new (std::nothrow) RenderBuffer();
        if (!buffer_ || !buffer_->Init(ringId_, formatCode_, ringCount_, kElementsPerRing, kQuadLayout)) {
            delete buffer_;
            buffer_ = nullptr;
            refused_ = true;
        }
        // The kind's format code is the texture id its rings are drawn with.
        if (buffer_) buffer_->SetTexture(formatCode_);
    }
    if (!buffer_) return;
    // The count is capped by the item size and by the shared descriptor, so an oversized block is
    // cut short instead of writing past either.
    const uint32_t count = std::min({block.vertexCount, kElementsPerRing, RenderBuffer::kSharedElements});
    std::memcpy(static_cast<void*>(RenderBuffer::GetDescriptor()), block.quads, count * sizeof(RingVertex));
    buffer_->SetItem(block.renderHandle & 0x3FF, count);
}

// A handle whose ring id matches no kind is still drawn, with texture 0.
void RenderBufferRingView::SubmitGeometryShader10(const RingDrawRecord& record) {
    // The ring kind's texture: its format code, found by the ring-id byte of the handle.
    uint32_t texture = 0;
    for (int kind = 0; kind < VehicleManager::kRingKinds; ++kind)
        if ((record.instance.modelHandle >> 10) == VehicleManager::kRingIds[kind]) texture = VehicleManager::kRingFormats[kind];
    RenderBuffer::DrawHandle(record.instance.modelHandle, record.instance.flags, record.instance.worldMatrix, &view_,
                             texture);
}

void RenderBufferRingView::SubmitGeometryShader22(const RingDrawRecord& record) { SubmitGeometryShader10(record); }
