/*
 * Drives the radio message player on a headless sound engine, from choosing its banks at load to
 * playing a message and its follow-up. The level's city selects one of three records, and one
 * scripted random draw selects the second bank, called bank B. PlayById starts a message on voice
 * 0 and stores the follow-up id. Engine ticks end the sound, after which an Update in phase 1
 * starts the follow-up. Load has to come before any message can play.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/SoundEffectPlayer.h"
#include "audio/SoundEngine.h"
#include "audio/kit/PositionalSoundFakes.h"
#include "core/Random.h"

namespace {

using platform::headless::ClearSoundTrace;
using platform::headless::CountSoundCalls;
using platform::headless::SoundCall;
using soundkit::LevelSound;
using soundkit::RadioCity;

const Vec4 kPlayerOrigin{0.0f, 0.0f, 0.0f, 1.0f};

// The random source is a plain function pointer, so its script has to live in globals that SetUp
// resets.
std::vector<int> g_rand;
std::size_t g_randAt = 0;
// Returns the scripted values in order, then 0 once they run out. The position stops at the end of
// the script, so it tells whether a draw was made but does not count draws past the end.
int PlayerScriptedRand() { return g_randAt < g_rand.size() ? g_rand[g_randAt++] : 0; }

class RadioMessages : public ::testing::Test {
protected:
    // The bed member is built before SetUp runs, so clearing the trace here drops the calls made
    // while the device opened. The script {0} makes bank B the first candidate by default.
    void SetUp() override {
        ClearSoundTrace();
        g_rand = {0};
        g_randAt = 0;
        SetGameRandSource(&PlayerScriptedRand);
    }
    // The source is global; without this, later tests would go on drawing from this file's script.
    void TearDown() override { SetGameRandSource(nullptr); }
    // Miami: bank 8 (messages 1-5, samples 0-4 at 90%), banks 9/10/11 (6-20, samples 0-14 at
    // 70%); Nice as Miami with bank 9 first; Istanbul with bank 10 first and banks 11/8/9.
    static LevelSound File(RadioCity miami = {}) {
        RadioCity nice;
        nice.firstBank = 9;
        RadioCity istanbul;
        istanbul.firstBank = 10;
        istanbul.candidateBanks = {11, 8, 9};
        LevelSound file;
        file.radio = soundkit::WriteRadio(miami, nice, istanbul);
        return file;
    }
    void Load(const LevelSound& file = File()) { radio.Load(bed.Data(file)); }
    SoundVoice* VoiceZero() { return bed.sound.engine->Voice(0); }
    // One game tick through all five phases.
    void Phases() {
        // Phase 1 comes first because it is the one that starts a waiting follow-up; phase 0
        // closes the tick.
        for (int phase : {1, 2, 3, 4, 0}) radio.Update(kPlayerOrigin, phase);
    }

    // Declared before the player, so it is destroyed after it and the engine and archive outlive
    // the player that uses them.
    soundkit::PositionalBed bed;
    SoundEffectPlayer radio;
};

TEST_F(RadioMessages, MessagesReadTheirBankSampleAndVolumeByteByByte) {
    RadioCity city;
    // All twenty samples get different numbers, so a wrong index shows up as a wrong sample. Ids 1
    // to 5 map to 10 to 14, and ids 6 to 20 to 15 to 29.
    city.firstSamples = {10, 11, 12, 13, 14};
    for (int i = 0; i < 15; ++i) city.secondSamples[i] = static_cast<std::uint8_t>(i + 15);
    g_rand = {1};  // bank B: the second candidate
    Load(File(city));
    EXPECT_EQ(radio.BankB(), 10);
    struct Case {
        int id;
        int bank;
        int sample;
        float volume;
    };
    // Ids 6 to 20 index the second list from 0: id 13 is entry 7, hence sample 22. Ids outside 1
    // to 20 give bank 255, sample 255 and volume 0.
    const Case cases[] = {{1, 8, 10, 0.9f},  {3, 8, 12, 0.9f},  {5, 8, 14, 0.9f},    {6, 10, 15, 0.7f},
                          {13, 10, 22, 0.7f}, {20, 10, 29, 0.7f}, {0, 255, 255, 0.0f}, {21, 255, 255, 0.0f},
                          {-1, 255, 255, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const SoundEffectPlayer::Message m = radio.Lookup(c.id);
        EXPECT_EQ(m.bank, c.bank);
        EXPECT_EQ(m.sample, c.sample);
        EXPECT_FLOAT_EQ(m.volume, c.volume);
    }
}

TEST_F(RadioMessages, AMessagePlaysOnVoiceZeroAndTheHeadlessDevicePlaysIt) {
    Load();
    // Message 2 is the second entry of the first list, so it plays sample 1 of bank 8 at 90
    // percent. A follow-up of 0 means there is none.
    radio.PlayById(2, 0);
    ASSERT_EQ(radio.Voice(), VoiceZero());
    EXPECT_EQ(VoiceZero()->Bank(), 8);
    EXPECT_EQ(VoiceZero()->Sample(), 1);
    EXPECT_FLOAT_EQ(VoiceZero()->Pitch(), 1.0f);
    EXPECT_FLOAT_EQ(VoiceZero()->Volume(), 0.9f);
    EXPECT_TRUE(VoiceZero()->Flags() & voice_flags::kCategory2);
    bed.sound.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 1);
    bed.sound.Tick(10);  // ended: the callback clears the voice
    EXPECT_EQ(radio.Voice(), nullptr);
}

TEST_F(RadioMessages, CityAndRandomChooseTheRecordAndBankBAndBothBanksAreHeld) {
    struct Case {
        int city;
        int rand;
        int first;
        int bankB;
    };
    // Cities 1 and 2 use the first record, 3 and 4 the second, 5 and 6 the third, and 0 and 7 fall
    // back to the first. The draw is taken modulo three: 32767 leaves 1, which selects candidate
    // 10.
    const Case cases[] = {{1, 0, 8, 9},   {2, 2, 8, 11},  {3, 1, 9, 10},   {4, 5, 9, 11},
                          {5, 0, 10, 11}, {6, 4, 10, 8},  {0, 32767, 8, 10}, {7, 3, 8, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.city);
        // The archive is shared by all rows, so its counts start again for each one.
        bed.archive.Reset();
        bed.level.city = c.city;
        g_rand = {c.rand};
        g_randAt = 0;
        SoundEffectPlayer player;
        player.Load(bed.Data(File()));
        EXPECT_EQ(g_randAt, 1u);
        EXPECT_EQ(player.Record().firstBank, c.first);
        EXPECT_EQ(player.BankB(), c.bankB);
        EXPECT_EQ(bed.archive.added[c.first], 1);
        EXPECT_EQ(bed.archive.added[c.bankB], 1);
        EXPECT_EQ(bed.archive.TotalAdded(), 2);
        player.Shutdown();
        EXPECT_EQ(bed.archive.released[c.first], 1);
        EXPECT_EQ(bed.archive.released[c.bankB], 1);
        // A second Shutdown must not release the banks again, or the counts would no longer match
        // the two adds.
        player.Shutdown();
        EXPECT_EQ(bed.archive.TotalReleased(), 2);
        EXPECT_FALSE(player.IsLoaded());
    }
}

TEST_F(RadioMessages, GameModesWithoutPoliceHaveNoRadio) {
    for (int mode = 0; mode <= 33; ++mode) {
        SCOPED_TRACE(mode);
        // The modes that keep the radio are 0, 4, 8, 9, 24, 32 and 33.
        const bool silent = (mode >= 1 && mode <= 3) || (mode >= 5 && mode <= 7) || (mode >= 10 && mode <= 23) ||
                            (mode >= 25 && mode <= 31);
        bed.archive.Reset();
        bed.level.mode = mode;
        g_randAt = 0;
        SoundEffectPlayer player;
        player.Load(bed.Data(File()));
        // A silent mode still counts as loaded. It just has no record, so it holds no bank and
        // makes no random draw.
        EXPECT_TRUE(player.IsLoaded());
        EXPECT_EQ(player.HasRecord(), !silent);
        EXPECT_EQ(bed.archive.TotalAdded(), silent ? 0 : 2);
        EXPECT_EQ(g_randAt, silent ? 0u : 1u);
        player.PlayById(1, 0);
        EXPECT_EQ(player.Voice() != nullptr, !silent);
        player.Shutdown();
        EXPECT_EQ(bed.archive.TotalReleased(), silent ? 0 : 2);
    }
}

TEST_F(RadioMessages, NoRadioSectionOrNoDataIsSilent) {
    LevelSound file;
    radio.Load(bed.Data(file));
    EXPECT_TRUE(radio.IsLoaded());
    radio.PlayById(1, 2);
    EXPECT_EQ(radio.Voice(), nullptr);
    // The follow-up id is stored only when the first message really starts, so 2 is not kept.
    EXPECT_EQ(radio.Pending(), 0);
    radio.Load(nullptr);
    radio.PlayById(1, 2);
    EXPECT_EQ(radio.Voice(), nullptr);
    EXPECT_EQ(bed.archive.TotalAdded(), 0);
    EXPECT_EQ(g_randAt, 0u);
}

TEST_F(RadioMessages, InvalidMessagesPlayNothingAndKeepThePendingId) {
    RadioCity city;
    // A sample byte of 0x80 makes message 2 unplayable, while its neighbours stay valid.
    city.firstSamples = {0, 0x80, 2, 3, 4};
    // Volume 0 silences the whole second group, ids 6 to 20.
    city.secondVolume = 0;
    Load(File(city));
    for (int id : {2, 6, 20, 0, 21}) {
        SCOPED_TRACE(id);
        radio.PlayById(id, 3);
        EXPECT_EQ(radio.Voice(), nullptr);
        EXPECT_EQ(radio.Pending(), 0);
    }
    RadioCity noBank;
    // Bank 0x90 is 144, which is out of range: the archive is never asked for it and message 1
    // stays silent.
    noBank.firstBank = 0x90;
    Load(File(noBank));
    radio.PlayById(1, 3);
    EXPECT_EQ(radio.Voice(), nullptr);
    EXPECT_EQ(bed.archive.added[0x90], 0);
}

TEST_F(RadioMessages, TheFollowUpStartsOnAPhaseOneOnceVoiceZeroIsFree) {
    Load();
    radio.PlayById(1, 7);
    EXPECT_EQ(radio.Pending(), 7);
    SoundVoice* first = radio.Voice();
    ASSERT_NE(first, nullptr);
    // This tick includes a phase 1, but voice 0 is still busy, so the follow-up keeps waiting.
    Phases();
    EXPECT_EQ(radio.Pending(), 7);
    EXPECT_EQ(VoiceZero()->Sample(), 0);

    // A message asked for while voice 0 is busy plays nothing and keeps the pending id.
    radio.PlayById(2, 9);
    EXPECT_EQ(radio.Pending(), 7);
    EXPECT_EQ(VoiceZero()->Sample(), 0);

    bed.sound.Tick(10);  // the first message ends
    EXPECT_EQ(radio.Voice(), nullptr);
    // Voice 0 is free by now, yet these four phases leave the follow-up alone.
    for (int phase : {2, 3, 4, 0}) radio.Update(kPlayerOrigin, phase);
    EXPECT_EQ(radio.Voice(), nullptr);
    radio.Update(kPlayerOrigin, 1);
    ASSERT_EQ(radio.Voice(), VoiceZero());
    EXPECT_EQ(VoiceZero()->Bank(), 9);  // bank B
    // Message 7 is the second entry of bank B's list, so it plays sample 1.
    EXPECT_EQ(VoiceZero()->Sample(), 1);
    EXPECT_FLOAT_EQ(VoiceZero()->Volume(), 0.7f);
    EXPECT_EQ(radio.Pending(), 0);
    bed.sound.Tick();
    // Only message 1 and its follow-up reached the device; the refused message 2 did not.
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 2);
}

TEST_F(RadioMessages, AnotherSoundOnVoiceZeroHoldsTheMessageBack) {
    Load();
    // The voice is taken directly from the engine, so the player does not own the sound. It must
    // neither cut it off nor store follow-up 4.
    ASSERT_NE(bed.sound.engine->PlayOnVoiceZero(5, 0, false), nullptr);
    radio.PlayById(3, 4);
    EXPECT_EQ(radio.Voice(), nullptr);
    EXPECT_EQ(radio.Pending(), 0);
}

TEST_F(RadioMessages, FollowUp21StaysPendingForEver) {
    Load();
    // The follow-up id is not checked when it is stored. No message 21 exists, so each phase 1
    // attempt fails and leaves the id in place.
    radio.PlayById(1, 21);
    bed.sound.Tick(10);
    for (int i = 0; i < 50; ++i) Phases();
    EXPECT_EQ(radio.Pending(), 21);
    EXPECT_EQ(radio.Voice(), nullptr);
    EXPECT_TRUE(VoiceZero()->IsFree());
}

TEST_F(RadioMessages, StopDropsThePendingFollowUpAndTheVoice) {
    Load();
    radio.PlayById(1, 6);
    // Stop has to clear both the voice and the follow-up; otherwise the freed voice would let
    // message 6 start on the next phase 1.
    radio.Stop();
    EXPECT_EQ(radio.Pending(), 0);
    EXPECT_EQ(radio.Voice(), nullptr);
    EXPECT_TRUE(VoiceZero()->IsFree());
    Phases();
    EXPECT_EQ(radio.Voice(), nullptr);
    radio.PlayById(1, 6);
    radio.Shutdown();
    EXPECT_EQ(radio.Voice(), nullptr);
    // After Shutdown the player is unloaded, so even a valid id starts nothing.
    radio.PlayById(1, 6);
    EXPECT_EQ(radio.Voice(), nullptr);
}

TEST_F(RadioMessages, RawSectionBytesReadAsStored) {
    // Nice (second record): bank 9 at 50%, samples 4/3/2/1/0; candidates 11/10/8 at 25%,
    // samples 16 down to 2.
    std::vector<std::uint8_t> bytes(78, 0);
    // One record takes 26 bytes: bank at 0, volume percent at 1, five samples from 2, three
    // candidate banks from 7, second volume at 10 and fifteen samples from 11. Three records make
    // the 78 bytes, and the second starts at 26.
    const std::uint8_t nice[] = {9, 50, 4, 3, 2, 1, 0, 11, 10, 8, 25,
                                 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    static_assert(sizeof nice == 26);
    std::copy(std::begin(nice), std::end(nice), bytes.begin() + 26);
    LevelSound file;
    file.radio = std::string(bytes.begin(), bytes.end());
    bed.level.city = 4;
    // City 4 selects this second record and draw 2 its third candidate, bank 8.
    g_rand = {2};
    radio.Load(bed.Data(file));
    EXPECT_EQ(radio.BankB(), 8);
    const SoundEffectPlayer::Message first = radio.Lookup(2);
    EXPECT_EQ(first.bank, 9);
    EXPECT_EQ(first.sample, 3);
    EXPECT_FLOAT_EQ(first.volume, 0.5f);
    // Message 20 is entry 14 of the second list, so it reads byte 11 + 14 = 25 of the record,
    // which holds 2.
    const SoundEffectPlayer::Message last = radio.Lookup(20);
    EXPECT_EQ(last.bank, 8);
    EXPECT_EQ(last.sample, 2);
    EXPECT_FLOAT_EQ(last.volume, 0.25f);

    // The same record goes through the kit's writer, so the other tests' files are tied to this
    // byte layout.
    RadioCity n;
    n.firstBank = 9;
    n.firstVolume = 50;
    n.firstSamples = {4, 3, 2, 1, 0};
    n.candidateBanks = {11, 10, 8};
    n.secondVolume = 25;
    for (int i = 0; i < 15; ++i) n.secondSamples[i] = static_cast<std::uint8_t>(16 - i);
    // A default RadioCity is not blank, so each field is zeroed to match the empty first and third
    // records.
    RadioCity zero;
    zero.firstBank = 0;
    zero.firstVolume = 0;
    zero.firstSamples = {};
    zero.candidateBanks = {};
    zero.secondVolume = 0;
    zero.secondSamples = {};
    EXPECT_EQ(soundkit::WriteRadio(zero, n, zero), *file.radio);
}

}  // namespace
