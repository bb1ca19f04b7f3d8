/*
 * Evaluates short formulas in float after bringing the argument into a small range where they are
 * accurate, then undoes the reduction by a sign, a mirror or a factor. Sine and cosine share one
 * reduction, and the tangent divides the two. Float rounding depends on the order of operations,
 * so regrouping a formula can change the result's bits. The Lib functions instead call the C
 * library in double precision.
 */
#include "core/ScalarMath.h"

#include <limits>

namespace {

// Shared range reduction and folding of the sine and cosine. Answers the folded argument and
// sets the signs the two series take.
float ReduceAndFold(float x, float& sineSign, float& cosineSign) {
    if (x * x > 9.869605f) {
        // 9.869605 is pi squared, so this runs only for |x| above pi. For x = 4 the floor is 1 and
        // x becomes -2.2831855; the lower fold then gives 0.8584072 with both signs negative.
        x = x - std::floor((x + 3.1415927f) * 0.15915494f) * 6.2831855f;
    }
    sineSign = 1.0f;
    cosineSign = 1.0f;
    if (x > 1.5707964f) {
        cosineSign = -1.0f;
        return 3.1415927f - x;
    }
    if (x < -1.5707964f) {
        sineSign = -1.0f;
        cosineSign = -1.0f;
        return x + 3.1415927f;
    }
    return x;
}

}  // namespace

float SinApprox(float x) {
    float s;
    float unused;
    const float folded = ReduceAndFold(x, s, unused);
    const float c = folded * folded;
    // The series in nested form: each constant is the reciprocal of two neighbouring factorial
    // factors, from 1 / (12 x 13) down to 1 / (2 x 3), and the alternating 1 carries the signs.
    float t = c * 0.0064102565f - 1.0f;
    t = t * c * 0.009090909f + 1.0f;
    t = t * c * 0.013888889f - 1.0f;
    t = t * c * 0.023809524f + 1.0f;
    t = t * c * 0.05f - 1.0f;
    t = t * c * 0.16666667f + 1.0f;
    return t * s * folded;
}

float CosApprox(float x) {
    float unused;
    float s;
    const float folded = ReduceAndFold(x, unused, s);
    const float c = folded * folded;
    float t = c * 0.007575758f - 1.0f;
    t = t * c * 0.011111111f + 1.0f;
    t = t * c * 0.017857144f - 1.0f;
    t = t * c * 0.033333335f + 1.0f;
    t = t * c * 0.083333336f - 1.0f;
    t = t * c * 0.5f + 1.0f;
    return t * s;
}

float TanApprox(float x) { return SinApprox(x) / CosApprox(x); }

float AtanApprox(float x) {
    const float sign = x < 0.0f ? -1.0f : 1.0f;
    const float a = std::fabs(x);
    const float u = a > 1.0f ? 1.0f / a : a;
    float r = u / (1.0f + 0.28f * (u * u));
    // Above 1, atan(a) = pi/2 - atan(1/a): for 2, u = 0.5, r = 0.4673 and the answer is 1.1035.
    if (a > 1.0f) {
        r = 1.5707964f - r;
    }
    return sign * r;
}

float Atan2Approx(float y, float x) {
    // Tested first, so that x / y below never divides by zero; the test after it likewise catches
    // x = 0 before y / x.
    if (y == 0.0f) {
        return x < 0.0f ? 3.1415927f : 0.0f;
    }
    if (FabsF(x / y) < 0.00001f) {
        return y > 0.0f ? 1.5707964f : -1.5707964f;
    }
    if (x < 0.0f) {
        const float r = AtanApprox(-y / x);
        return y >= 0.0f ? 3.1415927f - r : -3.1415927f - r;
    }
    return AtanApprox(y / x);
}

float AcosApprox(float x) {
    x = ClampF(x, -1.0f, 1.0f);
    if (x >= 0.0f) {
        return SqrtF(1.0f - x) * (((-0.0187293f * x + 0.074261f) * x - 0.2121144f) * x + 1.5707288f);
    }
    const float a = -x;
    return 3.1415927f -
           SqrtF(1.0f - a) * (((-0.0187293f * a + 0.074261f) * a - 0.2121144f) * a + 1.5707288f);
}

float FastExp(float x) {
    if (x != x) {
        return x;
    }
    const bool reciprocal = x < -0.75f;
    if (reciprocal) {
        x = -x;
    }
    if (x >= 128.0f) {
        // Two reductions by e^64 overflow whatever the rest gives: the value is +inf.
        return reciprocal ? 0.0f : std::numeric_limits<float>::infinity();
    }
    // Peel off the reduction factors largest first; below 128 each band is taken at most once.
    // They are applied innermost first, as the nested definition would.
    float factors[8];
    int count = 0;
    // For 5.5 the bands 4 and 1 are taken, leaving 0.5; the series gives about 1.6487, times
    // 2.7182817, then 54.59815, about 244.7. The product can still overflow to +inf below 128,
    // from about 88.7 up.
    while (x >= 1.0f && count < 8) {
        if (x >= 64.0f) {
            x = x - 64.0f;
            factors[count++] = 6.235149e27f;
        } else if (x >= 32.0f) {
            x = x - 32.0f;
            factors[count++] = 7.896296e13f;
        } else if (x >= 16.0f) {
            x = x - 16.0f;
            factors[count++] = 8886111.0f;
        } else if (x >= 8.0f) {
            x = x - 8.0f;
            factors[count++] = 2980.958f;
        } else if (x >= 4.0f) {
            x = x - 4.0f;
            factors[count++] = 54.59815f;
        } else if (x >= 2.0f) {
            x = x - 2.0f;
            factors[count++] = 7.389056f;
        } else {
            x = x - 1.0f;
            factors[count++] = 2.7182817f;
        }
    }
    float r = x * (x * (x * (x * (x * 0.008333333f + 0.04166667f) + 0.1666667f) + 0.5f) + 1.0f) + 1.0f;
    while (count > 0) {
        r = r * factors[--count];
    }
    return reciprocal ? 1.0f / r : r;
}

// Outside [-1, 1] this and LibAcos answer NaN, unlike AcosApprox, which clamps.
float LibAsin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
float LibAcos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
float LibExp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
float LibAtan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
