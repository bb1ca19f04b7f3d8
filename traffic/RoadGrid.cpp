/*
 * Maps world positions to grid cells and walks the sections listed in those cells, measuring
 * curves and lane paths to keep the closest hit. The circle queries gather nearby sections,
 * intersect their curves with the circle and turn the crossings into inside stretches. A caller
 * collects those crossings or stretches first and then hands them to the random pickers, which
 * draw a lane from them. The public searches, collectors and pickers fetch the current network
 * themselves and give up when there is none. Results live in the caller's arrays, and the pickers
 * also advance the caller's random generator.
 */
#include "traffic/RoadGrid.h"

#include <cmath>

#include "core/Random.h"
#include "core/WholeNumber.h"
#include "traffic/RoadGeometry.h"

namespace {

constexpr float kRoadGridFloatMax = 3.4028235e38f;
// 1 / 240, so multiplying by it turns world units into cell units.
constexpr float kCellScale = 0.004166667f;
// Size of the weight table on the stack; crossing records past this count take no part in a
// weighted draw.
constexpr uint32_t kWeightedRecords = 128;

// floor(v) as a cell number, saturated so that far-away or broken positions stay representable.
int32_t FloorToCell(float v) {
    const float limit = 1073741824.0f;
    float f = std::floor(v);
    // Written as a negated comparison because every comparison with NaN is false; a plain f <
    // -limit would let NaN through to the conversion.
    if (!(f >= -limit)) f = -limit;  // also catches NaN
    if (f > limit) f = limit;
    return WholePartOr<int32_t>(f, 0);
}

// Filter shared by the nearest searches. The circle queries test for null and the train line
// themselves and do not ask for content.
bool IsCandidate(const RoadNet& net, const RoadSection* section) {
    return section != nullptr && section != net.TrainLineSection() && section->HasContent();
}

// Calls visit(section) for each section of cell (cx, cz), when the cell lies in the grid.
template <class Visit>
void ForCellSections(const RoadNet& net, int32_t cx, int32_t cz, Visit visit) {
    if (!net.CellInGrid(cx, cz)) return;
    // Row-major index: rows of GridWidth cells, counted from the grid's minimum corner.
    // RoadNet_GridCellIndex uses the same arithmetic, so the two must change together.
    const uint32_t cell = uint32_t(cz - net.GridMinZ()) * uint32_t(net.GridWidth()) + uint32_t(cx - net.GridMinX());
    for (const uint32_t& entry : net.SectionCell(cell)) visit(net.SectionAtEntry(&entry));
}

// Cells of the rectangle (x0, z0) .. (x1, z1) that lie in the grid, columns outer and rows
// inner; cells inside the inner rectangle (already searched, empty) are skipped.
struct CellRect {
    // Inclusive bounds in 64 bits, so that growing a rectangle or adding a caller's extent to its
    // first cell cannot overflow.
    int64_t x0, z0, x1, z1;
};

template <class Visit>
void ForRectCells(const RoadNet& net, const CellRect& rect, const CellRect* inner, Visit visit) {
    // The rectangle is clipped to the grid before the loops, so a huge or far-off rectangle costs
    // no more than the grid itself, and one that misses the grid visits nothing.
    const int64_t minX = net.GridMinX(), minZ = net.GridMinZ();
    const int64_t maxX = minX + net.GridWidth() - 1, maxZ = minZ + net.GridHeight() - 1;
    const int64_t fromX = rect.x0 > minX ? rect.x0 : minX, toX = rect.x1 < maxX ? rect.x1 : maxX;
    const int64_t fromZ = rect.z0 > minZ ? rect.z0 : minZ, toZ = rect.z1 < maxZ ? rect.z1 : maxZ;
    for (int64_t cx = fromX; cx <= toX; ++cx) {
        const bool innerColumn = inner && cx >= inner->x0 && cx <= inner->x1;
        if (!innerColumn) {
            for (int64_t cz = fromZ; cz <= toZ; ++cz) visit(int32_t(cx), int32_t(cz));
            continue;
        }
        // Only the rows outside the inner rectangle are new in this column.
        for (int64_t cz = fromZ; cz <= toZ; ++cz) {
            if (cz >= inner->z0 && cz <= inner->z1) {
                // Jumps to the last inner row; the loop's own increment then steps past it. With
                // inner rows 4 to 6 and a start at 3, the rows visited are 3, 7, 8 and so on.
                cz = inner->z1;
                continue;
            }
            visit(int32_t(cx), int32_t(cz));
        }
    }
}

// Runs search over growing rectangles around the point's clamped cell until one holds a candidate.
template <class Search>
bool GrowingSearch(const RoadNet& net, const Vec4& point, Search search) {
    // An empty grid has no cell to clamp to: endX - 1 would lie below minX.
    if (net.GridWidth() <= 0 || net.GridHeight() <= 0) return false;
    const int64_t minX = net.GridMinX(), minZ = net.GridMinZ();
    const int64_t endX = minX + net.GridWidth(), endZ = minZ + net.GridHeight();
    const RoadGridCell cell = RoadNet_GridCell(point.x, point.z);
    // A point outside the grid starts at the nearest border cell. With minX = -3 and width 6, endX
    // is 3, so cell 10 starts at 2 and cell -9 at -3.
    int64_t cx = cell.x < minX ? minX : (cell.x >= endX ? endX - 1 : cell.x);
    int64_t cz = cell.z < minZ ? minZ : (cell.z >= endZ ? endZ - 1 : cell.z);
    CellRect rect{cx, cz, cx, cz};
    bool found = search(rect, nullptr);
    // Ends once the rectangle reaches beyond the grid on all four sides, since further growth
    // could add no cells. This bounds the search when the grid holds no candidate.
    while (!found && !(rect.x0 < minX && rect.z0 < minZ && rect.x1 >= endX && rect.z1 >= endZ)) {
        // The previous rectangle yielded nothing, so passing it as the inner one leaves just the
        // new ring to measure.
        const CellRect inner = rect;
        rect = CellRect{rect.x0 - 1, rect.z0 - 1, rect.x1 + 1, rect.z1 + 1};
        found = search(rect, &inner);
    }
    return found;
}

// The largest finite float as starting distance lets any smaller measured distance win, while an
// infinite or NaN distance leaves the hit empty.
void ResetHit(RoadSectionHit* out) { *out = RoadSectionHit{nullptr, kRoadGridFloatMax, Vec4(0.0f, 0.0f, 0.0f, 1.0f), 0.5f}; }
void ResetHit(RoadLaneHit* out) { *out = RoadLaneHit{nullptr, kRoadGridFloatMax, Vec4(0.0f, 0.0f, 0.0f, 1.0f), 0.5f, 0}; }

void MeasureSection(const RoadNet& net, const RoadSection* section, const Vec4& point, RoadSectionHit* best) {
    if (!IsCandidate(net, section)) return;
    const RoadCurve* curve = section->GetCurve(net);
    if (curve == nullptr) return;
    const RoadNearest r = curve->NearestParameter(net, point);
    // The strict comparison keeps the first of equally near sections and makes it harmless to meet
    // the same section again through another cell.
    if (r.distanceSq < best->distanceSq) *best = RoadSectionHit{section, r.distanceSq, r.point, r.t};
}

void MeasureLanes(const RoadNet& net, const RoadSection* section, const Vec4& point, RoadLaneLists lists,
                  RoadLaneHit* best) {
    if (!IsCandidate(net, section)) return;
    // Measures one lane table against the shared best hit, so lists read earlier win ties:
    // direction 0, direction 1, then extra kinds 1 and 2. Entries without a lane or a lane path
    // are skipped.
    auto measure = [&](std::span<const uint32_t> table, int direction) {
        for (const uint32_t& entry : table) {
            const RoadLane* lane = net.LaneAtEntry(&entry);
            const LanePath* path = lane ? lane->GetLanePath(net) : nullptr;
            if (path == nullptr) continue;
            const RoadNearest r = path->NearestPoint(net, point);
            if (r.distanceSq < best->distanceSq) *best = RoadLaneHit{lane, r.distanceSq, r.point, r.t, direction};
        }
    };
    if (lists.directions) {
        measure(section->LaneList(net, 0), 0);
        measure(section->LaneList(net, 1), 1);
    }
    if (lists.kind1) measure(section->ExtraLaneList(net, 1), 0);
    if (lists.kind2) measure(section->ExtraLaneList(net, 2), 0);
}

// Sections around a point for the circle queries: the point's own cell for small radii, else
// the 3 x 3 cells around it, each section once, at most kRoadSectionsPerQuery.
uint32_t SectionsNear(const RoadNet& net, const Vec4& point, float radiusSq, const RoadSection** out) {
    // A point whose own cell is outside the grid gets no sections, even if a neighbouring cell is
    // inside.
    const RoadGridCell cell = RoadNet_GridCell(point.x, point.z);
    if (!net.CellInGrid(cell.x, cell.z)) return 0;
    uint32_t count = 0;
    // This branch reads a single cell and does no duplicate check, unlike the 3 x 3 branch, where
    // one section can be listed in several cells.
    if (radiusSq <= kRoadOneCellRadiusSq) {
        ForCellSections(net, cell.x, cell.z, [&](const RoadSection* s) {
            if (s != nullptr && s != net.TrainLineSection() && count < kRoadSectionsPerQuery) out[count++] = s;
        });
        return count;
    }
    for (int64_t cz = int64_t(cell.z) - 1; cz <= int64_t(cell.z) + 1; ++cz)
        for (int64_t cx = int64_t(cell.x) - 1; cx <= int64_t(cell.x) + 1; ++cx)
            ForCellSections(net, int32_t(cx), int32_t(cz), [&](const RoadSection* s) {
                // When the table is full, later sections are dropped, so the visiting order (rows
                // outer, columns inner) decides which ones stay.
                if (s == nullptr || s == net.TrainLineSection() || count >= kRoadSectionsPerQuery) return;
                for (uint32_t i = 0; i < count; ++i)
                    if (out[i] == s) return;
                out[count++] = s;
            });
    return count;
}

// Any kind other than 1 or 2 counts both direction lists together, matching the way
// PickLaneOfSection treats the kind.
uint32_t LaneCountOfKind(const RoadSection& section, int kind) {
    if (kind == 1 || kind == 2) return section.ExtraLaneCount(kind);
    return section.LaneCount(0) + section.LaneCount(1);
}

// Direction for a kind-0 pick: the only non-empty list, or a coin when both have lanes.
bool PickDirection(const RoadSection& section, LaggedFibRng& rng, int* direction) {
    const uint32_t forward = section.LaneCount(0), backward = section.LaneCount(1);
    if (forward == 0 && backward == 0) return false;
    if (forward == 0)
        *direction = 1;
    else if (backward == 0)
        *direction = 0;
    else
        *direction = rng.NextBool() ? 0 : 1;
    return true;
}

void ResetPick(RoadLanePick* out) { *out = RoadLanePick{nullptr, nullptr, 0, 0.5f}; }

}  // namespace

