/*
 * Steps an additive generator whose whole state is words_ and index_; Seed must run before any
 * draw, since all-zero words only ever sum to zero.
 */
#include "world/WorldPartDamageRandom.h"

void WorldPartDamageRandom::Seed(uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t& word : words_) {
        word = x;
        x = x * 1873u + 17613487u;
    }
    index_ = 0;
    // Forty draws leave index_ at 6 (40 mod 17).
    for (int i = 0; i < kSeedDraws; ++i) Next();
}

uint32_t WorldPartDamageRandom::Next() {
    index_ = (index_ + 1) % kWords;
    words_[index_] += words_[(index_ + 12) % kWords];
    return words_[index_];
}

WorldPartDamageRandom& WorldPartDamageRandom::World() {
    static WorldPartDamageRandom generator;
    return generator;
}
