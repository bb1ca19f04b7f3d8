// The measured corner geometry of an aim blend and the phases it gives a target: a target
// straight ahead is the neutral pose, a corner's own direction is that corner in full, half
// way is half, and corners that do not turn the bone give phase 0 rather than NaN.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/AimBlendCorners.h"

namespace {

constexpr float kCorner = 0.5235988f;  // 30 degrees

// A bone at (0.1, 1.6, 0) turned by the rotation q, then moved one unit along its own z. (The
// reference frame drops the origin's z, so a bone at z 0 is measured from its own origin.)
Mat44 Moved(const Quat& q) {
    Mat44 m = Mat44::FromQuatTranslation(q, 0.1f, 1.6f, 0.0f);
    Mat44 step = Mat44::Translation(0.0f, 0.0f, 1.0f);
    Mat44 out;
    out.Multiply(step, m);
    return out;
}

Quat About(float x, float y, float z, float angle) {
    return Quat(x * std::sin(angle / 2), y * std::sin(angle / 2), z * std::sin(angle / 2), std::cos(angle / 2));
}

// Up and down turn about x, left and right about y, each by its angle.
AimCorners Measured(float up = kCorner, float down = kCorner, float left = kCorner, float right = kCorner) {
    const Mat44 moved[AimCorners::kSettingCount] = {Moved(Quat::Identity()), Moved(About(1, 0, 0, -up)),
                                                    Moved(About(1, 0, 0, down)), Moved(About(0, 1, 0, left)),
                                                    Moved(About(0, 1, 0, -right))};
    AimCorners corners;
    corners.Measure(moved);
    return corners;
}

// The direction of angle a up (pitch) and b towards the left corner (yaw).
Vec4 Toward(float pitch, float yaw) {
    return Vec4(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch), 0.0f);
}

TEST(AimBlendCorners, MeasureFindsAheadTheCornersAndTheirAngles) {
    const AimCorners c = Measured(kCorner, kCorner, 0.4f, kCorner);
    EXPECT_NEAR(c.ahead.z, 1.0f, 1e-5f);
    EXPECT_NEAR(c.direction[kAimUp].y, std::sin(kCorner), 1e-5f);
    EXPECT_NEAR(c.direction[kAimDown].y, -std::sin(kCorner), 1e-5f);
    EXPECT_NEAR(c.direction[kAimLeft].x, std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(c.angle[kAimLeft], 0.4f, 1e-4f);
    for (int x = 0; x < kAimCornerCount; ++x) {
        EXPECT_NEAR(c.frame[x].Row(1).LengthXyz(), 1.0f, 1e-5f) << x;
        EXPECT_NEAR(Vec4::DotXyz(c.frame[x].Row(1), c.ahead), 0.0f, 1e-5f) << x;
    }
}

TEST(AimBlendCorners, PhasesByQuadrant) {
    const AimCorners c = Measured();
    const struct {
        float pitch, yaw;
        int vertical;
        float verticalAmount;
        int horizontal;
        float horizontalAmount;
    } cases[] = {
        {0.0f, 0.0f, 1, 0.0f, 1, 0.0f},               // straight ahead: the neutral pose
        {kCorner, 0.0f, 0, 1.0f, -1, 0.0f},           // the up corner itself
        {-kCorner / 2, 0.0f, 1, 0.5f, -1, 0.0f},      // half way down
        {0.0f, kCorner / 2, -1, 0.0f, 0, 0.5f},       // half way left
        {0.0f, -kCorner, -1, 0.0f, 1, 1.0f},          // the right corner
        {kCorner * 2, 0.0f, 0, 1.0f, -1, 0.0f},       // past the corner: clamped
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << k.pitch << " yaw " << k.yaw);
        const AimPhases p = c.Phases(Toward(k.pitch, k.yaw));
        if (k.verticalAmount > 0.0f) {
            EXPECT_EQ(p.vertical, k.vertical);
        }
        if (k.horizontalAmount > 0.0f) {
            EXPECT_EQ(p.horizontal, k.horizontal);
        }
        EXPECT_NEAR(p.verticalAmount, k.verticalAmount, 2e-3f);
        EXPECT_NEAR(p.horizontalAmount, k.horizontalAmount, 2e-3f);
    }
}

TEST(AimBlendCorners, CornersThatDoNotTurnTheBoneGivePhaseZeroNotNaN) {
    // Missing corner clips leave the bone where the neutral pose has it: every angle is 0.
    const AimCorners c = Measured(0.0f, 0.0f, 0.0f, 0.0f);
    for (int x = 0; x < kAimCornerCount; ++x) EXPECT_EQ(c.angle[x], 0.0f) << x;
    for (const Vec4& v : {Toward(0.3f, 0.2f), Toward(-0.4f, -0.1f), Toward(0.0f, 0.0f)}) {
        const AimPhases p = c.Phases(v);
        EXPECT_EQ(p.verticalAmount, 0.0f);
        EXPECT_EQ(p.horizontalAmount, 0.0f);
    }
    // A cosine rounded just past 1 stays a number.
    const AimCorners good = Measured();
    const float phase = good.Phase(Vec4(1.0000001f, 0.0f, 0.0f, 0.0f), 0.0f, kAimUp, good.angle[kAimUp]);
    EXPECT_EQ(phase, 0.0f);
}

TEST(AimBlendCorners, ReferenceInverseDropsTheOriginsDepth) {
    const Mat44 m = Mat44::Translation(1.0f, 2.0f, 3.0f);
    const Mat44 r = AimReferenceInverse(m);
    const Vec4 o = Mat44::TransformPoint(r, Vec4(1.0f, 2.0f, 5.0f, 1.0f));
    EXPECT_FLOAT_EQ(o.x, 0.0f);
    EXPECT_FLOAT_EQ(o.y, 0.0f);
    EXPECT_FLOAT_EQ(o.z, 5.0f) << "the origin moved back to z 0 before inverting";
}

}  // namespace
