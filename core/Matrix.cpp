/*
 * Builds, combines and inverts rotation matrices and full 4 x 4 transforms. Vectors are rows
 * multiplied from the left, so the rows of a rotation are the turned axes and a translation sits
 * in row 3. Quaternions reach both matrix types through one shared helper. The methods that write
 * a result from a source matrix into the object work from a copy or a local result, so the source
 * may be the object itself.
 */
#include "core/Matrix.h"

namespace {

// Rotation rows of a unit quaternion (row i = axis i rotated by q), each with w = 0.
void QuatRows(const Quat& q, float rows[3][4]) {
    // The quaternion is not normalised here, so the caller must pass unit length. For a quarter
    // turn about z, z = w = 0.7071 gives row 0 = (0, 1, 0) and row 1 = (-1, 0, 0), the same sense
    // as RotationZ.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    rows[0][0] = 1.0f - 2.0f * (y * y + z * z);
    rows[0][1] = 2.0f * (x * y + z * w);
    rows[0][2] = 2.0f * (x * z - y * w);
    rows[0][3] = 0.0f;
    rows[1][0] = 2.0f * (x * y - z * w);
    rows[1][1] = 1.0f - 2.0f * (x * x + z * z);
    rows[1][2] = 2.0f * (y * z + x * w);
    rows[1][3] = 0.0f;
    rows[2][0] = 2.0f * (x * z + y * w);
    rows[2][1] = 2.0f * (y * z - x * w);
    rows[2][2] = 1.0f - 2.0f * (x * x + y * y);
    rows[2][3] = 0.0f;
}

}  // namespace

Mat34 Mat34::Identity() {
    // Whole rows, as Mat44::Identity.
    Mat34 r{{{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}}};
    return r;
}

Mat34 Mat34::FromQuat(const Quat& q) {
    Mat34 r;
    QuatRows(q, r.m);
    return r;
}

Vec4 Mat34::Transform(const Mat34& m, const Vec4& v) {
    return Vec4((v.x * m.m[0][0] + v.y * m.m[1][0]) + v.z * m.m[2][0],
                (v.x * m.m[0][1] + v.y * m.m[1][1]) + v.z * m.m[2][1],
                (v.x * m.m[0][2] + v.y * m.m[1][2]) + v.z * m.m[2][2], 0.0f);
}

// Each component is v's dot product with one row, which multiplies by the transpose. For a pure
// rotation this undoes Transform.
Vec4 Mat34::TransformTransposed(const Mat34& m, const Vec4& v) {
    return Vec4((v.x * m.m[0][0] + v.y * m.m[0][1]) + v.z * m.m[0][2],
                (v.x * m.m[1][0] + v.y * m.m[1][1]) + v.z * m.m[1][2],
                (v.x * m.m[2][0] + v.y * m.m[2][1]) + v.z * m.m[2][2], 0.0f);
}

void Mat34::Transpose(const Mat34& source) {
    // The copy keeps an in-place transpose from reading entries already overwritten. The fourth
    // column is neither copied nor cleared.
    const Mat34 s = source;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m[r][c] = s.m[c][r];
        }
    }
}

// With row vectors the product applies a first and then b. The fourth columns of both inputs are
// ignored.
void Mat34::Multiply(const Mat34& a, const Mat34& b) {
    Mat34 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[i][j] = (a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j]) + a.m[i][2] * b.m[2][j];
        }
        r.m[i][3] = 0.0f;
    }
    *this = r;
}

void Mat44::Set(float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7,
                float v8, float v9, float v10, float v11, float v12, float v13, float v14,
                float v15) {
    const float values[16] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15};
    for (int k = 0; k < 16; ++k) {
        // The values arrive column by column: v7 goes to m[3][1], since 7 % 4 = 3 and 7 / 4 = 1,
        // so a translation is passed as v3, v7 and v11.
        m[k % 4][k / 4] = values[k];
    }
}

Mat44 Mat44::FromQuatTranslation(const Quat& q, float x, float y, float z) {
    Mat44 r;
    float rows[3][4];
    QuatRows(q, rows);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = rows[i][j];
        }
    }
    r.SetRow(3, Vec4(x, y, z, 1.0f));
    return r;
}

Mat44 Mat44::Translation(float x, float y, float z) {
    Mat44 r = Identity();
    r.SetRow(3, Vec4(x, y, z, 1.0f));
    return r;
}

