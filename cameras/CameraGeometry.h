#pragma once
// Camera geometry shared by every camera (and by vehicles and characters for their render-time
// interpolation): look-at and basis construction, frame blending, and line-of-sight probes on
// the current physics world. Normalisation here is over all four components. The probes pass
// the physics ray query's two option words through unchanged (ground steps and radius).
#include <cstdint>

#include "core/Matrix.h"
#include "core/MatrixBlend.h"
#include "core/Vec4.h"

struct PhysBody;
struct PhysRay;
struct PhysRayHit;

// (1 - t) x a + t x b.
float LerpFloat(float a, float b, float t);
// outLength = |b|; outAngle = the angle between a and b, positive when the y of a x b is not
// positive; 0 when rounding pushes the cosine outside [-1, 1].
void VectorAngle(const Vec4& a, const Vec4& b, float* outLength, float* outAngle);
// Blend through quaternions: position linear, rotation by Quat::Slerp of Quat::FromMatrix of
// each input (anything that is not a proper rotation counts as the identity), then
// CompleteBasis (1, 2). Row 3 of the result has w = 1.
Mat44* BlendMatrix(Mat44* out, const Mat44& a, const Mat44& b, float t);

// Profiling: a tap sees every camera ray just before it is cast (null: none).
using CameraRayTap = void (*)(const PhysRay& ray, int32_t groundSteps, float radius);
void SetCameraRayTap(CameraRayTap tap);

// One ray on the current physics world without body sets; no world: nothing hit.
void CameraRayCast(PhysRayHit* hit, const Vec4& origin, const Vec4& direction, float length, PhysBody* ignored,
                   uint16_t mask, int32_t groundSteps, float radius);
// origin + direction x hit distance (the far end when nothing is hit). Length exactly 0 casts
// nothing and answers the origin. The direction is not normalised.
Vec4* RayEndPoint(Vec4* out, const Vec4& origin, const Vec4& direction, float length, PhysBody* ignored,
                  uint16_t mask, int32_t groundSteps, float radius);
// The body the point lies inside or on (a unit ray upwards hits at distance exactly 0), or null.
PhysBody* FindBodyAtPoint(const Vec4& point, PhysBody* ignored, uint16_t mask, int32_t groundSteps, float radius);
// The hit distance, or the length when nothing is hit.
float RayHitDistance(const Vec4& origin, const Vec4& direction, float length, PhysBody* ignored, uint16_t mask,
                     int32_t groundSteps, float radius);
