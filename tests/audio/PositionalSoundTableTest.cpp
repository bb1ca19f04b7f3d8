/*
 * Drives a PositionalSoundTable against the headless sound device and checks what its play calls
 * leave in the emitters, echo records and channels. A fixture turns record structs into a level's
 * sound data and loads it into the table. Tests then step two separate clocks: table updates count
 * down echoes and move followed sounds, while engine ticks hand voices to the device and end
 * finished ones. A test runs only the clock it needs, which holds the other side still. The last
 * test plays a mixed scene twice and compares hashes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/PositionalSoundTable.h"
#include "audio/SoundEngine.h"
#include "audio/kit/PositionalSoundFakes.h"
#include "core/Factory.h"

namespace {

using platform::headless::ClearSoundTrace;
using platform::headless::CountSoundCalls;
using platform::headless::SoundCall;
using soundkit::FollowedObject;
using soundkit::LevelSound;
using soundkit::ObjectKindRecord;
using soundkit::PositionalRecord;

const Vec4 kTableOrigin{0.0f, 0.0f, 0.0f, 1.0f};
const Vec4 kHere{10.0f, 0.0f, 5.0f, 1.0f};

// Members are destroyed in reverse order, so the table goes before the bed whose engine plays its
// voices.
class PositionalSounds : public ::testing::Test {
protected:
    void SetUp() override { ClearSoundTrace(); }
    // Key 7 with all four variants (samples 0-3 of bank 5), secondary 4, echo 5; the 2D
    // record plays bank 5 sample 6 at 40%; object kinds as given.
    void Load(const std::vector<PositionalRecord>& entries = {PositionalRecord{}},
              const std::vector<ObjectKindRecord>& kinds = {}) {
        LevelSound file;
        for (const PositionalRecord& r : entries) file.positionals.push_back(soundkit::WritePositional(r));
        for (const ObjectKindRecord& r : kinds) file.objectKinds.push_back(soundkit::WriteObjectKind(r));
        file.positional2d = soundkit::WritePositional2D(5, 6, 40);
        const void* data = bed.Data(file);
        ASSERT_NE(data, nullptr);
        table.Load(data);
    }
    // Steps the table only, so voices neither reach the device nor end here. The second argument
    // cycles 0 to 4 and restarts at 0 on each call.
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) table.Update(kTableOrigin, i % 5);
    }
    // The samples the emitters play, in emitter order.
    std::vector<int> EmitterSamples() const {
        std::vector<int> out;
        for (int i = 0; i < PositionalSoundTable::kEmitterCount; ++i) {
            if (SoundVoice* v = table.EmitterAt(i).channel.voice) out.push_back(v->Sample());
        }
        return out;
    }

    soundkit::PositionalBed bed;
    PositionalSoundTable table;
};

// The variant order has 20 steps and then repeats, so plays 21 and 22 give 0 and 1 again. With
// variant 3 stored as 255, the fourth play gives sample 0 and the fifth still gives 2: an absent
// variant uses up its step.
TEST_F(PositionalSounds, VariantsFollowTheFixedOrderAndAMissingOneFallsBackToTheFirst) {
    struct Case {
        std::uint8_t variant3;
        std::vector<int> samples;
    };
    const Case cases[] = {{3, {0, 1, 0, 3, 2, 1, 2, 2, 1, 3, 0, 1, 3, 0, 2, 1, 0, 2, 3, 1, 0, 1}},
                          {255, {0, 1, 0, 0, 2, 1, 2, 2, 1, 0, 0, 1, 0, 0, 2, 1, 0, 2, 0, 1, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.variant3});
        PositionalRecord r;
        r.samples[3] = c.variant3;
        table.StopAll();
        Load({r});
        std::vector<int> played;
        for (int i = 0; i < 22; ++i) {
            table.PlayAt(kHere, 7, nullptr);
            // New sounds take the lowest free emitter and none ends within the loop, so the last
            // occupied one holds the newest sound.
            played.push_back(EmitterSamples().back());
            if (i % 20 == 19) table.StopAll();  // 24 emitters: make room for the wrap
        }
        EXPECT_EQ(played, c.samples);
    }
}

TEST_F(PositionalSounds, PlayAtStartsTheVariantAtThePointAndTheHeadlessDevicePlaysIt) {
    Load();
    table.PlayAt(kHere, 7, nullptr);
    table.PlayAt(kHere, 7, nullptr);
    const SoundChannel& second = table.EmitterAt(1).channel;
    ASSERT_NE(second.voice, nullptr);
    EXPECT_EQ(second.voice->Bank(), 5);
    EXPECT_EQ(second.voice->Sample(), 1);
    EXPECT_FLOAT_EQ(second.voice->Pitch(), 1.1f);
    EXPECT_FLOAT_EQ(second.voice->Volume(), 0.9f);
    EXPECT_TRUE(second.voice->Flags() & voice_flags::kPositional);
    EXPECT_EQ(second.position.x, 10.0f);
    EXPECT_EQ(second.velocity.x, 0.0f);
    // Voices are handed to the device on an engine tick, not by PlayAt, so the Play count is only
    // meaningful after it.
    bed.sound.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 2);
    EXPECT_NE(second.voice->Record(), nullptr);

    // Unknown keys, and keys outside the signed byte, play nothing.
    for (int key : {8, -7, 7 + 256}) table.PlayAt(kHere, key, nullptr);
    // 7 + 256 is 263, which cut down to a byte would match key 7. A third sound here would mean
    // the key was narrowed before the lookup.
    EXPECT_EQ(EmitterSamples().size(), 2u);
    // A negative stored key matches its signed value.
    PositionalRecord negative;
    negative.key = -3;
    // Loading again leaves the two playing sounds alone, so the negative key's sound raises the
    // count below from 2 to 3.
    Load({PositionalRecord{}, negative});
    table.PlayAt(kHere, -3, nullptr);
    EXPECT_EQ(EmitterSamples().size(), 3u);
}

// PlayAt writes an echo record holding the point and a countdown of 90. StopAll releases the voice
// but leaves that record running, so the echo still starts on the 90th update and not on the 89th.
TEST_F(PositionalSounds, EchoSoundsNinetyTicksLaterAtThePointEvenWhenTheSoundWasStopped) {
    Load();
    table.PlayAt(kHere, 7, nullptr);
    table.StopAll();
    EXPECT_EQ(table.EmitterAt(0).channel.voice, nullptr);
    Tick(89);
    EXPECT_EQ(table.EchoChannel(0).voice, nullptr);
    Tick();
    const SoundChannel& echo = table.EchoChannel(0);
    ASSERT_NE(echo.voice, nullptr);
    EXPECT_EQ(echo.voice->Sample(), 5);
    EXPECT_FLOAT_EQ(echo.voice->Pitch(), 0.8f);
    EXPECT_FLOAT_EQ(echo.voice->Volume(), 0.5f);
    EXPECT_EQ(echo.position.x, kHere.x);
    EXPECT_EQ(echo.position.z, kHere.z);
    EXPECT_EQ(table.Echo(0).countdown, 0);
    bed.sound.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 1);  // the stopped sound never reached the device
}

// An echo record is taken even when the stored sample gives no sound: with 0x85, two plays make
// two records but no voice. The high bit is not masked off, or 0x85 would play as sample 5. A
// fourth play in one tick finds the three records taken and loses its echo.
TEST_F(PositionalSounds, ThreeEchoRecordsAndChannelsAFourthIsDropped) {
    struct Case {
        std::uint8_t echoSample;
        int plays;  // PlayAt calls in one tick
        int echoes;
    };
    const Case cases[] = {{5, 3, 3}, {5, 4, 3}, {5, 1, 1}, {0x85, 2, 0}, {255, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plays);
        table.StopAll();
        PositionalRecord r;
        r.echoSample = c.echoSample;
        Load({r});
        for (int i = 0; i < c.plays; ++i) table.PlayAt(kHere, 7, nullptr);
        int records = 0;
        for (int i = 0; i < PositionalSoundTable::kEchoRecords; ++i) records += table.Echo(i).countdown == 90;
        EXPECT_EQ(records, std::min(c.plays, 3));
        Tick(90);
        int echoes = 0;
        for (int i = 0; i < PositionalSoundTable::kEchoChannels; ++i) echoes += table.EchoChannel(i).voice != nullptr;
        EXPECT_EQ(echoes, c.echoes);
    }
}

// A dropped sound must leave the cursor where it is, so the next sound that does play gets the
// variant that was due.
TEST_F(PositionalSounds, NoFreeEmitterDropsTheSoundAndItsEcho) {
    Load();
    for (int i = 0; i < PositionalSoundTable::kEmitterCount; ++i) table.PlayAt(kHere, 7, nullptr);
    // Only the table is stepped, since engine ticks would let the short sounds end and free their
    // emitters. With the echo records run out, a countdown found below could only come from the
    // extra call.
    Tick(90);  // the 24 calls' echoes are done
    const std::int32_t cursor = table.PositionalCursor().Cursor();
    table.PlayAt(kHere, 7, nullptr);
    EXPECT_EQ(table.PositionalCursor().Cursor(), cursor);
    for (int i = 0; i < PositionalSoundTable::kEchoRecords; ++i) EXPECT_EQ(table.Echo(i).countdown, 0);
}

// A followed sound takes its position and velocity from the object, not from the given point.
// Updates copy the position again but not the velocity: after the object moves to x 20 at speed 9,
// the channel has position 20 and still velocity 1.
TEST_F(PositionalSounds, AFollowedObjectMovesItsSoundWithDopplerFrozenAtTheStart) {
    Load();
    FollowedObject object;
    object.position = Vec4(3.0f, 0.0f, 4.0f, 1.0f);
    object.velocity = Vec4(1.0f, 0.0f, 0.0f, 0.0f);
    table.PlayAt(kHere, 7, &object);
    const PositionalSoundTable::Emitter& e = table.EmitterAt(0);
    EXPECT_EQ(e.object, &object);
    EXPECT_EQ(e.channel.position.x, 3.0f);
    EXPECT_EQ(e.channel.velocity.x, 1.0f);
    EXPECT_EQ(table.Echo(0).position.x, kHere.x);  // the echo stays at the given point

    object.position = Vec4(20.0f, 0.0f, 4.0f, 1.0f);
    object.velocity = Vec4(9.0f, 0.0f, 0.0f, 0.0f);
    Tick();
    EXPECT_EQ(e.channel.position.x, 20.0f);
    EXPECT_EQ(e.channel.velocity.x, 1.0f);
    bed.sound.Tick();
    EXPECT_EQ(e.channel.voice->PositionCopy().x, 20.0f);

    // The sound ends (0.1 s one-shot): the next update forgets the object and frees the emitter.
    bed.sound.Tick(10);
    // The engine clears the channel's voice when the sound ends. The object pointer stays until a
    // table update sees the empty channel.
    EXPECT_EQ(e.channel.voice, nullptr);
    EXPECT_EQ(e.object, &object);
    Tick();
    EXPECT_EQ(e.object, nullptr);
}

TEST_F(PositionalSounds, AnObjectDestroyedWhileItsSoundPlaysIsForgottenNotRead) {
    Load();
    auto object = std::make_unique<FollowedObject>();
    table.PlayAt(kHere, 7, object.get());
    table.PlayAt(kHere, 7, object.get());
    PositionalSoundTable other;  // every live table forgets it
    other.Load(nullptr);
    object.reset();
    EXPECT_EQ(table.EmitterAt(0).object, nullptr);
    EXPECT_EQ(table.EmitterAt(1).object, nullptr);
    Tick();  // would read freed memory under the sanitizer if it were kept
    EXPECT_NE(table.EmitterAt(0).channel.voice, nullptr);
}

// An entry's mask has one bit per kind, and entries are searched in load order: kind 1 is in both
// and takes a's sample 0, kind 2 is only in b and takes sample 4. Kinds outside 0 to 63 must match
// nothing; -1 cut to six bits would be 63 and wrongly hit entry a.
TEST_F(PositionalSounds, ObjectKindsTakeTheFirstMatchingEntryAndTheirOwnCursor) {
    ObjectKindRecord a;  // kinds 1 and 63: samples 0-3
    a.kinds = (1ull << 1) | (1ull << 63);
    ObjectKindRecord b;  // kinds 1 and 2: samples 4-7 at pitch 2
    b.kinds = (1ull << 1) | (1ull << 2);
    b.samples = {4, 5, 6, 7};
    b.pitches = {2.0f, 2.0f, 2.0f, 2.0f};
    struct Case {
        std::int32_t kind;
        int sample;  // -1: nothing
    };
    const Case cases[] = {{1, 0}, {63, 0}, {2, 4}, {3, -1}, {0, -1}, {64, -1}, {-1, -1}, {1000, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        table.StopAll();
        Load({PositionalRecord{}}, {a, b});
        table.PlayForKind(kHere, c.kind);
        SoundVoice* v = table.KindChannel(0).voice;
        if (c.sample < 0) {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(table.KindCursor().Cursor(), 0);
            continue;
        }
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->Sample(), c.sample);
        EXPECT_EQ(table.PositionalCursor().Cursor(), 0);
    }

    // Four channels; the next variants 1, 0, 3; a fifth call is dropped without moving the cursor.
    table.StopAll();
    Load({PositionalRecord{}}, {a, b});
    for (int i = 0; i < 5; ++i) table.PlayForKind(kHere, 63);
    std::vector<int> samples;
    for (int i = 0; i < PositionalSoundTable::kKindChannels; ++i) samples.push_back(table.KindChannel(i).voice->Sample());
    EXPECT_EQ(samples, (std::vector<int>{0, 1, 0, 3}));
    EXPECT_EQ(table.KindCursor().Cursor(), 4);
    bed.sound.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 4);
}

// Secondary sounds neither advance the variant cursor nor queue an echo. A sample with its top bit
// set (0x80, 0xFF) plays nothing, and a third call while both channels are busy is dropped.
TEST_F(PositionalSounds, SecondarySoundsUseTwoChannels) {
    struct Case {
        std::uint8_t sample;
        int calls;
        int playing;
    };
    const Case cases[] = {{4, 1, 1}, {4, 3, 2}, {0x80, 1, 0}, {0xFF, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        table.StopAll();
        PositionalRecord r;
        r.secondarySample = c.sample;
        Load({r});
        for (int i = 0; i < c.calls; ++i) table.PlaySecondaryAt(kHere, 7);
        table.PlaySecondaryAt(kHere, 99);
        int playing = 0;
        for (int i = 0; i < PositionalSoundTable::kSecondaryChannels; ++i) {
            if (SoundVoice* v = table.SecondaryChannel(i).voice) {
                ++playing;
                EXPECT_EQ(v->Sample(), 4);
                EXPECT_FLOAT_EQ(v->Pitch(), 0.9f);
                EXPECT_FLOAT_EQ(v->Volume(), 0.6f);
            }
        }
        EXPECT_EQ(playing, c.playing);
        EXPECT_EQ(table.PositionalCursor().Cursor(), 0);
        for (int i = 0; i < PositionalSoundTable::kEchoRecords; ++i) EXPECT_EQ(table.Echo(i).countdown, 0);
    }
}

// A call while the single slot is busy keeps the running voice instead of restarting it. The
// engine empties the slot when the sound ends; no table update runs in this test.
TEST_F(PositionalSounds, The2DSoundPlaysOnceAtATimeWithoutAPosition) {
    Load();
    table.Play2D();
    SoundVoice* v = table.Voice2D();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Bank(), 5);
    EXPECT_EQ(v->Sample(), 6);
    EXPECT_FLOAT_EQ(v->Volume(), 0.4f);
    EXPECT_FLOAT_EQ(v->Pitch(), 1.0f);
    EXPECT_FALSE(v->Flags() & voice_flags::kPositional);
    table.Play2D();
    EXPECT_EQ(table.Voice2D(), v);
    bed.sound.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 1);
    bed.sound.Tick(10);  // ended: the slot is free again
    EXPECT_EQ(table.Voice2D(), nullptr);
    table.Play2D();
    EXPECT_NE(table.Voice2D(), nullptr);
}

// StopAll leaves the table usable, Shutdown makes it ignore play calls, and Load(nullptr) counts
// as loaded but has no sounds to find.
TEST_F(PositionalSounds, StopAllReleasesEverythingAndShutdownSilencesTheTable) {
    Load({PositionalRecord{}}, {ObjectKindRecord{}});
    FollowedObject object;
    table.PlayAt(kHere, 7, &object);
    table.PlaySecondaryAt(kHere, 7);
    table.PlayForKind(kHere, 0);
    table.Play2D();
    // The updates start the echo, so the first engine tick finds five voices: followed, secondary,
    // kind, 2D and echo.
    Tick(90);
    bed.sound.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 5);
    table.StopAll();
    EXPECT_EQ(table.EmitterAt(0).channel.voice, nullptr);
    EXPECT_EQ(table.EmitterAt(0).object, nullptr);
    EXPECT_EQ(table.SecondaryChannel(0).voice, nullptr);
    EXPECT_EQ(table.KindChannel(0).voice, nullptr);
    EXPECT_EQ(table.EchoChannel(0).voice, nullptr);
    EXPECT_EQ(table.Voice2D(), nullptr);
    for (int i = 1; i < kSoundVoiceCount; ++i) EXPECT_TRUE(bed.sound.engine->Voice(i)->IsFree()) << i;

    table.Shutdown();
    EXPECT_FALSE(table.IsLoaded());
    table.PlayAt(kHere, 7, nullptr);
    table.PlayForKind(kHere, 0);
    table.Play2D();
    EXPECT_EQ(table.EmitterAt(0).channel.voice, nullptr);
    EXPECT_EQ(table.KindChannel(0).voice, nullptr);
    EXPECT_EQ(table.Voice2D(), nullptr);

    // No data at all: loaded and silent.
    table.Load(nullptr);
    EXPECT_TRUE(table.IsLoaded());
    table.PlayAt(kHere, 7, nullptr);
    table.Play2D();
    EXPECT_EQ(table.EmitterAt(0).channel.voice, nullptr);
    EXPECT_EQ(table.Voice2D(), nullptr);
}

// The bytes are written by hand, so a mistake shared by the kit's writers and the table's reader
// cannot hide. Floats are little-endian: 0, 0, 0x80, 0x3F is 0x3F800000, which is 1.0.
TEST_F(PositionalSounds, RawSectionBytesReadAsStored) {
    // Positional section: 2D record (bank 5, sample 6, 40%), then one entry: key -2, bank 5,
    // samples 0/1/255/3, volumes 10/20/30/40, secondary 4 at 60%, echo 5 at 50%, pitches
    // 1.0/0.5/2.0/1.0, secondary 0.5, echo 2.0. Object-kind entry: kinds 0 and 40, pitches 0.5,
    // samples 7/6/5/4, volumes 25, bank 5.
    const std::uint8_t positional[] = {
        5, 6, 40, 0, 0, 0, 0, 0,                      //
        0xFE, 5, 0, 1, 255, 3, 10, 20, 30, 40, 4, 60,  //
        5, 50, 0, 0,                                  //
        0, 0, 0x80, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x80, 0x3F,
        0, 0, 0, 0x3F, 0, 0, 0, 0x40};
    // The first eight bytes are the 64-bit kind mask, low byte first: bit 0 of byte 0 is kind 0,
    // and bit 0 of byte 5 is kind 5 * 8 = 40.
    const std::uint8_t kind[] = {1, 0, 0, 0, 0, 1, 0, 0,                         //
                                 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0x3F,  //
                                 7, 6, 5, 4, 25, 25, 25, 25, 5, 0, 0, 0, 0, 0, 0, 0};
    static_assert(sizeof positional == 48 && sizeof kind == 40);
    LevelSound file;
    file.positional2d = std::string(reinterpret_cast<const char*>(positional), 8);
    file.positionals = {std::string(reinterpret_cast<const char*>(positional) + 8, 40)};
    file.objectKinds = {std::string(reinterpret_cast<const char*>(kind), 40)};
    const void* data = bed.Data(file);
    ASSERT_NE(data, nullptr);
    table.Load(data);

    std::vector<std::pair<float, float>> played;  // pitch, volume per call
    for (int i = 0; i < 4; ++i) {
        table.PlayAt(kHere, -2, nullptr);
        // Call i sits in emitter i, as no emitter is freed in between. The absent variant 2 is not
        // reached within four calls.
        SoundVoice* v = table.EmitterAt(i).channel.voice;
        ASSERT_NE(v, nullptr);
        played.push_back({v->Pitch(), v->Volume()});
        EXPECT_EQ(v->Sample(), i == 3 ? 3 : i == 1 ? 1 : 0);
    }
    // Variants 0, 1, 0, 3.
    const std::pair<float, float> expected[] = {{1.0f, 0.1f}, {0.5f, 0.2f}, {1.0f, 0.1f}, {1.0f, 0.4f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(played[i].first, expected[i].first) << i;
        EXPECT_FLOAT_EQ(played[i].second, expected[i].second) << i;
    }
    table.PlaySecondaryAt(kHere, -2);
    EXPECT_EQ(table.SecondaryChannel(0).voice->Sample(), 4);
    EXPECT_FLOAT_EQ(table.SecondaryChannel(0).voice->Pitch(), 0.5f);
    Tick(90);
    EXPECT_EQ(table.EchoChannel(0).voice->Sample(), 5);
    EXPECT_FLOAT_EQ(table.EchoChannel(0).voice->Pitch(), 2.0f);
    table.PlayForKind(kHere, 40);
    EXPECT_EQ(table.KindChannel(0).voice->Sample(), 7);
    EXPECT_FLOAT_EQ(table.KindChannel(0).voice->Volume(), 0.25f);
    table.Play2D();
    EXPECT_EQ(table.Voice2D()->Sample(), 6);

    // The writers lay out the same bytes.
    PositionalRecord r;
    // Fields not set here keep the record's defaults, which already match the raw bytes: bank 5,
    // secondary 4 at 60% and echo 5 at 50%.
    r.key = -2;
    r.samples = {0, 1, 255, 3};
    r.volumes = {10, 20, 30, 40};
    r.pitches = {1.0f, 0.5f, 2.0f, 1.0f};
    r.secondaryPitch = 0.5f;
    r.echoPitch = 2.0f;
    EXPECT_EQ(soundkit::WritePositional(r), file.positionals[0]);
    ObjectKindRecord k;
    k.kinds = 1ull | (1ull << 40);
    k.pitches = {0.5f, 0.5f, 0.5f, 0.5f};
    k.samples = {7, 6, 5, 4};
    k.volumes = {25, 25, 25, 25};
    EXPECT_EQ(soundkit::WriteObjectKind(k), file.objectKinds[0]);
}

// Same scripted scene twice, each on a fresh engine: the same voices at the same places.
TEST(PositionalSoundScene, ScriptedSceneIsRepeatable) {
    auto run = []() {
        ClearSoundTrace();
        soundkit::PositionalBed bed;
        PositionalSoundTable table;
        LevelSound file;
        file.positionals = {soundkit::WritePositional({})};
        file.objectKinds = {soundkit::WriteObjectKind({})};
        table.Load(bed.Data(file));
        FollowedObject object;
        std::uint64_t hash = 1469598103934665603ull;
        auto mix = [&](std::uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
        for (int tick = 0; tick < 400; ++tick) {
            object.position = Vec4(static_cast<float>(tick) * 0.25f, 0.0f, 1.0f, 1.0f);
            // Plays fall every 7 ticks and alternate between the moving object (0, 14, 28) and the
            // fixed point (7, 21, 35).
            if (tick % 7 == 0) table.PlayAt(kHere, 7, tick % 14 == 0 ? &object : nullptr);
            if (tick % 11 == 0) table.PlayForKind(kHere, 0);
            if (tick % 13 == 0) table.PlaySecondaryAt(kHere, 7);
            // The table goes first so that the engine's tick picks up the positions this update
            // has just set.
            table.Update(kTableOrigin, tick % 5);
            bed.sound.Tick();
            for (int i = 0; i < kSoundVoiceCount; ++i) {
                SoundVoice* v = bed.sound.engine->Voice(i);
                if (v->IsFree()) continue;
                std::uint32_t bits = 0;
                // The float's bits are compared exactly, with no tolerance. Voice 2 playing sample
                // 3 mixes in 2 << 48 | 4 << 32 | bits, so voice, sample and place each have their
                // own field.
                std::memcpy(&bits, &v->PositionCopy().x, 4);
                mix(static_cast<std::uint64_t>(i) << 48 | static_cast<std::uint64_t>(v->Sample() + 1) << 32 | bits);
            }
        }
        mix(static_cast<std::uint64_t>(platform::headless::SoundTrace().size()));
        return hash;
    };
    const std::uint64_t first = run();
    EXPECT_EQ(run(), first);
}

}  // namespace