Mat44 Mat44::RotationZ(float angle) {
    const float c = CosApprox(angle);
    const float s = SinApprox(angle);
    Mat44 r = Identity();
    r.SetRow(0, Vec4(c, s, 0.0f, 0.0f));
    r.SetRow(1, Vec4(-s, c, 0.0f, 0.0f));
    return r;
}

// The camera's axes go into the columns, which makes the 3 x 3 part the inverse of its rotation,
// and row 3 then takes the eye to the origin. The target must differ from the eye and up must not
// be parallel to the view direction, or the axes have no direction.
Mat44 Mat44::LookAtLH(const Vec4& eye, const Vec4& target, const Vec4& up) {
    Vec4 forward;
    forward.SubXyz(target, eye);
    forward.NormaliseXyz(forward);
    Vec4 right;
    right.Cross(up, forward);
    right.NormaliseXyz(right);
    Vec4 cameraUp;
    // Needs no normalising: forward and right are perpendicular and of unit length.
    cameraUp.Cross(forward, right);
    Mat44 r;
    r.SetRow(0, Vec4(right.x, cameraUp.x, forward.x, 0.0f));
    r.SetRow(1, Vec4(right.y, cameraUp.y, forward.y, 0.0f));
    r.SetRow(2, Vec4(right.z, cameraUp.z, forward.z, 0.0f));
    r.SetRow(3, Vec4(-Vec4::DotXyz(right, eye), -Vec4::DotXyz(cameraUp, eye),
                     -Vec4::DotXyz(forward, eye), 1.0f));
    return r;
}

Mat44 Mat44::PerspectiveFovLH(float horizontalFov, float aspect, float nearPlane, float farPlane) {
    const float half = horizontalFov * 0.5f;
    const float xScale = CosApprox(half) / SinApprox(half);
    // Depth runs from 0 at the near plane to 1 at the far plane after division by w, which m[2][3]
    // sets to z. With planes 1 and 101 the scale is 1.01, and z = 101 gives (102.01 - 1.01) / 101
    // = 1. The planes must differ.
    const float depthScale = farPlane / (farPlane - nearPlane);
    Mat44 r{};
    r.m[0][0] = xScale;
    r.m[1][1] = aspect * xScale;
    r.m[2][2] = depthScale;
    r.m[2][3] = 1.0f;
    r.m[3][2] = -nearPlane * depthScale;
    return r;
}

void Mat44::Transpose(const Mat44& source) {
    const Mat44 s = source;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            m[i][j] = s.m[j][i];
        }
    }
}

void Mat44::Invert(const Mat44& source) {
    const auto& a = source.m;
    // 2 x 2 minors of the upper and the lower two rows.
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    // s and c with the same index use the same two columns, so the determinant pairs s0 with c5,
    // s1 with c4 and so on, to cover all four columns.
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    const float determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The small term keeps a determinant of exactly 0 from dividing by zero; the factor is then
    // about 1e37, and no failure is reported. An ordinary determinant such as 1 is unchanged by
    // it.
    const float inverse = 1.0f / (determinant + 1e-37f);
    Mat44 r;
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inverse;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inverse;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inverse;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inverse;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inverse;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inverse;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inverse;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inverse;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inverse;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inverse;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inverse;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inverse;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inverse;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inverse;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inverse;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inverse;
    *this = r;
}

// Holds only for a rotation plus a translation: the transpose does not undo scale, and the
// source's fourth column is ignored. With a quarter turn about z and t = (5, 0, 0), row 3 becomes
// (0, 5, 0).
void Mat44::RigidInverse(const Mat44& source) {
    const Mat44 s = source;
    const Vec4 t = s.Row(3);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i][j] = s.m[j][i];
        }
        m[i][3] = 0.0f;
    }
    // The columns of R^T are R's rows, so component i of t x R^T is t . row i.
    SetRow(3, Vec4(-((t.x * s.m[0][0] + t.y * s.m[0][1]) + t.z * s.m[0][2]),
                   -((t.x * s.m[1][0] + t.y * s.m[1][1]) + t.z * s.m[1][2]),
                   -((t.x * s.m[2][0] + t.y * s.m[2][1]) + t.z * s.m[2][2]), 1.0f));
}

