#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/InstanceParams.h"
#include "core/Matrix.h"
#include "core/Random.h"
#include "kit/BitHash.h"

namespace {

void ExpectNearMatrix(const Mat44& a, const Mat44& b, float tolerance) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "[" << i << "][" << j << "]";
        }
    }
}

Quat UnitQuat(float x, float y, float z, float w) {
    Quat q;
    q.Normalise(Quat(x, y, z, w));
    return q;
}

TEST(MatrixTest, Mat34Basics) {
    Mat34 m;
    m.SetIdentity();
    EXPECT_EQ(m.Row(0).x, 1.0f);
    EXPECT_EQ(m.Row(1).y, 1.0f);
    EXPECT_EQ(m.Row(2).z, 1.0f);
    EXPECT_EQ(m.Row(2).w, 0.0f);
    m.SetRow(0, Vec4(1, 2, 3, 100));
    m.SetRow(1, Vec4(4, 5, 6, 200));
    m.SetRow(2, Vec4(7, 8, 9, 300));
    // v x M: v.x row0 + v.y row1 + v.z row2, w = 0.
    const Vec4 v = Mat34::Transform(m, Vec4(1, 0.5f, -1, 9));
    EXPECT_FLOAT_EQ(v.x, 1 + 2 - 7);
    EXPECT_FLOAT_EQ(v.y, 2 + 2.5f - 8);
    EXPECT_FLOAT_EQ(v.z, 3 + 3 - 9);
    EXPECT_EQ(v.w, 0.0f);
    const Vec4 t = Mat34::TransformTransposed(m, Vec4(1, 0, -1, 0));
    EXPECT_FLOAT_EQ(t.x, -2.0f);
    EXPECT_FLOAT_EQ(t.y, -2.0f);
    EXPECT_FLOAT_EQ(t.z, -2.0f);
    // Transpose keeps element 3 of each row, also in place.
    m.Transpose(m);
    EXPECT_EQ(m.m[0][1], 4.0f);
    EXPECT_EQ(m.m[1][0], 2.0f);
    EXPECT_EQ(m.m[2][0], 3.0f);
    EXPECT_EQ(m.m[0][3], 100.0f);
    EXPECT_EQ(m.m[2][3], 300.0f);
}

// Each component is (x m0 + y m1) + z m2: values where any other grouping rounds differently.
TEST(MatrixTest, Mat34TransformSumsInItsOrder) {
    Mat34 m;
    m.SetIdentity();
    m.SetRow(0, Vec4(1e8f, 1.0f, 1e8f, 0));
    m.SetRow(1, Vec4(-1e8f, 1e8f, 1.0f, 0));
    m.SetRow(2, Vec4(1.0f, -1e8f, -1e8f, 0));
    const Vec4 v = Mat34::Transform(m, Vec4(1, 1, 1, 0));
    EXPECT_EQ(v.x, 1.0f);  // (1e8 - 1e8) + 1; 1e8 + (-1e8 + 1) would be 0
    EXPECT_EQ(v.y, 0.0f);  // (1 + 1e8) - 1e8; 1 + (1e8 - 1e8) would be 1
    EXPECT_EQ(v.z, 0.0f);  // (1e8 + 1) - 1e8; (1e8 - 1e8) + 1 would be 1
}

TEST(MatrixTest, QuaternionRowsAgreeWithRotate) {
    LaggedFibRng rng;
    rng.Seed(11);
    for (int i = 0; i < 200; ++i) {
        const Quat q = UnitQuat(rng.NextFloat() - 0.5f, rng.NextFloat() - 0.5f,
                                rng.NextFloat() - 0.5f, rng.NextFloat() - 0.5f);
        const Mat34 r = Mat34::FromQuat(q);
        const Vec4 v(rng.NextFloat() * 4 - 2, rng.NextFloat() * 4 - 2, rng.NextFloat() * 4 - 2, 0);
        const Vec4 byMatrix = Mat34::Transform(r, v);
        const Vec4 byQuat = Quat::Rotate(v, q);
        EXPECT_NEAR(byMatrix.x, byQuat.x, 2e-5f);
        EXPECT_NEAR(byMatrix.y, byQuat.y, 2e-5f);
        EXPECT_NEAR(byMatrix.z, byQuat.z, 2e-5f);
        // The transposed product undoes the rotation.
        const Vec4 back = Mat34::TransformTransposed(r, byMatrix);
        EXPECT_NEAR(back.x, v.x, 2e-5f);
        EXPECT_NEAR(back.z, v.z, 2e-5f);
        const Mat44 full = Mat44::FromQuatTranslation(q, 1.0f, 2.0f, 3.0f);
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 4; ++col) {
                EXPECT_EQ(full.m[row][col], r.m[row][col]);
            }
        }
        EXPECT_EQ(full.m[3][0], 1.0f);
        EXPECT_EQ(full.m[3][2], 3.0f);
        EXPECT_EQ(full.m[3][3], 1.0f);
    }
}

