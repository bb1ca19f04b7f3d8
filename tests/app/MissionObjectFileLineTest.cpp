// Mission 1 of the test city's folder with a placement of one of its objects damaged, started
// through the real start-up: the mission file's section reaches the object set through its chunk
// handler, and the one line about the object names the mission file, the object and the field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/GameDataWriter.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/city/MiniCity.h"

namespace {

using Actors = testkit::MissionOneActors;

// The lines the run wrote about the mission's objects.
std::vector<std::string> ObjectSetLines(const std::string& log) {
    std::vector<std::string> lines;
    for (size_t at = 0; (at = log.find("MissionObjectSet:", at)) != std::string::npos;) {
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return lines;
}

class MissionObjectFileLineTest : public GameDataTest {};

TEST_F(MissionObjectFileLineTest, ADamagedPlacementIsNamedWithTheMissionFile) {
    const struct {
        Vec4 at;          // the object's stored place, which finds its own words in the file
        uint32_t model;
        int axis;         // 0 x, 1 y, 2 z
        uint32_t bits;
        const char* line;
    } cases[] = {
        {Actors::CarAt(), uint32_t(Actors::kCarModel), 1, 0x7FC00000u,
         "MissionObjectSet: Missions\\Mission01.mpc: object 0: field \"vehicle position y\" is not a finite number, "
         "0 used"},
        {Actors::CarAt(), uint32_t(Actors::kCarModel), 0, 0x7F800000u,
         "MissionObjectSet: Missions\\Mission01.mpc: object 0: field \"vehicle position x\" is not a finite number, "
         "0 used"},
        {Actors::PlayerAt(), MiniCityLevelFiles::kPlayerModel, 2, 0xFF800000u,
         "MissionObjectSet: Missions\\Mission01.mpc: object 1: field \"character position z\" is not a finite "
         "number, 0 used"},
    };
    const std::string stored = folder.Read("Missions/Mission01.mpc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const float xyz[3] = {c.at.x, c.at.y, c.at.z};
        std::string own(reinterpret_cast<const char*>(xyz), sizeof xyz);
        own += std::string(reinterpret_cast<const char*>(&c.model), 4);
        std::string mpc = stored;
        const size_t at = mpc.find(own);
        ASSERT_NE(at, std::string::npos);
        std::memcpy(&mpc[at + 4 * size_t(c.axis)], &c.bits, 4);
        folder.Write("Missions/Mission01.mpc", mpc);
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.driveTicks = 30;
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        EXPECT_TRUE(run.inGameplay) << run.log;
        EXPECT_EQ(ObjectSetLines(run.log), std::vector<std::string>{c.line}) << run.log;
    }
}

}  // namespace
