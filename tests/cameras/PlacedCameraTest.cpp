/*
 * Tests cameras that stand where they are put (fixed, free-flying and static-look) and the
 * constraint that keeps an edited placement in the playable space. The fixture installs level
 * services, a physics scene and a replacement control scheme, so ground, water, focus, mission and
 * stick input are plain values that a test sets before it acts. Cameras come from the object
 * factory and are given back with DestroyPooled. Results are read from currentMatrix, or through
 * GetView, where the moving cameras blend their last two placements by the fraction set on the
 * services.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cameras/CameraGeometry.h"
#include "cameras/CameraInput.h"
#include "cameras/PlacedCameras.h"
#include "cameras/kit/CameraKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

const Vec4 kPlacedUp(0, 1, 0, 0);

// Row 2 of the result points from the target back to the eye, so looking along -z gives a row 2 of
// +z. The direction needs w = 0 to keep the target a point.
Mat44 LookingAlong(const Vec4& eye, const Vec4& direction) {
    Vec4 target;
    target.Add(eye, direction);
    Mat44 m;
    MakeLookAtMatrix(&m, eye, target, kPlacedUp);
    return m;
}

class PlacedCameraTest : public testing::Test {
protected:
    // The lent scheme has to be registered before a test creates a camera or input that binds the
    // free camera controls; its destructor puts the former one back.
    PlacedCameraTest() : lent(ObjectId::FreeCameraControlScheme) {}
    FreeCamera* NewFreeCamera(const Mat44& m) {
        auto* camera = static_cast<FreeCamera*>(ObjectFactory::Create(ObjectId::FreeCamera));
        return camera->Init(m, 0);
    }
    // The eye after ConstrainPlacement of a camera at eye looking along direction.
    Vec4 Constrained(const Vec4& eye, const Vec4& direction = Vec4(0, 0, -1, 0)) {
        Mat44 m = LookingAlong(eye, direction);
        ConstrainPlacement(&m);
        return m.Row(3);
    }
    CameraServices services;
    CameraScene scene;
    LentCameraScheme lent;
};

}  // namespace

TEST_F(PlacedCameraTest, FixedCameraAppliesItsLensFactorsToTheCallersDefaults) {
    auto* camera = static_cast<FixedCamera*>(ObjectFactory::Create(ObjectId::FixedCamera));
    struct Case {
        float fov, blur, time;
        float expectedFov, expectedBlur, expectedTime;
    };
    // The second case divides the field of view, 1.04 / 2 = 0.52, and multiplies the blur the
    // caller left in the record, 0.7 x 0.5 = 0.35.
    const Case cases[] = {{1.0f, 0.0f, 1.0f, 1.04f, 0.0f, 1.0f}, {2.0f, 0.5f, 0.25f, 0.52f, 0.35f, 0.25f}};
    for (const Case& c : cases) {
        camera->SetLookAt(Vec4(1, 2, 3, 1), Vec4(1, 2, 10, 1), c.fov, c.blur, c.time);
        CameraViewRecord record;
        record.Reset();
        record.motionBlur = 0.7f;
        camera->GetView(&record);
        EXPECT_FLOAT_EQ(record.fieldOfView, c.expectedFov);
        EXPECT_FLOAT_EQ(record.motionBlur, c.expectedBlur);
        EXPECT_FLOAT_EQ(record.timeScale, c.expectedTime);
        EXPECT_EQ(std::memcmp(record.matrix.m, camera->currentMatrix.m, sizeof record.matrix.m), 0);
    }
    camera->Update();
    Mat44 m;
    // The eye z is still exactly the 3 given to SetLookAt: Update does not move a fixed camera.
    EXPECT_EQ(camera->GetMatrix(&m)->m[3][2], 3.0f);
    DestroyPooled(camera);
}

TEST_F(PlacedCameraTest, AFreeCameraWithoutInputStaysWhereItWasCreated) {
    const Mat44 start = LookingAlong(Vec4(5, 6, 7, 1), Vec4(0.3f, -0.2f, -1, 0));
    FreeCamera* camera = NewFreeCamera(start);
    for (int i = 0; i < 240; ++i) camera->Update();
    // The orientation may pick up rounding over the 240 ticks, but the eye must not drift at all,
    // hence the exact comparison for row 3.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(camera->currentMatrix.m[r][c], start.m[r][c], 1e-6f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(camera->currentMatrix.m[3][c], start.m[3][c]);
    DestroyPooled(camera);
}

TEST_F(PlacedCameraTest, FullDeflectionFlies20UnitsAndTurnsOneRadianPerSecond) {
    struct Case {
        int action;
        Vec4 travel;  // expected eye change after one second
    };
    // The start matrix is unrotated and the view is -row 2, so forward means -z, sideways +x and
    // up +y.
    const Case moves[] = {{CameraAction::kForward, Vec4(0, 0, -20, 0)},
                          {CameraAction::kSideways, Vec4(20, 0, 0, 0)},
                          {CameraAction::kUp, Vec4(0, 20, 0, 0)}};
    for (const Case& c : moves) {
        FreeCamera* camera = NewFreeCamera(Mat44::Translation(1, 2, 3));
        ClearKitInput();
        SetKitInput(c.action, 1.0f);
        SetKitInput(CameraAction::kBoost, 1.0f);  // no effect at boost 1
        // 120 ticks make one second, so full deflection moves the eye 20 / 120 = 1/6 a tick.
        for (int i = 0; i < 120; ++i) camera->Update();
        EXPECT_NEAR(camera->currentMatrix.m[3][0], 1 + c.travel.x, 1e-3f) << c.action;
        EXPECT_NEAR(camera->currentMatrix.m[3][1], 2 + c.travel.y, 1e-3f) << c.action;
        EXPECT_NEAR(camera->currentMatrix.m[3][2], 3 + c.travel.z, 1e-3f) << c.action;
        // The view blends the last two ticks.
        services.SetFraction(0.5f);
        CameraViewRecord record;
        record.Reset();
        camera->GetView(&record);
        // At fraction 0.5 the view lags the current eye by half a tick of travel: 20 / 120 / 2 =
        // 20 / 240.
        EXPECT_NEAR(record.matrix.m[3][0], camera->currentMatrix.m[3][0] - c.travel.x / 240.0f, 1e-4f);
        DestroyPooled(camera);
    }

    ClearKitInput();
    SetKitInput(CameraAction::kYaw, 1.0f);
    FreeCamera* turning = NewFreeCamera(Mat44::Identity());
    for (int i = 0; i < 120; ++i) turning->Update();
    // Positive yaw swings the view from -z towards +x. Row 2 is the opposite of the view, so its x
    // goes negative and the angle comes out as -1.
    EXPECT_NEAR(Atan2Approx(turning->currentMatrix.m[2][0], turning->currentMatrix.m[2][2]), -1.0f, 5e-3f);
    // Yaw turns about the vertical, so the up row must not tilt.
    EXPECT_NEAR(turning->currentMatrix.m[1][1], 1.0f, 1e-6f);
    DestroyPooled(turning);

    ClearKitInput();
    SetKitInput(CameraAction::kPitch, 1.0f);
    FreeCamera* pitching = NewFreeCamera(Mat44::Identity());
    for (int i = 0; i < 120; ++i) pitching->Update();
    EXPECT_NEAR(std::asin(pitching->currentMatrix.m[2][1]), 1.0f, 1e-3f);  // looks down by 1 rad
    DestroyPooled(pitching);
}

TEST_F(PlacedCameraTest, ConstrainPlacementKeepsAnEditedCameraInThePlayableSpace) {
    // The allowed distance depends on the view: 100 sideways, 20 more when facing the focus and 20
    // less when facing away. The eye at 70 is inside even the smallest limit and must come back
    // unchanged.
    services.ground = 0.0f;
    services.focus.present = true;
    // Distance from the focus over x and z: 120 looking at it, 80 looking away.
    EXPECT_NEAR(Constrained(Vec4(150, 5, 0, 1), Vec4(-1, 0, 0, 0)).x, 120.0f, 1e-3f);
    EXPECT_NEAR(Constrained(Vec4(150, 5, 0, 1), Vec4(1, 0, 0, 0)).x, 80.0f, 1e-3f);
    EXPECT_NEAR(Constrained(Vec4(150, 5, 0, 1), Vec4(0, 0, 1, 0)).x, 100.0f, 1e-3f);
    EXPECT_EQ(Constrained(Vec4(70, 5, 0, 1), Vec4(1, 0, 0, 0)).x, 70.0f);
    services.focus.present = false;

    // No roof: up to 10 - 0.7 above the floor.
    EXPECT_NEAR(Constrained(Vec4(0, 50, 0, 1)).y, 9.3f, 1e-5f);
    // Below the ground, or the sea in the water area, whichever is higher.
    services.ground = 3.0f;
    services.SetWater(5.0f, -10, 10, -10, 10);
    // The sea at 5 is above the ground at 3, so the floor is 5 and the eye ends 0.7 over it. At x
    // = 20 the eye is outside the water area and the ground counts again.
    EXPECT_NEAR(Constrained(Vec4(0, 1, 0, 1)).y, 5.7f, 1e-5f);
    EXPECT_NEAR(Constrained(Vec4(20, 1, 0, 1)).y, 3.7f, 1e-5f);
    services.ground = 7.0f;
    EXPECT_NEAR(Constrained(Vec4(0, 1, 0, 1)).y, 7.7f, 1e-5f);
    services.ground = 0.0f;
    services.water.present = false;

    // A wall 0.3 to the right pushes the eye back to 0.7 from it.
    scene.Add(kWallShape, 0.8f, 5, 0);
    // The wall is 0.5 thick on each side of x = 0.8, so its face is at 0.3 and the eye ends at 0.3
    // - 0.7 = -0.4.
    EXPECT_NEAR(Constrained(Vec4(0, 5, 0, 1)).x, -0.4f, 1e-5f);
}

TEST_F(PlacedCameraTest, ARoofAboveAndAFloorFoundByRayWhereNoTerrainAnswers) {
    services.ground = kNoGroundHeight;
    scene.Add(kFloorShape, 0, 0, 0);  // top at 0.5
    EXPECT_NEAR(Constrained(Vec4(0, 20, 0, 1)).y, 10.5f - 0.7f, 1e-5f);
    scene.Add(kFloorShape, 0, 17.5f, 0);  // roof underside at 17
    EXPECT_NEAR(Constrained(Vec4(0, 16.8f, 0, 1)).y, 16.3f, 1e-5f);
    // With a roof overhead the limit of 10 above the floor gives way to the roof: 12 would be too
    // high in the open, where 9.8 is the most, yet it stays.
    EXPECT_NEAR(Constrained(Vec4(0, 12, 0, 1)).y, 12.0f, 1e-5f);
}

TEST_F(PlacedCameraTest, MissionsWithABoxKeepTheCameraInIt) {
    services.ground = 0.0f;
    struct Case {
        int32_t mission;
        Vec4 eye, expected;
    };
    // Eyes outside a box move to its nearest limit in both x and z, an eye already inside stays,
    // and mission 177 has no box.
    const Case cases[] = {
        {178, Vec4(0, 5, 0, 1), Vec4(-438.1067f, 5, 1725.8381f, 1)},
        {179, Vec4(-900, 5, 3000, 1), Vec4(-735, 5, 2044.9072f, 1)},
        {179, Vec4(-500, 5, 1800, 1), Vec4(-500, 5, 1800, 1)},
        {177, Vec4(0, 5, 0, 1), Vec4(0, 5, 0, 1)},
    };
    for (const Case& c : cases) {
        services.mission = c.mission;
        const Vec4 p = Constrained(c.eye);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.mission;
        EXPECT_FLOAT_EQ(p.z, c.expected.z) << c.mission;
    }
}

TEST_F(PlacedCameraTest, EditStepFliesConstrainsAndReportsThePlacement) {
    services.ground = 0.0f;
    auto* camera = static_cast<FixedCamera*>(ObjectFactory::Create(ObjectId::FixedCamera));
    camera->SetLookAt(Vec4(3, 4, 5, 1), Vec4(3.6f, 3.5f, 5.8f, 1), 1, 1, 1);
    ActionTarget* input = MakeCameraInput(0);
    SetKitInput(CameraAction::kForward, 1.0f);
    // EditStep takes the polled input from its caller, so the deflection has to be polled first.
    input->Poll();
    CameraPlacementRecord record{};
    camera->EditStep(input, &record);
    const Mat44& m = camera->currentMatrix;
    EXPECT_EQ(record.x, m.m[3][0]);
    EXPECT_EQ(record.y, m.m[3][1]);
    EXPECT_EQ(record.z, m.m[3][2]);
    EXPECT_EQ(record.yaw, Atan2Approx(m.m[2][0], m.m[2][2]));
    EXPECT_EQ(record.pitch, AcosApprox(m.m[2][1]));
    // One tick forward: 1/6 along the view.
    Vec4 moved;
    moved.Sub(m.Row(3), Vec4(3, 4, 5, 1));
    // The step keeps its full length only because the eye, near y = 4, stays between the 0.7 and
    // 9.3 that the constraint allows over ground 0.
    EXPECT_NEAR(moved.Length(), 1.0f / 6.0f, 1e-5f);
    EXPECT_GT(moved.x, 0.0f);
    DestroyPooled(input);
    DestroyPooled(camera);
}

TEST_F(PlacedCameraTest, StaticLookCameraShowsItsLastTwoPlacements) {
    auto* camera = static_cast<StaticLookCamera*>(ObjectFactory::Create(ObjectId::StaticLookCamera));
    camera->SetDefault();
    EXPECT_EQ(camera->currentMatrix.m[3][1], 10.0f);
    EXPECT_NEAR(camera->currentMatrix.m[2][2], -1.0f, 1e-6f);
    camera->SetLookAt(Vec4(4, 10, 0, 1), Vec4(4, 10, 50, 1));
    // SetLookAt keeps the placement it replaces as the previous one, so the view can slide from x
    // = 0 to x = 4 without an Update.
    EXPECT_EQ(camera->previousMatrix.m[3][0], 0.0f);
    EXPECT_EQ(camera->currentMatrix.m[3][0], 4.0f);
    for (float f : {0.0f, 0.25f, 1.0f}) {
        services.SetFraction(f);
        CameraViewRecord record;
        record.Reset();
        camera->GetView(&record);
        EXPECT_FLOAT_EQ(record.matrix.m[3][0], 4.0f * f);
        EXPECT_EQ(record.matrix.m[3][3], 1.0f);
    }
    DestroyPooled(camera);
}
