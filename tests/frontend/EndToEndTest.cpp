// Mission 1 of a new game on the test city's data folder, through the game's own start-up and
// state tree on the real level services, options and bindings: the mission's records make the
// player and his car, and keys alone walk him to it, get him in, drive, brake and get him out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/city/MiniCity.h"

namespace {

class EndToEndTest : public GameDataTest {};

TEST_F(EndToEndTest, TheMissionMakesThePlayerWhomKeysWalkToHisCarAndDriveAway) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.inGameplay) << run.log;
    EXPECT_TRUE(run.realHud);
    // Seven for every level, one for the mission.
    EXPECT_EQ(run.personalities, 8);
    EXPECT_TRUE(run.playerModelLoaded);
    EXPECT_GT(run.skeletons, 0);
    // Every page and overlay the root and the level ask for opens.
    EXPECT_EQ(run.log.find("does not open"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("cannot be opened"), std::string::npos) << run.log;
    // The mission's records made the player on foot where they place him, and his car.
    ASSERT_TRUE(run.playerMade);
    ASSERT_TRUE(run.carMade);
    const Vec4 placed = testkit::MissionOneActors::PlayerAt();
    EXPECT_LT(std::hypot(run.playerStart.x - placed.x, run.playerStart.z - placed.z), 0.5f);
    // The forward key walked him to the car; the enter key seated him.
    EXPECT_LT(run.reachedCar, 3.0f);
    EXPECT_TRUE(run.enterBegun);
    EXPECT_TRUE(run.seated);
    EXPECT_EQ(run.drivenTicks, 300);
    const float dx = run.carEnd.x - run.carStart.x, dz = run.carEnd.z - run.carStart.z;
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 5.0f) << "the throttle key moves the car";
    EXPECT_GE(run.framesDrawn, run.drivenTicks * 9 / 10);
    EXPECT_EQ(run.framesHudDrawn, run.framesDrawn);
    EXPECT_EQ(run.framesRadarDrawn, run.framesDrawn);
    // The brake key stopped the car and the leave key put him back on foot.
    EXPECT_GT(run.brakeFromSpeed, 2.0f);
    EXPECT_LE(run.leaveSpeed, 1.0f);
    EXPECT_TRUE(run.backOnFoot);
    EXPECT_TRUE(run.unloaded);
    EXPECT_TRUE(run.backAtFrontEnd);
    EXPECT_FALSE(run.levelLeftLoaded);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
