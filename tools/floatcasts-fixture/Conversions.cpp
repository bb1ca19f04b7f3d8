// The float-cast scan's own check: each line marked "caught" holds one conversion of a kind the
// scan reports, and it must report exactly those lines (tools/floatcasts.sh runs it first).
#include <cmath>
#include <cstdint>

#include "core/WholeNumber.h"

namespace {

template <class Real>
int Truncated(Real v) {
    return v;  // caught: an implicit conversion in a template instantiated with a float
}

}  // namespace

int FloatCastsFixture(float f, double d, long double ld) {
    int sum = 0;
    sum += static_cast<int>(f);  // caught: an explicit cast
    sum += (int)d;               // caught: a C-style cast
    const int16_t narrow = ld;   // caught: an implicit conversion
    sum += narrow;
    sum += Truncated(f);
    int i = 0;
    i += f;  // caught: +=
    i -= d;  // caught: -=
    i *= f;  // caught: *=
    i /= d;  // caught: /=
    sum += i;
    sum += int(lround(d));       // caught: lround
    sum += int(lroundf(f));      // caught: lroundf
    sum += int(lroundl(ld));     // caught: lroundl
    sum += int(llround(d));      // caught: llround
    sum += int(llroundf(f));     // caught: llroundf
    sum += int(llroundl(ld));    // caught: llroundl
    sum += int(lrint(d));        // caught: lrint
    sum += int(lrintf(f));       // caught: lrintf
    sum += int(lrintl(ld));      // caught: lrintl
    sum += int(llrint(d));       // caught: llrint
    sum += int(llrintf(f));      // caught: llrintf
    sum += int(llrintl(ld));     // caught: llrintl
    sum += int(std::lround(f));  // caught: std::lround
    // The checked conversion is the one allowed.
    int whole = 0;
    if (WholePart(d, &whole)) sum += whole;
    return sum;
}
