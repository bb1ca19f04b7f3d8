// The car driven on flat ground: settling, acceleration, braking and reversing, turning and
// coasting to sleep (code 6, T0, symmetric four wheels, surface 0, road grip 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dynamics/HandlingParams.h"
#include "dynamics/kit/CarKit.h"
#include "physics/PhysBody.h"

namespace {

// A gtest fatal assertion cannot be used in a constructor, so a null body is only recorded as a
// failure here and the test carries on with it.
struct Plain {
    Plain() {
        body = scene.Body(KitCarRecords::Symmetric4());
        EXPECT_NE(body, nullptr);
    }
    CarDynamics* Car(float y = 0.5f) { return scene.Car(body, Vec4(0, y, 0, 0)); }
    KitCarScene scene;
    VehicleBody* body = nullptr;
};

Vec4 CarVelocity(CarDynamics* car) {
    Vec4 v;
    car->GetVelocity(&v);
    return v;
}

Vec4 Position(CarDynamics* car) {
    Vec4 p;
    car->GetPosition(&p);
    return p;
}

}  // namespace

// Full speed ahead from rest to 20 m/s on the scene's car, which then holds throttle 0.
void ReachSpeed(KitCarScene& scene, CarDynamics* car, float speed) {
    // The speed is the signed z component, tested before each tick, so a car already fast enough
    // gets no tick. The cap of 2400 ticks ends the loop for a car that never gets there.
    for (int t = 0; t < 2400 && CarVelocity(car).z < speed; ++t) {
        KitCarScene::Drive(car, 1.0f);
        scene.Tick();
    }
}

TEST(CarPlausibility, DroppedCarSettlesOnItsSprings) {
    Plain p;
    CarDynamics* car = p.Car(0.7f);  // 0.2 above its resting height
    ASSERT_NE(car, nullptr);
    const float rest = p.body->StaticCompression();
    EXPECT_NEAR(rest, 0.0840f, 1e-4f);
    p.scene.Tick(600);
    float c[6];
    car->GetWheelCompressions(c);
    for (int w = 0; w < 4; ++w) EXPECT_NEAR(c[w], rest, 0.005f) << w;
    // The call fills six slots whatever the wheel count; the two with no wheel must read exactly
    // zero.
    EXPECT_EQ(c[4], 0.0f);
    EXPECT_EQ(c[5], 0.0f);
    // The chassis (bottom 0.2 above the body origin) stays clear of the ground.
    EXPECT_GT(Position(car).y + 0.2f, 0.05f);
    EXPECT_EQ(car->chassis().groundedWheels, 4);
    // This matrix element is the cosine of the tilt from upright, so 0.999 allows about 2.6
    // degrees.
    EXPECT_GT(car->GetPhysBody()->matrix.m[1][1], 0.999f);
}

TEST(CarPlausibility, FullThrottleReachesButNeverPassesTheTopSpeed) {
    Plain p;
    CarDynamics* car = p.Car();
    car->SetEventFlag(1);
    p.scene.Tick(240);
    // Stays -1 until the first tick above 20. The upper bound below would accept -1, so the check
    // for zero or more has to stand beside it.
    int reached = -1;
    float fastest = 0.0f;
    for (int t = 0; t < 120 * 30; ++t) {
        KitCarScene::Drive(car, 1.0f);
        p.scene.Tick();
        const float v = CarVelocity(car).LengthXyz();
        fastest = std::max(fastest, v);
        if (reached < 0 && v > 20.0f) reached = t;
    }
    EXPECT_GE(reached, 0);
    EXPECT_LT(reached, 120 * 10);
    // The limit comes to about 33.53, so together with the next check the peak must fall between
    // 30 and 33.53.
    EXPECT_LE(fastest, 75.0f * 0.44701925f);
    EXPECT_GT(fastest, 30.0f);
    EXPECT_GT(car->GetEngineRevs(), p.body->HandlingParams()[40]);
    EXPECT_NEAR(Position(car).x, 0.0f, 0.01f);  // straight
}

TEST(CarPlausibility, ReverseThrottleBrakesStopsThenReverses) {
    Plain p;
    CarDynamics* car = p.Car();
    p.scene.Tick(240);
    ReachSpeed(p.scene, car, 20.0f);
    const float z0 = Position(car).z;
    bool braked = false, stopped = false, reversing = false;
    for (int t = 0; t < 120 * 10; ++t) {
        KitCarScene::Drive(car, -1.0f);
        p.scene.Tick();
        const float v = CarVelocity(car).z;
        // IsBraking must hold on each of the first 60 ticks, while the wheel flags need to be set
        // on all four wheels together in just one of them.
        if (t < 60) {
            EXPECT_TRUE(car->IsBraking()) << t;
            bool all = true;
            for (int w = 0; w < 4; ++w) all = all && (car->chassis().wheels[w].flags & CarWheel::kBraked);
            braked = braked || all;
        }
        // Reverse throttle carries the speed through zero, so a change of sign marks the stop. The
        // distance is taken on that tick alone, because reversing afterwards would shrink it.
        if (!stopped && v <= 0.0f) {
            stopped = true;
            EXPECT_LT(Position(car).z - z0, 40.0f);
        }
        if (stopped && car->IsReversing()) reversing = true;
    }
    EXPECT_TRUE(braked);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(reversing);
    EXPECT_LT(CarVelocity(car).z, -5.0f);
}

TEST(CarPlausibility, SteeringTurnsMirroredWaysUpright) {
    float yaw[2];
    for (int k = 0; k < 2; ++k) {
        // A fresh scene for each direction gives both runs the same start, which the mirror
        // comparison depends on.
        Plain p;
        CarDynamics* car = p.Car();
        p.scene.Tick(240);
        ReachSpeed(p.scene, car, 10.0f);
        const float steer = k == 0 ? 1.0f : -1.0f;
        for (int t = 0; t < 240; ++t) {
            KitCarScene::Drive(car, 0.0f, steer);
            p.scene.Tick();
            ASSERT_GT(car->GetPhysBody()->matrix.m[1][1], 0.9f) << t;
        }
        float c[6];
        car->GetWheelCompressions(c);
        for (int w = 0; w < 4; ++w) EXPECT_GT(c[w], 0.0f) << w;
        yaw[k] = car->GetHeading();
    }
    // A real turn is required first. The last check then scales with the angle: a heading of 0.5
    // may differ from its mirror by 0.005.
    EXPECT_GT(FabsF(yaw[0]), 0.2f);
    EXPECT_LT(yaw[0] * yaw[1], 0.0f);
    EXPECT_NEAR(yaw[0], -yaw[1], 0.01f * FabsF(yaw[0]));
}

TEST(CarPlausibility, CoastingSlowsAndSleeps) {
    Plain p;
    CarDynamics* car = p.Car();
    p.scene.Tick(240);
    ReachSpeed(p.scene, car, 20.0f);
    const float start = CarVelocity(car).LengthXyz();  // just past 20
    int asleepAt = -1;
    for (int t = 0; t < 120 * 30; ++t) {
        KitCarScene::Drive(car, 0.0f);
        p.scene.Tick();
        // Compared with the starting speed, not the previous tick, so a small rise between ticks
        // passes as long as it stays below the start.
        ASSERT_LE(CarVelocity(car).LengthXyz(), start) << t;
        if (asleepAt < 0 && car->GetBodyState() == 2) asleepAt = t;
    }
    EXPECT_GE(asleepAt, 0);
    // Read after the full run, so the body must still be in this state at the end, long after it
    // may first have slept.
    EXPECT_EQ(PhysBody::GetState(car->GetPhysBody()), 120);
}
