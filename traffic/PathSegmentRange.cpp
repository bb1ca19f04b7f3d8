#include "traffic/PathSegmentRange.h"

#include "traffic/RoadNet.h"
#include "traffic/WaypointPath.h"

namespace {
const Vec4 kZero(0.0f, 0.0f, 0.0f, 0.0f);
constexpr float kLargest = 3.4028235e38f;
}  // namespace

void PathSegment::InitNone() { *this = PathSegment{}; }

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

void PathSegment::InitWaypointPath(const WaypointPath* p) {
    *this = PathSegment{};
    kind = kWaypointPath;
    path = p;
}

float PathSegment::GetLength() const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* path = lane->GetLanePath(*net);
        return path ? path->CurveLength(*net) : 0.0f;
    }
    if (kind == kConnection && connection != nullptr) return kConnectionLength;
    if (kind == kWaypointPath && path != nullptr) return path->Length();
    return 0.0f;
}

float PathSegment::GetInverseLength() const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* path = lane->GetLanePath(*net);
        const RoadCurve* curve = path ? path->GetCurve(*net) : nullptr;
        return curve ? curve->invLength : 0.0f;
    }
    if (kind == kConnection && connection != nullptr) return 1.0f / kConnectionLength;
    if (kind == kWaypointPath && path != nullptr) return path->InverseLength();
    return 0.0f;
}

Vec4 PathSegment::PositionAt(float t) const {
    if (kind == kLane && lane != nullptr) return lane->PositionAt(*net, t);
    if (kind == kConnection && connection != nullptr) return connection->PositionAt(*net, t);
    if (kind == kWaypointPath && path != nullptr) return path->PositionAt(t);
    return kZero;
}

Vec4 PathSegment::TangentAt(float t) const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* path = lane->GetLanePath(*net);
        return path ? path->TangentAt(*net, t) : kZero;
    }
    if (kind == kConnection && connection != nullptr) return connection->TangentAt(*net, t);
    if (kind == kWaypointPath && path != nullptr) return path->TangentAt(t);
    return kZero;
}

Vec4 PathSegment::EndPosition(int32_t end) const {
    if (kind == kLane && lane != nullptr) return lane->EndPosition(*net, end);
    if (kind == kConnection && connection != nullptr) return connection->EndPosition(*net, end);
    if (kind == kWaypointPath && path != nullptr) return path->EndPosition(end);
    return kZero;
}

Vec4 PathSegment::EndDirection(int32_t end) const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* path = lane->GetLanePath(*net);
        return path ? path->EndTangent(*net, end) : kZero;
    }
    if (kind == kConnection && connection != nullptr) return connection->TangentAt(*net, end == 0 ? 0.0f : 1.0f);
    if (kind == kWaypointPath && path != nullptr) return path->EndDirection(end);
    return kZero;
}

bool PathSegment::EndFrame(int32_t end, RoadFrame* out) const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* p = lane->GetLanePath(*net);
        if (p == nullptr) return false;
        *out = p->EndFrame(*net, end);
        return true;
    }
    if (kind == kConnection && connection != nullptr) {
        *out = TangentFrame(connection->TangentAt(*net, end == 0 ? 0.0f : 1.0f));
        return true;
    }
    if (kind == kWaypointPath && path != nullptr) {
        *out = path->EndFrame(end);
        return true;
    }
    return false;
}

bool PathSegment::FrameAt(float t, RoadFrame* out) const {
    if (kind == kLane && lane != nullptr) {
        *out = lane->FrameAt(*net, t);
        return true;
    }
    if (kind == kConnection && connection != nullptr) {
        *out = TangentFrame(connection->TangentAt(*net, t));
        return true;
    }
    if (kind == kWaypointPath && path != nullptr) {
        *out = path->FrameAt(t);
        return true;
    }
    return false;
}

float PathSegment::NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const {
    if (kind == kLane && lane != nullptr) {
        const LanePath* p = lane->GetLanePath(*net);
        if (p == nullptr) return 0.0f;
        const RoadNearest r = p->NearestPoint(*net, point);
        *distanceSq = r.distanceSq;
        *nearest = r.point;
        return r.t;
    }
    if (kind == kConnection && connection != nullptr) {
        const RoadNearest r = connection->NearestParameter(*net, point);
        *distanceSq = r.distanceSq;
        *nearest = r.point;
        return r.t;
    }
    if (kind == kWaypointPath && path != nullptr) return path->NearestParameter(point, distanceSq, nearest);
    if (kind < 0 || kind > kNone) *distanceSq = kLargest;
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
    if (Whole()) return segment.EndPosition(reversed ? 1 - end : end);
    const bool far = (end != 0) != (reversed != 0);
    return segment.PositionAt(far ? start + extent : start);
}

Vec4 PathSegmentRange::EndDirection(int32_t end) const {
    if (Whole()) return reversed ? segment.EndDirection(1 - end).Negate() : segment.EndDirection(end);
    const bool far = (end != 0) != (reversed != 0);
    const Vec4 tangent = segment.TangentAt(far ? start + extent : start);
    return reversed ? tangent.Negate() : tangent;
}

float PathSegmentRange::NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const {
    const float x = (segment.NearestParameter(point, distanceSq, nearest) - start) * scale;
    return reversed ? 1.0f - x : x;
}

bool PathSegmentRange::FrameAt(float x, RoadFrame* out) const {
    if (!segment.FrameAt(SegmentParameter(x), out)) return false;
    if (reversed) {
        out->forward = out->forward.Negate();
        out->side = out->side.Negate();
    }
    return true;
}