// Cell 0 spans 120 up to 360 on each axis. For example, x = 500 gives 380 / 240 = 1.58, cell 1,
// and x = 100 gives -0.08, which floors to cell -1. The result is not limited to the grid, so
// callers must clamp or check it.
RoadGridCell RoadNet_GridCell(float x, float z) {
    if (RoadNet_Current() == nullptr) return RoadGridCell{0, 0};
    return RoadGridCell{FloorToCell((x - 120.0f) * kCellScale), FloorToCell((z - 120.0f) * kCellScale)};
}

uint32_t RoadNet_GridCellIndex(int32_t cx, int32_t cz) {
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr || !net->CellInGrid(cx, cz)) return kNoIndex;
    // With minimum corner (-2, -1) and width 5, cell (1, 1) becomes 2 * 5 + 3 = 13.
    return uint32_t(cz - net->GridMinZ()) * uint32_t(net->GridWidth()) + uint32_t(cx - net->GridMinX());
}

bool RoadNet_FindNearestSection(const Vec4& point, int32_t cx0, int32_t cz0, int32_t nx, int32_t nz,
                                RoadSectionHit* out) {
    ResetHit(out);
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr || nx <= 0 || nz <= 0) return false;
    // Converts a first cell and a count to inclusive bounds: cx0 = 5 with nx = 3 covers cells 5 to
    // 7. Widening comes before the addition, so large arguments do not overflow.
    const CellRect rect{cx0, cz0, int64_t(cx0) + nx - 1, int64_t(cz0) + nz - 1};
    ForRectCells(*net, rect, nullptr, [&](int32_t cx, int32_t cz) {
        ForCellSections(*net, cx, cz, [&](const RoadSection* s) { MeasureSection(*net, s, point, out); });
    });
    return out->section != nullptr;
}

