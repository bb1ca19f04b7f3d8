#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frontend/kit/MissionOneGame.h"
#include "session/kit/DrivableLevelTest.h"

namespace {

// Mission 1 of a new game through the game's own start-up and state tree on the real level
// services, options and bindings: the car driven on the headless keyboard, "frontend" back to the
// front end, then a second run that quits mid-mission.
class EndToEndTest : public DrivableLevelTest {
protected:
    void SetUp() override {
        DrivableLevelTest::SetUp();
        testkit::WriteMissionOneFiles(folder);
    }
    testkit::MissionOneRun Run(bool quit) {
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.quitMidMission = quit;
        return testkit::RunMissionOne(plan);
    }
    static int Position(const testkit::MissionOneRun& run, const std::string& line) {
        auto it = std::find(run.destroyed.begin(), run.destroyed.end(), line);
        return it == run.destroyed.end() ? -1 : int(it - run.destroyed.begin());
    }
};

TEST_F(EndToEndTest, MissionOneIsDrivenThenLeftForTheFrontEndAndThenQuit) {
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit mid-mission" : "back to the front end");
        const testkit::MissionOneRun run = Run(quit);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.inGameplay);
        EXPECT_TRUE(run.languageChosen) << "the boot goes through the language screen";
        EXPECT_TRUE(run.realHud);
        EXPECT_EQ(run.personalities, 3);
        EXPECT_TRUE(run.playerModelLoaded);
        EXPECT_GT(run.skeletons, 0);
        // Every page the root and the level ask for opens (the loading screen and the white
        // flash have no image in the kit).
        EXPECT_EQ(run.log.find("does not open"), std::string::npos) << run.log;
        ASSERT_TRUE(run.carMade);
        EXPECT_EQ(run.drivenTicks, 300);
        const float dx = run.carEnd.x - run.carStart.x, dz = run.carEnd.z - run.carStart.z;
        EXPECT_GT(std::sqrt(dx * dx + dz * dz), 5.0f) << "the throttle key moves the car";
        EXPECT_GE(run.framesDrawn, run.drivenTicks * 9 / 10);
        EXPECT_EQ(run.framesHudDrawn, run.framesDrawn);
        EXPECT_EQ(run.framesRadarDrawn, run.framesDrawn);
        EXPECT_FALSE(run.levelLeftLoaded);
        if (quit) {
            EXPECT_TRUE(run.quitRequested);
            EXPECT_FALSE(run.backAtFrontEnd);
        } else {
            EXPECT_TRUE(run.unloaded);
            EXPECT_TRUE(run.backAtFrontEnd);
        }
        // The level's services go before the root's.
        const int hud = Position(run, "166"), audio = Position(run, "141");
        const int bindings = Position(run, "216"), options = Position(run, "215");
        EXPECT_GE(hud, 0);
        EXPECT_GE(audio, 0);
        EXPECT_LT(hud, bindings);
        EXPECT_LT(audio, bindings);
        EXPECT_LT(hud, options);
        for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
    }
}

}  // namespace
