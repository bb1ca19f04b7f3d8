#pragma once
// A street lattice with lanes for traffic benchmarks: n x n crossings `block` apart, one straight
// section per block side with a forward and a backward lane (lateral -2 and +2), the sections
// listing their neighbours at both ends as RoadLattice does, and every lane listing as its end
// successors the lanes leaving the crossing it reaches. Each crossing also joins every arriving
// lane to the lanes leaving along the other sections by a connection through its centre (turn
// indicator set; forward lanes left and backward lanes entered at their end), each connection
// crossing those from the other sections, the turns in the give-way class: a driver has a
// junction to decide at every block.
#include <cstdint>
#include <vector>

std::vector<uint8_t> WriteTrafficLattice(int32_t n, float block);
