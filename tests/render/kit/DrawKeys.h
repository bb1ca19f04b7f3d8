#pragma once
// Draw-key generators for the draw-list tests and benchmark: the same seed gives the same keys.
#include <cstdint>
#include <vector>

namespace render_kit {

enum class KeyShape {
    Uniform,  // keys spread over every material type the key can hold
    Skewed,   // most keys in a handful of material types, a long thin tail elsewhere
    HotKey,   // one key for a fifth of the entries, the rest uniform
};

const char* KeyShapeName(KeyShape shape);

// count sort keys of the shape (bit 63 clear, the low 14 bits zero, as the key layout has).
std::vector<std::uint64_t> MakeDrawKeys(KeyShape shape, std::uint32_t count, std::uint64_t seed = 1);

}  // namespace render_kit
