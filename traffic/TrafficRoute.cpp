/*
 * Keeps a chain of lanes and connections as one path whose parameter runs from 0 to 1 over the
 * total length. Because that parameter is relative to the length, adding or dropping an element
 * rescales every stored mark, and callers must rescale their own parameters in step. Recompute
 * then refreshes the shares that lookups use to go from a route parameter to an element and a
 * place inside it. Nearest-point answers are cached in the object even by const calls, and any
 * change of the segments discards them.
 */
#include "traffic/TrafficRoute.h"

#include <cstring>

#include "traffic/RoadNet.h"

namespace {
constexpr float kLargest = 3.4028235e38f;
}  // namespace

float TrafficRoute::Append(const PathSegment& segment, int32_t kind) {
    // A full route takes nothing, so that marks, kinds and segments stay one element each.
    if (count_ >= kMaxElements) return 1.0f;
    PathSegmentRange range;
    range.Set(segment, false, 0.0f, 1.0f, 1.0f);
    const float length = range.GetLength();
    const float l = total_;
    float factor = 0.0f;
    if (l > 0.00001f) {
        // Old marks shrink to make room: appending 30 to a route of 60 gives 60 / 90, so a mark
        // ending at 1 now ends at 0.667, where the new element starts. On an empty route the
        // factor stays 0 and the first mark starts at 0.
        factor = l / (l + length);
        for (uint32_t i = 0; i < laneCount_; ++i) {
            lanes_[i].start *= factor;
            lanes_[i].end *= factor;
        }
        for (uint32_t i = 0; i < connectionCount_; ++i) {
            connections_[i].start *= factor;
            connections_[i].end *= factor;
        }
    }
    segments_[count_] = range;
    kinds_[count_] = kind;
    ++count_;
    total_ += length;
    Recompute();
    return factor;
}

float TrafficRoute::AppendLane(const RoadNet& net, const RoadLane* lane, bool reversed) {
    // Checked here as well as in Append, since a refused segment must not add a mark or turn the
    // last element around.
    if (count_ >= kMaxElements) return 1.0f;
    PathSegment segment;
    segment.InitLane(net, lane);
    const float factor = Append(segment, kLane);
    segments_[count_ - 1].reversed = reversed ? 1 : 0;
    const LanePath* path = lane != nullptr ? lane->GetLanePath(net) : nullptr;
    const RoadCurve* curve = path != nullptr ? path->GetCurve(net) : nullptr;
    const bool full = curve != nullptr && curve->IsFullSimulation();
    lanes_[laneCount_++] = TrafficLaneMark{factor, 1.0f, lane, uint8_t(reversed ? 1 : 0), uint8_t(full ? 1 : 0)};
    // Kept equal to the number of flagged lane marks, so PopFront must take the same lane off
    // again.
    if (full) ++fullSimulationLanes_;
    return factor;
}

float TrafficRoute::AppendConnection(const RoadNet& net, const LaneConnection* connection) {
    if (count_ >= kMaxElements) return 1.0f;
    PathSegment segment;
    segment.InitConnection(net, connection);
    const float factor = Append(segment, kConnection);
    connections_[connectionCount_++] = TrafficConnectionMark{factor, 1.0f, connection, 0.0f, 0, 0.0f};
    return factor;
}

void TrafficRoute::Recompute() {
    // Every change of the segments comes through here.
    haveLastNearest_ = false;
    // Zero stands in for the inverse of a zero length, so products with it stay finite.
    invTotal_ = total_ != 0.0f ? 1.0f / total_ : 0.0f;
    for (uint32_t k = 0; k < count_; ++k) {
        const PathSegmentRange& r = segments_[k];
        // A zero-length route (the road data allows it) has no shares.
        spans_[k] = total_ != 0.0f ? r.segment.GetLength() * r.extent / total_ : 0.0f;
        // The factor that turns an offset in route parameter into the segment's own parameter,
        // undoing the share in spans_.
        invSpans_[k] = r.segment.GetInverseLength() * r.scale * total_;
    }
}

float TrafficRoute::MapPop(float u) const {
    if (count_ == 0) return u;
    const float a = segments_[0].GetLength();
    const float b = total_;
    // With a first element of 30 in a route of 120, u = 0.5 maps to (60 - 30) / 90 = 0.333 and u =
    // 0.25 to 0. A point inside the dropped element goes negative: 0.1 gives -0.2.
    const float c = b != a ? 1.0f / (b - a) : 0.0f;
    return c * (b * u - a);
}

