#include "ReplayKit.h"

#include <array>

namespace {

using GameplayOptionsTest = ReplayFixture;

// The options block as the profile table lays it out, written byte by byte: cheat pairs at 42
// (unlocked, on), vehicle unlock bytes at 62-76, weapon unlock bytes at 77-89.
std::array<uint8_t, 148> RawOptions(bool allWeapons, std::initializer_list<int> unlockedKinds) {
    std::array<uint8_t, 148> bytes{};
    bytes[144] = 1;
    bytes[42 + 2 * 1] = 1;                      // cheat 1 unlocked
    bytes[43 + 2 * 1] = allWeapons ? 1 : 0;     // cheat 1 on
    bytes[42 + 2 * 6] = bytes[43 + 2 * 6] = 1;  // cheat 6 (vehicles), unrelated
    for (int byte = 62; byte <= 76; ++byte) bytes[byte] = 1;
    for (int kind : unlockedKinds) bytes[77 + kind] = 1;
    return bytes;
}

TEST_F(GameplayOptionsTest, WeaponsAreAvailableByTheCheatOrTheirUnlockByte) {
    struct Case {
        bool allWeapons;
        std::initializer_list<int> unlocked;
        std::vector<int> available;
    };
    const Case cases[] = {
        {false, {0}, {0}},
        {false, {0, 3, 12}, {0, 3, 12}},
        {false, {}, {}},
        {true, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        const auto raw = RawOptions(c.allWeapons, c.unlocked);
        std::memcpy(&options->options, raw.data(), raw.size());
        ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
        const GameplayOptions& copy = RunGameplayOptions();
        ASSERT_EQ(&copy, replay->GetOptions());
        std::vector<int> available;
        for (int kind = 0; kind <= 12; ++kind)
            if (copy.IsWeaponAvailable(kind)) available.push_back(kind);
        EXPECT_EQ(available, c.available);
        EXPECT_EQ(copy.IsCheatOn(1), c.allWeapons);
        EXPECT_TRUE(copy.IsCheatOn(6));
        // Kinds outside the table are available only through the cheat.
        EXPECT_EQ(copy.IsWeaponAvailable(-1), c.allWeapons);
        EXPECT_EQ(copy.IsWeaponAvailable(13), c.allWeapons);
    }
}

// The ten cheats end where the vehicle bytes begin: an unlock byte never reads as a cheat.
TEST_F(GameplayOptionsTest, UnlockBytesAreNotCheats) {
    const auto raw = RawOptions(false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    std::memcpy(&options->options, raw.data(), raw.size());
    ASSERT_TRUE(replay->BeginRecording(nullptr, 0));
    const GameplayOptions* copy = replay->GetOptions();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(copy->IsCheatOn(i), i == 6) << i;
    EXPECT_EQ(copy->vehicleUnlocked[0], 1);
    EXPECT_EQ(copy->fullJointPhysics, 1);
}

TEST(RunGameplayOptions, WithoutAReplayBufferOnlyKindZero) {
    ASSERT_EQ(ServiceTable::Get(ServiceId::ReplayBuffer), nullptr);
    const GameplayOptions& options = RunGameplayOptions();
    for (int i = 0; i < GameplayOptions::kCheatCount; ++i) EXPECT_FALSE(options.IsCheatOn(i));
    EXPECT_TRUE(options.IsWeaponAvailable(0));
    for (int kind = 1; kind <= 12; ++kind) EXPECT_FALSE(options.IsWeaponAvailable(kind)) << kind;
}

}  // namespace
