/*
 * Expands stored integer words into float vectors, positions by scaling and directions through the
 * approximate sine and cosine.
 */
#include "core/PackedPosition.h"

#include <bit>

static_assert(std::bit_cast<uint32_t>(kPackedPositionScale) == 0x35FFFFB4u);

Vec4 PackedPosition::Unpack() const {
    return Vec4(static_cast<float>(word0) * kPackedPositionScale,
                static_cast<float>(word0 & 0x1FFF) * 0.015625f - 10.0f,
                static_cast<float>(word1) * kPackedPositionScale, 1.0f);
}

Vec4 PackedDirection::Unpack() const {
    const int32_t pitchCode = word & 0x1F;
    const int32_t headingCode = (word >> 5) & 0xFF;
    // The pitch steps end at 15/32 of pi, short of straight up, so code 0 covers both poles and
    // the heading code, useless there, picks which.
    if (pitchCode == 0) {
        return Vec4(0.0f, headingCode != 0 ? 1.0f : -1.0f, 0.0f, 0.0f);
    }
    const float pitch = static_cast<float>(pitchCode) * 0.09817477f - 1.5707964f;
    const float heading = static_cast<float>(headingCode) * 0.024543693f;
    const float cosPitch = CosApprox(pitch);
    return Vec4(cosPitch * CosApprox(heading), SinApprox(pitch), cosPitch * SinApprox(heading), 0.0f);
}
