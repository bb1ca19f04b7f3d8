#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "characters/PedPopulation.h"
#include "core/kit/FileServices.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "platform/File.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/RunSessionLevel.h"
#include "world/MoodSettings.h"

namespace {

// The drivable city played through the game's own start-up, twice in one process.
class SessionLevelTest : public DrivableLevelTest {
protected:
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
        // The session's traffic band: the inner radius of the record the world root read, twice.
        EXPECT_GT(run.recordInner, 0.0f);
        EXPECT_EQ(run.trafficBand[0], run.recordInner);
        EXPECT_EQ(run.trafficBand[1], run.recordInner);
        for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
    }
}

// The world root makes the real population, updates it every tick (the session's start once
// more) and draws it every frame.
TEST_F(SessionLevelTest, ThePopulationMakesTicksAndDrawsItsCharacters) {
    LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
    testkit::SessionLevelPlan plan = Plan();
    int32_t made = -1;
    uint32_t updatesAtStart = 0, updates = 0, renders = 0, animationSteps = 0;
    plan.afterSessionStart = [&] {
        if (PedPopulation* p = PedPopulation::Live()) {
            made = p->CharacterCount();
            updatesAtStart = p->UpdateCount();
        }
    };
    plan.afterSessionUpdate = [&] {
        if (PedPopulation* p = PedPopulation::Live()) {
            updates = p->UpdateCount();
            renders = p->RenderCount();
            animationSteps = p->AnimationSteps();
        }
    };
    const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(made, PedPopulation::kPoolSize);
    EXPECT_EQ(updatesAtStart, 1u) << "the session's start runs one update";
    EXPECT_GE(updates, 1u + uint32_t(run.ticksRun)) << "every world tick";
    EXPECT_EQ(animationSteps, (updates + 1) / 2) << "animation every second update";
    EXPECT_GE(renders, uint32_t(run.frames) - 1);
    EXPECT_EQ(PedPopulation::Live(), nullptr) << "gone with the level";
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

// The player's car: made at the start position by the real start-up and driven by the pad,
// the same way in both runs.
TEST_F(SessionLevelTest, TheCarIsMadeAndDriven) {
    uint64_t hashes[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        LevelStandIns stand(LevelStandIns::Mode::KeepRealAudioAndAnimation);
        testkit::SessionLevelPlan plan = Plan();
        plan.drawTrace = true;
        const testkit::SessionLevelRun run = testkit::RunSessionLevel(plan);
        for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
        ASSERT_TRUE(run.carMade);
        EXPECT_TRUE(run.modelRequestAccepted);
        EXPECT_TRUE(run.driverAttached);
        EXPECT_NEAR(run.carStart.x, MiniCity::kStartX, 0.01f);
        EXPECT_NEAR(run.carStart.z, MiniCity::kStartZ, 0.01f);
        const float dx = run.carEnd.x - run.carStart.x, dz = run.carEnd.z - run.carStart.z;
        EXPECT_GT(std::sqrt(dx * dx + dz * dz), 5.0f);
        EXPECT_GT(dx, 5.0f) << "the throttle drives it forward, along +x";
        EXPECT_GT(std::fabs(run.headingEnd - run.headingStart), 0.1f) << "the steering turns it";
        // Drawn through the headless display: a frame is presented when the next one is drawn,
        // and the first one after the device was made is not.
        EXPECT_EQ(run.frames, 600);
        EXPECT_EQ(run.rootTicks, 600) << "the world root ticks the game clock once a tick";
        EXPECT_GE(run.presents, run.frames - 2);
        EXPECT_EQ(run.framesCarAhead, run.frames) << "the chase camera keeps the car before the eye";
        EXPECT_EQ(run.framesListenerAtEye, run.frames) << "the audio root's listener is the camera's eye";
        EXPECT_GE(run.framesSkyDrawn, run.frames - 1) << "each frame submits the sky";
        EXPECT_GE(run.framesCarDrawn, run.frames - 1) << "each frame submits the car";
        // The root draws through its real debris manager, animated-object manager and water
        // surface. MiniCity has no breakable pieces, no animated-object descriptions and no water
        // cells, so they have nothing to submit: the water surface finds no patch in view.
        EXPECT_EQ(run.framesRootDrawers, run.frames);
        EXPECT_EQ(run.framesWaterInView, 0);
        for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
        hashes[pass] = run.carHash;
    }
    EXPECT_NE(hashes[0], 0u);
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