bool RoadNet_FindNearestSectionGrowing(const Vec4& point, RoadSectionHit* out) {
    ResetHit(out);
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr) return false;
    return GrowingSearch(*net, point, [&](const CellRect& rect, const CellRect* inner) {
        ForRectCells(*net, rect, inner, [&](int32_t cx, int32_t cz) {
            ForCellSections(*net, cx, cz, [&](const RoadSection* s) { MeasureSection(*net, s, point, out); });
        });
        // The hit is still in its reset state after each failed round, so a non-null section means
        // this rectangle supplied it.
        return out->section != nullptr;
    });
}

bool RoadNet_FindNearestLane(const Vec4& point, RoadLaneLists lists, int32_t cx0, int32_t cz0, int32_t nx, int32_t nz,
                             RoadLaneHit* out) {
    ResetHit(out);
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr || nx <= 0 || nz <= 0) return false;
    const CellRect rect{cx0, cz0, int64_t(cx0) + nx - 1, int64_t(cz0) + nz - 1};
    ForRectCells(*net, rect, nullptr, [&](int32_t cx, int32_t cz) {
        ForCellSections(*net, cx, cz, [&](const RoadSection* s) { MeasureLanes(*net, s, point, lists, out); });
    });
    return out->lane != nullptr;
}

// Same growth as the section search, but a section whose selected lists give no measurable lane
// does not stop it; the rectangle grows until a lane is found or the grid is exhausted.
bool RoadNet_FindNearestLaneGrowing(const Vec4& point, RoadLaneLists lists, RoadLaneHit* out) {
    ResetHit(out);
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr) return false;
    return GrowingSearch(*net, point, [&](const CellRect& rect, const CellRect* inner) {
        ForRectCells(*net, rect, inner, [&](int32_t cx, int32_t cz) {
            ForCellSections(*net, cx, cz, [&](const RoadSection* s) { MeasureLanes(*net, s, point, lists, out); });
        });
        return out->lane != nullptr;
    });
}

