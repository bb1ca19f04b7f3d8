#pragma once
// A street lattice with lanes for traffic benchmarks: n x n crossings `block` apart, one straight
// section per block side with a forward and a backward lane (lateral -2 and +2), the sections
// listing their neighbours at both ends as RoadLattice does, and every lane listing as its end
// successors the lanes leaving the crossing it reaches. No junction connections.
#include <cstdint>
#include <vector>

std::vector<uint8_t> WriteTrafficLattice(int32_t n, float block);
