/*
 * Starts the level bootstrap through the service factory and checks which services it creates, in
 * what order, and that it destroys them in reverse when it goes. A trace logs creation,
 * initialisation and destruction by service id, with real classes for the services under test. The
 * level setup must be in the service table before Start. The stream focus set outlives the
 * bootstrap, so each test has to destroy it separately, or it would remain for the next one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/AudioRoot.h"
#include "core/GameClock.h"
#include "core/MemoryPools.h"
#include "kit/LevelStandIns.h"
#include "render/RenderBuffer.h"
#include "session/LevelBootstrap.h"
#include "session/MissionStateStore.h"
#include "session/StreamFocusSet.h"
#include "session/kit/RootStandIns.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"
#include "world/StreamScheduler.h"

namespace {
using S = ServiceId;
using Lines = std::vector<std::string>;

struct BootstrapFixture : ::testing::Test {
    // The level setup is entered first because starting a level reads from the table. The ids
    // named below get their real classes, so the tests can look at the clock and the focus set
    // themselves.
    BootstrapFixture() {
        ServiceTable::Set(S::LevelSetup, &level);
        trace.Real<RenderBufferManager, S::RenderBufferManager>();
        trace.Real<GameClock, S::GameClock>();
        trace.Real<StreamScheduler, S::StreamScheduler>();
        trace.Real<StreamFocusSet, S::StreamFocusSet>();
        trace.Real<LevelLoadSequencer, S::LevelLoadSequencer>();
        trace.Real<MoodSettings, S::MoodSettings>();
        trace.Real<MissionStateStore, S::MissionStateStore>();
    }
    // Clear and not Destroy: the level setup is a member here and is not the table's to delete.
    ~BootstrapFixture() override { ServiceTable::Clear(S::LevelSetup); }

    // Checks that Start hands back the bootstrap both as its result and through the out pointer.
    LevelBootstrap* Start() {
        auto* bootstrap = static_cast<LevelBootstrap*>(ServiceFactory::Create(S::LevelBootstrap));
        LevelBootstrap* out = nullptr;
        EXPECT_EQ(bootstrap->Start(&out), bootstrap);
        EXPECT_EQ(out, bootstrap);
        return bootstrap;
    }
    // What the game state that ends the level does besides the bootstrap.
    static void EndLevel(LevelBootstrap* bootstrap) {
        // The focus set is destroyed separately because the bootstrap leaves it alive. Without
        // this a second Start would find the old one still in the table.
        ServiceTable::Destroy(S::StreamFocusSet);
        DestroyPooled(static_cast<RootObject*>(bootstrap));
    }

    LevelSetup level;
    LevelStandIns levelStandIns;
    testkit::ServiceTrace trace;
    // Declared after trace because it is built from a reference to it, and so it is also destroyed
    // before it.
    testkit::RootStandIns standIns{trace};
};

TEST_F(BootstrapFixture, CreatesInOrderAndLeavesTheFocusSetToTheLevelsEnd) {
    LevelBootstrap* bootstrap = Start();
    // Service 65 is initialised before 108 is created. The destroy list further down is this order
    // reversed, except that 103, the focus set, is absent.
    EXPECT_EQ(trace.log, (Lines{"create 4", "create 129", "create 162", "create 103", "create 66", "create 106",
                                "create 65", "init 65", "create 108"}));
    // The sequencer's preparation made the audio root with the level's sound data.
    EXPECT_EQ(levelStandIns.Count("init 141 SOUNDS\\GAMEDATA.DAT"), 1);
    const auto* clock = ServiceTable::Get<GameClock>(S::GameClock);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->Ticks(), 0);
    EXPECT_EQ(clock->Interpolation(), 0.0f);
    ASSERT_NE(ServiceTable::Get(S::MissionStateStore), nullptr);
    EXPECT_NE(StreamFocusSet::Instance(), nullptr);

    // Clears the creation lines so that the next comparison sees destruction alone.
    trace.log.clear();
    DestroyPooled(static_cast<RootObject*>(bootstrap));
    EXPECT_EQ(trace.log, (Lines{"destroy 108", "destroy 65", "destroy 106", "destroy 66", "destroy 162", "destroy 129",
                                "destroy 4"}));
    // The focus set is the level's end's to destroy.
    EXPECT_NE(StreamFocusSet::Instance(), nullptr);
    for (S id : {S::RenderBufferManager, S::GameClock, S::StreamScheduler, S::LevelLoadSequencer, S::MoodSettings,
                 S::AnimationSystem, S::MissionStateStore})
        EXPECT_EQ(ServiceTable::Get(id), nullptr) << int(id);
    // The test plays the level's end here, or the focus set would stay in the table after it.
    ServiceTable::Destroy(S::StreamFocusSet);
}

TEST_F(BootstrapFixture, EveryLevelStartsItsClockAtTickZero) {
    LevelBootstrap* first = Start();
    // 5000 is far from the starting value, so a clock carried over into the second level would
    // show at once.
    ServiceTable::Get<GameClock>(S::GameClock)->SetTicks(5000);
    EndLevel(first);
    LevelBootstrap* second = Start();
    EXPECT_EQ(ServiceTable::Get<GameClock>(S::GameClock)->Ticks(), 0);
    EndLevel(second);
}

// The kit's mode for whole-level runs keeps the real audio root: the bootstrap's load sequencer
// makes it with the level's sound data and destroys it again.
TEST(BootstrapWithRealAudio, MakesTheRealAudioRoot) {
    LevelSetup level;
    ServiceTable::Set(S::LevelSetup, &level);
    {
        LevelStandIns standIns(LevelStandIns::Mode::KeepRealAudioAndAnimation);
        testkit::ServiceTrace trace;
        testkit::RootStandIns root(trace);
        auto* bootstrap = static_cast<LevelBootstrap*>(ServiceFactory::Create(S::LevelBootstrap));
        // The out pointer is optional: null is accepted and the bootstrap still starts.
        bootstrap->Start(nullptr);
        EXPECT_NE(ServiceTable::Get<AudioRoot>(S::AudioRoot), nullptr);
        // Zero lines for 141 show that the kit did not step in for the audio root, so the pointer
        // found above is the real one.
        EXPECT_EQ(standIns.Count("create 141"), 0);
        EXPECT_EQ(standIns.Count("init 141"), 0);
        EXPECT_EQ(standIns.Count("create 90"), 1);  // the personality loader still stands in
        ServiceTable::Destroy(S::StreamFocusSet);
        DestroyPooled(static_cast<RootObject*>(bootstrap));
        // The audio root was made during Start and has to be gone together with the bootstrap.
        EXPECT_EQ(ServiceTable::Get(S::AudioRoot), nullptr);
    }
    // Cleared after the inner block, because the services destroyed there may still need the level
    // setup.
    ServiceTable::Clear(S::LevelSetup);
}

}  // namespace
