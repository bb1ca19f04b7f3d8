#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cameras/CameraGeometry.h"
#include "cameras/FollowPlacement.h"
#include "cameras/kit/CameraKit.h"
#include "physics/PhysQuery.h"

namespace {

const Vec4 kFollowUp(0, 1, 0, 0);

// A wanted camera at (0, 1, 10) looking along -z at the point (0, 1, 0), 10 away.
Mat44 Wanted() {
    Mat44 m;
    MakeLookAtMatrix(&m, Vec4(0, 1, 10, 1), Vec4(0, 1, 0, 1), kFollowUp);
    return m;
}

class FollowPlacementTest : public testing::Test {
protected:
    FollowPlacementTest() {
        solver.currentMatrix = Wanted();
        solver.probeCountdown = 1;
        solver.holdTicks = 0;
    }
    // One Resolve with the wanted camera; answers the eye's z.
    float ResolveZ(float threshold, bool* pulled = nullptr) {
        const bool p = solver.Resolve(Wanted(), 10.0f, nullptr, threshold, nullptr, nullptr, false);
        if (pulled) *pulled = p;
        return solver.currentMatrix.m[3][2];
    }
    // Whether the last Resolve cast a ray (the scene's ground is asked by every ray).
    bool ResolveProbed() {
        const int before = KitGround::Calls();
        solver.Resolve(Wanted(), 10.0f, nullptr, 0.0f, nullptr, nullptr, false);
        return KitGround::Calls() > before;
    }
    CameraServices services;
    CameraScene scene;
    CameraCollisionSolver solver;
};

}  // namespace

