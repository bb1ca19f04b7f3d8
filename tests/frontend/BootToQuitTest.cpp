// The game from boot to quit through its real menus on the test city's data folder: the boot
// sequencer (its logo movies fail and are skipped), the language screen, the boot page and the
// memory-unit questions of a player without a profile, the front end's main page, mission 1
// played, the pause menu's quit confirmed, the front end again and its quit. Every page is
// answered with keys on the headless keyboard through the pages' own action maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"

namespace {

class BootToQuitTest : public GameDataTest {
protected:
    testkit::MissionOneRun Run(bool quitMidMission) {
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.quitMidMission = quitMidMission;
        return testkit::RunMissionOne(plan);
    }
    static int Position(const testkit::MissionOneRun& run, const std::string& line) {
        auto it = std::find(run.destroyed.begin(), run.destroyed.end(), line);
        return it == run.destroyed.end() ? -1 : int(it - run.destroyed.begin());
    }
};

TEST_F(BootToQuitTest, KeysTakeTheGameFromBootThroughMissionOneAndThePauseQuitToTheFrontEndsQuit) {
    const testkit::MissionOneRun run = Run(false);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.inGameplay) << run.log;
    EXPECT_TRUE(run.paused) << "Escape opens the pause page";
    // Each page's key posted its button's action; the pause's quit and the front end's posted
    // theirs in turn.
    EXPECT_EQ(run.posted, (std::vector<std::string>{"lang_eng", "bu_continue", "mu_no", "mu_yes", "newgame", "pm_enter_quit",
                                                    "pm_yes", "frontend", "fe_quitgame", "quit"}));
    EXPECT_EQ(run.answered, (std::vector<std::string>{"Lang_US", "Boot", "NoSave", "ASOffQ", "FeMain", "MAIN", "Quit", "FeMain"}));
    EXPECT_TRUE(run.unloaded);
    EXPECT_TRUE(run.backAtFrontEnd);
    EXPECT_TRUE(run.quitRequested) << "\"fe_quitgame\" ends the loop";
    EXPECT_FALSE(run.levelLeftLoaded);
    EXPECT_LT(Position(run, "166"), Position(run, "216"));
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

TEST_F(BootToQuitTest, QuittingMidMissionUnloadsTheLevelBeforeTheServices) {
    const testkit::MissionOneRun run = Run(true);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.inGameplay) << run.log;
    EXPECT_EQ(run.answered, (std::vector<std::string>{"Lang_US", "Boot", "NoSave", "ASOffQ", "FeMain"}));
    EXPECT_EQ(run.posted, (std::vector<std::string>{"lang_eng", "bu_continue", "mu_no", "mu_yes", "newgame", "quit"}));
    EXPECT_EQ(run.drivenTicks, 300);
    EXPECT_TRUE(run.quitRequested);
    EXPECT_FALSE(run.backAtFrontEnd);
    EXPECT_FALSE(run.levelLeftLoaded);
    const int hud = Position(run, "166"), audio = Position(run, "141");
    const int bindings = Position(run, "216"), options = Position(run, "215");
    EXPECT_GE(hud, 0);
    EXPECT_GE(audio, 0);
    EXPECT_LT(hud, bindings);
    EXPECT_LT(audio, bindings);
    EXPECT_LT(hud, options);
    EXPECT_LT(audio, options);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
