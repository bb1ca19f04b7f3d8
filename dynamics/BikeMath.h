/*
 * Gives the bike's step code its arithmetic on directions, impulses and levers. Dot reads x, y and
 * z only, and Add, Sub, Mul and RowOf write w as 0, so a point's w of 1 does not carry into a sum.
 */
#pragma once
// Small value-returning vector helpers for the motorbike's working vectors (w = 0).
#include "core/Matrix.h"
#include "core/Vec4.h"

namespace bike {

inline Vec4 Add(const Vec4& a, const Vec4& b) { return Vec4(a.x + b.x, a.y + b.y, a.z + b.z, 0.0f); }
inline Vec4 Sub(const Vec4& a, const Vec4& b) { return Vec4(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f); }
inline Vec4 Mul(const Vec4& a, float s) { return Vec4(a.x * s, a.y * s, a.z * s, 0.0f); }
inline float Dot(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec4 Cross(const Vec4& a, const Vec4& b) {
    Vec4 c;
    c.Cross(a, b);
    return c;
}
inline Vec4 Normalised(const Vec4& a) {
    Vec4 n;
    n.NormaliseXyz(a);
    return n;
}
inline Vec4 RowOf(const Mat44& m, int r) { return Vec4(m.m[r][0], m.m[r][1], m.m[r][2], 0.0f); }
// Expects lo <= hi. A NaN passes through unchanged, as both comparisons fail.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Abs(float v) { return v < 0.0f ? -v : v; }
// Positive only above 0.
inline bool SameSign(float a, float b) { return (a > 0.0f) == (b > 0.0f); }
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }

}  // namespace bike
