#pragma once
// Writes "GEBR" navigation tiles byte by byte: a 12-byte head (tile id, minimum x, minimum z)
// and 200 columns of 75 bytes with a 3-bit code per row. Codes are set by cell or by rectangle;
// every head field can be overridden, and the size cut or grown, to make broken tiles.
#include <cstdint>
#include <vector>

class NavTileWriter {
public:
    static constexpr uint32_t kSize = 15012;

    NavTileWriter(int32_t id, float minX, float minZ, uint8_t fill = 0);
    NavTileWriter& Cell(int32_t column, int32_t row, uint8_t code);
    // Columns c0..c1 and rows r0..r1, both inclusive.
    NavTileWriter& Rect(int32_t c0, int32_t r0, int32_t c1, int32_t r1, uint8_t code);
    NavTileWriter& Id(int32_t id);
    NavTileWriter& MinX(float x);
    NavTileWriter& MinZ(float z);
    // Raw 32-bit head word at byte offset 0, 4 or 8.
    NavTileWriter& HeadWord(uint32_t offset, uint32_t value);
    NavTileWriter& Resize(uint32_t size);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// The code of a cell read back from written bytes (for the writer's own checks).
uint8_t NavTileCode(const std::vector<uint8_t>& tile, int32_t column, int32_t row);