TEST_F(FollowPlacementTest, ThinPostsAndSlimBoxesBelowTheThresholdDoNotPushTheCamera) {
    struct Case {
        const char* name;
        KitCameraShape shape;
        float threshold;
        bool pulled;
    };
    const Case cases[] = {
        {"lamp post, on foot", kLampPostShape, 0.3f, false},
        {"lamp post, low threshold", kLampPostShape, 0.1f, true},
        {"slim box", kThinBoxShape, 0.3f, false},
        {"slim box turned 45 degrees", kTurnedBoxShape, 0.3f, true},
        {"wall", kWallShape, 0.3f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraScene local;
        local.Add(c.shape, 0, 0, 5, KitQuat(kFollowUp, c.shape == kWallShape ? kHalfPi : 0.0f));
        solver.probeCountdown = 1;
        solver.holdTicks = 0;
        bool pulled = false;
        const float z = ResolveZ(c.threshold, &pulled);
        EXPECT_EQ(pulled, c.pulled);
        if (c.pulled) {
            EXPECT_LT(z, 5.0f);
            EXPECT_EQ(solver.holdTicks, 120);
        } else {
            EXPECT_EQ(z, 10.0f);
        }
    }
}

TEST_F(FollowPlacementTest, APulledInCameraStandsAtTheWallLookingAtThePivot) {
    PhysBody* wall = scene.Add(kWallShape, 0, 0, 5, KitQuat(kFollowUp, kHalfPi));  // face at z = 4.5
    solver.probeCountdown = 1;
    EXPECT_FALSE(solver.Resolve(Wanted(), 10.0f, wall, 0.3f, nullptr, nullptr, false));  // the tag's body
    EXPECT_EQ(solver.currentMatrix.m[3][2], 10.0f);
    float distance = 0;
    Vec4 normal(9, 9, 9, 9);
    solver.probeCountdown = 1;
    EXPECT_TRUE(solver.Resolve(Wanted(), 10.0f, nullptr, 0.3f, &distance, &normal, false));
    // The sweep is a sphere of radius 0.25: it stops a quarter short of the face.
    EXPECT_NEAR(solver.currentMatrix.m[3][2], 4.25f, 1e-5f);
    EXPECT_NEAR(distance, 4.25f, 1e-5f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-6f);
    EXPECT_EQ(normal.w, 0.0f);
    EXPECT_NEAR(solver.currentMatrix.m[2][2], 1.0f, 1e-6f);
    // The previous matrix is the camera before this tick.
    EXPECT_EQ(solver.previousMatrix.m[3][2], 10.0f);
    // Wide probes see the wall too.
    solver.holdTicks = 0;
    solver.probeCountdown = 1;
    EXPECT_TRUE(solver.Resolve(Wanted(), 10.0f, nullptr, 0.3f, nullptr, nullptr, true));
}

TEST_F(FollowPlacementTest, AHitWithinOneHundredthOfTheLookAtPointKeepsTheWantedEye) {
    scene.Add(kUnitBoxShape, 0, 1, 1.005f);  // near face 0.005 beyond the look-at point
    bool pulled = true;
    EXPECT_EQ(ResolveZ(0.0f, &pulled), 10.0f);
    EXPECT_FALSE(pulled);
}

TEST_F(FollowPlacementTest, ProbesEveryFourthTickAndEveryTickForTwoSecondsAfterAHit) {
    solver.probeCountdown = 4;
    std::string pattern;
    for (int i = 0; i < 8; ++i) pattern += ResolveProbed() ? 'P' : '.';
    EXPECT_EQ(pattern, "...P...P");

    PhysBody* wall = scene.Add(kWallShape, 0, 0, 5, KitQuat(kFollowUp, kHalfPi));
    int ticks = 0;
    while (!ResolveProbed()) ++ticks;
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(solver.holdTicks, 120);
    // The wall goes; the camera keeps probing every tick for the rest of the 120 ticks.
    PhysWorld::DestroyBody(wall);
    PhysWorld::RefreshBroadphaseBounds(scene.world.world);
    int everyTick = 0;
    while (ResolveProbed()) ++everyTick;
    EXPECT_EQ(everyTick, 119);
    pattern.clear();
    for (int i = 0; i < 8; ++i) pattern += ResolveProbed() ? 'P' : '.';
    EXPECT_EQ(pattern, "..P...P.");
}

TEST_F(FollowPlacementTest, ResetStartsClearOfWallsAndProbesEveryTick) {
    scene.Add(kWallShape, 0, 0, 5, KitQuat(kFollowUp, kHalfPi));
    solver.Reset(Wanted(), 10.0f);
    EXPECT_NEAR(solver.currentMatrix.m[3][2], 4.25f, 1e-5f);
    EXPECT_EQ(solver.holdTicks, 120);
    EXPECT_EQ(solver.probeCountdown, 4);
}

TEST_F(FollowPlacementTest, AnEyeJustAboveWaterIsLiftedWithoutTurning) {
    services.SetWater(2.0f, -50, 50, -50, 50);
    Mat44 wanted;
    MakeLookAtMatrix(&wanted, Vec4(0, 2.2f, 10, 1), Vec4(0, 5, 0, 1), kFollowUp);
    Mat44 unlifted = wanted;
    float distance = 0;
    solver.probeCountdown = 1;
    EXPECT_FALSE(solver.Resolve(wanted, 10.0f, nullptr, 0.0f, &distance, nullptr, false));
    Vec4 lookAt;
    lookAt.Sub(wanted.Row(3), wanted.Row(2).Scale(10.0f));
    Mat44 expected;
    MakeLookAtMatrix(&expected, wanted.Row(3), lookAt, kFollowUp);
    EXPECT_FLOAT_EQ(solver.currentMatrix.m[3][1], 2.7f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(solver.currentMatrix.m[r][c], expected.m[r][c]);
    EXPECT_NEAR(distance, 10.0f, 1e-5f);
    // Outside the water area the same eye stays where it is.
    services.water.maxX = -40;
    solver.Resolve(unlifted, 10.0f, nullptr, 0.0f, nullptr, nullptr, false);
    EXPECT_FLOAT_EQ(solver.currentMatrix.m[3][1], 2.2f);
}

// A swimmer at a quay wall: the land (ground 0) west of x 0, the sea (plane -1.5) over its bed
// at -20 east of it. The sweep finds no ground at the wanted eye under the land's edge (the
// physics ground there is the bed's): whether resolved or placed, an eye under the land rises to
// the near plane's distance above it and looks at the swimmer again; one over the sea keeps its
// water lift, one above the land stays, however low.
TEST_F(FollowPlacementTest, AnEyeUnderTheLandRisesAboveItLookingAtThePointAgain) {
    services.ground = -20.0f;
    services.landEdgeX = 0.0f;
    services.landHeight = 0.0f;
    services.SetWater(-1.5f, 0, 500, -500, 500);
    const Vec4 swimmer(2.0f, -1.4f, 0.0f, 1.0f);
    struct Case {
        const char* name;
        Vec4 eye;
        float y;  // the eye's height after
        bool turned;  // looking at the swimmer from there
    };
    const Case cases[] = {
        {"under the land", Vec4(-2.0f, -1.0f, 0.5f, 1.0f), 0.25f, true},
        {"just under the land", Vec4(-2.0f, -0.01f, 0.5f, 1.0f), 0.25f, true},
        {"just above the land", Vec4(-2.0f, 0.05f, 0.5f, 1.0f), 0.05f, true},
        {"over the sea, below its surface", Vec4(5.0f, -1.6f, 0.5f, 1.0f), -0.8f, false},
        {"high over the land", Vec4(-2.0f, 3.0f, 0.5f, 1.0f), 3.0f, true},
    };
    for (const Case& c : cases)
        for (bool place : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (place ? ", placed" : ", resolved"));
            Mat44 wanted;
            MakeLookAtMatrix(&wanted, c.eye, swimmer, kFollowUp);
            Vec4 span;
            span.Sub(c.eye, swimmer);
            if (place)
                solver.Place(wanted, swimmer);
            else
                solver.Resolve(wanted, span.Length(), nullptr, 0.0f, nullptr, nullptr, false);
            const Vec4 eye = solver.currentMatrix.Row(3);
            EXPECT_NEAR(eye.x, c.eye.x, 1e-5f);
            EXPECT_NEAR(eye.z, c.eye.z, 1e-5f);
            EXPECT_NEAR(eye.y, c.y, 1e-5f);
            if (!c.turned) continue;
            Vec4 back;
            back.Sub(eye, swimmer);
            back.Normalise(back);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(solver.currentMatrix.m[2][k], (&back.x)[k], 1e-5f) << k;
        }
}

TEST_F(FollowPlacementTest, PlaceLooksAtThePointAndBlendInterpolatesTheTicks) {
    solver.Place(Mat44::Translation(0, 0, 0), Vec4(0, 0, -5, 1));
    solver.Place(Mat44::Translation(4, 0, 0), Vec4(4, 0, -5, 1));
    EXPECT_EQ(solver.previousMatrix.m[3][0], 0.0f);  // Place leaves the previous matrix
    solver.previousMatrix = Mat44::Translation(0, 0, 0);
    services.SetFraction(0.25f);
    Mat44 out;
    solver.Blend(&out);
    EXPECT_FLOAT_EQ(out.m[3][0], 1.0f);
}

TEST(CameraTargetFrameTest, PlacesBehindAndLimitsThePitchToTenDegrees) {
    const CameraFrameParameters parameters{6.0f, 2.0f, 1.0f, 0.3f};
    const Vec4 reference(10, 0, 20, 1);
    CameraTargetFrame level;
    level.Init(reference, Vec4(0, 0, 1, 0), parameters);
    // Level direction: the eye about 6 behind, rising by 1 over the distance.
    EXPECT_NEAR(level.matrix.m[3][0], 10.0f, 1e-5f);
    const float slope = 1.0f / 6.0f;
    const float back = 6.0f / std::sqrt(1.0f + slope * slope);
    EXPECT_NEAR(level.matrix.m[3][2], 20.0f - back, 1e-4f);
    EXPECT_NEAR(level.matrix.m[3][1], 1.0f + back * slope, 1e-4f);
    EXPECT_EQ(std::memcmp(level.copy.m, level.matrix.m, sizeof level.copy.m), 0);

    const float down30 = 30.0f * kPi / 180.0f, down10 = 10.0f * kPi / 180.0f;
    CameraTargetFrame steep = level, ten = level;
    steep.PlaceBehind(reference, Vec4(0, -std::sin(down30), std::cos(down30), 0));
    ten.PlaceBehind(reference, Vec4(0, -std::sin(down10), std::cos(down10), 0));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(steep.matrix.m[r][c], ten.matrix.m[r][c], 1e-4f);
    // The copy still holds the matrix of Init.
    EXPECT_EQ(std::memcmp(steep.copy.m, level.matrix.m, sizeof level.copy.m), 0);
}

TEST(SmoothedDirectionTest, ClosesAFixedFractionPerTick) {
    SmoothedDirection d;
    d.Init(Vec4(1, 0, 0, 0), 0.25f);
    d.target = Vec4(0, 0, 1, 0);
    d.Step();
    EXPECT_FLOAT_EQ(d.current.x, 0.75f);
    EXPECT_FLOAT_EQ(d.current.z, 0.25f);
    d.Step();
    EXPECT_FLOAT_EQ(d.current.x, 0.5625f);
}
