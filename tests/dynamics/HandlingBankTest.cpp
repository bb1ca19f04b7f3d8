/*
 * Loads handling records through the vehicle config bank and checks which of them change the block
 * that BuildHandlingParams fills. The fixture writes a record file, the bank reads it, and each
 * build looks up its model code, keeping the defaults when no usable entry is found.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "core/Factory.h"
#include "core/kit/FileServices.h"
#include "dynamics/HandlingParams.h"
#include "dynamics/kit/DynamicsKit.h"
#include "kit/city/CityWriters.h"
#include "world/LevelSetup.h"
#include "world/VehicleConfigBank.h"

namespace {

class HandlingBankTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        CreateService<LevelSetup>(ServiceId::LevelSetup)->Settings().cityId = 4;
        bank = std::make_unique<VehicleConfigBank>();
    }
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::LevelSetup);
        FileServicesTest::TearDown();
    }
    void Load(const std::vector<citykit::Bo3Record>& records) {
        folder.Write("Configs/Vehicles/BigVO3/nice.BO3", citykit::AsString(citykit::Bo3File(records)));
        bank->LoadCityConfig();
    }
    std::unique_ptr<VehicleConfigBank> bank;
};

}  // namespace

TEST_F(HandlingBankTest, BankRecordsOverrideTheDefaults) {
    const uint32_t two = std::bit_cast<uint32_t>(2.0f);
    Load({{20, 0x40, KitDvo3(2, {148, two, 0, 0x45000000})},
          {6, 0x80, KitDvo3(1, {3, two})},
          {7, 0xC0, {'D', 'V', 'O', '2', 0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x40}},
          // Near the end of the record area: only one word of entries is readable.
          {21, 0x2FF0, KitDvo3(0xFFFFFFFF, {0xAAAA0004})}});
    float block[kHandlingParamCount];

    BuildHandlingParams(block, 20, bank.get(), nullptr);
    // 0x45000000 is 2048.0, so the second entry took effect; the 2.0 for index 148 did not last,
    // because model 20 ends up with its fixed bits there.
    EXPECT_EQ(block[0], 2048.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(block[148]), kModel20HandlingBits);
    EXPECT_EQ(std::bit_cast<uint32_t>(block[156]), kModel20HandlingBits);

    BuildHandlingParams(block, 6, bank.get(), nullptr);
    EXPECT_EQ(block[3], 2.0f);
    BuildHandlingParams(block, 7, bank.get(), nullptr);  // another tag
    EXPECT_EQ(block[3], 0.3f);
    BuildHandlingParams(block, 21, bank.get(), nullptr);
    EXPECT_EQ(std::memcmp(block, DefaultHandlingParams(21), sizeof block), 0);
    BuildHandlingParams(block, 22, bank.get(), nullptr);  // no record
    EXPECT_EQ(std::memcmp(block, DefaultHandlingParams(22), sizeof block), 0);

    size_t available = 0;
    // The record starts at 0x2FF0 and the area ends at 0x3000, so 16 bytes are readable: a 12-byte
    // header and one word. That word is an index without its value, so even a count of 0xFFFFFFFF
    // changes nothing.
    ASSERT_NE(FindHandlingRecord(*bank, 21, &available), nullptr);
    EXPECT_EQ(available, 16u);
    // available still holds 16 here, so the 0 below is written by the failed lookup.
    EXPECT_EQ(FindHandlingRecord(*bank, 22, &available), nullptr);
    EXPECT_EQ(available, 0u);
}
