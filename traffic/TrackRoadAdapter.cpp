/*
 * Answers track queries about sections, lanes and connections that are passed as opaque pointers,
 * by turning each back into a record of net_ and reading the network there. Distance and position
 * queries build a temporary PathSegmentRange through ToRange, while shape, piece and offset
 * queries go from the lane to its path and on to its curve. A pointer that resolves to no record
 * gives null, zero or a neutral value instead of an error.
 */
#include "traffic/TrackRoadAdapter.h"

#include "traffic/PathSegmentRange.h"

uint32_t RoadNetTrackRoads::LaneCount(const void* road, int32_t direction) {
    const RoadSection* section = Section(road);
    return section ? section->LaneCount(direction) : 0;
}

const void* RoadNetTrackRoads::GetLane(const void* road, int32_t direction, uint32_t i) {
    const RoadSection* section = Section(road);
    return section ? section->GetLane(net_, direction, i) : nullptr;
}

// Direction 0 drives towards t = 1 and so leaves at end 1; any other direction leaves at end 0.
// ListedLane picks its successor list the same way.
bool RoadNetTrackRoads::IsConnected(const void* lane, int32_t direction) {
    const RoadLane* l = Lane(lane);
    return l != nullptr && l->SuccessorCount(direction == 0 ? 1 : 0) > 0;
}

// *backwards is written only when entry i exists; on a null answer it keeps the caller's value.
const void* RoadNetTrackRoads::ListedLane(const void* lane, int32_t direction, uint32_t i, bool* backwards) {
    const RoadLane* l = Lane(lane);
    if (l == nullptr) return nullptr;
    const LaneLink link = l->Successor(net_, direction == 0 ? 1 : 0, i);
    if (link.lane == kNoIndex) return nullptr;
    *backwards = link.backwards;
    return net_.Lane(link.lane);
}

// Hands out the packed word as stored: section in bits 0-9, leaving connections above. Section 5
// with 2 connections gives 2 * 1024 + 5 = 2053. A zero can also mean that there is no lane.
uint32_t RoadNetTrackRoads::LaneFlags(const void* lane) {
    const RoadLane* l = Lane(lane);
    return l ? l->packed : 0;
}

const void* RoadNetTrackRoads::FirstConnection(const void* lane) {
    const RoadLane* l = Lane(lane);
    return l ? l->GetConnection(net_, 0) : nullptr;
}

const void* RoadNetTrackRoads::ConnectionTarget(const void* connection) {
    const LaneConnection* c = Connection(connection);
    return c ? c->GetToLane(net_) : nullptr;
}

// The range is rebuilt on every call and nothing is cached, so each length, position or direction
// query pays for the set-up again. An object that doesn't match its kind leaves the segment as
// default-constructed.
PathSegmentRange RoadNetTrackRoads::ToRange(const TrackRange& range) const {
    PathSegment segment;
    if (range.kind == TrackRange::kLane && Lane(range.object) != nullptr) {
        segment.InitLane(net_, Lane(range.object));
    } else if (range.kind == TrackRange::kConnection && Connection(range.object) != nullptr) {
        segment.InitConnection(net_, Connection(range.object));
    }
    PathSegmentRange r;
    r.Set(segment, range.reversed != 0, 0.0f, 1.0f, 1.0f);
    return r;
}

float RoadNetTrackRoads::RangeLength(const TrackRange& range) { return ToRange(range).GetLength(); }

float RoadNetTrackRoads::RangeScaledInverseLength(const TrackRange& range) {
    return ToRange(range).GetScaledInverseLength();
}

Vec4 RoadNetTrackRoads::RangePositionAt(const TrackRange& range, float x) { return ToRange(range).PositionAt(x); }

Vec4 RoadNetTrackRoads::RangeEndPosition(const TrackRange& range, int32_t end) {
    return ToRange(range).EndPosition(end);
}

