/*
 * Keeps a ring of quads in memory, uploads them to a vertex buffer and submits them for drawing.
 * Push writes at writeIndex_ and then advances, overwriting old quads after a wrap. Draw does not
 * upload, so Submit must come first for new quads to reach the buffer.
 */
#include "vehicles/VertexRing.h"

#include <cstring>
#include <new>

#include "platform/Debug.h"

VertexRing* VertexRing::Init(uint32_t capacity, uint16_t renderHandle, uint32_t renderWord, RingVertexBuffer* buffer,
                             RingQuad* storage) {
    // Must come before the fields change, because it needs the old pointer and ownership flag to
    // free the old array.
    Release();
    capacity_ = capacity;
    renderHandle_ = renderHandle;
    renderWord_ = renderWord;
    buffer_ = buffer;
    filled_ = 0;
    writeIndex_ = 0;
    if (storage) {
        // The caller keeps ownership; the storage must hold capacity quads and outlive its use
        // here.
        quads_ = storage;
        ownsStorage_ = 0;
    } else {
        quads_ = capacity ? new (std::nothrow) RingQuad[capacity] : nullptr;
        ownsStorage_ = quads_ ? 1 : 0;
        if (capacity && !quads_) {
            platform::DebugPrintf("VertexRing: no storage for %u quads\n", capacity);
            // Zero capacity keeps the colour loop and Advance off the missing array.
            capacity_ = 0;
        }
    }
    for (uint32_t q = 0; q < capacity_; ++q)
        for (RingVertex& vertex : quads_[q].vertices)
            for (float& c : vertex.colour) c = 1.0f;
    return this;
}

void VertexRing::Release() {
    if (ownsStorage_) delete[] quads_;
    quads_ = nullptr;
    ownsStorage_ = 0;
}

void VertexRing::WriteQuad(const RingVertex vertices[4]) {
    if (!quads_ || writeIndex_ >= capacity_) return;
    std::memcpy(quads_[writeIndex_].vertices, vertices, sizeof(RingQuad));
}

void VertexRing::Push(const RingVertex vertices[4]) {
    WriteQuad(vertices);
    Advance();
}

void VertexRing::PushAndSubmit(const RingVertex vertices[4]) {
    Push(vertices);
    Submit();
}

void VertexRing::Advance() {
    if (capacity_ == 0) return;
    // With capacity 4 the index runs 1, 2, 3, 0, while filled_ runs 1, 2, 3 and stays at 3.
    if (++writeIndex_ >= capacity_) writeIndex_ = 0;
    if (filled_ + 1 < capacity_) ++filled_;
}

void VertexRing::Submit() { SubmitTo(buffer_); }

void VertexRing::SubmitTo(RingVertexBuffer* buffer) {
    if (!buffer) return;
    // The block starts at quad 0, not at writeIndex_, and counts vertices: 3 quads give 12.
    buffer->Update(RingBufferBlock{filled_ * 4, quads_, renderHandle_});
}

int32_t VertexRing::Draw(RingDrawView* view, const Mat44& world, const RingExtraParams* extra, uint8_t useExtra) {
    if (filled_ == 0 || !view) return 0;
    RingDrawRecord record{};
    record.instance.worldMatrix = world;
    record.instance.Init();
    record.instance.modelHandle = renderHandle_;
    record.instance.flags = filled_ * 4;
    if (extra && useExtra) {
        record.extra = *extra;
        view->SubmitGeometryShader22(record);
    } else {
        view->SubmitGeometryShader10(record);
    }
    return 1;
}
