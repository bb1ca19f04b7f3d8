#pragma once
// Choosing a camera eye beside a moving subject without a hand-placed position
// (PlaceCameraClear), and the water-aware rays it and camera editing stand on. The sea counts
// as a surface over the water area: rays stop at the sea plane (raised by 0.5 for placement),
// and a start under it goes nowhere. Lengths of vectors are over all four components.
#include <cstdint>

#include "core/Vec4.h"
#include "physics/PhysQuery.h"

struct PhysBody;

// Option words of the rays that measure free space, and of the other placement rays.
inline constexpr int32_t kClearRaySteps = 20;
inline constexpr float kClearRayRadius = 0.2f;

// Where a ray first meets a solid or the sea plane + 0.5 over the water area; the origin when
// it starts below that plane in the water area.
Vec4* RayEndPointWithWater(Vec4* out, const Vec4& origin, const Vec4& direction, float length, PhysBody* ignored,
                           uint16_t mask, int32_t groundSteps, float radius);
// The clear length along v from p, wanted d: it keeps 0.5 from the first obstacle and ends at
// the sea plane + 0.5 over the water area, settled in at most four passes. False (length not to
// be used) for a start under water in the area, an obstacle nearer than 0.5, or no settling.
bool FitCameraDistance(Vec4* outDirection, float* outLength, const Vec4& p, const Vec4& v, float d, PhysBody* ignored,
                       uint16_t mask);
// One ray (mask 2, option words 1 and 0); a crossing of the sea plane over the water area before
// any solid hit is reported as a water hit: surface 19, normal up, no body.
PhysRayHit* RayCastWithWater(PhysRayHit* out, const Vec4& origin, const Vec4& direction, float length,
                             PhysBody* ignored);

struct PushClearResult {
    Vec4 point;
    uint8_t hit;  // 1 when a surface was found within the length
};
// Moves p back along the normal of a surface found within d along the axis, so that it keeps
// d from it along the axis (water counts).
PushClearResult* PushClear(PushClearResult* out, const Vec4& p, const Vec4& axis, float d, PhysBody* ignored);

// An eye ahead of the subject (position s, facing f, velocity v) within about a right angle of
// its travel, as far out as distance allows, from which the point it heads for can be seen;
// randomised by side and a jitter of up to 20 degrees. Mode 1 casts with mask 2, other modes
// with 383. No body to ignore: a body enclosing the start is ignored. With no clear candidate
// the eye is the aim point.
Vec4* PlaceCameraClear(Vec4* out, const Vec4& s, const Vec4& f, const Vec4& v, float distance, PhysBody* ignored,
                       int32_t mode);
