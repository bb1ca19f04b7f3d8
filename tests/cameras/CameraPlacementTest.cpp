#include <gtest/gtest.h>

#include <cmath>

#include "cameras/CameraPlacement.h"
#include "cameras/kit/CameraKit.h"
#include "core/Random.h"

namespace {

const Vec4 kUp(0, 1, 0, 0);

float Dist(const Vec4& a, const Vec4& b) {
    Vec4 d;
    d.Sub(a, b);
    return d.Length();
}

class CameraPlacementTest : public testing::Test {
protected:
    // The jitter and the first side that the next PlaceCameraClear will draw.
    void PeekDraws(uint32_t seed, float* jitter, float* firstSide) {
        SetFastRandomSeedForTesting(seed);
        *jitter = FastRandomFloat() * 0.34906587f;
        *firstSide = FastRandomFloat() < 0.5f ? 1.0f : -1.0f;
        SetFastRandomSeedForTesting(seed);
    }
    // A wall square to x whose face nearest the origin is at x = face.
    PhysBody* WallAcrossX(float face, float z = 0.0f) { return scene.Add(kWallShape, face + 0.5f, 0, z); }

    CameraServices services;
    CameraScene scene;
};

}  // namespace

TEST_F(CameraPlacementTest, AtRestTheFirstRingOnTheFirstSideWinsAroundTheFacing) {
    // At rest, and slower than 2.4 across the facing: both searched around the facing.
    for (uint32_t seed : {1u, 2u, 5u}) {
        float jitter, side;
        PeekDraws(seed, &jitter, &side);
        const Vec4 s(3, 1, 4, 1);
        Vec4 eye;
        PlaceCameraClear(&eye, s, Vec4(0, 0, 1, 0), Vec4(seed == 1u ? 0.0f : 2.3f, 0, 0, 0), 10.0f, nullptr, 1);
        // The line from the aim point to the first candidate is clear: the eye is the candidate.
        const float theta = side * (0.08726647f + jitter);
        // Side axis = up x facing = (1, 0, 0).
        EXPECT_NEAR(eye.x, 3.0f + 10.0f * SinApprox(theta), 1e-4f) << seed;
        EXPECT_NEAR(eye.z, 4.0f + 10.0f * CosApprox(theta), 1e-4f) << seed;
        EXPECT_NEAR(eye.y, 1.0f, 1e-5f);
    }
}

TEST_F(CameraPlacementTest, AMovingSubjectIsSearchedAroundItsVelocity) {
    float jitter, side;
    PeekDraws(3, &jitter, &side);
    const Vec4 s(0, 0, 0, 1);
    Vec4 eye;
    PlaceCameraClear(&eye, s, Vec4(1, 0, 0, 0), Vec4(0, 0, 2.4f, 0), 10.0f, nullptr, 1);
    // Aim 2 x 2.4 ahead along V, moved back by 0.5: (0, 0, 4.3); the eye is the candidate.
    const float theta = side * (0.08726647f + jitter);
    EXPECT_NEAR(eye.x, 10.0f * SinApprox(theta), 1e-4f);
    EXPECT_NEAR(eye.z, 10.0f * CosApprox(theta), 1e-4f);
}

TEST_F(CameraPlacementTest, TheStartIsLiftedAboveGroundAndWaterBeforeAnyRay) {
    struct Case {
        float ground, water, expected;
    };
    const Case cases[] = {
        {3.0f, -100.0f, 3.5f}, {3.0f, 5.0f, 5.5f}, {7.0f, 5.0f, 7.5f}, {kNoGroundHeight, -100.0f, 1.0f}};
    for (const Case& c : cases) {
        services.ground = c.ground;
        services.SetWater(c.water, -100, 100, -100, 100);
        Vec4 eye;
        PlaceCameraClear(&eye, Vec4(0, 1, 0, 1), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 0), 10.0f, nullptr, 0);
        EXPECT_NEAR(eye.y, c.expected, 1e-5f) << c.ground << " " << c.water;
    }
}

