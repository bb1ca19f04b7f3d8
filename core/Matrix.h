#pragma once
// Mat34 and Mat44 in the row-vector convention: a point p maps to p x M, rows 0 to 2 are the
// images of the x, y and z axes, and Mat44's row 3 is the translation (w = 1). A product
// a x b applies a first. Every sum is evaluated left to right over the rows, so the same
// inputs give the same bits everywhere. Operations that take their inputs as arguments write
// the result into the object; an input may be the object itself.
#include "core/Quat.h"
#include "core/Vec4.h"

// Rows of four floats, each readable and writable as a Vec4.
template <int RowCount>
struct alignas(16) RowMatrix {
    float m[RowCount][4];

    Vec4 Row(int r) const { return Vec4(m[r][0], m[r][1], m[r][2], m[r][3]); }
    void SetRow(int r, const Vec4& v) {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
        m[r][3] = v.w;
    }
};

struct alignas(16) Mat34 : RowMatrix<3> {
    static Mat34 Identity();
    void SetIdentity() { *this = Identity(); }

    // Rotation rows of a unit quaternion, each with w = 0.
    static Mat34 FromQuat(const Quat& q);
    // v x M over the 3 x 3 part: (v.x m[0][c] + v.y m[1][c]) + v.z m[2][c], w = 0.
    static Vec4 Transform(const Mat34& m, const Vec4& v);
    // v x M^T: the dot products of v with the three rows, w = 0. For a rotation this takes a
    // world vector into the frame whose axes the rows are.
    static Vec4 TransformTransposed(const Mat34& m, const Vec4& v);
    // The object's 3 x 3 part becomes the transpose of m's; element 3 of each row is kept.
    void Transpose(const Mat34& m);
    // The 3 x 3 product a x b; element 3 of each row becomes 0.
    void Multiply(const Mat34& a, const Mat34& b);
};
static_assert(sizeof(Mat34) == 48 && alignof(Mat34) == 16);

struct alignas(16) Mat44 : RowMatrix<4> {
    // Whole rows at once: a product that reads the matrix next loads rows, and would wait for
    // single-element stores to drain.
    static Mat44 Identity() {
        Mat44 r{{{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}}};
        return r;
    }
    void SetIdentity() { *this = Identity(); }
    // The 16 values column by column: value k goes to row k mod 4, column k div 4.
    void Set(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7,
             float v8, float v9, float v10, float v11, float v12, float v13, float v14, float v15);


    // The translation row.
    Vec4 TranslationRow() const { return Row(3); }

    // Rotation rows of a unit quaternion (fourth components 0) and the translation row
    // (x, y, z, 1).
    static Mat44 FromQuatTranslation(const Quat& q, float x, float y, float z);
    static Mat44 FromQuatTranslation(const Quat& q, const Vec4& translation) {
        return FromQuatTranslation(q, translation.x, translation.y, translation.z);
    }
    // Identity rotation, translation row (x, y, z, 1).
    static Mat44 Translation(float x, float y, float z);
    // Rows (cos a, sin a, 0), (-sin a, cos a, 0), (0, 0, 1) by the approximations.
    static Mat44 RotationZ(float angle);
    // A left-handed camera at eye looking at target: rows 0 to 2 hold the camera's right, up
    // and forward axes as columns, so that a world point times the matrix is in camera space.
    static Mat44 LookAtLH(const Vec4& eye, const Vec4& target, const Vec4& up);
    // Left-handed perspective with depth mapped to [0, 1]. The field of view is horizontal:
    // x scale = cot(fov / 2), y scale = aspect x cot(fov / 2), aspect = width / height.
    static Mat44 PerspectiveFovLH(float horizontalFov, float aspect, float nearPlane, float farPlane);

    // The 4 x 4 product a x b (a applied first). Inline: every part of a drawn vehicle takes
    // one; the sums keep their order, so the bits are the same wherever it is expanded.
    void Multiply(const Mat44& a, const Mat44& b) {
        Mat44 r;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                r.m[i][j] = ((a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j]) + a.m[i][2] * b.m[2][j]) +
                            a.m[i][3] * b.m[3][j];
            }
        }
        *this = r;
    }
    // The transpose of m.
    void Transpose(const Mat44& m);
    // The general inverse by cofactors; 1e-37 is added to the determinant before it is
    // inverted, so a singular matrix gives huge values rather than a division by zero.
    void Invert(const Mat44& m);
    // The inverse of a rotation-and-translation: transposed rotation rows, translation
    // -(t x R^T), w = 1.
    void RigidInverse(const Mat44& m);

    // (x, y, z, w) x M. The transforms are inline for the same reason as the product.
    static Vec4 Transform(const Mat44& m, const Vec4& v) {
        float out[4];
        for (int c = 0; c < 4; ++c) out[c] = ((v.x * m.m[0][c] + v.y * m.m[1][c]) + v.z * m.m[2][c]) + v.w * m.m[3][c];
        return Vec4(out[0], out[1], out[2], out[3]);
    }
    // (x, y, z, 1) x M for x, y, z; w = 1.
    static Vec4 TransformPoint(const Mat44& m, const Vec4& p) {
        float out[3];
        for (int c = 0; c < 3; ++c) out[c] = ((p.x * m.m[0][c] + p.y * m.m[1][c]) + p.z * m.m[2][c]) + m.m[3][c];
        return Vec4(out[0], out[1], out[2], 1.0f);
    }
    // (x, y, z, 0) x M for x, y, z; w = 0.
    static Vec4 TransformNormal(const Mat44& m, const Vec4& n) {
        float out[3];
        for (int c = 0; c < 3; ++c) out[c] = (n.x * m.m[0][c] + n.y * m.m[1][c]) + n.z * m.m[2][c];
        return Vec4(out[0], out[1], out[2], 0.0f);
    }
};
static_assert(sizeof(Mat44) == 64 && alignof(Mat44) == 16);