// Both output arrays must have room for kRoadCrossingsPerSection entries. The crossings and
// *startInside belong together: SpansFromCrossings needs both to know which stretches are inside.
// A section without a curve reports no crossings and a start outside.
uint32_t SectionCircleCrossings(const RoadNet& net, const RoadSection& section, const Vec4& point, float radiusSq,
                                float* parameters, Vec4* points, bool* startInside) {
    *startInside = false;
    const RoadCurve* curve = section.GetCurve(net);
    if (curve == nullptr) return 0;
    const uint32_t count =
        curve->CircleCrossings(net, point.x, point.z, radiusSq, parameters, points, kRoadCrossingsPerSection);
    // The start test uses x and z alone, like the circle itself, so height plays no part. A start
    // exactly on the circle counts as outside.
    const Vec4 start = curve->EndPosition(net, 0);
    const float dx = start.x - point.x, dz = start.z - point.z;
    *startInside = dx * dx + dz * dz < radiusSq;
    return count;
}

// The scale is meant to shape the direction fields: with 1 / radius they form a unit vector. A
// crossing 200 units along x from the centre with scale 0.005 gets direction (1, 0).
uint32_t AppendCrossingRecords(const RoadSection* section, const Vec4& centre, float scale, const float* parameters,
                               const Vec4* points, uint32_t crossingCount, RoadCrossing* out, uint32_t count,
                               uint32_t capacity) {
    for (uint32_t i = 0; i < crossingCount && count < capacity; ++i) {
        const float dx = points[i].x - centre.x, dz = points[i].z - centre.z;
        out[count++] = RoadCrossing{section, dx, dz, dx * scale, dz * scale, parameters[i]};
    }
    return count;
}

