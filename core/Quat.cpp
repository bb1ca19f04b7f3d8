/*
 * Builds, combines and blends rotation quaternions. Multiply is the base of Rotate, and
 * NormaliseTo finishes the near-parallel case of Slerp. Both matrix conversions first test that
 * the rows form a proper rotation, then share FromRotationRows; input that fails gives the
 * identity instead of a distorted rotation.
 */
#include "core/Quat.h"

#include "core/Matrix.h"

void Quat::Normalise(const Quat& q) {
    const float length = SqrtF(Vec4::Dot(q, q));
    // Only an exact zero is caught, to avoid dividing by it; NormaliseTo has the wider threshold.
    if (length == 0.0f) {
        MakeIdentity();
        return;
    }
    Set(q.x / length, q.y / length, q.z / length, q.w / length);
}

bool Quat::NormaliseTo(const Quat& q) {
    const float lengthSquared = Vec4::Dot(q, q);
    // The limit is on the squared length, so it corresponds to a length of about 0.0032.
    if (lengthSquared < 0.00001f) {
        MakeIdentity();
        return false;
    }
    const float length = SqrtF(lengthSquared);
    Set(q.x / length, q.y / length, q.z / length, q.w / length);
    return true;
}

void Quat::Multiply(const Quat& p, const Quat& q) {
    // Copies of both inputs let the result overwrite either one, which Rotate relies on.
    const float px = p.x, py = p.y, pz = p.z, pw = p.w;
    const float qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    const float g = (qx + qy) * (px + pz);
    const float m = (qw - qz) * (pw + py);
    const float o = (pw - py) * (qw + qz);
    const float r = g + m + o;
    // Check with p the identity: g = 0, m = qw - qz, o = qw + qz, r = 2qw and t = qw, so x becomes
    // qw + qx + qw - 2qw = qx.
    const float t = (r + (qx - qy) * (pz - px)) / 2.0f;
    Set((qw + qx) * (pw + px) + t - r,
        t + (pw - px) * (qy + qz) - o,
        t + (pz + py) * (qw - qx) - m,
        t + (pz - py) * (qy - qz) - g);
}

Vec4 Quat::Rotate(const Vec4& v, const Quat& q) {
    Quat rotated;
    rotated.Multiply(Quat(v.x, v.y, v.z, 0.0f), q.Conjugate());
    rotated.Multiply(q, rotated);
    return Vec4(rotated.x, rotated.y, rotated.z, q.w);
}

Quat Quat::Slerp(const Quat& a, const Quat& b, float t) {
    if (t < 0.00001f) {
        return a;
    }
    if (t > 0.99999f) {
        return b;
    }
    Quat to = b;
    float d = Vec4::Dot(a, b);
    // q and -q are the same rotation; flipping b when the dot product is negative takes the
    // shorter arc and leaves d at 0 or more.
    if (d < 0.0f) {
        to = Quat(b.Negate());
        d = -d;
    }
    // Below a dot product of 0.95, about 18 degrees between the quaternions, the sine of theta is
    // large enough to divide by. Closer inputs take the linear path.
    if (1.0f - d > 0.05f) {
        const float theta = AcosApprox(d);
        const float sa = SinApprox((1.0f - t) * theta);
        const float sb = SinApprox(t * theta);
        const float st = SinApprox(theta);
        return Quat((a.x * sa + to.x * sb) / st, (a.y * sa + to.y * sb) / st,
                    (a.z * sa + to.z * sb) / st, (a.w * sa + to.w * sb) / st);
    }
    Quat blend(a.Lerp(t, to));
    blend.NormaliseTo(blend);
    return blend;
}

namespace {

bool IsProperRotation(const Mat44& m) {
    Vec4 cross;
    cross.Cross(m.Row(0), m.Row(1));
    Vec4 error;
    error.SubXyz(cross, m.Row(2));
    // A mirrored matrix fails here because its row 2 points opposite to the cross product. The
    // negated comparison also rejects NaN.
    if (!(error.LengthSquaredXyz() < 9.9999994e-11f)) return false;
    for (int c = 0; c < 3; ++c) {
        const float lengthSquared = m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c];
        if (!(FabsF(lengthSquared - 1.0f) < 0.00001f)) return false;
    }
    return true;
}

}  // namespace

namespace {

// The trace-based conversion of three rotation rows (via the largest diagonal element when the
// trace is negative).
Quat FromRotationRows(const float (*m)[4]) {
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace >= 0.0f) {
        // s is twice w and at least 1 here, so the division is well conditioned. The identity has
        // trace 3: s = 2 and w = 1.
        const float s = SqrtF(trace + 1.0f);
        const float f = 0.5f / s;
        return Quat((m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, s / 2.0f);
    }
    // Starting from the largest diagonal element keeps s away from 0. A half turn about x has
    // diagonal 1, -1, -1: i = 0, s = 2, giving x = 1 and w = 0.
    int i = 0;
    if (m[0][0] < m[1][1]) i = 1;
    if (m[i][i] < m[2][2]) i = 2;
    // j and k follow i cyclically, which keeps the sign of the w difference right for every i.
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const float s = SqrtF(m[i][i] - (m[j][j] + m[k][k]) + 1.0f);
    const float f = 0.5f / s;
    float q[3];
    q[i] = s / 2.0f;
    q[j] = (m[i][j] + m[j][i]) * f;
    q[k] = (m[i][k] + m[k][i]) * f;
    return Quat(q[0], q[1], q[2], (m[j][k] - m[k][j]) * f);
}

}  // namespace

Quat& Quat::FromMatrix(const Mat44& matrix) {
    if (!IsProperRotation(matrix)) {
        MakeIdentity();
        return *this;
    }
    *this = FromRotationRows(matrix.m);
    return *this;
}

Quat& Quat::SetFromMat34(const Mat34& matrix) {
    Vec4 cross;
    cross.Cross(matrix.Row(0), matrix.Row(1));
    Vec4 error;
    error.SubXyz(matrix.Row(2), cross);
    bool proper = error.LengthSquaredXyz() < 0.0001f;
    // Stops at the first row that fails; NaN fails the comparison too.
    for (int r = 0; r < 3 && proper; ++r) {
        const float lengthSquared = matrix.Row(r).LengthSquaredXyz();
        proper = FabsF(lengthSquared - 1.0f) < 0.00001f;
    }
    if (!proper) {
        MakeIdentity();
        return *this;
    }
    *this = FromRotationRows(matrix.m);
    return *this;
}
