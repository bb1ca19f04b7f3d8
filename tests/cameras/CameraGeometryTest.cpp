/*
 * Checks the camera maths and the ray probes against results worked out by hand. The matrix tests
 * compare single rows, with CrossOf giving the axis that a right-handed basis must have. The
 * CameraProbes tests share a fixture whose scene supplies the physics world, while
 * CameraProbesWithoutWorld stays outside it because it needs no world to exist.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cameras/CameraGeometry.h"
#include "cameras/kit/CameraKit.h"
#include "core/PlatformInfo.h"
#include "physics/PhysQuery.h"

namespace {

// A tolerance of 0 asks for exact equality, as the look-at test does for the eye.
void ExpectRowNear(const Mat44& m, int r, const Vec4& v, float tolerance = 1e-6f) {
    EXPECT_NEAR(m.m[r][0], v.x, tolerance) << "row " << r;
    EXPECT_NEAR(m.m[r][1], v.y, tolerance) << "row " << r;
    EXPECT_NEAR(m.m[r][2], v.z, tolerance) << "row " << r;
    EXPECT_NEAR(m.m[r][3], v.w, tolerance) << "row " << r;
}

// The order counts: swapping a and b negates the result.
Vec4 CrossOf(const Vec4& a, const Vec4& b) {
    Vec4 c;
    c.Cross(a, b);
    return c;
}

// A camera turned by angle about y and pitched about x, at eye.
Mat44 Turned(float yaw, float pitch, const Vec4& eye) {
    Mat44 yawed = KitPlace(0, 0, 0, Vec4(0, 1, 0, 0), yaw);
    Mat44 m;
    m.Multiply(KitPlace(0, 0, 0, Vec4(1, 0, 0, 0), pitch), yawed);
    // The eye is written after the product, so neither turn moves it.
    m.SetRow(3, eye);
    return m;
}

}  // namespace

TEST(CameraGeometry, BlendCameraMatrixEndsAreTheInputsWithRowZeroRebuilt) {
    Mat44 from = Turned(0.3f, 0.2f, Vec4(1, 2, 3, 1));
    Mat44 to = Turned(-1.1f, -0.4f, Vec4(-5, 7, 9, 1));
    // Row 0 of the inputs is never read.
    from.SetRow(0, Vec4(9, 9, 9, 9));
    // The two false rows differ, so a result that used either of them would miss the cross product
    // checked in the loop.
    to.SetRow(0, Vec4(-4, 0, 2, 0));
    for (float t : {0.0f, 1.0f}) {
        const Mat44& source = t == 0.0f ? from : to;
        Mat44 out;
        BlendCameraMatrix(&out, from, to, t, 1, 2);
        for (int r : {1, 2, 3}) ExpectRowNear(out, r, source.Row(r));
        ExpectRowNear(out, 0, CrossOf(source.Row(1), source.Row(2)));
    }
    // Half way: the up and back axes and the eye are mixed, the right axis derived.
    Mat44 half;
    // Neither input is turned, so row 0 must come out as y cross z, which is (1, 0, 0), and the
    // eye is the mean of (0, 0, 0) and (4, 2, 0).
    BlendCameraMatrix(&half, Turned(0, 0, Vec4(0, 0, 0, 1)), Turned(0, 0, Vec4(4, 2, 0, 1)), 0.5f, 1, 2);
    ExpectRowNear(half, 3, Vec4(2, 1, 0, 1));
    ExpectRowNear(half, 0, Vec4(1, 0, 0, 0));
}

TEST(CameraGeometry, CompleteBasisKeepsTheDirectionOfRowA) {
    Mat44 m = Mat44::Identity();
    // Rows 1 and 2 are neither unit length nor perpendicular: their dot product is 0.2 + 1.0 =
    // 1.2. Row 1 may only be scaled, by 1/sqrt(5), so row 2 has to give way, and row 3 must stay
    // untouched.
    m.SetRow(1, Vec4(0.0f, 2.0f, 1.0f, 0.0f));
    m.SetRow(2, Vec4(0.3f, 0.1f, 1.0f, 0.0f));
    m.SetRow(3, Vec4(7, 8, 9, 1));
    CompleteBasis(&m, 1, 2);
    const float s = 1.0f / std::sqrt(5.0f);
    ExpectRowNear(m, 1, Vec4(0.0f, 2.0f * s, s, 0.0f));
    ExpectRowNear(m, 3, Vec4(7, 8, 9, 1));
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(m.Row(a).Length(), 1.0f, 1e-6f);
        for (int b = a + 1; b < 3; ++b) EXPECT_NEAR(Vec4::Dot(m.Row(a), m.Row(b)), 0.0f, 1e-6f);
    }
    // Right-handed: row 2 = row 0 x row 1.
    ExpectRowNear(m, 2, CrossOf(m.Row(0), m.Row(1)));
}

TEST(CameraGeometry, MakeLookAtMatrixAtTheSameHeightIsLevel) {
    Mat44 m;
    const Vec4 eye(1, 2, 3, 1);
    MakeLookAtMatrix(&m, eye, Vec4(4, 2, 7, 1), Vec4(0, 1, 0, 0));
    // Compared exactly: with eye and target at the same height, the up axis must carry no rounding
    // error.
    EXPECT_EQ(m.Row(1).x, 0.0f);
    EXPECT_EQ(m.Row(1).y, 1.0f);
    EXPECT_EQ(m.Row(1).z, 0.0f);
    EXPECT_EQ(m.Row(1).w, 0.0f);
    // The target lies (3, 0, 4) from the eye, a distance of 5. Row 2 points back from target to
    // eye, hence -3/5 and -4/5, and row 0 is up cross row 2.
    ExpectRowNear(m, 2, Vec4(-0.6f, 0.0f, -0.8f, 0.0f));
    ExpectRowNear(m, 0, Vec4(-0.8f, 0.0f, 0.6f, 0.0f));
    ExpectRowNear(m, 3, eye, 0.0f);
}

TEST(CameraGeometry, VectorAngleIsSignedByTheTurnAboutY) {
    struct Case {
        Vec4 a, b;
        float length, angle;
    };
    // The cases allow an error of only 1e-6, so they use the approximation's own quarter turn,
    // which need match kHalfPi only to 1e-3.
    const float quarter = AcosApprox(0.0f);
    EXPECT_NEAR(quarter, kHalfPi, 1e-3f);
    // The length is that of b, with w counted: (0, 0, 3, 4) gives 5 although a has length 1.
    // Turning from x to z is positive, from z to x negative.
    const Case cases[] = {
        {Vec4(0, 0, -2, 0), Vec4(0, 0, -2, 0), 2.0f, 0.0f},
        {Vec4(1, 0, 0, 0), Vec4(0, 0, 1, 0), 1.0f, quarter},
        {Vec4(0, 0, 1, 0), Vec4(1, 0, 0, 0), 1.0f, -quarter},
        {Vec4(1, 0, 0, 0), Vec4(0, 0, 3, 4), 5.0f, quarter},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output that is never written fails.
        float length = -1, angle = -1;
        VectorAngle(c.a, c.b, &length, &angle);
        EXPECT_FLOAT_EQ(length, c.length);
        EXPECT_NEAR(angle, c.angle, 1e-6f);
    }
}

TEST(CameraGeometry, ResetViewRecordFollowsTheDisplayAspect) {
    PlatformInfo info;
    ServiceTable::Set(ServiceId::PlatformInfo, &info);
    for (int aspect : {2, 1, 0}) {
        info.SetDisplayAspect(aspect);
        LoggingHolder holder;
        CameraViewRecord record;
        record.matrix.SetRow(3, Vec4(1, 1, 1, 1));
        record.motionBlur = 3.0f;
        record.timeScale = 0.5f;
        record.viewMode = {&holder, 4};
        record.blendInMode = {&holder, 1};
        record.blendOutMode = {&holder, 1};
        record.Reset();
        // Compares the bytes, so even a negative zero in the matrix would fail.
        EXPECT_EQ(std::memcmp(record.matrix.m, Mat44::Identity().m, sizeof record.matrix.m), 0);
        EXPECT_EQ(record.fieldOfView, aspect == 2 ? 1.308f : 1.04f);
        EXPECT_EQ(record.motionBlur, 0.0f);
        EXPECT_EQ(record.timeScale, 1.0f);
        for (const ViewModeRequest* r : {&record.viewMode, &record.blendInMode, &record.blendOutMode}) {
            EXPECT_EQ(r->holder, nullptr);
            EXPECT_EQ(r->mode, 0);
        }
    }
    // info is a local of this test, so the table must not keep its address.
    ServiceTable::Clear(ServiceId::PlatformInfo);
}

class CameraProbes : public testing::Test {
protected:
    CameraScene scene;
};

TEST_F(CameraProbes, RayEndPointStopsAtTheFirstHitAndNotAtAll) {
    PhysBody* box = scene.Add(kUnitBoxShape, 5, 0, 0);
    Vec4 out;
    // Length 0 casts nothing, even from inside the box.
    RayEndPoint(&out, Vec4(5, 0, 0, 1), Vec4(1, 0, 0, 0), 0.0f, nullptr, 2, 1, 0.0f);
    EXPECT_EQ(out.x, 5.0f);
    EXPECT_EQ(out.w, 1.0f);
    // The box around x = 5 has its near face at x = 4, so the ray of length 10 stops there.
    RayEndPoint(&out, Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), 10.0f, nullptr, 2, 1, 0.0f);
    EXPECT_FLOAT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.w, 1.0f);
    // The tag's body is not seen; nothing else is hit: the far end.
    RayEndPoint(&out, Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), 10.0f, box, 2, 1, 0.0f);
    EXPECT_FLOAT_EQ(out.x, 10.0f);
    EXPECT_FLOAT_EQ(RayHitDistance(Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), 10.0f, nullptr, 2, 1, 0.0f), 4.0f);
    EXPECT_FLOAT_EQ(RayHitDistance(Vec4(0, 0, 0, 1), Vec4(-1, 0, 0, 0), 10.0f, nullptr, 2, 1, 0.0f), 10.0f);
    // A mask the body's categories do not share lets the ray through.
    EXPECT_FLOAT_EQ(RayHitDistance(Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), 10.0f, nullptr, 0x10, 1, 0.0f), 10.0f);
}

TEST_F(CameraProbes, FindBodyAtPointFindsOnlyAnEnclosingBody) {
    PhysBody* box = scene.Add(kUnitBoxShape, 5, 0, 0);
    EXPECT_EQ(FindBodyAtPoint(Vec4(5.2f, 0.3f, 0, 1), nullptr, 2, 1, 0.0f), box);
    EXPECT_EQ(FindBodyAtPoint(Vec4(5.2f, 0.3f, 0, 1), box, 2, 1, 0.0f), nullptr);
    EXPECT_EQ(FindBodyAtPoint(Vec4(0, 0, 0, 1), nullptr, 2, 1, 0.0f), nullptr);
    // Half a unit below the box: the upward ray hits it, but not at distance 0.
    EXPECT_EQ(FindBodyAtPoint(Vec4(5, -1.5f, 0, 1), nullptr, 2, 1, 0.0f), nullptr);
}

TEST(CameraProbesWithoutWorld, AnswerNothingHit) {
    // If an earlier test left a world behind, the checks below would test something else, so the
    // test stops here.
    ASSERT_EQ(g_phys.world, nullptr);
    EXPECT_EQ(RayHitDistance(Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), 3.0f, nullptr, 2, 1, 0.0f), 3.0f);
    EXPECT_EQ(FindBodyAtPoint(Vec4(0, 0, 0, 1), nullptr, 2, 1, 0.0f), nullptr);
}

TEST(CameraVectors, FourComponentLengthAndNormalise) {
    // 1 + 4 + 4 + 16 = 25, so the length is 5 and w becomes 4/5.
    Vec4 v(1, 2, 2, 4);
    EXPECT_FLOAT_EQ(v.Length(), 5.0f);
    Vec4 n;
    n.Normalise(v);
    EXPECT_FLOAT_EQ(n.w, 0.8f);
    EXPECT_FLOAT_EQ(n.Length(), 1.0f);
    // A zero vector must give zeros, not the NaN of a division by zero. n still holds the earlier
    // result, so it must also be overwritten.
    n.Normalise(Vec4(0, 0, 0, 0));
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.w, 0.0f);
}