void TrafficRoute::PopFront() {
    if (count_ == 0) return;
    // The marks are mapped first, while segments_[0] and total_ still describe the old route that
    // MapPop reads.
    for (uint32_t i = 0; i < laneCount_; ++i) {
        lanes_[i].start = MapPop(lanes_[i].start);
        lanes_[i].end = MapPop(lanes_[i].end);
    }
    for (uint32_t i = 0; i < connectionCount_; ++i) {
        connections_[i].start = MapPop(connections_[i].start);
        connections_[i].end = MapPop(connections_[i].end);
    }
    const float a = segments_[0].GetLength();
    const int32_t kind = kinds_[0];
    for (uint32_t k = 1; k < count_; ++k) {
        segments_[k - 1] = segments_[k];
        kinds_[k - 1] = kinds_[k];
    }
    --count_;
    total_ -= a;
    // Subtraction can leave a rounding remainder, which an empty route must not carry into the
    // next append.
    if (count_ == 0) total_ = 0.0f;
    Recompute();
    // Marks are in route order, so the dropped element's mark is the first of its kind. The flag
    // has to be read before the shift overwrites it.
    if (kind == kLane && laneCount_ > 0) {
        if (lanes_[0].fullSimulation) --fullSimulationLanes_;
        for (uint32_t i = 1; i < laneCount_; ++i) lanes_[i - 1] = lanes_[i];
        --laneCount_;
    } else if (kind == kConnection && connectionCount_ > 0) {
        for (uint32_t i = 1; i < connectionCount_; ++i) connections_[i - 1] = connections_[i];
        --connectionCount_;
    }
}

void TrafficRoute::Clear() {
    while (count_ > 0) PopFront();
    laneCount_ = connectionCount_ = fullSimulationLanes_ = 0;
    total_ = invTotal_ = 0.0f;
}

float TrafficRoute::CumulativeBefore(uint32_t k) const {
    float c = 0.0f;
    for (uint32_t i = 0; i < k && i < count_; ++i) c += spans_[i];
    return c;
}

// For lane, connection, lane, element 2 is lane mark 1.
uint32_t TrafficRoute::MarkIndexOf(uint32_t k) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < k && i < count_; ++i)
        if (kinds_[i] == kinds_[k]) ++n;
    return n;
}

// The counter drops only at connections, since the kind is tested first; a missing mark answers
// count_.
uint32_t TrafficRoute::ConnectionElement(uint32_t i) const {
    for (uint32_t k = 0; k < count_; ++k)
        if (kinds_[k] == kConnection && i-- == 0) return k;
    return count_;
}

uint32_t TrafficRoute::SegmentIndexAt(float u) const {
    if (count_ == 0 || u <= 0.0f) return 0;
    if (u >= 1.0f) return count_ - 1;
    float c = 0.0f;
    for (uint32_t k = 0; k < count_; ++k) {
        c += spans_[k];
        // A boundary belongs to the earlier element: with shares 0.25 and 0.75, u = 0.25 answers
        // 0.
        if (u <= c) return k;
    }
    // Reached when rounding leaves the summed shares just under u.
    return count_ - 1;
}

float TrafficRoute::LocalParameterAt(float u) const {
    if (count_ == 0) return 0.5f;
    if (u <= 0.0f) return 0.0f;
    if (u >= 1.0f) return 1.0f;
    const uint32_t k = SegmentIndexAt(u);
    // With shares 0.25 and 0.75, u = 0.625 lies (0.625 - 0.25) / 0.75 = 0.5 of the way along the
    // second element.
    return (u - CumulativeBefore(k)) * invSpans_[k];
}

Vec4 TrafficRoute::PositionAt(float u) const {
    if (count_ == 0) return Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    Vec4 out;
    if (u <= 0.0f) {
        // Before the start u is negative, so u = -0.1 on a route of 120 steps 12 back against the
        // start direction.
        out.Add(segments_[0].EndPosition(0), segments_[0].EndDirection(0).ScaleXyz(u * total_));
        return out;
    }
    if (u >= 1.0f) {
        const PathSegmentRange& last = segments_[count_ - 1];
        out.Add(last.EndPosition(1), last.EndDirection(1).ScaleXyz((u - 1.0f) * total_));
        return out;
    }
    const uint32_t k = SegmentIndexAt(u);
    return segments_[k].PositionAt((u - CumulativeBefore(k)) * invSpans_[k]);
}