TEST_F(CameraPlacementTest, FitCameraDistanceKeepsHalfAUnitFromObstaclesAndTheWater) {
    WallAcrossX(0.3f, 0.0f);
    Vec4 u;
    float length = -1;
    // An obstacle 0.3 out rejects the direction.
    EXPECT_FALSE(FitCameraDistance(&u, &length, Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), 20.0f, nullptr, 383));

    // An obstacle that the 0.2 sweep meets 10 out: 9.5 after one pass, confirmed by the next.
    CameraScene far;
    far.Add(kWallShape, 10.2f + 0.5f, 0, 40);
    EXPECT_TRUE(FitCameraDistance(&u, &length, Vec4(0, 0, 40, 1), Vec4(1, 0, 0, 0), 20.0f, nullptr, 383));
    EXPECT_NEAR(length, 9.5f, 1e-4f);
    EXPECT_NEAR(length / 20.0f, 0.475f, 1e-5f);

    // Dipping into the water area: cut where it reaches the plane + 0.5.
    services.SetWater(0.0f, 100, 200, -50, 50);
    const float r = std::sqrt(0.5f);
    EXPECT_TRUE(FitCameraDistance(&u, &length, Vec4(100, 5, 80, 1), Vec4(r, -r, 0, 0), 20.0f, nullptr, 383));
    EXPECT_NEAR(length, 20.0f, 1e-5f);  // outside the area (z 80): the full length
    EXPECT_TRUE(FitCameraDistance(&u, &length, Vec4(100, 5, 0, 1), Vec4(r, -r, 0, 0), 20.0f, nullptr, 383));
    EXPECT_NEAR(length, 4.5f / r, 1e-4f);
    // A start under the plane + 0.5 in the area never fits.
    EXPECT_FALSE(FitCameraDistance(&u, &length, Vec4(150, 0.4f, 0, 1), Vec4(0, 1, 0, 0), 20.0f, nullptr, 383));
}

TEST_F(CameraPlacementTest, RayEndPointWithWaterStopsAtSolidsAndTheRaisedSea) {
    services.SetWater(0.0f, 0, 100, -50, 50);
    Vec4 out;
    // Down into the area: stops at 0.5.
    RayEndPointWithWater(&out, Vec4(10, 10, 0, 1), Vec4(0, -1, 0, 0), 20, nullptr, 2, 20, 0.2f);
    EXPECT_NEAR(out.y, 0.5f, 1e-5f);
    // Outside the area it goes on.
    RayEndPointWithWater(&out, Vec4(-10, 10, 0, 1), Vec4(0, -1, 0, 0), 20, nullptr, 2, 20, 0.2f);
    EXPECT_NEAR(out.y, -10.0f, 1e-5f);
    // A start under the raised plane in the area goes nowhere.
    RayEndPointWithWater(&out, Vec4(10, 0.3f, 0, 1), Vec4(1, 0, 0, 0), 20, nullptr, 2, 20, 0.2f);
    EXPECT_EQ(out.x, 10.0f);
    // A solid before the water wins.
    scene.Add(kUnitBoxShape, 10, 3, 0);
    RayEndPointWithWater(&out, Vec4(10, 10, 0, 1), Vec4(0, -1, 0, 0), 20, nullptr, 2, 20, 0.0f);
    EXPECT_NEAR(out.y, 4.0f, 1e-5f);
}

