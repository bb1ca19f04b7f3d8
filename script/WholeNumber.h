#pragma once
// Floats from mission data turned into whole numbers. A NaN, or a value whose whole part does not
// fit the integer, is refused rather than cast: that cast is undefined and on x86 gives the
// integer's lowest value, which then flows on as a count, a segment or an interval.
#include <cstdint>
#include <limits>
#include <type_traits>

// The whole part of v (toward zero) in *out; false, with *out untouched, when it does not fit.
template <class Int>
bool WholePart(float v, Int* out) {
    static_assert(std::is_integral_v<Int> && sizeof(Int) <= 4, "a double holds every bound exactly");
    const double d = v;
    if (!(d > double(std::numeric_limits<Int>::min()) - 1.0 && d < double(std::numeric_limits<Int>::max()) + 1.0))
        return false;
    *out = static_cast<Int>(v);
    return true;
}

// WholePart for a node's property; a refused value leaves *out at its default and is logged with
// the node and the property's name.
bool PropertyWholePart(float v, int32_t* out, const char* node, const char* property);