TEST(MatrixTest, SetTakesValuesColumnByColumn) {
    Mat44 m;
    m.Set(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[0][1], 5.0f);
    EXPECT_EQ(m.m[0][2], 9.0f);
    EXPECT_EQ(m.m[0][3], 13.0f);
    EXPECT_EQ(m.m[3][0], 4.0f);
    EXPECT_EQ(m.m[3][3], 16.0f);
}

TEST(MatrixTest, ProductAppliesTheLeftMatrixFirst) {
    const Mat44 rotate = Mat44::RotationZ(kHalfPi);  // x -> y
    const Mat44 shift = Mat44::Translation(10.0f, 0.0f, 0.0f);
    Mat44 m;
    m.Multiply(rotate, shift);
    const Vec4 p = Mat44::TransformPoint(m, Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(p.x, 10.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    EXPECT_EQ(p.w, 1.0f);
    const Vec4 n = Mat44::TransformNormal(m, Vec4(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(n.x, 0.0f, 1e-6f);
    EXPECT_NEAR(n.y, 1.0f, 1e-6f);
    EXPECT_EQ(n.w, 0.0f);
    const Vec4 full = Mat44::Transform(m, Vec4(1.0f, 0.0f, 0.0f, 2.0f));
    EXPECT_NEAR(full.x, 20.0f, 1e-5f);
    EXPECT_EQ(full.w, 2.0f);
    // In place: either input may be the output.
    Mat44 inPlace = rotate;
    inPlace.Multiply(inPlace, shift);
    ExpectNearMatrix(inPlace, m, 0.0f);
    Mat44 t;
    t.Transpose(m);
    EXPECT_EQ(t.m[0][3], m.m[3][0]);
    EXPECT_EQ(t.m[2][1], m.m[1][2]);
}

TEST(MatrixTest, InverseUndoesTheTransform) {
    LaggedFibRng rng;
    rng.Seed(3);
    for (int i = 0; i < 50; ++i) {
        Mat44 m;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                m.m[r][c] = rng.NextFloat() * 2.0f - 1.0f + (r == c ? 3.0f : 0.0f);
            }
        }
        Mat44 inverse;
        inverse.Invert(m);
        Mat44 product;
        product.Multiply(m, inverse);
        ExpectNearMatrix(product, Mat44::Identity(), 2e-5f);
        inverse.Invert(inverse);  // in place
        ExpectNearMatrix(inverse, m, 2e-4f);
    }
    // A singular matrix gives large finite values instead of dividing by zero.
    Mat44 zero{};
    Mat44 inverse;
    inverse.Invert(zero);
    EXPECT_FALSE(std::isnan(inverse.m[0][0]));
}

TEST(MatrixTest, RigidInverseMatchesTheGeneralInverse) {
    const Mat44 m = Mat44::FromQuatTranslation(UnitQuat(0.3f, -0.2f, 0.6f, 0.7f), 5.0f, -2.0f, 8.0f);
    Mat44 rigid;
    rigid.RigidInverse(m);
    Mat44 general;
    general.Invert(m);
    ExpectNearMatrix(rigid, general, 1e-5f);
    EXPECT_EQ(rigid.m[3][3], 1.0f);
    EXPECT_EQ(rigid.m[0][3], 0.0f);
    rigid.RigidInverse(rigid);  // in place
    ExpectNearMatrix(rigid, m, 1e-5f);
}

TEST(MatrixTest, RotationZRows) {
    const Mat44 m = Mat44::RotationZ(0.5f);
    EXPECT_EQ(m.m[0][0], CosApprox(0.5f));
    EXPECT_EQ(m.m[0][1], SinApprox(0.5f));
    EXPECT_EQ(m.m[1][0], -SinApprox(0.5f));
    EXPECT_EQ(m.m[1][1], CosApprox(0.5f));
    EXPECT_EQ(m.m[2][2], 1.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST(MatrixTest, LeftHandedCamera) {
    // Camera at (0, 0, -10) looking at the origin with y up: the origin is 10 ahead.
    const Mat44 view = Mat44::LookAtLH(Vec4(0, 0, -10, 1), Vec4(0, 0, 0, 1), Vec4(0, 1, 0, 0));
    Vec4 p = Mat44::TransformPoint(view, Vec4(0, 0, 0, 1));
    EXPECT_NEAR(p.z, 10.0f, 1e-5f);
    // Left-handed: +x stays to the right when looking along +z.
    p = Mat44::TransformPoint(view, Vec4(1, 2, 0, 1));
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
    // Looking along +x from the origin: world +x is depth, world -z is to the right.
    const Mat44 side = Mat44::LookAtLH(Vec4(0, 0, 0, 1), Vec4(5, 0, 0, 1), Vec4(0, 1, 0, 0));
    p = Mat44::TransformPoint(side, Vec4(3, 0, -1, 1));
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);
    EXPECT_NEAR(p.z, 3.0f, 1e-5f);

    // Horizontal field of view pi/2, aspect 4/3: x scale 1, y scale 4/3; depth 0 at near and
    // 1 at far after the divide by w.
    const Mat44 projection = Mat44::PerspectiveFovLH(kHalfPi, 4.0f / 3.0f, 0.25f, 1000.0f);
    EXPECT_NEAR(projection.m[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(projection.m[1][1], 4.0f / 3.0f, 1e-6f);
    const Vec4 nearPoint = Mat44::Transform(projection, Vec4(0, 0, 0.25f, 1));
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-6f);
    const Vec4 farPoint = Mat44::Transform(projection, Vec4(0, 0, 1000.0f, 1));
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-6f);
    const Vec4 edge = Mat44::Transform(projection, Vec4(5, 0, 5, 1));
    EXPECT_NEAR(edge.x / edge.w, 1.0f, 1e-6f);
}

TEST(MatrixTest, InstanceParamsInit) {
    InstanceParams params;
    params.worldMatrix = Mat44::Translation(1, 2, 3);
    params.scale = Vec4(9, 9, 9, 9);
    params.textureVariant = 77;
    params.modelHandle = 0x1234;
    params.reserved = 0x5678;
    params.areaMask = 0;
    params.flags = 0x20;
    params.alpha = 0.5f;
    params.Init();
    EXPECT_EQ(params.scale.x, 1.0f);
    EXPECT_EQ(params.scale.z, 1.0f);
    EXPECT_EQ(params.scale.w, 0.0f);
    EXPECT_EQ(params.textureVariant, 0u);
    EXPECT_EQ(params.areaMask, 1u);
    // The caller's matrix and the word after the first stay as they were.
    EXPECT_EQ(params.worldMatrix.m[3][1], 2.0f);
    EXPECT_EQ(params.modelHandle, 0x1234);
    EXPECT_EQ(params.reserved, 0x5678);
    EXPECT_EQ(params.flags, 0x20u);
    EXPECT_EQ(params.alpha, 0.5f);
}

// The product's bits: each element is ((a0 b0 + a1 b1) + a2 b2) + a3 b3, so a large pair that
// cancels late loses the small term, and a product with the identity turns a negative zero
// positive. Random products over a wide range of magnitudes fold into one hash of their bits,
// taken when the product was still out of line.
TEST(MatrixTest, ProductKeepsItsSumOrderBitForBit) {
    Mat44 a{}, b = Mat44::Identity();
    a.SetRow(0, Vec4(1e8f, 1.0f, -1e8f, 0.0f));
    b.SetRow(1, Vec4(1.0f, 0.0f, 0.0f, 0.0f));
    b.SetRow(2, Vec4(1.0f, 0.0f, 0.0f, 0.0f));
    Mat44 r;
    r.Multiply(a, b);
    EXPECT_EQ(r.m[0][0], 0.0f);  // (1e8 + 1) rounds to 1e8 before -1e8 is added
    Mat44 signedZeros = Mat44::Identity();
    signedZeros.m[0][1] = -0.0f;
    r.Multiply(Mat44::Identity(), signedZeros);
    EXPECT_FALSE(std::signbit(r.m[0][1]));

    LaggedFibRng rng;
    rng.Seed(11);
    BitHash hash;
    for (int i = 0; i < 200; ++i) {
        Mat44 x, y;
        for (int e = 0; e < 16; ++e) {
            const float scale = std::ldexp(1.0f, int(rng.Next() % 40) - 20);
            x.m[e / 4][e % 4] = (rng.NextFloat() * 2.0f - 1.0f) * scale;
            y.m[e / 4][e % 4] = (rng.NextFloat() * 2.0f - 1.0f) * (e % 5 == 0 ? 1.0f : scale);
        }
        Mat44 p;
        p.Multiply(x, y);
        x.Multiply(x, y);  // in place gives the same bits
        for (int e = 0; e < 16; ++e) {
            uint32_t bits, again;
            std::memcpy(&bits, &p.m[e / 4][e % 4], 4);
            std::memcpy(&again, &x.m[e / 4][e % 4], 4);
            ASSERT_EQ(bits, again);
            hash.Word(bits);
        }
    }
    EXPECT_EQ(hash.value, 12783577230521147699ull);
}

}  // namespace
