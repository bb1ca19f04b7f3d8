// The rotation on the world's model bank, streaming through a real scheduler.
#include <gtest/gtest.h>

#include "core/ChunkLoadJob.h"
#include "core/MemoryPools.h"
#include "core/kit/FileServices.h"
#include "kit/ChunkWriter.h"
#include "kit/city/StreamWriters.h"
#include "tests/world/RegionFakes.h"
#include "tests/world/StreamFakes.h"
#include "vehicles/VehicleManager.h"
#include "world/ModelBank.h"
#include "world/StreamScheduler.h"

namespace {

// Two residents out of the package's five models leave others to rotate in.
struct TwoModels : RotationHost {
    int32_t RotatingModelCount() override { return 2; }
};

class ModelRotationBankTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write("Models.vvs",
                     citykit::AsString(citykit::ModelPackage({{2, {}, 0}, {10, {}, 0}, {27, {}, 0}, {33, {}, 0}, {40, {}, 0}})));
        StartServices();
        // Opened in capitals though written as Models.vvs, so the lookup has to ignore case.
        ASSERT_TRUE(package.Open("MODELS.VVS"));
        bank.AttachPackage(&package);
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
        ServiceTable::Set(ServiceId::StreamScheduler, &scheduler);
    }
    void TearDown() override {
        // The table was given a pointer to a member of this fixture, so the entry must go before
        // the fixture does.
        ServiceTable::Clear(ServiceId::StreamScheduler);
        package.Close();
        FileServicesTest::TearDown();
    }

    StreamWorld world;
    FakeSource source;
    StreamScheduler scheduler;
    CountingBodies bodies;
    ChunkFile package;
    ModelBank bank;
    ModelBankPort port{&bank};
    TwoModels host;
};

TEST_F(ModelRotationBankTest, InitRequestsTheFirstModelsAndARotationReplacesTheOldest) {
    world.SetSeconds(10.0f);
    VehicleManager manager;
    manager.SetModelServices(&port, &host);
    manager.RotationInit();
    ModelRotation& rot = manager.Rotation();
    EXPECT_EQ(rot.allowedCount, 5);
    EXPECT_EQ(rot.residentTarget, 2);
    int32_t recent[2] = {};
    ASSERT_EQ(manager.RecentModels(recent, 2), 2);
    // The newest comes first: 2 was requested before 10, in package order.
    EXPECT_EQ(recent[0], 10);
    EXPECT_EQ(recent[1], 2);
    EXPECT_TRUE(bank.IsPending(2));
    EXPECT_TRUE(bank.IsPending(10));
    // 27 is kept out while no request is active; the wait adds the bank's lead.
    EXPECT_FLOAT_EQ(rot.rotationWait, 9.375f + 10.5f);

    // Asking for 33 next starts the rotation now; the still-pending 2 makes way for it.
    EXPECT_TRUE(manager.RequestModel(1, 33));
    EXPECT_EQ(rot.outgoing, 2);
    // There is no container to name for 2, as its load has not finished.
    EXPECT_EQ(rot.outgoingContainer, -1);
    // One update is enough for the swap: the request above left no wait to run down.
    manager.UpdateRotation();
    ASSERT_EQ(manager.RecentModels(recent, 2), 2);
    EXPECT_EQ(recent[0], 33);
    EXPECT_EQ(recent[1], 10);
    EXPECT_TRUE(bank.IsPending(33));
    EXPECT_FALSE(bank.IsPending(2));
    // For two residents the base wait is (1 - 2 * 0.125) * 2.5 + 7.5 = 9.375; what lies above it
    // is the lead added for loading 33.
    EXPECT_GT(rot.rotationWait, 9.375f);

    manager.ReleaseRecentModels();
    EXPECT_EQ(manager.RecentModels(recent, 2), 0);
    // The release also withdraws requests still under way, not just models already loaded.
    EXPECT_FALSE(bank.IsPending(33));
    EXPECT_FALSE(bank.IsPending(10));
}

}  // namespace
