#pragma once
// The damage generator: a 17-word lagged-Fibonacci generator of its own (not LaggedFibRng),
// seeded with 327 at each level start; only the shattering of world instances draws from it.
#include <cstdint>

class WorldPartDamageRandom {
public:
    static constexpr int kWords = 17;
    static constexpr uint32_t kLevelSeed = 327;
    static constexpr int kSeedDraws = 40;

    // word k = x, x = x * 1873 + 17613487 (wrapping), index 0, then 40 draws.
    void Seed(uint32_t seed);
    // Moves the index up (16 wraps to 0) and adds word (index + 12) mod 17 into word index.
    uint32_t Next();
    // The next word as a signed integer times 2^-32: -0.5 up to 0.5.
    float NextFloat() { return float(int32_t(Next())) * 2.3283064e-10f; }

    uint32_t Word(int k) const { return words_[k]; }
    int32_t Index() const { return index_; }

    // The world's one generator.
    static WorldPartDamageRandom& World();

private:
    uint32_t words_[kWords] = {};
    int32_t index_ = 0;
};
