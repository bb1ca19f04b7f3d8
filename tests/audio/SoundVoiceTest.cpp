/*
 * Exercises the sound engine against a headless device, checking both the voices' own state and
 * the calls that reached the device. A typical test asks the engine for a voice, starts it, ticks,
 * and then looks at the voice's playback record, that record's buffer number and the call trace.
 * Records are handed out and values sent during ticks, so the checks on them follow a tick.
 * Ticking through the bed also moves playback on, while ticking the engine alone suits tests that
 * count calls or need a buffer's position to stay put.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "audio/SoundChannel.h"
#include "audio/SoundEmitter.h"
#include "audio/SoundEngine.h"
#include "audio/kit/SoundKit.h"
#include "core/Factory.h"

namespace {
using platform::headless::CountSoundCalls;
using platform::headless::GetSoundBufferState;
using platform::headless::SoundCall;
using platform::headless::SoundTrace;
using soundkit::Bank;
using soundkit::Sample;
using soundkit::SoundBed;
using soundkit::VoiceEvents;

Sample VoiceShot(std::uint8_t priority, std::uint16_t rate = 22050) {
    Sample s;
    s.priority = priority;
    s.rate = rate;
    return s;
}

Sample VoiceLoop(std::uint8_t priority) {
    Sample s = VoiceShot(priority);
    // Zero turns looping on here. A sample with the field left at its default, as VoiceShot leaves
    // it, plays once.
    s.loop = 0;
    return s;
}

// The buffer a voice plays on (0 without one).
int BufferOf(const SoundVoice* voice) {
    return voice->Record() ? platform::headless::SoundBufferNumber(voice->Record()->Buffer()) : 0;
}

int CallsOn(SoundCall call, int object) {
    int n = 0;
    for (const auto& r : SoundTrace()) n += r.call == call && r.object == object;
    return n;
}

class SoundVoices : public ::testing::Test {
protected:
    // The place in this list is the sample number the tests pass, so the order must stay. A sixth
    // sample would break the switch test, which needs number 5 to be absent.
    void SetUp() override {
        // 0: 3D one-shot; 1: 3D loop; 2: low-rate one-shot; 3: another loop; 4: one-shot 2D hard left.
        Sample low = VoiceShot(100, 200);
        Sample left = VoiceShot(100);
        left.flags = 0x3;
        ASSERT_TRUE(bed.Load(0, Bank{{VoiceShot(100), VoiceLoop(100), low, VoiceLoop(100), left}}));
    }
    // The engine keeps reading the vector behind where, so it must outlive the voice's use of it;
    // tests move a voice by writing to it. The result is null when the engine gives no voice.
    SoundVoice* At(int sample, float x, float y, float z, Vec4* where) {
        where->Set(x, y, z, 1.0f);
        SoundVoice* v = bed.engine->PlaySample3D(0, sample);
        if (v) v->PlayAt(1.0f, 1.0f, where, nullptr);
        return v;
    }
    SoundBed bed;
};

// Distance counts x and z only, and exactly 100 is still in range. For x 60 and z 80 the squares
// add up to 3600 + 6400 = 10000, which is 100 squared, so z 80.01 is just outside.
TEST_F(SoundVoices, RangeIsOneHundredUnitsAcrossTheGround) {
    struct Case {
        float x, y, z;
        bool inRange;
    };
    const Case cases[] = {{100.0f, 0, 0, true},   {100.01f, 0, 0, false},  {0, 5000.0f, 0, true},
                          {0, 0, -150.0f, false}, {60.0f, 0, 80.0f, true}, {60.0f, 0, 80.01f, false}};
    for (const Case& c : cases) {
        Vec4 where;
        SoundVoice* v = At(1, c.x, c.y, c.z, &where);
        ASSERT_NE(v, nullptr);
        bed.Tick();
        EXPECT_EQ(v->InRange(), c.inRange) << c.x << " " << c.y << " " << c.z;
        EXPECT_EQ(v->Record() != nullptr, c.inRange);
        v->Release();
    }
}

// Event 2 means the voice got a record, 1 that it lost it and 0 that the voice was released. When
// both move from x 10 to 150, the one-shot runs through 2, 1, 0 and its pointer is cleared, while
// the loop stops at 2, 1 and stays held without a record.
TEST_F(SoundVoices, LeavingOneShotIsReleasedAndALoopComesBackFromItsStart) {
    Vec4 shotAt;
    Vec4 loopAt;
    VoiceEvents shot;
    VoiceEvents loop;
    shot.Attach(At(0, 10.0f, 0, 0, &shotAt));
    loop.Attach(At(1, 10.0f, 0, 0, &loopAt));
    bed.Tick();
    EXPECT_EQ(shot.events, std::vector<int>{2});
    EXPECT_EQ(loop.events, std::vector<int>{2});
    ASSERT_NE(loop.voice->Record(), nullptr);
    const int firstBuffer = BufferOf(loop.voice);
    bed.Tick(3);  // the loop moves on through its sample
    EXPECT_GT(GetSoundBufferState(firstBuffer).position, 0u);

    shotAt.x = 150.0f;
    loopAt.x = 150.0f;
    bed.Tick();
    EXPECT_EQ(shot.events, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(shot.voice, nullptr);
    EXPECT_EQ(loop.events, (std::vector<int>{2, 1}));
    ASSERT_NE(loop.voice, nullptr);
    EXPECT_EQ(loop.voice->Record(), nullptr);
    EXPECT_FALSE(GetSoundBufferState(firstBuffer).live);

    loopAt.x = -20.0f;
    // Only the engine is ticked, so the new buffer has not played on when its position is compared
    // with 0.
    bed.engine->Tick();
    EXPECT_EQ(loop.events, (std::vector<int>{2, 1, 2}));
    const int again = BufferOf(loop.voice);
    ASSERT_NE(again, firstBuffer);
    const auto state = GetSoundBufferState(again);
    EXPECT_TRUE(state.playing);
    EXPECT_TRUE(state.looping);
    EXPECT_EQ(state.position, 0u);
    EXPECT_EQ(state.position3D[0], -20.0f);
    // The loop still plays when the bed shuts the engine down, after these locals are gone.
    loop.voice->SetCompletionCallback(nullptr, nullptr);
}

// The loop below fills all 64 records: voice 5 has priority 40, voices 10 and 30 have 50 and the
// others 100. Voice 5 gets a record although it is paused, and the pause then shields it. The
// newcomer at 60 can therefore choose only between 10 and 30.
TEST_F(SoundVoices, TheSixtyFifthAudibleVoiceTakesTheLowestStrictlyLowerUnpausedRecord) {
    Sample quiet = VoiceLoop(40);
    Sample mid = VoiceLoop(50);
    Sample loud = VoiceLoop(100);
    Sample asker = VoiceLoop(60);
    ASSERT_TRUE(bed.Load(1, Bank{{loud, quiet, mid, asker, VoiceShot(30)}}));
    std::vector<SoundVoice*> voices;
    for (int i = 0; i < 64; ++i) {
        const int sample = i == 5 ? 1 : (i == 10 || i == 30) ? 2 : 0;
        SoundVoice* v = bed.engine->PlaySample(1, sample);
        ASSERT_NE(v, nullptr);
        v->Play(1.0f, 1.0f);
        voices.push_back(v);
    }
    voices[5]->Pause();
    bed.Tick();
    for (SoundVoice* v : voices) ASSERT_NE(v->Record(), nullptr);
    SoundVoice* late = bed.engine->PlaySample(1, 3);
    late->Play(1.0f, 1.0f);
    bed.Tick();
    ASSERT_NE(late->Record(), nullptr);
    EXPECT_EQ(voices[10]->Record(), nullptr);  // 50 < 60; 40 is paused; 30 is later among equals
    EXPECT_NE(voices[30]->Record(), nullptr);
    EXPECT_NE(voices[5]->Record(), nullptr);
    EXPECT_FALSE(voices[10]->IsFree());  // keeps its state and asks again
    // The outbid voice finds nothing strictly lower than its 50 that is not paused: it waits.
    bed.engine->Tick();
    EXPECT_EQ(voices[10]->Record(), nullptr);
    EXPECT_FALSE(voices[10]->IsFree());
    // A one-shot that cannot get a record is let go at once.
    SoundVoice* lowShot = bed.engine->PlaySample(1, 4);
    lowShot->Play(1.0f, 1.0f);
    bed.engine->Tick();
    EXPECT_TRUE(lowShot->IsFree());
}

// Voice 7 at priority 40 is the only one below the asker's 60, since the rest are at 100. While it
// is paused the asker waits without a record; the tick after the resume moves the record over.
TEST_F(SoundVoices, AResumedVoiceCanBeOutbidAgainAndPositionalRecordsTakeAReverbSend) {
    ASSERT_TRUE(bed.Load(1, Bank{{VoiceLoop(100), VoiceLoop(40), VoiceLoop(60)}}));
    std::vector<SoundVoice*> voices;
    for (int i = 0; i < 64; ++i) {
        SoundVoice* v = bed.engine->PlaySample(1, i == 7 ? 1 : 0);
        v->Play(1.0f, 1.0f);
        voices.push_back(v);
    }
    voices[7]->Pause();
    bed.Tick();
    SoundVoice* asker = bed.engine->PlaySample(1, 2);
    asker->Play(1.0f, 1.0f);
    bed.Tick();
    EXPECT_EQ(asker->Record(), nullptr);
    voices[7]->Resume();
    bed.Tick();
    EXPECT_NE(asker->Record(), nullptr);
    EXPECT_EQ(voices[7]->Record(), nullptr);
    bed.engine->ReleaseAll();

    Vec4 where;
    SoundVoice* positional = At(1, 10.0f, 0, 0, &where);
    bed.Tick();
    ASSERT_TRUE(bed.engine->IsReverbOpen());
    EXPECT_TRUE(GetSoundBufferState(BufferOf(positional)).reverbSend);
    const auto params = [&] {
        for (const auto& r : SoundTrace())
            if (r.call == SoundCall::Set3DParameters && r.object == BufferOf(positional)) return r;
        return platform::headless::SoundCallRecord{};
    }();
    float minDistance, maxDistance;
    std::memcpy(&minDistance, &params.args[1], 4);
    std::memcpy(&maxDistance, &params.args[2], 4);
    EXPECT_EQ(minDistance, 5.0f);
    EXPECT_EQ(maxDistance, 100.0f);
}

// 200 Hz at pitch 0.25 would be 50 Hz, below the device's minimum of 100. The buffer plays at 100
// instead and the volume is scaled by 50 / 100 = 0.5, which is 2000 * log10(0.5), about -602
// hundredths of a decibel.
TEST_F(SoundVoices, PitchBelowTheDeviceMinimumPlaysAtTheMinimumMoreQuietly) {
    SoundVoice* v = bed.engine->PlaySample(0, 2);  // 200 Hz
    ASSERT_NE(v, nullptr);
    v->Play(0.25f, 1.0f);
    platform::headless::ClearSoundTrace();
    bed.engine->Tick();
    const int buffer = BufferOf(v);
    EXPECT_EQ(GetSoundBufferState(buffer).frequency, 100u);
    EXPECT_EQ(GetSoundBufferState(buffer).volume, -602);
    EXPECT_EQ(v->Volume(), 0.5f);
    // Clamped above; a NaN pitch silences.
    v->SetPitch(5000.0f);
    bed.engine->Tick();
    EXPECT_EQ(GetSoundBufferState(buffer).frequency, 200000u);
    v->SetPitch(std::numeric_limits<float>::quiet_NaN());
    bed.engine->Tick();
    EXPECT_EQ(GetSoundBufferState(buffer).frequency, 100u);
    EXPECT_EQ(v->Volume(), 0.0f);
}

TEST_F(SoundVoices, UnchangedValuesAreNotSentAgain) {
    Vec4 where(20.0f, 0, 0, 1.0f);
    SoundVoice* v = bed.engine->PlaySample3D(0, 1);
    v->PlayAt(1.5f, 0.5f, &where, nullptr);
    bed.engine->Tick();
    const int buffer = BufferOf(v);
    EXPECT_EQ(CallsOn(SoundCall::SetFrequency, buffer), 1);
    EXPECT_EQ(CallsOn(SoundCall::SetVolume, buffer), 1);
    EXPECT_EQ(CallsOn(SoundCall::Play, buffer), 1);
    EXPECT_EQ(GetSoundBufferState(buffer).frequency, 33075u);
    for (int i = 0; i < 5; ++i) {
        v->SetVolume(0.5f);
        v->SetPitch(1.5f);
        bed.engine->SetCategoryVolume(0, 1.0f);
        bed.engine->Tick();
    }
    EXPECT_EQ(CallsOn(SoundCall::SetFrequency, buffer), 1);
    EXPECT_EQ(CallsOn(SoundCall::SetVolume, buffer), 1);
    EXPECT_EQ(CallsOn(SoundCall::Play, buffer), 1);
    // Position goes out on its first update and with the listener (ticks 1, 4).
    EXPECT_EQ(CallsOn(SoundCall::SetPosition, buffer), 2);
    bed.engine->SetCategoryVolume(0, 0.5f);
    bed.engine->Tick();
    // The voice's 0.5 times the category's 0.5 gives 0.25, and 2000 * log10(0.25) is about -1204.
    EXPECT_EQ(GetSoundBufferState(buffer).volume, -1204);
}

// This 2D voice sends no event when it gets its record, so its list stays empty until the 0 at its
// end. The end depends on playback time, so the ticks must go through the bed.
TEST_F(SoundVoices, FixedPanIsSentAndAOneShotEndsOnTheAudioClock) {
    VoiceEvents owner;
    owner.Attach(bed.engine->PlaySample(0, 4));
    owner.voice->Play(1.0f, 1.0f);
    bed.Tick();
    const int buffer = BufferOf(owner.voice);
    EXPECT_EQ(GetSoundBufferState(buffer).pan, -10000);
    bed.Tick(4);  // 80 ms of a 100 ms sample
    EXPECT_TRUE(owner.events.empty());
    bed.Tick();
    EXPECT_EQ(owner.events, std::vector<int>{0});
    EXPECT_FALSE(GetSoundBufferState(buffer).live);
}

// One tick restores the buffer and writes its data again; by the next it has been played a second
// time. A lost buffer must not pass for a finished one-shot, or the voice would be released.
TEST_F(SoundVoices, LostBuffersAreRefilledAndRestarted) {
    SoundVoice* v = bed.engine->PlaySample(0, 0);
    v->Play(1.0f, 1.0f);
    bed.engine->Tick();
    const int buffer = BufferOf(v);
    platform::headless::LoseSoundBuffers();
    bed.engine->Tick();
    EXPECT_EQ(CallsOn(SoundCall::Restore, buffer), 1);
    EXPECT_EQ(CallsOn(SoundCall::Write, buffer), 1);
    bed.engine->Tick();
    EXPECT_EQ(CallsOn(SoundCall::Play, buffer), 2);
    EXPECT_FALSE(v->IsFree());
}

// The next tick carries a pause or resume to the device. The voice keeps its buffer meanwhile, so
// the two Play calls are the first start and the resume.
TEST_F(SoundVoices, PauseAndResumeStopAndReplayTheBuffer) {
    SoundVoice* v = bed.engine->PlaySample(0, 1);
    v->Play(1.0f, 1.0f);
    bed.engine->Tick();
    const int buffer = BufferOf(v);
    bed.engine->PauseAll();
    bed.engine->Tick();
    EXPECT_FALSE(GetSoundBufferState(buffer).playing);
    EXPECT_TRUE(v->Flags() & voice_flags::kPaused);
    bed.engine->ResumeAll();
    bed.engine->Tick();
    EXPECT_TRUE(GetSoundBufferState(buffer).playing);
    EXPECT_EQ(CallsOn(SoundCall::Play, buffer), 2);
}

// A one-shot accepts -1 and its own number, which change nothing, and refuses sample 1 although it
// exists. A loop may move, but only to a number in its bank, here 0 to 4.
TEST_F(SoundVoices, SwitchSampleOnlyMovesLoopsToSamplesThatExist) {
    SoundVoice* shot = bed.engine->PlaySample(0, 0);
    shot->Play(1.0f, 1.0f);
    EXPECT_TRUE(shot->SwitchSample(-1));
    EXPECT_TRUE(shot->SwitchSample(0));
    EXPECT_FALSE(shot->SwitchSample(1));
    EXPECT_EQ(shot->Sample(), 0);

    SoundVoice* loop = bed.engine->PlaySample(0, 1);
    loop->Play(1.0f, 1.0f);
    bed.engine->Tick();
    const int before = BufferOf(loop);
    EXPECT_FALSE(loop->SwitchSample(5));
    EXPECT_FALSE(loop->SwitchSample(31));
    EXPECT_TRUE(loop->SwitchSample(3));
    // The switch drops the record and moves the use count at once; a buffer for the new sample
    // comes with the next tick.
    EXPECT_EQ(loop->Record(), nullptr);
    EXPECT_EQ(bed.engine->Bank(0).samples[1].useCount, 0u);
    EXPECT_EQ(bed.engine->Bank(0).samples[3].useCount, 1u);
    bed.engine->Tick();
    const int after = BufferOf(loop);
    EXPECT_NE(after, before);
    EXPECT_EQ(GetSoundBufferState(after).master,
              platform::headless::SoundBufferNumber(bed.engine->Bank(0).samples[3].master));
}

// The owner writes the emitter's fields, Update passes them to the voice and the engine's tick
// sends them on. Requesting 255 leaves the voice on its sample, but a number outside the bank
// silences it and sets both sample fields to 255.
TEST_F(SoundVoices, EmitterFollowsItsSourceAndFallsSilentOnABadSwitch) {
    Vec4 car(10.0f, 0, 0, 1.0f);
    Vec4 carVelocity(1.0f, 0, 0, 0);
    SoundEmitter emitter;
    ASSERT_TRUE(emitter.SelectSample(0, 1));
    EXPECT_EQ(emitter.currentSample, 1);
    emitter.Start(1.0f, 0.8f, &car, &carVelocity);
    emitter.pitch = 1.2f;
    emitter.Update();
    bed.engine->Tick();
    const int buffer = BufferOf(emitter.voice);
    EXPECT_EQ(GetSoundBufferState(buffer).frequency, 26460u);
    car.x = 30.0f;
    emitter.Update();
    // Positions of playing voices go out along with the listener, which is not sent on every tick;
    // a countdown of 0 makes the next tick send them.
    bed.engine->SetListenerCountdown(0);
    bed.engine->Tick();
    EXPECT_EQ(GetSoundBufferState(buffer).position3D[0], 30.0f);

    emitter.requestedSample = 3;
    emitter.Update();
    EXPECT_EQ(emitter.currentSample, 3);
    EXPECT_EQ(emitter.voice->Sample(), 3);
    emitter.requestedSample = 255;
    emitter.Update();
    EXPECT_EQ(emitter.currentSample, 255);
    EXPECT_EQ(emitter.voice->Sample(), 3);
    emitter.requestedSample = 9;  // not in the bank
    emitter.Update();
    EXPECT_EQ(emitter.currentSample, 255);
    EXPECT_EQ(emitter.requestedSample, 255);
    ASSERT_NE(emitter.voice, nullptr);
    EXPECT_EQ(emitter.voice->Volume(), 0.0f);
    EXPECT_EQ(emitter.voice->Pitch(), 0.0f);
    bed.engine->Tick();
    EXPECT_EQ(emitter.voice->Record(), nullptr);  // silent, still held
    emitter.voice->Release();
    EXPECT_EQ(emitter.voice, nullptr);
}

// A channel refuses a new start while it holds a voice. Its pointer is cleared by Stop and also
// when the engine releases the voice itself, as ReleaseAll does.
TEST_F(SoundVoices, ChannelsGoIdleWhenTheirVoiceIsReleased) {
    SoundChannel channel;
    Vec4 at(5.0f, 0, 5.0f, 1.0f);
    ASSERT_TRUE(channel.StartAt(0, 1, 1.0f, 1.0f, at));
    EXPECT_FALSE(channel.StartAt(0, 1, 1.0f, 1.0f, at));
    EXPECT_EQ(channel.velocity.x, 0.0f);
    channel.position.x = 200.0f;
    bed.engine->Tick();
    EXPECT_NE(channel.voice, nullptr);  // a loop waits out of range
    channel.Stop();
    EXPECT_EQ(channel.voice, nullptr);
    ASSERT_TRUE(channel.Start2D(0, 0, 1.0f, 1.0f));
    bed.engine->ReleaseAll();
    EXPECT_EQ(channel.voice, nullptr);
    EXPECT_FALSE(channel.StartMoving(0, 9, 1.0f, 1.0f, at, at));
    // Without the engine in its slot nothing starts.
    ServiceTable::Clear(ServiceId::SoundEngine);
    EXPECT_FALSE(channel.StartAt(0, 1, 1.0f, 1.0f, at));
    SoundEmitter emitter;
    EXPECT_FALSE(emitter.SelectSample(0, 1));
    ServiceTable::Set(ServiceId::SoundEngine, bed.engine.get());
}

// Xors in each word and then multiplies, as FNV hashes do, so the order of the calls counts as
// well as their contents. The unsigned product wraps around, which is well defined.
std::uint64_t TraceHash() {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& r : SoundTrace()) {
        std::uint32_t words[9] = {static_cast<std::uint32_t>(r.call),
                                  static_cast<std::uint32_t>(r.object),
                                  r.args[0],
                                  r.args[1],
                                  r.args[2],
                                  r.args[3],
                                  r.args[4],
                                  r.args[5],
                                  static_cast<std::uint32_t>(r.result)};
        for (std::uint32_t w : words) h = (h ^ w) * 1099511628211ull;
    }
    return h;
}

// Forty voices share four samples and drift 1.5 units a tick, even ones left and odd ones right,
// so that some cross the range limit. Voice 17 starts at x 79, z 51, about 94 units out, and
// passes 100 on its fifth move.
std::uint64_t RunScene() {
    SoundBed bed;
    bed.Load(0, Bank{{VoiceShot(100), VoiceLoop(120), VoiceShot(80, 11025), VoiceLoop(30)}});
    Vec4 positions[40];
    for (int i = 0; i < 40; ++i) {
        positions[i].Set(static_cast<float>(i * 7 % 130) - 40.0f, 0, static_cast<float>(i * 3), 1.0f);
        if (SoundVoice* v = bed.engine->PlaySample3D(0, i % 4))
            v->PlayAt(1.0f + i * 0.01f, 0.9f, &positions[i], nullptr);
    }
    for (int tick = 0; tick < 60; ++tick) {
        for (int i = 0; i < 40; ++i) positions[i].x += (i % 2 ? 1.5f : -1.5f);
        bed.engine->SetGlobalPitch(1.0f + tick * 0.001f);
        bed.Tick();
    }
    return TraceHash();
}

// Both runs share one process, so equal hashes also need the second bed to start with a fresh
// trace and the same buffer numbers.
TEST(SoundDeterminism, SameSceneSameCalls) { EXPECT_EQ(RunScene(), RunScene()); }

}  // namespace
