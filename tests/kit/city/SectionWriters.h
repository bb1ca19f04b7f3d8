#pragma once
// Writers of the world-data sections that the section services hand on: "ANOD", "ATRD" (stored
// version 6 and packed version 7), "SCND", "IRDT" and "ISHM". Bytes are laid out field by field at the
// stored offsets.
#include <array>
#include <cstdint>
#include <vector>

#include "kit/city/CityWriters.h"

namespace citykit {

struct AnodRecord {
    float translation[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};
    float translationPeriod = 1.0f;
    float rotationPeriod = 1.0f;
    uint32_t shape = 0;
    uint16_t handle = 0;
    uint8_t mode = 0;
    uint8_t curves = 0;
};
// Count, records offset 8, then the 48-byte records as given (sort them by handle).
Bytes AnodSection(const std::vector<AnodRecord>& records);

struct AtrdStoredPoint {
    float x = 0, y = 0, z = 0;
    float dx = 0, dy = 1, dz = 0;
    uint8_t carried[8] = {};
};
// Version 6: area header, 21 group offsets, 32-byte records. Each group is reordered into an
// implicit k-d tree first (middle record of a range = count / 2, split on x at even depth and z
// at odd depth; byte 27 carries the axis).
Bytes AtrdSectionV6(float minX, float minZ, float sizeX, float sizeZ,
                    const std::vector<std::vector<AtrdStoredPoint>>& groups);
// Orders points into the kit's k-d layout (exposed for brute-force comparisons).
std::vector<AtrdStoredPoint> AtrdTreeOrder(std::vector<AtrdStoredPoint> points);

// Scene section of size bytes: word 0 = first, word 1 = second, word 3 = secondCount; the
// sector key at 32/36.
Bytes ScndSection(uint32_t size, uint32_t first, uint32_t second, uint32_t secondCount, int32_t keyX = 0,
                  int32_t keyZ = 0);

struct IrdtRoom {
    // Each volume: 16 floats of the stored world-to-unit-cube matrix.
    std::vector<std::vector<float>> volumes;
};
// Interior section: key at 0/4, room count at 20 (rooms[0] is room 0, the outside), the four
// offsets at 24 (rooms), 32, 40 (empty tables) and 48 (volumes), then 24-byte room records
// (volume count at 16, first volume at 20) and the 64-byte volumes.
Bytes IrdtSection(const std::vector<IrdtRoom>& rooms, int32_t keyX = 0, int32_t keyZ = 0);

}  // namespace citykit

namespace citykit {

// One probe grid: nx x ny x nz samples of four (r, g, b, a) coefficient vectors each, all
// samples equal to coefficients unless perSample is given (sample index -> coefficients).
struct IshmGrid {
    uint32_t nx = 2, ny = 2, nz = 2;
    std::array<std::array<float, 4>, 4> coefficients{};
    std::vector<std::array<std::array<float, 4>, 4>> perSample;
};
// "PROB" header, probe block (A = 4, B = 4), room headers, samples padded to 16, then the
// "ROOM" block with one 64-byte record per room (record r holds r + k / 16 at float k) and the
// count roomCount (or the number of rooms).
Bytes IshmChunk(const std::vector<std::vector<IshmGrid>>& rooms, int32_t roomCount = -1);

// An axis-aligned box as a stored interior volume: the matrix taking world points into its
// unit cube.
std::vector<float> BoxVolume(float cx, float cy, float cz, float hx, float hy, float hz);

}  // namespace citykit
