#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cameras/CameraWorld.h"
#include "core/Factory.h"
#include "kit/city/CityWriters.h"
#include "world/GrtdChunkHandler.h"
#include "world/LevelSetup.h"
#include "world/ThdBlock.h"

namespace {

// Without installed queries the cameras ask the world's own terrain and level set-up.
TEST(CameraWorld, WithoutQueriesTheWorldServicesAnswer) {
    SetCameraLevelQueries(nullptr);
    const Vec4 onBlock(5.0f, 20.0f, 5.0f, 0.0f);
    EXPECT_EQ(CameraGroundHeight(onBlock), kNoGroundHeight);  // no terrain list at all
    EXPECT_EQ(CameraMissionNumber(), 0);                      // no level set-up

    // One 10 x 10 cell at the origin, flat at y = 12.5.
    citykit::ThdDesc d;
    d.cellX = d.cellZ = 10.0f;
    d.cells = {{15, 0}};
    d.planes = {{0, 1, 0, 12.5f, 0, 0}};
    const citykit::Bytes bytes = citykit::ThdBlockBytes(d);
    std::vector<Vec4> storage((bytes.size() + 15) / 16);
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    ThdBlock block;
    ASSERT_EQ(block.Attach(BlockView(storage.data(), bytes.size())), ThdBlock::kAttached);

    auto* list = CreateService<TerrainBlockList>(ServiceId::TerrainBlockList);
    auto* setup = CreateService<LevelSetup>(ServiceId::LevelSetup);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(list->AddBlock(&block));
    setup->SelectMission(42);

    EXPECT_EQ(CameraGroundHeight(onBlock), 12.5f);
    EXPECT_EQ(CameraGroundHeight(Vec4(15.0f, 20.0f, 5.0f, 0.0f)), kNoGroundHeight);
    EXPECT_NE(setup->MissionNumber(), 0);  // no ".mpc" here: the free-ride fallback mission
    EXPECT_EQ(CameraMissionNumber(), setup->MissionNumber());
    EXPECT_EQ(CameraWaterHeight(), kDefaultWaterHeight);

    list->RemoveBlock(&block);
    ServiceTable::Destroy(ServiceId::LevelSetup);
    ServiceTable::Destroy(ServiceId::TerrainBlockList);
    EXPECT_EQ(CameraMissionNumber(), 0);
}

}  // namespace