Vec4 RoadNetTrackRoads::RangeEndDirection(const TrackRange& range, int32_t end) {
    return ToRange(range).EndDirection(end);
}

// First link of the chain from lane to path to curve; a null at one link passes through to the
// end, so callers test only the final result.
const LanePath* RoadNetTrackRoads::PathOf(const void* lane) const {
    const RoadLane* l = Lane(lane);
    return l ? l->GetLanePath(net_) : nullptr;
}

const RoadCurve* RoadNetTrackRoads::CurveOf(const void* lane) const {
    const LanePath* path = PathOf(lane);
    return path ? path->GetCurve(net_) : nullptr;
}

uint32_t RoadNetTrackRoads::ShapeCount(const void* lane) {
    const RoadCurve* curve = CurveOf(lane);
    return curve ? static_cast<uint32_t>(curve->Shapes(net_).size()) : 0;
}

TrackShape RoadNetTrackRoads::Shape(const void* lane, uint32_t k) {
    const RoadCurve* curve = CurveOf(lane);
    const RoadShape* shape = curve ? curve->Shape(net_, k) : nullptr;
    // The neutral shape has a piece count of 0, so a loop over its pieces ends at once.
    if (shape == nullptr) return TrackShape{Vec4(0, 0, 0, 1), 0.0f, 0.0f, 0};
    return TrackShape{shape->StartPoint(), shape->length, shape->invLength,
                      static_cast<uint32_t>(shape->Pieces(net_).size())};
}

TrackPiece RoadNetTrackRoads::Piece(const void* lane, uint32_t k, uint32_t j) {
    const RoadCurve* curve = CurveOf(lane);
    const RoadShape* shape = curve ? curve->Shape(net_, k) : nullptr;
    if (shape == nullptr) return TrackPiece{Vec4(0, 0, 0, 0), 0.0f};
    std::span<const RoadShapePiece> pieces = shape->Pieces(net_);
    if (j >= pieces.size()) return TrackPiece{Vec4(0, 0, 0, 0), 0.0f};
    const RoadShapePiece& p = pieces[j];
    // The fourth component is 0 because this is a direction; the start point in Shape is a
    // position and carries 1.
    return TrackPiece{Vec4(p.x, p.y, p.z, 0.0f), p.length};
}

// The returned index and *u belong together: u is the parameter inside that shape, not along the
// whole curve. Both come from the same t, and both are 0 without a curve.
uint32_t RoadNetTrackRoads::ShapeAt(const void* lane, float t, float* u) {
    const RoadCurve* curve = CurveOf(lane);
    if (curve == nullptr) {
        *u = 0.0f;
        return 0;
    }
    *u = curve->LocalParameterAt(net_, t);
    return curve->ShapeIndexAt(net_, t);
}

// These are the lane's base offsets from its curve; the changes along the way come from
// OffsetStep.
void RoadNetTrackRoads::LaneOffsets(const void* lane, float* lateral, float* vertical) {
    const LanePath* path = PathOf(lane);
    *lateral = path ? path->lateral : 0.0f;
    *vertical = path ? path->vertical : 0.0f;
}

// Both outputs are zeroed first, so a missing path or a k past the last step reads as no change.
void RoadNetTrackRoads::OffsetStep(const void* lane, uint32_t k, float* lateral, float* vertical) {
    *lateral = 0.0f;
    *vertical = 0.0f;
    const LanePath* path = PathOf(lane);
    if (path == nullptr || k >= path->StepCount()) return;
    std::span<const LaneOffsetStep> steps = net_.OffsetSteps();
    // Steps of all lane paths share one table, and k counts from this path's first entry:
    // firstStep 10 and k 2 read entry 12. StepCount limits k to this path's own steps, and the
    // next check keeps the sum inside the table.
    const uint32_t at = path->firstStep + k;
    if (at >= steps.size()) return;
    *lateral = steps[at].lateral;
    *vertical = steps[at].vertical;
}
