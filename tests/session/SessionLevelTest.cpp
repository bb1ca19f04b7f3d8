#include <gtest/gtest.h>

#include "core/kit/FileServices.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "platform/File.h"
#include "session/kit/RunSessionLevel.h"
#include "world/MoodSettings.h"

namespace {

// The drivable city played through the game's own start-up, twice in one process.
class SessionLevelTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        // The process entry starts the file services itself.
        MiniCity::WriteDrivable(folder);
        MoodSettings::SetRenderSettingSink(&IgnoreSetting);
    }
    void TearDown() override {
        MoodSettings::SetRenderSettingSink(nullptr);
        FileServicesTest::TearDown();
    }
    static void IgnoreSetting(const char*, int32_t) {}
    testkit::SessionLevelPlan Plan() const {
        testkit::SessionLevelPlan plan;
        plan.folder = &folder;
        return plan;
    }
};

TEST_F(SessionLevelTest, PlaysTheLevelTwiceAndLeavesNothing) {
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
        const testkit::SessionLevelRun run = testkit::RunSessionLevel(Plan());
        EXPECT_TRUE(run.levelLoaded);
        EXPECT_TRUE(run.missionLoaded);
        EXPECT_TRUE(run.sessionStarted);
        EXPECT_EQ(run.ticksRun, 600);
        for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
    }
}

// The player's car: made at the start position and driven by the pad.
TEST_F(SessionLevelTest, DISABLED_TheCarIsMadeAndDriven) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(Plan());
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    EXPECT_TRUE(run.carMade);
    EXPECT_TRUE(run.driverAttached);
}

}  // namespace
