#pragma once
// Ratios between the benchmarks of one run, taken from what the run reports: with repetitions
// the "mean" aggregate of each benchmark, without them the mean of its plain runs. Other
// aggregates (median, stddev, cv) are never read, so a ratio means the same with and without
// --benchmark_repetitions. Times are the thread's CPU seconds (on a shared machine the wall
// clock counts other programs' time), manual times too (ThreadSeconds). Every ratio is printed
// with its target and, where the target is missed, "STILL DIFFERS" and what still differs.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

// The calling thread's CPU time in seconds. A reading costs microseconds on a virtual machine:
// time whole batches with it, never a single short call.
inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The CPU time a reading of ThreadSeconds adds to the span it ends (what two readings straight
// after each other measure, the median of many): taken off spans timed one call at a time.
inline double ThreadClockCost() {
    static const double cost = [] {
        std::vector<double> spans(2001);
        for (double& span : spans) {
            const double a = ThreadSeconds();
            span = ThreadSeconds() - a;
        }
        std::nth_element(spans.begin(), spans.begin() + 1000, spans.end());
        return spans[1000];
    }();
    return cost;
}

// What a ratio (or a figure) is held to: at most or at least value, in unit ("x" for ratios).
struct Target {
    bool atMost = true;
    double value = 1.0;
    const char* unit = "x";
    bool Met(double x) const { return atMost ? x <= value : x >= value; }
};
inline Target AtMost(double value, const char* unit = "x") { return {true, value, unit}; }
inline Target AtLeast(double value, const char* unit = "x") { return {false, value, unit}; }

// Ends a figure's line with its target and whether it is met; where it is not, "STILL DIFFERS"
// and what still differs. Returns whether it is met.
inline bool Verdict(double x, Target target, const std::string& differs) {
    const bool met = target.Met(x);
    std::printf(", target %s %g%s: %s%s\n", target.atMost ? "at most" : "at least", target.value, target.unit,
                met ? "met" : "STILL DIFFERS: ", met ? "" : differs.c_str());
    return met;
}

// "label: 1.23 us, target at most 2 us: met" for a figure of its own (a share, a time).
inline bool Judge(const std::string& label, double x, const char* format, Target target, const std::string& differs) {
    std::printf("%s: ", label.c_str());
    std::printf(format, x);
    return Verdict(x, target, differs);
}

class Reporter : public benchmark::ConsoleReporter {
public:
    explicit Reporter(bool color = false) : ConsoleReporter(color ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            Figures& f = figures_[Key(run)];
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name != "mean") continue;
                f.meanSeconds = Seconds(run);
                f.hasMean = true;
                for (const auto& c : run.counters) f.meanCounters[c.first] = c.second.value;
            } else {
                f.sumSeconds += Seconds(run);
                for (const auto& c : run.counters) f.sumCounters[c.first] += c.second.value;
                ++f.runs;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // CPU (or manual) seconds per iteration of the named benchmark ("Name" or "Name/arg"), 0
    // when it did not run.
    double Seconds(const std::string& name) const {
        const auto it = figures_.find(name);
        if (it == figures_.end()) return 0.0;
        const Figures& f = it->second;
        return f.hasMean ? f.meanSeconds : (f.runs > 0 ? f.sumSeconds / f.runs : 0.0);
    }
    // A user counter of the named benchmark, from the same figures as Seconds; 0 when absent.
    double Counter(const std::string& name, const std::string& counter) const {
        const auto it = figures_.find(name);
        if (it == figures_.end()) return 0.0;
        const Figures& f = it->second;
        const auto& counters = f.hasMean ? f.meanCounters : f.sumCounters;
        const auto c = counters.find(counter);
        if (c == counters.end()) return 0.0;
        return f.hasMean ? c->second : (f.runs > 0 ? c->second / f.runs : 0.0);
    }
    bool Ran(const std::string& name) const { return Seconds(name) > 0.0; }

    // "label: a / b = 1.23x, target at most 2x: met" (or STILL DIFFERS and what differs) when
    // both ran; returns the ratio, 0 when either is missing (then says so).
    double Ratio(const std::string& label, const std::string& a, const std::string& b, Target target,
                 const std::string& differs) const {
        const double sa = Seconds(a), sb = Seconds(b);
        if (sa <= 0.0 || sb <= 0.0) {
            std::printf("%s: %s / %s not measured (a side did not run)\n", label.c_str(), a.c_str(), b.c_str());
            return 0.0;
        }
        std::printf("%s: %s / %s = %.2fx", label.c_str(), a.c_str(), b.c_str(), sa / sb);
        Verdict(sa / sb, target, differs);
        return sa / sb;
    }

private:
    struct Figures {
        double meanSeconds = 0.0, sumSeconds = 0.0;
        bool hasMean = false;
        int runs = 0;
        std::map<std::string, double> meanCounters, sumCounters;
    };
    static std::string Key(const Run& run) {
        return run.run_name.args.empty() ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
    }
    static double Seconds(const Run& run) {
        const bool manual = run.run_name.time_type.find("manual") != std::string::npos;
        return (manual ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) /
               benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    std::map<std::string, Figures> figures_;
};

// Seconds per call of f and of g on the thread's CPU clock, each the best of ten alternating
// batches of n calls (the machine is shared: the best batch is the least disturbed).
template <class F, class G>
void BestPerCall(int n, F f, G g, double* fSeconds, double* gSeconds) {
    auto batch = [n](auto&& call) {
        const double start = ThreadSeconds();
        for (int i = 0; i < n; ++i) call(i);
        return (ThreadSeconds() - start) / n;
    };
    *fSeconds = *gSeconds = 1e9;
    for (int round = 0; round < 10; ++round) {
        *fSeconds = std::min(*fSeconds, batch(f));
        *gSeconds = std::min(*gSeconds, batch(g));
    }
}

// A benchmark main: runs the selected benchmarks through the reporter, then `after` prints the
// ratios and comparisons from it.
// Colour only when asked for (--benchmark_color=true), as output is mostly kept in files.
inline int Main(int argc, char** argv, const std::function<void(const Reporter&)>& after) {
    bool color = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--benchmark_color=true" || arg == "--benchmark_color=yes") color = true;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ThreadClockCost();  // measured before anything is timed
    Reporter reporter(color);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    after(reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchratio
