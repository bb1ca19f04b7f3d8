/*
 * Gives each model of the level a flag word and a weight, then draws one model hash from those
 * that match a caller's flags. The entries are read from the model set once, at the first draw or
 * reweighting, and ClassifyModel finds their flags by hash. ChooseModel gathers the matching
 * entries and the sum of their weights in candidates_, and Pick turns one random word into a
 * choice among them. SetModelWeights changes the weights that later draws use.
 */
#include "characters/CharacterModelTable.h"

#include "animation/CharacterModel.h"
#include "world/LevelSetupQueries.h"

namespace {

struct FlagGroup {
    uint32_t flags;
    const uint32_t* hashes;
    int32_t count;
};

constexpr uint32_t k00092[] = {0x4dac5b99, 0xb15b59e9, 0xbdd4cfed, 0xc65c697f, 0xcad3ff7b};
constexpr uint32_t k000b2[] = {0xb43f6f97};
constexpr uint32_t k00192[] = {0x24807206, 0x2d6bd27c, 0x3340cb75, 0x432a3ffa, 0x53874290, 0x5a6ce2ea, 0xc3385f01};
constexpr uint32_t k001b2[] = {0x4447fbe3};
constexpr uint32_t k101a5[] = {0x021af0c1, 0x12f16281, 0x18346b98, 0x629b960e, 0x65f65217,
                               0x685e9f17, 0x6f335b0e, 0x751dc057, 0x8650fe3b, 0x8c95f722,
                               0x9c7e6562, 0xeb7955f4, 0xec1491ed, 0xf157cead, 0xfb92c7b4};
constexpr uint32_t k105a9[] = {0x1944fde4, 0x804dac5e, 0xf74a9cc8};
constexpr uint32_t k109a9[] = {0x681351a6, 0x861d308a, 0xf11a001c};
constexpr uint32_t k111a9[] = {0x3094dfdc, 0x4793ef4a, 0xa99d8e66};
constexpr uint32_t k121a9[] = {0x135e6f23, 0x8a573e99, 0xda236e40, 0xfd500e0f};
constexpr uint32_t k141a9[] = {0x07807d16, 0x70874d80, 0x9e892cac};
constexpr uint32_t k181a1[] = {0x09b548db, 0x10b0d246, 0x11c25cd5, 0x1517b105, 0x613c6bd2, 0x6c72a42e, 0x759c10b3,
                               0xa8ead1ae, 0xac1cd5a4, 0xba125961, 0xbc02c0ad, 0xe52a26ea, 0xf52db73b};
constexpr uint32_t k181a2[] = {0x076eb88c, 0xdce0d782};
constexpr uint32_t k20191[] = {0x3dc6af16, 0xb8ed15c2};
constexpr uint32_t k20192[] = {0x21e44478, 0x4ac19f80, 0x56e374ee, 0xa4cffeac, 0xd19cd00c, 0xd4a50a23};
constexpr uint32_t k201b1[] = {0x3f92b120, 0x489581b6, 0x53daaec1, 0x5d5ccaa2,
                               0xa3a23ab5, 0xaa499acf, 0xd6f11415, 0xdd4eaa59};
constexpr uint32_t k201b2[] = {0x3aab6b0f, 0xa69be09a};
constexpr uint32_t k300b1[] = {0x26898061, 0xb352ab8e, 0xc4559b18};
constexpr uint32_t k301b1[] = {0x342d0f6c, 0x54b76ad8, 0x5a310ebb, 0xbab90bf4, 0xbf80d1db, 0xcdbe3b62, 0xd3c8ce3a};
constexpr uint32_t k301b2[] = {0x3470e33d};
constexpr uint32_t k302b1[] = {0xcfea2554};
constexpr uint32_t k303b1[] = {0x24dd9e57, 0x2d363e2d, 0x518eb0f7};

// Takes the count from the array itself, so a hash added to a list needs no second edit. The
// argument must be the array, as a pointer would give a wrong count.
#define VELKOR_GROUP(flags, list) {flags, list, int32_t(sizeof(list) / sizeof(list[0]))}
constexpr FlagGroup kGroups[] = {
    VELKOR_GROUP(0x00092, k00092), VELKOR_GROUP(0x000b2, k000b2), VELKOR_GROUP(0x00192, k00192),
    VELKOR_GROUP(0x001b2, k001b2), VELKOR_GROUP(0x101a5, k101a5), VELKOR_GROUP(0x105a9, k105a9),
    VELKOR_GROUP(0x109a9, k109a9), VELKOR_GROUP(0x111a9, k111a9), VELKOR_GROUP(0x121a9, k121a9),
    VELKOR_GROUP(0x141a9, k141a9), VELKOR_GROUP(0x181a1, k181a1), VELKOR_GROUP(0x181a2, k181a2),
    VELKOR_GROUP(0x20191, k20191), VELKOR_GROUP(0x20192, k20192), VELKOR_GROUP(0x201b1, k201b1),
    VELKOR_GROUP(0x201b2, k201b2), VELKOR_GROUP(0x300b1, k300b1), VELKOR_GROUP(0x301b1, k301b1),
    VELKOR_GROUP(0x301b2, k301b2), VELKOR_GROUP(0x302b1, k302b1), VELKOR_GROUP(0x303b1, k303b1),
};
#undef VELKOR_GROUP

// Pedestrian models of the three city tables by bit number 1-18 (0: none).
constexpr uint32_t kCityTables[3][CharacterModelTable::kCityBits] = {
    {0x54b76ad8, 0xcdbe3b62, 0xbab90bf4, 0x24dd9e57, 0x53daaec1, 0xcad3ff7b, 0xbdd4cfed, 0x2d6bd27c, 0x5a6ce2ea,
     0x3aab6b0f, 0x4dac5b99, 0xd4a50a23, 0xa3a23ab5, 0x3dc6af16, 0x4ac19f80, 0xd3c8ce3a, 0xa4cffeac, 0x3470e33d},
    {0xbf80d1db, 0x26898061, 0x518eb0f7, 0xcfea2554, 0xb8ed15c2, 0x21e44478, 0x56e374ee, 0xc65c697f, 0xb15b59e9,
     0xd19cd00c, 0xa69be09a, 0x3f92b120, 0x489581b6, 0xd6f11415, 0x4ac19f80, 0, 0, 0},
    {0x5d5ccaa2, 0xc4559b18, 0xb352ab8e, 0x2d363e2d, 0x5a310ebb, 0xc3385f01, 0xb43f6f97, 0x24807206, 0x53874290,
     0x3340cb75, 0x4447fbe3, 0xdd4eaa59, 0xaa499acf, 0x342d0f6c, 0x432a3ffa, 0, 0, 0},
};

}  // namespace

