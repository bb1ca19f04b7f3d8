#pragma once
// Stored layout of the road network block: the 200-byte header and its ten record kinds.
// The block is produced offline and read in place; every reference inside it stays the stored
// 32-bit offset and is resolved on access (core/Offset.h) after RoadNet::Open has checked the
// whole block. Little-endian, IEEE single floats, world units (x east, y up, z north).
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/Offset.h"
#include "core/Vec4.h"

class RoadNet;
struct RoadCurve;
struct RoadSection;
struct RoadLane;
struct LanePath;
struct LaneConnection;
struct JunctionSignal;

// The one value stored data uses for "no index" (also a null pointer-table entry).
inline constexpr uint32_t kNoIndex = 0x7FFFFFF8u;

// A stored (count, offset) pair; the offset counts from the pair's first byte. A count of 0 is
// an empty array whatever the offset holds. Must be read where it lies in the block.
template <class T>
struct StoredArray {
    uint32_t count;
    int32_t offset;

    std::span<T> Resolve(const WritableBlockView& block) const {
        if (count == 0) return {};
        T* first = block.ResolveFrom<T>(this, offset, count);
        return first ? std::span<T>(first, count) : std::span<T>();
    }
};
static_assert(sizeof(StoredArray<int>) == 8);

// One entry of a stored pointer table: a field offset counted from the entry itself; 0 and
// kNoIndex are null. The answer is the target's first byte, inside the block, or null.
inline const uint8_t* ResolvePointerEntry(const BlockView& block, const uint32_t* entry) {
    uint32_t value = *entry;
    if (value == 0 || value == kNoIndex) return nullptr;
    return block.ResolveFrom<uint8_t>(entry, static_cast<int32_t>(value));
}

// The record of array that p points at, or null when p is not the first byte of one of them.
template <class T>
T* RecordAt(std::span<T> array, const void* p) {
    if (p == nullptr || array.empty()) return nullptr;
    auto at = reinterpret_cast<uintptr_t>(p);
    auto first = reinterpret_cast<uintptr_t>(array.data());
    if (at < first) return nullptr;
    uintptr_t delta = at - first;
    if (delta % sizeof(T) != 0 || delta / sizeof(T) >= array.size()) return nullptr;
    return &array[delta / sizeof(T)];
}

// Position of record in array, or kNoIndex when it is not one of its records.
template <class T>
uint32_t IndexIn(std::span<T> array, const void* record) {
    T* found = RecordAt(array, record);
    return found ? static_cast<uint32_t>(found - array.data()) : kNoIndex;
}

// Cells of the coarse grid are this many units square; their edges lie at 120 + 240 k.
inline constexpr float kRoadGridCellSize = 240.0f;
// Shapes keep their interior vertices in fixed scratch tables of this size.
inline constexpr uint32_t kRoadShapeMaxPieces = 64;

// The (forward, side, up) triple of a direction; side and up are not normalised.
struct RoadFrame {
    Vec4 forward;
    Vec4 side;
    Vec4 up;
};

// Answer of the nearest-point queries.
struct RoadNearest {
    float t;
    float distanceSq;
    Vec4 point;
};

// Which lanes of a lane successor list entry: bits 0-14 the lane, bit 15 driven backwards.
struct LaneLink {
    uint32_t lane;   // kNoIndex when there is no such entry
    bool backwards;  // entered at t = 1 and driven towards t = 0
};

// Widens, narrows or raises a lane over one shape of its curve.
struct LaneOffsetStep {
    float lateral;
    float vertical;
};
static_assert(sizeof(LaneOffsetStep) == 8);

// One straight piece of a shape: unit direction and length.
struct RoadShapePiece {
    float x, y, z;
    float length;
};
static_assert(sizeof(RoadShapePiece) == 16);

// A polyline of straight pieces, the basic geometry.
struct RoadShape {
    float start[3];
    float length;
    float invLength;
    StoredArray<const RoadShapePiece> pieces;
    uint32_t kind;  // 0 clear; 1 and 2 are not taken at full speed
    float span;     // share of the owning curve's length
    float invSpan;
    uint32_t reserved[2];

