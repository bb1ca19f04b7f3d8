#pragma once
// Level of detail of the world sectors: the band tables chosen when a sector becomes ready, the
// cull value of a cell or object (distance over the scaled draw distance, or -1 when culled),
// the band a value selects, the quadtree's front-to-back child order and the global scale w
// that keeps the drawn count near 150.
#include <cstdint>

#include "core/Vec4.h"

class WorldSector;
struct WorldDrawPass;

// What a band gives an instance: renderer flags, alpha, and for whole-city band 2 the distance
// the instance is pushed away from the camera.
struct LodDrawState {
    uint32_t flags = 0;
    float alpha = 1.0f;
    float extra = 0.0f;
};

struct SectorLod {
    static constexpr uint32_t kCrossFade = 0x80;
    static constexpr uint32_t kFarCrossFade = 0x200;
    static constexpr uint32_t kDayBase = 32;
    static constexpr uint32_t kNightBase = 64;
    static constexpr float kCulled = -1.0f;
    static constexpr int32_t kTargetDrawn = 150;

    // The table of the sector's kind (1 exterior, 2 interior, 3 whole-city; others nothing),
    // with base 64 at night (day-night index 2) and the draw-distance option 0-2 (other values
    // leave the category scales as they were).
    static void ApplyTable(WorldSector& sector, int32_t kind, int32_t dayNightIndex, int32_t drawDistance);
    // v: centre relative to the camera, r: bounding radius, f: distance factor.
    static float CullValue(const WorldSector& sector, const WorldDrawPass& pass, const Vec4& v, float r, float f);
    static LodDrawState SelectBand(const WorldSector& sector, float value);
    // Children in front-to-back order from the x and z of the camera matrix's third row.
    static void ChildOrder(float fx, float fz, uint8_t order[4]);
    static float AdaptLodScale(float w, int32_t drawn);
};
