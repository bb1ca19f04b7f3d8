#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dynamics/BikeDynamics.h"
#include "dynamics/BoatDynamics.h"
#include "dynamics/kit/BikeKit.h"
#include "dynamics/kit/BoatKit.h"
#include "physics/PhysBody.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/kit/ManagerKit.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

struct SizedCreationTest : ::testing::Test {
    void SetUp() override {
        car = KitCar::Build();
        car->modelCode = 6;
        port.bodies[6] = car.get();
        manager = std::make_unique<VehicleManager>();
        manager->SetWorldPort(&port);
        manager->SetCreationHook(&hook);
    }
    void TearDown() override {
        manager.reset();
        EXPECT_EQ(hook.liveVehicles, 0);
        EXPECT_EQ(hook.liveDynamics, 0);
    }
    KitManagerLog log;
    KitWorldPort port;
    KitCreationHook hook{&log};
    std::unique_ptr<KitModel> car;
    std::unique_ptr<VehicleManager> manager;
};

TEST_F(SizedCreationTest, TheSizeReachesTheModelAndTheVehicle) {
    const uint8_t configuration[24] = {};
    auto* v = static_cast<KitManagedVehicle*>(manager->CreateVehicleSized(configuration, 24, 6));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(log.Joined(), "initSized;setupSized 1;controller;");
    EXPECT_EQ(v->setupConfiguration, configuration);
    EXPECT_EQ(v->setupSize, 24);
    DynamicsModel* d = nullptr;
    v->GetDynamics(&d);
    EXPECT_EQ(static_cast<KitManagedDynamics*>(d)->configurationSize, 24);
    EXPECT_EQ(manager->VehicleCount(), 1);
}

TEST_F(SizedCreationTest, ARefusedSizedInitLeavesNothing) {
    hook.initAnswer = false;
    const uint8_t configuration[4] = {};
    EXPECT_EQ(manager->CreateVehicleSized(configuration, 4, 6), nullptr);
    EXPECT_EQ(manager->VehicleCount(), 0);
    EXPECT_EQ(hook.liveVehicles, 0);
    EXPECT_EQ(hook.liveDynamics, 0);
    EXPECT_EQ(manager->CreateVehicleSized(configuration, 4, 99), nullptr);  // no body
}

// A container whose record offset (bytes 4-5) points far past its end: the sized inits of the
// bike and the boat, reached through the model interface, read only the six bytes and start
// from their defaults (ASan sees any read past them).
TEST(SizedModelInit, BikeAndBoatReadNothingPastTheSize) {
    const std::vector<uint8_t> container = {0, 0, 0, 0, 0xF0, 0x7F};
    {
        KitBikeScene scene;
        BikeDynamics bike;
        DynamicsModelBase* model = &bike;
        ASSERT_TRUE(model->InitSized(container.data(), container.size(), &scene.body));
        EXPECT_EQ(PhysBody::GetPosition(bike.GetPhysBody())->x, 0.0f);
        BikeDynamics none;
        ASSERT_TRUE(static_cast<DynamicsModelBase*>(&none)->InitSized(nullptr, 84, &scene.body));
    }
    {
        KitWorld world{KitCapacities(), Vec4(0, 0, 0, 0)};
        KitBoatModel boatModel;
        BoatDynamics boat;
        DynamicsModelBase* model = &boat;
        ASSERT_TRUE(model->InitSized(container.data(), container.size(), boatModel.Body()));
        EXPECT_EQ(PhysBody::GetPosition(boat.GetPhysBody())->x, 0.0f);
        BoatDynamics none;
        ASSERT_TRUE(static_cast<DynamicsModelBase*>(&none)->InitSized(nullptr, 80, boatModel.Body()));
    }
}

}  // namespace