    std::span<const RoadShapePiece> Pieces(const RoadNet& net) const;
    Vec4 StartPoint() const { return Vec4(start[0], start[1], start[2], 1.0f); }
    Vec4 EndPoint(const RoadNet& net) const;
    Vec4 PositionAt(const RoadNet& net, float t) const;
    // Direction of the piece holding t, its length as the fourth component.
    Vec4 DirectionAt(const RoadNet& net, float t) const;
    Vec4 TangentAt(const RoadNet& net, float t) const;
    Vec4 SideAt(const RoadNet& net, float t) const;
    RoadFrame FrameAt(const RoadNet& net, float t) const;
    Vec4 EndTangent(const RoadNet& net, int end) const;
    RoadFrame EndFrame(const RoadNet& net, int end) const;
    uint32_t PieceIndexAt(const RoadNet& net, float t) const;
    float LocalParameterAt(const RoadNet& net, float t) const;
    RoadNearest NearestParameter(const RoadNet& net, const Vec4& point) const;
    // Points where the shape crosses a circle in the x-z plane, in piece order.
    uint32_t CircleCrossings(const RoadNet& net, float cx, float cz, float radiusSq, float* parameters,
                             Vec4* points, uint32_t capacity) const;
};
static_assert(sizeof(RoadShape) == 48);
static_assert(offsetof(RoadShape, length) == 12 && offsetof(RoadShape, invLength) == 16);
static_assert(offsetof(RoadShape, pieces) == 20 && offsetof(RoadShape, kind) == 28);
static_assert(offsetof(RoadShape, span) == 32 && offsetof(RoadShape, invSpan) == 36);

// A road centre line made of consecutive shapes.
struct RoadCurve {
    float length;
    float invLength;
    uint16_t startLinkFirst;
    uint16_t endLinkFirst;
    uint8_t startLinkCount;
    uint8_t endLinkCount;
    uint16_t firstShape;
    uint8_t reserved0[4];
    uint8_t startSignal;  // 255 = none
    uint8_t endSignal;
    uint8_t startPhase;
    uint8_t endPhase;
    uint8_t shapeCount;
    uint8_t reserved1[2];
    uint8_t flags;

    static constexpr uint8_t kNoSignal = 255;
    static constexpr uint8_t kFastRoad = 0x01;
    static constexpr uint8_t kFullSimulation = 0x02;

    bool IsFast() const { return (flags & kFastRoad) != 0; }
    bool IsFullSimulation() const { return (flags & kFullSimulation) != 0; }
    float Length() const { return length; }

    std::span<const RoadShape> Shapes(const RoadNet& net) const;
    // Shape n of this curve, or null.
    const RoadShape* Shape(const RoadNet& net, uint32_t n) const;
    Vec4 PositionAt(const RoadNet& net, float t) const;
    Vec4 EndPosition(const RoadNet& net, int end) const;
    Vec4 DirectionAt(const RoadNet& net, float t) const;
    Vec4 TangentAt(const RoadNet& net, float t) const;
    Vec4 SideAt(const RoadNet& net, float t) const;
    RoadFrame FrameAt(const RoadNet& net, float t) const;
    Vec4 EndTangent(const RoadNet& net, int end) const;
    RoadFrame EndFrame(const RoadNet& net, int end) const;
    uint32_t ShapeIndexAt(const RoadNet& net, float t) const;
    float LocalParameterAt(const RoadNet& net, float t) const;
    uint32_t PieceIndexAt(const RoadNet& net, uint32_t shape, float u) const;
    float PieceLocalParameterAt(const RoadNet& net, uint32_t shape, float u) const;
    float PieceLength(const RoadNet& net, uint32_t shape, uint32_t piece) const;
    uint32_t PieceCount(const RoadNet& net, uint32_t shape) const;
    RoadNearest NearestParameter(const RoadNet& net, const Vec4& point) const;
    uint32_t CircleCrossings(const RoadNet& net, float cx, float cz, float radiusSq, float* parameters,
                             Vec4* points, uint32_t capacity) const;
    // Target of curve-link i at an end (read by the rail vehicles), or null.
    const uint8_t* EndLink(const RoadNet& net, int end, uint32_t i) const;
    JunctionSignal* GetSignal(const RoadNet& net, int end) const;
    // 0 clear, 1 slow shapes, 2 a shape of kind 2 or a sharp turn within [t, t + dt].
    int ClassifySpan(const RoadNet& net, float t, float dt) const;
};
static_assert(sizeof(RoadCurve) == 28);
static_assert(offsetof(RoadCurve, startLinkFirst) == 8 && offsetof(RoadCurve, endLinkFirst) == 10);
static_assert(offsetof(RoadCurve, startLinkCount) == 12 && offsetof(RoadCurve, firstShape) == 14);
static_assert(offsetof(RoadCurve, startSignal) == 20 && offsetof(RoadCurve, endPhase) == 23);
static_assert(offsetof(RoadCurve, shapeCount) == 24 && offsetof(RoadCurve, flags) == 27);

