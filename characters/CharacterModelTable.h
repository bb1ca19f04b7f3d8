#pragma once
// The level's character models with what each may be used for (a flag word by name hash) and a
// weight, and the choice of a model by flags: ambient pedestrians, foot units, traffic drivers,
// mission characters. Built from the CharacterModelSet on first use; missions reweight the
// current city's pedestrian models. Its generator is seeded with the run's random seed, so a
// replayed run chooses alike. Main thread only.
#include <cstdint>

#include "core/Random.h"

class CharacterModelSet;

class CharacterModelTable {
public:
    static constexpr int32_t kCapacity = 60;
    static constexpr uint32_t kDefaultWeight = 2;
    // What an empty table answers.
    static constexpr uint32_t kFallbackModel = 0xba125961u;
    // The flags of a hash not in the table.
    static constexpr uint32_t kUnlistedFlags = 0x101a1u;
    static constexpr uint32_t kPedestrianFlag = 0x10, kFootUnitFlag = 0x4;
    static constexpr int32_t kCityBits = 18;

    struct Entry {
        uint32_t hash = 0;
        uint32_t flags = 0;
        uint32_t weight = 0;
    };

    // Seeds the generator with the seed (the replay buffer's).
    explicit CharacterModelTable(uint32_t seed = 0);

    // The model set read by Build (not owned; may be null: an empty table).
    void SetModelSet(const CharacterModelSet* set) { set_ = set; }
    // The name hash's flag word.
    static uint32_t ClassifyModel(uint32_t hash);
    // A name hash, or 0 for none. r = 0 takes a word from the generator; uniform ignores weights.
    uint32_t ChooseModel(uint32_t r, uint32_t want, uint32_t exclude, bool strict, bool uniform);
    // Four bit masks over the current city's pedestrian table: weight 4, 2, 1, 0.
    void SetModelWeights(uint32_t high, uint32_t normal, uint32_t low, uint32_t off);
    // The city's pedestrian hash of a bit number 1-18, 0 for none (tables 1-3 for cities 1-6).
    static uint32_t CityModel(int32_t city, int32_t bit);

    int32_t Count() const { return count_; }
    const Entry& At(int32_t i) const { return entries_[i]; }
    int32_t CandidateCount() const { return candidateCount_; }
    bool Built() const { return built_; }
    LaggedFibRng& Generator() { return rng_; }

private:
    void Build();
    uint32_t Pick(uint32_t r, uint32_t sum);

    Entry entries_[kCapacity];
    int32_t count_ = 0;
    Entry candidates_[kCapacity];
    int32_t candidateCount_ = 0;
    LaggedFibRng rng_;
    bool built_ = false;
    const CharacterModelSet* set_ = nullptr;
};
