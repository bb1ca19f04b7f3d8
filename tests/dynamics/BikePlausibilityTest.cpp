// The whole model on flat ground and over static instances: a ridden turn, a crash that comes
// to rest, determinism.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dynamics/BikeDynamics.h"
#include "dynamics/kit/BikeKit.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"

namespace {

constexpr float kBikePlausibilityRest = 0.363f;

Mat44 BodyMatrix(BikeDynamics* bike) { return *PhysBody::GetMatrix(bike->GetPhysBody()); }

// Throttle that holds the bike near the wanted speed.
float Hold(BikeDynamics* bike, float wanted) {
    const float t = (wanted - bike->forwardSpeed) * 0.5f;
    return t > 1.0f ? 1.0f : (t < -1.0f ? -1.0f : t);
}

}  // namespace

// Ridden at 15 units/s with steer 0.5 for 10 s: it stays up and leans into the turn (the
// heading falls, the right side rises), on its lean target from 3 s on.
TEST(BikePlausibility, RiddenTurnLeansIntoIt) {
    KitBikeScene scene;
    BikeDynamics* bike = scene.AddBike(Vec4(0, kBikePlausibilityRest, 0, 0));
    scene.StartRiding(bike, 15.0f);
    const float* hp = bike->Hp();
    float worst = 0.0f;
    for (int t = 0; t < 1200; ++t) {
        bike->SetControls(KitBikeControls(Hold(bike, 15.0f), 0.5f));
        scene.Tick();
        ASSERT_EQ(bike->riderState, 0) << t;
        if (t >= 360) {
            ASSERT_EQ(bike->rearGrip, 1.0f);
            const float target = (hp[109] * bike->throttleEffective + 1.0f) * hp[108] * bike->steerState + bike->restLean;
            const float error = std::fabs(BodyMatrix(bike).m[0][1] - target);
            worst = error > worst ? error : worst;
        }
    }
    EXPECT_LT(worst, 0.05f);
    EXPECT_GT(BodyMatrix(bike).m[0][1], 0.2f);
    EXPECT_NEAR(bike->forwardSpeed, 15.0f, 1.0f);
    EXPECT_GT(BodyMatrix(bike).m[1][1], 0.9f);
}

// Riding straight, a sideways kick of 8 throws the rider off and the wreck comes to rest
// within 20 s; a kick of 6 does not.
TEST(BikePlausibility, SidewaysKickCrashesAndTheWreckRests) {
    for (float kick : {8.0f, 6.0f}) {
        KitBikeScene scene;
        BikeDynamics* bike = scene.AddBike(Vec4(0, kBikePlausibilityRest, 0, 0));
        scene.StartRiding(bike, 15.0f);
        for (int t = 0; t < 120; ++t) {
            bike->SetControls(KitBikeControls(Hold(bike, 15.0f)));
            scene.Tick();
        }
        ASSERT_EQ(bike->riderState, 0);
        Vec4 v;
        PhysBody::GetLinearVelocity(bike->GetPhysBody(), &v);
        const Mat44 m = BodyMatrix(bike);
        v = Vec4(v.x + m.m[0][0] * kick, v.y + m.m[0][1] * kick, v.z + m.m[0][2] * kick, 0);
        PhysBody::SetLinearVelocity(bike->GetPhysBody(), &v);
        int restedAt = -1;
        for (int t = 0; t < 2400 && restedAt < 0; ++t) {
            bike->SetControls(KitBikeControls(Hold(bike, 15.0f)));
            scene.Tick();
            if (bike->riderState == 2) restedAt = t;
            if (kick < 7.0f) {
                ASSERT_EQ(bike->riderState, 0) << t;
            }
        }
        if (kick > 7.0f) {
            EXPECT_GE(restedAt, 0) << kick;
            EXPECT_EQ(scene.Owner(bike)->riderEvents.size(), 1u);
        }
    }
}

