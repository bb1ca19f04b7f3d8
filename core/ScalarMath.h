#pragma once
// Scalar maths for the simulation: the game's own polynomial approximations of sine, cosine,
// arctangent, arccosine and the exponential (used instead of the C library so that every
// subsystem computes the same bits), the small float helpers, and the one seam through which
// simulation code reaches the C library's asin, acos, exp, atan2 and sqrt.
#include <cmath>

inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = 1.5707964f;
inline constexpr float kTwoPi = 6.2831855f;

// x when x > 0, otherwise -x.
constexpr float FabsF(float x) { return x > 0.0f ? x : -x; }
// a when a < b, otherwise b.
constexpr float MinF(float a, float b) { return a < b ? a : b; }
// a when a > b, otherwise b.
constexpr float MaxF(float a, float b) { return a > b ? a : b; }
// Upper bound first, then the lower one: lo wins when lo > hi.
constexpr float ClampF(float x, float lo, float hi) {
    const float t = hi < x ? hi : x;
    return lo > t ? lo : t;
}

// Sine by its Taylor series to the 13th power after reduction to [-pi, pi) (only when
// x * x > 9.869605) and folding at +-pi/2.
float SinApprox(float x);
// Cosine by its Taylor series to the 12th power with the same reduction.
float CosApprox(float x);
// SinApprox (x) / CosApprox (x).
float TanApprox(float x);
// x / (1 + 0.28 x^2), folded through 1/x above 1.
float AtanApprox(float x);
// Quadrant-corrected AtanApprox (y / x). y == 0 gives pi for x < 0, else 0; |x / y| < 1e-5
// gives +-pi/2 by the sign of y.
float Atan2Approx(float y, float x);
// sqrt(1 - |x|) times a cubic, mirrored as pi minus the value for x < 0. The argument is
// clamped to [-1, 1] first, so rounding just outside the range never yields NaN.
float AcosApprox(float x);
// e^x: a fifth-order series on [-0.75, 1), 1 / e^-x below, reduction by e^1 ... e^64 above.
// Evaluated without recursion; from 128 on (where the reduction can only overflow) it answers
// +inf, and 0 from -128 down, so infinities and huge arguments terminate. NaN stays NaN.
float FastExp(float x);

// The C library's functions, for the few simulation formulas that need the exact value. Every
// caller goes through these so the implementation can be pinned down in one place. Each is
// evaluated in double precision and rounded once to float.
float LibAsin(float x);
float LibAcos(float x);
float LibExp(float x);
float LibAtan2(float y, float x);
// IEEE square root: correctly rounded on every conforming machine.
inline float SqrtF(float x) { return std::sqrt(x); }
