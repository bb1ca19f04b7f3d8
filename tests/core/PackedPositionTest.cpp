#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "core/PackedPosition.h"

namespace {

TEST(PackedPositionTest, UnpacksPosition) {
    struct Case {
        int32_t word0, word1;
        float x, y, z;
    };
    const Case cases[] = {
        // Height bits 640 / 64 - 10 = 0; they also take part in x.
        {640, 0, 640.0f * 1.90734e-6f, 0.0f, 0.0f},
        {0, 0, 0.0f, -10.0f, 0.0f},
        {0x1FFF, 1 << 19, 8191.0f * 1.90734e-6f, 8191.0f / 64.0f - 10.0f, 524288.0f * 1.90734e-6f},
        // Negative words: the low 13 bits of the two's complement give the height.
        {-(1 << 19), -(1 << 20), -524288.0f * 1.90734e-6f, -10.0f, -1048576.0f * 1.90734e-6f},
        {-1, 0, -1.90734e-6f, 8191.0f / 64.0f - 10.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const Vec4 p = PackedPosition{c.word0, c.word1}.Unpack();
        EXPECT_EQ(p.x, c.x) << c.word0;
        EXPECT_EQ(p.y, c.y) << c.word0;
        EXPECT_EQ(p.z, c.z) << c.word1;
        EXPECT_EQ(p.w, 1.0f);
    }
    // One unit of a word is just under 2^-19 world units.
    EXPECT_EQ(std::bit_cast<uint32_t>(kPackedPositionScale), 0x35FFFFB4u);
    EXPECT_LT(kPackedPositionScale, 0x1p-19f);
}

int32_t DirectionWord(int pitchCode, int headingCode) { return pitchCode | (headingCode << 5); }

TEST(PackedPositionTest, UnpacksDirection) {
    // Pitch code 16 is level: heading 0 points along +x, heading 64 (pi/2) along +z.
    Vec4 d = PackedDirection{DirectionWord(16, 0)}.Unpack();
    EXPECT_NEAR(d.x, 1.0f, 1e-6f);
    EXPECT_NEAR(d.y, 0.0f, 1e-6f);
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);
    EXPECT_EQ(d.w, 0.0f);
    d = PackedDirection{DirectionWord(16, 64)}.Unpack();
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
    EXPECT_NEAR(d.z, 1.0f, 1e-6f);
    // Pitch code 8 is 45 degrees down, heading 128 is pi (towards -x).
    d = PackedDirection{DirectionWord(8, 128)}.Unpack();
    EXPECT_NEAR(d.x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(d.y, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);
    // The components use the approximations.
    d = PackedDirection{DirectionWord(5, 200)}.Unpack();
    const float pitch = 5.0f * 0.09817477f - 1.5707964f;
    const float heading = 200.0f * 0.024543693f;
    EXPECT_EQ(d.x, CosApprox(pitch) * CosApprox(heading));
    EXPECT_EQ(d.y, SinApprox(pitch));
    EXPECT_EQ(d.z, CosApprox(pitch) * SinApprox(heading));
    EXPECT_NEAR(d.LengthXyz(), 1.0f, 1e-6f);
}

TEST(PackedPositionTest, PitchCodeZeroIsStraightUpOrDown) {
    const Vec4 up = PackedDirection{DirectionWord(0, 1)}.Unpack();
    EXPECT_EQ(up.x, 0.0f);
    EXPECT_EQ(up.y, 1.0f);
    EXPECT_EQ(up.z, 0.0f);
    EXPECT_EQ(up.w, 0.0f);
    const Vec4 down = PackedDirection{DirectionWord(0, 0)}.Unpack();
    EXPECT_EQ(down.y, -1.0f);
    // The direction lives in the low 13 bits of word1 beside the z coordinate.
    const PackedPosition packed{0, (12345 << 13) | DirectionWord(0, 7)};
    EXPECT_EQ(packed.Direction().Unpack().y, 1.0f);
    EXPECT_EQ(PackedDirection{-8192}.Unpack().y, -1.0f);
}

}  // namespace
