#pragma once
// Positions and directions as data files store them. A PackedPosition is two signed words:
// x from all of word0, the height from its low 13 bits, z from all of word1. The low 13 bits of
// word1 may also hold a PackedDirection: bits 0-4 a pitch code, bits 5-12 a heading code.
#include <cstddef>
#include <cstdint>

#include "core/Vec4.h"

// The world scale of a packed coordinate: the float with bits 0x35FFFFB4, just below 2^-19.
inline constexpr float kPackedPositionScale = 1.90734e-6f;

struct PackedDirection {
    int32_t word;

    // Pitch code v (bits 0-4) in steps of pi/32 from -pi/2, heading code h (bits 5-12) in steps
    // of pi/128: (cos p cos q, sin p, cos p sin q, 0). v = 0 means straight up when h != 0 and
    // straight down when h = 0.
    Vec4 Unpack() const;
};
static_assert(sizeof(PackedDirection) == 4);

struct PackedPosition {
    int32_t word0;
    int32_t word1;

    // (word0 x scale, (word0 & 0x1FFF) / 64 - 10, word1 x scale, 1). The height bits also take
    // part in x, shifting it by at most 0.0156.
    Vec4 Unpack() const;
    PackedDirection Direction() const { return PackedDirection{word1}; }
};
static_assert(sizeof(PackedPosition) == 8);
static_assert(offsetof(PackedPosition, word0) == 0 && offsetof(PackedPosition, word1) == 4);
