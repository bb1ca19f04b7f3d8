#pragma once
// What the track vehicles (LoopTrackSystem, PathTrackSystem) read of the road network. The road
// network lies in a higher layer; it answers through this interface (traffic/TrackRoadAdapter), which
// whoever loads the network installs. Road objects (sections, lanes, connections) are opaque
// handles into that network; null is "none". Every answer for a handle the network does not
// know is the empty one (0, null, zero vectors).
#include <cstdint>

#include "core/Vec4.h"

// One straight piece of a road shape: unit direction (w = 0) and length.
struct TrackPiece {
    Vec4 direction;
    float length;
};

// One shape of a lane's curve.
struct TrackShape {
    Vec4 start;        // w = 1
    float length;
    float invLength;   // 0 for a zero length
    uint32_t pieceCount;
};

// A whole lane (kind 4) or junction connection (kind 5), walked forwards or reversed; kind 7 is
// the empty range.
struct TrackRange {
    static constexpr int32_t kLane = 4;
    static constexpr int32_t kConnection = 5;
    static constexpr int32_t kNone = 7;
    const void* object = nullptr;
    int32_t kind = kNone;
    uint8_t reversed = 0;
};

class TrackRoads {
public:
    virtual ~TrackRoads() = default;

    // ---- Roads, lanes and connections ----
    virtual uint32_t LaneCount(const void* road, int32_t direction) = 0;
    virtual const void* GetLane(const void* road, int32_t direction, uint32_t i) = 0;
    // The lane's connected flag for a travel direction (0 towards its end, 1 towards its start):
    // it lists a successor at the end it leaves by.
    virtual bool IsConnected(const void* lane, int32_t direction) = 0;
    // Entry i of that list: the next lane, *backwards set when it is driven towards its start.
    virtual const void* ListedLane(const void* lane, int32_t direction, uint32_t i, bool* backwards) = 0;
    // The lane's flag word: above 1023 it has junction connections.
    virtual uint32_t LaneFlags(const void* lane) = 0;
    virtual const void* FirstConnection(const void* lane) = 0;
    // The lane a connection leads into.
    virtual const void* ConnectionTarget(const void* connection) = 0;

    // ---- Whole ranges (start 0, extent 1, scale 1) ----
    virtual float RangeLength(const TrackRange& range) = 0;
    virtual float RangeScaledInverseLength(const TrackRange& range) = 0;
    virtual Vec4 RangePositionAt(const TrackRange& range, float x) = 0;
    virtual Vec4 RangeEndPosition(const TrackRange& range, int32_t end) = 0;
    virtual Vec4 RangeEndDirection(const TrackRange& range, int32_t end) = 0;

    // ---- A lane's curve and offsets, for walking along it ----
    virtual uint32_t ShapeCount(const void* lane) = 0;
    virtual TrackShape Shape(const void* lane, uint32_t k) = 0;
    // Zero length and direction past the shape's pieces.
    virtual TrackPiece Piece(const void* lane, uint32_t k, uint32_t j) = 0;
    // The shape holding curve parameter t (the first for t <= 0, the last for t >= 1) and t's
    // parameter within it.
    virtual uint32_t ShapeAt(const void* lane, float t, float* u) = 0;
    // The lane's base lateral and vertical offsets.
    virtual void LaneOffsets(const void* lane, float* lateral, float* vertical) = 0;
    // Offset pair k (lateral, vertical change over shape k); (0, 0) past the lane's pairs.
    virtual void OffsetStep(const void* lane, uint32_t k, float* lateral, float* vertical) = 0;
};

// The installed road network (null: none; the track systems cannot be built).
void SetTrackRoads(TrackRoads* roads);
TrackRoads* GetTrackRoads();
