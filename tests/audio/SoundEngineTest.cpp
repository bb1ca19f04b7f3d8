/*
 * Checks the sound engine on headless devices, from opening a device and loading banks to handing
 * out voices and sending listener and reverb settings. A SoundBed normally opens the engine at
 * once; with false the test calls Init itself, which leaves room to inject a failure first. A bank
 * has to be loaded before its samples can get a voice, and closing or reopening the device drops
 * the banks. The call trace and live object counts are global, so tests compare with a count taken
 * earlier or clear the trace first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/SoundEngine.h"
#include "audio/SoundVolume.h"
#include "audio/kit/SoundKit.h"
#include "core/Factory.h"
#include "core/MessageBus.h"

namespace {
using platform::headless::CountSoundCalls;
using platform::headless::SoundCall;
using platform::headless::SoundTrace;
using soundkit::Bank;
using soundkit::Sample;
using soundkit::SoundBed;
using soundkit::VoiceEvents;

// The trace stores arguments as 32-bit integers, so a float argument has to be compared by its bit
// pattern. The copy avoids reading a float through an integer pointer.
std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Leaves the loop field at its default, which makes a one-shot. Only the priority matters to the
// allocation tests.
Sample Shot(std::uint8_t priority) {
    Sample s;
    s.priority = priority;
    return s;
}

Sample Loop(std::uint8_t priority) {
    Sample s = Shot(priority);
    // In stored bank data 0 marks a looping sample and -1 a one-shot, the reverse of the flag kept
    // after loading.
    s.loop = 0;
    return s;
}

// The result is in hundredths of a decibel, 2000 * log10(level), cut towards zero: 0.5 gives
// -602.06 and so -602, and 0.1 gives -2000. Levels of 0.00001 or less, and NaN, become -10000;
// levels above 1 become 0.
TEST(SoundEngineLevels, ConversionTruncatesAndSilencesTheEdges) {
    const std::pair<float, std::int32_t> cases[] = {
        {0.5f, -602}, {0.000009f, -10000}, {-0.1f, -10000}, {1.0f, 0},
        {1.5f, 0},    {0.00001f, -10000},  {0.1f, -2000},   {std::numeric_limits<float>::quiet_NaN(), -10000},
    };
    for (const auto& [level, volume] : cases) EXPECT_EQ(LinearToSoundVolume(level), volume) << level;
}

TEST(SoundEngineLevels, LevelsAreClampedAndReadZeroWithoutADevice) {
    SoundBed bed;
    SoundEngine& engine = *bed.engine;
    engine.SetCategoryVolume(0, 1.5f);
    EXPECT_EQ(engine.GetCategoryVolume(0), 1.0f);
    engine.SetCategoryVolume(1, -0.2f);
    EXPECT_EQ(engine.GetCategoryVolume(1), 0.0f);
    engine.SetCategoryVolume(2, 0.25f);
    EXPECT_EQ(engine.GetCategoryVolume(2), 0.25f);
    // Selecting -1 succeeds and closes the device. The getter then reads 0, although the stored
    // level is kept.
    EXPECT_TRUE(engine.SelectDevice(-1, 44100, true));
    EXPECT_EQ(engine.GetCategoryVolume(2), 0.0f);
    engine.SetCategoryVolume(2, 0.75f);
    // Level reads the stored value directly. It is still 0.25, so the set to 0.75 without a device
    // was ignored.
    EXPECT_EQ(engine.Level(2), 0.25f);
}

TEST(SoundEngineLevels, SoundMessageSwitchesTheMasterLevel) {
    // The bus is created before the engine so that the engine can register as a listener, and it
    // is destroyed only after the engine is gone.
    MessageBus* bus = CreateService<MessageBus>(ServiceId::MessageBus);
    ASSERT_NE(bus, nullptr);
    {
        SoundBed bed;
        bed.engine->SetCategoryVolume(3, 0.4f);
        // The text is matched without regard to case.
        bus->Post("SOUND Off");
        EXPECT_EQ(bed.engine->GetCategoryVolume(3), 0.0f);
        bus->Post("sound on");
        // Switching on sets full level; the earlier 0.4 is not restored.
        EXPECT_EQ(bed.engine->GetCategoryVolume(3), 1.0f);
        // Neither an unknown argument nor a longer word that merely begins with "sound" changes
        // the level.
        bus->Post("sound loud");
        bus->Post("sounds off");
        EXPECT_EQ(bed.engine->GetCategoryVolume(3), 1.0f);
    }
    // The bed's scope has ended, so the engine must have removed its listener by now.
    EXPECT_EQ(bus->ListenerCount(), 0);
    ServiceTable::Destroy(ServiceId::MessageBus);
}

class SoundEngineAllocation : public ::testing::Test {
protected:
    void SetUp() override {
        // 0: priority 200 one-shot; 1: 10 looping; 2: 50 one-shot; 3: 100 one-shot; 4: 200 looping.
        ASSERT_TRUE(bed.Load(0, Bank{{Shot(200), Loop(10), Shot(50), Shot(100), Loop(200)}}));
    }
    // Plays `fill` on voices 1-149, except the listed indices, which get `other`.
    void Fill(std::initializer_list<int> others, int other, int fill = 0) {
        // Starts at 1 because ordinary playback never hands out voice 0.
        for (int i = 1; i < kSoundVoiceCount; ++i) {
            bool special = std::find(others.begin(), others.end(), i) != others.end();
            SoundVoice* v = bed.engine->PlaySample(0, special ? other : fill);
            // A free voice is taken in index order, so each call must return exactly the next
            // voice. The tests below rely on these fixed positions.
            ASSERT_EQ(v, bed.engine->Voice(i));
            v->Play(1.0f, 1.0f);
        }
    }
    SoundBed bed;
};

TEST_F(SoundEngineAllocation, BusyHigherOrLoopingVoicesRefuse) {
    Fill({}, 0);
    // The new sound has priority 100 and all busy voices have 200, so none can be taken.
    EXPECT_EQ(bed.engine->PlaySample(0, 3), nullptr);
    bed.engine->ReleaseAll();
    // Sample 1 loops at priority 10. That is lower than the new sound, yet looping voices are
    // never taken, not even by the priority 200 request below.
    Fill({}, 0, 1);
    EXPECT_EQ(bed.engine->PlaySample(0, 3), nullptr);
    EXPECT_EQ(bed.engine->PlaySample3D(0, 0), nullptr);
}

TEST_F(SoundEngineAllocation, LowestOneShotIsStolenButNeverAPausedOne) {
    // High looping voices everywhere; two low one-shots that hold buffers.
    Fill({20, 40}, 2, 4);
    VoiceEvents owner20;
    VoiceEvents owner40;
    owner20.Attach(bed.engine->Voice(20));
    owner40.Attach(bed.engine->Voice(40));
    bed.engine->Voice(40)->Pause();
    bed.Tick();
    ASSERT_TRUE(bed.engine->Voice(40)->Flags() & voice_flags::kPaused);
    ASSERT_EQ(owner20.events, std::vector<int>{});
    // Voices 20 and 40 are equally low, but 40 is paused, which leaves only 20 for the priority
    // 100 sound.
    EXPECT_EQ(bed.engine->PlaySample(0, 3), bed.engine->Voice(20));
    // The former owner receives event 0 when its voice is taken, so it can drop its pointer.
    EXPECT_EQ(owner20.events, std::vector<int>{0});
    EXPECT_EQ(owner40.events, std::vector<int>{});
    // Resumed, 40 is the one lower than the new sound.
    bed.engine->Voice(40)->Resume();
    bed.Tick();
    // Voice 20 now carries priority 100, which is not lower than the new sound, so 40 at 50 is the
    // one left.
    EXPECT_EQ(bed.engine->PlaySample(0, 3), bed.engine->Voice(40));
    EXPECT_EQ(owner40.events, std::vector<int>{0});
}

TEST_F(SoundEngineAllocation, EqualLowestGoesToTheLowerIndex) {
    // Both voices hold priority 50. The index decides, not the order in which they are listed
    // here.
    Fill({90, 20}, 2);
    EXPECT_EQ(bed.engine->PlaySample(0, 3), bed.engine->Voice(20));
}

TEST_F(SoundEngineAllocation, VoiceZeroOnlyThroughItsOwnCall) {
    Fill({}, 0);
    // Even with the other 149 voices busy, ordinary playback has not touched voice 0.
    EXPECT_TRUE(bed.engine->Voice(0)->IsFree());
    SoundVoice* zero = bed.engine->PlayOnVoiceZero(0, 3, false);
    ASSERT_EQ(zero, bed.engine->Voice(0));
    // Of the three lowest flag bits, only the one for category 2 may be set.
    EXPECT_EQ(zero->Flags() & 0x7u, voice_flags::kCategory2);
    VoiceEvents owner;
    owner.Attach(zero);
    // Priority plays no part here: the new sound has 200 against 100 and is still refused. Only
    // passing true takes over the busy voice, and its owner then gets event 0.
    EXPECT_EQ(bed.engine->PlayOnVoiceZero(0, 0, false), nullptr);
    EXPECT_EQ(bed.engine->PlayOnVoiceZero(0, 0, true), zero);
    EXPECT_EQ(owner.events, std::vector<int>{0});
    EXPECT_EQ(zero->Sample(), 0);
}

TEST_F(SoundEngineAllocation, OutOfRangePairsAndMissingSamplesGiveNothing) {
    // The first four pairs lie outside 128 banks and 32 samples. {0, 5} is past the five loaded
    // samples, and {1, 0} names a bank that was not loaded.
    const std::pair<int, int> pairs[] = {{128, 0}, {0, 32}, {-1, 0}, {0, -1}, {0, 5}, {1, 0}};
    for (const auto& [bank, sample] : pairs) {
        EXPECT_EQ(bed.engine->PlaySample(bank, sample), nullptr) << bank << " " << sample;
        EXPECT_EQ(bed.engine->PlaySample3D(bank, sample), nullptr);
        EXPECT_EQ(bed.engine->PlaySampleCategory4(bank, sample), nullptr);
        EXPECT_EQ(bed.engine->PlayOnVoiceZero(bank, sample, true), nullptr);
    }
    // A refused request must not use up a voice, so the first one is still free.
    EXPECT_TRUE(bed.engine->Voice(1)->IsFree());
}

TEST(SoundEngineDevice, OpeningUsesTheReverbCapableKindThenTheStandardOne) {
    platform::headless::ResetSound({platform::headless::StandardSoundDevice()});
    platform::headless::FailSoundCall(SoundCall::CreateDevice, platform::kSoundNoDriver, 1);
    SoundBed bed({platform::headless::StandardSoundDevice()}, false);
    // Enumeration creates devices as well; clearing the trace leaves only the calls made by Init.
    platform::headless::ClearSoundTrace();
    // The first creation, of kind 0, fails, so opening has to try again with kind 1.
    platform::headless::FailSoundCall(SoundCall::CreateDevice, platform::kSoundNoDriver);
    ASSERT_TRUE(bed.engine->Init());
    ASSERT_TRUE(bed.engine->IsDeviceOpen());
    std::vector<std::uint32_t> kinds;
    for (const auto& r : SoundTrace())
        if (r.call == SoundCall::CreateDevice) kinds.push_back(r.args[0]);
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{0, 1}));
    // Output: stereo 16-bit at 44100 Hz; listener factors 1.
    for (const auto& r : SoundTrace()) {
        if (r.call == SoundCall::SetOutputFormat) {
            EXPECT_EQ(r.args[0], 44100u);
        }
        if (r.call == SoundCall::SetCooperativeLevel) {
            EXPECT_EQ(r.args[1], platform::kSoundExclusive);
        }
        if (r.call == SoundCall::OpenListener) {
            // The listener factor is recorded as float bits, hence the comparison through Bits.
            EXPECT_EQ(r.args[0], Bits(1.0f));
        }
    }
}

TEST(SoundEngineDevice, AFailingOpeningStepLeavesSilence) {
    // Each of these steps comes after the device was created, so a failure has to release it
    // again.
    const SoundCall steps[] = {SoundCall::SetCooperativeLevel, SoundCall::SetOutputFormat, SoundCall::OpenListener};
    for (SoundCall step : steps) {
        SoundBed bed({platform::headless::StandardSoundDevice()}, false);
        platform::headless::FailSoundCall(step, platform::kSoundFail);
        // Init still returns true when the device cannot be opened; it returns false when the
        // device list is empty. Callers have to ask IsDeviceOpen to learn whether there is sound.
        EXPECT_TRUE(bed.engine->Init());
        EXPECT_FALSE(bed.engine->IsDeviceOpen()) << platform::headless::SoundCallName(step);
        EXPECT_EQ(bed.engine->GetDirectSound(), nullptr);
        EXPECT_EQ(platform::headless::LiveSoundDevices(), 0);
        EXPECT_FALSE(bed.Load(0, Bank{{Shot(1)}}));
        EXPECT_EQ(bed.engine->PlaySample(0, 0), nullptr);
        EXPECT_FALSE(bed.engine->SetReverb(3, 1.0f));
        // Ticking without a device has to be harmless, as the caller's loop goes on running.
        bed.engine->Tick();
    }
    SoundBed both({platform::headless::StandardSoundDevice()}, false);
    // Fails twice from the first call on, so both device kinds are refused.
    platform::headless::FailSoundCall(SoundCall::CreateDevice, platform::kSoundNoDriver, 0, 2);
    EXPECT_TRUE(both.engine->Init());
    EXPECT_FALSE(both.engine->IsDeviceOpen());
}

TEST(SoundEngineDevice, SpeakerConfigurationPicksThe3DAlgorithm) {
    for (std::uint32_t config : {2u, 3u, 4u, 6u, 7u}) {
        platform::headless::ScriptedSoundDevice d = platform::headless::StandardSoundDevice();
        // The upper bits carry extra data that the engine strips: 0x00050003 has to read back as
        // 3.
        d.speakerConfig = config | 0x00050000u;
        SoundBed bed({d});
        EXPECT_EQ(bed.engine->SpeakerConfig(), config);
        ASSERT_TRUE(bed.Load(0, Bank{{Shot(1)}}));
        // Loading the one-sample bank made the newest buffer, so the total count is also that
        // buffer's number.
        const auto state = platform::headless::GetSoundBufferState(platform::headless::SoundBufferCount());
        // Configurations 3, 6 and 7 use the light algorithm; 2 and 4 use the full one.
        const bool light = config == 3 || config == 6 || config == 7;
        EXPECT_EQ(state.desc.algorithm,
                  light ? platform::Sound3DAlgorithm::HrtfLight : platform::Sound3DAlgorithm::HrtfFull);
    }
    SoundBed failing({platform::headless::StandardSoundDevice()}, false);
    platform::headless::FailSoundCall(SoundCall::GetSpeakerConfig, platform::kSoundFail);
    ASSERT_TRUE(failing.engine->Init());
    // When the query fails, the engine assumes configuration 4 and opens anyway.
    EXPECT_EQ(failing.engine->SpeakerConfig(), 4u);
}

TEST(SoundEngineDevice, SelectDeviceReopensOnlyOnChange) {
    SoundBed bed({soundkit::HardwareDevice("A", 1), soundkit::HardwareDevice("B", 2)});
    const int opened = CountSoundCalls(SoundCall::CreateDevice);
    // These are the settings already in use, so the open device is kept and no new one is created.
    EXPECT_TRUE(bed.engine->SelectDevice(0, 44100, true));
    EXPECT_EQ(CountSoundCalls(SoundCall::CreateDevice), opened);
    // With two devices the last index is 1. The bad index is refused and the current device stays
    // open.
    EXPECT_FALSE(bed.engine->SelectDevice(2, 44100, true));
    EXPECT_TRUE(bed.engine->IsDeviceOpen());
    ASSERT_TRUE(bed.Load(0, Bank{{Shot(1)}}));
    EXPECT_TRUE(bed.engine->SelectDevice(1, 22050, true));
    EXPECT_EQ(CountSoundCalls(SoundCall::CreateDevice), opened + 1);
    // The old device has to be released when the new one takes its place.
    EXPECT_EQ(platform::headless::LiveSoundDevices(), 1);
    // Reopening dropped every sample buffer.
    EXPECT_EQ(bed.engine->Bank(0).sampleCount, 0u);
    EXPECT_EQ(bed.engine->SampleRate(), 22050u);
    EXPECT_TRUE(bed.engine->SelectDevice(-1, 22050, true));
    EXPECT_FALSE(bed.engine->IsDeviceOpen());
    EXPECT_EQ(platform::headless::LiveSoundDevices(), 0);
    // A device that fails to open leaves the engine without one.
    platform::headless::FailSoundCall(SoundCall::SetOutputFormat, platform::kSoundFail);
    // Unlike Init, SelectDevice reports a failed opening by returning false.
    EXPECT_FALSE(bed.engine->SelectDevice(0, 48000, true));
    EXPECT_FALSE(bed.engine->IsDeviceOpen());
    // The injected failure has been used up, so the same device opens now. The last argument is
    // false, and reverb stays unavailable.
    EXPECT_TRUE(bed.engine->SelectDevice(0, 48000, false));
    EXPECT_TRUE(bed.engine->IsDeviceOpen());
    EXPECT_FALSE(bed.engine->IsReverbAvailable());
}

// Bank data written from its stored layout, byte by byte: two samples, the second a
// stereo one (flags 0x80) that loops, the first a positional one-shot.
const std::uint8_t kRawBank[] = {
    0x02, 0x00, 0x00, 0x00,  // sample count
    0x34, 0x00, 0x00, 0x00,  // data area at 52
    0xEE, 0xEE, 0xEE, 0xEE,  // not read
    // entry 0: offset 0, 8 bytes, 11025 Hz, flags 0, priority 7, loop -1
    0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x11, 0x2B, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
    // entry 1: offset 8, 16 bytes, 44100 Hz, flags 0x80, priority 255, loop 0
    0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x44, 0xAC, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0,
    // sample bytes
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

TEST(SoundEngineBanks, RawBankMakesOneMasterPerSample) {
    SoundBed bed;
    // Buffers are numbered in order of creation, so the two masters made by this load are before +
    // 1 and before + 2.
    const int before = platform::headless::SoundBufferCount();
    ASSERT_TRUE(bed.engine->LoadBank(5, kRawBank, sizeof kRawBank));
    const SoundBank& bank = bed.engine->Bank(5);
    ASSERT_EQ(bank.sampleCount, 2u);
    EXPECT_EQ(bank.samples[0].rate, 11025u);
    EXPECT_EQ(bank.samples[0].priority, 7u);
    // Loading turns the stored loop value into a plain flag: -1 becomes 0 and 0 becomes 1.
    EXPECT_EQ(bank.samples[0].loop, 0u);
    EXPECT_EQ(bank.samples[1].loop, 1u);
    // The data area starts at 52 and the entry's offset is 8, giving byte 60. The pointer leads
    // into the caller's array, so that memory has to outlive the loaded bank.
    EXPECT_EQ(bank.samples[1].bytes, kRawBank + 60);
    const auto a = platform::headless::GetSoundBufferState(before + 1);
    const auto b = platform::headless::GetSoundBufferState(before + 2);
    EXPECT_EQ(a.desc.flags, 0x600B0u);
    EXPECT_EQ(a.desc.format.channels, 1);
    EXPECT_EQ(a.desc.bytes, 8u);
    // The stereo sample asks for a different set of buffer flags and two channels, which follows
    // from 0x80 in its entry.
    EXPECT_EQ(b.desc.flags, 0x400E0u);
    EXPECT_EQ(b.desc.format.channels, 2);
    EXPECT_EQ(b.desc.format.rate, 44100u);
    bed.engine->UnloadBank(5);
    EXPECT_EQ(bed.engine->Bank(5).sampleCount, 0u);
    // The open reverb keeps one buffer of its own; everything the bank made has to be gone.
    EXPECT_EQ(platform::headless::LiveSoundBuffers(), 0 + (bed.engine->IsReverbOpen() ? 1 : 0));
}

TEST(SoundEngineBanks, BadBanksAndEntriesAreRefused) {
    SoundBed bed;
    std::vector<std::uint8_t> raw(kRawBank, kRawBank + sizeof kRawBank);
    EXPECT_FALSE(bed.engine->LoadBank(128, raw.data(), static_cast<std::uint32_t>(raw.size())));
    EXPECT_FALSE(bed.engine->LoadBank(-1, raw.data(), static_cast<std::uint32_t>(raw.size())));
    // The header alone takes 12 bytes, so 11 cannot be a bank.
    EXPECT_FALSE(bed.engine->LoadBank(0, raw.data(), 11));
    // The second sample's bytes run past the end: the first stays playable.
    EXPECT_FALSE(bed.engine->LoadBank(0, raw.data(), static_cast<std::uint32_t>(raw.size() - 1)));
    EXPECT_NE(bed.engine->PlaySample(0, 0), nullptr);
    EXPECT_EQ(bed.engine->PlaySample(0, 1), nullptr);
    // A huge count is capped at 32; entries past the bank end the load.
    Bank big{{Shot(1), Shot(2)}};
    big.count = 0xFFFFFFFFu;
    EXPECT_FALSE(bed.Load(1, big));
    // The count stays at the cap of 32 even though only two entries can be played.
    EXPECT_EQ(bed.engine->Bank(1).sampleCount, 32u);
    EXPECT_NE(bed.engine->PlaySample(1, 1), nullptr);
    // Rate 0 and an offset outside the bank make no buffer; the samples after it neither.
    Sample zeroRate = Shot(1);
    zeroRate.rate = 0;
    EXPECT_FALSE(bed.Load(2, Bank{{Shot(1), zeroRate, Shot(1)}}));
    EXPECT_EQ(bed.engine->PlaySample(2, 2), nullptr);
    Sample outside = Shot(1);
    // Adding the length to this offset in 32 bits could wrap to a small number, so the range check
    // has to hold for such values too.
    outside.offset = 0xFFFFFFF0u;
    EXPECT_FALSE(bed.Load(3, Bank{{outside}}));
    Bank farData{{Shot(1)}};
    farData.dataOffset = 0xFFFFFFFFu;
    EXPECT_FALSE(bed.Load(4, farData));
    // A failing buffer stops the load there.
    platform::headless::FailSoundCall(SoundCall::CreateBuffer, platform::kSoundOutOfMemory, 1);
    EXPECT_FALSE(bed.Load(6, Bank{{Shot(1), Shot(1), Shot(1)}}));
    EXPECT_NE(bed.engine->PlaySample(6, 0), nullptr);
    EXPECT_EQ(bed.engine->PlaySample(6, 1), nullptr);
    EXPECT_EQ(bed.engine->PlaySample(6, 2), nullptr);
}

TEST(SoundEngineListener, RefreshedOnTicksOneFourSevenAndWhenForced) {
    SoundBed bed;
    Mat44 m = Mat44::Identity();
    // The listener's position is read from row 3 of the matrix.
    m.m[3][0] = 3.0f;
    m.m[3][2] = -2.0f;
    Vec4 velocity(1.0f, 0.0f, 0.0f, 0.0f);
    bed.engine->SetListener(&m, &velocity);
    std::vector<int> refreshed;
    for (int tick = 1; tick <= 8; ++tick) {
        const int before = CountSoundCalls(SoundCall::SetListenerPosition);
        bed.engine->Tick();
        if (CountSoundCalls(SoundCall::SetListenerPosition) > before) refreshed.push_back(tick);
    }
    // The position is sent on the first tick and then on every third one.
    EXPECT_EQ(refreshed, (std::vector<int>{1, 4, 7}));
    const auto listener = platform::headless::GetSoundListener();
    EXPECT_EQ(listener.position[0], 3.0f);
    EXPECT_EQ(listener.position[2], -2.0f);
    // An identity matrix gives -1 for front z and top y, so both axes are passed on negated, while
    // the position keeps its sign.
    EXPECT_EQ(listener.front[2], -1.0f);
    EXPECT_EQ(listener.top[1], -1.0f);
    EXPECT_EQ(listener.velocity[0], 1.0f);
    // Each of the eight ticks commits, even when no new position was sent.
    EXPECT_EQ(listener.commits, 8);
    // The next regular refresh would be tick 10. A countdown of 0 brings it forward to tick 9.
    bed.engine->SetListenerCountdown(0);
    const int before = CountSoundCalls(SoundCall::SetListenerPosition);
    bed.engine->Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::SetListenerPosition), before + 1);
    // A missing matrix resets the listener, velocity included.
    bed.engine->SetListener(nullptr, &velocity);
    EXPECT_EQ(bed.engine->ListenerPosition().x, 0.0f);
}

class SoundEngineReverb : public ::testing::Test {
protected:
    // Collects the reverb settings sent since the trace was last cleared, so a test can tell a new
    // send from one left out as unchanged.
    std::vector<platform::headless::SoundCallRecord> Sent() {
        std::vector<platform::headless::SoundCallRecord> sent;
        for (const auto& r : SoundTrace())
            if (r.call == SoundCall::SetReverb) sent.push_back(r);
        return sent;
    }
};

TEST_F(SoundEngineReverb, PresetsAreSentOnlyOnChange) {
    SoundBed bed;
    ASSERT_TRUE(bed.engine->IsReverbAvailable());
    ASSERT_EQ(Sent().size(), 1u);  // preset 0 at 1.0 when the device opened
    platform::headless::ClearSoundTrace();
    EXPECT_TRUE(bed.engine->SetReverb(3, 1.0f));
    EXPECT_TRUE(bed.engine->SetReverb(3, 1.0f));
    // The second call repeats both preset and level, so it succeeds without sending anything.
    ASSERT_EQ(Sent().size(), 1u);
    const platform::ReverbParameters& p = platform::headless::LastReverb();
    EXPECT_EQ(p.reverb, 0);
    EXPECT_EQ(p.environment, 14u);
    EXPECT_EQ(p.environmentSize, 7.5f);
    EXPECT_EQ(p.echoDepth, 0.95f);
    EXPECT_EQ(p.room, -1000);
    EXPECT_EQ(p.reflectionsPan[0], 0.0f);
    EXPECT_EQ(p.roomRolloffFactor, 0.0f);
    // A change of 0.0005 in the level is too small to be sent again.
    EXPECT_TRUE(bed.engine->SetReverb(3, 0.9995f));
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_TRUE(bed.engine->SetReverb(3, 0.5f));
    // The level goes through the same conversion as volumes, so 0.5 arrives as -602.
    EXPECT_EQ(platform::headless::LastReverb().reverb, -602);
    // Preset -1 is accepted and sent as environment 2; level 0 makes it silent at -10000.
    EXPECT_TRUE(bed.engine->SetReverb(-1, 0.0f));
    ASSERT_EQ(Sent().size(), 3u);
    EXPECT_EQ(platform::headless::LastReverb().environment, 2u);
    EXPECT_EQ(platform::headless::LastReverb().reverb, -10000);
    // Presets outside the table change nothing.
    EXPECT_TRUE(bed.engine->SetReverb(16, 1.0f));
    EXPECT_TRUE(bed.engine->SetReverb(-2, 1.0f));
    EXPECT_EQ(Sent().size(), 3u);
    // The calls with 16 and -2 returned true but left the earlier preset in place.
    EXPECT_EQ(bed.engine->Reverb().CurrentPreset(), -1);
}

TEST_F(SoundEngineReverb, UnavailableOnSoftwareMixingOrWhenTheProbeFails) {
    {
        // The inner scope closes this engine before the next bed sets up its own device.
        SoundBed soft({soundkit::SoftwareDevice("Soft", 1)});
        // A device set to software mixing gets no reverb, so the call returns false and nothing is
        // sent.
        EXPECT_FALSE(soft.engine->SetReverb(3, 1.0f));
        EXPECT_TRUE(Sent().empty());
    }
    SoundBed bed({platform::headless::StandardSoundDevice()}, false);
    // Support is queried while the device opens, so the failure has to be in place before Init.
    platform::headless::FailSoundCall(SoundCall::QueryReverbSupport, platform::kSoundUnsupported);
    ASSERT_TRUE(bed.engine->Init());
    EXPECT_FALSE(bed.engine->SetReverb(3, 1.0f));
    // The buffer used for the support query must not remain when reverb turns out to be
    // unavailable.
    EXPECT_EQ(platform::headless::LiveSoundBuffers(), 0);
}

}  // namespace
