/*
 * Steps one scripted car scene twice and expects equal hashes. Each run builds its own world,
 * model and vehicle, so a difference points to state that survives a run or was never initialised.
 * The physics step comes first in a tick, then animations, steering and damage, and the part
 * matrices are built last and hashed.
 */
#include <gtest/gtest.h>

#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

// A car whose bonnet hangs loose on a body of its own and whose doors swing by animation,
// stepped for two seconds; the hash covers part matrices, attachments and the shape set.
uint64_t RunScene() {
    KitWorld world;
    KitGround::Flat(0.0f);
    PhysWorld::SetGroundCallback(world.world, &KitGround::Callback);
    auto model = KitCar::Build();
    KitDynamics dynamics(world.world, Vec4(0, 1, 0, 1));
    CoreVehicle vehicle;
    KitBind(vehicle, dynamics, *model);
    vehicle.MakePartBody(KitCar::kBonnet, Mat44::Translation(0, 1.7f, 1.6f));
    vehicle.GetPart(KitCar::kBonnet)->state = VehiclePart::PartHinged;
    AttachmentAnimationRequest swing{35, 0.25f, 1.0f, 0.2f, 1.0f, 0, Mat44::Identity(), Mat44::Identity()};
    AttachmentAnimationRequest back{36, 0.0f, 0.5f, 1.0f, 0.3f, 0, Mat44::Identity(), Mat44::Identity()};
    vehicle.StartAnimation(swing);
    vehicle.StartAnimation(back);
    KitHasher hash;
    for (int tick = 0; tick < 240; ++tick) {
        PhysWorld::Step(world.world, 1.0f / 120.0f);
        vehicle.TickAnimations();
        vehicle.matricesBuilt = 0;
        vehicle.UpdateSteerState();
        // The deformation grows evenly from 0 to 239 / 480, just under one half, so the damage
        // zones get a new value on each tick.
        vehicle.GetPart(KitCar::kLeftDoor)->deformA = tick / 480.0f;
        vehicle.UpdateDamageZones(true);
        vehicle.BuildPartMatrices();
        for (const Mat44& m : vehicle.partMatrices) hash.Matrix(m);
    }
    for (const VehicleAttachment& a : vehicle.attachments) {
        hash.Matrix(a.matrixA);
        hash.Int(a.atRest);
    }
    hash.Int(vehicle.shapeSet.Count());
    // The whole array is hashed byte by byte, so entries beyond Count() must match between runs
    // too.
    hash.Bytes(vehicle.shapeSet.parts, sizeof vehicle.shapeSet.parts);
    hash.Vector(vehicle.shapeSet.bounds);
    return hash.Value();
}

TEST(VehicleDeterminism, ScriptedSceneHashesAlike) {
    const uint64_t first = RunScene();
    EXPECT_EQ(first, RunScene());
}

}  // namespace
