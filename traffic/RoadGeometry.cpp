/*
 * Answers position, direction, frame, nearest-point and circle-crossing queries on road network
 * records, working them out from the records on every call and caching nothing. Lanes forward to
 * their lane path, and sections and lane paths to their curve. The curve picks a shape by its
 * share of the parameter, and the shape walks its straight pieces from the start point. A lane
 * path then shifts the curve's position by offsets that change shape by shape, while a connection
 * is a cubic blend between positions on two lanes. Missing records give fallback values, and the
 * bounds at the end rely on the exact arithmetic of these walks.
 */
#include "traffic/RoadGeometry.h"

#include <algorithm>
#include <cmath>

#include "core/ScalarMath.h"

namespace {

// The largest finite float stands for "nothing found", so that a real candidate at a smaller
// distance replaces it.
constexpr float kFloatMax = 3.4028235e38f;

// w is free for the caller: DirectionAt puts the piece length there, the end tangents 0.
Vec4 PieceDirection(const RoadShapePiece& piece, float w) { return Vec4(piece.x, piece.y, piece.z, w); }

float DistanceSqXyz(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Index of the piece holding t: 0 for t <= 0, the last for t >= 1 or when none holds it.
// *start gets the cumulative fraction before that piece.
uint32_t PieceHolding(std::span<const RoadShapePiece> pieces, float invLength, float t, float* start, bool* held) {
    *start = 0.0f;
    *held = false;
    // An empty list would wrap this to the largest index, so callers must rule that case out
    // first, as PieceIndexAt and LocalParameterAt do.
    const uint32_t last = uint32_t(pieces.size()) - 1;
    // Neither end counts as held, and *start stays 0; LocalParameterAt turns that into 0 or 1 by
    // itself.
    if (t <= 0.0f) return 0;
    if (t >= 1.0f) return last;
    float c = 0.0f;
    for (uint32_t k = 0; k < pieces.size(); ++k) {
        const float share = pieces[k].length * invLength;
        // Both bounds are inclusive, so a t exactly on a joint belongs to the earlier piece: with
        // shares 0.25 and 0.75, t = 0.25 answers piece 0.
        if (c <= t && t <= c + share) {
            *start = c;
            *held = true;
            return k;
        }
        c += share;
    }
    // Reached when rounding leaves the summed shares a little short of t, for example a sum of
    // 0.99999 with t = 0.999995.
    return last;
}

// The shape of a curve holding curve parameter t and the shape's own parameter there.
uint32_t ShapeHolding(std::span<const RoadShape> shapes, float t, float* local) {
    // As in PieceHolding, the list must not be empty or this wraps.
    const uint32_t last = uint32_t(shapes.size()) - 1;
    if (t <= 0.0f) {
        *local = 0.0f;
        return 0;
    }
    if (t < 1.0f) {
        float s = 0.0f;
        for (uint32_t i = 0; i < shapes.size(); ++i) {
            // With spans 0.25 and 0.75 and t = 0.4, the second shape holds t and its own parameter
            // is (0.4 - 0.25) / 0.75 = 0.2. A t on a joint goes to the earlier shape, with local
            // about 1.
            if (s <= t && t <= s + shapes[i].span) {
                *local = (t - s) * shapes[i].invSpan;
                return i;
            }
            s += shapes[i].span;
        }
    }
    *local = 1.0f;
    // Serves t >= 1 as well as a t just below 1 that the summed spans miss through rounding; both
    // mean the end of the last shape.
    return last;
}

// Positions carry w = 1 and directions w = 0, and the fallbacks keep to that.
const Vec4 kOrigin(0.0f, 0.0f, 0.0f, 1.0f);
const Vec4 kZeroDirection(0.0f, 0.0f, 0.0f, 0.0f);
const RoadFrame kZeroFrame{kZeroDirection, kZeroDirection, kZeroDirection};

}  // namespace

// s is a fraction of the piece, not a distance: 0 is its start and 1 its end. Walks that chain
// vertices go through here so that they arrive at identical floats; LanePathBound depends on that.
Vec4 PointAlongDirection(const Vec4& point, const RoadShapePiece& piece, float s) {
    return Vec4(point.x + s * (piece.x * piece.length), point.y + s * (piece.y * piece.length),
                point.z + s * (piece.z * piece.length), point.w);
}

// Horizontal and at right angles to d in plan: (1, 0, 0) gives (0, 0, 1). It is not normalised, so
// on a slope it is shorter than d, and a lateral offset along it shrinks by the same factor.
Vec4 SideOf(const Vec4& d) { return Vec4(-d.z, 0.0f, d.x, 0.0f); }

// The third vector is the cross product of side and d. For d = (0.6, 0.8, 0) it is (-0.48, 0.36,
// 0), of length 0.6 like the side, so neither is a unit vector on a slope. The w of d is dropped
// here, which lets callers pass DirectionAt's result with the length still in it.
RoadFrame FrameOf(const Vec4& d) {
    return RoadFrame{Vec4(d.x, d.y, d.z, 0.0f), SideOf(d),
                     Vec4(-d.x * d.y, d.x * d.x + d.z * d.z, -d.z * d.y, 0.0f)};
}

// ---- RoadShape ----

std::span<const RoadShapePiece> RoadShape::Pieces(const RoadNet& net) const { return pieces.Resolve(net.Block()); }

Vec4 RoadShape::EndPoint(const RoadNet& net) const {
    Vec4 p = StartPoint();
    for (const RoadShapePiece& piece : Pieces(net)) p = PointAlongDirection(p, piece, 1.0f);
    return p;
}

Vec4 RoadShape::PositionAt(const RoadNet& net, float t) const {
    std::span<const RoadShapePiece> list = Pieces(net);
    Vec4 p = StartPoint();
    // A shape without pieces is a single point, its start, at any t.
    if (list.empty()) return p;
    // Below 0 the first piece is extended backwards: t = -0.1 on a shape of length 20 lies 2 units
    // before the start.
    if (t <= 0.0f) {
        const float along = t * length;
        return Vec4(p.x + along * list[0].x, p.y + along * list[0].y, p.z + along * list[0].z, 1.0f);
    }
    float c = 0.0f;
    for (const RoadShapePiece& piece : list) {
        const float share = piece.length * invLength;
        if (c <= t && t <= c + share) {
            // c is a share of the whole shape, so the rest is scaled back to a distance before
            // dividing by this piece. Pieces of 4 and 6 in a shape of length 10 with t = 0.7 give
            // (0.7 - 0.4) * 10 / 6 = 0.5 of the second. A piece of length zero would divide by
            // zero, hence the test.
            const float s = piece.length == 0.0f ? 0.0f : (t - c) * length / piece.length;
            return PointAlongDirection(p, piece, s);
        }
        p = PointAlongDirection(p, piece, 1.0f);
        c += share;
    }
    const RoadShapePiece& last = list.back();
    // p is now the end point. Beyond 1 the last piece is extended forwards; a t just below 1 that
    // no piece held through rounding gives a tiny negative distance, a step back from the end.
    const float along = (t - 1.0f) * length;
    return Vec4(p.x + along * last.x, p.y + along * last.y, p.z + along * last.z, 1.0f);
}

uint32_t RoadShape::PieceIndexAt(const RoadNet& net, float t) const {
    std::span<const RoadShapePiece> list = Pieces(net);
    if (list.empty()) return 0;
    float start;
    bool held;
    return PieceHolding(list, invLength, t, &start, &held);
}

// Parameter within the piece that PieceIndexAt names for the same t. Unlike PositionAt it does not
// run past the ends.
float RoadShape::LocalParameterAt(const RoadNet& net, float t) const {
    std::span<const RoadShapePiece> list = Pieces(net);
    if (t <= 0.0f || list.empty()) return 0.0f;
    float start;
    bool held;
    const uint32_t k = PieceHolding(list, invLength, t, &start, &held);
    // Either t >= 1 or a rounding gap; PieceHolding chose the last piece, so its end is the
    // matching parameter.
    if (!held) return 1.0f;
    return list[k].length == 0.0f ? 0.0f : (t - start) * length / list[k].length;
}

// Constant along a piece and changing abruptly at a joint. The w component holds the piece's
// length, which TangentAt clears for callers that need a plain direction.
Vec4 RoadShape::DirectionAt(const RoadNet& net, float t) const {
    std::span<const RoadShapePiece> list = Pieces(net);
    if (list.empty()) return kZeroDirection;
    const RoadShapePiece& piece = list[PieceIndexAt(net, t)];
    return PieceDirection(piece, piece.length);
}

Vec4 RoadShape::TangentAt(const RoadNet& net, float t) const {
    Vec4 d = DirectionAt(net, t);
    d.w = 0.0f;
    return d;
}

Vec4 RoadShape::SideAt(const RoadNet& net, float t) const { return SideOf(DirectionAt(net, t)); }

RoadFrame RoadShape::FrameAt(const RoadNet& net, float t) const { return FrameOf(DirectionAt(net, t)); }

// Any end other than 0 means the last piece.
Vec4 RoadShape::EndTangent(const RoadNet& net, int end) const {
    std::span<const RoadShapePiece> list = Pieces(net);
    if (list.empty()) return kZeroDirection;
    return PieceDirection(end == 0 ? list.front() : list.back(), 0.0f);
}

RoadFrame RoadShape::EndFrame(const RoadNet& net, int end) const { return FrameOf(EndTangent(net, end)); }

// The nearest point of a polyline is either a perpendicular foot inside a piece, an inner joint or
// one of the two ends. One walk collects the best of the first two, and the ends are compared
// afterwards.
RoadNearest RoadShape::NearestParameter(const RoadNet& net, const Vec4& q) const {
    std::span<const RoadShapePiece> list = Pieces(net);
    const Vec4 start = StartPoint();

    // Only inner joints count as vertices. The shape's ends are kept apart so that they answer
    // exactly 0 and 1 rather than a rounded sum of shares.
    bool haveVertex = false, haveFoot = false;
    RoadNearest vertex{}, foot{};
    Vec4 at = start;
    float c = 0.0f;
    for (uint32_t k = 0; k < list.size(); ++k) {
        const RoadShapePiece& piece = list[k];
        if (k > 0) {
            const float d = DistanceSqXyz(q, at);
            if (!haveVertex || d < vertex.distanceSq) vertex = RoadNearest{c, d, at}, haveVertex = true;
        }
        // This dot product is compared with the piece's length and used as a distance along it,
        // which requires the piece's direction to be a unit vector.
        const float along = (q.x - at.x) * piece.x + (q.y - at.y) * piece.y + (q.z - at.z) * piece.z;
        // The strict bounds leave joints to the vertex test and reject pieces of length zero,
        // which also keeps the division by piece.length below away from zero.
        if (0.0f < along && along < piece.length) {
            const Vec4 p(at.x + piece.x * along, at.y + piece.y * along, at.z + piece.z * along, 1.0f);
            const float d = DistanceSqXyz(q, p);
            // Strictly nearer only, so the earliest foot is kept on a tie; the vertex test above
            // does the same.
            if (!haveFoot || d < foot.distanceSq)
                foot = RoadNearest{c + piece.length * invLength * along / piece.length, d, p}, haveFoot = true;
        }
        at = PointAlongDirection(at, piece, 1.0f);
        c += piece.length * invLength;
    }
    // The walk chains the pieces as EndPoint does, so it ends on the same end point.
    const Vec4 end = at;
    const float dStart = DistanceSqXyz(q, start), dEnd = DistanceSqXyz(q, end);
    // At equal distance the end with parameter 1 wins, so a shape without pieces answers 1.
    const RoadNearest nearerEnd = dStart < dEnd ? RoadNearest{0.0f, dStart, start} : RoadNearest{1.0f, dEnd, end};

    // With both kinds found, a foot wins ties against a vertex and an end, and a vertex wins them
    // against an end. When only one kind was found the tests below are strict, so an equal end
    // wins there.
    if (haveFoot && haveVertex) {
        if (foot.distanceSq <= vertex.distanceSq && foot.distanceSq <= nearerEnd.distanceSq) return foot;
        if (vertex.distanceSq <= foot.distanceSq && vertex.distanceSq <= nearerEnd.distanceSq) return vertex;
        return nearerEnd;
    }
    if (haveFoot) return foot.distanceSq < nearerEnd.distanceSq ? foot : nearerEnd;
    if (haveVertex && vertex.distanceSq < nearerEnd.distanceSq) return vertex;
    return nearerEnd;
}

// Crossings of the shape with a circle seen from above: heights take no part in the test, but the
// points returned carry the road's height. Solves one quadratic per piece, with u running from 0
// to 1 over it.
uint32_t RoadShape::CircleCrossings(const RoadNet& net, float cx, float cz, float radiusSq, float* parameters,
                                    Vec4* points, uint32_t capacity) const {
    uint32_t count = 0;
    Vec4 s = StartPoint();
    float c = 0.0f;
    for (const RoadShapePiece& piece : Pieces(net)) {
        const float vx = piece.x * piece.length, vz = piece.z * piece.length;
        const float ox = s.x - cx, oz = s.z - cz;
        const float b = 2.0f * (vx * ox + vz * oz);
        const float a = vx * vx + vz * vz;
        // For a piece from x = -5 to 5 through the centre of a circle with radiusSq 9: a = 100, b
        // = -100, disc = 10000 - 400 * (25 - 9) = 3600. The roots are (100 - 60) / 200 = 0.2 and
        // 0.8, at x = -3 and 3.
        const float disc = b * b - 4.0f * a * (ox * ox + oz * oz - radiusSq);
        float roots[2];
        int rootCount = 0;
        // a is zero for a vertical piece or one of length zero, which has no extent in plan and
        // would divide by zero.
        if (disc >= 0.0f && a != 0.0f) {
            if (disc == 0.0f) {
                roots[rootCount++] = -b / (2.0f * a);
            } else {
                const float root = SqrtF(disc);
                // Since a is positive, the smaller root comes first, and crossings are listed in
                // travel order.
                roots[rootCount++] = (-b - root) / (2.0f * a);
                roots[rootCount++] = (-b + root) / (2.0f * a);
            }
        }
        for (int r = 0; r < rootCount; ++r) {
            const float u = roots[r];
            // Roots outside the piece lie on its endless line. Both bounds are inclusive, so a
            // crossing exactly on a joint can be listed by both of its pieces.
            if (u < 0.0f || u > 1.0f) continue;
            // Tested before the write, so a capacity of 0 writes nothing. Further crossings are
            // dropped without notice, and a count equal to capacity may mean there were more.
            if (count >= capacity) return count;
            parameters[count] = c + u * piece.length * invLength;
            points[count] = PointAlongDirection(Vec4(s.x, s.y, s.z, 1.0f), piece, u);
            ++count;
        }
        s = PointAlongDirection(s, piece, 1.0f);
        c += piece.length * invLength;
    }
    return count;
}

// ---- RoadCurve ----

std::span<const RoadShape> RoadCurve::Shapes(const RoadNet& net) const {
    std::span<const RoadShape> all = net.Shapes();
    // A range that leaves the network's shape table counts as no shapes at all rather than being
    // cut short, and callers then take their fallback for an empty curve.
    if (shapeCount == 0 || firstShape + shapeCount > all.size()) return {};
    return all.subspan(firstShape, shapeCount);
}

// The pointer leads into the network's own table, not to a copy.
const RoadShape* RoadCurve::Shape(const RoadNet& net, uint32_t n) const {
    std::span<const RoadShape> list = Shapes(net);
    return n < list.size() ? &list[n] : nullptr;
}

// ShapeHolding limits the local parameter to the ends, so outside 0 to 1 a curve stays at its end
// point, while RoadShape::PositionAt would extend the line.
Vec4 RoadCurve::PositionAt(const RoadNet& net, float t) const {
    std::span<const RoadShape> list = Shapes(net);
    if (list.empty()) return kOrigin;
    float local;
    const uint32_t i = ShapeHolding(list, t, &local);
    return list[i].PositionAt(net, local);
}

Vec4 RoadCurve::EndPosition(const RoadNet& net, int end) const { return PositionAt(net, end == 0 ? 0.0f : 1.0f); }

Vec4 RoadCurve::DirectionAt(const RoadNet& net, float t) const {
    std::span<const RoadShape> list = Shapes(net);
    if (list.empty()) return kZeroDirection;
    float local;
    const uint32_t i = ShapeHolding(list, t, &local);
    return list[i].DirectionAt(net, local);
}

Vec4 RoadCurve::TangentAt(const RoadNet& net, float t) const {
    Vec4 d = DirectionAt(net, t);
    d.w = 0.0f;
    return d;
}

Vec4 RoadCurve::SideAt(const RoadNet& net, float t) const { return SideOf(DirectionAt(net, t)); }

RoadFrame RoadCurve::FrameAt(const RoadNet& net, float t) const { return FrameOf(DirectionAt(net, t)); }

// The same end is passed down: the start of the first shape or the end of the last one.
Vec4 RoadCurve::EndTangent(const RoadNet& net, int end) const {
    std::span<const RoadShape> list = Shapes(net);
    if (list.empty()) return kZeroDirection;
    return (end == 0 ? list.front() : list.back()).EndTangent(net, end);
}

RoadFrame RoadCurve::EndFrame(const RoadNet& net, int end) const { return FrameOf(EndTangent(net, end)); }

uint32_t RoadCurve::ShapeIndexAt(const RoadNet& net, float t) const {
    std::span<const RoadShape> list = Shapes(net);
    if (list.empty()) return 0;
    float local;
    return ShapeHolding(list, t, &local);
}

// Pairs with ShapeIndexAt for the same t; together they supply the shape and u that the piece
// queries below take.
float RoadCurve::LocalParameterAt(const RoadNet& net, float t) const {
    std::span<const RoadShape> list = Shapes(net);
    float local = 0.0f;
    if (!list.empty()) ShapeHolding(list, t, &local);
    return local;
}

// u is the shape's own parameter, not the curve's t.
uint32_t RoadCurve::PieceIndexAt(const RoadNet& net, uint32_t shape, float u) const {
    const RoadShape* s = Shape(net, shape);
    return s ? s->PieceIndexAt(net, u) : 0;
}

float RoadCurve::PieceLocalParameterAt(const RoadNet& net, uint32_t shape, float u) const {
    const RoadShape* s = Shape(net, shape);
    return s ? s->LocalParameterAt(net, u) : 0.0f;
}

float RoadCurve::PieceLength(const RoadNet& net, uint32_t shape, uint32_t piece) const {
    const RoadShape* s = Shape(net, shape);
    if (s == nullptr) return 0.0f;
    std::span<const RoadShapePiece> list = s->Pieces(net);
    return piece < list.size() ? list[piece].length : 0.0f;
}

// Reads the stored count without resolving the piece list.
uint32_t RoadCurve::PieceCount(const RoadNet& net, uint32_t shape) const {
    const RoadShape* s = Shape(net, shape);
    return s ? s->pieces.count : 0;
}

// Nearest over the shapes, with the winner's parameter rescaled to the curve: with 0.5 before the
// shape and a span of 0.25, a shape parameter of 0.4 becomes 0.6. At a joint shared by two shapes
// the earlier one keeps the tie. Without shapes the answer is parameter 0 at the largest float
// distance.
RoadNearest RoadCurve::NearestParameter(const RoadNet& net, const Vec4& point) const {
    RoadNearest best{0.0f, kFloatMax, kOrigin};
    float before = 0.0f;
    for (const RoadShape& shape : Shapes(net)) {
        const RoadNearest r = shape.NearestParameter(net, point);
        if (r.distanceSq < best.distanceSq) best = RoadNearest{before + shape.span * r.t, r.distanceSq, r.point};
        before += shape.span;
    }
    return best;
}

// The shapes write one after another into the same arrays, each offered only the room left over.
// Once that is 0, the remaining shapes add nothing.
uint32_t RoadCurve::CircleCrossings(const RoadNet& net, float cx, float cz, float radiusSq, float* parameters,
                                    Vec4* points, uint32_t capacity) const {
    uint32_t count = 0;
    float before = 0.0f;
    for (const RoadShape& shape : Shapes(net)) {
        const uint32_t added =
            shape.CircleCrossings(net, cx, cz, radiusSq, parameters + count, points + count, capacity - count);
        // Only the entries just added are still in the shape's parameter; touching earlier ones
        // would rescale them twice.
        for (uint32_t i = count; i < count + added; ++i) parameters[i] = before + shape.span * parameters[i];
        count += added;
        before += shape.span;
    }
    return count;
}

// The links of an end lie next to each other in the network's link table, so first + i finds them.
const uint8_t* RoadCurve::EndLink(const RoadNet& net, int end, uint32_t i) const {
    const uint32_t count = end == 0 ? startLinkCount : endLinkCount;
    if (i >= count) return nullptr;
    return net.CurveLink((end == 0 ? startLinkFirst : endLinkFirst) + i);
}

// The index is stored in a byte, with kNoSignal reserved for an end without one.
JunctionSignal* RoadCurve::GetSignal(const RoadNet& net, int end) const {
    const uint8_t index = end == 0 ? startSignal : endSignal;
    return index == kNoSignal ? nullptr : net.Signal(index);
}

// Grades the stretch from t to t + dt: 2 if it touches a shape of kind 2, bends sharply from one
// shape to the next, or the curve has no shapes; otherwise 1 if it touches a shape of kind 1, else
// 0. The checks run shape by shape, and 2 ends the walk because nothing outranks it.
int RoadCurve::ClassifySpan(const RoadNet& net, float t, float dt) const {
    std::span<const RoadShape> list = Shapes(net);
    if (list.empty()) return 2;
    // dt may be negative. The stretch is ordered first and then cut to the curve: t = 0.9 with dt
    // = 0.3 covers 0.9 to 1.
    const float lo = ClampF(MinF(t, t + dt), 0.0f, 1.0f);
    const float hi = ClampF(MaxF(t, t + dt), 0.0f, 1.0f);
    // Nothing of the stretch lies on the curve, as with t = 1.2 and dt = 0.3, so the shapes' kinds
    // do not matter.
    if (hi - lo == 0.0f) return 0;
    uint32_t i = 0;
    float end = 0.0f;
    for (; i < list.size(); ++i) {
        end += list[i].span;
        // A stretch that begins exactly on a joint starts in the earlier shape, so the bend at
        // that joint is counted if the stretch goes on past it.
        if (end >= lo) break;
    }
    if (i == list.size()) return 2;
    // A shape is represented by the direction in which its last piece leaves. One without pieces
    // gives the zero vector, whose dot product of 0 counts as a sharp bend below.
    auto lastDirection = [&](const RoadShape& shape) {
        std::span<const RoadShapePiece> pieces = shape.Pieces(net);
        return pieces.empty() ? kZeroDirection : PieceDirection(pieces.back(), 0.0f);
    };
    Vec4 reference = lastDirection(list[i]);
    int result = 0;
    for (;;) {
        if (list[i].kind == 2) return 2;
        if (list[i].kind == 1) result = 1;
        if (end >= hi) return result;
        // The spans summed to slightly less than hi, so the curve ends here and what has been
        // found so far stands.
        if (++i == list.size()) return result;
        const Vec4 direction = lastDirection(list[i]);
        // For unit directions 0.85 is a turn of about 32 degrees. The reference moves on with each
        // shape, so only neighbours are compared: three bends of 20 degrees each (cosine 0.94)
        // pass although they add up to 60.
        if (Vec4::DotXyz(direction, reference) < 0.85f) return 2;
        reference = direction;
        end += list[i].span;
    }
}

// ---- LanePath ----

const RoadCurve* LanePath::GetCurve(const RoadNet& net) const { return net.Curve(CurveIndex()); }

Vec4 LanePath::PositionAt(const RoadNet& net, float t) const {
    const RoadCurve* curve = GetCurve(net);
    if (curve == nullptr) return kOrigin;
    // The offsets begin at the path's base values, and each step adds its change over one shape,
    // in proportion inside the shape that holds t. With base 2, steps 1 and -0.5 and two spans of
    // 0.5, t = 0.75 gives 2 + 1 - 0.5 * 0.5 = 2.75.
    float side = lateral, up = vertical, c = 0.0f;
    std::span<const RoadShape> shapes = curve->Shapes(net);
    std::span<const LaneOffsetStep> steps = net.OffsetSteps();
    const uint32_t n = StepCount();
    // Steps pair with shapes by index, so more steps than shapes, or a range outside the step
    // table, leaves just the base offsets. LanePathBound repeats this test and must change with
    // it.
    if (n <= shapes.size() && firstStep + n <= steps.size()) {
        for (uint32_t i = 0; i < n; ++i) {
            const LaneOffsetStep& step = steps[firstStep + i];
            const RoadShape& shape = shapes[i];
            if (c <= t && t <= c + shape.span) {
                side += step.lateral * (t - c) * shape.invSpan;
                up += step.vertical * (t - c) * shape.invSpan;
                break;
            }
            side += step.lateral;
            up += step.vertical;
            c += shape.span;
        }
    }
    const Vec4 p = curve->PositionAt(net, t);
    // The side vector is horizontal and the vertical offset goes straight onto y, so on a slope
    // the shift does not follow the frame's third vector.
    const Vec4 s = curve->SideAt(net, t);
    return Vec4(p.x + s.x * side, p.y + up, p.z + s.z * side, 1.0f);
}

Vec4 LanePath::EndPosition(const RoadNet& net, int end) const { return PositionAt(net, end == 0 ? 0.0f : 1.0f); }

// Directions and frames are the curve's own; offsets that widen or narrow along the path do not
// turn them.
Vec4 LanePath::DirectionAt(const RoadNet& net, float t) const {
    const RoadCurve* curve = GetCurve(net);
    return curve ? curve->DirectionAt(net, t) : kZeroDirection;
}

Vec4 LanePath::TangentAt(const RoadNet& net, float t) const {
    const RoadCurve* curve = GetCurve(net);
    return curve ? curve->TangentAt(net, t) : kZeroDirection;
}

Vec4 LanePath::EndTangent(const RoadNet& net, int end) const {
    const RoadCurve* curve = GetCurve(net);
    return curve ? curve->EndTangent(net, end) : kZeroDirection;
}

RoadFrame LanePath::FrameAt(const RoadNet& net, float t) const {
    const RoadCurve* curve = GetCurve(net);
    return curve ? curve->FrameAt(net, t) : kZeroFrame;
}

RoadFrame LanePath::EndFrame(const RoadNet& net, int end) const {
    const RoadCurve* curve = GetCurve(net);
    return curve ? curve->EndFrame(net, end) : kZeroFrame;
}

// A missing curve is graded like a curve without shapes.
int LanePath::ClassifySpan(const RoadNet& net, float t, float dt) const {
    const RoadCurve* curve = GetCurve(net);
    return curve ? curve->ClassifySpan(net, t, dt) : 2;
}

// Length of the underlying curve, with the lateral offset left out.
float LanePath::CurveLength(const RoadNet& net) const {
    const RoadCurve* curve = GetCurve(net);
    return curve ? curve->length : 0.0f;
}

// Finds the nearest parameter on the curve itself, then moves to the lane path's position there
// and measures the distance again. The parameter is therefore nearest for the curve, while the
// distance and point belong to the offset path.
RoadNearest LanePath::NearestPoint(const RoadNet& net, const Vec4& point) const {
    const RoadCurve* curve = GetCurve(net);
    if (curve == nullptr) return RoadNearest{0.0f, kFloatMax, kOrigin};
    const float t = curve->NearestParameter(net, point).t;
    const Vec4 p = PositionAt(net, t);
    return RoadNearest{t, DistanceSqXyz(point, p), p};
}

// ---- RoadLane ----

std::span<const uint16_t> RoadLane::Successors(const RoadNet& net, int end) const {
    // Must stay a reference: the field's own address is passed to ResolveAlways, and a local copy
    // would pass a different one.
    const Offset32<const uint16_t>& field = end == 0 ? startSuccessors : endSuccessors;
    const uint32_t count = SuccessorCount(end);
    if (count == 0) return {};
    const uint16_t* list = field.ResolveAlways(net.Block(), &field, count);
    return list ? std::span<const uint16_t>(list, count) : std::span<const uint16_t>();
}

// An entry packs the lane index in its low 15 bits and a flag in the top bit: 0x8003 means lane 3
// with the flag set. Past the end of the list the lane is kNoIndex, which GetListedLane turns into
// null.
LaneLink RoadLane::Successor(const RoadNet& net, int end, uint32_t i) const {
    std::span<const uint16_t> list = Successors(net, end);
    if (i >= list.size()) return LaneLink{kNoIndex, false};
    return LaneLink{list[i] & 0x7FFFu, (list[i] & 0x8000u) != 0};
}

const RoadLane* RoadLane::GetListedLane(const RoadNet& net, int row, uint32_t i) const {
    const LaneLink link = Successor(net, row, i);
    return link.lane == kNoIndex ? nullptr : net.Lane(link.lane);
}

const LanePath* RoadLane::GetLanePath(const RoadNet& net) const { return net.GetLanePath(lanePath); }

const RoadSection* RoadLane::GetSection(const RoadNet& net) const { return net.Section(SectionIndex()); }

// Goes through the network's index table: the lane stores where its run of entries starts, and the
// entry holds the connection's index.
const LaneConnection* RoadLane::GetConnection(const RoadNet& net, uint32_t i) const {
    if (i >= ConnectionCount()) return nullptr;
    return net.Connection(net.IndexTableEntry(firstConnection + i));
}

Vec4 RoadLane::PositionAt(const RoadNet& net, float t) const {
    const LanePath* path = GetLanePath(net);
    return path ? path->PositionAt(net, t) : kOrigin;
}

RoadFrame RoadLane::FrameAt(const RoadNet& net, float t) const {
    const LanePath* path = GetLanePath(net);
    return path ? path->FrameAt(net, t) : kZeroFrame;
}

Vec4 RoadLane::EndPosition(const RoadNet& net, int end) const {
    const LanePath* path = GetLanePath(net);
    return path ? path->EndPosition(net, end) : kOrigin;
}

// ---- RoadSection ----

const RoadCurve* RoadSection::GetCurve(const RoadNet& net) const { return net.Curve(curve); }

// Any direction other than 0 selects the backward lanes.
std::span<const uint32_t> RoadSection::LaneList(const RoadNet& net, int direction) const {
    return (direction == 0 ? forwardLanes : backwardLanes).Resolve(net.Block());
}

std::span<const uint32_t> RoadSection::ExtraLaneList(const RoadNet& net, int kind) const {
    return (kind == 1 ? extraLanes1 : extraLanes2).Resolve(net.Block());
}

// LaneAtEntry receives the entry's address, not its value, so the entry has to be the one in the
// loaded list; a copied value would not do.
const RoadLane* RoadSection::GetLane(const RoadNet& net, int direction, uint32_t i) const {
    std::span<const uint32_t> list = LaneList(net, direction);
    return i < list.size() ? net.LaneAtEntry(&list[i]) : nullptr;
}

const RoadLane* RoadSection::ExtraLane(const RoadNet& net, int kind, uint32_t i) const {
    std::span<const uint32_t> list = ExtraLaneList(net, kind);
    return i < list.size() ? net.LaneAtEntry(&list[i]) : nullptr;
}

// Compares record addresses, so the lane must come from this same network. A linear search, with
// kNotListed when it ends without a match.
uint32_t RoadSection::LaneIndexIn(const RoadNet& net, const RoadLane* lane, int direction) const {
    std::span<const uint32_t> list = LaneList(net, direction);
    for (uint32_t i = 0; i < list.size(); ++i)
        if (net.LaneAtEntry(&list[i]) == lane) return i;
    return kNotListed;
}

// Looks at the stored counts only, so it says nothing about whether the lists resolve.
bool RoadSection::HasContent() const {
    return forwardLanes.count != 0 || backwardLanes.count != 0 || extraLanes1.count != 0 || extraLanes2.count != 0 ||
           extraACount != 0 || extraBCount != 0;
}

// As in RoadLane::Successors, the reference matters because the field's address is passed on.
std::span<const uint16_t> RoadSection::ListedSections(const RoadNet& net, int row) const {
    const Offset32<const uint16_t>& field = row == 0 ? extraA : extraB;
    const uint32_t count = row == 0 ? extraACount : extraBCount;
    if (count == 0) return {};
    const uint16_t* list = field.ResolveAlways(net.Block(), &field, count);
    return list ? std::span<const uint16_t>(list, count) : std::span<const uint16_t>();
}

// The top bit of an entry is not part of the section index and is masked off; ListedSections
// returns it unmasked.
const RoadSection* RoadSection::GetListedSection(const RoadNet& net, int row, uint32_t i) const {
    std::span<const uint16_t> list = ListedSections(net, row);
    return i < list.size() ? net.Section(list[i] & 0x7FFFu) : nullptr;
}

Vec4 RoadSection::PositionAt(const RoadNet& net, float t) const {
    const RoadCurve* c = GetCurve(net);
    return c ? c->PositionAt(net, t) : kOrigin;
}

RoadFrame RoadSection::FrameAt(const RoadNet& net, float t) const {
    const RoadCurve* c = GetCurve(net);
    return c ? c->FrameAt(net, t) : kZeroFrame;
}

// ---- LaneConnection ----

const RoadLane* LaneConnection::GetToLane(const RoadNet& net) const { return net.Lane(toLane); }

const RoadLane* LaneConnection::GetFromLane(const RoadNet& net) const { return net.Lane(fromLane); }

// Conflicts use the same index table as a lane's connections, with their own starting entry.
const LaneConnection* LaneConnection::GetConflict(const RoadNet& net, uint32_t i) const {
    if (i >= ConflictCount()) return nullptr;
    return net.Connection(net.IndexTableEntry(firstConflict + i));
}

// End 0 lies on the lane being left and any other end on the lane being entered. The flags say at
// which end of that lane it sits, since a lane can be joined at its parameter 0 or 1.
Vec4 LaneConnection::EndPosition(const RoadNet& net, int end) const {
    const RoadLane* lane = end == 0 ? GetFromLane(net) : GetToLane(net);
    const bool atEnd = end == 0 ? (flags & kLeaveFromLaneAtEnd) != 0 : (flags & kEnterToLaneAtEnd) != 0;
    return lane ? lane->PositionAt(net, atEnd ? 1.0f : 0.0f) : kOrigin;
}

// Walks both lanes to find the ends on every call. A caller that already holds the two positions
// can use PositionBetween and skip that; the tangent and nearest queries have the same pair of
// forms.
Vec4 LaneConnection::PositionAt(const RoadNet& net, float t) const {
    return PositionBetween(EndPosition(net, 0), EndPosition(net, 1), t);
}

Vec4 LaneConnection::PositionBetween(const Vec4& p0, const Vec4& p3, float t) const {
    const float u = 1.0f - t;
    const float b0 = u * u * u, b1 = 3.0f * u * u * t, b2 = 3.0f * u * t * t, b3 = t * t * t;
    return Vec4(b0 * p0.x + b1 * control1[0] + b2 * control2[0] + b3 * p3.x,
                b0 * p0.y + b1 * control1[1] + b2 * control2[1] + b3 * p3.y,
                b0 * p0.z + b1 * control1[2] + b2 * control2[2] + b3 * p3.z, 1.0f);
}

Vec4 LaneConnection::TangentAt(const RoadNet& net, float t) const {
    return TangentBetween(EndPosition(net, 0), EndPosition(net, 1), t);
}

// The derivative of PositionBetween, normalised. At t = 0 it points from p0 to the first control
// point, at t = 1 from the second control point to p3.
Vec4 LaneConnection::TangentBetween(const Vec4& p0, const Vec4& p3, float t) const {
    const float u = 1.0f - t;
    const float a = 3.0f * u * u, b = 6.0f * u * t, c = 3.0f * t * t;
    const Vec4 d(a * (control1[0] - p0.x) + b * (control2[0] - control1[0]) + c * (p3.x - control2[0]),
                 a * (control1[1] - p0.y) + b * (control2[1] - control1[1]) + c * (p3.y - control2[1]),
                 a * (control1[2] - p0.z) + b * (control2[2] - control1[2]) + c * (p3.z - control2[2]), 0.0f);
    Vec4 n;
    n.NormaliseXyz(d);
    return n;
}

RoadNearest LaneConnection::NearestParameter(const RoadNet& net, const Vec4& q) const {
    return NearestBetween(EndPosition(net, 0), EndPosition(net, 1), q);
}

// An approximation: takes seven samples, joins the two nearest by a straight chord and projects
// the point onto it. The returned position is on that chord and so may lie slightly off the curve,
// and the distance is measured to it.
RoadNearest LaneConnection::NearestBetween(const Vec4& p0, const Vec4& p3, const Vec4& q) const {
    constexpr int kSamples = 7;
    float ts[kSamples], ds[kSamples];
    Vec4 ps[kSamples];
    float t = 0.0f;
    for (int i = 0; i < kSamples; ++i) {
        ts[i] = t;
        ps[i] = PositionBetween(p0, p3, t);
        ds[i] = DistanceSqXyz(q, ps[i]);
        // A rounded sixth added six times, so the last sample sits at 1 only to within rounding.
        t += 0.16666667f;
    }
    int a = 0;
    for (int i = 1; i < kSamples; ++i)
        if (ds[i] < ds[a]) a = i;
    int b = -1;
    // The second nearest sample may come before or after the nearest and need not be its
    // neighbour.
    for (int i = 0; i < kSamples; ++i)
        if (i != a && (b < 0 || ds[i] < ds[b])) b = i;
    const Vec4 d(ps[b].x - ps[a].x, ps[b].y - ps[a].y, ps[b].z - ps[a].z, 0.0f);
    const float lengthSq = d.LengthSquaredXyz();
    // Samples that practically coincide give no usable direction and would divide by almost
    // nothing; the nearest sample is then the answer.
    if (lengthSq > 0.00001f && SqrtF(lengthSq) > 0.00001f) {
        const float along = ((q.x - ps[a].x) * d.x + (q.y - ps[a].y) * d.y + (q.z - ps[a].z) * d.z) / lengthSq;
        const float s = ClampF(along, 0.0f, 1.0f);
        const Vec4 p = ps[a].Lerp(s, ps[b]);
        // The parameter is interpolated like the point and runs backwards when b comes before a: a
        // = 3, b = 2 and s = 0.25 give 0.5 - 0.25 / 6, about 0.458.
        return RoadNearest{ts[a] + s * (ts[b] - ts[a]), DistanceSqXyz(q, p), p};
    }
    return RoadNearest{ts[a], ds[a], ps[a]};
}

// ---- JunctionSignal, SignalLamp ----

std::span<uint32_t> JunctionSignal::Phases(const RoadNet& net) const { return phases.Resolve(net.Block()); }

// Resolves three entries and passes the lamp's own address along, so this must be called on the
// record in place, not on a copy.
const uint16_t* SignalLamp::Models(const RoadNet& net) const { return models.Resolve(net.Block(), this, 3); }

JunctionSignal* SignalLamp::GetSignal(const RoadNet& net) const {
    // An offset of zero means the lamp has no signal.
    if (signal.IsZero()) return nullptr;
    return RecordAt(net.Signals(), net.Block().ResolveFrom<const uint8_t>(this, signal.value));
}

// ---- Bounds ----

bool LanePathBound(const RoadNet& net, const LanePath& path, Vec4* from, Vec4* axis, float* radius) {
    // Shares and lengths may overshoot 1 by this much and still leave positions on the polyline
    // but for a margin of that share of a length.
    constexpr double kSlack = 1e-3;
    // Builds a capsule that holds the lane path's positions. False means no bound could be vouched
    // for, and the outputs are then untouched.
    const RoadCurve* curve = path.GetCurve(net);
    if (curve == nullptr) return false;
    std::span<const RoadShape> shapes = curve->Shapes(net);
    if (shapes.empty()) return false;
    // Maxima over the whole path: the longest length, the longest side vector, the farthest a
    // direction reaches, and the largest coordinate, which scales the rounding allowance.
    double longest = 0.0, widest = 0.0, reach = 0.0, size = 0.0;
    // The vertices chained as the positions chain them, so that they are the same floats.
    Vec4 vertices[64];
    uint32_t count = 0;
    bool all = true;
    Vec4 last(0, 0, 0, 1);
    for (const RoadShape& shape : shapes) {
        // The comparisons are negated so that a NaN, for which they are false, is rejected along
        // with negative or inconsistent values.
        if (!(shape.invSpan >= 0.0f) || !(double(shape.span) * shape.invSpan <= 1.0 + kSlack)) return false;
        if (!(shape.length >= 0.0f) || !(shape.invLength >= 0.0f) ||
            !(double(shape.length) * shape.invLength <= 1.0 + kSlack))
            return false;
        std::span<const RoadShapePiece> pieces = shape.Pieces(net);
        double shares = 0.0;
        Vec4 at = shape.StartPoint();
        // Visits one vertex more than there are pieces, leaving before it would read a piece past
        // the end. A shape without pieces still contributes its start.
        for (uint32_t k = 0;; ++k) {
            if (count < 64)
                vertices[count++] = at;
            else
                all = false;
            size = std::max({size, std::fabs(double(at.x)), std::fabs(double(at.y)), std::fabs(double(at.z))});
            // After the loops this is the final vertex of the last shape, which becomes the far
            // end of the axis.
            last = at;
            if (k == pieces.size()) break;
            const RoadShapePiece& piece = pieces[k];
            if (!(piece.length >= 0.0f)) return false;
            shares += double(piece.length) * shape.invLength;
            // Length of the vector SideOf would return, the factor by which a lateral offset is
            // scaled on a slope.
            const double side = std::sqrt(double(piece.x) * piece.x + double(piece.z) * piece.z);
            widest = std::max(widest, side);
            // Horizontal length plus height is at least the direction's true length, so this errs
            // on the large side.
            reach = std::max(reach, side + std::fabs(double(piece.y)));
            longest = std::max(longest, double(piece.length));
            at = PointAlongDirection(at, piece, 1.0f);
        }
        // Were the shares to sum to 0.9, a t of 0.95 would be held by no piece, and PositionAt
        // would step back from the end along the last direction, possibly off the polyline.
        if (!pieces.empty() && std::fabs(shares - 1.0) > kSlack) return false;
        longest = std::max(longest, double(shape.length));
    }
    // A vertex that did not fit was not measured and might lie outside the capsule, so more than
    // 64 vertices over all shapes means no bound.
    if (!all) return false;
    // Side and vertical offsets lie between the running sums of the steps (a held parameter
    // may overshoot a step by the slack).
    double side = std::fabs(double(path.lateral)), up = std::fabs(double(path.vertical));
    double runSide = path.lateral, runUp = path.vertical, stepSide = 0.0, stepUp = 0.0;
    std::span<const LaneOffsetStep> steps = net.OffsetSteps();
    const uint32_t n = path.StepCount();
    // The same condition as in LanePath::PositionAt, so that steps ignored there are not counted
    // here.
    if (n <= shapes.size() && path.firstStep + n <= steps.size()) {
        for (uint32_t i = 0; i < n; ++i) {
            const LaneOffsetStep& s = steps[path.firstStep + i];
            runSide += s.lateral;
            runUp += s.vertical;
            // Base 2 with steps 1 and -4 runs through 2, 3 and -1, so the largest offset is 3.
            side = std::max(side, std::fabs(runSide));
            up = std::max(up, std::fabs(runUp));
            stepSide = std::max(stepSide, std::fabs(double(s.lateral)));
            stepUp = std::max(stepUp, std::fabs(double(s.vertical)));
        }
    }
    // The polyline lies within the farthest vertex's distance of the segment from its first to
    // its last vertex (the distance is convex, so the hull's largest is at a vertex).
    const Vec4 a = vertices[0];
    // Taken in double so that an overflow of the float axis does not hide; the sum is tested for
    // being finite below.
    const double ax = double(last.x) - a.x, ay = double(last.y) - a.y, az = double(last.z) - a.z;
    double spread = 0.0;
    for (uint32_t i = 0; i < count; ++i)
        spread = std::max(spread, double(SegmentDistance(vertices[i], a, Vec4(float(ax), float(ay), float(az), 0.0f))));
    // Sideways and vertical shifts are added rather than combined as a root, which can only
    // overstate the distance.
    const double offsets = widest * (side + kSlack * stepSide) + up + kSlack * stepUp;
    // Overshoot past a vertex or an end (twice the slack of the longest length along the
    // farthest-reaching direction), then float rounding relative to the coordinates' size.
    const double r = (spread + offsets + 2.0 * kSlack * longest * reach) * 1.001 +
                     1e-5 * (size + spread + offsets) + 0.01;
    // Conversion to float must not overflow, so r is tested first. The small factor on the stored
    // radius makes up for float(r) rounding down.
    if (!std::isfinite(r) || !(r < kFloatMax) || !std::isfinite(ax + ay + az)) return false;
    *from = a;
    *axis = Vec4(float(ax), float(ay), float(az), 0.0f);
    *radius = float(r) * 1.0000005f;
    return true;
}

// axis is the whole vector from one end to the other, not a unit vector, so t is a fraction of it,
// held to 0 to 1. From the origin with axis (10, 0, 0), the point (12, 3, 0) has t = 1 and answers
// 4 + 9 = 13. An axis of length zero leaves the distance to from.
double SegmentDistanceSq(const Vec4& q, const Vec4& from, const Vec4& axis) {
    const double ax = axis.x, ay = axis.y, az = axis.z;
    const double qx = double(q.x) - from.x, qy = double(q.y) - from.y, qz = double(q.z) - from.z;
    const double lengthSq = ax * ax + ay * ay + az * az;
    double t = lengthSq > 0.0 ? (qx * ax + qy * ay + qz * az) / lengthSq : 0.0;
    t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
    const double dx = qx - t * ax, dy = qy - t * ay, dz = qz - t * az;
    return dx * dx + dy * dy + dz * dz;
}

double SegmentDistance(const Vec4& q, const Vec4& from, const Vec4& axis) {
    return std::sqrt(SegmentDistanceSq(q, from, axis));
}
