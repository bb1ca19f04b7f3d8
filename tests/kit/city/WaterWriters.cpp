#include "kit/city/WaterWriters.h"

#include <cmath>

namespace citykit {

Bytes GwrdChunk(float minX, float minZ, uint8_t flags, const WaterCodes& codes) {
    Bytes b(9 + 2048, 0);
    PutF32(b, 0, minX);
    PutF32(b, 4, minZ);
    b[8] = flags;
    for (int sx = 0; sx < 64; ++sx) {
        for (int sz = 0; sz < 64; ++sz) {
            const int q = (sx >= 32 ? 1 : 0) + (sz >= 32 ? 2 : 0);
            if (!(flags & (1 << q))) continue;
            const int i = sx * 64 + sz;
            const uint8_t code = codes[size_t(sx)][size_t(sz)] & 0x0F;
            b[9 + size_t(i / 2)] |= uint8_t((i & 1) ? code << 4 : code);
        }
    }
    return b;
}

Bytes GwtrChunk(const GwtrDesc& d) {
    size_t size = 16 + 32 * d.models.size() + 16 * d.colours.size() + 4 * d.resources.size();
    for (const StoredShoreLine& l : d.lines) size += 24 + 24 * l.points.size();
    Bytes b(size, 0);
    PutU32(b, 0, uint32_t(d.models.size()));
    PutU32(b, 4, d.lineCountOverride != 0xFFFFFFFFu ? d.lineCountOverride : uint32_t(d.lines.size()));
    PutF32(b, 8, d.height);
    b[12] = uint8_t(d.resources.size());
    b[13] = d.coloursPerPalette;
    b[14] = d.palettes;
    size_t at = 16;
    for (const WaterModelRecord& m : d.models) {
        PutF32(b, at, m.x);
        PutF32(b, at + 4, m.y);
        PutF32(b, at + 8, m.z);
        PutF32(b, at + 12, m.w);
        PutU16(b, at + 16, m.handle);
        at += 32;
    }
    for (const auto& c : d.colours) {
        for (int k = 0; k < 4; ++k) PutF32(b, at + 4 * size_t(k), c[size_t(k)]);
        at += 16;
    }
    for (uint32_t id : d.resources) {
        PutU32(b, at, id);
        at += 4;
    }
    for (const StoredShoreLine& l : d.lines) {
        PutU32(b, at, uint32_t(l.points.size()));
        PutF32(b, at + 8, l.centreX);
        PutF32(b, at + 12, l.centreZ);
        PutF32(b, at + 16, l.extentX);
        PutF32(b, at + 20, l.extentZ);
        at += 24;
        for (const ShorePoint& p : l.points) {
            const float f[6] = {p.outerX, p.outerZ, p.innerX, p.innerZ, p.u, p.v};
            for (int k = 0; k < 6; ++k) PutF32(b, at + 4 * size_t(k), f[k]);
            at += 24;
        }
    }
    return b;
}

StoredShoreLine StraightShore(float x0, float x1, float z, int points) {
    StoredShoreLine l;
    l.centreX = (x0 + x1) * 0.5f;
    l.centreZ = z;
    l.extentX = std::fabs(x1 - x0) * 0.5f;
    l.extentZ = 2.0f;
    for (int i = 0; i < points; ++i) {
        const float x = x0 + (x1 - x0) * float(i) / float(points > 1 ? points - 1 : 1);
        l.points.push_back({x, z - 2.0f, x, z + 2.0f, float(i) * 0.25f, 0.0f});
    }
    return l;
}

Bytes Harbour::Description() {
    GwtrDesc d;
    d.height = kHeight;
    d.models = {{kSeaAt[0], kHeight, kSeaAt[1], 1.0f, kSeaModel}};
    d.coloursPerPalette = 16;
    d.palettes = 1;
    // The water's colour, which the wave surface laid before the camera takes times its texture
    // (the effect texture 0x1F0022, 80C8B0): over the sea it gives the sea's own day-lit colour
    // (2F3ED4) but for the blue, which stops at 1, and half translucent the surface lies on the
    // sea as barely a shade (blue 194 for 212) instead of a dark patch. Code 0 clear.
    for (int code = 0; code < 16; ++code) d.colours.push_back({0.367f, 0.31f, 1.0f, code == 0 ? 0.0f : 0.5f});
    // Shore waves (0), two unused, the wave surface (2), three unused, the backdrop (6) (the effects'
    // containers).
    for (uint32_t k = 0; k < 7; ++k) d.resources.push_back(0x1F0020u + k);
    // Along the quay, the waves breaking on it from 4 units out.
    StoredShoreLine quay;
    quay.centreX = kQuayX + 2.0f;
    quay.centreZ = 0.0f;
    quay.extentX = 2.0f;
    quay.extentZ = 60.0f;
    for (int i = 0; i < 9; ++i) {
        const float z = -60.0f + 15.0f * float(i);
        quay.points.push_back({kQuayX + 4.0f, z, kQuayX, z, float(i) * 0.25f, 0.0f});
    }
    d.lines = {quay};
    return GwtrChunk(d);
}

Bytes Harbour::Cell(float minX, float minZ) {
    constexpr float kSub = kCellSize / 64.0f;
    WaterCodes codes{};
    uint8_t flags = 0;
    bool all = true;
    for (int sx = 0; sx < 64; ++sx)
        for (int sz = 0; sz < 64; ++sz) {
            const bool wet = minX + float(sx + 1) * kSub > kQuayX;
            codes[size_t(sx)][size_t(sz)] = wet ? kCode : 0;
            all = all && wet;
            if (wet) flags |= uint8_t(1 << ((sx >= 32 ? 1 : 0) + (sz >= 32 ? 2 : 0)));
        }
    // A cell all of water stores no codes: every quadrant takes the flag byte's high nibble.
    if (all) return GwrdChunk(minX, minZ, uint8_t(kCode << 4), codes);
    // Quadrants partly wet keep their codes; the dry ones answer the high nibble, 0.
    for (int q = 0; q < 4; ++q) flags |= uint8_t(1 << q);
    return GwrdChunk(minX, minZ, flags, codes);
}

std::vector<std::array<float, 2>> Harbour::Cells() {
    std::vector<std::array<float, 2>> cells;
    const float firstX = std::floor(kQuayX / kCellSize) * kCellSize;
    for (float x = firstX; x < kWaterEast; x += kCellSize)
        for (float z = -kReach; z < kReach; z += kCellSize) cells.push_back({x, z});
    return cells;
}

int Harbour::StreamedCell(float minX, float minZ, int side) {
    const float half = float(side) * kCellSize * 0.5f;
    const int i = int(std::floor((minX + half) / kCellSize));
    // Rows count down from +z: the row holds z from half - (j + 1) x size to half - j x size.
    const int j = int(std::floor((half - (minZ + kCellSize)) / kCellSize));
    return i + j * side;
}

ThdDesc Harbour::WithCauseway(const ThdDesc& ground) {
    ThdDesc d = ground;
    const int32_t oldX = ground.cellsX;
    d.cellsX = int32_t(std::ceil((kCausewayEnd - ground.originX) / ground.cellX));
    const int32_t grid = d.cellsX * d.cellsZ, oldGrid = oldX * ground.cellsZ;
    const auto bed = uint16_t(d.planes.size());
    d.planes.push_back({0, 1, 0, kBedHeight, kBedSurface, 0});
    d.cells.assign(size_t(grid), ThdCell{0, 0});
    for (int32_t iz = 0; iz < d.cellsZ; ++iz) {
        const float z0 = ground.originZ + float(iz) * ground.cellZ;
        const bool causeway = z0 >= -kCausewayHalfWidth && z0 + ground.cellZ <= kCausewayHalfWidth;
        for (int32_t ix = 0; ix < d.cellsX; ++ix)
            d.cells[size_t(iz * d.cellsX + ix)] =
                ix < oldX ? ground.cells[size_t(iz * oldX + ix)] : causeway ? ThdCell{15, 0} : ThdCell{15, bed};
    }
    // The cells the splits make follow the grid; their indices move with it.
    d.cells.insert(d.cells.end(), ground.cells.begin() + oldGrid, ground.cells.end());
    for (ThdSplit& split : d.splits) {
        split.first += grid - oldGrid;
        split.second += grid - oldGrid;
    }
    return d;
}

}  // namespace citykit
