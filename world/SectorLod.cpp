/*
 * Turns distance into level of detail for world sectors. ApplyTable fills a sector with the bands
 * and category scales of its kind; CullValue then turns a sphere into a relative distance or
 * kCulled, and SelectBand turns that distance into flags, alpha and push. The functions keep no
 * state of their own: what they share lies in the sector and the draw pass. ChildOrder and
 * AdaptLodScale work from their arguments alone.
 */
#include "world/SectorLod.h"

#include <cmath>

#include "world/SectorDrawing.h"
#include "world/WorldSector.h"

namespace {
struct BandRow {
    uint32_t baseAdd;  // added to the base; kNoBase: the flags stand alone
    float limit, fade;
};
constexpr uint32_t kNoBase = 0x80000000u;
// At night 16 becomes 64 + 16 = 80, by day 48. A value marked kNoBase loses the mark and ignores
// the base, so kNoBase | 1 is 1 at any hour.
constexpr uint32_t Flags(uint32_t value, uint32_t base) {
    return (value & kNoBase) ? (value & ~kNoBase) : base + value;
}

// Bands 0-4, then the beyond row (flags; the two further words).
constexpr BandRow kExterior[6] = {{16, 0.12f, 0.04f}, {8, 0.18f, 0.06f}, {4, 0.36f, 0.12f},
                                  {2, 0.65f, 0.08f},  {kNoBase | 1, 1.2f, 0.08f}, {kNoBase | 0, 1.5f, 0.0f}};
// The last three rows are equal, so an interior keeps the flags of band 3 however large the value
// gets.
constexpr BandRow kInterior[6] = {{16, 0.16f, 0.04f}, {8, 0.24f, 0.06f}, {4, 0.48f, 0.12f},
                                  {2, 0.8f, 0.08f},   {2, 0.8f, 0.08f},  {2, 0.8f, 0.08f}};
// The zero limits of bands 0 and 1 are never above a value of 0 or more, so selection starts at
// band 2.
constexpr BandRow kWholeCity[6] = {{kNoBase | 0, 0.0f, 0.0f},     {kNoBase | 0, 0.0f, 0.0f},
                                   {kNoBase | 0, 0.75f, 0.15f},   {1, 1.5f, 0.0f},
                                   {kNoBase | 1, 1000000.0f, 0.0f}, {kNoBase | 0, 1000000.0f, 0.0f}};

// Exterior category scales by draw distance: levels 0, 1-3, 4, 5, 6, 7-11, 12-15.
constexpr float kScales[7][3] = {{500.0f, 2000.0f, 4000.0f}, {62.5f, 250.0f, 500.0f}, {50.0f, 200.0f, 400.0f},
                                 {37.5f, 150.0f, 300.0f},    {25.0f, 100.0f, 200.0f}, {21.25f, 85.0f, 170.0f},
                                 {12.5f, 50.0f, 170.0f}};
// Levels 4, 5 and 6 have a row each (2, 3 and 4); the others share rows in groups.
int ScaleRow(int level) {
    if (level == 0) return 0;
    if (level <= 3) return 1;
    if (level <= 6) return level - 2;
    if (level <= 11) return 5;
    return 6;
}

void SetBands(WorldSector& sector, const BandRow rows[6], uint32_t base) {
    for (int i = 0; i < WorldSector::kBands; ++i)
        sector.bands[i] = LodBand{Flags(rows[i].baseAdd, base), rows[i].limit, rows[i].fade};
    sector.beyondFlags = Flags(rows[5].baseAdd, base);
    sector.beyondWords[0] = rows[5].limit;
    sector.beyondWords[1] = rows[5].fade;
}
}  // namespace

void SectorLod::ApplyTable(WorldSector& sector, int32_t kind, int32_t dayNightIndex, int32_t drawDistance) {
    const uint32_t base = dayNightIndex == 2 ? kNightBase : kDayBase;
    switch (kind) {
    case WorldSector::kExterior:
        SetBands(sector, kExterior, base);
        // Only the scales depend on this option; the bands are set whatever its value.
        if (drawDistance >= 0 && drawDistance <= 2)
            for (int level = 0; level < WorldSector::kCategoryScales; ++level)
                sector.SetCategoryScale(level, kScales[ScaleRow(level)][drawDistance]);
        break;
    case WorldSector::kInterior:
        SetBands(sector, kInterior, base);
        sector.SetCategoryScale(0, 100.0f);
        break;
    case WorldSector::kWholeCity:
        SetBands(sector, kWholeCity, base);
        for (int level = 0; level < WorldSector::kCategoryScales; ++level) sector.SetCategoryScale(level, 0.0f);
        break;
    default:
        // An unknown kind returns before the assignment below, so the sector keeps its former kind
        // and tables.
        return;
    }
    sector.kind = kind;
}

