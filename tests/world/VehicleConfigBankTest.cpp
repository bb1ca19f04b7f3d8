/*
 * Loads vehicle configuration files written by the test into a bank and looks records up by model
 * id, then checks the table that maps models to types and classes. The city id in the level
 * settings picks the file, and LoadCityConfig copies it into a fixed buffer that starts out as an
 * empty bank. FindRecord goes through a table of 16-bit offsets and returns a pointer into that
 * buffer, or null.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/Factory.h"
#include "core/kit/FileServices.h"
#include "kit/city/CityWriters.h"
#include "platform/Debug.h"
#include "world/LevelSetup.h"
#include "world/VehicleConfigBank.h"

namespace {

class VehicleConfigBankTest : public FileServicesTest {
protected:
    // The level service has to exist and hold city 4 before a load, since that id leads to the
    // nice.BO3 file that WriteNice creates.
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        level = CreateService<LevelSetup>(ServiceId::LevelSetup);
        level->Settings().cityId = 4;
        bank = std::make_unique<VehicleConfigBank>();
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::LevelSetup);
        FileServicesTest::TearDown();
    }
    void WriteNice(const citykit::Bytes& bytes) {
        folder.Write("Configs/Vehicles/BigVO3/nice.BO3", citykit::AsString(bytes));
    }
    LevelSetup* level = nullptr;
    std::unique_ptr<VehicleConfigBank> bank;
};

TEST_F(VehicleConfigBankTest, MissingFileKeepsTheEmptyBank) {
    platform::headless::ClearDebugLog();
    bank->LoadCityConfig();
    EXPECT_NE(platform::headless::ConsoleLog().find("\nVO3 LOAD ERROR: FAILED TO LOAD Configs\\Vehicles\\BigVO3\\nice.BO3\n"),
              std::string::npos);
    // 103 is the last valid model id, 104 the first one past the table, and the largest value
    // covers an id that would overflow if it were scaled unchecked.
    for (uint32_t id : {0u, 50u, 103u, 104u, 0xFFFFFFFFu}) EXPECT_EQ(bank->FindRecord(id), nullptr) << id;
    EXPECT_EQ(std::memcmp(bank->Buffer(), "BVO3", 4), 0);
    EXPECT_EQ(bank->Holder(), bank.get());
}

TEST_F(VehicleConfigBankTest, RecordsAreFoundThroughTheIndexTable) {
    citykit::Bytes file = citykit::Bo3File({{5, 0x10, {1, 2, 3, 4}}, {6, 0x3000, {}}, {103, 0x2FF0, {9}}}, 20000);
    file[14335] = 0x77;
    WriteNice(file);
    bank->LoadCityConfig();
    const uint8_t* r5 = bank->FindRecord(5);
    ASSERT_NE(r5, nullptr);
    // Offsets in the table count from byte 264, so model 5 with 0x10 lies at byte 280. An offset
    // must stay below 0x3000: 0x2FF0 is accepted and 0x3000 gives null.
    EXPECT_EQ(r5, bank->Buffer() + 264 + 0x10);
    EXPECT_EQ(r5[3], 4);
    EXPECT_EQ(bank->FindRecord(6), nullptr);  // 0x3000 and beyond
    ASSERT_NE(bank->FindRecord(103), nullptr);
    EXPECT_EQ(*bank->FindRecord(103), 9);
    EXPECT_EQ(bank->FindRecord(104), nullptr);
    EXPECT_EQ(bank->FindRecord(7), nullptr);
    EXPECT_EQ(std::memcmp(bank->Buffer(), file.data(), VehicleConfigBank::kBufferSize), 0);
}

TEST_F(VehicleConfigBankTest, ShortFilesAndOverrunningHeaders) {
    // 36 bytes: the header and the entries of models 0 and 1; the rest stays empty-bank bytes.
    citykit::Bytes file = citykit::Bo3File({{0, 0, {5}}, {1, 8, {6}}, {2, 16, {7}}}, 36);
    WriteNice(file);
    bank->LoadCityConfig();
    EXPECT_NE(bank->FindRecord(0), nullptr);
    EXPECT_NE(bank->FindRecord(1), nullptr);
    EXPECT_EQ(bank->FindRecord(2), nullptr);
    // The index entry was loaded, so the record is found, but its data reads as the zero already
    // in the empty bank.
    EXPECT_EQ(*bank->FindRecord(0), 0);  // the record bytes were not in the file

    const struct {
        size_t at;
        uint32_t value;
    } overruns[] = {{24, 7200}, {16, 14300}, {20, 14336}};
    for (const auto& o : overruns) {
        citykit::Bytes bad = citykit::Bo3File({{1, 8, {6}}});
        citykit::PutU32(bad, o.at, o.value);
        WriteNice(bad);
        bank->LoadCityConfig();
        // The same bank held model 1 after the first load, so null here also shows that a rejected
        // header leaves no earlier records to be found.
        EXPECT_EQ(bank->FindRecord(1), nullptr) << o.at;
        EXPECT_EQ(bank->FindRecord(103), nullptr) << o.at;
    }
}

TEST_F(VehicleConfigBankTest, AnOddIndexTableOffsetIsTakenAsItStands) {
    // The index table one byte further on, at 33: model 1's entry 8 at bytes 35-36.
    citykit::Bytes file = citykit::Bo3File({{1, 8, {6, 7}}});
    citykit::PutU32(file, 16, 33);
    // 0xFFFF marks a model without a record. The fill covers bytes 33 to 240, short of the record
    // data at 264, and model 1's entry then goes in low byte first at 33 + 2.
    std::memset(file.data() + 33, 0xFF, 2 * 104);
    file[35] = 8;
    file[36] = 0;
    WriteNice(file);
    bank->LoadCityConfig();
    const uint8_t* r1 = bank->FindRecord(1);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1, bank->Buffer() + 264 + 8);
    EXPECT_EQ(r1[1], 7);
    EXPECT_EQ(bank->FindRecord(0), nullptr);
    EXPECT_EQ(bank->FindRecord(2), nullptr);
}

TEST(VehicleModelTable, TypesAndClasses) {
    VehicleModelTable table;
    EXPECT_EQ(table.ModelClass(45), 8);
    EXPECT_EQ(table.ModelClass(10), 2);
    EXPECT_EQ(table.ClassOfType(0), 1);
    // Class can't be derived from type by arithmetic: types 0 and 2 share class 1, and type 5 has
    // class 8. Ids outside 0 to 103 fall back to type 0 and class 1.
    const struct {
        int model, type, cls;
    } rows[] = {{0, 2, 1},  {10, 1, 2}, {23, 3, 4}, {15, 4, 3},  {91, 5, 8}, {31, 6, 5},
                {44, 7, 6}, {82, 8, 7}, {26, 0, 1}, {103, 2, 1}, {-1, 0, 1}, {104, 0, 1}};
    for (const auto& r : rows) {
        EXPECT_EQ(table.TypeOf(r.model), r.type) << r.model;
        EXPECT_EQ(table.ModelType(r.model), r.type) << r.model;
        EXPECT_EQ(table.ModelClass(r.model), r.cls) << r.model;
    }
    // Every boat of the level set-up is a type-5 model.
    LevelSetup level;
    // Compares both ways, so a type-5 model that the level doesn't list as a boat fails too.
    for (int id = 0; id < 104; ++id) EXPECT_EQ(table.TypeOf(id) == 5, level.IsBoatModel(id)) << id;
}

}  // namespace
