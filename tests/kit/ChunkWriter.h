#pragma once
// Writer of "CHNK" chunk containers for test fixtures.
//
//   testkit::ChunkWriter inner;
//   inner.Add("MDPC", packageBytes).Add("OCGD", occluderBytes, /*version*/ 2);
//   testkit::ChunkWriter file;
//   file.AddContainer("LEVL", inner);               // a nested version-3 image
//   std::vector<uint8_t> bytes = file.BuildStreamed(/*compressed*/ true);
//
// BuildImageV3 / BuildImageV2 give in-memory images (ChunkFile::OpenFromMemory);
// BuildStreamed gives a version-3 file with every chunk at a multiple of 2048 bytes and the
// last one ending the file (ChunkFile::Open). In a compressed file each chunk is stored as ChunkFile reads it: as it is
// when its buffer size equals its 2048-rounded stored size, otherwise as one LZ block
// encoded for in-place decoding at the tail of the chunk's buffer.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// How a chunk is stored in a compressed streamed container.
enum class ChunkStorage : uint8_t {
    Auto,    // the smallest valid choice
    Stored,  // an LZ block of method 1 (the bytes as they are, behind a header)
    Lz,      // an LZ stream, even when it is larger than the bytes
};

struct ChunkLayout {
    uint32_t tag = 0;
    uint8_t version = 0;
    uint8_t alignLog2 = 0;
    std::vector<uint8_t> data;
    std::string name;
    ChunkStorage storage = ChunkStorage::Auto;
};

class ChunkWriter {
public:
    // Tags are four characters ("MDPC") or the little-endian word.
    ChunkWriter& Add(std::string_view tag, std::span<const uint8_t> data, uint8_t version = 0,
                     std::string_view name = {}, uint8_t alignLog2 = 0);
    ChunkWriter& Add(ChunkLayout desc);
    // A chunk holding the version-3 image of another writer.
    ChunkWriter& AddContainer(std::string_view tag, const ChunkWriter& inner, uint8_t version = 0);

    std::vector<ChunkLayout>& Chunks() { return chunks_; }
    const std::vector<ChunkLayout>& Chunks() const { return chunks_; }

    // In-memory images. Version-3 chunks start at multiples of their alignment (at least 16).
    std::vector<uint8_t> BuildImageV3(bool compressedBit = false) const;
    std::vector<uint8_t> BuildImageV2() const;
    // A streamed version-3 file: every chunk starts at a multiple of 2048 and the last one
    // ends at the end of the file (no padding after it).
    std::vector<uint8_t> BuildStreamed(bool compressed = false) const;

    static uint32_t Tag(std::string_view tag);
    // The buffer ChunkFile asks for a chunk of a compressed container before the stored
    // length is known: data + name rounded to 4, then to the chunk's alignment.
    static uint32_t CompressedNeed(const ChunkLayout& chunk);

private:
    std::vector<ChunkLayout> chunks_;
};

}  // namespace testkit