bool TrafficRoute::FrameAt(float u, RoadFrame* out) const {
    if (count_ == 0) return false;
    // Unlike PositionAt, a parameter outside the route gets the frame of the nearer end, not an
    // extrapolated one.
    if (u <= 0.0f) return segments_[0].FrameAt(0.0f, out);
    if (u >= 1.0f) return segments_[count_ - 1].FrameAt(1.0f, out);
    const uint32_t k = SegmentIndexAt(u);
    return segments_[k].FrameAt((u - CumulativeBefore(k)) * invSpans_[k], out);
}

float TrafficRoute::NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const {
    // Keyed by the bits of the coordinates the search reads, so that an answer is reused only
    // for the very same point.
    uint32_t key[3];
    std::memcpy(&key[0], &point.x, 4);
    std::memcpy(&key[1], &point.y, 4);
    std::memcpy(&key[2], &point.z, 4);
    if (haveLastNearest_ && std::memcmp(key, lastNearest_.key, sizeof(key)) == 0) {
        if (lastNearest_.found) {
            *distanceSq = lastNearest_.distanceSq;
            *nearest = lastNearest_.nearest;
        }
        return lastNearest_.u;
    }
    float d = 0.0f;
    Vec4 p(0, 0, 0, 0);
    bool found = false;
    const float u = SearchNearest(point, &d, &p, &found);
    if (found) {
        *distanceSq = d;
        *nearest = p;
    }
    // Misses are kept too, so a repeated question on an empty route also skips the search.
    std::memcpy(lastNearest_.key, key, sizeof(key));
    lastNearest_.u = u;
    lastNearest_.distanceSq = d;
    lastNearest_.nearest = p;
    lastNearest_.found = found;
    // The stored frame belongs to the previous answer; NearestWithFrame builds a new one on
    // demand.
    lastNearest_.framed = false;
    haveLastNearest_ = true;
    return u;
}

float TrafficRoute::NearestWithFrame(const Vec4& point, float* distanceSq, Vec4* nearest, RoadFrame* frame,
                                     bool* framed) const {
    const float u = NearestParameter(point, distanceSq, nearest);
    // NearestParameter always leaves its answer kept, with u.
    if (!lastNearest_.framed) {
        lastNearest_.frameFound = FrameAt(u, &lastNearest_.frame);
        lastNearest_.framed = true;
    }
    if (lastNearest_.frameFound) *frame = lastNearest_.frame;
    *framed = lastNearest_.frameFound;
    return u;
}

float TrafficRoute::SearchNearest(const Vec4& point, float* distanceSq, Vec4* nearest, bool* found) const {
    float best = kLargest;
    float u = 0.5f;
    float cumulative = 0.0f;
    for (uint32_t k = 0; k < count_; ++k) {
        // A segment that cannot come strictly nearer than the best so far is not asked.
        if (segments_[k].segment.NearestLowerBoundSq(point) > best) {
            // A skipped segment still takes up its share; without this, later answers would land
            // too early on the route.
            cumulative += spans_[k];
            continue;
        }
        float d = kLargest;
        Vec4 p(0, 0, 0, 0);
        const float x = segments_[k].NearestParameter(point, &d, &p);
        // Strict, so on a tie the earlier element wins.
        if (d < best) {
            best = d;
            u = cumulative + spans_[k] * x;
            *distanceSq = d;
            *nearest = p;
            *found = true;
        }
        cumulative += spans_[k];
    }
    return u;
}

// Walks the route with d as the distance to each element's start, pairing connection elements with
// their marks in order.
void TrafficRoute::UpdateConnectionTimers(float dt, float u, bool specialModel, float speed) {
    float d = 0.0f;
    uint32_t connection = 0;
    const float driverDistance = u * total_;
    for (uint32_t k = 0; k < count_; ++k) {
        if (kinds_[k] == kConnection && connection < connectionCount_) {
            TrafficConnectionMark& mark = connections_[connection++];
            // The wait runs from 30 before the connection's start to 30 past it: for a start at
            // 100, between 70 and 130. Leaving that stretch resets it.
            const float before = (d - kConnectionLength) * invTotal_;
            const float after = (d + kConnectionLength) * invTotal_;
            if (u > before && u < after)
                mark.waitTime += dt;
            else
                mark.waitTime = 0.0f;
            if (!specialModel) {
                mark.released = 1;
            } else if (d - kConnectionLength - driverDistance < 10.0f && speed < 1.0f) {
                mark.standTime += dt;
                if (mark.standTime > 1.0f) mark.released = 1;
            } else {
                // Moving off restarts the stand time but leaves a release already given in place.
                mark.standTime = 0.0f;
            }
        }
        d += segments_[k].GetLength();
    }
}
