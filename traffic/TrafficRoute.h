#pragma once
// TrafficRoute: the short chain of lanes and junction connections ahead of a traffic car, held
// as one path with parameter u in [0, 1] over its total length. Drivers extend it at its end,
// trim it at its start and rebuild it on a lane change. Every list is a fixed array in route
// order: nothing is allocated while driving, and a copy is a plain copy.
#include <cstdint>

#include "core/Vec4.h"
#include "traffic/PathSegmentRange.h"

class RoadNet;

struct TrafficLaneMark {
    float start;
    float end;
    const RoadLane* lane;
    uint8_t reversed;
    // The lane's curve asks for the full simulation (the network's flag, read when appended).
    uint8_t fullSimulation;
};

struct TrafficConnectionMark {
    float start;
    float end;
    const LaneConnection* connection;
    float waitTime;
    uint8_t released;
    float standTime;
};

class TrafficRoute {
public:
    static constexpr uint32_t kMaxElements = 16;
    static constexpr int32_t kLane = 0;
    static constexpr int32_t kConnection = 1;
    static constexpr float kConnectionLength = PathSegment::kConnectionLength;

    // Each answers the factor by which the caller rescales its own route parameters; a full
    // route changes nothing and answers 1.
    float AppendLane(const RoadNet& net, const RoadLane* lane, bool reversed);
    float AppendConnection(const RoadNet& net, const LaneConnection* connection);
    // Maps every mark through c (b v - a) and drops the first element; the caller maps its
    // parameters with MapPop before.
    void PopFront();
    void Clear();
    // The parameter u after popping the first element: (b u - a) / (b - a), 0 when b = a.
    float MapPop(float u) const;

    uint32_t Count() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }
    float Length() const { return total_; }
    float InverseLength() const { return invTotal_; }

    // (0, 0, 0, 0) when empty; extrapolated along the end directions outside [0, 1].
    Vec4 PositionAt(float u) const;
    // False (out untouched) when empty.
    bool FrameAt(float u, RoadFrame* out) const;
    // 0.5 with the distance untouched when empty. The last answer is kept: a car standing still
    // asks again for the same point, and gets it without a search until the route changes.
    float NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const;
    // NearestParameter, and FrameAt the answer into frame (framed false, frame untouched, when
    // empty); the frame is kept with the answer.
    float NearestWithFrame(const Vec4& point, float* distanceSq, Vec4* nearest, RoadFrame* frame, bool* framed) const;
    uint32_t SegmentIndexAt(float u) const;
    float LocalParameterAt(float u) const;

    // ---- Elements in route order ----
    int32_t KindAt(uint32_t k) const { return kinds_[k]; }
    const PathSegmentRange& SegmentAt(uint32_t k) const { return segments_[k]; }
    float SpanAt(uint32_t k) const { return spans_[k]; }
    float CumulativeBefore(uint32_t k) const;
    // Index of element k among the marks of its kind.
    uint32_t MarkIndexOf(uint32_t k) const;
    // The element of connection mark i.
    uint32_t ConnectionElement(uint32_t i) const;
    uint32_t LaneCount() const { return laneCount_; }
    // Lane marks whose curve asks for the full simulation.
    uint32_t FullSimulationLaneCount() const { return fullSimulationLanes_; }
    uint32_t ConnectionCount() const { return connectionCount_; }
    const TrafficLaneMark& LaneMark(uint32_t i) const { return lanes_[i]; }
    const TrafficConnectionMark& ConnectionMark(uint32_t i) const { return connections_[i]; }
    const RoadLane* LaneAt(uint32_t i) const { return lanes_[i].lane; }
    bool ReversedAt(uint32_t i) const { return lanes_[i].reversed != 0; }
    const LaneConnection* ConnectionAt(uint32_t i) const { return connections_[i].connection; }
    float WaitTimeAt(uint32_t i) const { return connections_[i].waitTime; }
    bool ReleasedAt(uint32_t i) const { return connections_[i].released != 0; }
    // Length of element k (a lane's curve length, 30 for a connection).
    float ElementLength(uint32_t k) const { return segments_[k].GetLength(); }

    // Waits, releases and stand times of the connections near the car at route parameter u.
    void UpdateConnectionTimers(float dt, float u, bool specialModel, float speed);

private:
    struct NearestAnswer {
        uint32_t key[3];
        float u;
        float distanceSq;
        Vec4 nearest;
        bool found;
        // The frame at u, once asked for this answer.
        bool framed;
        bool frameFound;
        RoadFrame frame;
    };

    float Append(const PathSegment& segment, int32_t kind);
    void Recompute();
    float SearchNearest(const Vec4& point, float* distanceSq, Vec4* nearest, bool* found) const;

    // The counts, kinds, spans and marks come first and the segment records last: the per-tick
    // pass reads the former for every car and the latter only where the car is.
    uint32_t count_ = 0;
    float total_ = 0.0f;
    float invTotal_ = 0.0f;
    uint32_t laneCount_ = 0;
    uint32_t connectionCount_ = 0;
    uint32_t fullSimulationLanes_ = 0;
    mutable bool haveLastNearest_ = false;
    int32_t kinds_[kMaxElements] = {};
    float spans_[kMaxElements] = {};
    float invSpans_[kMaxElements] = {};
    TrafficConnectionMark connections_[kMaxElements] = {};
    TrafficLaneMark lanes_[kMaxElements] = {};
    mutable NearestAnswer lastNearest_ = {};
    PathSegmentRange segments_[kMaxElements];
};