TEST_F(CameraPlacementTest, MaskFollowsTheModeAndNoCandidateGivesTheAimPoint) {
    // A wall across the facing that only mask 383 sees.
    PhysBody* wall = WallAcrossX(2.5f);
    PhysBody::SetFlags(wall, 0x100);
    Vec4 eye;
    PlaceCameraClear(&eye, Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), Vec4(0, 0, 0, 0), 10.0f, nullptr, 1);
    EXPECT_GT(eye.x, 9.0f);
    PlaceCameraClear(&eye, Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), Vec4(0, 0, 0, 0), 10.0f, nullptr, 0);
    EXPECT_LT(eye.x, 2.5f);
    EXPECT_NEAR(Dist(eye, Vec4(0, 0, 0, 1)), 10.0f, 1e-3f);

    // A start inside a box that is not the body to ignore: every direction is blocked at once.
    CameraScene closed;
    PhysBody* other = closed.Add(kUnitBoxShape, 50, 0, 50);
    closed.Add(kUnitBoxShape, 0, 0, 0);
    for (float speed : {0.0f, 3.0f}) {
        // At rest the aim point is the start; moving, its ray is stopped at once by the box.
        PlaceCameraClear(&eye, Vec4(0.2f, 0, 0.1f, 1), Vec4(1, 0, 0, 0), Vec4(0, 0, speed, 0), 10.0f, other, 0);
        EXPECT_EQ(eye.x, 0.2f);
        EXPECT_EQ(eye.y, 0.0f);
        EXPECT_EQ(eye.z, 0.1f);
    }
    // Without a body to ignore, the enclosing box is found and ignored.
    PlaceCameraClear(&eye, Vec4(0.2f, 0, 0.1f, 1), Vec4(1, 0, 0, 0), Vec4(0, 0, 0, 0), 10.0f, nullptr, 0);
    EXPECT_NEAR(Dist(eye, Vec4(0.2f, 0, 0.1f, 1)), 10.0f, 1e-3f);
}

TEST_F(CameraPlacementTest, AVerticalDirectionStillGivesFiniteCandidates) {
    Vec4 eye;
    PlaceCameraClear(&eye, Vec4(0, 0, 0, 1), Vec4(0, 1, 0, 0), Vec4(0, 0, 0, 0), 10.0f, nullptr, 0);
    EXPECT_FALSE(std::isnan(eye.x) || std::isnan(eye.y) || std::isnan(eye.z));
    EXPECT_NEAR(Dist(eye, Vec4(0, 0, 0, 1)), 10.0f, 1e-3f);
}

TEST_F(CameraPlacementTest, PushClearAndRayCastWithWater) {
    WallAcrossX(0.2f, 0.0f);
    PushClearResult pushed;
    PushClear(&pushed, Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 0), 0.7f, nullptr);
    EXPECT_NEAR(pushed.point.x, -0.5f, 1e-5f);
    EXPECT_EQ(pushed.point.w, 1.0f);
    EXPECT_EQ(pushed.hit, 1);
    PushClear(&pushed, Vec4(0, 0, 0, 1), Vec4(-1, 0, 0, 0), 0.7f, nullptr);
    EXPECT_EQ(pushed.point.x, 0.0f);
    EXPECT_EQ(pushed.hit, 0);

    services.SetWater(1.0f, 20, 40, -10, 10);
    PhysRayHit hit;
    RayCastWithWater(&hit, Vec4(30, 20, 0, 1), Vec4(0, -1, 0, 0), 50.0f, nullptr);
    EXPECT_EQ(hit.result, PhysRayHit::kHit);
    EXPECT_EQ(hit.surface, 19);
    EXPECT_FLOAT_EQ(hit.distance, 19.0f);
    EXPECT_EQ(hit.normal.y, 1.0f);
    EXPECT_EQ(hit.normal.x, 0.0f);
    EXPECT_EQ(hit.body, nullptr);
    // The sea counts for PushClear: a point 0.2 above it is pushed up to 0.7.
    PushClear(&pushed, Vec4(30, 1.2f, 0, 1), Vec4(0, -1, 0, 0), 0.7f, nullptr);
    EXPECT_NEAR(pushed.point.y, 1.7f, 1e-5f);
    // A solid above the water is hit first.
    scene.Add(kUnitBoxShape, 30, 5, 0);
    RayCastWithWater(&hit, Vec4(30, 20, 0, 1), Vec4(0, -1, 0, 0), 50.0f, nullptr);
    EXPECT_NE(hit.surface, 19);
    EXPECT_FLOAT_EQ(hit.distance, 14.0f);
}
