#pragma once
// Road geometry: positions, directions, frames and nearest points on the records of a road
// network (the record operations are declared with the records in traffic/RoadNetFormat.h).
// Everything here is plain arithmetic on a checked RoadNet; nothing allocates or keeps state.
#include "traffic/RoadNet.h"

// point + s x (piece direction x piece length), w carried from the point.
Vec4 PointAlongDirection(const Vec4& point, const RoadShapePiece& piece, float s);
// (-dz, 0, dx): the side vector of a direction, w = 0.
Vec4 SideOf(const Vec4& direction);
// (forward, side, up) of a direction: up = side x forward = (-dx dy, dx dx + dz dz, -dz dy).
RoadFrame FrameOf(const Vec4& direction);
// A capsule holding every position a lane path answers, nearest points included: round the
// segment from its curve's first vertex by axis to the last, radius the polyline's farthest
// vertex from it plus the largest side and vertical offset, with room for rounding. False when
// the curve has no shapes or over 63 vertices, a value is not finite, or the lengths and shares
// are not consistent enough for positions to stay on the polyline.
bool LanePathBound(const RoadNet& net, const LanePath& path, Vec4* from, Vec4* axis, float* radius);
// Distance (x, y, z, in double) from q to the segment from `from` to from + axis, and its square.
double SegmentDistance(const Vec4& q, const Vec4& from, const Vec4& axis);
double SegmentDistanceSq(const Vec4& q, const Vec4& from, const Vec4& axis);
