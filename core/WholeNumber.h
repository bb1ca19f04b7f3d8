#pragma once
// The one conversion of a float to an integer. A NaN, an infinity, or a finite value whose whole
// part does not fit the integer (1e30 into 32 bits, a negative value into an unsigned) is refused
// rather than cast: that cast is undefined, on x86 gives the integer's lowest value, and data from
// files (missions, saves, configurations) reaches these conversions. Every layer above platform/
// converts through it; tools/floatcasts.sh fails the build on a cast that does not.
#include <cstdint>
#include <limits>
#include <type_traits>

// The whole part of v (toward zero, as a cast) in *out; false, with *out untouched, when it does
// not fit.
template <class Int, class Real>
constexpr bool WholePart(Real v, Int* out) {
    static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>, "a whole number");
    static_assert(std::is_floating_point_v<Real>, "from a float or a double");
    if constexpr (sizeof(Int) <= 4) {
        // A double holds both bounds, and one beyond, exactly.
        const double d = double(v);
        if (!(d > double(std::numeric_limits<Int>::min()) - 1.0 && d < double(std::numeric_limits<Int>::max()) + 1.0))
            return false;
    } else {
        // 2^63 (2^64 unsigned) is exact in a float and a double, and no value of either lies strictly
        // between -2^63 - 1 and -2^63.
        constexpr Real top = std::is_signed_v<Int> ? Real(9223372036854775808.0) : Real(18446744073709551616.0);
        constexpr Real bottom = std::is_signed_v<Int> ? -top : Real(-1.0);
        if (!(std::is_signed_v<Int> ? v >= bottom && v < top : v > bottom && v < top)) return false;
    }
    *out = static_cast<Int>(v);
    return true;
}

// The whole part of v, or fallback when it does not fit.
template <class Int, class Real>
constexpr Int WholePartOr(Real v, Int fallback) {
    WholePart(v, &fallback);
    return fallback;
}
