#pragma once
// RoadNetTrackRoads: the road network's answers to the track vehicles (dynamics/TrackRoads.h).
// Handles are RoadSection, RoadLane and LaneConnection records of the viewed network; a
// handle that is not a record of it answers as "none". Ranges go through PathSegmentRange.
#include "dynamics/TrackRoads.h"
#include "traffic/RoadNet.h"

struct PathSegmentRange;

class RoadNetTrackRoads : public TrackRoads {
public:
    explicit RoadNetTrackRoads(const RoadNet& net) : net_(net) {}

    uint32_t LaneCount(const void* road, int32_t direction) override;
    const void* GetLane(const void* road, int32_t direction, uint32_t i) override;
    bool IsConnected(const void* lane, int32_t direction) override;
    const void* ListedLane(const void* lane, int32_t direction, uint32_t i, bool* backwards) override;
    uint32_t LaneFlags(const void* lane) override;
    const void* FirstConnection(const void* lane) override;
    const void* ConnectionTarget(const void* connection) override;

    float RangeLength(const TrackRange& range) override;
    float RangeScaledInverseLength(const TrackRange& range) override;
    Vec4 RangePositionAt(const TrackRange& range, float x) override;
    Vec4 RangeEndPosition(const TrackRange& range, int32_t end) override;
    Vec4 RangeEndDirection(const TrackRange& range, int32_t end) override;

    uint32_t ShapeCount(const void* lane) override;
    TrackShape Shape(const void* lane, uint32_t k) override;
    TrackPiece Piece(const void* lane, uint32_t k, uint32_t j) override;
    uint32_t ShapeAt(const void* lane, float t, float* u) override;
    void LaneOffsets(const void* lane, float* lateral, float* vertical) override;
    void OffsetStep(const void* lane, uint32_t k, float* lateral, float* vertical) override;

    // The range a track range stands for (start 0, extent 1, scale 1).
    PathSegmentRange ToRange(const TrackRange& range) const;

private:
    const RoadSection* Section(const void* p) const { return RecordAt(net_.Sections(), p); }
    const RoadLane* Lane(const void* p) const { return RecordAt(net_.Lanes(), p); }
    const LaneConnection* Connection(const void* p) const { return RecordAt(net_.Connections(), p); }
    const LanePath* PathOf(const void* lane) const;
    const RoadCurve* CurveOf(const void* lane) const;

    const RoadNet& net_;
};
