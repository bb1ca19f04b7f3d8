#pragma once
// WaypointPath (ObjectFactory 131): a polyline of at most 33 points built from a mission's
// position list, parametrised by accumulated length (0 at the first point, 1 at the last).
// Path followers, traffic's scripted vehicles and characters walk it through PathSegment kind 6.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"
#include "traffic/RoadNetFormat.h"

class WaypointPath : public RootObject {
public:
    static constexpr uint32_t kMaxSegments = 32;
    static constexpr uint32_t kMaxPoints = kMaxSegments + 1;

    WaypointPath() = default;
    ~WaypointPath() override = default;

    // Nothing for n = 0. Segments from the first min(n, 33) points; the last point is the
    // list's last, also when n exceeds 33.
    void Build(const Vec4* points, uint32_t n);
    // n packed (x, y, z) points; at most 33 are read (the last one still the n-th).
    void BuildFromXyz(const float* xyz, uint32_t n);

    Vec4 PositionAt(float t) const;
    // Unit direction of the segment holding t; (0, 0, 1, 0) without segments.
    Vec4 TangentAt(float t) const;
    // Nearest vertex or segment foot (x, y, z); the earlier candidate wins ties.
    float NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const;
    RoadFrame FrameAt(float t) const;
    RoadFrame EndFrame(int32_t end) const;
    Vec4 EndPosition(int32_t end) const { return end == 0 ? first : last; }
    // First or last unit direction; (0, 0, 1, 0) without segments.
    Vec4 EndDirection(int32_t end) const;

    uint32_t SegmentCount() const { return count; }
    float Length() const { return total; }
    float InverseLength() const { return invTotal; }

    Vec4 first{0, 0, 0, 1};
    Vec4 last{0, 0, 0, 1};
    Vec4 deltas[kMaxSegments] = {};
    Vec4 directions[kMaxSegments] = {};
    float lengths[kMaxSegments][2] = {};  // length, reciprocal (0 for a zero length)
    uint32_t count = 0;
    float total = 0.0f;
    float invTotal = 0.0f;
};

// (forward, side, up) of a direction T: side (-T.z, 0, T.x), up (-T.x T.y, T.x^2 + T.z^2, -T.z T.y).
RoadFrame TangentFrame(const Vec4& t);
