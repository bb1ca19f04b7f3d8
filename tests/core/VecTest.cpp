/*
 * Checks Vec4 arithmetic against results worked out by hand, with most weight on w. The plain
 * operations treat w like the other components, while the Xyz forms set it to 0, with the one
 * exception noted in the test. All results go through ExpectVec, which compares the four
 * components, so a wrong w cannot hide behind a correct x, y and z.
 */
#include <gtest/gtest.h>

#include "core/Vec4.h"

namespace {

// EXPECT_FLOAT_EQ tolerates a few units in the last place, which rounded results such as 0.6 need.
void ExpectVec(const Vec4& v, float x, float y, float z, float w) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
    EXPECT_FLOAT_EQ(v.w, w);
}

TEST(VecTest, WOfEachOperation) {
    const Vec4 a(1.0f, 2.0f, 3.0f, 4.0f);
    const Vec4 b(10.0f, 20.0f, 30.0f, 40.0f);
    Vec4 r;
    r.Set(1.0f, 2.0f, 3.0f, 9.0f);
    ExpectVec(r, 1, 2, 3, 9);
    r.SetXyz(1.0f, 2.0f, 3.0f);
    ExpectVec(r, 1, 2, 3, 0);
    r.SetXyz1(1.0f, 2.0f, 3.0f);
    ExpectVec(r, 1, 2, 3, 1);
    r.AssignXyz(a);
    ExpectVec(r, 1, 2, 3, 0);
    r.Add(a, b);
    ExpectVec(r, 11, 22, 33, 44);
    r.AddInPlace(a);
    ExpectVec(r, 12, 24, 36, 48);
    r.AddXyz(a, b);
    ExpectVec(r, 11, 22, 33, 0);
    r = a;
    r.AddXyzInPlace(b);
    ExpectVec(r, 11, 22, 33, 0);
    r.Sub(b, a);
    ExpectVec(r, 9, 18, 27, 36);
    r.SubXyz(b, a);
    ExpectVec(r, 9, 18, 27, 0);
    // SubXyzInPlace keeps the object's w; SubXyz writes 0.
    r = b;
    r.SubXyzInPlace(a);
    ExpectVec(r, 9, 18, 27, 40);
    r = b;
    r.SubInPlace(a);
    ExpectVec(r, 9, 18, 27, 36);
    ExpectVec(a.Scale(2.0f), 2, 4, 6, 8);
    ExpectVec(a.ScaleXyz(2.0f), 2, 4, 6, 0);
    r = a;
    r.ScaleInPlace(3.0f);
    ExpectVec(r, 3, 6, 9, 12);
    r = a;
    r.ScaleXyzInPlace(3.0f);
    ExpectVec(r, 3, 6, 9, 0);
    // The old value of r plays no part: the result is 0.5 times b.
    r.ScaleBy(0.5f, b);
    ExpectVec(r, 5, 10, 15, 20);
    r.ScaleXyzBy(0.5f, b);
    ExpectVec(r, 5, 10, 15, 0);
    ExpectVec(a.NegateXyz(), -1, -2, -3, 0);
    ExpectVec(a.Negate(), -1, -2, -3, -4);
    // The dot product includes w: 10 + 40 + 90 + 160 = 300.
    EXPECT_FLOAT_EQ(Vec4::Dot(a, b), 300.0f);
}

TEST(VecTest, CrossProduct) {
    Vec4 r;
    r.Cross(Vec4(1, 0, 0, 5), Vec4(0, 1, 0, 7));
    ExpectVec(r, 0, 0, 1, 0);
    // 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
    r.Cross(Vec4(1, 2, 3, 0), Vec4(4, 5, 6, 0));
    ExpectVec(r, -3, 6, -3, 0);
    // In place: the inputs are read before the result is written.
    Vec4 a(1, 2, 3, 0);
    a.Cross(a, Vec4(4, 5, 6, 0));
    ExpectVec(a, -3, 6, -3, 0);
}

TEST(VecTest, Normalisation) {
    Vec4 r;
    r.NormaliseXyz(Vec4(3.0f, 0.0f, 4.0f, 9.0f));
    ExpectVec(r, 0.6f, 0.0f, 0.8f, 0.0f);
    // The length is taken from x, y and z alone, here 5, but w is divided by it too: 10 / 5 = 2.
    r.NormalisePlane(Vec4(3.0f, 0.0f, 4.0f, 10.0f));
    ExpectVec(r, 0.6f, 0.0f, 0.8f, 2.0f);
    EXPECT_FLOAT_EQ(Vec4(3.0f, 0.0f, 4.0f, 100.0f).LengthXyz(), 5.0f);
    // Zero length gives zero, not NaN.
    r.NormaliseXyz(Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    ExpectVec(r, 0, 0, 0, 0);
    r.NormalisePlane(Vec4(0.0f, 0.0f, 0.0f, 1.0f));
    ExpectVec(r, 0, 0, 0, 0);
}

TEST(VecTest, Interpolation) {
    const Vec4 a(0.0f, 10.0f, -4.0f, 1.0f);
    const Vec4 b(8.0f, 20.0f, 4.0f, 3.0f);
    // Each component is a + t * (b - a): x is 0 + 0.25 * 8 = 2 and w is 1 + 0.25 * 2 = 1.5.
    ExpectVec(a.Lerp(0.25f, b), 2.0f, 12.5f, -2.0f, 1.5f);
    ExpectVec(Vec4::LerpXyz(a, b, 0.25f), 2.0f, 12.5f, -2.0f, 0.0f);
    ExpectVec(a.Lerp(0.0f, b), 0.0f, 10.0f, -4.0f, 1.0f);
    ExpectVec(a.Lerp(1.0f, b), 8.0f, 20.0f, 4.0f, 3.0f);
}

}  // namespace
