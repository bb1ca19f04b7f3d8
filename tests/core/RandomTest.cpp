// First values of the generators. The expected words were computed independently with
// 32-bit modular arithmetic in a short script following the generator rules.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/Random.h"

namespace {

// Comparing bit patterns catches a difference in the last place that a tolerance would hide.
uint32_t RandomBits(float value) { return std::bit_cast<uint32_t>(value); }

TEST(RandomTest, FastRandomFloatFirstValuesFromSeedZero) {
    // seed 1013904223, 1196435762, 3519870697, 2868466484.
    const uint32_t expected[] = {0x3F5DE6BEu, 0x3F205264u, 0x3F19EDD2u, 0x3F72A668u};
    FastRandomSource source;
    // Each expected float equals the low 23 bits of the listed seed divided by 2^23: for
    // 1013904223 that is 7271263 / 8388608, about 0.8668.
    for (uint32_t bits : expected) {
        EXPECT_EQ(RandomBits(source.Next()), bits);
    }
    EXPECT_EQ(source.seed, 2868466484u);

    // The free function draws from one shared seed, so it is reset before each run of expected
    // values.
    SetFastRandomSeedForTesting(0);
    EXPECT_NEAR(FastRandomFloat(), 0.8668f, 1e-4f);
    EXPECT_NEAR(FastRandomFloat(), 0.6263f, 1e-4f);
    SetFastRandomSeedForTesting(0);
    for (uint32_t bits : expected) {
        EXPECT_EQ(RandomBits(FastRandomFloat()), bits);
    }
}

TEST(RandomTest, FastRandomFloatStaysInUnitInterval) {
    FastRandomSource source{0xFFFFFFFFu};
    for (int i = 0; i < 100000; ++i) {
        const float value = source.Next();
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
    }
}

TEST(RandomTest, LaggedFibRngAfterSeeding) {
    struct Case {
        uint32_t seed;
        uint32_t firstWords[5];
    };
    const Case cases[] = {
        {0, {0xD7D011C8u, 0xACC42F42u, 0x96967AB4u, 0xC3C0F1B2u, 0x1429EE3Cu}},
        {123435, {0x63502D5Du, 0x46972299u, 0x3F46E07Bu, 0x9817EE8Fu, 0x336A8D2Bu}},
    };
    for (const Case& c : cases) {
        LaggedFibRng rng;
        // The index wraps over 17 places, so 20 steps make one full lap and three more: 0, 16, 15,
        // 14.
        rng.Seed(c.seed);
        // 20 discarded steps move the index from 0 down through 16 to 14.
        EXPECT_EQ(rng.Index(), 14);
        EXPECT_EQ(rng.Next(), c.firstWords[0]);
        EXPECT_EQ(rng.Index(), 13);
        // A step moves the index down first and leaves its result at the new place, so the word
        // just returned can be read back there.
        EXPECT_EQ(rng.Word(13), c.firstWords[0]);
        for (int i = 1; i < 5; ++i) {
            EXPECT_EQ(rng.Next(), c.firstWords[i]) << "seed " << c.seed << " step " << i;
        }
    }
}

TEST(RandomTest, LaggedFibRngFloatAndBool) {
    LaggedFibRng rng;
    rng.Seed(0);
    // 0xD7D011C8 x 2^-32, and 0xACC42F42 is negative as a signed word.
    EXPECT_EQ(rng.NextFloat(), static_cast<float>(0xD7D011C8u) * 0x1p-32f);
    // The answer is the top bit of the next word, here the second one after seeding.
    EXPECT_TRUE(rng.NextBool());
    rng.Seed(0);
    for (int i = 0; i < 4; ++i) {
        rng.Next();
    }
    EXPECT_FALSE(rng.NextBool());  // 0x1429EE3C
}

TEST(RandomTest, LaggedFibRngFloatNeverReachesOne) {
    // From seed 42494 the 93rd word is at least 0xFFFFFF80, which converts to 2^32.
    LaggedFibRng rng;
    rng.Seed(42494);
    for (int i = 0; i < 92; ++i) {
        rng.Next();
    }
    // The copy looks at the next word without advancing the generator under test.
    LaggedFibRng copy = rng;
    ASSERT_GE(copy.Next(), 0xFFFFFF80u);
    // Scaled by 2^-32 the rounded word would be exactly 1, so the result is held at the largest
    // float below 1.
    EXPECT_EQ(rng.NextFloat(), 0x1.fffffep-1f);
}

TEST(RandomTest, FactoryCreatesSeededGenerator) {
    RootObject* object = ObjectFactory::Create(ObjectId::LaggedFibRng);
    ASSERT_NE(object, nullptr);
    LaggedFibRng* rng = static_cast<LaggedFibRng*>(object);
    EXPECT_EQ(rng->Index(), 14);
    // The first word of the 123435 row above, so the factory hands the generator out already
    // seeded with that value.
    EXPECT_EQ(rng->Next(), 0x63502D5Du);
    DestroyPooled(object);
}

int g_scriptedRand = 0;
// Counts up from 0, so the values seen tell which source GameRand used.
int ScriptedRand() { return g_scriptedRand++; }

TEST(RandomTest, GameRandIsInjectable) {
    SeedGameRand(1);
    const int first = GameRand();
    EXPECT_GE(first, 0);
    EXPECT_LE(first, kGameRandMax);
    EXPECT_EQ(first, 41);  // (1 x 214013 + 2531011) >> 16
    SeedGameRand(1);
    EXPECT_EQ(GameRand(), first);

    SetGameRandSource(ScriptedRand);
    EXPECT_EQ(GameRand(), 0);
    EXPECT_EQ(GameRand(), 1);
    // Null brings the built-in generator back; seeding it again makes the first value repeat.
    SetGameRandSource(nullptr);
    SeedGameRand(1);
    EXPECT_EQ(GameRand(), first);
}

}  // namespace
