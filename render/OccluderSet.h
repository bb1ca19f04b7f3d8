#pragma once
// OccluderSet (ObjectFactory 4): the occluder quads of one world area, the "OCGD" chunk the
// area's package streams in. The set only points into the chunk's memory, which the load job
// keeps until the set is unloaded. Version 3 data carries the centre of its area; version 2
// data has none and its set counts as everywhere.
#include <cstdint>

#include "core/ChunkHandler.h"
#include "core/RootObject.h"
#include "core/Vec4.h"

// "OCGD" payload header; the quads follow at byte 32, 64 bytes each (corners A, B, C, D as
// x, y, z, w floats).
struct OccluderChunkHeader {
    float centre[4];  // version 3 only
    std::uint32_t quadCount;
    std::uint8_t unused[12];
};
static_assert(sizeof(OccluderChunkHeader) == 32);
static_assert(__builtin_offsetof(OccluderChunkHeader, quadCount) == 16);

class OccluderSet : public RootObject, public ChunkHandler {
public:
    static constexpr std::uint32_t kQuadBytes = 64;

    ~OccluderSet() override = default;

    // ChunkHandler: an "OCGD" chunk of version 2 or 3 whose quads fit in it; any other chunk is
    // ignored (a bad one with a debug message).
    void Load(ChunkFile& file, int index) override;
    // Forgets the chunk.
    void Unload() override;
    bool IsReady() override { return true; }
    std::uint32_t Tag() const override;

    void GetQuads(std::uint32_t* count, const std::uint8_t** quads) const;
    // False without a centre (version 2 data).
    bool GetCentre(Vec4* centre) const;

    // Quad i of a quad array, in the loop order A, B, D, C.
    static void ReadQuad(const std::uint8_t* quads, std::uint32_t i, Vec4 corners[4]);

private:
    const std::uint8_t* m_centre = nullptr;
    std::uint32_t m_quadCount = 0;
    const std::uint8_t* m_quads = nullptr;
};
