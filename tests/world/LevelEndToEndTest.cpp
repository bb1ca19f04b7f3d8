#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"
#include "kit/LevelStandIns.h"
#include "kit/city/MiniCity.h"
#include "physics/PhysWorld.h"
#include "platform/File.h"
#include "tests/world/RegionFakes.h"
#include "tests/world/StreamedCityTest.h"
#include "world/LevelLoadSequencer.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"
#include "world/MoodSettings.h"
#include "world/StreamScheduler.h"

namespace {

using S = ServiceId;

// Every slot a level fills, from the sequencer's services to the streamed world data.
constexpr ServiceId kLevelSlots[] = {
    S::LevelLoadSequencer, S::AudioRoot,          S::PersonalityLoader,   S::VehicleConfigBank,
    S::PhysicsWorldSetup,  S::AnimatedObjectManager, S::WorldManager,     S::VehicleModelTable,
    S::HudManager,         S::CharacterModelSet,        S::SkeletonSet,         S::MissionChunkHandler,
    S::StreamScheduler,    S::StreamingRegionsService, S::WorldDataContainer, S::ModelBank,
    S::WorldChunkHandler82, S::ProximityRegistry,   S::MissionObjectSet,   S::LevelSectionForwarder,
};

// The synthetic city streamed and its level files loaded through the real sequencer, handlers
// and scheduler, the test standing in for the level bootstrap and the loading states.
class LevelEndToEndTest : public StreamedCityTest {
protected:
    int Tick(StreamScheduler* scheduler) {
        clock.AddTick();
        tasks->Run();
        if (auto* bank = ServiceTable::Get<ModelBank>(S::ModelBank)) bank->Update();
        return scheduler->Update();
    }

    // One level from bootstrap to leaving it; answers what the display device saw.
    std::vector<std::string> PlayLevel() {
        // Bootstrap: scheduler configured with the city, the mood, the sequencer prepared.
        auto* scheduler = CreateService<StreamScheduler>(S::StreamScheduler);
        char path[LevelSetup::kPathCapacity];
        scheduler->Configure(level->CityContainerPath(path), 7, 2);
        auto* mood = CreateService<MoodSettings>(S::MoodSettings);
        mood->Load(level->MoodNumber());
        auto* seq = CreateService<LevelLoadSequencer>(S::LevelLoadSequencer);
        seq->Prepare();
        for (int n = 0; n < 100 && mood->IsReading(); ++n) tasks->Run();
        MiniCityLevelFiles::Write(folder, *level, mood->SkydomeName());

        // Level loading state: QueueLevel on its first update, then Poll and Update each tick.
        seq->QueueLevel();
        bool loaded = false;
        int streaming = 0;
        for (int n = 0; n < 4000 && !(loaded && streaming == 2); ++n) {
            loaded = seq->Poll();
            streaming = Tick(scheduler);
        }
        EXPECT_TRUE(loaded);
        EXPECT_EQ(streaming, 2);
        for (int i = 0; i < seq->StepCount(); ++i) EXPECT_EQ(seq->Step(i).state, LevelLoadSequencer::kLoaded) << i;
        EXPECT_NE(ServiceTable::Get(S::WorldManager), nullptr);
        EXPECT_NE(g_phys.world, nullptr);

        // Mission loading state.
        seq->QueueMission();
        bool missionLoaded = false;
        for (int n = 0; n < 400 && !missionLoaded; ++n) {
            missionLoaded = seq->Poll();
            Tick(scheduler);
        }
        EXPECT_TRUE(missionLoaded);
        // The real mission handler loaded MiniCity's "EM__".
        EXPECT_NE(ServiceTable::Get(S::MissionObjectSet), nullptr);

        // Leaving: the mission, the level, then the streaming flushed to 4.
        seq->UnloadMission();
        seq->UnloadLevel();
        bool unloaded = false;
        for (int n = 0; n < 400 && !unloaded; ++n) {
            unloaded = seq->Poll();
            Tick(scheduler);
        }
        EXPECT_TRUE(unloaded);
        scheduler->Flush();
        int r = 3;
        for (int n = 0; n < 400 && r == 3; ++n) r = Tick(scheduler);
        EXPECT_EQ(r, 4);

        ServiceTable::Destroy(S::LevelLoadSequencer);
        ServiceTable::Destroy(S::MoodSettings);
        ServiceTable::Destroy(S::StreamScheduler);
        EXPECT_EQ(g_phys.world, nullptr);
        return display.packages.log;
    }

    LevelStandIns stand;
    PackagesInstalled display;
    CountingBodies bodies;
};

TEST_F(LevelEndToEndTest, LevelLoadsStreamsAndLeavesNothingTwice) {
    std::vector<std::string> runs[2];
    for (std::vector<std::string>& run : runs) {
        stand.log.clear();
        stand.providers.clear();
        display.packages.log.clear();
        display.packages.handlers.clear();
        clock.SetTicks(0);
        run = PlayLevel();
        for (ServiceId id : kLevelSlots) EXPECT_EQ(ServiceTable::Get(id), nullptr) << int(id);
        EXPECT_TRUE(stand.ProvidersBalanced());
        EXPECT_EQ(bodies.created, bodies.destroyed);
        EXPECT_EQ(display.packages.Count("load "), display.packages.Count("unload "));
        EXPECT_EQ(display.packages.Count("create "), display.packages.Count("destroy "));
        // 141, 166, 137, 30, 21, 90; the real mission handler (87) is checked by its empty slot.
        EXPECT_EQ(stand.Matching("destroy").size(), 6u);
    }
    EXPECT_GT(bodies.created, 0);
    EXPECT_EQ(runs[1], runs[0]);
}

}  // namespace
