/*
 * Lets shapes, curves, sections, lane paths, lanes, connections and waypoint paths be queried
 * alike by a parameter t. An Init method resets the segment, sets its kind and stores one record
 * pointer; the queries then pick the record that fits the kind, and mostly answer zero or false
 * when there is none. PathSegmentRange covers a stretch of a segment, given by start and extent,
 * possibly run backwards: it turns its own parameter into the segment's and flips directions when
 * reversed. Segments keep pointers to the road net and records, which must outlive them.
 */
#include "traffic/PathSegmentRange.h"

#include <algorithm>
#include <cmath>

#include "traffic/RoadGeometry.h"
#include "traffic/RoadNet.h"
#include "traffic/WaypointPath.h"

namespace {
const Vec4 kZero(0.0f, 0.0f, 0.0f, 0.0f);
constexpr float kPathSegmentRangeLargest = 3.4028235e38f;

// The axis with 1 / its squared length as w (0 for none), so that the bound needs no division.
Vec4 WithInverseLengthSq(const Vec4& axis) {
    // Summed in double because float squares overflow early: a component of 1e30 squares to 1e60,
    // which only double can hold.
    const double lengthSq = double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z;
    const float inverse = lengthSq > 0.0 ? float(1.0 / lengthSq) : 0.0f;
    // An axis (0, 0, 2) gets w 0.25. One only 1e-20 long would need 1e40, beyond float range, so
    // it is treated like a zero axis and gets 0.
    return Vec4(axis.x, axis.y, axis.z, std::isfinite(inverse) ? inverse : 0.0f);
}
}  // namespace

void PathSegment::InitNone() { *this = PathSegment{}; }

// The full reset comes first so that nothing of an earlier kind, such as its bound or connection
// ends, survives reuse. The other Init methods begin the same way.
void PathSegment::InitShape(const RoadNet& n, const RoadShape* r) {
    *this = PathSegment{};
    kind = kShape;
    net = &n;
    shape = r;
}

void PathSegment::InitCurve(const RoadNet& n, const RoadCurve* r) {
    *this = PathSegment{};
    kind = kCurve;
    net = &n;
    curve = r;
}

void PathSegment::InitSection(const RoadNet& n, const RoadSection* r) {
    *this = PathSegment{};
    kind = kSection;
    net = &n;
    section = r;
}

void PathSegment::InitLanePath(const RoadNet& n, const LanePath* r) {
    *this = PathSegment{};
    kind = kLanePath;
    net = &n;
    lanePath = r;
    // net must already be set, because BoundLanePath dereferences it.
    if (r != nullptr) BoundLanePath(*r);
}

void PathSegment::InitLane(const RoadNet& n, const RoadLane* l) {
    *this = PathSegment{};
    kind = kLane;
    net = &n;
    lane = l;
    // LanePathOf reads kind, net and lane, so it can only be asked once all three are stored. A
    // lane without a lane path keeps the default bound.
    if (const LanePath* p = LanePathOf()) BoundLanePath(*p);
}

void PathSegment::BoundLanePath(const LanePath& p) {
    Vec4 from, axis;
    float radius = 0.0f;
    // The bound fields are written only on success; otherwise they keep the defaults from the
    // reset.
    if (LanePathBound(*net, p, &from, &axis, &radius)) {
        boundFrom = from;
        boundAxis = WithInverseLengthSq(axis);
        boundRadius = radius;
    }
}

