/*
 * Backs each mark buffer set with one render buffer borrowed from the manager. A caller fills the
 * shared write area, commits it to a row, then draws that row. The area is common to all sets, so
 * a row must be committed before the next one is written.
 */
#include "vehicles/RenderBufferMarks.h"

#include <new>

#include "core/Factory.h"
#include "render/RenderBuffer.h"

namespace {

static_assert(sizeof(RingQuad) == 4 * sizeof(StreamElement), "a quad is four descriptor elements");

class RenderBufferMarkSet : public MarkBufferSet {
public:
    explicit RenderBufferMarkSet(RenderBuffer* buffer) : buffer(buffer) {}
    RingQuad* WriteArea() override { return reinterpret_cast<RingQuad*>(RenderBuffer::GetDescriptor()); }
    void Commit(int32_t row, uint32_t vertexCount) override { buffer->SetItem(row, vertexCount); }
    void DrawRow(int32_t row, const Mat44& world, RenderView* view) override { buffer->DrawItem(row, world, view); }
    RenderBuffer* buffer;
};

}  // namespace

RenderBufferManager* RenderBufferMarkSource::Manager() const {
    return manager_ ? manager_ : ServiceTable::Get<RenderBufferManager>(ServiceId::RenderBufferManager);
}

// The manager takes the same values in another order, with the render word first and the kind
// last. Null comes back on every failure, so a caller must test the result before it writes rows.
MarkBufferSet* RenderBufferMarkSource::CreateBufferSet(uint32_t kind, int32_t rows, uint32_t verticesPerRow,
                                                       uint32_t renderWord) {
    RenderBufferManager* manager = Manager();
    // One row must fit the shared descriptor the rows are written through.
    if (!manager || rows <= 0 || verticesPerRow > RenderBuffer::kSharedElements) return nullptr;
    RenderBuffer* buffer = nullptr;
    if (!manager->Create(&buffer, renderWord, rows, verticesPerRow, kind)) return nullptr;
    // The render word is the texture id the marks are drawn with.
    buffer->SetTexture(renderWord);
    auto* set = new (std::nothrow) RenderBufferMarkSet(buffer);
    // Without a set nobody would hold the buffer, so it goes back to the manager here and the
    // caller gets null.
    if (!set) manager->Release(&buffer);
    return set;
}

void RenderBufferMarkSource::ReleaseBufferSet(MarkBufferSet* set) {
    if (!set) return;
    auto* marks = static_cast<RenderBufferMarkSet*>(set);
    // The buffer pointer lives inside the set, so it is released before the set is deleted.
    if (RenderBufferManager* manager = Manager()) manager->Release(&marks->buffer);
    delete marks;
}
