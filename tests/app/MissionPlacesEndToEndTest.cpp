// Mission 1 of the test city through the game's own start-up, its player or his car placed far
// outside the city (or nowhere) by the mission's records: nothing is made there (a player falling for ever, a
// car no street reaches), and one line for each record names the mission file, the object and the
// field, as one for each place in the objects' own data does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "script/kit/LevelPlayerMission.h"
#include "session/MissionCharacter.h"
#include "session/MissionVehicle.h"

namespace {

using MissionPlacesTest = GameDataTest;
using testkit::MissionOneActors;

size_t Occurrences(const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

TEST_F(MissionPlacesTest, ARecordPlacingAnObjectOutsideTheCityMakesNothingThereAndIsNamed) {
    const Vec4 player = MissionOneActors::PlayerAt(), car = MissionOneActors::CarAt();
    const struct {
        const char* what;
        bool isPlayer;
        Vec4 at;
        std::vector<std::string> lines;
    } cases[] = {
        {"the player's x 1e30", true, Vec4(1e30f, player.y, player.z, 1.0f),
         {": object 1: field \"character position x\" is 1e+30, outside -1e+06 to 1e+06, 0 used\n",
          ": object 1: state record refused (the position x is 1e+30, outside -1e+06 to 1e+06), no character made\n"}},
        {"the player's x -3e38", true, Vec4(-3e38f, player.y, player.z, 1.0f),
         {": object 1: field \"character position x\" is -3e+38, outside -1e+06 to 1e+06, 0 used\n",
          ": object 1: state record refused (the position x is -3e+38, outside -1e+06 to 1e+06), no character made\n"}},
        {"the player's z 1e30", true, Vec4(player.x, player.y, 1e30f, 1.0f),
         {": object 1: field \"character position z\" is 1e+30, outside -1e+06 to 1e+06, 0 used\n",
          ": object 1: state record refused (the position z is 1e+30, outside -1e+06 to 1e+06), no character made\n"}},
        {"the player's y not finite", true, Vec4(player.x, std::nanf(""), player.z, 1.0f),
         {": object 1: field \"character position y\" is not a finite number, 0 used\n",
          ": object 1: state record refused (the position y is not finite), no character made\n"}},
        {"the car's z not finite", false, Vec4(car.x, car.y, INFINITY, 1.0f),
         {": object 0: field \"vehicle position z\" is not a finite number, 0 used\n",
          ": object 0: state record refused (the pose's position z is not finite), no vehicle made\n"}},
        {"the car's x 1e30", false, Vec4(1e30f, car.y, car.z, 1.0f),
         {": object 0: field \"vehicle position x\" is 1e+30, outside -1e+06 to 1e+06, 0 used\n",
          ": object 0: state record refused (the pose's position x is 1e+30, outside -1e+06 to 1e+06), no vehicle made\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::GameDataPlan placed;
        (c.isPlayer ? placed.playerAt : placed.carAt) = c.at;
        testkit::WriteGameData(folder, placed);
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.driveTicks = 0;
        // What the mission made of the misplaced object while it ran.
        bool made = false;
        plan.everyTick = [&] {
            auto* actor = testkit::LevelMissionActor(uint32_t(c.isPlayer ? MissionOneActors::kPlayer : MissionOneActors::kCar));
            if (!actor) return;
            if (c.isPlayer) {
                auto* character = MissionCharacter::FromAgent(
                    actor->Entity() ? actor->Entity()->GetInterface(InterfaceKind::kCharacterAgent) : nullptr);
                made = made || (character && character->RealCharacter());
            } else {
                made = made || testkit::LevelMissionActorCar(uint32_t(MissionOneActors::kCar)) != nullptr;
            }
        };
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        ASSERT_TRUE(run.inGameplay) << run.log;
        EXPECT_FALSE(made);
        EXPECT_FALSE(c.isPlayer ? run.playerMade : run.carMade);
        for (const std::string& line : c.lines) {
            const std::string prefix = std::string(line.find("field") != std::string::npos
                                                       ? "MissionObjectSet: "
                                                       : (c.isPlayer ? "MissionCharacter: " : "MissionVehicle: ")) +
                                       "Missions\\Mission01.mpc";
            EXPECT_EQ(Occurrences(run.log, prefix + line), 1u) << prefix + line << "\n" << run.log;
        }
        // The lower layers' own lines, which name no file, do not come.
        EXPECT_EQ(run.log.find("Character state record refused"), std::string::npos);
        EXPECT_EQ(run.log.find("state record not whole"), std::string::npos);
    }
}

}  // namespace
