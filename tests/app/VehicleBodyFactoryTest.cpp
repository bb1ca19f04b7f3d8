// The application's vehicle-body factory behind the model bank: real bodies over the bank's
// "UPVH" records, none for a record the body refuses, the cameras' vehicle models read from
// those bodies and the live bank, and the bootstrap installing both.
#include <gtest/gtest.h>

#include "app/GameBootstrap.h"
#include "app/VehicleBodyFactory.h"
#include "app/VehicleCameraModels.h"
#include "cameras/CameraSubjects.h"
#include "core/Factory.h"
#include "core/kit/BorrowedServices.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/kit/DynamicsKit.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/ModelBank.h"

namespace {

class VehicleBodyFactoryTest : public ::testing::Test {
protected:
    // The bank reaches the factory through this installed pointer, so it is set before each test
    // body and withdrawn in TearDown, while the factory member is still alive.
    void SetUp() override { ModelBodyFactory::Install(&factory); }
    void TearDown() override { ModelBodyFactory::Install(nullptr); }

    KitSoundListLoan sounds;
    VehicleBodyFactory factory;
};

// The model code is changed to 11 so that the body's code, the id it was added under and the
// bank's reverse lookup must all agree on one number.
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
        // After this call the body pointer is only an address to look up: it may be compared, as
        // below, but not dereferenced.
        bank.ReleaseModel(11);
        EXPECT_EQ(bank.ListedCount(), 0);
        EXPECT_EQ(bank.ModelIdOfBody(body), -1) << "forgotten once destroyed";
    }
}

// Two separate refusals: model 6 has an old record version, while model 12 is the usual car record
// whose code is marked as missing from the sound list. Neither may leave a listed entry behind.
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

TEST_F(VehicleBodyFactoryTest, CamerasReadTheBanksBodies) {
    KitBytes record = KitBodyRecords::Car4().Write();
    ModelBank bank;
    bank.AddModel(6, record.Data(), record.Size());
    VehicleCameraModels models;
    // The models are installed before the bank is in its service slot. Model 6 is already in the
    // local bank, yet the cameras report it as not loaded, because the lookup goes through the
    // slot at the time of the call.
    SetCameraVehicleModels(&models);
    EXPECT_FALSE(CameraModelLoaded(6)) << "no live bank yet";
    EXPECT_EQ(CameraModelBody(6), nullptr);

    ServiceTable::Set(ServiceId::ModelBank, &bank);
    EXPECT_TRUE(CameraModelLoaded(6));
    EXPECT_FALSE(CameraModelLoaded(7));
    VehicleBody* body = CameraModelBody(6);
    ASSERT_EQ(body, bank.GetBody(6));
    ASSERT_NE(body, nullptr);
    // Loaded and body answers differ for an absent model: 7 is not loaded, but its body request
    // falls back to model 6's, the one body this bank has.
    EXPECT_EQ(CameraModelBody(7), body) << "another available body";

    const Vec4 marker = ModelMarker(body, 16);
    const Vec4 camera = ModelCameraPoint(body);
    // The two non-zero checks keep the comparison below from passing merely because both sides are
    // zero.
    EXPECT_NE(marker.y, 0.0f) << "the record's marker 16";
    EXPECT_NE(camera.z, 0.0f) << "the record's camera point";
    const Vec4 expected[] = {body->MarkerPoint(16), body->CameraPoint()};
    const Vec4 read[] = {marker, camera};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].x, expected[i].x);
        EXPECT_EQ(read[i].y, expected[i].y);
        EXPECT_EQ(read[i].z, expected[i].z);
    }
    EXPECT_GT(ModelHalfWidth(body), 0.0f);
    EXPECT_EQ(ModelHalfWidth(body), body->HalfWidth());
    EXPECT_EQ(ModelHalfWidth(nullptr), 0.0f);

    // Bank and models are locals, so the slot is cleared and the pointer withdrawn before either
    // goes out of scope.
    ServiceTable::Clear(ServiceId::ModelBank);
    SetCameraVehicleModels(nullptr);
}

// Stands in as the creator for the LoadingState service, so that asking for one yields null.
RootObject* BodyFactoryNoRoot() { return nullptr; }

TEST(GameBootstrapBodies, TheBootstrapInstallsTheFactoryForTheRun) {
    BorrowedServices services;
    services.Borrow(ServiceId::LoadingState, BodyFactoryNoRoot);
    // Starting from no factory proves that the one found after Start was installed by the
    // bootstrap.
    ModelBodyFactory::Install(nullptr);
    {
        GameBootstrap bootstrap;
        bootstrap.Start();
        EXPECT_NE(ModelBodyFactory::Installed(), nullptr);
        EXPECT_NE(VehicleDebrisSink::Installed(), nullptr) << "torn-off vehicle parts reach the debris";
        KitSoundListLoan sounds;
        KitBytes record = KitBodyRecords::Car4().Write();
        ModelBank bank;
        bank.AddModel(6, record.Data(), record.Size());
        ServiceTable::Set(ServiceId::ModelBank, &bank);
        EXPECT_TRUE(CameraModelLoaded(6)) << "the cameras' vehicle models are installed";
        ServiceTable::Clear(ServiceId::ModelBank);
        // The body is released while the factory is still installed, before Stop withdraws it.
        bank.ReleaseModel(6);
        bootstrap.Stop();
        EXPECT_EQ(ModelBodyFactory::Installed(), nullptr);
        EXPECT_EQ(VehicleDebrisSink::Installed(), nullptr);
        EXPECT_FALSE(CameraModelLoaded(6));
        // This second Start has no matching Stop, so the null checks after the scope test that the
        // bootstrap's destructor withdraws the factory and the debris sink.
        bootstrap.Start();
    }
    EXPECT_EQ(ModelBodyFactory::Installed(), nullptr) << "not left dangling past the bootstrap";
    EXPECT_EQ(VehicleDebrisSink::Installed(), nullptr);
}

}  // namespace
