/*
 * Checks the camera that follows a vehicle: how it turns with the stick, takes its distance and
 * height from the vehicle's model, reacts to braking, orbits and stops at obstacles. A test places
 * a vehicle in the scene, attaches a camera and then, tick by tick, moves the vehicle before
 * updating the camera. Expectations on targetFrame concern the wanted view, while GetMatrix gives
 * the view after obstacles are taken into account.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cameras/CameraInput.h"
#include "cameras/ChaseCamera.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "input/ActionTarget.h"

namespace {

const Vec4 kChaseUp(0, 1, 0, 0);

class ChaseCameraTest : public testing::Test {
protected:
    ChaseCameraTest() : look(ObjectId::LookControlScheme) {}
    // The rate is the orbit step in radians per tick. The caller must release the camera with
    // DestroyPooled.
    HeadingFollowCamera* NewCamera(VehicleEntityBase* v, int player = -1, float rate = 0.0f) {
        auto* camera = static_cast<HeadingFollowCamera*>(ObjectFactory::Create(ObjectId::HeadingFollowCamera));
        return camera->Attach(v, player, rate);
    }
    // The point the camera looks at: on its view line, level with the vehicle's z.
    static Vec4 LookAtOf(const Mat44& m, float distance) {
        // Row 2 points from the look-at point back to the camera, so the point is found by going
        // against it.
        Vec4 l;
        l.Sub(m.Row(3), m.Row(2).Scale(distance));
        return l;
    }
    CameraServices services;
    CameraScene scene;
    KitCameraModels models;
    LentCameraScheme look;
};

}  // namespace

// Each tick removes 5.2% of the angle still to go. From 1.571 the first step is 0.082, and after
// 30 ticks about 0.317 remains. A target too far round is taken in one step instead.
TEST_F(ChaseCameraTest, HeadingFollowerEasesTowardsTheStickAndSnapsBehind) {
    EXPECT_EQ(HeadingFollower::TargetAngle(nullptr), 0.0f);
    ActionTarget* input = MakeLookInput(0);
    ASSERT_NE(input, nullptr);
    input->Poll();
    EXPECT_EQ(HeadingFollower::TargetAngle(input), 0.0f);

    HeadingFollower follower;
    follower.Init(input);
    SetKitInput(CameraAction::kLookX, -1.0f);
    // A new stick value reaches TargetAngle only after Poll.
    input->Poll();
    EXPECT_NEAR(HeadingFollower::TargetAngle(input), kHalfPi, 1e-6f);
    float rest = kHalfPi;
    for (int tick = 0; tick < 30; ++tick) {
        follower.Update(input);
        EXPECT_EQ(follower.snapped, 0);
        const float now = kHalfPi - follower.angle;
        EXPECT_NEAR(now, rest * (1.0f - 0.052f), 1e-5f);
        rest = now;
    }

    // Released: eases back towards straight ahead.
    SetKitInput(CameraAction::kLookX, 0.0f);
    input->Poll();
    const float before = follower.angle;
    // The target is now 0, so the angle itself shrinks by the same 5.2%.
    follower.Update(input);
    EXPECT_NEAR(follower.angle, before * (1.0f - 0.052f), 1e-5f);

    // Pulled back from straight ahead: -pi, more than 135 degrees away, reached at once.
    follower.Init(nullptr);
    SetKitInput(CameraAction::kLookY, -1.0f);
    input->Poll();
    EXPECT_NEAR(HeadingFollower::TargetAngle(input), -kPi, 1e-6f);
    follower.Update(input);
    EXPECT_EQ(follower.snapped, 1);
    EXPECT_NEAR(follower.angle, -kPi, 1e-6f);
    // With both angles equal there is no sweep left between the previous tick and this one.
    EXPECT_EQ(follower.previousAngle, follower.angle);
    DestroyPooled(input);
}

TEST_F(ChaseCameraTest, ProfileComesFromMarker17AndFallsBackOutsideItsRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vec4 marker;
        float halfWidth;
        float distance, eye, threshold;
    };
    // The distance is the length of marker 17 with w counted: 9 + 64 + 1 = 74. A marker that is
    // too short, too long, below zero, too high or not finite gives 100 and 50 instead. The
    // threshold is separate from that: it follows the half width, with 0.1 raised to 0.3. NaN
    // needs its own case because it compares false with every limit.
    const Case cases[] = {
        {"standard", Vec4(0, 3, -8, 1), 0.6f, std::sqrt(74.0f), 3.0f, 0.6f},
        {"missing marker", Vec4(0, 0, 0, 0), 0.1f, 100.0f, 50.0f, 0.3f},
        {"too short", Vec4(0, 0.2f, 0.2f, 0), 0.6f, 100.0f, 50.0f, 0.6f},
        {"too long", Vec4(0, 10, -120, 1), 0.6f, 100.0f, 50.0f, 0.6f},
        {"below", Vec4(0, -1, -8, 1), 0.6f, 100.0f, 50.0f, 0.6f},
        {"too high", Vec4(0, 60, -60, 1), 0.6f, 100.0f, 50.0f, 0.6f},
        {"not finite", Vec4(0, nan, -8, 1), 0.6f, 100.0f, 50.0f, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitModelPoints points = KitCarPoints();
        points.Marker(17) = c.marker;
        points.halfWidth = c.halfWidth;
        const ChaseProfile p = ChaseProfileOf(models.Add(2, points));
        EXPECT_FLOAT_EQ(p.distance, c.distance);
        EXPECT_FLOAT_EQ(p.eyeHeight, c.eye);
        EXPECT_FLOAT_EQ(p.pivotHeight, 1.5f);
        EXPECT_FLOAT_EQ(p.obstacleThreshold, c.threshold);
    }
}

TEST_F(ChaseCameraTest, VehicleWithoutMarker17IsWatchedFrom100Behind) {
    KitModelPoints points = KitCarPoints();
    points.Marker(17) = Vec4(0, 0, 0, 0);
    KitCameraVehicle car(models.Add(2, points), &scene, Vec4(0, 0, 0, 1));
    HeadingFollowCamera* camera = NewCamera(&car);
    EXPECT_EQ(camera->targetFrame.distance, 100.0f);
    EXPECT_EQ(camera->targetFrame.eyeHeight, 50.0f);
    Mat44 m;
    camera->GetMatrix(&m);
    Vec4 pivot(0, 1.5f, 0, 1);
    Vec4 offset;
    // Length counts w too, so the pivot carries w = 1 to cancel the camera's.
    offset.Sub(m.Row(3), pivot);
    EXPECT_NEAR(offset.Length(), 100.0f, 1e-3f);
    // An eye about 50 up at distance 100 leaves roughly sqrt(10000 - 2500) = 87 backwards, which
    // the two bounds allow for.
    EXPECT_LT(m.m[3][2], -80.0f);
    EXPECT_GT(m.m[3][1], 40.0f);
    DestroyPooled(camera);
}

// A drop in speed between ticks is stored as a negative dip, and the look-at point moves ahead by
// twice the root of its size. At 120 ticks a second, 30 to 12 is 0.25 to 0.1 per tick, so the lead
// is 2 x sqrt(0.15) = 0.775.
TEST_F(ChaseCameraTest, HardBrakingLeadsTheLookAtPointAndFades) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    car.velocity = Vec4(0, 0, 30, 0);  // 0.25 per tick
    HeadingFollowCamera* camera = NewCamera(&car);
    for (int tick = 0; tick < 10; ++tick) {
        car.Drive();
        camera->Update();
    }
    // Steady driving must leave no dip at all, or the value expected after braking would be off.
    EXPECT_EQ(camera->brakeDip, 0.0f);

    // From 0.25 to 0.1 per tick: a dip of -0.15.
    car.velocity = Vec4(0, 0, 12, 0);
    car.Drive();
    camera->Update();
    EXPECT_NEAR(camera->brakeDip, -0.15f, 1e-5f);
    Vec4 p;
    car.GetPosition(&p);
    const CameraTargetFrame& frame = camera->targetFrame;
    const Vec4 lookAt = LookAtOf(frame.matrix, frame.distance);
    EXPECT_NEAR(lookAt.z - p.z, 2.0f * std::sqrt(0.15f), 1e-3f);
    EXPECT_NEAR(lookAt.y - p.y, 1.5f, 1e-3f);

    float dip = camera->brakeDip;
    for (int tick = 0; tick < 5; ++tick) {
        car.Drive();
        camera->Update();
        // Without further braking the dip keeps 80% per tick: -0.15, -0.12, -0.096 and so on.
        EXPECT_NEAR(camera->brakeDip, dip * 0.8f, 1e-5f);
        dip = camera->brakeDip;
    }
    DestroyPooled(camera);
}

TEST_F(ChaseCameraTest, Model19WithAnAttachedObjectEasesToModel20sProfileAndBack) {
    KitModelPoints towed = KitCarPoints();
    towed.Marker(17) = Vec4(0, 6, -16, 1);
    models.Add(20, towed);
    KitCameraVehicle truck(models.Add(19, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    HeadingFollowCamera* camera = NewCamera(&truck);
    const float own = std::sqrt(74.0f);
    const float other = Vec4(0, 6, -16, 1).Length();
    EXPECT_FLOAT_EQ(camera->targetFrame.distance, own);

    truck.attachedAnswer = 1;
    camera->Update();
    // The update that notices the attached object only starts the countdown; the distance begins
    // to move on the next one.
    EXPECT_EQ(camera->blendCountdown, 240);
    EXPECT_FLOAT_EQ(camera->targetFrame.distance, own);
    for (int tick = 0; tick < 120; ++tick) camera->Update();
    // Half way from 8.60 to 17.12 is 12.86.
    EXPECT_NEAR(camera->targetFrame.distance, (own + other) / 2, 0.05f);
    for (int tick = 0; tick < 120; ++tick) camera->Update();
    EXPECT_FLOAT_EQ(camera->targetFrame.distance, other);
    EXPECT_FLOAT_EQ(camera->targetFrame.eyeHeight, 6.0f);
    EXPECT_EQ(camera->blendCountdown, 0);

    truck.attachedAnswer = 0;
    // One tick to notice the change and 240 to ease back.
    for (int tick = 0; tick < 241; ++tick) camera->Update();
    EXPECT_FLOAT_EQ(camera->targetFrame.distance, own);
    // There were 482 updates in all, so the vehicle is asked on practically every tick, during the
    // easing as well.
    EXPECT_GT(truck.kind5Queries, 480);

    // Other model codes never ask.
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(20, 0, 0, 1));
    HeadingFollowCamera* plain = NewCamera(&car);
    car.attachedAnswer = 1;
    plain->Update();
    EXPECT_EQ(car.kind5Queries, 0);
    DestroyPooled(plain);
    DestroyPooled(camera);
}

TEST_F(ChaseCameraTest, WithoutModel20LoadedTheProfileStays) {
    KitCameraVehicle truck(models.Add(19, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    HeadingFollowCamera* camera = NewCamera(&truck);
    truck.attachedAnswer = 1;
    // 300 ticks are more than the 241 a change of profile takes, so one that had started would be
    // complete.
    for (int tick = 0; tick < 300; ++tick) camera->Update();
    EXPECT_FLOAT_EQ(camera->targetFrame.distance, std::sqrt(74.0f));
    EXPECT_EQ(models.getBodyCalls, 0);
    DestroyPooled(camera);
}

// 628 steps of 0.01 make 6.28, only 0.003 short of a full circle. A camera made 100 ticks later
// must be in phase at once, so its starting angle has to come from the clock and not from zero.
// Sine and cosine are compared because the angles may differ by whole turns.
TEST_F(ChaseCameraTest, OrbitCirclesIn628TicksInPhaseWhenEverMade) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    HeadingFollowCamera* first = NewCamera(&car, -1, 0.01f);
    const float start = first->orbitAngle;
    HeadingFollowCamera* second = nullptr;
    for (int tick = 0; tick < 628; ++tick) {
        // Made between ticks, when the clock counts the ticks the first camera has seen.
        if (tick == 100) second = NewCamera(&car, -1, 0.01f);
        // The clock moves before the cameras, so its count matches the updates already made when a
        // camera is created between ticks.
        services.clock.AddTick();
        first->Update();
        if (second) second->Update();
    }
    EXPECT_NEAR(std::sin(first->orbitAngle), std::sin(start), 0.01f);
    EXPECT_NEAR(std::cos(first->orbitAngle), std::cos(start), 0.01f);
    EXPECT_NEAR(std::sin(second->orbitAngle), std::sin(first->orbitAngle), 1e-3f);
    EXPECT_NEAR(std::cos(second->orbitAngle), std::cos(first->orbitAngle), 1e-3f);
    DestroyPooled(first);
    DestroyPooled(second);
}

TEST_F(ChaseCameraTest, UpsideDownVehicleKeepsTheEasedDirection) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    HeadingFollowCamera* camera = NewCamera(&car);
    car.Place(Vec4(0, 0, 0, 1), kHalfPi);
    camera->Update();
    const Vec4 eased = camera->direction.current;
    // The first update has begun to turn towards +x, which gives a direction that can be seen to
    // change.
    EXPECT_GT(eased.x, 0.0f);
    car.TurnUpsideDown();
    car.Place(Vec4(0, 0, 0, 1), -kHalfPi);
    car.TurnUpsideDown();
    // If the vehicle were upright here, it would face -x and the camera would rightly follow it,
    // so the test stops unless its up axis points down.
    ASSERT_EQ(car.matrix.m[1][1], -1.0f);
    for (int tick = 0; tick < 10; ++tick) camera->Update();
    // Exact equality is meant: no easing step at all may happen in ten ticks.
    EXPECT_EQ(camera->direction.current.x, eased.x);
    EXPECT_EQ(camera->direction.current.z, eased.z);
    DestroyPooled(camera);
}

TEST_F(ChaseCameraTest, NeverComesWithin07OfItsLookAtPoint) {
    KitCameraVehicle car(models.Add(2, KitCarPoints()), &scene, Vec4(0, 0, 0, 1));
    // A wall across the line of sight 0.3 behind the look-at point.
    scene.Add(kWallShape, 0, 0, -0.8f, KitQuat(kChaseUp, kHalfPi));
    HeadingFollowCamera* camera = NewCamera(&car);
    for (int tick = 0; tick < 4; ++tick) camera->Update();
    Mat44 m;
    camera->GetMatrix(&m);
    // The solver's look-at point lies sqrt(distance^2 + pivot^2) along the wanted view.
    const float s = std::sqrt(74.0f + 1.5f * 1.5f);
    const Vec4 lookAt = LookAtOf(camera->targetFrame.matrix, s);
    Vec4 d;
    d.Sub(m.Row(3), lookAt);
    // The wall leaves only 0.3 of free space, yet the camera stays 0.7 away: the minimum distance
    // wins over the obstacle. The check on z confirms that it is still behind the vehicle.
    EXPECT_NEAR(d.Length(), 0.7f, 1e-3f);
    EXPECT_LT(m.m[3][2], 0.0f);
    DestroyPooled(camera);
}
