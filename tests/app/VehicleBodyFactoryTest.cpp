// The application's vehicle-body factory behind the model bank: real bodies over the bank's
// "UPVH" records, none for a record the body refuses, and the bootstrap installing it.
#include <gtest/gtest.h>

#include "app/GameBootstrap.h"
#include "app/VehicleBodyFactory.h"
#include "core/kit/BorrowedServices.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/kit/DynamicsKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/ModelBank.h"

namespace {

class VehicleBodyFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { ModelBodyFactory::Install(&factory); }
    void TearDown() override { ModelBodyFactory::Install(nullptr); }

    KitSoundListLoan sounds;
    VehicleBodyFactory factory;
};

TEST_F(VehicleBodyFactoryTest, TheBankGetsARealBodyWithTheRecordsModelCode) {
    KitRecordWriter writer = KitBodyRecords::Car4();
    writer.modelCode = 11;
    KitBytes record = writer.Write();
    {
        ModelBank bank;
        bank.AddModel(11, record.Data(), record.Size());
        ASSERT_TRUE(bank.IsLoaded(11));
        VehicleBody* body = bank.GetBody(11);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->ModelCode(), 11);
        EXPECT_EQ(bank.ModelIdOfBody(body), 11);
        EXPECT_GT(body->HalfWidth(), 0.0f);
        bank.ReleaseModel(11);
        EXPECT_EQ(bank.ListedCount(), 0);
        EXPECT_EQ(bank.ModelIdOfBody(body), -1) << "forgotten once destroyed";
    }
}

TEST_F(VehicleBodyFactoryTest, ARefusedRecordMakesNoBody) {
    KitBytes old = KitBodyRecords::Version4().Write();
    KitRecordWriter unheard = KitBodyRecords::Car4();
    unheard.modelCode = 12;
    sounds.list->missing.insert(12);
    KitBytes silent = unheard.Write();
    ModelBank bank;
    bank.AddModel(6, old.Data(), old.Size());
    bank.AddModel(12, silent.Data(), silent.Size());
    EXPECT_EQ(bank.ListedCount(), 0);
    EXPECT_EQ(bank.GetBody(6), nullptr);
}

RootObject* NoRoot() { return nullptr; }

TEST(GameBootstrapBodies, TheBootstrapInstallsTheFactoryForTheRun) {
    BorrowedServices services;
    services.Borrow(ServiceId::LoadingState, NoRoot);
    ModelBodyFactory::Install(nullptr);
    {
        GameBootstrap bootstrap;
        bootstrap.Start();
        EXPECT_NE(ModelBodyFactory::Installed(), nullptr);
        bootstrap.Stop();
        EXPECT_EQ(ModelBodyFactory::Installed(), nullptr);
        bootstrap.Start();
    }
    EXPECT_EQ(ModelBodyFactory::Installed(), nullptr) << "not left dangling past the bootstrap";
}

}  // namespace
