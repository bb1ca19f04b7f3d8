// Golden values of the scalar approximations, as float bit patterns.
//
// How the goldens were obtained and checked: every formula was evaluated a second time,
// independently of this code, in a small script that performs each multiplication, addition,
// division and square root in double precision and rounds the result once to binary32 (which
// gives exactly the bits of the float operation). The script's bits are the ones below, and the
// implementation reproduces them. Each value was also compared with the double-precision C
// library function: sine and cosine agree within 1e-7 on [-pi, pi] (2.4e-6 at x = 100 from the
// reduction), the arctangent within the 0.28 formula's known 4.5e-3, the arccosine within the
// cubic's 7e-5, and the exponential within 6e-4 relative (worst just below 1, where the series is cut off).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/ScalarMath.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t ScalarBits(float value) { return std::bit_cast<uint32_t>(value); }

struct Golden1 {
    float x;
    uint32_t bits;
};
struct Golden2 {
    float y;
    float x;
    uint32_t bits;
};

void ExpectGoldens(float (*function)(float), const Golden1* table, int count, const char* name) {
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(ScalarBits(function(table[i].x)), table[i].bits)
            << name << "(" << table[i].x << ") = " << function(table[i].x);
    }
}

TEST(ScalarMathTest, SinApproxGoldens) {
    const Golden1 table[] = {
        {0.0f, 0x00000000u},        {0.5f, 0x3EF57744u},   {1.0f, 0x3F576AA4u},
        {1.5707964f, 0x3F800000u},  {2.0f, 0x3F68C7B7u},   {3.0f, 0x3E1081C9u},
        {-2.5f, 0xBF193579u},       {3.1415927f, 0x00000000u},
        {-3.1415927f, 0x80000000u}, {3.2f, 0xBD6F19B0u},   {4.0f, 0xBF41BDCEu},
        {-4.0f, 0x3F41BDCEu},       {10.0f, 0xBF0B44F4u},  {100.0f, 0xBF01A156u},
    };
    ExpectGoldens(SinApprox, table, std::size(table), "SinApprox");
    // 4 reduces to 4 - 6.2831855, folds to the negative side.
    EXPECT_NEAR(SinApprox(4.0f), -0.7568f, 1e-4f);
}

TEST(ScalarMathTest, CosApproxGoldens) {
    const Golden1 table[] = {
        {0.0f, 0x3F800000u},        {0.5f, 0x3F60A940u},   {1.0f, 0x3F0A5140u},
        {1.5707964f, 0x00000000u},  {1.6707964f, 0xBDCC7578u},
        {2.0f, 0xBED51130u},        {3.0f, 0xBF7D7026u},   {-2.5f, 0xBF4D17BFu},
        {3.1415927f, 0xBF800000u},  {-3.1415927f, 0xBF800000u},
        {3.2f, 0xBF7F903Fu},        {4.0f, 0xBF275531u},   {-4.0f, 0xBF275531u},
        {10.0f, 0xBF56CD66u},       {100.0f, 0x3F5CC0D6u},
    };
    ExpectGoldens(CosApprox, table, std::size(table), "CosApprox");
    EXPECT_NEAR(CosApprox(1.5707964f + 0.1f), -0.0998f, 1e-4f);
    EXPECT_EQ(ScalarBits(TanApprox(1.0f)), ScalarBits(SinApprox(1.0f) / CosApprox(1.0f)));
}

TEST(ScalarMathTest, AtanApproxGoldens) {
    const Golden1 table[] = {
        {0.0f, 0x00000000u},  {0.25f, 0x3E7B98D8u}, {-0.25f, 0xBE7B98D8u}, {0.5f, 0x3EEF4098u},
        {1.0f, 0x3F480000u},  {-1.0f, 0xBF480000u}, {2.0f, 0x3F8D3FB5u},   {-3.0f, 0xBF9FAEC0u},
        {100.0f, 0x3FC7C82Fu}, {0.001f, 0x3A83126Du},
    };
    ExpectGoldens(AtanApprox, table, std::size(table), "AtanApprox");
    EXPECT_EQ(AtanApprox(kInf), 1.5707964f);
    EXPECT_EQ(AtanApprox(-kInf), -1.5707964f);
}

