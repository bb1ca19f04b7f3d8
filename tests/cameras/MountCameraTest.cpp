/*
 * Checks the cameras that ride on a vehicle or circle it: where the eye stands, which way it looks
 * and how both change from tick to tick. A typical test places a kit vehicle, attaches a pooled
 * camera, runs Update once per tick, reads the matrix and returns the camera with DestroyPooled
 * while the vehicle still exists. Row 3 of a matrix is the eye, and row 2 points against the view,
 * so a camera looking along +z has (0, 0, -1) there. The fraction set in the services places a
 * view between two ticks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "cameras/CameraInput.h"
#include "cameras/MountCameras.h"
#include "cameras/RotatingCamera.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"

namespace {

const Vec4 kMountUp(0, 1, 0, 0);

// Compares x, y and z only. A wrong w passes unnoticed, so a test that cares about it has to check
// it separately.
void ExpectRow(const Mat44& m, int row, const Vec4& v, float tolerance = 1e-5f) {
    EXPECT_NEAR(m.m[row][0], v.x, tolerance) << "row " << row;
    EXPECT_NEAR(m.m[row][1], v.y, tolerance) << "row " << row;
    EXPECT_NEAR(m.m[row][2], v.z, tolerance) << "row " << row;
}

// The services are declared first, so they are constructed before the scene, the models and the
// control scheme, and destroyed after them.
class MountCameraTest : public testing::Test {
protected:
    MountCameraTest() : look(ObjectId::LookControlScheme) {}
    // The camera belongs to the caller, who gives it back with DestroyPooled.
    VehicleMountCamera* NewMount() {
        return static_cast<VehicleMountCamera*>(ObjectFactory::Create(ObjectId::VehicleMountCamera));
    }
    CameraServices services;
    CameraScene scene;
    KitCameraModels models;
    LentCameraScheme look;
};

}  // namespace

TEST_F(MountCameraTest, WithoutInputLooksForwardFromMarker23AndRearAttachBackFrom16) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(10, 0, 20, 1));
    VehicleMountCamera* front = NewMount()->Attach(&car, -1);
    VehicleMountCamera* rear = NewMount()->AttachRear(&car);
    for (int tick = 0; tick < 3; ++tick) {
        front->Update();
        rear->Update();
    }
    Mat44 m;
    front->GetMatrix(&m);
    // The vehicle is not turned, so the eye is its position plus the marker: (10, 0, 20) + (0.4,
    // 1.2, 0.5). For the rear camera the marker is (0, 1.3, -2), which gives z 18.
    ExpectRow(m, 3, Vec4(10.4f, 1.2f, 20.5f, 1));
    ExpectRow(m, 2, Vec4(0, 0, -1, 0));  // looks along the vehicle's forward axis
    rear->GetMatrix(&m);
    ExpectRow(m, 3, Vec4(10, 1.3f, 18, 1));
    ExpectRow(m, 2, Vec4(0, 0, 1, 0));  // looks backward
    EXPECT_EQ(rear->lookingBack, 1);
    DestroyPooled(front);
    DestroyPooled(rear);
}

TEST_F(MountCameraTest, StickPast90DegreesSwapsToTheRearMarkerAtOnce) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    VehicleMountCamera* camera = NewMount()->Attach(&car, 0);
    // About 101 degrees: eased, not snapped.
    SetKitInput(CameraAction::kLookX, -1.0f);
    // A stick at x -1 and y -0.2 is 90 degrees plus atan(0.2), about 11.3, away from straight
    // ahead. That is just past the point where the camera changes markers.
    SetKitInput(CameraAction::kLookY, -0.2f);
    int swappedAt = -1;
    // The loop ends at the swap. If none comes within 200 ticks, swappedAt stays -1 and the check
    // after the loop fails; that check also demands more than five ticks of easing first.
    for (int tick = 0; tick < 200 && swappedAt < 0; ++tick) {
        const Mat44 before = camera->currentMatrix;
        camera->Update();
        if (camera->lookingBack) {
            swappedAt = tick;
            // With both matrices equal, a view taken between ticks has nothing to blend, so the
            // eye does not glide through the vehicle from z 0.5 to z -2.
            EXPECT_EQ(std::memcmp(&camera->previousMatrix, &camera->currentMatrix, sizeof(Mat44)), 0);
            EXPECT_NEAR(before.m[3][2], 0.5f, 1e-4f);  // from the front marker...
            ExpectRow(camera->currentMatrix, 3, Vec4(0, 1.3f, -2, 1));  // ...straight to the rear one
        } else {
            EXPECT_LE(std::fabs(camera->lookAround.angle), 1.5707964f);
        }
    }
    EXPECT_GT(swappedAt, 5);
    DestroyPooled(camera);
}

TEST_F(MountCameraTest, BoatsRequestNoViewModeOthersMode4) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    KitCameraVehicle boat(models.Add(46, KitCarPoints(), 278), &scene, Vec4(30, 0, 0, 1));
    for (KitCameraVehicle* v : {&car, &boat}) {
        VehicleMountCamera* camera = NewMount()->Attach(v, -1);
        CameraViewRecord record;
        // The record is reset before GetView, so a null holder afterwards means that the camera
        // requested nothing.
        record.Reset();
        camera->GetView(&record);
        if (v == &boat) {
            EXPECT_EQ(record.viewMode.holder, nullptr);
        } else {
            ASSERT_NE(record.viewMode.holder, nullptr);
            EXPECT_EQ(record.viewMode.mode, 4);
            // Calling the holder must reach the car itself, which the car's own state then shows.
            record.viewMode.holder->SetViewMode(4);
            EXPECT_EQ(car.GetState(), 4);
            EXPECT_EQ(record.viewMode.holder->GetViewMode(), 4);
        }
        EXPECT_EQ(record.blendInMode.holder, nullptr);
        DestroyPooled(camera);
    }
}

TEST_F(MountCameraTest, WallCheckKeepsTheEye05InFrontOfTheWall) {
    KitModelPoints points = KitCarPoints();
    // Puts the marker on the vehicle's centre line, so the wall can change only the z of the eye.
    points.Marker(23) = Vec4(0, 0, 2, 1);
    KitModel* model = models.Add(2, points);
    struct Case {
        const char* name;
        float wallFace;
        float eyeZ;
    };
    // The eye stops 0.5 before the wall: a face at 2.3 gives 1.8. A face at 0.3 would give -0.2,
    // behind the centre, so the eye is held at 0.
    const Case cases[] = {
        {"no wall", 100.0f, 2.0f},
        {"0.3 past the marker", 2.3f, 1.8f},
        {"within 0.5 of the centre", 0.3f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A scene of its own for each case keeps the wall of one case out of the next.
        CameraScene local;
        KitCameraVehicle here(model, &local, Vec4(0, 0, 0, 1));
        // A face at 100 stands for no wall. Otherwise the shape is centred 0.5 beyond the face, so
        // its near side lies at wallFace.
        if (c.wallFace < 50.0f) local.Add(kWallShape, 0, 0, c.wallFace + 0.5f, KitQuat(kMountUp, kHalfPi));
        VehicleMountCamera* camera = NewMount()->Attach(&here, -1);
        camera->Update();
        ExpectRow(camera->currentMatrix, 3, Vec4(0, 0, c.eyeZ, 1), 1e-4f);
        DestroyPooled(camera);
    }
}

TEST_F(MountCameraTest, MarkerCamerasLookForwardFrom23AndBackFrom16) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(5, 0, 5, 1));
    CameraInterface* forward = MakeVehicleMarkerCamera(&car, 23);
    CameraInterface* back = MakeVehicleMarkerCamera(&car, 16);
    Mat44 m;
    // Read before any Update: the camera must already be in place when MakeVehicleMarkerCamera
    // returns.
    forward->GetMatrix(&m);
    ExpectRow(m, 3, Vec4(5.4f, 1.2f, 5.5f, 1));
    ExpectRow(m, 2, Vec4(0, 0, -1, 0));
    back->GetMatrix(&m);
    ExpectRow(m, 3, Vec4(5, 1.3f, 3, 1));
    ExpectRow(m, 2, Vec4(0, 0, 1, 0));

    // Rigid: it follows the host.
    car.Place(Vec4(5, 0, 10, 1), 0.0f);
    forward->Update();
    forward->GetMatrix(&m);
    ExpectRow(m, 3, Vec4(5.4f, 1.2f, 10.5f, 1));
    // The eye was at z 5.5 before the move and is at 10.5 after it, so a view at fraction 0.5 lies
    // halfway, at 8.
    services.SetFraction(0.5f);
    CameraViewRecord record;
    record.Reset();
    forward->GetView(&record);
    EXPECT_NEAR(record.matrix.m[3][2], 8.0f, 1e-5f);
    DestroyPooled(forward);
    DestroyPooled(back);
}

TEST_F(MountCameraTest, MarkerCameraLookAtFormFollowsItsTarget) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    KitCharacter walker(Vec4(10, 0, 0, 1));
    auto* camera = static_cast<MarkerCamera*>(ObjectFactory::Create(ObjectId::MarkerCamera));
    camera->AttachLookAt(&car, Vec4(0, 2, 0, 1), &walker);
    ExpectRow(camera->currentMatrix, 3, Vec4(0, 2, 0, 1));
    // From the eye (0, 2, 0) to the walker (10, 0, 0) is (10, -2, 0), of length sqrt(104). Row 2
    // points the other way, hence the minus sign.
    EXPECT_NEAR(camera->currentMatrix.m[2][0], -10.0f / std::sqrt(104.0f), 1e-5f);
    walker.position = Vec4(0, 0, 10, 1);
    camera->Update();
    EXPECT_NEAR(camera->currentMatrix.m[2][2], -10.0f / std::sqrt(104.0f), 1e-5f);
    DestroyPooled(camera);
}

// ---- Rotating camera ----

TEST_F(MountCameraTest, RotatingCameraCirclesIn628TicksInPhase) {
    // 628 ticks of 0.01 radians make 6.28, about 0.003 short of a full turn and within the
    // tolerance of 0.01.
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    auto* first = static_cast<RotatingCamera*>(ObjectFactory::Create(ObjectId::RotatingCamera));
    first->Attach(&car, KitCarPoints().Marker(17), 1.5f, 0.01f);
    const float start = first->orbitAngle;
    RotatingCamera* second = nullptr;
    for (int tick = 0; tick < 628; ++tick) {
        // The second camera joins 300 ticks late. If its angle were counted from its own Attach,
        // it would trail by 3 radians; the checks below require both to agree, so the phase must
        // come from what they share.
        if (tick == 300) {
            second = static_cast<RotatingCamera*>(ObjectFactory::Create(ObjectId::RotatingCamera));
            second->Attach(&car, KitCarPoints().Marker(17), 1.5f, 0.01f);
        }
        // The clock advances once per pass, before either update, so both cameras see the same
        // time.
        services.clock.AddTick();
        first->Update();
        if (second) second->Update();
    }
    // Sine and cosine are compared instead of the angles, since angles a full turn apart mean the
    // same place on the circle.
    EXPECT_NEAR(std::sin(first->orbitAngle), std::sin(start), 0.01f);
    EXPECT_NEAR(std::cos(first->orbitAngle), std::cos(start), 0.01f);
    EXPECT_NEAR(std::sin(second->orbitAngle), std::sin(first->orbitAngle), 1e-3f);
    EXPECT_NEAR(std::cos(second->orbitAngle), std::cos(first->orbitAngle), 1e-3f);
    // Half way round the eased direction points the other way.
    first->direction.current = first->direction.target;
    CameraViewRecord record;
    record.Reset();
    first->GetView(&record);
    EXPECT_TRUE(std::isfinite(record.matrix.m[3][0]));
    DestroyPooled(first);
    DestroyPooled(second);
}

TEST_F(MountCameraTest, RotatingCameraFollowsASuddenTurnAt328PercentPerTick) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    auto* camera = static_cast<RotatingCamera*>(ObjectFactory::Create(ObjectId::RotatingCamera));
    // A rate of 0 stops the circling, so only the vehicle's turn can move the direction.
    camera->Attach(&car, KitCarPoints().Marker(17), 1.5f, 0.0f);
    car.Place(Vec4(0, 0, 0, 1), kHalfPi);
    Vec4 rest;
    // The turned heading is written out as (1, 0, 0) because the camera has not been updated since
    // the car was turned.
    rest.Sub(Vec4(1, 0, 0, 0), camera->direction.current);
    for (int tick = 0; tick < 20; ++tick) {
        camera->Update();
        Vec4 now;
        now.Sub(camera->direction.target, camera->direction.current);
        // Each tick must leave 96.72 percent of the gap that the tick before it left, so after 20
        // ticks about 51 percent of the first gap remains.
        EXPECT_NEAR(now.Length(), rest.Length() * (1.0f - 0.0328f), 1e-4f);
        rest = now;
    }
    DestroyPooled(camera);
}

TEST_F(MountCameraTest, RotatingCameraPlacesASteepVehicleAsAt10Degrees) {
    // Returns the frame by value, since the camera it is read from goes back to the pool first.
    // The tilt has to be set before Attach, as no Update follows.
    auto frameAt = [&](float pitch) {
        KitCameraVehicle car(models.Add(2, KitCarPoints()), nullptr, Vec4(0, 0, 0, 1));
        // Nose down by the pitch: forward (0, -sin, cos).
        car.matrix.SetRow(1, Vec4(0, std::cos(pitch), std::sin(pitch), 0));
        car.matrix.SetRow(2, Vec4(0, -std::sin(pitch), std::cos(pitch), 0));
        auto* camera = static_cast<RotatingCamera*>(ObjectFactory::Create(ObjectId::RotatingCamera));
        camera->Attach(&car, KitCarPoints().Marker(17), 1.5f, 0.0f);
        const Mat44 m = camera->targetFrame.matrix;
        DestroyPooled(camera);
        return m;
    };
    // 0.5235988 radians is 30 degrees and 0.17453292 is 10. Equal frames show that a pitch beyond
    // 10 degrees is treated as 10.
    const Mat44 steep = frameAt(0.5235988f);
    const Mat44 limit = frameAt(0.17453292f);
    for (int r = 0; r < 4; ++r) ExpectRow(steep, r, limit.Row(r), 1e-4f);
}

TEST_F(MountCameraTest, RotatingCameraOnAZeroOrNonFiniteMarkerUses100And50) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    // One marker gives no distance at all and the other carries a NaN that would spread through
    // every later calculation. Both must fall back to distance 100 and eye height 50, and the
    // matrix must still be finite after an Update.
    for (const Vec4& marker : {Vec4(0, 0, 0, 0), Vec4(0, std::nanf(""), 0, 1)}) {
        auto* camera = static_cast<RotatingCamera*>(ObjectFactory::Create(ObjectId::RotatingCamera));
        camera->Attach(&car, marker, 1.5f, 0.01f);
        EXPECT_EQ(camera->targetFrame.distance, 100.0f);
        EXPECT_EQ(camera->targetFrame.eyeHeight, 50.0f);
        camera->Update();
        Mat44 m;
        camera->GetMatrix(&m);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(m.m[r][c]));
        DestroyPooled(camera);
    }
}

// Models store their markers with w 0: the cameras riding on them still stand on the vehicle
// wherever it is, not at the world's origin.
TEST_F(MountCameraTest, MarkersStoredWithWZeroRideOnTheVehicle) {
    KitModelPoints points = KitCarPoints();
    // With w 0 a matrix transform leaves out the translation, so a marker used as stored would put
    // the eye at (0.4, 1.2, 0.5) instead of (10.4, 1.2, 20.5).
    for (Vec4& marker : points.markers) marker.w = 0.0f;
    KitCameraVehicle car(models.Add(2, points), &scene, Vec4(10, 0, 20, 1));
    VehicleMountCamera* front = NewMount()->Attach(&car, -1);
    VehicleMountCamera* rear = NewMount()->AttachRear(&car);
    CameraInterface* bonnet = MakeVehicleMarkerCamera(&car, 23);
    CameraInterface* back = MakeVehicleMarkerCamera(&car, 16);
    for (int tick = 0; tick < 3; ++tick)
        for (CameraInterface* camera : {static_cast<CameraInterface*>(front), static_cast<CameraInterface*>(rear), bonnet, back})
            camera->Update();
    struct Case {
        const char* name;
        CameraInterface* camera;
        Vec4 eye;
    };
    for (const Case& c : {Case{"mount, front", front, Vec4(10.4f, 1.2f, 20.5f, 1)}, Case{"mount, rear", rear, Vec4(10, 1.3f, 18, 1)},
                          Case{"marker 23", bonnet, Vec4(10.4f, 1.2f, 20.5f, 1)}, Case{"marker 16", back, Vec4(10, 1.3f, 18, 1)}}) {
        SCOPED_TRACE(c.name);
        Mat44 m;
        c.camera->GetMatrix(&m);
        ExpectRow(m, 3, c.eye);
        // ExpectRow does not look at w, and a w of 0 carried over from the marker would show only
        // here.
        EXPECT_NEAR(m.m[3][3], 1.0f, 1e-6f);
    }
    DestroyPooled(front);
    DestroyPooled(rear);
    DestroyPooled(bonnet);
    DestroyPooled(back);
}