// Walks the curve from t = 0 to 1, flipping between inside and outside at each crossing, so the
// parameters must be in ascending order. Starting outside with 0.25 and 0.75 gives one span at
// 0.25 of length 0.5; starting inside with 0.3 and 0.6 gives 0 to 0.3 and 0.6 to 1.
uint32_t SpansFromCrossings(const RoadSection* section, bool startInside, const float* parameters,
                            uint32_t crossingCount, RoadSpan* out, uint32_t count, uint32_t capacity) {
    bool inside = startInside;
    float begin = 0.0f;
    for (uint32_t k = 0; k < crossingCount; ++k) {
        if (inside) {
            // A full array stops the writing but not the flipping, so the state stays right for
            // the remaining crossings.
            if (count < capacity) out[count++] = RoadSpan{section, begin, parameters[k] - begin};
        } else {
            begin = parameters[k];
        }
        inside = !inside;
    }
    // Still inside after the last crossing means the stretch runs to the curve's end. With no
    // crossings and a start inside, the span is the whole curve.
    if (inside && count < capacity) out[count++] = RoadSpan{section, begin, 1.0f - begin};
    return count;
}

void CollectRoadItemsNear(const Vec4& point, float radiusSq, float scale, RoadCrossing* crossings,
                          uint32_t crossingCapacity, uint32_t* crossingCount, RoadSpan* spans, uint32_t spanCapacity,
                          uint32_t* spanCount) {
    *crossingCount = 0;
    // A null spanCount switches the spans off, and then spans may be null as well. The counts are
    // cleared before the network check so that callers read zero when there is none.
    if (spanCount) *spanCount = 0;
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr) return;
    const RoadSection* sections[kRoadSectionsPerQuery];
    const uint32_t sectionCount = SectionsNear(*net, point, radiusSq, sections);
    // Both counts carry over from section to section, so records are appended. A full crossing
    // array does not end the loop, because later sections can still add spans.
    for (uint32_t i = 0; i < sectionCount; ++i) {
        float parameters[kRoadCrossingsPerSection];
        Vec4 points[kRoadCrossingsPerSection];
        bool startInside;
        const uint32_t n = SectionCircleCrossings(*net, *sections[i], point, radiusSq, parameters, points, &startInside);
        *crossingCount = AppendCrossingRecords(sections[i], point, scale, parameters, points, n, crossings,
                                               *crossingCount, crossingCapacity);
        if (spanCount) *spanCount = SpansFromCrossings(sections[i], startInside, parameters, n, spans, *spanCount, spanCapacity);
    }
}

uint32_t CollectCrossingsNear(const Vec4& point, float radiusSq, float scale, RoadCrossing* crossings,
                              uint32_t capacity) {
    uint32_t count = 0;
    CollectRoadItemsNear(point, radiusSq, scale, crossings, capacity, &count, nullptr, 0, nullptr);
    return count;
}

// Compares pointers, so a lane matches by identity and not by content.
bool LaneListContains(const RoadLane* lane, const RoadLane* const* list, uint32_t count) {
    if (list == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == lane) return true;
    return false;
}

