/*
 * Drives impact and contact sounds through the headless sound platform. Small level blocks are
 * built from specs, checked and loaded, then surface reports go to OnImpact and the tests read
 * back the channels, contact records and cool-down. One report can start both a one-shot voice,
 * chosen by material pair and strength, and a sustained contact, chosen by material pair and
 * value. Time moves only through Update, so cool-downs, volume ramps and countdowns are checked
 * tick by tick. One test uses hand-laid bytes in place of the writer's output, which pins the
 * stored layout itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/ImpactSoundManager.h"
#include "audio/LevelSoundData.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "audio/kit/CharacterSoundFakes.h"
#include "audio/kit/LevelSoundWriter.h"
#include "audio/kit/SoundKit.h"

namespace {

using impact_sound::HoldsPair;
using platform::headless::CountSoundCalls;
using platform::headless::SoundCall;
using soundkit::ContactSpec;
using soundkit::ImpactSpec;

// The 64-bit literal keeps the shift valid up to n = 63; a plain int could not reach the upper
// half of a mask. n must stay within 0 to 63.
constexpr std::uint64_t Bit(int n) { return std::uint64_t{1} << n; }

// The default value 0 lies outside Scrape's range, so a report without a value starts no such
// contact. The default point has x = 10, which the position checks rely on.
ImpactRecord Report(std::int32_t a, std::int32_t b, const Vec4& impact, float value = 0.0f,
                    const Vec4& at = Vec4(10.0f, 0.0f, 0.0f, 0.0f)) {
    ImpactRecord r;
    r.surfaceA = a;
    r.surfaceB = b;
    r.point = at;
    r.impact = impact;
    r.steepness = value;
    return r;
}

// The vector's length equals its argument, so a case can state the strength directly.
Vec4 Along(float length) { return Vec4(length, 0.0f, 0.0f, 0.0f); }

// Members are destroyed in reverse order: the manager goes first, then the level block it was
// loaded from, then the sound bed its voices play on. Keep that declaration order when adding
// members.
class ImpactSounds : public ::testing::Test {
protected:
    // Bank 3 gets 32 samples, which covers the sample numbers 4, 5, 7 and 9 used by the specs
    // below.
    void SetUp() override { ASSERT_TRUE(bed.Load(3, soundkit::Bank(std::vector<soundkit::Sample>(32)))); }
    // Each call builds a new manager, so channels, contact records and the cool-down start out
    // empty. The bed stays, and voices started through an earlier manager are not released here.
    void Load(const std::vector<ImpactSpec>& impacts, const std::vector<ContactSpec>& contacts) {
        soundkit::LevelSound level;
        for (const ImpactSpec& s : impacts) level.impacts.push_back(soundkit::WriteImpact(s));
        for (const ContactSpec& s : contacts) level.contacts.push_back(soundkit::WriteContact(s));
        data = std::make_unique<soundkit::AlignedData>(soundkit::WriteLevelSound(level));
        // A failed ASSERT returns from this helper only, not from the test that called it, so the
        // manager would then be left as it was.
        ASSERT_TRUE(level_sound::Check(BlockView(static_cast<const std::uint8_t*>(data->Get()), data->Size())));
        manager = std::make_unique<ImpactSoundManager>();
        manager->Load(data->Get());
    }
    // The second argument cycles from 0 to 4 and starts again at 0 with each call, so five single
    // ticks do not pass the same values as Tick(5).
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) manager->Update(Vec4(0.0f, 0.0f, 0.0f, 1.0f), i % 5);
    }
    int ImpactVoices() const {
        int n = 0;
        for (int i = 0; i < ImpactSoundManager::kChannels; ++i) n += manager->Channel(i).voice != nullptr;
        return n;
    }
    // A record counts as active by its countdown, not by its voice: a contact that has lost its
    // voice is still active until the countdown reaches 0.
    int ActiveContacts() const {
        int n = 0;
        for (int i = 0; i < ImpactSoundManager::kContactRecords; ++i) n += manager->Contact(i).countdown > 0;
        return n;
    }
    // Volume 50 halves the target computed from the impact's length, and the value range 0.2 to
    // 0.8 excludes both ends. Reports must pair materials 1 and 2 to match.
    static ContactSpec Scrape() {
        ContactSpec c;
        c.maskA = Bit(1);
        c.maskB = Bit(2);
        c.minValue = 0.2f;
        c.maxValue = 0.8f;
        c.sample = 9;
        c.volume = 50;
        c.pitch = 1.25f;
        return c;
    }

    soundkit::SoundBed bed;
    std::unique_ptr<soundkit::AlignedData> data;
    std::unique_ptr<ImpactSoundManager> manager;
};

TEST(ImpactSoundPairs, MasksHoldThePairInEitherOrder) {
    struct Case {
        std::uint64_t maskA, maskB;
        std::int32_t a, b;
        bool holds;
    };
    // Each material must be in a different mask of the pair, in one order or the other; 2 with 2
    // holds when both masks contain bit 2. Numbers outside 0 to 63 fail even against full masks,
    // and an empty mask matches nothing.
    const Case cases[] = {
        {Bit(1), Bit(2), 1, 2, true},          {Bit(1), Bit(2), 2, 1, true},   {Bit(1), Bit(2), 1, 1, false},
        {Bit(1) | Bit(2), Bit(2), 2, 2, true}, {Bit(63), Bit(0), 0, 63, true}, {Bit(1), Bit(2), 64, 2, false},
        {~0ull, ~0ull, -1, 2, false},          {~0ull, ~0ull, 2, 200, false},  {0, ~0ull, 1, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HoldsPair(c.maskA, c.maskB, c.a, c.b), c.holds) << c.a << " " << c.b;
    }
}

// Two entries share one material pair and split the strength range at 49 and 50, so the sample
// number tells which was chosen. Strength is the vector's length cut to a whole number, and both
// range ends are inclusive.
TEST_F(ImpactSounds, StrengthPicksTheEntry) {
    ImpactSpec heavy;
    heavy.maskA = Bit(1);
    heavy.maskB = Bit(2);
    heavy.minStrength = 50;
    heavy.maxStrength = 100;
    heavy.sample = 4;
    ImpactSpec light = heavy;
    light.minStrength = 0;
    light.maxStrength = 49;
    light.sample = 5;
    light.volume = 30;
    struct Case {
        Vec4 impact;
        std::int32_t a, b;
        int sample;  // -1: none
    };
    // The four-component case has length 50, from the root of 900 + 1600, and so just reaches the
    // heavy entry. 1e30 is far above any int, and NaN has no usable length; both must match no
    // entry.
    const Case cases[] = {
        {Along(49.9f), 1, 2, 5},  // truncates to 49: misses the minimum 50
        {Along(50.0f), 2, 1, 4},
        {Along(100.9f), 1, 2, 4},  // maximum inclusive
        {Along(101.0f), 1, 2, -1},
        {Vec4(30.0f, 0.0f, 0.0f, 40.0f), 1, 2, 4},  // all four components count
        {Along(60.0f), 1, 3, -1},
        {Along(1e30f), 1, 2, -1},
        {Vec4(std::nanf(""), 0.0f, 0.0f, 0.0f), 1, 2, -1},
    };
    for (const Case& c : cases) {
        // Reloading per case gives a fresh manager; otherwise the cool-down from the previous hit
        // would block this one.
        Load({heavy, light}, {});
        manager->OnImpact(Report(c.a, c.b, c.impact));
        const SoundVoice* voice = manager->Channel(0).voice;
        // A report that matches no entry must leave the cool-down at 0, so that it cannot silence
        // a later hit that does match.
        if (c.sample < 0) {
            EXPECT_EQ(voice, nullptr) << c.impact.x;
            EXPECT_EQ(manager->CoolDown(), 0);
            continue;
        }
        ASSERT_NE(voice, nullptr) << c.impact.x;
        EXPECT_EQ(voice->Bank(), 3);
        EXPECT_EQ(voice->Sample(), c.sample);
        // Stored volumes are percentages: the light entry's 30 becomes 0.3, and the heavy one
        // keeps the spec's default of full volume.
        EXPECT_FLOAT_EQ(voice->Volume(), c.sample == 5 ? 0.3f : 1.0f);
        EXPECT_EQ(manager->Channel(0).position.x, 10.0f);
    }
}

TEST_F(ImpactSounds, CoolDownFromThePitchPattern) {
    struct Case {
        float pitch;
        std::int32_t coolDown;
    };
    const Case cases[] = {{1.0f, 4}, {0.9f, 10}, {1.25f, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(ImpactSoundManager::CoolDownFor(c.pitch), c.coolDown) << c.pitch;
        // A default spec accepts material 0 on both sides at strength 10, as the voice check below
        // shows, so only the pitch varies between cases.
        ImpactSpec s;
        s.pitch = c.pitch;
        Load({s}, {});
        manager->OnImpact(Report(0, 0, Along(10.0f)));
        ASSERT_NE(manager->Channel(0).voice, nullptr);
        EXPECT_EQ(manager->Channel(0).voice->Pitch(), c.pitch);
        EXPECT_EQ(manager->CoolDown(), c.coolDown);
        // Nothing plays until the cool-down has run out.
        Tick(c.coolDown - 1);
        manager->OnImpact(Report(0, 0, Along(10.0f)));
        EXPECT_EQ(ImpactVoices(), 1) << c.pitch;
        Tick();
        EXPECT_EQ(manager->CoolDown(), 0);
        manager->OnImpact(Report(0, 0, Along(10.0f)));
        EXPECT_EQ(ImpactVoices(), 2) << c.pitch;
        EXPECT_NE(manager->Channel(1).voice, nullptr);
    }
}

TEST_F(ImpactSounds, SixBusyChannelsDropTheImpactWithoutACoolDown) {
    Load({ImpactSpec{}}, {});
    for (int i = 0; i < ImpactSoundManager::kChannels; ++i) {
        manager->OnImpact(Report(0, 0, Along(10.0f)));
        // Four ticks are exactly the cool-down at the default pitch, so each new hit is accepted
        // and takes another channel.
        Tick(4);
    }
    ASSERT_EQ(ImpactVoices(), 6);
    ASSERT_EQ(manager->CoolDown(), 0);
    manager->OnImpact(Report(0, 0, Along(10.0f)));
    EXPECT_EQ(manager->CoolDown(), 0);
    // The count of 6 after the bed's tick shows that the seventh hit reached neither a channel nor
    // the platform.
    bed.Tick();
    EXPECT_EQ(CountSoundCalls(SoundCall::Play), 6);
}

TEST_F(ImpactSounds, ContactTargetVolume) {
    struct Case {
        float length;
        std::int8_t volume;
        float target;
    };
    // The expected targets follow (length - 5) / 500, held within 0 to 1, times volume / 100. For
    // length 255 and volume 50 that is 250 / 500 = 0.5, then 0.5 x 0.5 = 0.25.
    const Case cases[] = {{4.0f, 100, 0.0f},   {5.0f, 100, 0.0f},   {105.0f, 100, 0.2f},
                          {505.0f, 100, 1.0f}, {1005.0f, 100, 1.0f}, {255.0f, 50, 0.25f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ImpactSoundManager::ContactVolume(Along(c.length), c.volume), c.target) << c.length;
    }
}

TEST_F(ImpactSounds, ContactValueMustLieStrictlyInside) {
    struct Case {
        float value;
        bool plays;
    };
    // NaN compares false with both limits, so a range test written as "reject if outside" would
    // wrongly let it through.
    const Case cases[] = {{0.2f, false}, {0.21f, true}, {0.79f, true}, {0.8f, false}, {std::nanf(""), false}};
    for (const Case& c : cases) {
        Load({}, {Scrape()});
        manager->OnImpact(Report(2, 1, Along(105.0f), c.value));
        EXPECT_EQ(ActiveContacts(), c.plays ? 1 : 0) << c.value;
        EXPECT_EQ(manager->Contact(0).channel.voice != nullptr, c.plays) << c.value;
    }
}

TEST_F(ImpactSounds, ContactRampsRenewsAndEndsTenTicksAfterTheLastReport) {
    Load({}, {Scrape()});
    manager->OnImpact(Report(1, 2, Along(105.0f), 0.5f));  // target 0.2 x 0.5 = 0.1
    // The reference stays bound to record 0 for the whole test, so each later check reads the live
    // state after further reports and ticks.
    const auto& record = manager->Contact(0);
    ASSERT_NE(record.channel.voice, nullptr);
    EXPECT_EQ(record.channel.voice->Sample(), 9);
    EXPECT_EQ(record.channel.voice->Pitch(), 1.25f);
    EXPECT_EQ(record.volume, 0.0f);
    EXPECT_FLOAT_EQ(record.target, 0.1f);
    // The volume moves 0.01 per tick toward the target, starting from 0, while the countdown falls
    // from 10 by one per tick.
    Tick(3);
    EXPECT_FLOAT_EQ(record.volume, 0.03f);
    EXPECT_FLOAT_EQ(record.channel.voice->Volume(), 0.03f);
    EXPECT_EQ(record.countdown, 7);

    // Within 1.0 of the stored point: the same contact goes on, following the point.
    manager->OnImpact(Report(1, 2, Along(25.0f), 0.5f, Vec4(10.5f, 0.0f, 0.5f, 0.0f)));  // target 0.02
    EXPECT_EQ(ActiveContacts(), 1);
    EXPECT_EQ(record.countdown, 10);
    EXPECT_FLOAT_EQ(record.target, 0.02f);
    Tick();
    EXPECT_FLOAT_EQ(record.volume, 0.02f);  // down, never past the target
    EXPECT_EQ(record.channel.position.x, 10.5f);
    EXPECT_EQ(record.channel.position.z, 0.5f);

    // More than 1.0 away is another contact, in the next idle record.
    manager->OnImpact(Report(1, 2, Along(105.0f), 0.5f, Vec4(11.5f, 0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(ActiveContacts(), 2);
    EXPECT_EQ(manager->Contact(1).entry, 0);

    Tick(8);  // nine ticks after the renewal
    EXPECT_NE(record.channel.voice, nullptr);
    EXPECT_EQ(record.countdown, 1);
    // The renewal was followed by one tick and then eight, so this is the tenth and record 0 ends,
    // voice included. The second contact began one tick later and therefore outlives it by one
    // tick.
    Tick();
    EXPECT_EQ(record.countdown, 0);
    EXPECT_EQ(record.channel.voice, nullptr);
    EXPECT_EQ(ActiveContacts(), 1);
    Tick();
    EXPECT_EQ(ActiveContacts(), 0);
}

TEST_F(ImpactSounds, AllRecordsBusyDropsANewContact) {
    Load({}, {Scrape()});
    for (int i = 0; i < 4; ++i) {
        // Points 2.0 apart are too far to renew one another, so each report asks for its own
        // record. The fourth, at x = 16, finds all three taken and must not displace the one at x
        // = 14.
        manager->OnImpact(Report(1, 2, Along(105.0f), 0.5f, Vec4(10.0f + 2.0f * i, 0.0f, 0.0f, 0.0f)));
    }
    EXPECT_EQ(ActiveContacts(), 3);
    EXPECT_EQ(manager->Contact(2).position.x, 14.0f);
}

TEST_F(ImpactSounds, ContactWhoseVoiceIsGoneCountsDown) {
    Load({}, {Scrape()});
    manager->OnImpact(Report(1, 2, Along(105.0f), 0.5f));
    // Releasing the engine's voices also clears the pointer held in the record. The record must go
    // on without it: five ticks still bring the volume to 0.05 and the countdown to 5.
    bed.engine->ReleaseAll();
    ASSERT_EQ(manager->Contact(0).channel.voice, nullptr);
    Tick(5);
    EXPECT_EQ(manager->Contact(0).countdown, 5);
    EXPECT_FLOAT_EQ(manager->Contact(0).volume, 0.05f);
    Tick(5);
    EXPECT_EQ(ActiveContacts(), 0);
}

TEST_F(ImpactSounds, StopAllAndShutdown) {
    ImpactSpec hit;
    hit.maskA = Bit(1);
    hit.maskB = Bit(2);
    Load({hit}, {Scrape()});
    // One report starts both kinds of sound: strength 105 fits the impact entry and value 0.5 fits
    // the contact entry.
    manager->OnImpact(Report(1, 2, Along(105.0f), 0.5f));
    ASSERT_EQ(ImpactVoices(), 1);
    ASSERT_EQ(ActiveContacts(), 1);
    manager->StopAll();
    EXPECT_EQ(ActiveContacts(), 0);
    EXPECT_EQ(manager->Contact(0).channel.voice, nullptr);
    EXPECT_EQ(ImpactVoices(), 1);  // one-shots play out
    // After Shutdown a matching report must start nothing. The one impact voice still counted is
    // the one started before it.
    manager->Shutdown();
    EXPECT_FALSE(manager->IsLoaded());
    Tick(10);
    manager->OnImpact(Report(1, 2, Along(105.0f), 0.5f));
    EXPECT_EQ(ImpactVoices(), 1);
    EXPECT_EQ(ActiveContacts(), 0);

    // Without level data nothing plays.
    manager = std::make_unique<ImpactSoundManager>();
    manager->Load(nullptr);
    manager->OnImpact(Report(1, 2, Along(105.0f), 0.5f));
    EXPECT_EQ(ImpactVoices() + ActiveContacts(), 0);
}

TEST_F(ImpactSounds, ReportsArriveThroughTheWorldsSinkInterface) {
    Load({ImpactSpec{}}, {});
    // Calling through the base reference checks that the override is reached by virtual dispatch,
    // the way a caller that knows only the sink would use it.
    ImpactSoundSink& sink = *manager;
    sink.OnImpact(Report(0, 0, Along(10.0f)));
    EXPECT_EQ(ImpactVoices(), 1);
}

// The same scripted reports and ticks twice give the same voices and volumes.
TEST_F(ImpactSounds, Deterministic) {
    // Each run loads a fresh manager and folds its state after every tick into one number. Each
    // value is xored in before a multiply, so a change in order alters the result as well as a
    // change in value.
    auto run = [&]() {
        ImpactSpec a;
        a.maskA = Bit(1) | Bit(3);
        a.maskB = Bit(2);
        a.pitch = 0.9f;
        ImpactSpec b = a;
        b.minStrength = 200;
        b.maxStrength = 400;
        b.sample = 7;
        Load({a, b}, {Scrape()});
        std::uint64_t hash = 1469598103934665603ull;
        auto mix = [&hash](std::uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
        for (int tick = 0; tick < 300; ++tick) {
            // Strength sweeps 0 to 449 in steps of 37, which crosses both ends of the second
            // entry's 200 to 400 range. Points move in steps of 0.4, so some reports fall near a
            // stored contact and others away from it.
            const float strength = static_cast<float>((tick * 37) % 450);
            const Vec4 at(10.0f + static_cast<float>(tick % 7) * 0.4f, 0.0f, 0.0f, 0.0f);
            if (tick % 3 == 0) manager->OnImpact(Report(tick % 4, 2, Along(strength), 0.3f + 0.1f * (tick % 3), at));
            Tick();
            for (int i = 0; i < ImpactSoundManager::kContactRecords; ++i) {
                std::uint32_t bits;
                // Hashing the float's exact bits makes even a last-digit difference in volume show
                // up.
                std::memcpy(&bits, &manager->Contact(i).volume, 4);
                mix(bits);
                mix(static_cast<std::uint64_t>(manager->Contact(i).countdown));
            }
            mix(static_cast<std::uint64_t>(manager->CoolDown()));
            for (int i = 0; i < ImpactSoundManager::kChannels; ++i) {
                const SoundVoice* v = manager->Channel(i).voice;
                // 99 marks an empty channel; it cannot be mistaken for a sample, since the bank
                // has only 32.
                mix(v ? static_cast<std::uint64_t>(v->Sample()) : 99);
            }
            bed.Tick();
        }
        manager.reset();
        return hash;
    };
    const std::uint64_t first = run();
    EXPECT_EQ(first, run());
}

TEST(ImpactSoundData, RawEntriesFromTheStoredLayout) {
    // Header: one impact entry at 80, one contact entry at 112, reverb at 152; others empty.
    std::uint8_t bytes[160] = {'3', '2', 'S', 'G', 1, 0, 0, 0, 80, 0, 0, 0, 1, 0, 0, 0, 112, 0, 0, 0};
    const std::uint32_t at152[] = {20, 28, 36, 44, 52};  // count/offset pairs with count 0
    // Each field is a count that stays 0, with its offset four bytes later. 152 fits in the low
    // byte, so one write is enough for the little-endian offset.
    for (std::uint32_t field : at152) bytes[field + 4] = 152;
    bytes[40] = 152;
    bytes[68] = 152;
    const std::uint8_t impact[32] = {
        0x02, 0, 0, 0, 0, 0, 0, 0,  // mask A: material 1
        0x04, 0, 0, 0, 0, 0, 0, 0,  // mask B: material 2
        0x66, 0x66, 0x66, 0x3F,     // pitch 0.9
        100, 0, 0, 0,               // maximum strength 100
        3, 4, 80, 0xEE,             // bank 3, sample 4, volume 80
        50, 0, 0, 0};               // minimum strength 50
    const std::uint8_t contact[40] = {
        0x02, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0xA0, 0x3F,  // pitch 1.25
        0xCD, 0xCC, 0x4C, 0x3E,  // minimum 0.2
        0xCD, 0xCC, 0x4C, 0x3F,  // maximum 0.8
        3, 9, 50, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    std::memcpy(bytes + 80, impact, sizeof impact);
    std::memcpy(bytes + 112, contact, sizeof contact);
    // reverb at 152: preset -1, level 0
    bytes[152] = bytes[153] = bytes[154] = bytes[155] = 0xFF;
    // The entries begin with 64-bit masks at offsets divisible by 8, so the block itself must be
    // 8-byte aligned for them to be read in place.
    alignas(8) std::uint8_t data[sizeof bytes];
    std::memcpy(data, bytes, sizeof bytes);
    ASSERT_TRUE(level_sound::Check(BlockView(data, sizeof data)));

    ImpactSpec s;
    s.maskA = Bit(1);
    s.maskB = Bit(2);
    s.pitch = 0.9f;
    s.maxStrength = 100;
    s.bank = 3;
    s.sample = 4;
    s.volume = 80;
    s.minStrength = 50;
    // The explicit size matters because the entry contains zero bytes. The comparison covers the
    // 0xEE filler too, so the writer has to produce the same filler.
    EXPECT_EQ(soundkit::WriteImpact(s), std::string(reinterpret_cast<const char*>(impact), sizeof impact));
    ContactSpec c;
    c.maskA = Bit(1);
    c.maskB = Bit(2);
    c.pitch = 1.25f;
    c.minValue = 0.2f;
    c.maxValue = 0.8f;
    c.sample = 9;
    c.volume = 50;
    EXPECT_EQ(soundkit::WriteContact(c), std::string(reinterpret_cast<const char*>(contact), sizeof contact));

    soundkit::SoundBed bed;
    ASSERT_TRUE(bed.Load(3, soundkit::Bank(std::vector<soundkit::Sample>(16))));
    ImpactSoundManager manager;
    manager.Load(data);
    // Reads the raw bytes end to end, with the materials in swapped order. Strength 75 lies within
    // 50 to 100, pitch 0.9 gives the cool-down of 10, and the contact target is 70 / 500 x 0.5 =
    // 0.07.
    manager.OnImpact(Report(2, 1, Along(75.0f), 0.5f));
    ASSERT_NE(manager.Channel(0).voice, nullptr);
    EXPECT_EQ(manager.Channel(0).voice->Sample(), 4);
    EXPECT_FLOAT_EQ(manager.Channel(0).voice->Volume(), 0.8f);
    EXPECT_EQ(manager.CoolDown(), 10);
    ASSERT_NE(manager.Contact(0).channel.voice, nullptr);
    EXPECT_EQ(manager.Contact(0).channel.voice->Sample(), 9);
    EXPECT_FLOAT_EQ(manager.Contact(0).target, 0.07f);
}

}  // namespace
