#pragma once
// Writers of LZ blocks for test fixtures.
//
// LzStreamWriter emits tokens one by one (for tests that need a precise stream);
// EncodeLzBlock compresses bytes with a greedy encoder that mirrors the decoder's table, so
// every match it emits is one the decoder resolves to the same bytes. The in-place forms
// also keep the output behind the stream bytes that windowed decoding has not copied yet,
// so ChunkFile can decode the block at the tail of the chunk's own buffer.
#include <cstdint>
#include <span>
#include <vector>

namespace testkit {

// Builds an LZ stream token by token: a control word is placed before every group of 16.
class LzStreamWriter {
public:
    void Literal(uint8_t byte);
    // A match through table entry index (0..4095) copying length (3..18) bytes.
    void Match(uint32_t index, uint32_t length);
    // The stream alone (no block header); it may end in the middle of a group.
    const std::vector<uint8_t>& Stream() const { return stream_; }
    // The stream behind a 12-byte header with an LZ method byte and the total length.
    std::vector<uint8_t> Block() const;

private:
    void BeginToken();
    std::vector<uint8_t> stream_;
    std::size_t controlAt_ = 0;
    int tokensInGroup_ = 16;
};

// A block that holds the bytes as they are (method 1).
std::vector<uint8_t> EncodeStoredBlock(std::span<const uint8_t> data);

// Compresses data into one LZ block for decoding from memory of its own (one-shot or
// windowed from a separate buffer).
std::vector<uint8_t> EncodeLzBlock(std::span<const uint8_t> data);

// Compresses data so that the block decodes in place when its first byte sits `slack` bytes
// after the start of the destination.
std::vector<uint8_t> EncodeLzBlockInPlace(std::span<const uint8_t> data, uint32_t slack);

// Compresses data for a compressed streamed chunk whose reader buffer holds at least
// `bufferSize` bytes (ChunkFile's in-memory size of the chunk). The reader reads the
// 2048-rounded block to the tail of max(bufferSize, rounded length), so the slack follows
// from the block's own length; the encoder settles on a length whose slack it respected.
std::vector<uint8_t> EncodeLzBlockForChunk(std::span<const uint8_t> data, uint32_t bufferSize);

}  // namespace testkit
