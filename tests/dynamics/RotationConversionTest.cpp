/*
 * Checks the conversion of a matrix into a quaternion against matrices built independently from
 * known quaternions. One test feeds exact cases, including matrices that are not rotations and
 * must give the identity; the other sends random rotations there and back. Comparison is exact
 * where the answer is fixed and up to sign where q and -q mean the same rotation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/Matrix.h"
#include "core/Quat.h"

namespace {

// Rows are the images of the axes (row convention), built from q in double precision.
Mat44 RotationOf(double x, double y, double z, double w, float tx = 0, float ty = 0, float tz = 0) {
    Mat44 m = Mat44::Identity();
    const double r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
        {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
        {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
    };
    // Rounded to float only here. For the half turn about y, (0, 1, 0, 0), the rows come out as
    // (-1, 0, 0), (0, 1, 0) and (0, 0, -1).
    for (int i = 0; i < 3; ++i) m.SetRow(i, Vec4(float(r[i][0]), float(r[i][1]), float(r[i][2]), 0));
    m.SetRow(3, Vec4(tx, ty, tz, 1));
    return m;
}

void ExpectExact(const Quat& q, float x, float y, float z, float w) {
    EXPECT_EQ(q.x, x);
    EXPECT_EQ(q.y, y);
    EXPECT_EQ(q.z, z);
    EXPECT_EQ(q.w, w);
}

}  // namespace

TEST(RotationConversion, OnlyProperRotationsConvert) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mat44 scaled = RotationOf(0, 0.6, 0, 0.8);
    for (int r = 0; r < 3; ++r) scaled.SetRow(r, scaled.Row(r).Scale(2.0f));
    Mat44 mirrored = RotationOf(0, 0.6, 0, 0.8);
    // The rows stay perpendicular and of unit length; only the handedness is wrong, with
    // determinant -1.
    mirrored.SetRow(2, mirrored.Row(2).Scale(-1.0f));
    Mat44 notANumber = Mat44::Identity();
    notANumber.m[1][1] = nan;
    Mat44 sheared = Mat44::Identity();
    // Rows 0 and 1 now have a dot product of 0.01, while row 1's length is only about 0.00005 too
    // large, so the angle gives it away rather than the length.
    sheared.m[1][0] = 0.01f;
    struct Case {
        const char* name;
        Mat44 m;
        Quat expected;
    };
    // The half turns have w = 0 and trace -1, so dividing by a w taken from the trace would fail
    // there.
    const Case cases[] = {
        {"identity", Mat44::Identity(), Quat(0, 0, 0, 1)},
        {"half turn about y", RotationOf(0, 1, 0, 0, 3, 4, 5), Quat(0, 1, 0, 0)},
        {"half turn about x", RotationOf(1, 0, 0, 0), Quat(1, 0, 0, 0)},
        {"half turn about z", RotationOf(0, 0, 1, 0), Quat(0, 0, 1, 0)},
        {"scaled by 2", scaled, Quat(0, 0, 0, 1)},
        {"mirrored", mirrored, Quat(0, 0, 0, 1)},
        {"NaN", notANumber, Quat(0, 0, 0, 1)},
        {"sheared", sheared, Quat(0, 0, 0, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from values no case expects, so a component left unwritten shows up.
        Quat q(7, 7, 7, 7);
        Quat& answered = q.FromMatrix(c.m);
        EXPECT_EQ(&answered, &q);
        ExpectExact(q, c.expected.x, c.expected.y, c.expected.z, c.expected.w);
    }
}

TEST(RotationConversion, RandomRotationsRoundTripUpToSign) {
    // The fixed seed gives the same sequence on every run, so a failing index can be repeated.
    std::mt19937 rng(1234);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int i = 0; i < 2000; ++i) {
        double x = g(rng), y = g(rng), z = g(rng), w = g(rng);
        // Every fourth case near a half turn, where the trace is negative.
        if (i % 4 == 0) w *= 0.01;
        // Normalised after w was shrunk, so the input is a unit quaternion in those cases too.
        const double len = std::sqrt(x * x + y * y + z * z + w * w);
        x /= len, y /= len, z /= len, w /= len;
        Quat q;
        q.FromMatrix(RotationOf(x, y, z, w, float(i), -1e4f, 0.5f));
        // Brings the answer to the same side as the input: a negative dot product means that -q
        // was returned.
        const double sign = (q.x * x + q.y * y + q.z * z + q.w * w) < 0 ? -1.0 : 1.0;
        ASSERT_NEAR(sign * q.x, x, 2e-4) << i;
        ASSERT_NEAR(sign * q.y, y, 2e-4) << i;
        ASSERT_NEAR(sign * q.z, z, 2e-4) << i;
        ASSERT_NEAR(sign * q.w, w, 2e-4) << i;
        // The translation row never matters.
        Quat same;
        same.FromMatrix(RotationOf(x, y, z, w));
        // Exact, because the translation must not enter the arithmetic at all, not even as
        // rounding.
        ExpectExact(same, q.x, q.y, q.z, q.w);
    }
}
