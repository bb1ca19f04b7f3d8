/*
 * Steps a music mode machine over a real stream on the headless sound platform, with no worker
 * thread. SetMode records a request, and Update later carries it out by starting or switching a
 * section, fading out or pausing. A hold after each start delays the next request, while cut-scene
 * music skips the wait and plays straight from SetMode. Stream, track and manager share the
 * service table, so the tests register them before Load and remove them at the end.
 */
#include <gtest/gtest.h>

#include "audio/MusicManager.h"
#include "audio/MusicStream.h"
#include "audio/MusicTrack.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVolume.h"
#include "audio/kit/MusicKit.h"
#include "audio/kit/MusicServices.h"
#include "audio/kit/SoundKit.h"
#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/kit/FileServices.h"
#include "platform/Sound.h"

namespace {
namespace hl = platform::headless;
using musickit::MusicFile;
using musickit::TaggedReads;
using musickit::WriteMusicFile;

constexpr std::uint32_t kQ = 400;

// The stream and track are members registered in the global service table, so TearDown must clear
// both slots before the fixture goes away.
class MusicManagerTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write("GAME.INI", "[EUROPE]\r\n");
        // The level music has two sections that modes 1 and 2 select. The second file is the
        // cut-scene music for mission 7 in English, the mission and language set further down.
        MusicFile f;
        f.section[0] = TaggedReads(2, kQ, 0x10);
        f.section[1] = TaggedReads(2, kQ, 0x40);
        folder.Write("MUSIC/MUSIC.XA", WriteMusicFile(f));
        f.section[0] = TaggedReads(1, kQ, 0x70);
        f.section[1] = TaggedReads(1, kQ, 0x71);
        folder.Write("TERRITORY/EUROPE/LOCALE/ENGLISH/MUSIC/IGCS07.XA", WriteMusicFile(f));
        StartServices();
        StartMessageBus();
        info->ApplyGameConfig("AUDIO=ENG", 9);
        ASSERT_TRUE(info->SetAudioLanguage(0));
        bed = std::make_unique<soundkit::SoundBed>();
        ServiceTable::Set(ServiceId::MusicStream, &stream);
        ServiceTable::Set(ServiceId::MusicTrack, &track);
        // Without the worker, buffers are refilled only when a test asks, which keeps timing out
        // of the results.
        musickit::InitWithoutWorker(stream);
        track.Init(&stream);
        services.level.mission = 7;
        manager.Load(nullptr);
    }
    void TearDown() override {
        // The manager is shut down while the stream still works, since its Shutdown also resets
        // the stream's volume.
        manager.Shutdown();
        stream.Shutdown();
        ServiceTable::Clear(ServiceId::MusicStream);
        ServiceTable::Clear(ServiceId::MusicTrack);
        bed.reset();
        FileServicesTest::TearDown();
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) manager.Update(0);
    }
    // Runs a request through until its hold is over.
    void Settle(std::int32_t mode) {
        manager.SetMode(mode);
        // The first tick carries out the request and begins the hold; the remaining
        // kMusicHoldTicks run it down to 0.
        Ticks(kMusicHoldTicks + 1);
        ASSERT_EQ(manager.HoldCountdown(), 0);
        ASSERT_EQ(manager.CurrentMode(), mode);
    }
    // The number of streams created so far serves as the number of the newest one, so this follows
    // the stream as it is reopened.
    std::int32_t BufferVolume() { return hl::GetSoundStreamState(hl::SoundStreamCount()).volume; }

    musickit::MusicServices services;
    std::unique_ptr<soundkit::SoundBed> bed;
    MusicStream stream;
    MusicTrack track;
    MusicManager manager;
};

