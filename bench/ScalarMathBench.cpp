// The game's scalar approximations against the C library's float functions, in one run.
// Each benchmark reports the time per call and the largest absolute error (relative for the
// exponential) over a dense sweep, measured against the double-precision library function.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchRatio.h"
#include "core/ScalarMath.h"

namespace {

// Inputs per timed pass. Report multiplies the iteration count by this, so both input loops must
// make exactly kBatch calls per iteration.
constexpr int kBatch = 1024;
constexpr int kSweep = 200001;

// Since 617 and 1024 share no factor, a batch of kBatch takes each grid point once: k runs 0, 617,
// 210, 827 and so on. The count must be at least 2, because the spacing divides by count - 1.
std::vector<float> Spread(float lo, float hi, int count) {
    std::vector<float> values(count);
    for (int i = 0; i < count; ++i) {
        // A fixed stride that visits the range out of order, so branches are not predictable.
        const int k = static_cast<int>((static_cast<long long>(i) * 617) % count);
        values[i] = lo + (hi - lo) * static_cast<float>(k) / static_cast<float>(count - 1);
    }
    return values;
}

// With relative set, the reference must not reach zero anywhere in the range. The exponential
// meets this; sine, cosine and arccosine have zeros in their ranges, so they use the absolute
// error.
template <class F, class R>
double LargestError(F function, R reference, float lo, float hi, bool relative) {
    double worst = 0.0;
    for (int i = 0; i < kSweep; ++i) {
        const float x = lo + (hi - lo) * static_cast<float>(i) / static_cast<float>(kSweep - 1);
        // The reference gets the already rounded float, so rounding of the grid point does not
        // count as error of the function.
        const double want = reference(static_cast<double>(x));
        double error = std::fabs(static_cast<double>(function(x)) - want);
        if (relative) {
            error /= std::fabs(want);
        }
        worst = error > worst ? error : worst;
    }
    return worst;
}

// Call after the timing loop, when the iteration count is final. The inverted rate is elapsed time
// over calls: 1000 iterations in 2 ms are 1,024,000 calls, about 1.95 ns each.
void Report(benchmark::State& state, double error) {
    // Seconds per call, shown with an SI prefix (e.g. "3.5ns").
    state.counters["per_call"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["max_error"] = error;
}

// The inputs are built before the timed loop and the error sweep runs after it, so neither adds to
// the time.
template <class F, class R>
void RunUnary(benchmark::State& state, F function, R reference, float lo, float hi, bool relative) {
    const std::vector<float> inputs = Spread(lo, hi, kBatch);
    for (auto _ : state) {
        for (float x : inputs) {
            benchmark::DoNotOptimize(function(x));
        }
    }
    Report(state, LargestError(function, reference, lo, hi, relative));
}

// std::sin and its siblings are overloaded, so a template argument could not be deduced from the
// bare name; each wrapper picks the double version.
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Acos(double x) { return std::acos(x); }
double Exp(double x) { return std::exp(x); }
float SinF(float x) { return sinf(x); }
float CosF(float x) { return cosf(x); }
float AcosF(float x) { return acosf(x); }
float ExpF(float x) { return expf(x); }

// Sine and cosine over [-20, 20], which also exercises the range reduction.
void BM_SinApprox(benchmark::State& s) { RunUnary(s, SinApprox, Sin, -20.0f, 20.0f, false); }
void BM_sinf(benchmark::State& s) { RunUnary(s, SinF, Sin, -20.0f, 20.0f, false); }
void BM_CosApprox(benchmark::State& s) { RunUnary(s, CosApprox, Cos, -20.0f, 20.0f, false); }
void BM_cosf(benchmark::State& s) { RunUnary(s, CosF, Cos, -20.0f, 20.0f, false); }
void BM_AcosApprox(benchmark::State& s) { RunUnary(s, AcosApprox, Acos, -1.0f, 1.0f, false); }
void BM_acosf(benchmark::State& s) { RunUnary(s, AcosF, Acos, -1.0f, 1.0f, false); }
// Between -80 and 80 the exponential spans roughly 1e-35 to 1e34, so an absolute error would
// reflect only the top end.
void BM_FastExp(benchmark::State& s) { RunUnary(s, FastExp, Exp, -80.0f, 80.0f, true); }
void BM_expf(benchmark::State& s) { RunUnary(s, ExpF, Exp, -80.0f, 80.0f, true); }

// atan2 over directions all around the circle at several radii.
template <class F>
void RunAtan2(benchmark::State& state, F function) {
    const std::vector<float> angles = Spread(-3.14f, 3.14f, kBatch);
    std::vector<float> ys(kBatch), xs(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        // Radii cycle from 0.5 to 6.5. They vary the size of the arguments but not the expected
        // angle.
        const float radius = 0.5f + static_cast<float>(i % 7);
        ys[i] = radius * std::sin(angles[i]);
        xs[i] = radius * std::cos(angles[i]);
    }
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(function(ys[i], xs[i]));
        }
    }
    double worst = 0.0;
    for (int i = 0; i < kSweep; ++i) {
        // The sweep stops just short of pi on both sides, since atan2 jumps by two pi there and a
        // tiny rounding difference could count as a huge error.
        const double angle = -3.14159 + 6.28318 * static_cast<double>(i) / (kSweep - 1);
        const float y = static_cast<float>(std::sin(angle)), x = static_cast<float>(std::cos(angle));
        const double error = std::fabs(static_cast<double>(function(y, x)) -
                                       std::atan2(static_cast<double>(y), static_cast<double>(x)));
        worst = error > worst ? error : worst;
    }
    Report(state, worst);
}

float Atan2F(float y, float x) { return atan2f(y, x); }
void BM_Atan2Approx(benchmark::State& s) { RunAtan2(s, Atan2Approx); }
void BM_atan2f(benchmark::State& s) { RunAtan2(s, Atan2F); }

// The registered function names are the strings main passes to Ratio, so rename both together.
BENCHMARK(BM_SinApprox);
BENCHMARK(BM_sinf);
BENCHMARK(BM_CosApprox);
BENCHMARK(BM_cosf);
BENCHMARK(BM_Atan2Approx);
BENCHMARK(BM_atan2f);
BENCHMARK(BM_AcosApprox);
BENCHMARK(BM_acosf);
BENCHMARK(BM_FastExp);
BENCHMARK(BM_expf);

}  // namespace

// Only the times are judged, each approximation having to be no slower than its library
// counterpart; max_error is reported as a counter without a limit.
int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        const char* const differs =
            "the approximation's range reduction and polynomial cost more than the C library's table-driven "
            "float function on this machine";
        r.Ratio("SinApprox", "BM_SinApprox", "BM_sinf", benchratio::AtMost(1.0), differs);
        r.Ratio("CosApprox", "BM_CosApprox", "BM_cosf", benchratio::AtMost(1.0), differs);
        r.Ratio("Atan2Approx", "BM_Atan2Approx", "BM_atan2f", benchratio::AtMost(1.0), differs);
        r.Ratio("AcosApprox", "BM_AcosApprox", "BM_acosf", benchratio::AtMost(1.0), differs);
        r.Ratio("FastExp", "BM_FastExp", "BM_expf", benchratio::AtMost(1.0), differs);
    });
}
