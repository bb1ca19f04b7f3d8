/*
 * Keeps a position on a lane's curve as a shape, a piece and a fraction, and moves it by distance.
 * Setup finds the place for a curve parameter and adds up the lane offsets on the way; Walk then
 * steps from piece to piece, updating base, shapeFraction and the offsets together. CentrePoint
 * and LanePoint only read that state. The cursor borrows the roads and the lane, which must
 * outlive it, and a copy can be walked without moving the original.
 */
#include "dynamics/LoopTrackCursor.h"

#include <cmath>

#include "dynamics/TrackRoads.h"

namespace {

// v / length, 0 for a zero length or a quotient too large to be a place on the piece.
float PieceFraction(float v, float length) {
    // Written as a negated test so that a NaN length also gives 0.
    if (!(length > 0.0f)) return 0.0f;
    const float f = v / length;
    return std::isfinite(f) ? f : 0.0f;
}

// With s = 1 this goes from a piece's start to its end, with s = -1 from its end back to its
// start.
Vec4 Along(const Vec4& p, const TrackPiece& piece, float s) {
    return Vec4(p.x + piece.direction.x * piece.length * s, p.y + piece.direction.y * piece.length * s,
                p.z + piece.direction.z * piece.length * s, p.w);
}

}  // namespace

uint32_t LoopTrackCursor::PieceCount(int32_t k) const {
    const uint32_t n = roads_->Shape(lane_, static_cast<uint32_t>(k)).pieceCount;
    // A shape without pieces is walked as one piece of zero length.
    return n == 0 ? 1 : n;
}

void LoopTrackCursor::EnterShape(int32_t k) {
    shape = k;
    // Takes the shape's own start point, so rounding from adding up pieces does not carry over
    // into the next shape.
    base = roads_->Shape(lane_, static_cast<uint32_t>(k)).start;
}

void LoopTrackCursor::Setup(TrackRoads* roads, const void* lane, float t) {
    roads_ = roads;
    lane_ = lane;
    shapeCount_ = roads->ShapeCount(lane);
    totalPieces_ = 0;
    for (uint32_t k = 0; k < shapeCount_; ++k) totalPieces_ += PieceCount(static_cast<int32_t>(k));
    roads->LaneOffsets(lane, &lateral, &vertical);
    shape = 0;
    piece = 0;
    fraction = 0.0f;
    shapeFraction = 0.0f;
    base = Vec4(0, 0, 0, 1);
    if (shapeCount_ == 0) return;
    float u = 0.0f;
    const uint32_t k = roads->ShapeAt(lane, t, &u);
    shape = static_cast<int32_t>(k < shapeCount_ ? k : shapeCount_ - 1);
    // Offsets are stored as steps per shape, so those at the start of this shape are the lane's
    // first ones plus the steps of the shapes before it.
    for (int32_t i = 0; i < shape; ++i) {
        float dl, dv;
        roads->OffsetStep(lane, static_cast<uint32_t>(i), &dl, &dv);
        lateral += dl;
        vertical += dv;
    }
    const TrackShape s = roads->Shape(lane, static_cast<uint32_t>(shape));
    base = s.start;
    float distance = u * s.length;
    const int32_t count = static_cast<int32_t>(PieceCount(shape));
    // The last piece takes whatever remains. With three pieces of 4 and u = 0.75 the distance 9
    // shrinks to 5, then 1, giving piece 2 and fraction 0.25.
    for (piece = 0; piece < count - 1; ++piece) {
        const TrackPiece p = roads->Piece(lane, static_cast<uint32_t>(shape), static_cast<uint32_t>(piece));
        if (distance <= p.length) break;
        base = Along(base, p, 1.0f);
        shapeFraction += p.length * s.invLength;
        distance -= p.length;
    }
    const TrackPiece p = roads->Piece(lane, static_cast<uint32_t>(shape), static_cast<uint32_t>(piece));
    fraction = PieceFraction(distance, p.length);
}

