#include <gtest/gtest.h>

#include <cmath>

#include "cameras/CameraGeometry.h"
#include "cameras/OnFootCameras.h"
#include "physics/PhysQuery.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

const Vec4 kOnFootUp(0, 1, 0, 0);

// The last wall sweep a camera cast: from its look-at point to the wanted eye.
PhysRay g_sweep;
void CatchSweep(const PhysRay& ray, int32_t, float radius) {
    if (radius == 0.25f) g_sweep = ray;
}

class OnFootCameraTest : public testing::Test {
protected:
    OrbitCamera* NewOrbit(float rate = 0.0f) {
        auto* camera = static_cast<OrbitCamera*>(ObjectFactory::Create(ObjectId::OrbitCamera));
        return camera->Attach(&character, rate);
    }
    EyeCamera* NewEye() {
        auto* camera = static_cast<EyeCamera*>(ObjectFactory::Create(ObjectId::EyeCamera));
        return camera->Attach(&character, 7.0f);
    }
    // Where the camera's view line crosses the plane z = 0 (the character's, facing +z).
    static Vec4 LookAtOf(const Mat44& m) {
        const float t = m.m[3][2] / m.m[2][2];
        Vec4 l;
        l.Sub(m.Row(3), m.Row(2).Scale(t));
        return l;
    }
    CameraServices services;
    CameraScene scene;
    KitCharacter character{Vec4(0, 0, 0, 1), 0.0f};
};

}  // namespace

