#pragma once
// A cursor on a lane's curve: shape k, piece j, fraction f within the piece, the start point
// of the piece, the lane offsets at the start of shape k and the shape fraction reached at
// the start of piece j. Walking follows the pieces exactly, so a car on the loop keeps to its
// lane without searching the curve again.
#include <cstdint>

#include "core/Vec4.h"

class TrackRoads;

class LoopTrackCursor {
public:
    // Places the cursor at curve parameter t of lane.
    void Setup(TrackRoads* roads, const void* lane, float t);
    // Moves d units along the curve (mode 0) or against it (mode 1). A negative distance moves
    // the other way inside the current piece (f below 0 or above 1 extrapolates along it).
    void Walk(float d, int32_t mode);
    // The point on the lane (centre line moved by the lane offsets) and on the centre line.
    Vec4 LanePoint() const;
    Vec4 CentrePoint() const;

    int32_t shape = 0;
    int32_t piece = 0;
    float fraction = 0.0f;
    Vec4 base{0, 0, 0, 1};
    float lateral = 0.0f;
    float vertical = 0.0f;
    float shapeFraction = 0.0f;

private:
    uint32_t PieceCount(int32_t k) const;
    void EnterShape(int32_t k);

    TrackRoads* roads_ = nullptr;
    const void* lane_ = nullptr;
    uint32_t shapeCount_ = 0;
    uint32_t totalPieces_ = 0;
};
