/*
 * Tests the ambience layer, which plays two cross-faded loops and a thunder sound from the weather
 * record of a level's sound data. The fixture's Load builds such a section, hands it to the layer
 * and runs the queued task that picks the record; without that run the layer has nothing to play.
 * Updates then ticks phase 0, the phase on which loops start and volumes move by 0.01. Tests that
 * need a settled volume therefore call Updates(101) before they look.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "audio/AmbienceLayer.h"
#include "audio/SoundEngine.h"
#include "audio/kit/PositionalSoundFakes.h"

namespace {

using platform::headless::ClearSoundTrace;
using platform::headless::CountSoundCalls;
using platform::headless::SoundCall;
using soundkit::AmbienceRecordSpec;
using soundkit::LevelSound;

const Vec4 kOrigin{0.0f, 0.0f, 0.0f, 1.0f};

class Ambience : public ::testing::Test {
protected:
    void SetUp() override { ClearSoundTrace(); }
    // Dry: bank 6, main samples 0/1/2 at 80%, second loop 3 at 60%; rain: bank 5, main 4/5/6 at
    // 50%, second 7 at 100%; thunder sample 7 at 90%.
    void Load(bool withSection = true) {
        LevelSound file;
        AmbienceRecordSpec rain;
        rain.bank = 5;
        rain.mainSamples = {4, 5, 6};
        rain.mainVolume = 50;
        rain.secondSample = 7;
        rain.secondVolume = 100;
        // Without a section the field stays unset, and the layer's Load then queues no task.
        if (withSection) file.ambience = soundkit::WriteAmbience(AmbienceRecordSpec{}, rain, 7, 90);
        const void* data = bed.Data(file);
        ASSERT_NE(data, nullptr);
        ambience.Load(data);
        bed.RunTasks();
    }
    // n updates on phase 0 (n game ticks of five).
    void Updates(int n) {
        for (int i = 0; i < n; ++i) ambience.Update(kOrigin, 0);
    }

    soundkit::PositionalBed bed;
    AmbienceLayer ambience;
};

TEST_F(Ambience, WeatherChoosesTheRecordAndItsBankIsHeldUntilShutdown) {
    struct Case {
        int weather;
        int bank;
        int firstSample;
    };
    // Weathers 0 and 1 both take the dry record in bank 6; weather 2 takes the rain record, whose
    // first main sample is 4.
    const Case cases[] = {{0, 6, 0}, {1, 6, 0}, {2, 5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weather);
        soundkit::PositionalBed& fresh = bed;
        // The three passes share one bed, so its archive counters start from zero for the totals
        // of 1 below to mean this pass's bank alone.
        fresh.archive.Reset();
        fresh.level.weather = c.weather;
        AmbienceLayer layer;
        LevelSound file;
        AmbienceRecordSpec rain;
        rain.bank = 5;
        rain.mainSamples = {4, 5, 6};
        file.ambience = soundkit::WriteAmbience(AmbienceRecordSpec{}, rain, 7, 90);
        layer.Load(fresh.Data(file));
        EXPECT_EQ(layer.Record(), nullptr);  // chosen by the task
        EXPECT_FALSE(fresh.tasks.IsEmpty());
        fresh.RunTasks();
        ASSERT_NE(layer.Record(), nullptr);
        EXPECT_EQ(layer.Record()->bank, c.bank);
        EXPECT_EQ(fresh.archive.added[c.bank], 1);
        EXPECT_EQ(fresh.archive.TotalAdded(), 1);
        layer.Update(kOrigin, 0);
        ASSERT_NE(layer.LoopA(), nullptr);
        EXPECT_EQ(layer.LoopA()->Bank(), c.bank);
        EXPECT_EQ(layer.LoopA()->Sample(), c.firstSample);
        layer.Shutdown();
        EXPECT_EQ(layer.LoopA(), nullptr);
        EXPECT_EQ(layer.LoopB(), nullptr);
        EXPECT_EQ(fresh.archive.released[c.bank], 1);
        // A second Shutdown must not release the bank again: the total stays at 1.
        layer.Shutdown();
        EXPECT_EQ(fresh.archive.TotalReleased(), 1);
    }
}

TEST_F(Ambience, LoopsStartOnTheFirstPhaseZeroUpdate) {
    Load();
    // Phases 1 to 4 start nothing, however many of them pass before the first phase 0.
    for (int phase = 1; phase < 5; ++phase) ambience.Update(kOrigin, phase);
    EXPECT_EQ(ambience.LoopA(), nullptr);
    EXPECT_FALSE(ambience.IsStarted());
    Updates(1);
    EXPECT_TRUE(ambience.IsStarted());
    SoundVoice* a = ambience.LoopA();
    SoundVoice* b = ambience.LoopB();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->Sample(), 0);
    EXPECT_EQ(b->Sample(), 3);
    EXPECT_FALSE(a->Flags() & voice_flags::kPositional);
    EXPECT_TRUE(a->Flags() & voice_flags::kLooping);
    EXPECT_FLOAT_EQ(a->Pitch(), 1.0f);
    EXPECT_FLOAT_EQ(a->Volume(), 0.01f);  // the ramp's first step
    EXPECT_FLOAT_EQ(b->Volume(), 0.0f);
    bed.sound.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 1);  // loop B is silent: no buffer yet
}

TEST_F(Ambience, MixCrossFadesTheLoopsInStepsOfAHundredth) {
    struct Case {
        float mix;
        float a;
        float b;
    };
    // Loop A aims at (1 - mix) * 0.8 and loop B at mix * 0.6, so 0.5 gives 0.4 and 0.3. A mix
    // outside 0 to 1 is clamped: -2 acts as 0 and 7 as 1.
    const Case cases[] = {{0.0f, 0.8f, 0.0f}, {1.0f, 0.0f, 0.6f}, {0.5f, 0.4f, 0.3f}, {-2.0f, 0.8f, 0.0f},
                          {7.0f, 0.0f, 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mix);
        ambience.Stop();
        Load();
        ambience.SetMix(c.mix);
        // The longest ramp here, 0 to 0.8 in steps of 0.01, needs 80 updates, so after 101 both
        // loops rest at their targets.
        Updates(101);
        EXPECT_FLOAT_EQ(ambience.LoopA()->Volume(), c.a);
        EXPECT_FLOAT_EQ(ambience.LoopB()->Volume(), c.b);
    }
    // From mix 0 to 1: a hundred phase-0 updates (four seconds) for the full cross-fade.
    ambience.Stop();
    Load();
    Updates(101);
    ambience.SetMix(1.0f);
    // Both loops move by the same step whatever their targets: A falls from 0.8 to 0.3 while B
    // climbs from 0 to 0.5. Thirty more updates take A to 0 and leave B held at 0.6, which it
    // reached after ten.
    Updates(50);
    EXPECT_NEAR(ambience.LoopA()->Volume(), 0.3f, 1e-4f);
    EXPECT_NEAR(ambience.LoopB()->Volume(), 0.5f, 1e-4f);
    Updates(30);
    EXPECT_FLOAT_EQ(ambience.LoopA()->Volume(), 0.0f);
    EXPECT_NEAR(ambience.LoopB()->Volume(), 0.6f, 1e-6f);
    // NaN is ignored and the last mix stays, since a NaN target would spoil each later volume
    // step.
    ambience.SetMix(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(ambience.Mix(), 1.0f);
}

TEST_F(Ambience, ANewVariantRestartsLoopAAtTheRampedVolume) {
    Load();
    Updates(101);
    // Kept to check that a variant change leaves loop B on the very same voice.
    SoundVoice* b = ambience.LoopB();
    struct Case {
        int variant;
        int sample;
    };
    // The order matters: 3 and -1 come after variant 1 and must leave sample 1 playing. Clamping
    // them would give samples 2 and 0 instead.
    const Case cases[] = {{2, 2}, {1, 1}, {3, 1}, {-1, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        ambience.SetVariant(c.variant);
        Updates(1);
        EXPECT_EQ(ambience.LoopA()->Sample(), c.sample);
        EXPECT_FLOAT_EQ(ambience.LoopA()->Volume(), 0.8f);
        EXPECT_EQ(ambience.LoopB(), b);
    }
    // Only the two loops may hold voices after the changes; a restart that kept its old voice
    // would push the count above 2.
    int busy = 0;
    for (int i = 1; i < kSoundVoiceCount; ++i) busy += !bed.sound.engine->Voice(i)->IsFree();
    EXPECT_EQ(busy, 2);
}

TEST_F(Ambience, StopReleasesTheLoopsAndTheNextUpdateStartsThemAgain) {
    Load();
    Updates(3);
    // No update runs between this call and Stop, so the change is still pending and has to survive
    // the stop.
    ambience.SetVariant(1);
    ambience.Stop();
    EXPECT_EQ(ambience.LoopA(), nullptr);
    EXPECT_EQ(ambience.LoopB(), nullptr);
    EXPECT_FALSE(ambience.IsStarted());
    Updates(1);
    ASSERT_NE(ambience.LoopA(), nullptr);
    EXPECT_EQ(ambience.LoopA()->Sample(), 1);  // the variant changed on that update
    EXPECT_NE(ambience.LoopB(), nullptr);
}

TEST_F(Ambience, ThunderPlaysInTheRecordsBankOneAtATime) {
    Load();
    ambience.PlayThunder();
    SoundVoice* t = ambience.Thunder();
    ASSERT_NE(t, nullptr);
    // Thunder has a sample and volume of its own but no bank: it plays from the bank of the chosen
    // record, here the dry one.
    EXPECT_EQ(t->Bank(), 6);
    EXPECT_EQ(t->Sample(), 7);
    EXPECT_FLOAT_EQ(t->Volume(), 0.9f);
    EXPECT_TRUE(t->Flags() & voice_flags::kCategory1);
    // While the first thunder still holds its voice a second call changes nothing, so the tick
    // below starts a single buffer.
    ambience.PlayThunder();
    EXPECT_EQ(ambience.Thunder(), t);
    bed.sound.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 1);
    ambience.Stop();  // thunder is not a loop
    EXPECT_EQ(ambience.Thunder(), t);
}

TEST_F(Ambience, WithoutASectionNothingPlays) {
    Load(false);
    EXPECT_TRUE(bed.tasks.IsEmpty());
    Updates(5);
    ambience.PlayThunder();
    EXPECT_EQ(ambience.LoopA(), nullptr);
    EXPECT_EQ(ambience.Thunder(), nullptr);
    ambience.Shutdown();
    // The sum is 0 only if no bank was taken and Shutdown did not release one it never had.
    EXPECT_EQ(bed.archive.TotalAdded() + bed.archive.TotalReleased(), 0);
    ambience.Load(nullptr);
    Updates(1);
    EXPECT_EQ(ambience.LoopA(), nullptr);
}

TEST_F(Ambience, RawSectionBytesReadAsStored) {
    // Dry: bank 6, mains 1/2/0 at 70%, second 3 at 20%; rain: bank 5, mains 4/5/6 at 10%,
    // second 7 at 30%; thunder 2 at 40%.
    const std::uint8_t bytes[] = {6, 1, 2, 0, 70, 3, 20, 5, 4, 5, 6, 10, 7, 30, 2, 40};
    LevelSound file;
    file.ambience = std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
    ambience.Load(bed.Data(file));
    bed.RunTasks();
    ambience.SetMix(1.0f);
    Updates(101);
    // The variant is an index into the stored list 1/2/0, not a sample number: variant 0 plays
    // sample 1 and variant 1, below, plays sample 2.
    EXPECT_EQ(ambience.LoopA()->Sample(), 1);
    EXPECT_EQ(ambience.LoopB()->Sample(), 3);
    EXPECT_FLOAT_EQ(ambience.LoopB()->Volume(), 0.2f);
    ambience.SetVariant(1);
    Updates(1);
    EXPECT_EQ(ambience.LoopA()->Sample(), 2);
    ambience.PlayThunder();
    EXPECT_EQ(ambience.Thunder()->Sample(), 2);
    EXPECT_FLOAT_EQ(ambience.Thunder()->Volume(), 0.4f);

    AmbienceRecordSpec dry{6, {1, 2, 0}, 70, 3, 20};
    AmbienceRecordSpec rain{5, {4, 5, 6}, 10, 7, 30};
    // The writer must give the same sixteen bytes, which ties the tests that use it to the stored
    // layout.
    EXPECT_EQ(soundkit::WriteAmbience(dry, rain, 2, 40), *file.ambience);
}

}  // namespace
