// Every texture a draw of the game names while mission 1 of the test city is played is in the
// kit's data: the renderer logs each texture id no package holds, and a played mission logs none.
#include <gtest/gtest.h>

#include <string>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"

namespace {

// The log's lines naming a texture no package holds.
std::string MissingTextures(const std::string& log) {
    std::string lines;
    for (std::size_t at = log.find("no package holds texture"); at != std::string::npos;
         at = log.find("no package holds texture", at + 1))
        lines += log.substr(at, log.find('\n', at) - at) + "\n";
    return lines;
}

// By day: the walk, the drive with its skid marks and ground shadows, the brake, the pause page
// (the pointer), the radar and its markers; at night in the rain also the street lights' pools
// and flares, the headlights' beams and rings, the rain and its splashes.
template <testkit::GameDataVariant kVariant>
class KitTexturesTest : public GameDataVariantTest<kVariant> {};
using DayKitTextures = KitTexturesTest<testkit::GameDataVariant::kDay>;
using NightKitTextures = KitTexturesTest<testkit::GameDataVariant::kNightRain>;

TEST_F(DayKitTextures, EveryTextureTheMissionDrawsIsInTheData) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 400;
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated && run.paused) << run.log;
    EXPECT_EQ(MissingTextures(run.log), "");
}

TEST_F(NightKitTextures, EveryTextureTheMissionDrawsIsInTheData) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 300;
    plan.quitMidMission = true;
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.seated) << run.log;
    EXPECT_EQ(MissingTextures(run.log), "");
}

}  // namespace
