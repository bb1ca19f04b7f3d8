/*
 * Checks that a flash asked of the gameplay ports ends up as a fading task on the overlay list.
 * One test calls the port directly, one watches the bootstrap install and remove it, and the last
 * sends a car body into a wall through the world's pair filter. The service table and the
 * installed ports hold pointers to the tests' locals, so these are taken out before the locals
 * die.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/GameBootstrap.h"
#include "app/OverlayFlashPort.h"
#include "core/Factory.h"
#include "core/kit/BorrowedServices.h"
#include "frontend/OverlayTaskList.h"
#include "physics/PhysContact.h"
#include "physics/kit/PhysKit.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/GameplayPorts.h"
#include "world/WorldManager.h"

namespace {

// Keeps the alpha of each batch's first sprite in drawing order, so the number of entries is the
// number of batches drawn.
class FlashRecordingView : public SpriteBatchTarget {
public:
    void DrawSpriteBatch(const SpriteBatch& batch) override { alphas.push_back(batch.sprites[0].alpha); }
    std::vector<float> alphas;
};

TEST(OverlayFlashPort, AFlashBecomesARealTimeFlashTaskBesideTheOthers) {
    OverlayFlashPort port;
    port.Flash(1, 1, 1, 3.0f);  // no list: dropped
    OverlayTaskList list;
    list.Init();
    ServiceTable::Set(ServiceId::OverlayTaskList, &list);
    port.Flash(1, 1, 1, 3.0f);
    port.Flash(1, 0, 0, 3.0f);
    EXPECT_EQ(list.TaskCount(), 2) << "the second flash keeps the first";
    list.RunStepTasks();
    list.RunRealTimeTasks();
    FlashRecordingView view;
    list.Draw(&view);
    ASSERT_EQ(view.alphas.size(), 2u);
    // The two passes together take 1/360 off the alpha, one 1/120 s step of a 3 s fade: 1 -
    // 0.00278 = 0.99722.
    EXPECT_NEAR(view.alphas[0], 1.0f - 1.0f / 360.0f, 1e-6f) << "alpha 1 fading over 3 s, stepped per frame";
    ServiceTable::Clear(ServiceId::OverlayTaskList);
}

RootObject* NoRoot() { return nullptr; }

TEST(OverlayFlashPort, TheBootstrapInstallsThePortForTheRun) {
    BorrowedServices services;
    services.Borrow(ServiceId::LoadingState, NoRoot);
    GameplayPorts::Install(GameplayPorts());
    {
        GameBootstrap bootstrap;
        bootstrap.Start();
        EXPECT_NE(GameplayPorts::Installed().flash, nullptr);
        bootstrap.Stop();
        EXPECT_EQ(GameplayPorts::Installed().flash, nullptr);
        // Started again with no Stop, so the check after the block shows that the destructor takes
        // the port out too.
        bootstrap.Start();
    }
    EXPECT_EQ(GameplayPorts::Installed().flash, nullptr) << "not left dangling past the bootstrap";
}

}  // namespace

namespace {

// The game's own pieces together: a set-up car whose body meets a turn-back wall in the world's
// pair filter is sent back, and the flash lands on the overlay list through the port.
TEST(OverlayFlashPort, ACarTurnedBackAtTheCitysEdgeQueuesAWhiteFlash) {
    KitWorld physics(KitCapacities(), Vec4(0, 0, 0, 0));
    std::unique_ptr<KitModel> model = KitCar::Build();
    KitDynamics dynamics(physics.world, Vec4(0, 1, 0, 1));
    CoreVehicle vehicle;
    vehicle.SetupCommon(&dynamics, model.get());
    PhysBody* body = dynamics.GetPhysBody();
    ASSERT_NE(body, nullptr);
    OverlayTaskList list;
    list.Init();
    ServiceTable::Set(ServiceId::OverlayTaskList, &list);
    const GameplayPorts saved = GameplayPorts::Installed();
    OverlayFlashPort port;
    GameplayPorts ports = saved;
    ports.flash = &port;
    GameplayPorts::Install(ports);

    PhysBodyHead wall{};
    wall.kind = kPhysKindStatic;
    PhysContactFrame f{};
    // The normal points to -z and the car moves at +8 along z, so it heads straight into the wall.
    const Vec4 n(0, 0, -1, 0);
    PhysContactFrame::MakeBasis(&n, &f);
    f.surfaceA = 3;
    f.surfaceB = 27;
    const Vec4 forward(0, 0, 8, 0);
    PhysBody::SetLinearVelocity(body, &forward);

    // This case goes first because a turn-back zeroes the velocity and moves the body. The filter
    // returns 9 either way, so the body and the task count tell the two apart.
    vehicle.SetState(2);  // a vehicle that is not in plain play is left alone
    EXPECT_EQ(WorldManager::PairFilter(body, &wall, &f), 9);
    EXPECT_EQ(body->dyn.velocity.z, 8.0f);
    EXPECT_EQ(list.TaskCount(), 0);

    vehicle.SetState(0);
    EXPECT_EQ(WorldManager::PairFilter(body, &wall, &f), 9);
    EXPECT_EQ(body->dyn.velocity.z, 0.0f);
    // The body started at z 0, so it was put back five units along the contact normal.
    EXPECT_FLOAT_EQ(body->dyn.position.z, -5.0f);
    EXPECT_NEAR(body->matrix.m[2][2], -1.0f, 1e-6f) << "facing back the way it came";
    EXPECT_EQ(list.TaskCount(), 1);

    GameplayPorts::Install(saved);
    ServiceTable::Clear(ServiceId::OverlayTaskList);
}

}  // namespace