TEST_F(MusicManagerTest, StartingMusicIsImmediateAndTheNextRequestWaitsForTheHold) {
    EXPECT_TRUE(manager.IsLoaded());
    manager.SetMode(1);
    // No Update has run between the two requests, so the second replaces the first and mode 1 is
    // never entered.
    manager.SetMode(2);
    EXPECT_TRUE(stream.IsOpen());
    manager.Update(0);
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_EQ(stream.Section(), 1);  // 0 -> 2 starts the second section at once
    EXPECT_TRUE(stream.IsSwitchPending());
    EXPECT_EQ(BufferVolume(), LinearToSoundVolume(0.6f));

    // Mode 1 then mode 2: section 0 first, section 1 only after the hold.
    manager.StopMusic();
    manager.SetMode(1);
    manager.Update(0);
    EXPECT_EQ(stream.Section(), 0);
    EXPECT_TRUE(stream.IsPlaying());
    manager.SetMode(2);
    // The hold uses up these ticks with the request still waiting; only the following Update acts
    // on it.
    Ticks(kMusicHoldTicks);
    EXPECT_EQ(stream.Section(), 0);
    EXPECT_EQ(manager.CurrentMode(), 1);
    manager.Update(0);
    EXPECT_EQ(stream.Section(), 1);
    EXPECT_TRUE(stream.IsSwitchPending());
}

TEST_F(MusicManagerTest, SilenceFadesOverFourSecondsThenPauses) {
    Settle(1);
    manager.SetMode(0);
    for (int tick = 1; tick <= 481; ++tick) {
        manager.Update(0);
        // The fade takes 480 ticks, so the ramp is at 0.5 on tick 240. It must reach exactly 0 at
        // tick 480, and the pause follows one tick later.
        const float expected = tick >= 480 ? 0.0f : 1.0f - tick / 480.0f;
        ASSERT_NEAR(manager.Ramp().value, expected, 1e-5f) << tick;
        if (tick == 480) {
            ASSERT_EQ(manager.Ramp().value, 0.0f);
            ASSERT_FALSE(stream.IsPaused());
        }
    }
    EXPECT_TRUE(stream.IsPaused());
    EXPECT_EQ(manager.CurrentMode(), 0);
    EXPECT_EQ(BufferVolume(), -10000);
}

TEST_F(MusicManagerTest, SecondToFirstSectionFadesOneSecondAndRestartsAtFullVolume) {
    Settle(2);
    EXPECT_EQ(stream.Section(), 1);
    manager.SetMode(1);
    // This fade is four times faster than the one to silence: 120 ticks from 1 to 0. The section
    // changes on the tick after that, and the ramp jumps back to 1 without fading in.
    Ticks(120);
    EXPECT_EQ(manager.Ramp().value, 0.0f);
    EXPECT_EQ(stream.Section(), 1);
    manager.Update(0);
    EXPECT_EQ(stream.Section(), 0);
    EXPECT_EQ(manager.Ramp().value, 1.0f);
    EXPECT_EQ(BufferVolume(), LinearToSoundVolume(0.6f));
    EXPECT_EQ(manager.CurrentMode(), 1);
}

TEST_F(MusicManagerTest, CutsceneMusicOpensAtEffectsVolumeAndPostsOnlyWhenOpened) {
    // The options volume differs from the level music's 0.6, so the checks can tell which of the
    // two was applied.
    services.options.sfx = 0.5f;
    manager.SetMode(3);
    EXPECT_TRUE(manager.IsCutscene());
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_EQ(stream.Volume(), 0.5f);
    EXPECT_EQ(BufferVolume(), LinearToSoundVolume(0.5f));
    EXPECT_EQ(recorder.Count("igcs_audio_start"), 1);
    Ticks(10);  // the cut-scene holds the mode machine
    EXPECT_EQ(stream.Volume(), 0.5f);

    // After the cut-scene, mode 1 opens the level music but plays nothing until the next change.
    manager.SetMode(1);
    EXPECT_FALSE(manager.IsCutscene());
    EXPECT_EQ(manager.CurrentMode(), 1);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_FALSE(stream.IsPlaying());
    Ticks(kMusicHoldTicks + 10);
    EXPECT_FALSE(stream.IsPlaying());
    manager.SetMode(2);
    manager.Update(0);
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_EQ(stream.Section(), 1);

    // A missing cut-scene file: nothing posted, the cut-scene flag stays.
    services.level.mission = 8;
    manager.SetMode(3);
    EXPECT_TRUE(manager.IsCutscene());
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(recorder.Count("igcs_audio_start"), 1);
}