CharacterModelTable::CharacterModelTable(uint32_t seed) { rng_.Seed(seed); }

// Searches the groups in order and stops at the first hit, so a hash listed twice would get the
// flags of the earlier group.
uint32_t CharacterModelTable::ClassifyModel(uint32_t hash) {
    for (const FlagGroup& group : kGroups)
        for (int32_t i = 0; i < group.count; ++i)
            if (group.hashes[i] == hash) return group.flags;
    // This word has neither 0x10 nor 0x4 set, so an unlisted model is no full match for a wanted
    // pedestrian or foot unit flag.
    return kUnlistedFlags;
}

uint32_t CharacterModelTable::CityModel(int32_t city, int32_t bit) {
    if (city < 1 || city > 6 || bit < 1 || bit > kCityBits) return 0;
    // Cities share tables in pairs: 1 and 2, 3 and 4, 5 and 6. City 4 with bit 2 gives table (4 -
    // 1) / 2 = 1 and index 1, so 0x26898061.
    return kCityTables[(city - 1) / 2][bit - 1];
}

void CharacterModelTable::Build() {
    count_ = 0;
    const int32_t n = set_ != nullptr ? set_->ModelCount() : 0;
    for (int32_t i = 0; i < n && count_ < kCapacity; ++i) {
        const CharacterModel* model = set_->ModelAt(i);
        if (model == nullptr) continue;
        const uint32_t hash = model->Key();
        entries_[count_++] = Entry{hash, ClassifyModel(hash), kDefaultWeight};
    }
    // Set even when there was no model set, and an empty table then stays empty: SetModelSet has
    // to come before the first ChooseModel or SetModelWeights.
    built_ = true;
}

