// The traffic manager as the game's own start-up makes it: created by the world root with the
// level's traffic set-up, spawned at once when the session starts, ticked with the world and
// gone with the level, leaving no vehicle behind.
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "traffic/TrafficAccess.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "vehicles/VehicleManager.h"

namespace {

class TrafficLevelTest : public DrivableLevelTest {};

TEST_F(TrafficLevelTest, TheStartUpMakesRunsAndEndsTheTrafficManager) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    testkit::SessionLevelPlan plan;
    plan.folder = &folder;
    plan.ticks = 120;
    bool seen = false;
    uint32_t passesAtStart = 0;
    plan.afterSessionStart = [&] {
        TrafficManager* m = TrafficManager::Live();
        ASSERT_NE(m, nullptr);
        seen = true;
        EXPECT_EQ(ServiceTable::Get(ServiceId::TrafficManager), static_cast<RootObject*>(static_cast<VehicleProvider*>(m)));
        EXPECT_TRUE(TrafficExists());
        EXPECT_NE(m->AreaService(), nullptr);
        EXPECT_NE(m->DriverPool(), nullptr);
        // The world root's set-up: band 1 at (60, 68); counts 4, 5 of the attractor categories.
        EXPECT_FLOAT_EQ(m->BandOuter(1), 68.0f);
        EXPECT_EQ(m->WantedCount(4), 5u);
        EXPECT_EQ(m->WantedCount(8), 5u);
        // The session's start spawned once, forced.
        passesAtStart = m->SpawnPassCount();
        EXPECT_GE(passesAtStart, 1u);
    };
    int updates = 0;
    uint32_t passesAtEnd = 0;
    plan.afterSessionUpdate = [&] {
        if (TrafficManager* m = TrafficManager::Live()) {
            ++updates;
            passesAtEnd = m->SpawnPassCount();
        }
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    EXPECT_TRUE(run.sessionStarted);
    EXPECT_TRUE(seen);
    EXPECT_GT(updates, 60);
    EXPECT_GE(passesAtEnd, passesAtStart + 2);  // a pass every 30 ticks
    EXPECT_FALSE(TrafficExists());
    EXPECT_EQ(TrafficManager::Live(), nullptr);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
    for (const std::string& f : run.faults) ADD_FAILURE() << f;
}

}  // namespace