TEST_F(MusicManagerTest, JukeboxIsNeverAvailableSoTheLevelMusicPlays) {
    services.options.jukebox = true;
    // Loading again picks up the changed option. The first SetMode then finds no jukebox, drops
    // the flag and opens the level music.
    manager.Load(nullptr);
    EXPECT_TRUE(manager.IsJukebox());
    manager.SetMode(1);
    EXPECT_FALSE(manager.IsJukebox());
    EXPECT_TRUE(manager.IsOpen());
    EXPECT_FALSE(track.IsAvailable());
    EXPECT_FALSE(track.PlayFlag());
    EXPECT_EQ(track.ModeWord(), 2u);
    std::int32_t number = 5;
    const void* reference = &number;
    EXPECT_FALSE(track.GetTrack(&number, &reference));
    manager.Update(0);
    EXPECT_TRUE(stream.IsPlaying());
}

TEST_F(MusicManagerTest, StopAndShutdownClearTheModeMachine) {
    // Modes outside the known range are ignored and must not activate the machine.
    manager.SetMode(9);
    manager.SetMode(-1);
    EXPECT_FALSE(manager.IsActive());
    Settle(2);
    manager.StopMusic();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_FALSE(manager.IsActive());
    EXPECT_EQ(manager.CurrentMode(), 0);
    EXPECT_EQ(manager.RequestedMode(), 0);
    EXPECT_EQ(manager.Ramp().value, 0.0f);
    // The step returns to the four-second fade, so a faster one from an earlier switch does not
    // carry over.
    EXPECT_EQ(manager.Ramp().stepDown, 1.0f / 480);
    manager.Update(0);  // inactive: nothing
    EXPECT_FALSE(stream.IsPlaying());
    // Moving the volume away from 0.6 first makes the last check prove that Shutdown restores it.
    stream.SetVolume(0.1f);
    manager.Shutdown();
    EXPECT_FALSE(manager.IsLoaded());
    EXPECT_EQ(stream.Volume(), 0.6f);
}

// The same requests twice give the same stream calls.
TEST_F(MusicManagerTest, Deterministic) {
    // Each run uses its own stream, track and manager, and clears the trace first so that the hash
    // covers that run alone.
    auto run = [&] {
        hl::ClearSoundTrace();
        MusicStream freshStream;
        MusicTrack freshTrack;
        MusicManager fresh;
        ServiceTable::Set(ServiceId::MusicStream, &freshStream);
        ServiceTable::Set(ServiceId::MusicTrack, &freshTrack);
        musickit::InitWithoutWorker(freshStream);
        freshTrack.Init(&freshStream);
        fresh.Load(nullptr);
        // Each pair is a tick and the mode requested on it, in rising tick order. The early pair
        // at 0 and 5 falls within the hold; the last ones enter a cut-scene and leave it again.
        const int script[][2] = {{0, 1}, {5, 2}, {700, 0}, {1400, 1}, {2100, 2}, {2800, 1}, {3000, 3}, {3100, 2}};
        int next = 0;
        for (int tick = 0; tick < 3600; ++tick) {
            // The bound 8 is the number of pairs and must change with the script.
            if (next < 8 && script[next][0] == tick) fresh.SetMode(script[next++][1]);
            fresh.Update(0);
            // Takes the worker's place: pending refills are done here, at the same point of every
            // tick.
            freshStream.RefillPending();
            freshStream.Tick();
        }
        fresh.Shutdown();
        freshStream.Shutdown();
        // The fixture's objects go back into the table before the local ones are destroyed, so no
        // slot is left pointing at them.
        ServiceTable::Set(ServiceId::MusicStream, &stream);
        ServiceTable::Set(ServiceId::MusicTrack, &track);
        std::uint64_t hash = 1469598103934665603ull;
        for (const hl::SoundCallRecord& r : hl::SoundTrace()) {
            hash = (hash ^ static_cast<std::uint64_t>(r.call)) * 1099511628211ull;
            for (std::uint32_t a : r.args) hash = (hash ^ a) * 1099511628211ull;
        }
        return hash;
    };
    const std::uint64_t first = run();
    EXPECT_EQ(run(), first);
}

}  // namespace