uint32_t CharacterModelTable::ChooseModel(uint32_t r, uint32_t want, uint32_t exclude, bool strict, bool uniform) {
    if (!built_) Build();
    candidateCount_ = 0;
    uint32_t sum = 0, best = 0;
    int32_t bestIndex = 0;
    for (int32_t i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        if ((e.flags & exclude) != 0) continue;
        const uint32_t w = uniform ? 1u : e.weight;
        const uint32_t shared = e.flags & want;
        if (shared == want) {
            candidates_[candidateCount_++] = Entry{e.hash, e.flags, w};
            sum += w;
        } else if (shared > best) {
            // Keeps the nearest partial match by the numeric value of the shared bits, so the
            // highest bit counts most: for want = 0x14 an entry sharing 0x10 beats one sharing
            // 0x4. On a tie the earlier entry stays.
            best = shared;
            bestIndex = i;
        }
    }
    if (candidateCount_ == 0) {
        // Strict gives none only when no entry left after the exclusion shares a wanted flag; a
        // partial match still passes. Without strict, entry 0 stands in.
        if (best == 0 && strict) return 0;
        if (count_ > 0) {
            const Entry& e = entries_[best == 0 ? 0 : bestIndex];
            const uint32_t w = uniform ? 1u : e.weight;
            candidates_[candidateCount_++] = Entry{e.hash, e.flags, w};
            sum = w;
        }
    }
    // The candidates all weigh 0 here. Strict answers none; otherwise Pick chooses evenly.
    if (sum == 0 && strict) return 0;
    return Pick(r, sum);
}

uint32_t CharacterModelTable::Pick(uint32_t r, uint32_t sum) {
    if (candidateCount_ == 0) return kFallbackModel;
    // The generator advances only here, so a call that returned earlier leaves its sequence as it
    // was.
    if (r == 0) r = rng_.Next();
    const uint32_t count = uint32_t(candidateCount_);
    if (sum != 0) {
        // One word gives both the start and the distance to walk. Weights 2, 2, 1 with r = 9 start
        // at 9 % 3 = 0 with d = 9 % 5 = 4, which falls to 2, then 0, so candidate 1 is taken. As d
        // is below the sum, one lap is enough.
        const uint32_t i0 = r % count;
        int64_t d = int64_t(r % sum);
        uint32_t i = i0;
        do {
            d -= int64_t(candidates_[i].weight);
            if (d <= 0) return candidates_[i].hash;
            i = (i + 1) % count;
        } while (i != i0);
    }
    return candidates_[r % count].hash;
}

void CharacterModelTable::SetModelWeights(uint32_t high, uint32_t normal, uint32_t low, uint32_t off) {
    if (!built_) Build();
    LevelSetupQueries* level = LevelSetupQueries::Live();
    const int32_t city = level != nullptr ? level->CityId() : 0;
    if (city < 1 || city > 6) return;
    for (int32_t i = 0; i < count_; ++i) {
        Entry& e = entries_[i];
        for (int32_t bit = 1; bit <= kCityBits; ++bit) {
            if (CityModel(city, bit) != e.hash) continue;
            const uint32_t m = 1u << (bit - 1);
            // The masks are tested from high to off, so a bit set in two of them takes the higher
            // weight. A bit in none keeps the entry's present weight.
            if ((high & m) != 0)
                e.weight = 4;
            else if ((normal & m) != 0)
                e.weight = 2;
            else if ((low & m) != 0)
                e.weight = 1;
            else if ((off & m) != 0)
                e.weight = 0;
            break;
        }
    }
}
