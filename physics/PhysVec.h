#pragma once
// Value-style helpers over Vec4 and Mat44 for the physics code: x, y, z arithmetic with w = 0,
// evaluated left to right, and the moves between world space and a placed part's frame.
#include "core/Matrix.h"
#include "core/ScalarMath.h"
#include "core/Vec4.h"

struct PhysVec {
    static Vec4 V3(float x, float y, float z) { return Vec4(x, y, z, 0.0f); }
    static Vec4 Add(const Vec4& a, const Vec4& b) { return V3(a.x + b.x, a.y + b.y, a.z + b.z); }
    static Vec4 Sub(const Vec4& a, const Vec4& b) { return V3(a.x - b.x, a.y - b.y, a.z - b.z); }
    static Vec4 Scale(const Vec4& a, float s) { return V3(a.x * s, a.y * s, a.z * s); }
    static Vec4 Neg(const Vec4& a) { return V3(-a.x, -a.y, -a.z); }
    static float Dot(const Vec4& a, const Vec4& b) { return Vec4::DotXyz(a, b); }
    static Vec4 Cross(const Vec4& a, const Vec4& b) {
        Vec4 c;
        c.Cross(a, b);
        return c;
    }
    static float LengthSq(const Vec4& a) { return Vec4::DotXyz(a, a); }
    static float Length(const Vec4& a) { return SqrtF(LengthSq(a)); }
    // +1 for values >= 0, -1 below.
    static float SignOf(float v) { return v >= 0.0f ? 1.0f : -1.0f; }

    // The axis every zero-length normalisation falls back to.
    static Vec4 FallbackAxis() { return V3(0.0f, 1.0f, 0.0f); }
    // a / |a|, or the fallback axis when a has no length.
    static Vec4 Normalise(const Vec4& a) {
        const float lengthSq = LengthSq(a);
        if (!(lengthSq > 0.0f)) return FallbackAxis();
        return Scale(a, 1.0f / SqrtF(lengthSq));
    }

    static Vec4 Row(const Mat44& m, int r) { return V3(m.m[r][0], m.m[r][1], m.m[r][2]); }
    static Vec4 Translation(const Mat44& m) { return V3(m.m[3][0], m.m[3][1], m.m[3][2]); }
    // A world direction in the frame whose axes are m's rotation rows.
    static Vec4 DirToLocal(const Mat44& m, const Vec4& d) {
        return V3(Dot(d, Row(m, 0)), Dot(d, Row(m, 1)), Dot(d, Row(m, 2)));
    }
    // A world point relative to m's translation, in m's frame.
    static Vec4 PointToLocal(const Mat44& m, const Vec4& p) { return DirToLocal(m, Sub(p, Translation(m))); }
    // A frame direction in world axes: v.x row 0 + v.y row 1 + v.z row 2.
    static Vec4 DirToWorld(const Mat44& m, const Vec4& v) {
        return Add(Add(Scale(Row(m, 0), v.x), Scale(Row(m, 1), v.y)), Scale(Row(m, 2), v.z));
    }
    static Vec4 PointToWorld(const Mat44& m, const Vec4& v) { return Add(Translation(m), DirToWorld(m, v)); }
};
