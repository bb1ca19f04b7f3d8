// Three scripted cars (one pushing another, one driving into water) stepped twice in different
// memory blocks: every tick's world and car hashes agree.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dynamics/kit/CarKit.h"
#include "physics/PhysArena.h"
#include "physics/PhysBody.h"
#include "physics/PhysWorld.h"
#include "platform/Memory.h"

namespace {

struct CarRun {
    std::vector<uint64_t> world;
    std::vector<uint64_t> cars;
    const void* block = nullptr;
    int32_t size = 0;
};

CarRun Simulate() {
    CarRun run;
    KitCarScene scene;
    run.block = scene.world.block;
    run.size = scene.world.size;
    scene.water.Set(0.8f, 15.0f, 25.0f, 12.0f, 60.0f);
    VehicleBody* body = scene.Body(KitCarRecords::Symmetric4());
    CarDynamics* pusher = scene.Car(body, Vec4(0, 0.5f, 0, 0));
    CarDynamics* pushed = scene.Car(body, Vec4(0, 0.5f, 7.0f, 0));
    CarDynamics* diver = scene.Car(body, Vec4(20.0f, 0.5f, 0, 0));
    for (CarDynamics* car : {pusher, pushed, diver}) car->SetEventFlag(1);
    for (int t = 0; t < 120 * 10; ++t) {
        const float steer = t > 600 ? 0.2f : 0.0f;
        KitCarScene::Drive(pusher, t > 120 ? 1.0f : 0.0f, steer);
        KitCarScene::Drive(pushed, 0.0f, 0.0f, 0.0f, t > 120 ? 1 : 0);
        KitCarScene::Drive(diver, t > 60 ? 0.8f : 0.0f, 0.0f, t > 60 && t < 200 ? 1.0f : 0.0f);
        scene.Tick();
        KitHasher world(scene.world.world->arena);
        uint64_t cars = 0;
        for (CarDynamics* car : {pusher, pushed, diver}) {
            world.DynState(car->GetPhysBody()->dyn);
            cars = cars * 1099511628211ull ^ KitCarHash(*car);
        }
        run.world.push_back(world.Value());
        run.cars.push_back(cars);
    }
    // The scene did what it says: the second car moved, the third reached the water.
    EXPECT_GT(PhysBody::GetPosition(pushed->GetPhysBody())->z, 8.0f);
    EXPECT_GT(diver->chassis().water.MaxDepth(), 0.0f);
    return run;
}

}  // namespace

TEST(CarDeterminism, ThreeScriptedCarsStepAlikeInDifferentBlocks) {
    const CarRun first = Simulate();
    // The allocator hands a freed block to a later request of its size: blocks of the first
    // world's size, taken until one lands in the first's place (a few at most), held through the
    // second run keep the second world out of it.
    using Held = std::unique_ptr<void, void (*)(void*)>;
    std::vector<Held> held;
    for (int i = 0; i < 8 && (held.empty() || held.back().get() != first.block); ++i)
        held.emplace_back(platform::AlignedAlloc(std::size_t(first.size), 64), platform::AlignedFree);
    const CarRun second = Simulate();
    EXPECT_NE(first.block, second.block);
    ASSERT_EQ(first.world.size(), second.world.size());
    for (size_t t = 0; t < first.world.size(); ++t) {
        ASSERT_EQ(first.world[t], second.world[t]) << "tick " << t;
        ASSERT_EQ(first.cars[t], second.cars[t]) << "tick " << t;
    }
}