TEST_F(OnFootCameraTest, OrbitDistancesFollowThePitchOfTheLook) {
    struct Case {
        float pitch;
        float behind, lookAtAbove, eyeAbove;
    };
    const Case cases[] = {{0.0f, 4.3f, 0.35f, 0.0f}, {0.5f, 2.15f, 0.5f, -0.775f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        const CameraFrameParameters p = OrbitPitchParameters(c.pitch);
        EXPECT_FLOAT_EQ(p.distance, c.behind);
        EXPECT_FLOAT_EQ(p.obstacleThreshold, 0.3f);

        character.LookPitch(c.pitch);
        OrbitCamera* camera = NewOrbit();
        SetCameraRayTap(&CatchSweep);
        camera->Update();
        SetCameraRayTap(nullptr);
        const Vec4 lookAt = g_sweep.origin;
        Vec4 eye;
        eye.Add(lookAt, g_sweep.direction.Scale(g_sweep.length));
        EXPECT_NEAR(lookAt.y, c.lookAtAbove, 1e-5f);
        EXPECT_NEAR(lookAt.x, -0.11f, 1e-5f);  // the shoulder
        EXPECT_NEAR(lookAt.z, 0.0f, 1e-5f);
        EXPECT_NEAR(eye.y, c.eyeAbove, 1e-5f);
        EXPECT_NEAR(eye.z, -c.behind, 1e-5f);

        // Unobstructed, the placed camera keeps the wanted height over the look-at point.
        Mat44 m;
        camera->GetMatrix(&m);
        EXPECT_NEAR(LookAtOf(m).y, c.lookAtAbove, 0.01f);
        EXPECT_NEAR(m.m[3][1], c.eyeAbove, 0.01f);

        CameraViewRecord record;
        record.Reset();
        camera->GetView(&record);
        EXPECT_EQ(record.blendInMode.holder, &character.holder);
        EXPECT_EQ(record.blendInMode.mode, 1);
        EXPECT_EQ(record.viewMode.mode, 1);
        EXPECT_EQ(record.blendOutMode.holder, nullptr);
        DestroyPooled(camera);
    }
}

// Looking up, the orbit camera comes down to 0.2 over flat ground (the reference point 1.0 above
// it): placed over the ground, its eye is where it would be with no ground at all.
TEST_F(OnFootCameraTest, LookingUpTheLowEyeOverFlatGroundStaysWhereItIs) {
    character.position = Vec4(0, 1, 0, 1);
    struct Case {
        float pitch;
        float above;  // the eye over the ground
    };
    const Case cases[] = {{0.2f, 0.432f}, {0.43f, 0.204f}, {0.5f, 0.225f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        character.LookPitch(c.pitch);
        Mat44 placed[2];
        for (int grounded : {0, 1}) {
            services.ground = grounded ? 0.0f : kNoGroundHeight;
            OrbitCamera* camera = NewOrbit();
            camera->Update();
            camera->GetMatrix(&placed[grounded]);
            DestroyPooled(camera);
        }
        EXPECT_NEAR(placed[1].m[3][1], c.above, 0.005f);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_EQ(placed[1].m[r][k], placed[0].m[r][k]) << r << k;
    }
}

TEST_F(OnFootCameraTest, ObstacleSnapsTheCameraInAndItBacksOutSlowly) {
    OrbitCamera* camera = NewOrbit();
    for (int tick = 0; tick < 3; ++tick) camera->Update();
    // A wall leaving 0.1 between the look-at point and the camera.
    // (The sweep has a radius of 0.25: the wall's face stands 0.35 from the look-at point.)
    PhysBody* wall = scene.Add(kWallShape, 0, 0, -0.85f, KitQuat(kOnFootUp, kHalfPi));
    camera->Update();
    EXPECT_FLOAT_EQ(camera->followDistance, 0.4f);
    EXPECT_NEAR(camera->liftBlend, 0.04f, 1e-6f);
    float lift = camera->liftBlend;
    for (int tick = 0; tick < 20; ++tick) {
        camera->Update();
        EXPECT_FLOAT_EQ(camera->followDistance, 0.4f);
        EXPECT_NEAR(camera->liftBlend, lift + (1.0f - lift) * 0.04f, 1e-6f);
        lift = camera->liftBlend;
    }
    // The look-at point has risen by 0.4 x lift.
    Mat44 m;
    camera->GetMatrix(&m);
    EXPECT_NEAR(LookAtOf(m).y, 0.7f - 0.35f * camera->distanceFraction + 0.4f * lift, 0.02f);

    PhysWorld::DestroyBody(wall);
    PhysWorld::RefreshBroadphaseBounds(scene.world.world);
    const float full = std::sqrt(4.3f * 4.3f + 0.35f * 0.35f);  // look-at point to the wanted eye
    const float settled = (full + 0.25f) / full;
    float fraction = camera->distanceFraction;
    for (int tick = 0; tick < 30; ++tick) {
        camera->Update();
        EXPECT_NEAR(settled - camera->distanceFraction, (settled - fraction) * 0.97f, 1e-4f);
        EXPECT_NEAR(camera->followDistance, camera->distanceFraction * full, 1e-4f);
        fraction = camera->distanceFraction;
    }
    DestroyPooled(camera);
}

TEST_F(OnFootCameraTest, EnclosedLookAtPointLetsThinPostsPushTheCamera) {
    OrbitCamera* camera = NewOrbit();
    camera->Update();
    scene.Add(kLampPostShape, -0.11f, 0, -2.0f);
    camera->Update();
    EXPECT_GT(camera->followDistance, 4.0f);  // a post below the threshold does not count

    struct Enclosed : CameraServices {
        bool IsPointEnclosed(const Vec4&) override { return true; }
    } indoors;
    camera->Update();
    EXPECT_LT(camera->followDistance, 2.5f);
    DestroyPooled(camera);
}

TEST_F(OnFootCameraTest, OrbitRateZeroStaysBehindTheBackAxis) {
    character.Face(kHalfPi);
    OrbitCamera* camera = NewOrbit(0.0f);
    for (int tick = 0; tick < 50; ++tick) camera->Update();
    Mat44 m;
    camera->GetMatrix(&m);
    EXPECT_LT(m.m[3][0], -4.0f);
    EXPECT_NEAR(m.m[3][2], 0.11f, 0.01f);
    DestroyPooled(camera);
}

TEST_F(OnFootCameraTest, EyeCameraSitsAtEyeHeightAndAimsAlongTheFullLook) {
    character.position = Vec4(3, 1, 5, 1);
    character.LookPitch(0.6f);
    EyeCamera* camera = NewEye();
    Mat44 m;
    camera->GetMatrix(&m);
    // 0.65 up and 0.4 back along the level look (+z).
    EXPECT_NEAR(m.m[3][0], 3.0f, 1e-5f);
    EXPECT_NEAR(m.m[3][1], 1.65f, 1e-5f);
    EXPECT_NEAR(m.m[3][2], 4.6f, 1e-5f);
    // Aimed along the look, pitch included (the view is -row 2).
    EXPECT_NEAR(-m.m[2][1], 0.6f, 0.01f);
    EXPECT_NEAR(-m.m[2][2], 0.8f, 0.01f);

    character.position = Vec4(3, 1, 6, 1);
    camera->Update();
    camera->GetMatrix(&m);
    EXPECT_NEAR(m.m[3][2], 5.6f, 1e-5f);

    CameraViewRecord record;
    record.Reset();
    camera->GetView(&record);
    for (const ViewModeRequest* r : {&record.blendOutMode, &record.blendInMode, &record.viewMode}) {
        EXPECT_EQ(r->holder, &character.holder);
        EXPECT_EQ(r->mode, 4);
    }
    services.SetFraction(0.5f);
    camera->GetView(&record);
    EXPECT_NEAR(record.matrix.m[3][2], 5.1f, 1e-5f);
    DestroyPooled(camera);
}