// A lane of the section of the kind (1, 2: its extra lanes, either direction; else a direction
// lane), the random word shifted right by `shift` for the direction lane's index; false when
// there is none or it is excluded.
static bool PickLaneOfSection(const RoadNet& net, const RoadSection& section, int kind, uint32_t shift,
                              RoadLanePick* out, LaggedFibRng& rng, const RoadPickExclusions& excluded) {
    if (kind == 1 || kind == 2) {
        const uint32_t size = section.ExtraLaneCount(kind);
        if (size == 0) return false;
        // The lane index is drawn before the direction coin; swapping the two would change the
        // picks a given generator state produces.
        out->lane = section.ExtraLane(net, kind, rng.Next() % size);
        out->direction = rng.NextBool() ? 0 : 1;
    } else {
        if (!PickDirection(section, rng, &out->direction)) return false;
        // The shift drops low bits of the random word before the modulo. With shift 5 and 4 lanes,
        // word 1000 becomes 31 and selects lane 3.
        out->lane = section.GetLane(net, out->direction, (rng.Next() >> shift) % section.LaneCount(out->direction));
    }
    // A rejected lane stays in out, so callers must go by the return value and not by out->lane.
    return out->lane != nullptr && !LaneListContains(out->lane, excluded.lanes, excluded.laneCount);
}

bool PickRandomSectionLane(const RoadSpan* spans, uint32_t count, int kind, RoadLanePick* out, LaggedFibRng& rng,
                           const RoadPickExclusions& excluded) {
    ResetPick(out);
    const RoadNet* net = RoadNet_Current();
    // The count check also protects the modulo below from a zero divisor.
    if (net == nullptr || count == 0) return false;
    // Stretches are drawn with equal chance whatever their length. An excluded section or lane
    // makes the whole pick fail; no second draw is made here.
    const RoadSpan& record = spans[rng.Next() % count];
    out->section = record.section;
    if (record.section == nullptr || record.section == excluded.section) return false;
    if (!PickLaneOfSection(*net, *record.section, kind, 0, out, rng, excluded)) return false;
    // Places the pick along the stretch: a draw of 0.5 on a span starting at 0.2 with length 0.4
    // gives t = 0.4.
    out->t = record.start + rng.NextFloat() * record.length;
    return true;
}

bool PickWeightedCrossingLane(const RoadCrossing* crossings, uint32_t count, float v, float dirX, float dirZ,
                              int kind, RoadLanePick* out, LaggedFibRng& rng, const RoadPickExclusions& excluded) {
    ResetPick(out);
    const RoadNet* net = RoadNet_Current();
    if (net == nullptr) return false;
    const uint32_t n = count < kWeightedRecords ? count : kWeightedRecords;
    float weights[kWeightedRecords];
    float total = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const RoadCrossing& c = crossings[i];
        // A record without a section weighs nothing and so cannot be drawn, which is why the
        // chosen section is used below without a null check.
        float w = c.section ? float(LaneCountOfKind(*c.section, kind)) : 0.0f;
        // For unit vectors the threshold is the cosine of 45 degrees, so crossings further off the
        // given direction lose their weight. With v at most 1 the direction is ignored.
        if (!(c.dirX * dirX + c.dirZ * dirZ > 0.70710677f || v <= 1.0f)) w = 0.0f;
        weights[i] = w;
        total += w;
    }
    if (!(total > 0.0f)) return false;
    // The factor is 2 to the power of -32, mapping a 32-bit word onto 0 to total. With weights 2,
    // 0, 3 and word 2^31, r is 2.5; subtracting 2 leaves 0.5, the zero is skipped, and subtracting
    // 3 selects the third record.
    float r = float(rng.Next()) * total * 2.3283064e-10f;
    // A positive total guarantees at least one non-zero weight, so lastWeighted is set by the loop
    // and the fallback yields a valid index.
    uint32_t chosen = kNoIndex, lastWeighted = kNoIndex;
    for (uint32_t i = 0; i < n; ++i) {
        if (weights[i] == 0.0f) continue;  // a zero weight can never be drawn, even by r = 0
        lastWeighted = i;
        r -= weights[i];
        if (r <= 0.0f) {
            chosen = i;
            break;
        }
    }
    if (chosen == kNoIndex) chosen = lastWeighted;  // rounding left r above 0 after the last record
    const RoadCrossing& record = crossings[chosen];
    out->section = record.section;
    // The excluded section keeps its weight in the draw, so landing on it fails the pick instead
    // of moving to another crossing.
    if (record.section == excluded.section) return false;
    if (!PickLaneOfSection(*net, *record.section, kind, 5, out, rng, excluded)) return false;
    out->t = record.t;
    return true;
}
