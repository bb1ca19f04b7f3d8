/*
 * Checks the conversion of floating-point values to integers at the edges of each type, where a
 * plain cast of an out-of-range value would be undefined behaviour. WholePart reports whether the
 * value fits and leaves its output alone if not; WholePartOr returns a given default instead.
 */
#include "core/WholeNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kWholeInf = std::numeric_limits<float>::infinity();
constexpr float kWholeNaN = std::numeric_limits<float>::quiet_NaN();

// The whole part toward zero where it fits the integer; refused, the default kept, where it does not
// (finite values beyond the range included), at each integer's exact edges.
TEST(WholeNumber, TakesTheWholePartOrKeepsTheDefault) {
    struct Case {
        float v;
        bool fits;
        // Wide enough for both the int32_t and the uint32_t results; it is read only when fits is
        // true.
        int64_t whole;
    };
    // Floats just below 2^31 are 128 apart, so 2147483520 is the largest that fits; beyond -2^31
    // they are 256 apart, so -2147483904 is the first one too low.
    const Case int32Cases[] = {{2.9f, true, 2},           {-2.9f, true, -2},         {-0.9f, true, 0},
                               {2147483520.0f, true, 2147483520}, {-2147483648.0f, true, INT32_MIN},
                               {2147483648.0f, false, 0}, {-2147483904.0f, false, 0}, {1e30f, false, 0},
                               {-1e30f, false, 0},        {3e38f, false, 0},         {kWholeInf, false, 0},
                               {-kWholeInf, false, 0},         {kWholeNaN, false, 0}};
    for (const Case& c : int32Cases) {
        int32_t out = 77;
        EXPECT_EQ(WholePart(c.v, &out), c.fits) << c.v;
        EXPECT_EQ(out, c.fits ? c.whole : 77) << c.v;
        EXPECT_EQ(WholePartOr<int32_t>(c.v, -5), c.fits ? c.whole : -5) << c.v;
    }
    // -0.5 is cut to 0 and fits, while -1 does not. 4294967040 is 2^32 - 256, the largest float
    // below the limit.
    const Case uint32Cases[] = {{-0.5f, true, 0},   {-1.0f, false, 0},           {4294967040.0f, true, 4294967040},
                                {4294967296.0f, false, 0}, {-14400.0f, false, 0}, {1e30f, false, 0}};
    for (const Case& c : uint32Cases) EXPECT_EQ(WholePartOr<uint32_t>(c.v, 9u), c.fits ? uint32_t(c.whole) : 9u) << c.v;
    // The fraction is dropped before the range is judged, so 255.9 gives 255 and only 256 is
    // refused.
    EXPECT_EQ(WholePartOr<uint8_t>(255.9f, uint8_t{3}), 255);
    EXPECT_EQ(WholePartOr<uint8_t>(256.0f, uint8_t{3}), 3);
    EXPECT_EQ(WholePartOr<int16_t>(-32768.9f, int16_t{3}), -32768);
    EXPECT_EQ(WholePartOr<int16_t>(-32769.0f, int16_t{3}), 3);
    // 64 bits, from a double and from a float: 2^63 is refused, -2^63 taken.
    EXPECT_EQ(WholePartOr<int64_t>(-9223372036854775808.0, int64_t{1}), INT64_MIN);
    EXPECT_EQ(WholePartOr<int64_t>(9223372036854775808.0, int64_t{1}), 1);
    // 2^63 - 2^39, the largest float below 2^63.
    EXPECT_EQ(WholePartOr<int64_t>(9223371487098961920.0f, int64_t{1}), 9223371487098961920);
    EXPECT_EQ(WholePartOr<int64_t>(-1e19f, int64_t{1}), 1);
    EXPECT_EQ(WholePartOr<int64_t>(-2.5, int64_t{1}), -2);
    // 2^64 - 2048, the largest double below 2^64.
    EXPECT_EQ(WholePartOr<uint64_t>(18446744073709549568.0, uint64_t{1}), 18446744073709549568u);
    EXPECT_EQ(WholePartOr<uint64_t>(18446744073709551616.0, uint64_t{1}), 1u);
    EXPECT_EQ(WholePartOr<uint64_t>(-0.5, uint64_t{1}), 0u);
    EXPECT_EQ(WholePartOr<uint64_t>(-1.0, uint64_t{1}), 1u);
    EXPECT_EQ(WholePartOr<int64_t>(std::nan(""), int64_t{1}), 1);
}

}  // namespace
