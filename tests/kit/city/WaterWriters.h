#pragma once
// Writers of the water chunks: "GWRD" cells of 4-bit water codes and "GWTR" water descriptions
// (model records, colour palettes, resource ids, shore lines), byte by byte at the stored
// offsets.
#include <array>
#include <cstdint>
#include <vector>

#include "kit/city/CityWriters.h"

namespace citykit {

// codes[sx][sz], 64 x 64; only the quadrants flagged in the low bits of flags are stored.
using WaterCodes = std::array<std::array<uint8_t, 64>, 64>;
Bytes GwrdChunk(float minX, float minZ, uint8_t flags, const WaterCodes& codes);

struct WaterModelRecord {
    float x = 0, y = 0, z = 0, w = 1;
    uint16_t handle = 0;
};
struct ShorePoint {
    float outerX, outerZ, innerX, innerZ, u, v;
};
struct StoredShoreLine {
    float centreX = 0, centreZ = 0, extentX = 10, extentZ = 10;
    std::vector<ShorePoint> points;
};
struct GwtrDesc {
    float height = 0.0f;
    std::vector<WaterModelRecord> models;
    uint8_t coloursPerPalette = 4;
    // palettes x coloursPerPalette colours (r, g, b, a).
    std::vector<std::array<float, 4>> colours;
    uint8_t palettes = 1;
    std::vector<uint32_t> resources;
    std::vector<StoredShoreLine> lines;
    uint32_t lineCountOverride = 0xFFFFFFFFu;  // else the stored m
};
Bytes GwtrChunk(const GwtrDesc& d);

// A straight shore line from (x0, z) to (x1, z) of the given points, the band 4 units deep.
StoredShoreLine StraightShore(float x0, float x1, float z, int points);

// The test city's harbour: open water east of its quay out to kWaterEast, the ground's edge at
// x = kQuayX, down to kHeight; water code kCode in every sub-cell that reaches past the quay (the
// first one runs under the quay wall and the causeway), and a band of shore waves along the
// quay. Cells are the streamed city's 480-unit cells of a grid centred on the origin.
struct Harbour {
    static constexpr float kQuayX = 320.0f;
    static constexpr float kHeight = -1.5f;
    static constexpr uint8_t kCode = 8;
    static constexpr float kCellSize = 480.0f;
    // The "GWTR" description: the height, one water model (the sea, kSeaModel at kSeaAt on the
    // water's height), one palette of 16 sea colours, seven render resources (effect textures
    // 0x1F0020 up: the shore waves' 0x1F0020, the wave surface's 0x1F0022, the backdrop's 0x1F0026)
    // and the shore line.
    static Bytes Description();
    // The water: x from the quay to kWaterEast (the streamed cells' grid's east edge), z within
    // kReach of the city's road. Round it the land at the country's height; the bed lies under it
    // alone.
    static constexpr float kReach = 480.0f, kWaterEast = 960.0f;
    static constexpr bool InWater(float x, float z) { return x >= kQuayX && x < kWaterEast && z >= -kReach && z < kReach; }
    // The sea: a flat model (model 2 of the city's package, container 12) over the water alone,
    // kSeaHalf[0] either way along x and kSeaHalf[1] along z from kSeaAt.
    static constexpr uint16_t kSeaModel = uint16_t(12 << 10 | 2);
    static constexpr float kSeaHalf[2] = {(kWaterEast - kQuayX) / 2.0f, kReach};
    static constexpr float kSeaAt[2] = {(kQuayX + kWaterEast) / 2.0f, 0.0f};
    // The "GWRD" chunk of the cell whose minimum corner is (minX, minZ).
    static Bytes Cell(float minX, float minZ);
    // The minimum corners of the cells holding the water.
    static std::vector<std::array<float, 2>> Cells();
    // The streamed image (i + j x side) of the cell whose minimum corner is (minX, minZ), in a
    // grid of side cells whose rows run from +z to -z.
    static int StreamedCell(float minX, float minZ, int side);
    // The causeway that carries the city's east road over the harbour to its east district,
    // where the police's patrols come from: the ground's block widened east to kCausewayEnd, its
    // new cells the harbour's bed (a plane of its own at kBedHeight) but for the causeway's rows
    // (|z| < kCausewayHalfWidth), which stand on the block's plane 0; the road ends
    // kCausewayRoadEnd, the causeway kWaterEast - kCausewayEnd short of the water's east shore. The
    // bed lies deep enough that a sunk car goes well under and a walker swims, and catches what
    // sinks.
    static constexpr float kCausewayEnd = 832.0f, kCausewayHalfWidth = 8.0f, kCausewayRoadEnd = 800.0f;
    static constexpr float kBedHeight = -20.0f;
    static constexpr uint16_t kBedSurface = 1;
    static ThdDesc WithCauseway(const ThdDesc& ground);
};

}  // namespace citykit
