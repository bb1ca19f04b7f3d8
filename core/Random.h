#pragma once
// The game's random number generators. Simulation code draws only from these:
// - FastRandomFloat: one process-wide linear congruential generator (seed 0 at start, never
//   reseeded, not part of replays); FastRandomSource is the same generator for owners that
//   keep a private one.
// - LaggedFibRng: the additive lagged-Fibonacci generator that managers own by value
//   (ObjectFactory id 101 creates one seeded with 123435).
// - GameRand: the stand-in for the C library's rand(), 15 bits per draw, replaceable by tests.
#include <cstdint>

#include "core/RootObject.h"

// seed = seed x 1664525 + 1013904223, answered as the float with mantissa bits
// (seed & 0x7FFFFF) and exponent of [1, 2), minus 1: a value in [0, 1).
struct FastRandomSource {
    uint32_t seed = 0;
    float Next();
};

// A float in [0, 1) from the process-wide generator.
float FastRandomFloat();
// Tests only: the game never reseeds the process-wide generator.
void SetFastRandomSeedForTesting(uint32_t seed);

class LaggedFibRng : public RootObject {
public:
    static constexpr int kWordCount = 17;
    static constexpr uint32_t kFactorySeed = 123435;

    // Unseeded: every word 0 until Seed is called.
    LaggedFibRng() = default;
    ~LaggedFibRng() override = default;

    // word[i] = x, x = x x 123123 + 2354254 for the 17 words, index 0, then 20 discarded steps.
    void Seed(uint32_t x);
    // Moves the index down (16 after 0) and adds word[(index + 5) mod 17] into word[index].
    uint32_t Next();
    // The new word x 2^-32. A word that would round up to 1.0 answers the largest float below
    // 1, so the result stays in [0, 1).
    float NextFloat();
    // True when the new word is negative as a signed 32-bit value.
    bool NextBool() { return static_cast<int32_t>(Next()) < 0; }

    int32_t Index() const { return index_; }
    uint32_t Word(int i) const { return words_[i]; }

private:
    // (i + 5) mod 17 for an index in range, without the division.
    static constexpr int32_t Lagged(int32_t i) { return i + 5 < kWordCount ? i + 5 : i + 5 - kWordCount; }

    int32_t index_ = 0;
    uint32_t words_[kWordCount] = {};
};

// The C library rand() stand-in: a value in [0, kGameRandMax].
inline constexpr int kGameRandMax = 0x7FFF;
using GameRandFunction = int (*)();
int GameRand();
// Restarts the built-in generator (seed = seed x 214013 + 2531011, value = bits 16-30).
void SeedGameRand(uint32_t seed);
// Replaces the source of GameRand; null restores the built-in generator.
void SetGameRandSource(GameRandFunction source);
