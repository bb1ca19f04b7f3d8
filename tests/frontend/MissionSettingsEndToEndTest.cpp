// Mission 1 of the test city's folder with a start coordinate of its settings record that is no
// number: the real start-up loads the level within the run's bound, into gameplay, and the log
// names the file and the field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"

namespace {

class MissionSettingsEndToEndTest : public GameDataTest {};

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
        folder.Write("Missions/Mission01.mpc", mpc);
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.driveTicks = 30;
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        EXPECT_TRUE(run.inGameplay) << run.log;
        EXPECT_NE(run.log.find(std::string("Mission01.mpc: ") + c.line), std::string::npos) << run.log;
        testkit::WriteGameData(folder, data);
    }
}

}  // namespace