void PathSegment::InitConnection(const RoadNet& n, const LaneConnection* c) {
    *this = PathSegment{};
    kind = kConnection;
    net = &n;
    connection = c;
    if (c == nullptr) return;
    // Looked up once and kept, since the position, tangent, frame and nearest-point queries on a
    // connection all take both ends.
    connectionEnds[0] = c->EndPosition(n, 0);
    connectionEnds[1] = c->EndPosition(n, 1);
    const Vec4 points[4] = {connectionEnds[0], Vec4(c->control1[0], c->control1[1], c->control1[2], 1.0f),
                            Vec4(c->control2[0], c->control2[1], c->control2[2], 1.0f), connectionEnds[1]};
    // The curve lies in its control points' hull, so within the farthest control point's
    // distance of the segment between its ends (the distance is convex).
    const Vec4 axis(connectionEnds[1].x - connectionEnds[0].x, connectionEnds[1].y - connectionEnds[0].y,
                    connectionEnds[1].z - connectionEnds[0].z, 0.0f);
    // spread is the farthest control point's distance from the segment between the ends; size is
    // the largest coordinate magnitude, because rounding error grows with the coordinates. A
    // spread of 2 at size 1000 gives 2.002 + 0.01002 + 0.01, a radius of about 2.022.
    double spread = 0.0, size = 0.0;
    for (const Vec4& q : points) {
        spread = std::max(spread, SegmentDistance(q, connectionEnds[0], axis));
        size = std::max({size, std::fabs(double(q.x)), std::fabs(double(q.y)), std::fabs(double(q.z))});
    }
    // Rounding in the curve's evaluation may step a hair outside the control points' hull.
    const double radius = spread * 1.001 + 1e-5 * (size + spread) + 0.01;
    // One sum tests all three axis components, as an infinity or NaN in one of them makes the sum
    // non-finite. The upper limit keeps the narrowing to float below in range. On failure the
    // default bound stays.
    if (std::isfinite(radius) && std::isfinite(axis.x + axis.y + axis.z) && radius < kPathSegmentRangeLargest) {
        boundFrom = connectionEnds[0];
        boundAxis = WithInverseLengthSq(axis);
        // Narrowing to float may round down, so the factor nudges the radius up again and the
        // bound never becomes tighter than computed.
        boundRadius = float(radius) * 1.0000005f;
    }
}

void PathSegment::InitWaypointPath(const WaypointPath* p) {
    *this = PathSegment{};
    kind = kWaypointPath;
    path = p;
}

// The curve a curve or section segment runs along; the lane path of a lane-path or lane
// segment. Null for the other kinds or a missing record.
const RoadCurve* PathSegment::CurveOf() const {
    // kind decides which record pointer is meaningful, so it is tested before section is touched.
    if (net == nullptr) return nullptr;
    if (kind == kCurve) return curve;
    if (kind == kSection && section != nullptr) return section->GetCurve(*net);
    return nullptr;
}

const LanePath* PathSegment::LanePathOf() const {
    if (net == nullptr) return nullptr;
    if (kind == kLanePath) return lanePath;
    if (kind == kLane && lane != nullptr) return lane->GetLanePath(*net);
    return nullptr;
}

const RoadShape* PathSegment::ShapeOf() const { return kind == kShape && net != nullptr ? shape : nullptr; }

float PathSegment::GetLength() const {
    if (const RoadShape* s = ShapeOf()) return s->length;
    if (const RoadCurve* c = CurveOf()) return c->length;
    if (const LanePath* p = LanePathOf()) return p->CurveLength(*net);
    // Connections all report the same nominal length, whatever their curve measures;
    // GetInverseLength uses the matching reciprocal.
    if (kind == kConnection && connection != nullptr) return kConnectionLength;
    if (kind == kWaypointPath && path != nullptr) return path->Length();
    return 0.0f;
}

float PathSegment::GetInverseLength() const {
    if (const RoadShape* s = ShapeOf()) return s->invLength;
    if (const RoadCurve* c = CurveOf()) return c->invLength;
    if (const LanePath* p = LanePathOf()) {
        const RoadCurve* c = p->GetCurve(*net);
        // A lane path without a curve gives 0, the same answer as a missing record, so callers
        // never get an infinite inverse from here.
        return c ? c->invLength : 0.0f;
    }
    if (kind == kConnection && connection != nullptr) return 1.0f / kConnectionLength;
    if (kind == kWaypointPath && path != nullptr) return path->InverseLength();
    return 0.0f;
}