// The geometry of one lane: a curve offset sideways and upwards, the offsets changing by steps.
struct LanePath {
    float lateral;
    float vertical;
    uint16_t firstStep;
    uint16_t packed;  // bits 0-8 curve, bits 9-15 step count

    uint32_t CurveIndex() const { return packed & 0x1FFu; }
    uint32_t StepCount() const { return packed >> 9; }
    const RoadCurve* GetCurve(const RoadNet& net) const;
    Vec4 PositionAt(const RoadNet& net, float t) const;
    Vec4 EndPosition(const RoadNet& net, int end) const;
    Vec4 DirectionAt(const RoadNet& net, float t) const;
    Vec4 TangentAt(const RoadNet& net, float t) const;
    Vec4 EndTangent(const RoadNet& net, int end) const;
    RoadFrame FrameAt(const RoadNet& net, float t) const;
    RoadFrame EndFrame(const RoadNet& net, int end) const;
    int ClassifySpan(const RoadNet& net, float t, float dt) const;
    float CurveLength(const RoadNet& net) const;
    RoadNearest NearestPoint(const RoadNet& net, const Vec4& point) const;
};
static_assert(sizeof(LanePath) == 12);
static_assert(offsetof(LanePath, firstStep) == 8 && offsetof(LanePath, packed) == 10);

// A drivable lane.
struct RoadLane {
    Offset32<const uint16_t> startSuccessors;  // field offsets; present when the count is not 0
    Offset32<const uint16_t> endSuccessors;
    uint8_t startSuccessorCount;
    uint8_t endSuccessorCount;
    uint16_t lanePath;
    uint16_t firstConnection;  // into the shared index table
    uint16_t packed;           // bits 0-9 section, bits 10-15 leaving connections

    uint32_t SectionIndex() const { return packed & 0x3FFu; }
    uint32_t ConnectionCount() const { return packed >> 10; }
    uint32_t SuccessorCount(int end) const { return end == 0 ? startSuccessorCount : endSuccessorCount; }
    std::span<const uint16_t> Successors(const RoadNet& net, int end) const;
    LaneLink Successor(const RoadNet& net, int end, uint32_t i) const;
    // Lane of entry i of the successor list of an end (row 0 start, row 1 end), or null.
    const RoadLane* GetListedLane(const RoadNet& net, int row, uint32_t i) const;
    const LanePath* GetLanePath(const RoadNet& net) const;
    const RoadSection* GetSection(const RoadNet& net) const;
    const LaneConnection* GetConnection(const RoadNet& net, uint32_t i) const;
    Vec4 PositionAt(const RoadNet& net, float t) const;
    RoadFrame FrameAt(const RoadNet& net, float t) const;
    Vec4 EndPosition(const RoadNet& net, int end) const;
};
static_assert(sizeof(RoadLane) == 16);
static_assert(offsetof(RoadLane, startSuccessorCount) == 8 && offsetof(RoadLane, lanePath) == 10);
static_assert(offsetof(RoadLane, firstConnection) == 12 && offsetof(RoadLane, packed) == 14);

// One stretch of road as the grid knows it, with its lane lists.
struct RoadSection {
    Offset32<const uint16_t> extraA;  // neighbours at the start, present when extraACount is not 0
    Offset32<const uint16_t> extraB;  // neighbours at the end
    uint8_t extraACount;
    uint8_t extraBCount;
    uint16_t curve;
    StoredArray<const uint32_t> forwardLanes;   // pointer tables of RoadLane
    StoredArray<const uint32_t> backwardLanes;
    StoredArray<const uint32_t> extraLanes1;    // lanes spawning asks for by kind 1
    StoredArray<const uint32_t> extraLanes2;    // and by kind 2

    static constexpr uint32_t kNotListed = 99999;

