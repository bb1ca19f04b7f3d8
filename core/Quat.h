#pragma once
// Quat: a rotation quaternion (x, y, z, w), w the scalar part, held in a Vec4 so that the
// four-component Vec4 operations apply to it (note that Vec4::Negate is not the conjugate).
// Rotations follow the row-vector convention of the matrices: the rotation rows of q are the
// images of the axes under Quat::Rotate (v, q).
#include "core/Vec4.h"

struct Mat34;
struct Mat44;

struct alignas(16) Quat : Vec4 {
    Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : Vec4(x_, y_, z_, w_) {}
    constexpr explicit Quat(const Vec4& v) : Vec4(v) {}

    static constexpr Quat Identity() { return Quat(0.0f, 0.0f, 0.0f, 1.0f); }
    void MakeIdentity() { *this = Identity(); }

    // (-x, -y, -z, w).
    Quat Conjugate() const { return Quat(-x, -y, -z, w); }

    // All four components of q divided by its length; a zero quaternion gives the identity.
    void Normalise(const Quat& q);
    // q / |q|, or the identity (answering false) when |q|^2 < 0.00001.
    bool NormaliseTo(const Quat& q);

    // The Hamilton product p (x) q, by the eight-multiplication form. Either input may be the
    // object itself.
    void Multiply(const Quat& p, const Quat& q);

    // v rotated by q: the x, y, z of q (x) ((v, 0) (x) q*). The result's w is q.w.
    static Vec4 Rotate(const Vec4& v, const Quat& q);

    // The rotation of m's rows 0 to 2 (row 3 is ignored). Only a proper rotation converts:
    // row0 x row1 must match row2 (squared error below 1e-10) and every column of the 3 x 3
    // part must have a squared length within 0.00001 of 1; anything else (NaN included) gives
    // the identity. Answers the quaternion itself.
    Quat& FromMatrix(const Mat44& m);
    // The rotation of m's three rows, with looser checks than FromMatrix: row 2 must match
    // row0 x row1 to a squared error below 0.0001 and every row's squared length lie within
    // 0.00001 of 1; anything else (a scaled matrix, NaN) gives the identity.
    Quat& SetFromMat34(const Mat34& m);

    // Spherical blend from a (t = 0) to b (t = 1) along the shorter arc: t < 0.00001 gives a,
    // t > 0.99999 gives b; nearly parallel inputs (1 - dot <= 0.05) blend linearly and
    // renormalise (identity when the blend nearly vanishes). Uses the approximations.
    static Quat Slerp(const Quat& a, const Quat& b, float t);
};
static_assert(sizeof(Quat) == 16 && alignof(Quat) == 16);
