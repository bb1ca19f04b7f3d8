/*
 * Packs a grid of 3-bit cell codes behind a short head, giving a navigation tile image. Cells are
 * stored column by column, and a code may straddle two bytes, so Cell() reads, changes and writes
 * back a 16-bit window. NavTileCode() uses the same arithmetic to read a code, and the two must
 * change together.
 */
#include "ai/kit/NavTileWriter.h"

#include <cstring>

namespace {
// Three words: id, minimum x and minimum z.
constexpr uint32_t kHead = 12;
// 200 rows of 3 bits are 600 bits, or 75 bytes, so each column starts on a byte.
constexpr uint32_t kColumnBytes = 75;

void PutWord(std::vector<uint8_t>& b, uint32_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[offset + i] = uint8_t(v >> (8 * i));
}
uint32_t FloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
}  // namespace

NavTileWriter::NavTileWriter(int32_t id, float minX, float minZ, uint8_t fill) : bytes_(kSize, 0) {
    Id(id).MinX(minX).MinZ(minZ);
    // The buffer starts zeroed, so code 0 needs no pass; the bounds are inclusive.
    if (fill != 0) Rect(0, 0, 199, 199, fill);
}

NavTileWriter& NavTileWriter::Cell(int32_t column, int32_t row, uint8_t code) {
    // Column 1, row 5 starts at bit 15: byte 12 + 75 + 1 = 88, shift 7, so one bit lies in byte 88
    // and two in byte 89.
    const uint32_t bit = uint32_t(3 * row);
    const uint32_t at = kHead + uint32_t(column) * kColumnBytes + bit / 8;
    const uint32_t shift = bit % 8;
    uint32_t word = bytes_[at] | (at + 1 < bytes_.size() ? uint32_t(bytes_[at + 1]) << 8 : 0u);
    word = (word & ~(7u << shift)) | (uint32_t(code & 7) << shift);
    bytes_[at] = uint8_t(word);
    // Up to shift 5 the code fits in the first byte; only shifts 6 and 7 spill into the next.
    if (at + 1 < bytes_.size() && shift > 5) bytes_[at + 1] = uint8_t(word >> 8);
    return *this;
}

NavTileWriter& NavTileWriter::Rect(int32_t c0, int32_t r0, int32_t c1, int32_t r1, uint8_t code) {
    for (int32_t c = c0; c <= c1; ++c)
        for (int32_t r = r0; r <= r1; ++r) Cell(c, r, code);
    return *this;
}

NavTileWriter& NavTileWriter::Id(int32_t id) { return HeadWord(0, uint32_t(id)); }
NavTileWriter& NavTileWriter::MinX(float x) { return HeadWord(4, FloatBits(x)); }
NavTileWriter& NavTileWriter::MinZ(float z) { return HeadWord(8, FloatBits(z)); }

NavTileWriter& NavTileWriter::HeadWord(uint32_t offset, uint32_t value) {
    // After a Resize() below the word's end, the write is skipped.
    if (offset + 4 <= bytes_.size()) PutWord(bytes_, offset, value);
    return *this;
}

NavTileWriter& NavTileWriter::Resize(uint32_t size) {
    bytes_.resize(size, 0);
    return *this;
}

uint8_t NavTileCode(const std::vector<uint8_t>& tile, int32_t column, int32_t row) {
    const uint32_t bit = uint32_t(3 * row);
    const uint32_t at = kHead + uint32_t(column) * kColumnBytes + bit / 8;
    uint32_t word = tile[at] | (at + 1 < tile.size() ? uint32_t(tile[at + 1]) << 8 : 0u);
    return uint8_t((word >> (bit % 8)) & 7u);
}
