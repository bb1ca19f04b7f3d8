/*
 * Checks that the height the dynamics read follows the water system: -10 without one, 6.25 once a
 * GWTR chunk is loaded, -10 again after the service is destroyed.
 */
#include <gtest/gtest.h>

#include "app/WaterSystemLevel.h"
#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "kit/ChunkWriter.h"
#include "kit/city/WaterWriters.h"
#include "world/WaterSystem.h"

TEST(WaterSystemLevel, VehiclesSeeTheWaterSystemsHeight) {
    WaterSystemLevel level;
    SetDynamicsWaterLevel(&level);
    EXPECT_FLOAT_EQ(DynamicsWaterHeight(), -10.0f);  // no water system yet
    WaterSystem* water = CreateService<WaterSystem>(ServiceId::WaterSystem);
    ASSERT_NE(water, nullptr);
    citykit::GwtrDesc d;
    d.height = 6.25f;
    d.palettes = 0;
    testkit::ChunkWriter w;
    w.Add("GWTR", citykit::GwtrChunk(d), 5);
    const std::vector<uint8_t> image = w.BuildImageV3();
    ChunkFile file;
    ASSERT_TRUE(file.OpenFromMemory(image.data(), uint32_t(image.size()), true));
    water->CreateHandler()->Load(file, 0);
    EXPECT_FLOAT_EQ(DynamicsWaterHeight(), 6.25f);
    water->CreateHandler()->Unload();
    ServiceTable::Destroy(ServiceId::WaterSystem);
    EXPECT_FLOAT_EQ(DynamicsWaterHeight(), -10.0f);
    // The level is a local of this test, so the dynamics must drop their pointer to it before it
    // goes out of scope.
    SetDynamicsWaterLevel(nullptr);
}
