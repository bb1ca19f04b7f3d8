// The test city's sector as the game draws it in mission 1: the whole-city image's render
// package, scene quadtree and instances, loaded by the level, reach the display as the ground's
// and the building's draws.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/DrawTrace.h"
#include "kit/KitTextures.h"
#include "kit/TempFolder.h"
#include "kit/city/CharacterWriters.h"
#include "kit/city/MiniCity.h"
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

// The colours the mission's pictures are judged by (the car's, the ground's, the building's, the
// sea's and the judged effects') are each one texture's: every other texture of the data folder,
// those painted in turn and the fixed ones, lies outside each criterion's tolerance of them; every
// texture has a colour of its own, neither black nor white.
TEST(CitySectorColours, NoOtherKitTextureLiesNearTheJudgedColours) {
    TempFolder folder;
    const uint32_t painted = uint32_t(testkit::WriteGameData(folder));
    EXPECT_LE(painted, testkit::kFixedKitColours) << "the painted colours stay below the fixed ones";
    std::vector<uint32_t> colours = {MiniCity::kCarColour,     MiniCityGrid::kGroundColour,       MiniCityGrid::kBuildingColour,
                                     MiniCityGrid::kSeaColour, citykit::kPlayerBodyColour,        citykit::kPedestrianBodyColour,
                                     citykit::kHeldWeaponColour, MiniCity::kSkyColour};
    for (uint32_t i = 0; i < painted; ++i) colours.push_back(testkit::KitColour(i) & 0xFFFFFFu);
    for (uint32_t n = 0; n < MiniCity::kEffectTextures; ++n) colours.push_back(MiniCity::EffectColour(n));
    for (uint32_t n = 3; n < MiniCity::kMarkerTextures; ++n) colours.push_back(MiniCity::MarkerColour(n));
    for (uint32_t colour : MiniCity::kHudTextureColours) colours.push_back(colour);
    for (size_t i = 0; i < colours.size(); ++i) {
        EXPECT_NE(colours[i], 0u) << i;
        EXPECT_NE(colours[i], 0xFFFFFFu) << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(colours[i], colours[j]) << std::hex << colours[i] << " twice";
        for (const testkit::ReservedColour& reserved : testkit::kReservedColours) {
            if (colours[i] == reserved.colour) continue;
            EXPECT_FALSE(testkit::WithinTolerance(colours[i], reserved.colour, reserved.tolerance))
                << std::hex << colours[i] << " near " << reserved.colour;
        }
    }
    EXPECT_EQ(testkit::PaletteColour(MiniCityGrid::kGroundColourIndex) & 0xFFFFFFu, MiniCityGrid::kGroundColour);
    EXPECT_EQ(testkit::PaletteColour(MiniCityGrid::kBuildingColourIndex) & 0xFFFFFFu, MiniCityGrid::kBuildingColour);
}

}  // namespace
