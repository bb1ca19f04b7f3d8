/*
 * Drives the character voice manager with faked characters, vehicles, game modes and random draws,
 * and checks which bank, sample, volume and channel come out. A section is written to bytes,
 * checked and loaded; a play then goes from model key to voice id, to that voice's entry, to a
 * channel, while numbered update phases refresh the channels and handle vehicle events. Two tests
 * work outside the shared fixture: one compares stored bytes with the writer's, the other lets the
 * audio root load, tick, stop and shut down the managers. The fakes are not passed to the manager,
 * so they have to be alive while it works.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/AudioRoot.h"
#include "audio/CharacterVoiceManager.h"
#include "audio/ImpactSoundManager.h"
#include "audio/LevelSoundData.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "audio/kit/CharacterSoundFakes.h"
#include "audio/kit/LevelSoundWriter.h"
#include "audio/kit/SoundKit.h"
#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/kit/FileServices.h"

namespace {

using platform::headless::CountSoundCalls;
using platform::headless::SoundCall;
using soundkit::CharacterSection;
using soundkit::FakeCharacter;
using soundkit::FakeSoundVehicle;
using soundkit::VoiceSpec;

constexpr std::uint32_t kSpecialKey = 0x685E9F17;   // voice 30, special
constexpr std::uint32_t kUnlistedKey = 0x0A000000;  // not in the table
constexpr std::uint32_t kCityKey = 0x4AC19F80;      // 75 or 92
constexpr std::uint32_t kVoice0Key = 0xBA125961;
constexpr std::uint32_t kVoice29Key = 0x70874D80;

// Voice banks: 30 -> 10, 254 -> 11, 255 -> 12, 75 -> 13, 92 -> 14, 0 -> none.
VoiceSpec Voice(std::uint8_t id, std::uint8_t bank) {
    // Only id and bank are set. Sets and volumes stay at the VoiceSpec defaults, which the raw
    // section test below spells out: samples 0 to 11 in four sets at 100, 90, 80 and 70, and
    // single sample 12 at 60.
    VoiceSpec v;
    v.id = id;
    v.bank = bank;
    return v;
}

// The section most tests load. Id 254 appears twice, with banks 11 and 15, and the tests expect
// 11, so the first matching entry has to win. Bank 0x80 means that voice 0 has no bank.
CharacterSection StandardSection() {
    CharacterSection s;
    s.voices = {Voice(30, 10), Voice(254, 11), Voice(255, 12), Voice(75, 13), Voice(92, 14), Voice(0, 0x80),
                Voice(254, 15)};
    soundkit::VehicleSoundSpec first;
    // This entry keeps the default volume, which the vehicle test expects to be 50%, so the two
    // entries differ in volume as well as in samples.
    first.modelMask = 1ull << 2;
    first.samples[0] = 20;
    first.samples[1] = 21;
    first.samples[2] = 22;
    first.samples[3] = 23;
    soundkit::VehicleSoundSpec second;
    // Two bits in one mask let one entry serve two models. The ull suffix matters for bit 63,
    // since shifting a 32-bit int that far is undefined.
    second.modelMask = (1ull << 5) | (1ull << 63);
    second.samples[0] = 24;
    second.samples[1] = 25;
    second.samples[2] = 26;
    second.samples[3] = 27;
    second.volume = 40;
    s.vehicles = {first, second};
    return s;
}

// Gives each test a loaded manager surrounded by fakes. Members are destroyed in reverse order, so
// the manager goes first, then the data block it was loaded from, then the fakes and the sound
// bed. Add new fakes above data and manager to keep that order.
class CharacterSounds : public ::testing::Test {
protected:
    void SetUp() override {
        // Thirty-two samples cover the highest number in the standard section, 27 in the second
        // vehicle entry.
        soundkit::Bank bank(std::vector<soundkit::Sample>(32));
        for (int id : {6, 7, 10, 11, 12, 13, 14}) ASSERT_TRUE(bed.Load(id, bank));
        Load(StandardSection());
    }
    // Replaces data and manager with a new pair, so that channels, banks and gathered flags start
    // over; tests call it inside loops for that. The block is checked before the manager reads it.
    // A failing ASSERT leaves only this function, and the calling test goes on.
    void Load(const CharacterSection& section, bool withSection = true) {
        soundkit::LevelSound level;
        if (withSection) level.character = soundkit::WriteCharacterSection(section);
        data = std::make_unique<soundkit::AlignedData>(soundkit::WriteLevelSound(level));
        ASSERT_TRUE(level_sound::Check(BlockView(static_cast<const std::uint8_t*>(data->Get()), data->Size())));
        manager = std::make_unique<CharacterVoiceManager>();
        manager->Load(data->Get());
    }
    int FreeVoices() const {
        int n = 0;
        for (int i = 0; i < CharacterVoiceManager::kFreeChannels; ++i) n += manager->FreeChannel(i).voice != nullptr;
        return n;
    }
    // Counts channels that hold a voice, not those that hold a character. The two can differ:
    // after a one-shot ends the character stays until the next refresh, and after ForgetCharacter
    // the voice stays without a character.
    int CharacterVoices() const {
        int n = 0;
        for (int i = 0; i < CharacterVoiceManager::kCharacterChannels; ++i) {
            n += manager->CharacterChannelAt(i).emitter.voice != nullptr;
        }
        return n;
    }
    // Runs one Update per phase in the order given, so a test decides how far a round has got.
    // Phases 1 and 2 refresh character channels 0 to 3, phase 3 refreshes 4 and 5, phase 4 starts
    // vehicle sounds and phase 0 moves the emitters.
    void Phases(std::initializer_list<int> phases) {
        for (int p : phases) manager->Update(Vec4(0.0f, 0.0f, 0.0f, 1.0f), p);
    }

    soundkit::SoundBed bed;
    soundkit::FakeCharacterSources sources;
    soundkit::FakeModeAndCity level;
    soundkit::CountingArchive archive;
    soundkit::ScriptedRand rand;
    std::unique_ptr<soundkit::AlignedData> data;
    std::unique_ptr<CharacterVoiceManager> manager;
    const Vec4 here{10.0f, 0.0f, 0.0f, 1.0f};
};

TEST_F(CharacterSounds, ModelKeysGiveVoiceIds) {
    struct Case {
        std::uint32_t key;
        bool special;
        std::int32_t city;
        std::uint32_t classification;
        int id;
    };
    // An unlisted key goes by its classification when special voices are on: 2 and 3 give 255, 1
    // gives 254. The city key gives 75 in cities 1 and 2, and 92 in 0, 3 and 6. Some listed keys
    // need the special flag: 0x1D624AE8 gives 45 with it and 254 without, while 0x5D5CCAA2 gives
    // 46 even without it.
    const Case cases[] = {
        {kUnlistedKey, true, 1, 2, 255}, {kUnlistedKey, true, 1, 3, 255},  {kUnlistedKey, true, 1, 1, 254},
        {kUnlistedKey, false, 1, 0, 254}, {kCityKey, true, 1, 0, 75},      {kCityKey, true, 2, 0, 75},
        {kCityKey, true, 3, 0, 92},       {kCityKey, true, 6, 0, 92},      {kCityKey, true, 0, 0, 92},
        {kSpecialKey, true, 1, 0, 30},    {kSpecialKey, false, 1, 2, 254}, {0x1D624AE8, false, 1, 0, 254},
        {0x1D624AE8, true, 1, 0, 45},     {0x5D5CCAA2, false, 1, 0, 46},   {kVoice0Key, false, 1, 0, 0},
        {0xDA236E40, true, 1, 0, 94},     {0x3470E33D, true, 1, 0, 93},    {0x3DC6AF16, true, 1, 0, 74},
    };
    for (const Case& c : cases) {
        level.city = c.city;
        sources.classification[c.key] = c.classification;
        EXPECT_EQ(manager->VoiceIdOf(c.key, c.special), c.id) << std::hex << c.key << " city " << c.city;
    }
    // Listed keys never ask for the classification.
    sources.classifications = 0;
    manager->VoiceIdOf(kVoice0Key, true);
    // This key's voice depends on the city, but it is still a listed key, so the count has to stay
    // at zero here too.
    manager->VoiceIdOf(kCityKey, true);
    EXPECT_EQ(sources.classifications, 0);
}

TEST_F(CharacterSounds, SpecialVoicesOnlyInSomeGameModes) {
    // Even -1 and 100 allow special voices, so yes is the default answer and the modes on the next
    // line are exceptions.
    for (int mode : {0, 4, 8, 9, 24, 32, -1, 100}) EXPECT_TRUE(CharacterVoiceManager::SpecialVoicesAllowed(mode)) << mode;
    for (int mode : {1, 2, 3, 5, 7, 10, 23, 25, 31}) EXPECT_FALSE(CharacterVoiceManager::SpecialVoicesAllowed(mode)) << mode;
}

TEST_F(CharacterSounds, LevelBanksFollowTheModelsOfTheLevel) {
    struct Case {
        int gameMode;
        std::vector<int> held;  // banks with one reference
    };
    // In mode 5 special voices are off, so the special key falls back to voice 254 and bank 11; in
    // mode 0 it gives voice 30 and bank 10. The unlisted key has classification 2 in both cases,
    // which adds voice 255 and bank 12.
    const Case cases[] = {{5, {11, 12}}, {0, {10, 12}}};
    for (const Case& c : cases) {
        // One counter per case, so that the added counts reflect a single acquisition. It has to
        // live past the Shutdown below, which releases the banks.
        soundkit::CountingArchive counts;
        level.gameMode = c.gameMode;
        sources.classification[kUnlistedKey] = 2;
        // Voice 0's bank is none; voice 29 has no entry.
        sources.models = {kSpecialKey, kUnlistedKey, kVoice0Key, kVoice29Key};
        Load(StandardSection());
        manager->AcquireLevelBanks();
        for (int b = 0; b < 256; ++b) {
            const bool held = std::find(c.held.begin(), c.held.end(), b) != c.held.end();
            EXPECT_EQ(counts.added[b], held ? 1 : 0) << "mode " << c.gameMode << " bank " << b;
        }
        // One archive update serves both banks, rather than one per bank.
        EXPECT_EQ(counts.updates, 1);
        EXPECT_EQ(manager->LevelBankCount(), 2);
        // Once per level.
        manager->AcquireLevelBanks();
        EXPECT_EQ(counts.updates, 1);
        EXPECT_EQ(manager->LevelBankCount(), 2);
        // A play still finds voice 30 for the special key, whatever the mode.
        manager->PlayVariantSet1At(here, kSpecialKey);
        ASSERT_NE(manager->FreeChannel(0).voice, nullptr);
        EXPECT_EQ(manager->FreeChannel(0).voice->Bank(), 10);
        // Gives the references back, so the next case starts with none held by this manager.
        manager->Shutdown();
        for (int b : c.held) EXPECT_EQ(counts.Held(b), 0) << b;
        EXPECT_EQ(manager->LevelBankCount(), 0);
        EXPECT_EQ(FreeVoices(), 0);
    }
}

TEST_F(CharacterSounds, AtMostThirtyTwoLevelBanks) {
    // Forty models sharing one voice take a reference each, without merging duplicates, until the
    // limit of 32; the remaining eight are dropped. The key resolves to voice 254 here, hence bank
    // 11.
    sources.models.assign(40, kUnlistedKey);
    manager->AcquireLevelBanks();
    EXPECT_EQ(archive.added[11], 32);
    EXPECT_EQ(manager->LevelBankCount(), 32);
    manager->Shutdown();
    // The release has to match what was really added, 32 and not 40.
    EXPECT_EQ(archive.released[11], 32);
    // Loaded again, the level acquires again.
    Load(StandardSection());
    manager->AcquireLevelBanks();
    // Held is the balance: 64 added in total less the 32 released.
    EXPECT_EQ(archive.Held(11), 32);
}

TEST_F(CharacterSounds, VariantDrawsPickASampleOrNothing) {
    struct Case {
        int draw;
        int sample;  // -1: nothing
    };
    // Voice 30's sets: 1 = {0, 1, 2}, 3 = {6, 7, 8}; general D = {4, 5, 6}.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, -1}, {4, 0}, {7, -1}, {0x7FFF, -1}};
    // The expectations follow the low two bits of the draw: 4 & 3 is 0 and plays the first sample,
    // while 7 and 0x7FFF both leave 3, which plays nothing.
    for (const Case& c : cases) {
        for (int op = 0; op < 3; ++op) {
            // Starts with empty channels, so a voice in channel 0 can only come from the one play
            // below.
            Load(StandardSection());
            rand.Script({c.draw});
            if (op == 0) manager->PlayVariantSet1At(here, kSpecialKey);
            if (op == 1) manager->PlayVariantSet3At(here, kSpecialKey);
            if (op == 2) manager->PlayGeneralD(here);
            const SoundVoice* voice = manager->FreeChannel(0).voice;
            if (c.sample < 0) {
                EXPECT_EQ(FreeVoices(), 0) << c.draw << " op " << op;
                continue;
            }
            ASSERT_NE(voice, nullptr) << c.draw << " op " << op;
            const int base[] = {0, 6, 4};
            const float volume[] = {1.0f, 0.8f, 0.7f};
            // With draw 2, op 1 gives 6 + 2 = sample 8 of bank 10 at 0.8, and op 2 gives 4 + 2 =
            // sample 6 of bank 6 at 0.7.
            EXPECT_EQ(voice->Sample(), base[op] + c.sample);
            EXPECT_EQ(voice->Bank(), op == 2 ? 6 : 10);
            EXPECT_FLOAT_EQ(voice->Volume(), volume[op]);
            EXPECT_EQ(voice->Pitch(), 1.0f);
        }
    }
}

TEST_F(CharacterSounds, FixedSamplesPlayOnFreeChannels) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. The manager is
        // a parameter because Load makes a new one for each case.
        void (*play)(CharacterVoiceManager&, const Vec4&);
        int bank, sample;
        float volume;
    };
    // General: bank 6, A 0, A' 1 (100%), B 2 (90%), C 3 (80%); player: bank 7, P 1 (90%).
    const Case cases[] = {
        {"A", [](CharacterVoiceManager& m, const Vec4& at) { m.PlayGeneralA(at, 0); }, 6, 0, 1.0f},
        {"A'", [](CharacterVoiceManager& m, const Vec4& at) { m.PlayGeneralA(at, 1); }, 6, 1, 1.0f},
        {"B", [](CharacterVoiceManager& m, const Vec4& at) { m.PlayGeneralB(at); }, 6, 2, 0.9f},
        {"C", [](CharacterVoiceManager& m, const Vec4& at) { m.PlayGeneralC(at); }, 6, 3, 0.8f},
        {"P", [](CharacterVoiceManager& m, const Vec4& at) { m.PlayPlayerP(at); }, 7, 1, 0.9f},
        {"single", [](CharacterVoiceManager& m, const Vec4& at) { m.PlaySingleAt(at, kSpecialKey); }, 10, 12, 0.6f},
    };
    for (const Case& c : cases) {
        Load(StandardSection());
        // Seven plays for six channels. Nothing ticks the bed in between, so no voice ends and
        // frees a channel.
        for (int i = 0; i < CharacterVoiceManager::kFreeChannels + 1; ++i) c.play(*manager, here);
        // Six channels: the seventh is dropped.
        EXPECT_EQ(FreeVoices(), CharacterVoiceManager::kFreeChannels) << c.what;
        const SoundVoice* voice = manager->FreeChannel(0).voice;
        ASSERT_NE(voice, nullptr) << c.what;
        EXPECT_EQ(voice->Bank(), c.bank) << c.what;
        EXPECT_EQ(voice->Sample(), c.sample) << c.what;
        EXPECT_FLOAT_EQ(voice->Volume(), c.volume) << c.what;
        EXPECT_EQ(manager->FreeChannel(0).position.x, 10.0f) << c.what;
    }
}

TEST_F(CharacterSounds, PlayerChannelIsReplaced) {
    manager->PlayPlayer2D();
    // Read this pointer only before the next play, which replaces the voice it points to.
    const SoundVoice* first = manager->PlayerChannel().voice;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Sample(), 0);
    EXPECT_FALSE(first->Flags() & voice_flags::kPositional);
    manager->PlayPlayerQ(here);
    const SoundVoice* q = manager->PlayerChannel().voice;
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Sample(), 2);
    EXPECT_FLOAT_EQ(q->Volume(), 0.8f);
    EXPECT_TRUE(q->Flags() & voice_flags::kPositional);
    manager->PlayPlayer2D();
    // Voices reach the device on Tick. The two that were replaced before it make no Play call, so
    // the count is one and not three.
    bed.Tick();
    // Only the last one still plays on the device.
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 1);
    EXPECT_EQ(manager->PlayerChannel().voice->Sample(), 0);
}

TEST_F(CharacterSounds, OneCharacterPlaysOnce) {
    FakeCharacter walker(10.0f);
    FakeCharacter runner(20.0f);
    // Walker draws 1 and gets 3 + 1 = sample 4; runner draws 0 and gets 9 + 0 = sample 9. If the
    // repeated call drew as well, it would use up the 0 and runner would get 9 + 2 = 11.
    rand.Script({1, 0, 2});
    manager->PlayVariantSet2For(&walker, kSpecialKey);
    manager->PlayVariantSet2For(&walker, kSpecialKey);  // already playing: no draw
    EXPECT_EQ(rand.draws, 1);
    EXPECT_EQ(CharacterVoices(), 1);
    // The highest-numbered free channel.
    const auto& last = manager->CharacterChannelAt(5);
    EXPECT_EQ(last.character, &walker);
    ASSERT_NE(last.emitter.voice, nullptr);
    EXPECT_EQ(last.emitter.voice->Sample(), 4);  // set 2 = {3, 4, 5}
    EXPECT_FLOAT_EQ(last.emitter.voice->Volume(), 0.9f);
    manager->PlayVariantSet4For(&runner, kSpecialKey);
    // Channels fill from the top down: 5 went to walker, so runner gets 4.
    EXPECT_EQ(manager->CharacterChannelAt(4).character, &runner);
    EXPECT_EQ(manager->CharacterChannelAt(4).emitter.voice->Sample(), 9);  // set 4 = {9, 10, 11}
    bed.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 2);

    // A draw of 3 takes no channel.
    FakeCharacter third;
    rand.Script({3});
    manager->PlayVariantSet2For(&third, kSpecialKey);
    // Channel 3 would be next in line, so an empty character here shows that a silent draw does
    // not reserve it.
    EXPECT_EQ(manager->CharacterChannelAt(3).character, nullptr);
    EXPECT_EQ(CharacterVoices(), 2);
}

TEST_F(CharacterSounds, CharacterChannelsFollowAndForget) {
    FakeCharacter walker(10.0f);
    manager->PlayVariantSet2For(&walker, kSpecialKey);  // channel 5
    // A reference and not a copy, so the checks below see the channel as the phases change it.
    const auto& channel = manager->CharacterChannelAt(5);
    walker.position.x = 20.0f;
    walker.velocity.z = 3.0f;
    Phases({1, 2});  // channels 0-3
    EXPECT_EQ(channel.position.x, 10.0f);
    Phases({3});  // channels 4-5
    EXPECT_EQ(channel.position.x, 20.0f);
    EXPECT_EQ(channel.velocity.z, 3.0f);
    // Movement arrives in two steps: phase 3 copies the character into the channel, and phase 0
    // hands the channel's position to the emitter. Until then the sound stays at the old place.
    EXPECT_EQ(channel.emitter.position.x, 10.0f);
    Phases({0});  // the emitter follows
    EXPECT_EQ(channel.emitter.position.x, 20.0f);

    // The one-shot ends; the next refresh of its pair frees the channel.
    bed.Tick(20);
    ASSERT_EQ(channel.emitter.voice, nullptr);
    EXPECT_EQ(channel.character, &walker);
    // The character still occupies its channel although the voice has ended, so it counts as
    // playing and the request is turned down until phase 3 clears the entry.
    manager->PlayVariantSet2For(&walker, kSpecialKey);
    EXPECT_EQ(CharacterVoices(), 0);
    Phases({3});
    EXPECT_EQ(channel.character, nullptr);
    manager->PlayVariantSet2For(&walker, kSpecialKey);
    EXPECT_EQ(CharacterVoices(), 1);

    // A character going away is no longer read.
    manager->ForgetCharacter(&walker);
    // Clearing the pointer keeps later phases from reading a character that may be gone. The voice
    // is kept and is not cut off.
    EXPECT_EQ(channel.character, nullptr);
    EXPECT_NE(channel.emitter.voice, nullptr);
}

TEST_F(CharacterSounds, VehicleEventSound) {
    struct Case {
        const char* what;
        std::int32_t state, bit;
        std::uint32_t flags;
        bool held;
        int sample;  // -1: nothing
    };
    // Entries: bit 2 -> samples 20-23 at 50%; bits 5 and 63 -> 24-27 at 40%; draw 1.
    const Case cases[] = {
        {"state 2", 2, 5, 1, false, 25},   {"state 3", 3, 5, 1, false, 25},  {"state 4", 4, 5, 1, false, 25},
        {"first entry", 3, 2, 1, false, 21}, {"bit 63", 3, 63, 0x81, false, 25}, {"state 1", 1, 5, 1, false, -1},
        {"state 5", 5, 5, 1, false, -1},   {"no entry", 3, 7, 1, false, -1}, {"bit 64", 3, 64, 1, false, -1},
        {"bit -1", 3, -1, 1, false, -1},   {"flag bit 0 clear", 3, 5, 2, false, -1},
        {"held", 3, 5, 1, true, -1},
    };
    // Draw 1 is added to the entry's first sample: 20 + 1 = 21 for bit 2, 24 + 1 = 25 for bits 5
    // and 63. States 2 to 4 play, 1 and 5 do not. Flags 0x81 have bit 0 set and play, flags 2 do
    // not. Bits 64 and -1 have to be turned away before any shift, since shifting a 64-bit value
    // by them is undefined.
    for (const Case& c : cases) {
        FakeSoundVehicle car;
        car.state = c.state;
        car.modelBit = c.bit;
        car.eventFlags = c.flags;
        sources.vehicle = &car;
        sources.held = c.held;
        Load(StandardSection());
        rand.Script({1});
        Phases({1, 2, 3});
        // Flags are gathered as they come, even where no sound will follow from them, as with
        // state 1 or flags 2. While held is set nothing is gathered.
        EXPECT_EQ(manager->VehicleEventFlags(), c.held ? 0u : c.flags) << c.what;
        // Phase 4 is the step that turns the gathered flags into a sound.
        Phases({4});
        const SoundVoice* voice = manager->VehicleChannel(0).voice;
        if (c.sample < 0) {
            EXPECT_EQ(voice, nullptr) << c.what;
        } else {
            ASSERT_NE(voice, nullptr) << c.what;
            EXPECT_EQ(voice->Bank(), 7) << c.what;  // the player record's bank
            EXPECT_EQ(voice->Sample(), c.sample) << c.what;
            EXPECT_FLOAT_EQ(voice->Volume(), c.bit == 2 ? 0.5f : 0.4f) << c.what;
            EXPECT_EQ(manager->VehicleChannel(0).position.x, 5.0f);
            EXPECT_EQ(manager->VehicleChannel(0).velocity.x, 1.0f);
        }
        // The car ends with this iteration, so the source drops its pointer and the manager goes
        // first; the next case loads a new one.
        sources.vehicle = nullptr;
        manager.reset();
    }
}

TEST_F(CharacterSounds, VehicleEventFlagsClearOnPhaseFourAndUseTwoChannels) {
    FakeSoundVehicle car;
    car.state = 3;
    car.modelBit = 5;
    car.eventFlags = 1;
    sources.vehicle = &car;
    // The bed is not ticked in this test, so a started voice keeps its channel: the first round
    // takes channel 0 and the second takes channel 1.
    Phases({0, 1, 2, 3, 4});
    EXPECT_NE(manager->VehicleChannel(0).voice, nullptr);
    Phases({0, 1, 2, 3, 4});
    EXPECT_NE(manager->VehicleChannel(1).voice, nullptr);
    // With both channels busy the count must not move, which means that a free channel is required
    // before a number is drawn.
    const int draws = rand.draws;
    Phases({0, 1, 2, 3, 4});  // both busy
    EXPECT_EQ(rand.draws, draws);
    // Gathered flags are dropped on phase 4 before the same phase gathers again.
    car.eventFlags = 0;
    Phases({0});
    // This 1 is left from phase 4 of the previous round, which cleared the flags and then gathered
    // the car's. Phase 0 adds the new 0 without erasing it; the next phase 4 clears and gathers 0.
    EXPECT_EQ(manager->VehicleEventFlags(), 1u);
    Phases({4});
    EXPECT_EQ(manager->VehicleEventFlags(), 0u);
    // Off the vehicle nothing is gathered.
    car.eventFlags = 1;
    sources.vehicle = nullptr;
    Phases({1, 2});
    EXPECT_EQ(manager->VehicleEventFlags(), 0u);
}

TEST_F(CharacterSounds, WithoutACharacterSectionNothingPlays) {
    FakeCharacter walker;
    FakeSoundVehicle car;
    car.eventFlags = 1;
    car.modelBit = 5;
    sources.vehicle = &car;
    sources.models = {kSpecialKey};
    Load(StandardSection(), false);
    manager->PlayVariantSet1At(here, kSpecialKey);
    manager->PlayVariantSet3At(here, kSpecialKey);
    manager->PlaySingleAt(here, kSpecialKey);
    manager->PlayVariantSet2For(&walker, kSpecialKey);
    manager->PlayVariantSet4For(&walker, kSpecialKey);
    manager->PlayGeneralA(here, 0);
    manager->PlayGeneralB(here);
    manager->PlayGeneralC(here);
    manager->PlayGeneralD(here);
    manager->PlayPlayer2D();
    manager->PlayPlayerP(here);
    manager->PlayPlayerQ(here);
    Phases({1, 2, 3, 4, 0});
    manager->AcquireLevelBanks();
    EXPECT_EQ(FreeVoices() + CharacterVoices(), 0);
    EXPECT_EQ(manager->PlayerChannel().voice, nullptr);
    EXPECT_EQ(manager->VehicleChannel(0).voice, nullptr);
    EXPECT_EQ(manager->LevelBankCount(), 0);
    // Plays without an entry turn back before drawing, so missing data does not use up random
    // numbers.
    EXPECT_EQ(rand.draws, 0);
    bed.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 0);

    // No level data at all: the same.
    manager = std::make_unique<CharacterVoiceManager>();
    manager->Load(nullptr);
    manager->PlaySingleAt(here, kSpecialKey);
    manager->PlayGeneralB(here);
    // A null block still counts as loaded: IsLoaded tells that Load has run, not that there are
    // sounds to play.
    EXPECT_TRUE(manager->IsLoaded());
    EXPECT_EQ(FreeVoices(), 0);
}

TEST_F(CharacterSounds, StopAllReleasesEveryChannel) {
    FakeCharacter walker;
    FakeSoundVehicle car;
    car.state = 3;
    car.modelBit = 5;
    car.eventFlags = 1;
    sources.vehicle = &car;
    // One round starts the vehicle sound. The plays after it fill a character channel, the player
    // channel and two free channels, so StopAll has something of each kind to release.
    Phases({1, 2, 3, 4});
    manager->PlayVariantSet2For(&walker, kSpecialKey);
    manager->PlayPlayer2D();
    manager->PlaySingleAt(here, kSpecialKey);
    manager->PlayGeneralB(here);
    ASSERT_EQ(FreeVoices(), 2);
    ASSERT_EQ(CharacterVoices(), 1);
    ASSERT_NE(manager->VehicleChannel(0).voice, nullptr);
    manager->StopAll();
    EXPECT_EQ(FreeVoices() + CharacterVoices(), 0);
    EXPECT_EQ(manager->PlayerChannel().voice, nullptr);
    EXPECT_EQ(manager->VehicleChannel(0).voice, nullptr);
    // The character has to go along with the voice, or walker would still count as playing.
    EXPECT_EQ(manager->CharacterChannelAt(5).character, nullptr);
    EXPECT_EQ(manager->VehicleEventFlags(), 0u);
    // After shutdown the data is gone: plays do nothing.
    manager->Shutdown();
    manager->PlaySingleAt(here, kSpecialKey);
    EXPECT_FALSE(manager->IsLoaded());
    EXPECT_EQ(FreeVoices(), 0);
}

TEST(CharacterSoundData, RawSectionFromTheStoredLayout) {
    // Header: general at 24, player at 36, one vehicle entry at 44, one voice entry at 60.
    const std::uint8_t section[] = {
        24, 0, 0, 0, 36, 0, 0, 0, 1, 0, 0, 0, 44, 0, 0, 0, 1, 0, 0, 0, 60, 0, 0, 0,
        // general: bank 6; A 0, A' 1 at 100; B 2 at 90; C 3 at 80; D 4, 5, 6 at 70
        6, 0, 1, 100, 2, 90, 3, 80, 4, 5, 6, 70,
        // player: bank 7; 2D 0 at 100; P 1 at 90; Q 2 at 80; pad
        7, 0, 100, 1, 90, 2, 80, 0,
        // vehicle entry: mask bit 5 and bit 63, samples 24-27, volume 40, 3 unread
        0x20, 0, 0, 0, 0, 0, 0, 0x80, 24, 25, 26, 27, 40, 0xEE, 0xEE, 0xEE,
        // voice entry: id 30, bank 10, sets {0,1,2}@100 {3,4,5}@90 {6,7,8}@80 {9,10,11}@70, single 12@60
        30, 10, 0, 1, 2, 100, 3, 4, 5, 90, 6, 7, 8, 80, 9, 10, 11, 70, 12, 60};
    // Header 24, general 12, player 8, vehicle 16 and voice 20 bytes make 80. The same sizes give
    // the offsets: 24 + 12 = 36, 36 + 8 = 44, 44 + 16 = 60. Resizing one record moves those behind
    // it.
    static_assert(sizeof section == 80);
    CharacterSection s;
    soundkit::VehicleSoundSpec v;
    v.modelMask = (1ull << 5) | (1ull << 63);
    for (int i = 0; i < 4; ++i) v.samples[i] = static_cast<std::uint8_t>(24 + i);
    v.volume = 40;
    s.vehicles = {v};
    s.voices = {Voice(30, 10)};
    // The length is passed because the bytes contain zeros, where a plain C string would end. The
    // unread 0xEE bytes are compared too, so the writer has to fill them the same way.
    EXPECT_EQ(soundkit::WriteCharacterSection(s), std::string(reinterpret_cast<const char*>(section), sizeof section));

    soundkit::SoundBed bed;
    ASSERT_TRUE(bed.Load(10, soundkit::Bank(std::vector<soundkit::Sample>(16))));
    soundkit::LevelSound level;
    // Loads the hand-written bytes and not the writer's output, so the reader is tested against
    // the layout itself.
    level.character = std::string(reinterpret_cast<const char*>(section), sizeof section);
    soundkit::AlignedData data(soundkit::WriteLevelSound(level));
    ASSERT_TRUE(level_sound::Check(BlockView(static_cast<const std::uint8_t*>(data.Get()), data.Size())));
    // Nothing below names this fake, but it stands in for the game mode and city. Declared before
    // the manager, it outlives it.
    soundkit::FakeModeAndCity setup;
    CharacterVoiceManager manager;
    manager.Load(data.Get());
    character_sound::VoiceEntry entry;
    ASSERT_TRUE(manager.FindVoice(kSpecialKey, true, &entry));
    EXPECT_EQ(entry.bank, 10);
    // Index 2 is the third set, {6, 7, 8}, so its middle sample is 7.
    EXPECT_EQ(entry.sets[2].samples[1], 7);
    EXPECT_EQ(entry.sets[3].volume, 70);
    EXPECT_EQ(entry.singleSample, 12);
    EXPECT_FALSE(manager.FindVoice(kSpecialKey, false, &entry));  // 254: no entry
    manager.PlaySingleAt(Vec4(1.0f, 0.0f, 0.0f, 1.0f), kSpecialKey);
    ASSERT_NE(manager.FreeChannel(0).voice, nullptr);
    EXPECT_FLOAT_EQ(manager.FreeChannel(0).voice->Volume(), 0.6f);
}

// The root makes both managers through the factory, loads them from the level's file, ticks,
// stops and shuts them down.
class RootWithManagers : public FileServicesTest {
protected:
    void TearDown() override {
        // tasks is still null if a test stops before creating the list, and then there is nothing
        // to destroy. The list goes before the services of the base fixture.
        if (tasks) ServiceTable::Destroy(ServiceId::TaskList);
        FileServicesTest::TearDown();
    }
    TaskList* tasks = nullptr;
};

TEST_F(RootWithManagers, LoadedTickedStoppedAndShutDownByTheRoot) {
    soundkit::SoundBed bed;
    const soundkit::Bank bank(std::vector<soundkit::Sample>(32));
    for (int id : {3, 6, 7, 10, 11, 12}) ASSERT_TRUE(bed.Load(id, bank));
    soundkit::CountingArchive archive;
    soundkit::FakeModeAndCity setup;
    soundkit::FakeCharacterSources sources;
    soundkit::LevelSound level;
    soundkit::ContactSpec scrape;
    scrape.maskA = 1ull << 4;
    scrape.maskB = 1ull << 6;
    level.contacts = {soundkit::WriteContact(scrape)};
    level.character = soundkit::WriteCharacterSection(StandardSection());
    folder.Write("SOUNDS/GAMEDATA.DAT", soundkit::WriteLevelSound(level));
    StartServices();
    tasks = CreateService<TaskList>(ServiceId::TaskList);
    auto root = std::make_unique<AudioRoot>();
    root->Init("SOUNDS\\GAMEDATA.DAT");
    // Loading runs through the task list, so it is run until empty. The bound of 1000 turns a load
    // that does not finish into a failed check instead of a hang.
    for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
    ASSERT_TRUE(root->IsEnabled());
    auto* voices = ServiceTable::Get<CharacterVoiceManager>(ServiceId::LevelSoundManager143);
    auto* impacts = ServiceTable::Get<ImpactSoundManager>(ServiceId::LevelSoundManager145);
    ASSERT_NE(voices, nullptr);
    ASSERT_NE(impacts, nullptr);
    EXPECT_TRUE(voices->IsLoaded());
    EXPECT_TRUE(impacts->IsLoaded());

    sources.models = {kUnlistedKey};
    voices->AcquireLevelBanks();
    EXPECT_EQ(archive.added[11], 1);
    FakeCharacter walker(10.0f);
    voices->PlayVariantSet2For(&walker, kSpecialKey);
    // The record gives 6 before 4, while the contact has bit 4 in mask A and bit 6 in mask B, so
    // the pair has to match in either order.
    impacts->OnImpact(ImpactRecord{6, 4, Vec4(10.0f, 0.0f, 0.0f, 0.0f), Vec4(505.0f, 0.0f, 0.0f, 0.0f), 0, 0.5f});
    ASSERT_EQ(impacts->Contact(0).countdown, 10);
    for (int i = 0; i < 3; ++i) root->Update();
    EXPECT_FLOAT_EQ(impacts->Contact(0).volume, 0.03f);
    // Three updates take the countdown from 10 to 7, which shows that the root's Update reaches
    // the impact manager.
    EXPECT_EQ(impacts->Contact(0).countdown, 7);

    EXPECT_TRUE(root->StopAll());
    EXPECT_EQ(impacts->Contact(0).countdown, 0);
    EXPECT_EQ(voices->CharacterChannelAt(5).character, nullptr);
    EXPECT_EQ(voices->CharacterChannelAt(5).emitter.voice, nullptr);

    // After this call the service table has neither manager, so the pointers voices and impacts
    // must not be used again; the checks below ask the archive and the table instead.
    root->Shutdown();
    EXPECT_EQ(archive.released[11], 1);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LevelSoundManager143), nullptr);
    EXPECT_EQ(ServiceTable::Get(ServiceId::LevelSoundManager145), nullptr);
    root.reset();
}

}  // namespace
