#include <gtest/gtest.h>

#include "ai/AiDriverManagerService.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"

namespace {

// The driver manager as the game's own start-up makes it: created by the world root, limited
// by the world session's start, gone with the level.
class AiLevelTest : public DrivableLevelTest {};

TEST_F(AiLevelTest, TheStartUpMakesAndEndsTheDriverManager) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.ticks = 60;
    bool seen = false;
    plan.afterSessionStart = [&] {
        AiDriverManagerService* m = AiDriverManagerService::Live();
        ASSERT_NE(m, nullptr);
        seen = true;
        EXPECT_EQ(m->DriverLimit(), 5);
        EXPECT_EQ(m->PlannerLimit(), 5);
        EXPECT_EQ(m->PoolSize(), 1000u);
    };
    int32_t updates = 0;
    plan.afterSessionUpdate = [&] {
        AiDriverManagerService* m = AiDriverManagerService::Live();
        ASSERT_NE(m, nullptr);
        ++updates;
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    EXPECT_TRUE(run.sessionStarted);
    EXPECT_TRUE(seen);
    EXPECT_GT(updates, 0);
    EXPECT_EQ(AiDriverManagerService::Live(), nullptr);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