    const RoadCurve* GetCurve(const RoadNet& net) const;
    // Pointer table of direction 0 (forward) or 1 (backward).
    std::span<const uint32_t> LaneList(const RoadNet& net, int direction) const;
    // Pointer table of kind 1 or 2.
    std::span<const uint32_t> ExtraLaneList(const RoadNet& net, int kind) const;
    uint32_t LaneCount(int direction) const { return direction == 0 ? forwardLanes.count : backwardLanes.count; }
    uint32_t ExtraLaneCount(int kind) const { return kind == 1 ? extraLanes1.count : extraLanes2.count; }
    const RoadLane* GetLane(const RoadNet& net, int direction, uint32_t i) const;
    const RoadLane* ExtraLane(const RoadNet& net, int kind, uint32_t i) const;
    // Position of lane in the list of a direction, kNotListed when absent.
    uint32_t LaneIndexIn(const RoadNet& net, const RoadLane* lane, int direction) const;
    // Any lane list non-empty or either neighbour count not 0.
    bool HasContent() const;
    // Neighbour entry i at an end (row 0 start, row 1 end): bits 0-14 section, bit 15 the entered direction.
    std::span<const uint16_t> ListedSections(const RoadNet& net, int row) const;
    const RoadSection* GetListedSection(const RoadNet& net, int row, uint32_t i) const;
    Vec4 PositionAt(const RoadNet& net, float t) const;
    RoadFrame FrameAt(const RoadNet& net, float t) const;
};
static_assert(sizeof(RoadSection) == 44);
static_assert(offsetof(RoadSection, extraACount) == 8 && offsetof(RoadSection, curve) == 10);
static_assert(offsetof(RoadSection, forwardLanes) == 12 && offsetof(RoadSection, backwardLanes) == 20);
static_assert(offsetof(RoadSection, extraLanes1) == 28 && offsetof(RoadSection, extraLanes2) == 36);

// One way through a junction: a cubic from the end of one lane into another.
struct LaneConnection {
    float control1[3];
    uint16_t toLane;
    uint16_t fromLane;
    float control2[3];
    uint16_t firstConflict;  // into the shared index table
    uint8_t conflicts;       // bits 0-6 crossing count, bit 7 give-way class
    uint8_t flags;

    static constexpr uint8_t kEnterToLaneAtEnd = 0x01;
    static constexpr uint8_t kLeaveFromLaneAtEnd = 0x02;
    static constexpr uint8_t kPlain = 0x40;
    static constexpr uint8_t kYield = 0x80;

    uint32_t ConflictCount() const { return conflicts & 0x7Fu; }
    uint32_t Priority() const { return (flags >> 2) & 3u; }
    uint32_t TurnIndicator() const { return (flags >> 4) & 3u; }
    bool IsPlain() const { return (flags & kPlain) != 0; }
    // 2 give-way, 1 yield, 0 otherwise.
    int Class() const { return (conflicts & 0x80) ? 2 : ((flags & kYield) ? 1 : 0); }
    const RoadLane* GetToLane(const RoadNet& net) const;
    const RoadLane* GetFromLane(const RoadNet& net) const;
    const LaneConnection* GetConflict(const RoadNet& net, uint32_t i) const;
    Vec4 EndPosition(const RoadNet& net, int end) const;
    Vec4 PositionAt(const RoadNet& net, float t) const;
    Vec4 TangentAt(const RoadNet& net, float t) const;
    RoadNearest NearestParameter(const RoadNet& net, const Vec4& point) const;
    // The same with the two end positions given (the ends lie on lanes, so each costs a lane
    // evaluation; a holder of the connection may keep them).
    Vec4 PositionBetween(const Vec4& from, const Vec4& to, float t) const;
    Vec4 TangentBetween(const Vec4& from, const Vec4& to, float t) const;
    RoadNearest NearestBetween(const Vec4& from, const Vec4& to, const Vec4& point) const;
};
static_assert(sizeof(LaneConnection) == 32);
static_assert(offsetof(LaneConnection, toLane) == 12 && offsetof(LaneConnection, fromLane) == 14);
static_assert(offsetof(LaneConnection, control2) == 16 && offsetof(LaneConnection, firstConflict) == 28);
static_assert(offsetof(LaneConnection, conflicts) == 30 && offsetof(LaneConnection, flags) == 31);