void LoopTrackCursor::Walk(float d, int32_t mode) {
    if (roads_ == nullptr || shapeCount_ == 0) return;
    auto pieceAt = [&]() {
        return roads_->Piece(lane_, static_cast<uint32_t>(shape), static_cast<uint32_t>(piece));
    };
    TrackPiece p = pieceAt();
    // A walk ends after one lap of pieces: road data is untrusted, and a curve whose pieces have
    // no length would never use up the distance (the track systems walk a few units at a time).
    uint32_t steps = 0;
    if (mode == 0) {
        // v is measured from the start of the piece: length 4, fraction 0.5 and d = 3 give 5, so
        // the cursor enters the next piece with 1 left, a fraction of 0.25 if that is 4 long too.
        float v = d + fraction * p.length;
        while (v > p.length && steps <= totalPieces_) {
            const float invLength = roads_->Shape(lane_, static_cast<uint32_t>(shape)).invLength;
            base = Along(base, p, 1.0f);
            shapeFraction += p.length * invLength;
            v -= p.length;
            ++steps;
            if (++piece >= static_cast<int32_t>(PieceCount(shape))) {
                float dl, dv;
                roads_->OffsetStep(lane_, static_cast<uint32_t>(shape), &dl, &dv);
                lateral += dl;
                vertical += dv;
                shapeFraction = 0.0f;
                piece = 0;
                int32_t next = shape + 1;
                if (next >= static_cast<int32_t>(shapeCount_)) {
                    next = 0;
                    // A new lap reloads the offsets instead of adding to them, so they cannot
                    // drift from lap to lap.
                    roads_->LaneOffsets(lane_, &lateral, &vertical);
                }
                EnterShape(next);
            }
            p = pieceAt();
        }
        fraction = PieceFraction(v, p.length);
        return;
    }
    // Here v is measured from the end of the piece: length 4, fraction 0.25 and d = 2 give 5, so 1
    // is left in the previous piece, fraction 0.75 at equal length.
    float v = d + (1.0f - fraction) * p.length;
    while (v > p.length && steps <= totalPieces_) {
        v -= p.length;
        ++steps;
        if (piece > 0) {
            --piece;
        } else {
            // The start of the shape being left serves as the end of the previous one; the step
            // back after this branch turns it into the start of its last piece.
            const Vec4 left = roads_->Shape(lane_, static_cast<uint32_t>(shape)).start;
            int32_t previous = shape - 1;
            if (previous < 0) {
                previous = static_cast<int32_t>(shapeCount_) - 1;
                // The lane's first offsets stand for those at the end of the last shape, and
                // subtracting that shape's step gives the offsets at its start.
                roads_->LaneOffsets(lane_, &lateral, &vertical);
            }
            shape = previous;
            float dl, dv;
            roads_->OffsetStep(lane_, static_cast<uint32_t>(shape), &dl, &dv);
            lateral -= dl;
            vertical -= dv;
            shapeFraction = 1.0f;
            piece = static_cast<int32_t>(PieceCount(shape)) - 1;
            base = left;
        }
        p = pieceAt();
        base = Along(base, p, -1.0f);
        shapeFraction -= p.length * roads_->Shape(lane_, static_cast<uint32_t>(shape)).invLength;
    }
    fraction = 1.0f - PieceFraction(v, p.length);
}

Vec4 LoopTrackCursor::CentrePoint() const {
    if (roads_ == nullptr || shapeCount_ == 0) return base;
    const TrackPiece p = roads_->Piece(lane_, static_cast<uint32_t>(shape), static_cast<uint32_t>(piece));
    return Along(base, p, fraction);
}

Vec4 LoopTrackCursor::LanePoint() const {
    Vec4 point = CentrePoint();
    if (roads_ == nullptr || shapeCount_ == 0) return point;
    const TrackPiece p = roads_->Piece(lane_, static_cast<uint32_t>(shape), static_cast<uint32_t>(piece));
    const TrackShape s = roads_->Shape(lane_, static_cast<uint32_t>(shape));
    float dl, dv;
    roads_->OffsetStep(lane_, static_cast<uint32_t>(shape), &dl, &dv);
    // The offsets change evenly over the shape: shapeFraction 0.25 plus half of a piece of 4 in a
    // shape of 16 gives 0.375 of the step.
    const float g = shapeFraction + fraction * p.length * s.invLength;
    const float lat = lateral + g * dl;
    const float vert = vertical + g * dv;
    // side = (-direction.z, 0, direction.x)
    point.x += -p.direction.z * lat;
    point.z += p.direction.x * lat;
    point.y += vert;
    return point;
}
