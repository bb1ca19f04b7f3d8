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

// A whole record of 24 bytes: the lead words (dynamics at 12, blocks at 12), then a main block
// stating 12 bytes.
const uint8_t kWholeRecord[24] = {4, 12, 0, 0, 12, 0, 12, 0, 0, 0, 0, 0, 5, 12};

TEST_F(SizedCreationTest, TheSizeReachesTheModelAndTheVehicle) {
    const uint8_t* configuration = kWholeRecord;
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

// A record shorter than its layout makes no vehicle, not one from zero-filled bytes.
TEST_F(SizedCreationTest, ARecordCutShortOfItsBlocksMakesNoVehicle) {
    std::vector<uint8_t> damage(kWholeRecord, kWholeRecord + 24);
    damage[12 + 2] = 1;  // the main block says a damage block follows
    const struct {
        const char* what;
        const uint8_t* bytes;
        uint32_t size;
    } cases[] = {{"cut inside the main block", kWholeRecord, 23}, {"cut inside the lead words", kWholeRecord, 7},
                 {"no record", nullptr, 24}, {"a stated damage block missing", damage.data(), 24}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager->CreateVehicleSized(c.bytes, c.size, 6), nullptr) << c.what;
        EXPECT_EQ(manager->VehicleCount(), 0) << c.what;
        EXPECT_EQ(hook.liveVehicles, 0) << c.what;
        EXPECT_EQ(hook.liveDynamics, 0) << c.what;
    }
    EXPECT_NE(manager->CreateVehicleSized(kWholeRecord, 24, 6), nullptr);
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
// bike and the boat, reached through the model interface, read only the six bytes and refuse
// (ASan sees any read past them); so does no container.
TEST(SizedModelInit, BikeAndBoatReadNothingPastTheSize) {
    const std::vector<uint8_t> container = {0, 0, 0, 0, 0xF0, 0x7F};
    {
        KitBikeScene scene;
        BikeDynamics bike;
        DynamicsModelBase* model = &bike;
        EXPECT_FALSE(model->InitSized(container.data(), container.size(), &scene.body));
        EXPECT_EQ(bike.GetPhysBody(), nullptr);
        BikeDynamics none;
        EXPECT_FALSE(static_cast<DynamicsModelBase*>(&none)->InitSized(nullptr, 84, &scene.body));
    }
    {
        KitWorld world{KitCapacities(), Vec4(0, 0, 0, 0)};
        KitBoatModel boatModel;
        BoatDynamics boat;
        DynamicsModelBase* model = &boat;
        EXPECT_FALSE(model->InitSized(container.data(), container.size(), boatModel.Body()));
        EXPECT_EQ(boat.GetPhysBody(), nullptr);
        BoatDynamics none;
        EXPECT_FALSE(static_cast<DynamicsModelBase*>(&none)->InitSized(nullptr, 80, boatModel.Body()));
    }
}

}  // namespace