// A junction signal; its phase states, current phase and timer change at run time in the block.
struct JunctionSignal {
    StoredArray<uint32_t> phases;  // 0 stop, 1 go, 2 changing
    uint32_t currentPhase;
    float timer;

    std::span<uint32_t> Phases(const RoadNet& net) const;
};
static_assert(sizeof(JunctionSignal) == 16);
static_assert(offsetof(JunctionSignal, currentPhase) == 8 && offsetof(JunctionSignal, timer) == 12);

// A placed lamp prop: a 4 x 4 row matrix whose idle fourth components carry references that
// count from the lamp's first byte.
struct SignalLamp {
    float row0[3];
    Offset32<const uint16_t> models;  // lamp for state 0, 2 and 1
    float row1[3];
    Offset32<JunctionSignal> signal;  // 0 = none
    float row2[3];
    uint32_t phase;  // kNoIndex = none
    float position[3];
    float w;

    // The three model handles, or null.
    const uint16_t* Models(const RoadNet& net) const;
    JunctionSignal* GetSignal(const RoadNet& net) const;
};
static_assert(sizeof(SignalLamp) == 64);
static_assert(offsetof(SignalLamp, models) == 12 && offsetof(SignalLamp, signal) == 28);
static_assert(offsetof(SignalLamp, phase) == 44 && offsetof(SignalLamp, position) == 48);

// The 200-byte header at the start of the block.
struct RoadNetHeader {
    StoredArray<const LaneOffsetStep> offsetSteps;
    StoredArray<const uint32_t> curveLinks;  // pointer table
    StoredArray<const RoadShape> shapes;
    StoredArray<const RoadCurve> curves;
    StoredArray<const LanePath> lanePaths;
    StoredArray<JunctionSignal> signals;
    StoredArray<const uint8_t> spare;        // never read
    StoredArray<const SignalLamp> lamps;
    StoredArray<const LaneConnection> connections;
    StoredArray<const RoadSection> sections;
    StoredArray<const RoadLane> lanes;
    int32_t gridMinX;
    int32_t gridMinZ;
    int32_t gridWidth;
    int32_t gridHeight;
    StoredArray<const StoredArray<const uint32_t>> sectionGrid;  // per cell: pointer table of RoadSection
    StoredArray<const StoredArray<const uint32_t>> lampGrid;     // per cell: pointer table of SignalLamp
    Offset32<const uint16_t> indexTable;                     // always present, 0 included
    Offset32<const RoadSection> trainLineSection;            // 0 = absent
    Offset32<const uint8_t> pathVehicleData[7];
    Offset32<const uint8_t> spareOffsets[6];
    Offset32<const uint8_t> trainChaseData[3];
    float parkedOffsetBase;
    float parkedOffsetRange;
};
static_assert(sizeof(RoadNetHeader) == 200);
static_assert(offsetof(RoadNetHeader, curveLinks) == 0x08 && offsetof(RoadNetHeader, shapes) == 0x10);
static_assert(offsetof(RoadNetHeader, curves) == 0x18 && offsetof(RoadNetHeader, lanePaths) == 0x20);
static_assert(offsetof(RoadNetHeader, signals) == 0x28 && offsetof(RoadNetHeader, spare) == 0x30);
static_assert(offsetof(RoadNetHeader, lamps) == 0x38 && offsetof(RoadNetHeader, connections) == 0x40);
static_assert(offsetof(RoadNetHeader, sections) == 0x48 && offsetof(RoadNetHeader, lanes) == 0x50);
static_assert(offsetof(RoadNetHeader, gridMinX) == 0x58 && offsetof(RoadNetHeader, gridHeight) == 0x64);
static_assert(offsetof(RoadNetHeader, sectionGrid) == 0x68 && offsetof(RoadNetHeader, lampGrid) == 0x70);
static_assert(offsetof(RoadNetHeader, indexTable) == 0x78 && offsetof(RoadNetHeader, trainLineSection) == 0x7C);
static_assert(offsetof(RoadNetHeader, pathVehicleData) == 0x80 && offsetof(RoadNetHeader, spareOffsets) == 0x9C);
static_assert(offsetof(RoadNetHeader, trainChaseData) == 0xB4);
static_assert(offsetof(RoadNetHeader, parkedOffsetBase) == 0xC0 && offsetof(RoadNetHeader, parkedOffsetRange) == 0xC4);
