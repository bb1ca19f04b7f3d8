#pragma once
// The render buffers behind the surface marks: each mark buffer set is one render buffer from
// the RenderBufferManager, one item per row. Rows are written into the buffers' shared
// descriptor (48-byte elements, the ring-vertex layout), stored for the row's item and drawn
// as the item.
#include "vehicles/SurfaceMarks.h"

class RenderBuffer;
class RenderBufferManager;

class RenderBufferMarkSource : public MarkBufferSource {
public:
    // Null: the manager in its service slot at the time of each call.
    explicit RenderBufferMarkSource(RenderBufferManager* manager = nullptr) : manager_(manager) {}
    // Null when there is no manager or it refuses the buffer.
    MarkBufferSet* CreateBufferSet(uint32_t kind, int32_t rows, uint32_t verticesPerRow, uint32_t renderWord) override;
    void ReleaseBufferSet(MarkBufferSet* set) override;

private:
    RenderBufferManager* Manager() const;
    RenderBufferManager* manager_;
};
