// Mission 1 of the test city's folder with a start coordinate of its settings record that is no
// number: the real start-up loads the level within the run's bound, into gameplay, and the log
// names the file and the field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/GameDataWriter.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/city/MiniCity.h"

namespace {

class MissionSettingsEndToEndTest : public GameDataTest {
protected:
    // Mission 1 as given, through the real start-up into gameplay.
    testkit::MissionOneRun RunWith(const std::string& mpc) {
        folder.Write("Missions/Mission01.mpc", mpc);
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.driveTicks = 30;
        testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        EXPECT_TRUE(run.inGameplay) << run.log;
        return run;
    }
};

TEST_F(MissionSettingsEndToEndTest, ANaNStartStillEndsTheLevelLoad) {
    const struct {
        uint32_t offset;  // in the settings record
        uint32_t bits;
        const char* line;
    } cases[] = {
        {0, 0x7FC00000u, "mission settings field \"start position x\" is not a finite number"},
        {4, 0xFF800000u, "mission settings field \"start position z\" is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The record lies in the file as stored; the traffic marker at its offset 16 finds it.
        std::string mpc = folder.Read("Missions/Mission01.mpc");
        const char marker[4] = {0x24, 0x45, 0x26, 0x55};
        const size_t at = mpc.find(std::string(marker, 4));
        ASSERT_NE(at, std::string::npos);
        ASSERT_GE(at, 16u);
        std::memcpy(&mpc[at - 16 + c.offset], &c.bits, 4);
        const testkit::MissionOneRun run = RunWith(mpc);
        EXPECT_NE(run.log.find(std::string("Mission01.mpc: ") + c.line), std::string::npos) << run.log;
        testkit::WriteGameData(folder, data);
    }
}

// A traffic inner distance of -0, the least denormal or -3e38 kept every mission object out of
// play, the player and his car among them: it takes its default, said in one line, and the
// mission's own records make both.
TEST_F(MissionSettingsEndToEndTest, ATrafficInnerDistanceBelowAUnitStillMakesThePlayer) {
    const struct {
        uint32_t bits;
        const char* value;
    } cases[] = {{0x80000000u, "-0"}, {0x00000001u, "1.4013e-45"}, {0xFF61B1E6u, "-3e+38"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string mpc = folder.Read("Missions/Mission01.mpc");
        const char marker[4] = {0x24, 0x45, 0x26, 0x55};
        const size_t at = mpc.find(std::string(marker, 4));
        ASSERT_NE(at, std::string::npos);
        std::memcpy(&mpc[at - 16 + 32], &c.bits, 4);
        const testkit::MissionOneRun run = RunWith(mpc);
        EXPECT_TRUE(run.playerMade) << run.log;
        EXPECT_TRUE(run.carMade) << run.log;
        EXPECT_NE(run.log.find(std::string("Mission01.mpc: mission settings field \"traffic inner distance\" is ") + c.value +
                               ", below 1, 130 used"),
                  std::string::npos)
            << run.log;
        testkit::WriteGameData(folder, data);
    }
}

// The player's car and the player with a height in their placements that is no number: the
// placements are found in the mission objects by their stored floats.
TEST_F(MissionSettingsEndToEndTest, ANaNPlacementOfAMissionObjectStillEndsTheLevelLoad) {
    // An object's own words: x, y, z and its model (state records elsewhere hold the same place).
    const auto ownWords = [](const Vec4& p, uint32_t model) {
        const float xyz[3] = {p.x, p.y, p.z};
        std::string words(reinterpret_cast<const char*>(xyz), sizeof xyz);
        return words + std::string(reinterpret_cast<const char*>(&model), 4);
    };
    std::string mpc = folder.Read("Missions/Mission01.mpc");
    const struct {
        Vec4 at;
        uint32_t model;
        uint32_t bits;
        const char* line;
    } patches[] = {
        {testkit::MissionOneActors::CarAt(), uint32_t(testkit::MissionOneActors::kCarModel), 0x7FC00000u,
         "field \"vehicle position y\" is not a finite number, 0 used"},
        {testkit::MissionOneActors::PlayerAt(), MiniCityLevelFiles::kPlayerModel, 0xFF800000u,
         "field \"character position y\" is not a finite number, 0 used"},
    };
    for (const auto& p : patches) {
        const size_t at = mpc.find(ownWords(p.at, p.model));
        ASSERT_NE(at, std::string::npos) << p.line;
        std::memcpy(&mpc[at + 4], &p.bits, 4);
    }
    const testkit::MissionOneRun run = RunWith(mpc);
    for (const auto& p : patches) EXPECT_NE(run.log.find(p.line), std::string::npos) << run.log;
}

}  // namespace
