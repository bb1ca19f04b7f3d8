/*
 * Presents a road lane and a lane connection as one kind of segment, and a range as a stretch of
 * such a segment that may run backwards. Queries on a segment branch on its kind and pass the work
 * to the road network's own types, answering zero when there is nothing to ask. Ranges map their
 * start, extent and direction onto the segment and then use those queries. The network, lane and
 * connection are borrowed pointers, so they must outlive the segment.
 */
#include "ai/PathSegmentRange.h"

#include "traffic/RoadNet.h"

namespace {
const Vec4 kZero(0.0f, 0.0f, 0.0f, 0.0f);
}  // namespace

void PathSegment::InitNone() { *this = PathSegment{}; }

// Resetting first clears any connection left from an earlier use, so just the pointer matching
// kind is set.
void PathSegment::InitLane(const RoadNet& n, const RoadLane* l) {
    *this = PathSegment{};
    kind = kLane;
    net = &n;
    lane = l;
}

void PathSegment::InitConnection(const RoadNet& n, const LaneConnection* c) {
    *this = PathSegment{};
    kind = kConnection;
    net = &n;
    connection = c;
}

// An empty segment or a lane without a path has length 0, so callers must test before dividing.
float PathSegment::GetLength() const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* path = lane->GetLanePath(*net);
        return path ? path->CurveLength(*net) : 0.0f;
    }
    if (kind == kConnection && connection != nullptr) return kConnectionLength;
    return 0.0f;
}

// Lanes use the inverse stored with the curve; a missing curve gives 0 rather than infinity.
float PathSegment::GetInverseLength() const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* path = lane->GetLanePath(*net);
        const RoadCurve* curve = path ? path->GetCurve(*net) : nullptr;
        return curve ? curve->invLength : 0.0f;
    }
    if (kind == kConnection && connection != nullptr) return 1.0f / kConnectionLength;
    return 0.0f;
}

Vec4 PathSegment::PositionAt(float t) const {
    if (kind == kLane && lane != nullptr) return lane->PositionAt(*net, t);
    if (kind == kConnection && connection != nullptr) return connection->PositionAt(*net, t);
    return kZero;
}

Vec4 PathSegment::TangentAt(float t) const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* path = lane->GetLanePath(*net);
        return path ? path->TangentAt(*net, t) : kZero;
    }
    if (kind == kConnection && connection != nullptr) return connection->TangentAt(*net, t);
    return kZero;
}

Vec4 PathSegment::EndPosition(int32_t end) const {
    if (kind == kLane && lane != nullptr) return lane->EndPosition(*net, end);
    if (kind == kConnection && connection != nullptr) return connection->EndPosition(*net, end);
    return kZero;
}

Vec4 PathSegment::EndDirection(int32_t end) const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* path = lane->GetLanePath(*net);
        return path ? path->EndTangent(*net, end) : kZero;
    }
    if (kind == kConnection && connection != nullptr) return connection->TangentAt(*net, end == 0 ? 0.0f : 1.0f);
    return kZero;
}

void PathSegmentRange::Init() { *this = PathSegmentRange{}; }

void PathSegmentRange::Set(const PathSegment& s, bool r, float st, float ex, float sc) {
    segment = s;
    reversed = r ? 1 : 0;
    start = st;
    extent = ex;
    scale = sc;
}

float PathSegmentRange::GetLength() const { return segment.GetLength() * extent; }

// This is the reciprocal of GetLength only if scale is 1 / extent, for example 4 for an extent of
// 0.25; Set does not check it.
float PathSegmentRange::GetScaledInverseLength() const { return segment.GetInverseLength() * scale; }

Vec4 PathSegmentRange::PositionAt(float x) const { return segment.PositionAt(SegmentParameter(x)); }

Vec4 PathSegmentRange::EndPosition(int32_t end) const {
    // The swap by 1 - end requires end to be 0 or 1.
    if (Whole()) return segment.EndPosition(reversed ? 1 - end : end);
    // Reversal exchanges the ends: with start 0.25 and extent 0.5, end 0 of a reversed range lies
    // at 0.75.
    const bool far = (end != 0) != (reversed != 0);
    return segment.PositionAt(far ? start + extent : start);
}

Vec4 PathSegmentRange::EndDirection(int32_t end) const {
    // Travel on a reversed range runs against the segment, so the direction is negated as well as
    // taken from the opposite end.
    if (Whole()) return reversed ? segment.EndDirection(1 - end).Negate() : segment.EndDirection(end);
    const bool far = (end != 0) != (reversed != 0);
    const Vec4 tangent = segment.TangentAt(far ? start + extent : start);
    return reversed ? tangent.Negate() : tangent;
}