TEST(ScalarMathTest, Atan2ApproxGoldensCoverEveryBranch) {
    const Golden2 table[] = {
        // y == 0: pi when x < 0, else 0 (negative zero counts as zero).
        {0.0f, -1.0f, 0x40490FDBu},
        {0.0f, 0.0f, 0x00000000u},
        {0.0f, 1.0f, 0x00000000u},
        {-0.0f, -1.0f, 0x40490FDBu},
        // |x / y| < 1e-5: +-pi/2 by the sign of y.
        {1.0f, 0.0f, 0x3FC90FDBu},
        {-1.0f, 0.0f, 0xBFC90FDBu},
        {1.0f, 1e-06f, 0x3FC90FDBu},
        {-2.0f, 1e-05f, 0xBFC90FDBu},
        // x < 0, y >= 0: pi - AtanApprox (-y / x).
        {1.0f, -1.0f, 0x40170FDBu},
        {0.5f, -2.0f, 0x4039564Eu},
        // x < 0, y < 0: -pi - AtanApprox (-y / x).
        {-1.0f, -1.0f, 0xC0170FDBu},
        {-0.5f, -2.0f, 0xC039564Eu},
        {-3.0f, -4.0f, 0xC01F97E0u},
        // x > 0: AtanApprox (y / x).
        {1.0f, 1.0f, 0x3F480000u},
        {-1.0f, 2.0f, 0xBEEF4098u},
        {3.0f, 4.0f, 0x3F25DFEEu},
    };
    for (const Golden2& g : table) {
        EXPECT_EQ(ScalarBits(Atan2Approx(g.y, g.x)), g.bits) << "Atan2Approx(" << g.y << ", " << g.x << ")";
    }
    EXPECT_EQ(Atan2Approx(0.0f, -1.0f), 3.1415927f);
    EXPECT_EQ(Atan2Approx(1.0f, 0.0f), 1.5707964f);
}

TEST(ScalarMathTest, AcosApproxGoldensAndClamp) {
    const Golden1 table[] = {
        {-1.0f, 0x40490FDBu}, {-0.5f, 0x40060B54u}, {0.0f, 0x3FC90DA4u},  {0.5f, 0x3F86090Eu},
        {0.9999f, 0x3C67B703u}, {1.0f, 0x00000000u}, {1.5f, 0x00000000u}, {-2.0f, 0x40490FDBu},
    };
    ExpectGoldens(AcosApprox, table, std::size(table), "AcosApprox");
    // Arguments a rounding step outside [-1, 1] (a dot product of unit vectors) stay defined.
    EXPECT_EQ(AcosApprox(1.0000001f), 0.0f);
    EXPECT_EQ(AcosApprox(-1.0000001f), 3.1415927f);
    EXPECT_EQ(AcosApprox(kInf), 0.0f);
}

TEST(ScalarMathTest, FastExpGoldens) {
    const Golden1 table[] = {
        {0.0f, 0x3F800000u},   {-1.0f, 0x3EBC5AB2u}, {1.0f, 0x402DF854u},  {0.5f, 0x3FD30888u},
        {-0.5f, 0x3F1B4444u},  {-0.75f, 0x3EF1BCCCu}, {-0.76f, 0x3EEF7A90u}, {0.999f, 0x402DB184u},
        {1.5f, 0x408F6979u},   {3.0f, 0x41A0AF2Eu},  {5.0f, 0x431469C4u},  {10.0f, 0x46AC14EFu},
        {20.0f, 0x4DE75845u},  {40.0f, 0x5C511069u}, {70.0f, 0x71FDFE8Fu}, {88.0f, 0x7EF882B7u},
        {89.0f, 0x7F800000u},  {-20.0f, 0x310DA432u}, {-87.0f, 0x00B33687u}, {-100.0f, 0x00000000u},
        {127.9f, 0x7F800000u},
    };
    ExpectGoldens(FastExp, table, std::size(table), "FastExp");
    EXPECT_EQ(FastExp(0.0f), 1.0f);
    EXPECT_EQ(ScalarBits(FastExp(-1.0f)), ScalarBits(1.0f / FastExp(1.0f)));
}

