#pragma once
// Part records for the physics benchmarks.
#include <cstdint>
#include <cstring>

#include "core/Matrix.h"
#include "physics/PhysShape.h"

// A part of the kind and dimensions, placed at (x, y, z) in its shape.
inline PhysPart BenchPart(uint8_t kind, float a, float b, float c, float x = 0.0f, float y = 0.0f, float z = 0.0f,
                          uint8_t surface = 0) {
    PhysPart part;
    std::memset(&part, 0, sizeof part);
    part.kind = kind;
    part.dim[0] = a;
    part.dim[1] = b;
    part.dim[2] = c;
    const Mat44 m = Mat44::Translation(x, y, z);
    std::memcpy(part.matrix, m.m, sizeof part.matrix);
    part.surface = surface;
    return part;
}
