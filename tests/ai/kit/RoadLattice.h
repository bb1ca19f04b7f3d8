#pragma once
// A street lattice for road-route searches: n x n crossings `block` apart in x and z, one
// straight section between neighbouring crossings, each listing at both ends every other section
// meeting that crossing (bit 15 set when it is entered at its far end). No lanes.
#include <cstdint>
#include <vector>

#include "traffic/kit/RoadNetWriter.h"

struct RoadLattice {
    int32_t n = 0;
    float block = 0.0f;
    // Section from crossing (i, j) towards +x and towards +z, kNoIndex at the edges.
    std::vector<uint32_t> east, north;
    uint32_t East(int32_t i, int32_t j) const { return east[size_t(j * n + i)]; }
    uint32_t North(int32_t i, int32_t j) const { return north[size_t(j * n + i)]; }
};

// Writes the lattice's road network and fills *layout.
std::vector<uint8_t> WriteRoadLattice(int32_t n, float block, RoadLattice* layout);