namespace {

// Three bikes for 20 s: one riding a turn, one kicked into a crash and later picked up, one
// standing up, riding off and parking again. The hash of every tick.
std::vector<uint64_t> ScriptedRide() {
    KitBikeScene scene;
    BikeDynamics* turner = scene.AddBike(Vec4(0, kBikePlausibilityRest, 0, 0));
    BikeDynamics* crasher = scene.AddBike(Vec4(20, kBikePlausibilityRest, 0, 0), 0.3f);
    BikeDynamics* parker = scene.AddBike(Vec4(-20, kBikePlausibilityRest, 0, 0), -0.5f);
    scene.StartRiding(turner, 12.0f);
    scene.StartRiding(crasher, 15.0f);
    std::vector<uint64_t> hashes;
    for (int t = 0; t < 2400; ++t) {
        turner->SetControls(KitBikeControls(Hold(turner, 12.0f), t < 1200 ? 0.5f : -0.3f, 0.0f, t % 600 < 60 ? -0.8f : 0.0f));
        crasher->SetControls(KitBikeControls(Hold(crasher, 15.0f), 0.1f));
        if (t == 360) {
            Vec4 v;
            PhysBody::GetLinearVelocity(crasher->GetPhysBody(), &v);
            v.x += 9.0f;
            PhysBody::SetLinearVelocity(crasher->GetPhysBody(), &v);
        }
        if (t == 1800) crasher->KnockOver(1);
        if (t == 120) parker->BeginStandUp(0);
        if (t > 240 && t < 960) parker->SetControls(KitBikeControls(Hold(parker, 6.0f), -0.2f));
        if (t == 960) parker->SetControls(KitBikeControls(-1.0f));
        if (t == 1300) parker->BeginPark(0);
        scene.Tick();
        hashes.push_back(scene.Hash());
    }
    EXPECT_EQ(crasher->riderState, 7);
    EXPECT_EQ(parker->riderState, 7);
    EXPECT_EQ(turner->riderState, 0);
    return hashes;
}

}  // namespace

TEST(BikeDeterminism, ScriptedRideTwiceHashesAlike) {
    const std::vector<uint64_t> first = ScriptedRide();
    const std::vector<uint64_t> second = ScriptedRide();
    ASSERT_EQ(first.size(), second.size());
    for (size_t t = 0; t < first.size(); ++t) ASSERT_EQ(first[t], second[t]) << "tick " << t;
}

// Three bikes over static instances for 5 s: ridden up a 0.1 m step onto a slab, one straight
// into a box standing on it, one turning, one weaving; the wheel probes meet the slab, the
// ground and the box. The hash of every tick's scene hash is pinned.
TEST(BikeDeterminism, RideOverStaticInstancesMatchesTheRecordedHash) {
    KitBikeScene scene;
    PhysWorld::SetStaticGeometry(scene.world.world, scene.shapes.pdl, 1);
    KitInstanceList statics;
    statics.list.rootCellSize = 128.0f;
    statics.AddInstance(0x1006, statics.AddPlacement(Vec4(50, -0.9f, 60, 0), Quat::Identity()), 57.0f);
    statics.AddInstance(0x1000, statics.AddPlacement(Vec4(44, 1.1f, 36, 0), Quat::Identity()), 1.8f);
    statics.AddInstance(0x1000, statics.AddYawPlacement(Vec4(62, 1.1f, 58, 0), 0.8f, 0.6f), 1.8f);
    statics.BuildTree(4);
    PhysWorld::AddGeometryInstances(scene.world.world, &statics.list, statics.placements.data(), &statics.masks);
    BikeDynamics* bikes[3] = {scene.AddBike(Vec4(44, kBikePlausibilityRest, 10, 0)), scene.AddBike(Vec4(50, kBikePlausibilityRest, 10, 0)),
                              scene.AddBike(Vec4(56, kBikePlausibilityRest, 10, 0), 0.05f)};
    for (BikeDynamics* b : bikes) scene.StartRiding(b, 12.0f);
    KitHasher ticks;
    for (int t = 0; t < 600; ++t) {
        bikes[0]->SetControls(KitBikeControls(Hold(bikes[0], 12.0f)));
        bikes[1]->SetControls(KitBikeControls(Hold(bikes[1], 12.0f), -0.15f));
        bikes[2]->SetControls(KitBikeControls(Hold(bikes[2], 12.0f), 0.4f * std::sin(0.02f * float(t))));
        scene.Tick();
        ticks.Int(static_cast<int64_t>(scene.Hash()));
    }
    for (BikeDynamics* b : bikes) EXPECT_EQ(b->riderState, 0);
    EXPECT_EQ(ticks.Value(), 5327895195794998810ull);
}