TEST(ScalarMathTest, FastExpTerminatesAndSaturates) {
    EXPECT_EQ(FastExp(kInf), kInf);
    EXPECT_EQ(FastExp(1e30f), kInf);
    EXPECT_EQ(FastExp(128.0f), kInf);
    EXPECT_EQ(FastExp(std::numeric_limits<float>::max()), kInf);
    EXPECT_EQ(FastExp(-kInf), 0.0f);
    EXPECT_EQ(FastExp(-1e30f), 0.0f);
    EXPECT_TRUE(std::isnan(FastExp(std::numeric_limits<float>::quiet_NaN())));
}

TEST(ScalarMathTest, ApproximationsStayCloseOverASweep) {
    float worstSin = 0.0f, worstCos = 0.0f, worstAtan2 = 0.0f, worstAcos = 0.0f, worstExp = 0.0f;
    for (int i = -4000; i <= 4000; ++i) {
        const float x = static_cast<float>(i) * 0.005f;  // [-20, 20]
        worstSin = std::max(worstSin, std::fabs(SinApprox(x) - std::sin(x)));
        worstCos = std::max(worstCos, std::fabs(CosApprox(x) - std::cos(x)));
        const float angle = static_cast<float>(i) * 0.00078f;  // [-3.12, 3.12]
        const float dy = std::sin(angle), dx = std::cos(angle);
        worstAtan2 = std::max(worstAtan2, std::fabs(Atan2Approx(dy, dx) - std::atan2(dy, dx)));
        const float c = static_cast<float>(i) / 4000.0f;
        worstAcos = std::max(worstAcos, std::fabs(AcosApprox(c) - std::acos(c)));
        const float e = static_cast<float>(i) * 0.02f;  // [-80, 80]
        worstExp = std::max(worstExp, std::fabs(FastExp(e) - std::exp(e)) / std::exp(e));
    }
    EXPECT_LT(worstSin, 1e-6f);
    EXPECT_LT(worstCos, 1e-6f);
    EXPECT_LT(worstAtan2, 5e-3f);
    EXPECT_LT(worstAcos, 1e-4f);
    EXPECT_LT(worstExp, 6e-4f);
}

TEST(ScalarMathTest, SmallHelpers) {
    EXPECT_EQ(FabsF(-2.5f), 2.5f);
    EXPECT_EQ(FabsF(3.0f), 3.0f);
    EXPECT_EQ(MinF(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(MaxF(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(ClampF(5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(ClampF(-5.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(ClampF(0.5f, 0.0f, 1.0f), 0.5f);
    // The lower bound is applied last, so it wins over a smaller upper bound.
    EXPECT_EQ(ClampF(0.5f, 2.0f, 1.0f), 2.0f);
}

TEST(ScalarMathTest, LibraryWrappersGiveTheLibraryValue) {
    EXPECT_EQ(LibAsin(0.5f), static_cast<float>(std::asin(0.5)));
    EXPECT_EQ(LibAcos(-0.25f), static_cast<float>(std::acos(-0.25)));
    EXPECT_EQ(LibExp(2.0f), static_cast<float>(std::exp(2.0)));
    EXPECT_EQ(LibAtan2(-1.0f, -1.0f), static_cast<float>(std::atan2(-1.0, -1.0)));
    EXPECT_EQ(SqrtF(2.0f), std::sqrt(2.0f));
}

}  // namespace
