#pragma once
// PathSegment: one handle on a piece of the road network (shape, curve, section, lane path,
// lane, junction connection) or a waypoint path, or nothing, with its geometric queries
// dispatched by kind; PathSegmentRange: a sub-interval of a segment walked forwards or backwards with a
// parameter x in [0, 1]. Traffic routes, the track vehicles and the path followers use both. A
// road segment keeps the network its records belong to.
#include <cmath>
#include <cstdint>

#include "core/Vec4.h"
#include "traffic/RoadNetFormat.h"

class RoadNet;
class WaypointPath;

struct PathSegment {
    static constexpr int32_t kShape = 0;
    static constexpr int32_t kCurve = 1;
    static constexpr int32_t kSection = 2;
    static constexpr int32_t kLanePath = 3;
    static constexpr int32_t kLane = 4;
    static constexpr int32_t kConnection = 5;
    static constexpr int32_t kWaypointPath = 6;
    static constexpr int32_t kNone = 7;
    // A connection counts this long whatever its geometry.
    static constexpr float kConnectionLength = 30.0f;

    int32_t kind = kNone;
    const RoadNet* net = nullptr;
    const RoadShape* shape = nullptr;
    const RoadCurve* curve = nullptr;
    const RoadSection* section = nullptr;
    const LanePath* lanePath = nullptr;
    const RoadLane* lane = nullptr;
    const LaneConnection* connection = nullptr;
    const WaypointPath* path = nullptr;
    // A connection's end positions (on its lanes, fixed while the network is loaded). A capsule
    // holding every point a connection, lane or lane path answers: within boundRadius of the
    // segment from boundFrom to boundFrom + boundAxis (round a connection's ends, a lane's
    // first and last vertex), whose w is 1 / its squared length. None when the radius is
    // negative.
    Vec4 connectionEnds[2] = {};
    Vec4 boundFrom{0, 0, 0, 0};
    Vec4 boundAxis{0, 0, 0, 0};
    float boundRadius = -1.0f;

    void InitNone();
    void InitShape(const RoadNet& net, const RoadShape* shape);
    void InitCurve(const RoadNet& net, const RoadCurve* curve);
    void InitSection(const RoadNet& net, const RoadSection* section);
    void InitLanePath(const RoadNet& net, const LanePath* lanePath);
    void InitLane(const RoadNet& net, const RoadLane* lane);
    void InitConnection(const RoadNet& net, const LaneConnection* connection);
    void InitWaypointPath(const WaypointPath* path);

    float GetLength() const;
    float GetInverseLength() const;
    Vec4 PositionAt(float t) const;
    Vec4 TangentAt(float t) const;
    Vec4 EndPosition(int32_t end) const;
    Vec4 EndDirection(int32_t end) const;
    // False (outputs untouched) for the empty kind.
    bool EndFrame(int32_t end, RoadFrame* out) const;
    bool FrameAt(float t, RoadFrame* out) const;
    // The empty kind answers 0 with the outputs untouched; an unknown kind the largest float.
    float NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const;
    // At most the squared distance NearestParameter can answer for the point (0 when unknown).
    // Inline: the route asks it for every segment on every search.
    float NearestLowerBoundSq(const Vec4& point) const {
        // Only the Init functions set a bound, each for its kind and a record that is there.
        if (boundRadius < 0.0f) return 0.0f;
        const float qx = point.x - boundFrom.x, qy = point.y - boundFrom.y, qz = point.z - boundFrom.z;
        // A foot parameter off by rounding moves the foot along the axis; that and the float
        // sums change the distance by far less than the radius's room for rounding.
        float t = (qx * boundAxis.x + qy * boundAxis.y + qz * boundAxis.z) * boundAxis.w;
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        const float dx = qx - t * boundAxis.x, dy = qy - t * boundAxis.y, dz = qz - t * boundAxis.z;
        const float distanceSq = dx * dx + dy * dy + dz * dz;
        // Most points asked lie inside the capsule of a segment near them: no root for those.
        if (!(distanceSq > boundRadius * boundRadius)) return 0.0f;
        const double gap = std::sqrt(double(distanceSq)) - boundRadius;
        // Shrunk by more than the rounding of a float squared distance and stepped down, so
        // that it never lies above the distance the segment answers.
        return gap > 0.0 ? std::nextafter(float(gap * gap * (1.0 - 1e-5)), 0.0f) : 0.0f;
    }

private:
    void BoundLanePath(const LanePath& path);
    const RoadShape* ShapeOf() const;
    const RoadCurve* CurveOf() const;
    const LanePath* LanePathOf() const;
};

struct PathSegmentRange {
    PathSegment segment;
    uint8_t reversed = 0;
    float start = 0.0f;
    float extent = 1.0f;
    float scale = 1.0f;

    // The empty segment, forwards, start 0, extent 1, scale 1.
    void Init();
    void Set(const PathSegment& segment, bool reversed, float start, float extent, float scale);
    float GetLength() const;
    float GetScaledInverseLength() const;
    Vec4 PositionAt(float x) const;
    Vec4 EndPosition(int32_t end) const;
    Vec4 EndDirection(int32_t end) const;
    // x = (segment t - start) x scale, 1 - x when reversed.
    float NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const;
    // The segment frame at the mapped parameter, forward and side negated when reversed; false
    // (out untouched) for the empty kind.
    bool FrameAt(float x, RoadFrame* out) const;

private:
    float SegmentParameter(float x) const { return start + extent * (reversed ? 1.0f - x : x); }
    bool Whole() const { return start == 0.0f && extent == 1.0f; }
};
