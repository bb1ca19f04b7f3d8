/*
 * Checks which rumble request reaches the output for each kind of effect, and when none may be
 * sent. Requests pass two gates, the play mode and the vibration option, before the kit's recorder
 * stores their player, envelope and flags. The recorder is shared by all steps of a test, so it is
 * cleared wherever a count must start afresh.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/ImplementationSwitch.h"
#include "session/RumbleEffects.h"
#include "session/kit/SessionStandIns.h"

namespace {

// Live play (the play-mode switch at 0) for the test, the previous selection afterwards.
class RumblePlayMode {
public:
    // The current selection is saved before the new one is set. Set is static so a test can change
    // modes midway, and the destructor still restores what was there at the start.
    explicit RumblePlayMode(uint32_t id) : saved_(ImplementationSwitch::Current(GetGlobalSwitchId())) { Set(id); }
    ~RumblePlayMode() { Set(saved_); }
    static void Set(uint32_t id) { ImplementationSwitch::Select(GetGlobalSwitchId(), id); }

private:
    uint32_t saved_;
};

std::vector<int> RumbleBytes(const float* envelope) {
    std::vector<int> values;
    if (envelope == nullptr) return values;
    for (; *envelope != 0.0f; ++envelope) values.push_back(static_cast<int>(*envelope * 255.0f + 0.5f));
    return values;
}

// InitWith hands over the recorder directly instead of looking for an input manager in its slot.
// The kit is declared first, so it outlives the rumble object that points to it.
struct RumbleFixture : ::testing::Test {
    RumbleFixture() { rumble.InitWith(&kit.rumble); }
    SessionStandIns kit;
    RumblePlayMode live{0};
    RumbleEffects rumble;
};

TEST_F(RumbleFixture, ImpactStrengthPicksEnvelopeByStrictComparisons) {
    struct Case {
        float strength;
        const float* envelope;
    };
    // Each limit belongs to the weaker band: 15000.5 is heavy but 15000 is medium. At 2000 and
    // below the envelope is null, yet one request is still sent.
    const Case cases[] = {
        {15000.5f, RumbleEffects::kHeavyImpact}, {15000.0f, RumbleEffects::kMediumImpact},
        {7000.5f, RumbleEffects::kMediumImpact}, {7000.0f, RumbleEffects::kLightImpact},
        {2000.5f, RumbleEffects::kLightImpact},  {2000.0f, nullptr},
        {0.0f, nullptr},
    };
    for (const Case& c : cases) {
        kit.rumble.calls.clear();
        rumble.ImpactRumble(0, c.strength);
        ASSERT_EQ(kit.rumble.calls.size(), 1u) << c.strength;
        // Compares addresses, so the request must carry the very table and not a copy with equal
        // values.
        EXPECT_EQ(kit.rumble.calls[0].envelope, c.envelope) << c.strength;
        EXPECT_EQ(kit.rumble.calls[0].flags, 0u) << c.strength;
        EXPECT_EQ(kit.rumble.calls[0].player, 0) << c.strength;
    }
}

TEST(RumbleEnvelopes, ValuesAreMultiplesOf255thsAndZeroEnded) {
    EXPECT_EQ(RumbleBytes(RumbleEffects::kHeavyImpact),
              (std::vector<int>{255, 255, 200, 80, 80, 80, 80, 80, 70, 70, 70, 70, 70, 10, 10, 10, 10, 10, 10}));
    EXPECT_EQ(RumbleBytes(RumbleEffects::kMediumImpact), (std::vector<int>{200, 200, 100, 70, 70, 70, 70, 70, 10, 10, 10}));
    EXPECT_EQ(RumbleBytes(RumbleEffects::kLightImpact), (std::vector<int>{160, 160, 70, 70, 10, 10, 10, 10}));
    EXPECT_EQ(RumbleBytes(RumbleEffects::kShortPulse), (std::vector<int>{255, 96}));
    EXPECT_EQ(RumbleBytes(RumbleEffects::kLongBuzz), std::vector<int>(13, 255));
    EXPECT_EQ(RumbleBytes(RumbleEffects::kFadingPulse), (std::vector<int>{255, 180, 96}));
    // An exact comparison, because the rounding in RumbleBytes would hide a small difference.
    EXPECT_EQ(RumbleEffects::kShortPulse[1], 96.0f / 255.0f);
}

TEST_F(RumbleFixture, FixedEnvelopesCarryTheirFlags) {
    rumble.PulseRumble(0);
    rumble.BuzzRumble(0);
    rumble.FadeRumble(0);
    // Idle sends nothing, so four calls leave three requests.
    rumble.Idle(0);
    ASSERT_EQ(kit.rumble.calls.size(), 3u);
    EXPECT_EQ(kit.rumble.calls[0].flags, 1u);
    EXPECT_EQ(kit.rumble.calls[0].envelope, RumbleEffects::kShortPulse);
    EXPECT_EQ(kit.rumble.calls[1].flags, 2u);
    EXPECT_EQ(kit.rumble.calls[1].envelope, RumbleEffects::kLongBuzz);
    EXPECT_EQ(kit.rumble.calls[2].flags, 0u);
    EXPECT_EQ(kit.rumble.calls[2].envelope, RumbleEffects::kFadingPulse);
}

TEST_F(RumbleFixture, VibrationOptionGatesEveryRequest) {
    struct Case {
        float vibration;
        bool plays;
    };
    // The option must be above 0.0003 for anything to play; exactly 0.0003 is still off. When it
    // plays, the count of 2 is the impact and the pulse.
    const Case cases[] = {{0.0003f, false}, {0.0f, false}, {0.00031f, true}, {1.0f, true}};
    for (const Case& c : cases) {
        kit.rumble.calls.clear();
        kit.options->vibration = c.vibration;
        rumble.ImpactRumble(0, 20000.0f);
        rumble.PulseRumble(0);
        EXPECT_EQ(kit.rumble.calls.size(), c.plays ? 2u : 0u) << c.vibration;
    }
    // Without an options service the pad's default (on) holds.
    kit.DropOptions();
    kit.rumble.calls.clear();
    rumble.FadeRumble(0);
    EXPECT_EQ(kit.rumble.calls.size(), 1u);
}

TEST_F(RumbleFixture, OnlyLivePlayRumbles) {
    // The recorder is not cleared between modes, so one request in any of them fails the test.
    // Returning to mode 0 afterwards shows that the block does not stick.
    for (uint32_t mode : {1u, 2u, ImplementationSwitch::kNone}) {
        RumblePlayMode::Set(mode);
        rumble.ImpactRumble(0, 20000.0f);
        rumble.BuzzRumble(0);
        EXPECT_TRUE(kit.rumble.calls.empty()) << mode;
    }
    RumblePlayMode::Set(0);
    rumble.BuzzRumble(0);
    EXPECT_EQ(kit.rumble.calls.size(), 1u);
}

TEST_F(RumbleFixture, ReleasedOrUninitialisedServiceDropsRequests) {
    // Forward shows up in the kit's log and not among the recorded calls, so the two are checked
    // separately. The count of "input." lines staying at 1 proves that the second Forward, after
    // Release, was dropped.
    rumble.Forward(0, 0.5f);
    EXPECT_EQ(kit.log.Count("input.strength 0 0.5"), 1);
    rumble.Release();
    rumble.ImpactRumble(0, 20000.0f);
    rumble.Forward(0, 0.5f);
    RumbleEffects fresh;
    fresh.Init();  // no input manager in its slot
    EXPECT_FALSE(fresh.HasOutput());
    fresh.PulseRumble(0);
    EXPECT_TRUE(kit.rumble.calls.empty());
    EXPECT_EQ(kit.log.Count("input."), 1);
}

}  // namespace
