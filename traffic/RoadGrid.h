#pragma once
// Road grid queries: the coarse 240-unit grid of the current road network finds the nearest
// section or lane to a point, the roads crossing a circle and the stretches inside it, and picks
// random lanes from those for spawning. Callers: the traffic manager, the traffic area service,
// the spawn pass, the pursuit system and the route planner. Without a current network every
// query finds nothing. Scratch tables are fixed (16 crossings per section, 64 sections per
// query) and results go into caller-owned arrays; nothing allocates.
#include <cstdint>

#include "traffic/RoadNet.h"

class LaggedFibRng;

inline constexpr uint32_t kRoadCrossingsPerSection = 16;
inline constexpr uint32_t kRoadSectionsPerQuery = 64;
// Radius squared up to which a circle query reads only the point's own cell (240 squared).
inline constexpr float kRoadOneCellRadiusSq = 57600.0f;

struct RoadGridCell {
    int32_t x;
    int32_t z;
};

// Nearest section found by a grid search.
struct RoadSectionHit {
    const RoadSection* section;  // null when nothing was found
    float distanceSq;
    Vec4 point;
    float t;  // on the section's curve
};

// Nearest lane found by a grid search.
struct RoadLaneHit {
    const RoadLane* lane;  // null when nothing was found
    float distanceSq;
    Vec4 point;
    float t;
    int direction;  // 0 or 1 for the direction lists, 0 for the extra lists
};

// Which lane lists of a section a lane search reads.
struct RoadLaneLists {
    bool directions;  // forward and backward
    bool kind1;
    bool kind2;
};

// A point where a section's curve crosses a query circle.
struct RoadCrossing {
    const RoadSection* section;
    float dx, dz;      // crossing point minus centre
    float dirX, dirZ;  // dx, dz times the caller's scale
    float t;           // on the section's curve
};

// A stretch [start, start + length] of a section's curve inside a query circle.
struct RoadSpan {
    const RoadSection* section;
    float start;
    float length;
};

// A lane chosen for spawning.
struct RoadLanePick {
    const RoadSection* section;
    const RoadLane* lane;
    int direction;
    float t;
};

// Lanes and section a pick must not choose.
struct RoadPickExclusions {
    const RoadLane* const* lanes = nullptr;
    uint32_t laneCount = 0;
    const RoadSection* section = nullptr;
};

// Cell of a world point; (0, 0) without a network.
RoadGridCell RoadNet_GridCell(float x, float z);
// Linear index of a cell of the grid; kNoIndex without a network or outside the grid.
uint32_t RoadNet_GridCellIndex(int32_t cx, int32_t cz);

// Nearest section over cells cx0 .. cx0 + nx - 1 by cz0 .. cz0 + nz - 1.
bool RoadNet_FindNearestSection(const Vec4& point, int32_t cx0, int32_t cz0, int32_t nx, int32_t nz,
                                RoadSectionHit* out);
// From the point's cell (clamped into the grid) outwards, one ring of cells at a time, until
// a rectangle holds a candidate: the nearest within that rectangle.
bool RoadNet_FindNearestSectionGrowing(const Vec4& point, RoadSectionHit* out);
bool RoadNet_FindNearestLane(const Vec4& point, RoadLaneLists lists, int32_t cx0, int32_t cz0, int32_t nx, int32_t nz,
                             RoadLaneHit* out);
bool RoadNet_FindNearestLaneGrowing(const Vec4& point, RoadLaneLists lists, RoadLaneHit* out);

// Crossing records of the roads near point with a circle of radius squared radiusSq; returns
// how many were written (at most capacity).
uint32_t CollectCrossingsNear(const Vec4& point, float radiusSq, float scale, RoadCrossing* crossings,
                              uint32_t capacity);
// The same crossings plus the stretches of road inside the circle.
void CollectRoadItemsNear(const Vec4& point, float radiusSq, float scale, RoadCrossing* crossings,
                          uint32_t crossingCapacity, uint32_t* crossingCount, RoadSpan* spans, uint32_t spanCapacity,
                          uint32_t* spanCount);

// Crossing parameters (curve t) and points of a section's curve with a circle, at most
// kRoadCrossingsPerSection; *startInside tells whether the curve starts inside it.
uint32_t SectionCircleCrossings(const RoadNet& net, const RoadSection& section, const Vec4& point, float radiusSq,
                                float* parameters, Vec4* points, bool* startInside);
// Appends one crossing record per crossing within the remaining capacity; returns the new count.
uint32_t AppendCrossingRecords(const RoadSection* section, const Vec4& centre, float scale, const float* parameters,
                               const Vec4* points, uint32_t crossingCount, RoadCrossing* out, uint32_t count,
                               uint32_t capacity);
// Appends the stretches inside the circle that the crossings bound; returns the new count.
uint32_t SpansFromCrossings(const RoadSection* section, bool startInside, const float* parameters,
                            uint32_t crossingCount, RoadSpan* out, uint32_t count, uint32_t capacity);

// A random lane on a random stretch; kind 0 reads the direction lists, 1 and 2 the extra lists.
bool PickRandomSectionLane(const RoadSpan* spans, uint32_t count, int kind, RoadLanePick* out, LaggedFibRng& rng,
                           const RoadPickExclusions& excluded);
// A lane at a crossing drawn by weight (lane count of the kind, zero for crossings whose
// direction is off the given one unless v is at most 1).
bool PickWeightedCrossingLane(const RoadCrossing* crossings, uint32_t count, float v, float dirX, float dirZ,
                              int kind, RoadLanePick* out, LaggedFibRng& rng, const RoadPickExclusions& excluded);
// True when lane is among the first count entries of list (false for an empty or absent list).
bool LaneListContains(const RoadLane* lane, const RoadLane* const* list, uint32_t count);
