#pragma once
// LZ blocks: the compressed form of a chunk in a compressed chunk container. A block is a
// 12-byte header followed by either the bytes as they are (method 1) or an LZ stream of
// groups: a 16-bit control word and 16 tokens, each a literal byte or a two-byte match into a
// 4096-entry table of earlier output positions that the decoder keeps up to date itself.
// ChunkFile decodes streamed chunks in place with DecodeWindowed; nothing else needs more.
#include <cstddef>
#include <cstdint>

struct LzBlockHeader {
    uint8_t method;     // 1 = stored, anything else = LZ stream
    uint8_t unused[7];  // never read
    uint32_t length;    // total length of the block, this header included
};
static_assert(sizeof(LzBlockHeader) == 12);
static_assert(offsetof(LzBlockHeader, method) == 0);
static_assert(offsetof(LzBlockHeader, length) == 8);

class LzBlockDecoder {
public:
    static constexpr uint32_t kHeaderSize = 12;
    static constexpr uint8_t kMethodStored = 1;
    static constexpr int kTableRows = 256;
    static constexpr int kTableColumns = 16;
    static constexpr int kTableSize = kTableRows * kTableColumns;
    static constexpr uint32_t kMinMatch = 3;
    static constexpr uint32_t kMaxMatch = 18;
    // Bytes before the input end that a non-final Decode stops at: one step reads at most 4.
    static constexpr uint32_t kSafeMargin = 32;
    // In-place decoding copies the stream through two windows that overlap by kSafeMargin.
    static constexpr uint32_t kWindowSize = 24288;
    static constexpr uint32_t kWindowStep = kWindowSize - kSafeMargin;
    // What a table entry that was never written refers to: the 18 digits "123456789012345678",
    // padded so that wide copies may read past them.
    static const uint8_t kUnwrittenText[32];

    // Row of the table for the three bytes at p.
    static uint32_t Hash(const uint8_t* p) {
        uint32_t x = (uint32_t(p[0]) << 8) ^ (uint32_t(p[1]) << 4) ^ uint32_t(p[2]);
        return ((x * uint32_t(-417)) >> 4) & 255;
    }

    // Starts decoding the block of length bytes (header included) into destination, which
    // holds destinationSize bytes. True when a stream must now be decoded; false when the
    // block was stored and has been copied, or was refused (see Failed).
    bool Init(const uint8_t* block, uint32_t length, uint8_t* destination, uint32_t destinationSize,
              uint32_t* outLength);
    // Decodes until the input reaches its end (final) or its safe end. Answers the input bytes
    // left and writes the output length so far. Output that would not fit the destination
    // stops decoding and marks the decoder failed. The block must not overlap the
    // destination (DecodeWindowed decodes in place); destination bytes after the output may
    // be overwritten.
    uint32_t Decode(bool final);
    bool Failed() const { return failed_; }
    uint32_t OutputLength() const { return uint32_t(out_ - destination_); }

    // Decodes a whole block through two small windows, so the block may sit inside the
    // destination itself (at its tail), as streamed chunks do. False when the block is
    // refused, its output does not fit, or the output overtook stream bytes still to be read.
    // A refusal's line names the block as source says.
    static bool DecodeWindowed(const uint8_t* block, uint32_t length, uint8_t* destination,
                               uint32_t destinationSize, uint32_t* outLength,
                               const char* source = "an unnamed block");
    // What a refusal's line calls the block.
    void SetSource(const char* source) { source_ = source; }

private:
    template <bool kFinal>
    void Run(const uint8_t* limit);
    void Fail(const char* why);

    const uint8_t* in_ = nullptr;
    uint8_t* out_ = nullptr;
    const uint8_t* end_ = nullptr;
    const uint8_t* safeEnd_ = nullptr;
    // References to earlier output bytes (or to the digit text).
    const uint8_t* table_[kTableSize];
    uint32_t control_ = 1;
    uint32_t pending_ = 0;
    uint32_t column_ = 0;
    uint8_t* destination_ = nullptr;
    uint8_t* destinationEnd_ = nullptr;
    // Wide copies may write a little past the output; never at or past this address (the
    // destination's end, or stream bytes in the destination still to be copied).
    uint8_t* guard_ = nullptr;
    uint32_t* outLength_ = nullptr;
    bool failed_ = false;
    const char* source_ = "an unnamed block";
};
