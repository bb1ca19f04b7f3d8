#pragma once
// Vec4: the four-float vector every subsystem shares (positions, directions, planes, colours).
// Operations named "Xyz" work on x, y, z and write w = 0 unless noted; the others treat w like
// any other component. Operations that take their inputs as arguments write the result into
// the object, so a result may go to a separate vector or back into an input. Sums are
// evaluated left to right so that every caller gets the same bits.
#include <cstddef>

#include "core/ScalarMath.h"

struct alignas(16) Vec4 {
    float x, y, z, w;

    Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    void Set(float x_, float y_, float z_, float w_) {
        x = x_;
        y = y_;
        z = z_;
        w = w_;
    }
    void SetXyz(float x_, float y_, float z_) { Set(x_, y_, z_, 0.0f); }
    void SetXyz1(float x_, float y_, float z_) { Set(x_, y_, z_, 1.0f); }
    void Assign(const Vec4& u) { *this = u; }
    void AssignXyz(const Vec4& u) { Set(u.x, u.y, u.z, 0.0f); }

    void Add(const Vec4& a, const Vec4& b) { Set(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
    void AddInPlace(const Vec4& u) { Add(*this, u); }
    void AddXyz(const Vec4& a, const Vec4& b) { Set(a.x + b.x, a.y + b.y, a.z + b.z, 0.0f); }
    void AddXyzInPlace(const Vec4& u) { AddXyz(*this, u); }
    void Sub(const Vec4& a, const Vec4& b) { Set(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
    void SubInPlace(const Vec4& u) { Sub(*this, u); }
    void SubXyz(const Vec4& a, const Vec4& b) { Set(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f); }
    // Keeps the object's w (unlike SubXyz).
    void SubXyzInPlace(const Vec4& u) { Set(x - u.x, y - u.y, z - u.z, w); }

    Vec4 Scale(float s) const { return Vec4(s * x, s * y, s * z, s * w); }
    void ScaleInPlace(float s) { *this = Scale(s); }
    void ScaleBy(float s, const Vec4& u) { *this = u.Scale(s); }
    Vec4 ScaleXyz(float s) const { return Vec4(s * x, s * y, s * z, 0.0f); }
    void ScaleXyzBy(float s, const Vec4& u) { *this = u.ScaleXyz(s); }
    void ScaleXyzInPlace(float s) { *this = ScaleXyz(s); }

    void Cross(const Vec4& a, const Vec4& b) {
        Set(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
    }
    static float Dot(const Vec4& a, const Vec4& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    static float DotXyz(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

    float LengthSquaredXyz() const { return DotXyz(*this, *this); }
    float LengthXyz() const { return SqrtF(LengthSquaredXyz()); }
    // Over all four components.
    float LengthSquared() const { return Dot(*this, *this); }
    float Length() const { return SqrtF(LengthSquared()); }

    // All four components times 1 / length. A zero-length input gives (0, 0, 0, 0), not NaNs.
    void Normalise(const Vec4& u) {
        const float lengthSquared = u.LengthSquared();
        if (lengthSquared == 0.0f) {
            Set(0.0f, 0.0f, 0.0f, 0.0f);
            return;
        }
        *this = u.Scale(1.0f / SqrtF(lengthSquared));
    }

    // (x, y, z) times 1 / length, w = 0. A zero-length input gives (0, 0, 0, 0), not NaNs.
    void NormaliseXyz(const Vec4& u) {
        const float lengthSquared = u.LengthSquaredXyz();
        if (lengthSquared == 0.0f) {
            Set(0.0f, 0.0f, 0.0f, 0.0f);
            return;
        }
        *this = u.ScaleXyz(1.0f / SqrtF(lengthSquared));
    }
    // The plane (normal, distance) scaled so that its normal has unit length; a zero normal
    // gives (0, 0, 0, 0).
    void NormalisePlane(const Vec4& u) {
        const float lengthSquared = u.LengthSquaredXyz();
        if (lengthSquared == 0.0f) {
            Set(0.0f, 0.0f, 0.0f, 0.0f);
            return;
        }
        *this = u.Scale(1.0f / SqrtF(lengthSquared));
    }

    Vec4 NegateXyz() const { return Vec4(-x, -y, -z, 0.0f); }
    Vec4 Negate() const { return Vec4(-x, -y, -z, -w); }

    // (1 - t) * this + t * other over all four components.
    Vec4 Lerp(float t, const Vec4& other) const {
        const float s = 1.0f - t;
        return Vec4(s * x + t * other.x, s * y + t * other.y, s * z + t * other.z, s * w + t * other.w);
    }
    // (1 - t) * a + t * b over x, y, z, w = 0.
    static Vec4 LerpXyz(const Vec4& a, const Vec4& b, float t) {
        const float s = 1.0f - t;
        return Vec4(s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z, 0.0f);
    }
};
static_assert(sizeof(Vec4) == 16 && alignof(Vec4) == 16);
static_assert(offsetof(Vec4, x) == 0 && offsetof(Vec4, w) == 12);
