#pragma once
// Writers of breakable world parts: "HRDT" part-damage types (the 64-byte head with the break and
// damage thresholds, 80-byte pieces with model, shape index, flags and frame, the pieces' box
// blob and behind it the 80-byte physical-property entries), and instance sections whose records
// carry part-chain words. Bytes go at their stored offsets, not through the engine's
// declarations. Fixtures: a one-piece type, a three-piece type whose last piece has no shape,
// chains of one, two and three instances and one that never returns to its first instance.
#include <cstdint>
#include <vector>

#include "kit/city/AnimatedWriters.h"
#include "kit/city/CityWriters.h"
#include "kit/city/SectorWriters.h"

namespace citykit {

struct PieceDesc {
    uint16_t model = 0;
    int16_t shape = 0;  // -1: none
    uint8_t flags = 0;
    float offset[3] = {0.0f, 0.0f, 0.0f};  // the frame's translation (rotation identity)
};

struct PartDamageDesc {
    uint16_t handle = 0;
    float breakThreshold = 0.5f;
    float damageThreshold = 0.2f;
    std::vector<PieceDesc> pieces;
    int shapes = 1;           // unit boxes in the blob, each with a property entry
    float halfExtent = 0.25f;
    float inertia[3] = {0.5f, 0.6f, 0.7f};
    float mass = 4.0f;
};
// Offsets within one sub-table and one piece.
inline constexpr size_t kBreakAt = 28, kDamageAt = 32, kPiecesAt = 64;
inline constexpr size_t kPieceShapeAt = 2, kPieceFlagsAt = 8, kPieceFrameAt = 16;
inline constexpr size_t kPropertyInertiaAt = 64, kPropertyMassAt = 76;

// An "HRDT" table of the types, in order.
Bytes PartDamageTable(const std::vector<PartDamageDesc>& types);

// One piece with a shape: thresholds 0.5 (break) and 0.2 (damage).
PartDamageDesc OnePieceType(uint16_t handle);
// Pieces 0 and 1 with shapes (piece 1 collides with all, offset (0, 1, 0)), piece 2 shapeless
// (model handle + 2, offset (1, 0, 0)); thresholds 0.5 and 0.2.
PartDamageDesc ThreePieceType(uint16_t handle);

// Nine instances of the handle, 10 units apart along x: 0 alone; 1 <-> 2; 3 -> 4 -> 5 -> 3; 6 -> 7
// -> 8 -> 7 (never back to 6).
std::vector<ChainedInstance> Chains(uint16_t handle);

}  // namespace citykit
