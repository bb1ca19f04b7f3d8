/*
 * Checks an occluder chunk and then serves its quads straight from the chunk's memory. Load
 * changes the members only after tag, version, size and quad count have passed, so a refused chunk
 * leaves the earlier state in place. ReadQuad decodes one quad from the bytes GetQuads hands out.
 */
#include "render/OccluderSet.h"

#include <cstring>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "platform/Debug.h"

VELKOR_REGISTER_OBJECT(OccluderSet, CreateOnHeap<OccluderSet>);

namespace {
constexpr std::uint32_t kOccluderTag = MakeTag("OCGD");
}

std::uint32_t OccluderSet::Tag() const { return kOccluderTag; }

void OccluderSet::Load(ChunkFile& file, int index) {
    if (file.GetChunkId(index) != kOccluderTag) return;
    const std::uint8_t version = file.GetChunkVersion(index);
    if (version != 2 && version != 3) {
        platform::DebugPrintf("OccluderSet: \"OCGD\" chunk of %s refused: version %u is not 2 or 3\n", file.Name(),
                              unsigned(version));
        return;
    }
    const std::uint32_t size = file.GetChunkSize(index);
    const std::uint8_t* data = file.GetChunkData(index);
    if (!data || size < sizeof(OccluderChunkHeader)) {
        platform::DebugPrintf("OccluderSet: \"OCGD\" chunk of %s refused: %u bytes, shorter than its header\n",
                              file.Name(), size);
        return;
    }
    OccluderChunkHeader header;
    std::memcpy(&header, data, sizeof header);
    // The product is 64-bit so a huge count cannot wrap, and the size test above keeps the
    // subtraction from going below zero. A 160-byte chunk leaves 128 bytes: 2 quads fit, 3 are
    // refused.
    if (std::uint64_t{header.quadCount} * kQuadBytes > size - sizeof header) {
        platform::DebugPrintf("OccluderSet: \"OCGD\" chunk of %s refused: %u quads (header) do not fit its %u bytes\n",
                              file.Name(), header.quadCount, size);
        return;
    }
    // The centre is the header's first field, so the payload's start is its address; null means no
    // centre.
    m_centre = version == 3 ? data : nullptr;
    m_quadCount = header.quadCount;
    m_quads = data + sizeof header;
}

void OccluderSet::Unload() {
    m_centre = nullptr;
    m_quadCount = 0;
    m_quads = nullptr;
}

void OccluderSet::GetQuads(std::uint32_t* count, const std::uint8_t** quads) const {
    if (count) *count = m_quadCount;
    if (quads) *quads = m_quads;
}

bool OccluderSet::GetCentre(Vec4* centre) const {
    if (!m_centre) return false;
    if (centre) std::memcpy(centre, m_centre, sizeof(float) * 4);
    return true;
}

void OccluderSet::ReadQuad(const std::uint8_t* quads, std::uint32_t i, Vec4 corners[4]) {
    // Swapping the last two corners makes neighbours in the result share an edge. The index i is
    // not checked here; it must be below the count from GetQuads.
    static constexpr int kLoopOrder[4] = {0, 1, 3, 2};
    const std::uint8_t* quad = quads + std::size_t{i} * kQuadBytes;
    for (int c = 0; c < 4; ++c) std::memcpy(&corners[c], quad + 16 * kLoopOrder[c], 16);
}
