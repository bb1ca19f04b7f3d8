/*
 * Makes repeatable 64-bit sort keys by seeding one Mersenne Twister and replacing some of its
 * masked uniform draws according to the shape.
 */
#include "render/kit/DrawKeys.h"

#include <random>

namespace render_kit {

const char* KeyShapeName(KeyShape shape) {
    switch (shape) {
        case KeyShape::Uniform: return "uniform";
        case KeyShape::Skewed: return "skewed";
        case KeyShape::HotKey: return "hot key";
    }
    return "?";
}

std::vector<std::uint64_t> MakeDrawKeys(KeyShape shape, std::uint32_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    // Keeps bits 14 to 62, so a raw draw already obeys the key layout.
    const std::uint64_t mask = 0x7FFFFFFFFFFFC000ull;
    const std::uint64_t hot = 0x1234567800000000ull & mask;
    std::vector<std::uint64_t> keys;
    keys.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t key = random() & mask;
        if (shape == KeyShape::Skewed) {
            // Nine in ten keys fall into 4 material types, a few thousand distinct keys each.
            if (random() % 10 != 0) {
                // Types 3 to 6 go in from bit 56 and values 0 to 4095 from bit 20, so no mask is
                // needed: bit 63 and the low 14 bits stay clear.
                key = (std::uint64_t{3 + random() % 4} << 56) | ((random() % 4096) << 20);
            }
        } else if (shape == KeyShape::HotKey && random() % 5 == 0) {
            key = hot;
        }
        keys.push_back(key);
    }
    return keys;
}

}  // namespace render_kit