Vec4 PathSegment::PositionAt(float t) const {
    if (const RoadShape* s = ShapeOf()) return s->PositionAt(*net, t);
    if (const RoadCurve* c = CurveOf()) return c->PositionAt(*net, t);
    // Must come before the LanePathOf test, which also answers for lanes and would give the lane
    // path's position in place of the lane's own. EndPosition and FrameAt keep the same order.
    if (kind == kLane && lane != nullptr) return lane->PositionAt(*net, t);
    if (const LanePath* p = LanePathOf()) return p->PositionAt(*net, t);
    if (kind == kConnection && connection != nullptr) return connection->PositionBetween(connectionEnds[0], connectionEnds[1], t);
    if (kind == kWaypointPath && path != nullptr) return path->PositionAt(t);
    return kZero;
}

Vec4 PathSegment::TangentAt(float t) const {
    if (const RoadShape* s = ShapeOf()) return s->TangentAt(*net, t);
    if (const RoadCurve* c = CurveOf()) return c->TangentAt(*net, t);
    if (const LanePath* p = LanePathOf()) return p->TangentAt(*net, t);
    if (kind == kConnection && connection != nullptr) return connection->TangentBetween(connectionEnds[0], connectionEnds[1], t);
    if (kind == kWaypointPath && path != nullptr) return path->TangentAt(t);
    return kZero;
}

Vec4 PathSegment::EndPosition(int32_t end) const {
    if (const RoadShape* s = ShapeOf()) return end == 0 ? s->StartPoint() : s->EndPoint(*net);
    if (const RoadCurve* c = CurveOf()) return c->EndPosition(*net, end);
    if (kind == kLane && lane != nullptr) return lane->EndPosition(*net, end);
    if (const LanePath* p = LanePathOf()) return p->EndPosition(*net, end);
    if (kind == kConnection && connection != nullptr) return connectionEnds[end == 0 ? 0 : 1];
    if (kind == kWaypointPath && path != nullptr) return path->EndPosition(end);
    return kZero;
}

Vec4 PathSegment::EndDirection(int32_t end) const {
    if (const RoadShape* s = ShapeOf()) return s->EndTangent(*net, end);
    if (const RoadCurve* c = CurveOf()) return c->EndTangent(*net, end);
    if (const LanePath* p = LanePathOf()) return p->EndTangent(*net, end);
    // The end direction of a connection is its tangent at t 0 or 1; a nonzero end counts as the
    // far one.
    if (kind == kConnection && connection != nullptr)
        return connection->TangentBetween(connectionEnds[0], connectionEnds[1], end == 0 ? 0.0f : 1.0f);
    if (kind == kWaypointPath && path != nullptr) return path->EndDirection(end);
    return kZero;
}

// Returns false and leaves *out untouched when the segment has no record to ask, so the result
// must be checked before the frame is used. FrameAt follows the same rule.
bool PathSegment::EndFrame(int32_t end, RoadFrame* out) const {
    if (const RoadShape* s = ShapeOf()) {
        *out = s->EndFrame(*net, end);
        return true;
    }
    if (const RoadCurve* c = CurveOf()) {
        *out = c->EndFrame(*net, end);
        return true;
    }
    if (const LanePath* p = LanePathOf()) {
        *out = p->EndFrame(*net, end);
        return true;
    }
    if (kind == kConnection && connection != nullptr) {
        *out = TangentFrame(connection->TangentBetween(connectionEnds[0], connectionEnds[1], end == 0 ? 0.0f : 1.0f));
        return true;
    }
    if (kind == kWaypointPath && path != nullptr) {
        *out = path->EndFrame(end);
        return true;
    }
    return false;
}