float SectorLod::CullValue(const WorldSector& sector, const WorldDrawPass& pass, const Vec4& v, float r, float f) {
    const float e = Vec4::DotXyz(v, v);
    // Whole-city sectors are never culled here; their value is the distance counted in radii.
    if (sector.kind == WorldSector::kWholeCity) return std::sqrt(e) / r;
    // The camera is inside the sphere, so the value is the nearest possible and no plane is
    // tested.
    if (r * r > e) return 0.0f;
    const Vec4 d(v.x, v.y, v.z, 0.0f);
    if (Vec4::Dot(d, pass.planes[0]) > 0.0f) return kCulled;
    if (Vec4::Dot(d, pass.planes[1]) < -r || Vec4::Dot(d, pass.planes[2]) < -r) return kCulled;
    const float distance = std::sqrt(e) - r;
    const float scaled = pass.lodScale * f;
    // With a scaled distance of 250 and an exterior limit of 1.2, objects go beyond 300. A centre
    // 130 away with radius 10 gives 120 / 250 = 0.48.
    if (distance > scaled * sector.bands[4].limit) return kCulled;
    return distance / scaled;
}

// Expects a value of 0 or more: kCulled lies below every limit and would select band 0.
LodDrawState SectorLod::SelectBand(const WorldSector& sector, float value) {
    LodDrawState state;
    int i = 0;
    while (i < WorldSector::kBands && !(sector.bands[i].limit > value)) ++i;
    if (i == WorldSector::kBands) {
        state.flags = sector.beyondFlags;
        return state;
    }
    const LodBand& band = sector.bands[i];
    state.flags = band.flags;
    // A band with fade 0 never gets in here, which also protects the division. By day an exterior
    // value of 0.15 is in band 1 (limit 0.18, fade 0.06): alpha is 0.5 and the flags are 40 | 36 |
    // kCrossFade.
    if (value > band.limit - band.fade) {
        const uint32_t next = i + 1 < WorldSector::kBands ? sector.bands[i + 1].flags : sector.beyondFlags;
        state.flags |= next | kCrossFade;
        state.alpha = (band.limit - value) / band.fade;
        if (i == 3 || i == 4) state.flags |= kFarCrossFade;
        // The fade runs in two halves. At 0.63 alpha 0.8 becomes 0.4 with a push of 2.5; at 0.72
        // alpha 0.2 becomes 1 with a push of 1, which shrinks to 0 at the limit.
        if (sector.kind == WorldSector::kWholeCity && i == 2) {
            if (state.alpha > 0.5f) {
                state.extra = 2.5f;
                state.alpha = 2.0f - 2.0f * state.alpha;
            } else {
                state.flags &= ~kCrossFade;
                state.extra = state.alpha * 5.0f;
                state.alpha = 1.0f;
            }
        }
    }
    return state;
}

void SectorLod::ChildOrder(float fx, float fz, uint8_t order[4]) {
    auto set = [order](int a, int b, int c, int d) {
        order[0] = uint8_t(a);
        order[1] = uint8_t(b);
        order[2] = uint8_t(c);
        order[3] = uint8_t(d);
    };
    // The first child is 0, plus 1 for negative fx, plus 2 for negative fz. The larger component
    // picks the second child, and the last is 3 minus the first: (1, -3) gives 2, 3, 0, 1.
    if (fx >= 0.0f && fz >= 0.0f) {
        fx <= fz ? set(0, 1, 2, 3) : set(0, 2, 1, 3);
    } else if (fx >= 0.0f) {
        fx <= -fz ? set(2, 3, 0, 1) : set(2, 0, 3, 1);
    } else if (fz >= 0.0f) {
        -fx <= fz ? set(1, 0, 3, 2) : set(1, 3, 0, 2);
    } else {
        -fx <= -fz ? set(3, 2, 1, 0) : set(3, 1, 2, 0);
    }
}

float SectorLod::AdaptLodScale(float w, int32_t drawn) {
    // Each drawn object off the target moves w by 1/3000, and differences up to about 30 change
    // nothing. 450 drawn gives -0.1, so w falls from 1.0 to 0.9.
    const float a = float(kTargetDrawn - drawn) * 0.00033333333f;
    if (std::fabs(a) > 0.01f) w = std::fmin(1.0f, std::fmax(0.8f, w + a));
    return w;
}
