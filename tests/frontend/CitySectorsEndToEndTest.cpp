// The test city's sector as the game draws it in mission 1: the whole-city image's render
// package, scene quadtree and instances, loaded by the level, reach the display as the ground's
// and the building's draws.
#include <gtest/gtest.h>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/DrawTrace.h"
#include "kit/KitTextures.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCityGrid.h"
#include "platform/Debug.h"
#include "platform/Display.h"

namespace {

using CitySectorsEndToEnd = GameDataTest;

// Every driven frame draws the ground under the car; the building at (100, 20), which the chase
// camera looks towards along +x from the start, is drawn in them too.
TEST_F(CitySectorsEndToEnd, MissionFramesDrawTheGroundAndTheBuilding) {
    const testkit::DisplayTraceOn traceOn;
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 120;
    plan.quitMidMission = true;
    using platform::headless::CountDisplayCalls;
    using platform::headless::DisplayCall;
    int before = 0, frames = 0, groundFrames = 0, buildingFrames = 0;
    plan.beforeFrame = [&](int) { before = CountDisplayCalls(DisplayCall::DrawIndexedPrimitive); };
    plan.afterFrame = [&](int) {
        const int draws = CountDisplayCalls(DisplayCall::DrawIndexedPrimitive) - before;
        ++frames;
        if (testkit::DrewVertices(draws, MiniCityGrid::kGroundDrawVertices)) ++groundFrames;
        if (testkit::DrewVertices(draws, MiniCityGrid::kBuildingDrawVertices)) ++buildingFrames;
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.inGameplay);
    ASSERT_GT(frames, 100);
    EXPECT_EQ(groundFrames, frames) << platform::headless::DebugLog();
    EXPECT_EQ(buildingFrames, frames);
}

// The ground's and the building's textures take kit colours of their own: past those the data
// folder's other textures are painted with, and neither black nor white.
TEST(CitySectorColours, KitColoursNoOtherTextureTakes) {
    TempFolder folder;
    const int painted = testkit::WriteGameData(folder);
    for (uint32_t index : {MiniCityGrid::kGroundColourIndex, MiniCityGrid::kBuildingColourIndex}) {
        EXPECT_GE(index, uint32_t(painted));
        EXPECT_EQ(testkit::KitColour(index) & 0xFFFFFFu,
                  index == MiniCityGrid::kGroundColourIndex ? MiniCityGrid::kGroundColour : MiniCityGrid::kBuildingColour);
    }
    EXPECT_NE(MiniCityGrid::kGroundColour, MiniCityGrid::kBuildingColour);
}

}  // namespace