bool PathSegment::FrameAt(float t, RoadFrame* out) const {
    if (const RoadShape* s = ShapeOf()) {
        *out = s->FrameAt(*net, t);
        return true;
    }
    if (const RoadCurve* c = CurveOf()) {
        *out = c->FrameAt(*net, t);
        return true;
    }
    if (kind == kLane && lane != nullptr) {
        *out = lane->FrameAt(*net, t);
        return true;
    }
    if (const LanePath* p = LanePathOf()) {
        *out = p->FrameAt(*net, t);
        return true;
    }
    if (kind == kConnection && connection != nullptr) {
        *out = TangentFrame(connection->TangentBetween(connectionEnds[0], connectionEnds[1], t));
        return true;
    }
    if (kind == kWaypointPath && path != nullptr) {
        *out = path->FrameAt(t);
        return true;
    }
    return false;
}

namespace {
// Splits a nearest-point record into the two output parameters and returns its t, so that the road
// kinds share the waypoint path's call form.
float Answer(const RoadNearest& r, float* distanceSq, Vec4* nearest) {
    *distanceSq = r.distanceSq;
    *nearest = r.point;
    return r.t;
}
}  // namespace

float PathSegment::NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const {
    if (const RoadShape* s = ShapeOf()) return Answer(s->NearestParameter(*net, point), distanceSq, nearest);
    if (const RoadCurve* c = CurveOf()) return Answer(c->NearestParameter(*net, point), distanceSq, nearest);
    if (const LanePath* p = LanePathOf()) return Answer(p->NearestPoint(*net, point), distanceSq, nearest);
    if (kind == kConnection && connection != nullptr)
        return Answer(connection->NearestBetween(connectionEnds[0], connectionEnds[1], point), distanceSq, nearest);
    if (kind == kWaypointPath && path != nullptr) return path->NearestParameter(point, distanceSq, nearest);
    // A kind within the valid range but without a record leaves both outputs as the caller set
    // them, so give them starting values before the call.
    if (kind < 0 || kind > kNone) *distanceSq = kPathSegmentRangeLargest;
    return 0.0f;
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

float PathSegmentRange::GetScaledInverseLength() const { return segment.GetInverseLength() * scale; }

Vec4 PathSegmentRange::PositionAt(float x) const { return segment.PositionAt(SegmentParameter(x)); }

Vec4 PathSegmentRange::EndPosition(int32_t end) const {
    // 1 - end swaps the ends, so end has to be 0 or 1 here.
    if (Whole()) return segment.EndPosition(reversed ? 1 - end : end);
    // Reversal swaps near and far. With start 0.25 and extent 0.5, end 0 lies at 0.25 going
    // forwards and at 0.75 when reversed.
    const bool far = (end != 0) != (reversed != 0);
    return segment.PositionAt(far ? start + extent : start);
}

Vec4 PathSegmentRange::EndDirection(int32_t end) const {
    // Reversed travel needs both changes: the opposite end is asked, and its direction is negated
    // to point along the travel.
    if (Whole()) return reversed ? segment.EndDirection(1 - end).Negate() : segment.EndDirection(end);
    const bool far = (end != 0) != (reversed != 0);
    const Vec4 tangent = segment.TangentAt(far ? start + extent : start);
    return reversed ? tangent.Negate() : tangent;
}

float PathSegmentRange::NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const {
    // The search covers the whole segment, so the point may lie outside the range and x is not
    // clamped. With start 0.25 and scale 2, t 0.375 gives 0.25, or 0.75 reversed, while t 0 gives
    // -0.5.
    const float x = (segment.NearestParameter(point, distanceSq, nearest) - start) * scale;
    return reversed ? 1.0f - x : x;
}

bool PathSegmentRange::FrameAt(float x, RoadFrame* out) const {
    if (!segment.FrameAt(SegmentParameter(x), out)) return false;
    // Forward and side are negated together, which is a half turn; negating forward alone would
    // mirror the frame.
    if (reversed) {
        out->forward = out->forward.Negate();
        out->side = out->side.Negate();
    }
    return true;
}
