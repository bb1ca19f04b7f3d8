/*
 * Three independent generators: a fast float source, a lagged generator object and an integer
 * source that can be replaced. The fast and integer sources keep their state in globals here, so
 * all their callers draw from one shared sequence.
 */
#include "core/Random.h"

#include <bit>

#include "core/Factory.h"

namespace {

FastRandomSource g_fastRandom;

uint32_t g_gameRandSeed = 1;
GameRandFunction g_gameRandSource = nullptr;

RootObject* CreateSeededLaggedFibRng() {
    LaggedFibRng* rng = new LaggedFibRng();
    rng->Seed(LaggedFibRng::kFactorySeed);
    return rng;
}

}  // namespace

VELKOR_REGISTER_OBJECT(LaggedFibRng, CreateSeededLaggedFibRng);

float FastRandomSource::Next() {
    seed = seed * 1664525u + 1013904223u;
    // 23 random bits under the exponent of 1.0 make a float in [1, 2); subtracting 1 gives [0, 1).
    return std::bit_cast<float>((seed & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
}

float FastRandomFloat() { return g_fastRandom.Next(); }

void SetFastRandomSeedForTesting(uint32_t seed) { g_fastRandom.seed = seed; }

void LaggedFibRng::Seed(uint32_t x) {
    index_ = 0;
    for (int i = 0; i < kWordCount; ++i) {
        words_[i] = x;
        x = x * 123123u + 2354254u;
    }
    // The 20 discarded steps: the index runs 16 down to 0, then 16 down to 14.
    for (int i = kWordCount - 1; i >= 0; --i) words_[i] += words_[Lagged(i)];
    for (int i = kWordCount - 1; i >= kWordCount - 3; --i) words_[i] += words_[Lagged(i)];
    // Leaves the index where 20 calls of Next would have, so the first Next steps word 13.
    index_ = kWordCount - 3;
}

uint32_t LaggedFibRng::Next() {
    index_ = index_ == 0 ? kWordCount - 1 : index_ - 1;
    words_[index_] += words_[Lagged(index_)];
    return words_[index_];
}

float LaggedFibRng::NextFloat() {
    // Words from 0xFFFFFF80 up round to 2^32 when converted.
    const float value = static_cast<float>(Next()) * 0x1p-32f;
    return value < 1.0f ? value : 0x1.fffffep-1f;
}

int GameRand() {
    // An installed source bypasses the seed, which does not advance meanwhile.
    if (g_gameRandSource != nullptr) {
        return g_gameRandSource();
    }
    g_gameRandSeed = g_gameRandSeed * 214013u + 2531011u;
    // Gives 0 to 32767; seed 1 becomes 2745024, whose upper half is 41.
    return static_cast<int>((g_gameRandSeed >> 16) & 0x7FFFu);
}

void SeedGameRand(uint32_t seed) { g_gameRandSeed = seed; }

void SetGameRandSource(GameRandFunction source) { g_gameRandSource = source; }
