/*
 * Turns a point list into segments with cached lengths and unit directions, then answers
 * positions, tangents, frames and nearest points by a fraction t of the total length. Build fills
 * all the cached values together and the queries only read them, so changing one field alone would
 * make them disagree. A path without segments takes an early branch in each query.
 */
#include "traffic/WaypointPath.h"

#include "core/Factory.h"

namespace {
constexpr float kWaypointPathLargest = 3.4028235e38f;
}  // namespace

// The side vector lies level and at right angles to t, and up is side cross t. Both are unit
// length only for a level unit t: (0, 0, 1) gives side (-1, 0, 0) and up (0, 1, 0), while they
// shrink as t steepens and vanish for a vertical one.
RoadFrame TangentFrame(const Vec4& t) {
    RoadFrame f;
    f.forward = t;
    f.side = Vec4(-t.z, 0.0f, t.x, 0.0f);
    f.up = Vec4(-t.x * t.y, t.x * t.x + t.z * t.z, -t.z * t.y, 0.0f);
    return f;
}

void WaypointPath::Build(const Vec4* points, uint32_t n) {
    if (n == 0 || points == nullptr) return;
    const uint32_t used = n < kMaxPoints ? n : kMaxPoints;
    // A single point leaves no segments, so the loop is skipped and both total and its reciprocal
    // become 0.
    count = used - 1;
    first = points[0];
    last = points[n - 1];
    total = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        deltas[i].Sub(points[i + 1], points[i]);
        directions[i].NormalisePlane(deltas[i]);
        const float length = deltas[i].LengthXyz();
        lengths[i][0] = length;
        lengths[i][1] = length != 0.0f ? 1.0f / length : 0.0f;
        total += length;
    }
    // A path rebuilt from coincident points must not keep the old reciprocal.
    invTotal = total != 0.0f ? 1.0f / total : 0.0f;
}

void WaypointPath::BuildFromXyz(const float* xyz, uint32_t n) {
    if (n == 0 || xyz == nullptr) return;
    Vec4 scratch[kMaxPoints];
    const uint32_t used = n < kMaxPoints ? n : kMaxPoints;
    for (uint32_t i = 0; i < used; ++i) scratch[i] = Vec4(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 1.0f);
    // The last point is the list's last whatever its length.
    const uint32_t lastIndex = n - 1;
    if (n > used) {
        Build(scratch, used);
        // Build has just set last from the 33rd point, so this must follow the call.
        last = Vec4(xyz[3 * lastIndex], xyz[3 * lastIndex + 1], xyz[3 * lastIndex + 2], 1.0f);
        return;
    }
    Build(scratch, used);
}

Vec4 WaypointPath::PositionAt(float t) const {
    if (count == 0) return first;
    Vec4 out;
    // Outside 0..1 the path runs on straight: with total 10, t = -0.1 lies one unit before first.
    if (t <= 0.0f) {
        out.Add(first, directions[0].Scale(t * total));
        return out;
    }
    if (t >= 1.0f) {
        out.Add(last, directions[count - 1].Scale((t - 1.0f) * total));
        return out;
    }
    Vec4 s = first;
    float d = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        // Each segment takes its share of 0..1. Lengths 3 and 1 give spans 0.75 and 0.25, so t =
        // 0.875 falls in the second, and (0.875 - 0.75) * 4 * 1 = 0.5 of its delta is added.
        const float span = lengths[i][0] * invTotal;
        if (d <= t && t <= d + span) {
            out.Add(s, deltas[i].Scale((t - d) * total * lengths[i][1]));
            return out;
        }
        s.AddInPlace(deltas[i]);
        d += span;
    }
    out.Add(s, deltas[count - 1].Scale((t - 1.0f) * total));
    return out;
}

Vec4 WaypointPath::TangentAt(float t) const {
    if (count == 0) return Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    if (t <= 0.0f) return directions[0];
    if (t >= 1.0f) return directions[count - 1];
    float d = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const float span = lengths[i][0] * invTotal;
        if (d <= t && t <= d + span) return directions[i];
        d += span;
    }
    // Reached when rounding leaves the summed spans just below t, or when the path has no length
    // and every span is 0.
    return directions[count - 1];
}

float WaypointPath::NearestParameter(const Vec4& point, float* distanceSq, Vec4* nearest) const {
    auto distance = [&](const Vec4& p) {
        Vec4 d;
        d.SubXyz(point, p);
        return d.LengthSquaredXyz();
    };
    if (count == 0) {
        *nearest = first;
        *distanceSq = distance(first);
        return 0.0f;
    }
    Vec4 vertices[kMaxPoints];
    float parameters[kMaxPoints];
    vertices[0] = first;
    parameters[0] = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        vertices[i + 1].Add(vertices[i], deltas[i]);
        parameters[i + 1] = parameters[i] + lengths[i][0] * invTotal;
    }
    float best = kWaypointPathLargest;
    float bestT = 0.0f;
    Vec4 bestPoint = first;
    // There is one more vertex than segments, hence the inclusive bound.
    for (uint32_t i = 0; i <= count; ++i) {
        const float d = distance(vertices[i]);
        if (d < best) {
            best = d;
            bestT = parameters[i];
            bestPoint = vertices[i];
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Distance along the segment from its start to the foot of the perpendicular. The ends are
        // excluded because the vertex pass has covered them, and a zero-length segment can never
        // pass the test.
        const float s = Vec4::DotXyz(directions[i], point) - Vec4::DotXyz(directions[i], vertices[i]);
        if (!(s > 0.0f && s < lengths[i][0])) continue;
        Vec4 foot;
        foot.Add(vertices[i], directions[i].Scale(s));
        const float d = distance(foot);
        if (d < best) {
            best = d;
            // Scaling s by invTotal brings it into t units: 0.5 along the second of lengths 3 and
            // 1 gives 0.75 + 0.5 * 0.25 = 0.875.
            bestT = parameters[i] + s * invTotal;
            bestPoint = foot;
        }
    }
    *distanceSq = best;
    *nearest = bestPoint;
    return bestT;
}

RoadFrame WaypointPath::FrameAt(float t) const { return TangentFrame(TangentAt(t)); }

Vec4 WaypointPath::EndDirection(int32_t end) const {
    if (count == 0) return Vec4(0.0f, 0.0f, 1.0f, 0.0f);
    return end == 0 ? directions[0] : directions[count - 1];
}

RoadFrame WaypointPath::EndFrame(int32_t end) const { return TangentFrame(EndDirection(end)); }

namespace {
RootObject* CreateWaypointPath() { return new WaypointPath(); }
}  // namespace

VELKOR_REGISTER_OBJECT(WaypointPath, CreateWaypointPath);
