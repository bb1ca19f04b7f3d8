#pragma once
// Loaders that settle a section in place (packing, sign fixes, scaled volumes) write into the
// load job's buffer, which the job owns writable; the chunk file only hands out read views.
#include "core/ChunkFile.h"
#include "core/Offset.h"

inline WritableBlockView WritableChunkView(const ChunkFile& file, int index) {
    const BlockView view = file.GetChunkView(index);
    return WritableBlockView(const_cast<uint8_t*>(view.Data()), view.Size());
}
