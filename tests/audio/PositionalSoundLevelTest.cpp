/*
 * Runs a whole level's sound through the audio root: it writes a level sound file, lets the root
 * create and load its three managers, ticks them, then stops and shuts everything down. The
 * managers are fetched from the service table, as the root registers them there. Fake banks count
 * what is added and released, so the test can show that loading and shutdown balance.
 */
#include <gtest/gtest.h>

#include "audio/AmbienceLayer.h"
#include "audio/AudioRoot.h"
#include "audio/PositionalSoundTable.h"
#include "audio/SoundEffectPlayer.h"
#include "audio/SoundEngine.h"
#include "audio/kit/PositionalSoundFakes.h"
#include "core/Factory.h"
#include "core/Random.h"
#include "core/kit/FileServices.h"

namespace {

using soundkit::LevelSound;

// A constant source makes the random bank choice predictable.
int RandTwo() { return 2; }

// The level audio root makes, loads, ticks, stops and shuts down the real positional table,
// ambience and radio through their factory entries.
class PositionalSoundLevel : public FileServicesTest {
protected:
    void TearDown() override {
        // The random source is global, so it is put back before another test runs.
        SetGameRandSource(nullptr);
        FileServicesTest::TearDown();
    }
};

TEST_F(PositionalSoundLevel, TheRootDrivesThePositionalAmbienceAndRadioManagers) {
    LevelSound file;
    file.positionals = {soundkit::WritePositional({})};
    file.positional2d = soundkit::WritePositional2D(5, 6, 40);
    file.ambience = soundkit::WriteAmbience({}, {}, 7, 90);
    file.radio = soundkit::WriteRadio({}, {}, {});
    folder.Write("SOUNDS/GAMEDATA.DAT", soundkit::WriteLevelSound(file));
    StartServices();
    // Declared before the root, so the bed is still there when the root is destroyed.
    soundkit::PositionalBed bed;
    SetGameRandSource(&RandTwo);  // bank B: the third candidate, 11

    AudioRoot root;
    root.Init("SOUNDS\\GAMEDATA.DAT");
    auto* positional = ServiceTable::Get<PositionalSoundTable>(ServiceId::LevelSoundManager146);
    auto* ambience = ServiceTable::Get<AmbienceLayer>(ServiceId::LevelSoundManager148);
    auto* radio = ServiceTable::Get<SoundEffectPlayer>(ServiceId::LevelSoundManager150);
    ASSERT_NE(positional, nullptr);
    ASSERT_NE(ambience, nullptr);
    ASSERT_NE(radio, nullptr);
    // Loading finishes in queued tasks; the root is expected to be enabled only after they have
    // run.
    bed.RunTasks();
    ASSERT_TRUE(root.IsEnabled());
    EXPECT_TRUE(positional->IsLoaded());
    EXPECT_TRUE(radio->IsLoaded());
    ASSERT_NE(ambience->Record(), nullptr);
    EXPECT_EQ(bed.archive.added[6], 1);   // the dry ambience bank
    EXPECT_EQ(bed.archive.added[8], 1);   // radio messages 1-5
    EXPECT_EQ(bed.archive.added[11], 1);  // radio bank B
    // The total rules out any bank beyond the three checked above.
    EXPECT_EQ(bed.archive.TotalAdded(), 3);

    root.CommitBanks();
    radio->PlayById(1, 6);
    positional->PlayAt(Vec4(5.0f, 0.0f, 0.0f, 1.0f), 7, nullptr);
    // Tick n has phase n mod 5, so the ambience, which is served in phase 0, starts its loop on
    // the fifth update and not before.
    for (int tick = 0; tick < 4; ++tick) root.Update();  // phases 1-4
    EXPECT_EQ(ambience->LoopA(), nullptr);
    root.Update();  // phase 0
    EXPECT_NE(ambience->LoopA(), nullptr);
    // Moves only the sound engine, so the voice ends without a root update and the follow-up
    // cannot start yet.
    bed.sound.Tick(10);  // the radio message ends
    EXPECT_EQ(radio->Voice(), nullptr);
    // 4 + 1 + 85 makes 90 updates since PlayAt. Phase 1 comes round several times on the way,
    // first at update 6, which lets the radio start its pending message.
    for (int tick = 0; tick < 85; ++tick) root.Update();  // 90 ticks: the echo; a phase 1: the follow-up
    EXPECT_NE(positional->EchoChannel(0).voice, nullptr);
    EXPECT_NE(radio->Voice(), nullptr);
    EXPECT_EQ(radio->Pending(), 0);

    EXPECT_TRUE(root.StopAll());
    EXPECT_EQ(ambience->LoopA(), nullptr);
    EXPECT_EQ(positional->EchoChannel(0).voice, nullptr);
    EXPECT_EQ(radio->Voice(), nullptr);
    // Checks the whole voice pool, so a voice that no manager tracks any more would show up too.
    for (int i = 0; i < kSoundVoiceCount; ++i) EXPECT_TRUE(bed.sound.engine->Voice(i)->IsFree()) << i;

    root.Shutdown();
    EXPECT_EQ(bed.archive.released[6], 1);
    EXPECT_EQ(bed.archive.released[8], 1);
    EXPECT_EQ(bed.archive.released[11], 1);
    // Three added and three released: each bank is given back exactly once.
    EXPECT_EQ(bed.archive.TotalReleased(), 3);
    for (ServiceId id : {ServiceId::LevelSoundManager146, ServiceId::LevelSoundManager148,
                         ServiceId::LevelSoundManager150}) {
        EXPECT_EQ(ServiceTable::Get(id), nullptr);
    }
}

}  // namespace
