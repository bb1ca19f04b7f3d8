// A frame of 50,000 draw entries per key shape (uniform, skewed, hot key): the draw list's
// reserve and flatten, with its key ranges settled by three earlier frames, beside std::sort of
// the same entries into the same flat output, in one run. Each benchmark reports "ns/entry";
// the draw list also reports how many entries it dropped (what still differs from the sort).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "BenchRatio.h"
#include "render/DrawList.h"
#include "render/kit/DrawKeys.h"

namespace {

// Both benchmarks handle this many entries an iteration, which keeps their "ns/entry" figures
// comparable.
constexpr std::uint32_t kEntries = 50000;

// The benchmark's argument is cast unchecked, so the numeric order of KeyShape must agree with
// DenseRange(0, 2) and with the uniform, skewed and hot key labels in main.
render_kit::KeyShape Shape(const benchmark::State& state) {
    return static_cast<render_kit::KeyShape>(state.range(0));
}

std::vector<DrawPart> Parts(render_kit::KeyShape shape) {
    std::vector<DrawPart> parts;
    for (std::uint64_t key : render_kit::MakeDrawKeys(shape, kEntries, 11)) parts.push_back(DrawPart{key, nullptr});
    return parts;
}

// The loop variable has to stay a reference: AddPart gets the address of the element in parts,
// where a copy would give it the address of a local that ends with each pass.
void Fill(DrawList& list, const std::vector<DrawPart>& parts) {
    list.BeginFrame();
    for (const DrawPart& part : parts) list.AddPart(&part, nullptr);
}

void BM_DrawListReserveFlatten(benchmark::State& state) {
    const std::vector<DrawPart> parts = Parts(Shape(state));
    DrawList list;
    if (!list.Init()) {
        state.SkipWithError("no memory for the list");
        return;
    }
    std::uint32_t count = 0;
    // These frames run before the state loop, so they are not timed, and they use the same parts
    // as the timed frames.
    for (int frame = 0; frame < 3; ++frame) {
        Fill(list, parts);
        list.Flatten(&count);
    }
    for (auto _ : state) {
        Fill(list, parts);
        const FlatEntry* flat = list.Flatten(&count);
        benchmark::DoNotOptimize(flat);
    }
    state.SetLabel(render_kit::KeyShapeName(Shape(state)));
    // The rate is entries per second and kInvert turns it into seconds per entry. At 500 us an
    // iteration, 50,000 / 0.0005 s is 1e8 a second, inverted 1e-8 s, or 10 ns.
    state.counters["ns/entry"] = benchmark::Counter(
        static_cast<double>(kEntries) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // count is from the last Flatten alone: 49,990 entries out would report 10. The subtraction is
    // unsigned, so it relies on count not exceeding kEntries.
    state.counters["dropped"] = static_cast<double>(kEntries - count);
}
BENCHMARK(BM_DrawListReserveFlatten)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_StdSort(benchmark::State& state) {
    const std::vector<DrawPart> parts = Parts(Shape(state));
    std::vector<DrawEntry> entries(kEntries);
    std::vector<FlatEntry> flat(kEntries);
    for (auto _ : state) {
        // Refilled inside the timed loop because the sort leaves entries in order; without this,
        // later iterations would sort sorted input.
        for (std::uint32_t i = 0; i < kEntries; ++i) entries[i] = DrawEntry{&parts[i], nullptr, parts[i].key};
        std::sort(entries.begin(), entries.end(), [](const DrawEntry& a, const DrawEntry& b) { return a.key < b.key; });
        for (std::uint32_t i = 0; i < kEntries; ++i) flat[i] = FlatEntry{entries[i].part, entries[i].owner};
        benchmark::DoNotOptimize(flat.data());
    }
    state.SetLabel(render_kit::KeyShapeName(Shape(state)));
    state.counters["ns/entry"] = benchmark::Counter(
        static_cast<double>(kEntries) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The arguments become the "/0" to "/2" suffixes that main looks up by name.
BENCHMARK(BM_StdSort)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        const char* const differs =
            "the draw list reserves each entry's place by its key's range and flattens the ranges in key order; "
            "std::sort compares the entries themselves";
        // The first time is divided by the second, so 400 us against 500 us gives 0.8 and meets
        // the target.
        r.Ratio("draw list, uniform keys", "BM_DrawListReserveFlatten/0", "BM_StdSort/0", benchratio::AtMost(1.0),
                differs);
        r.Ratio("draw list, skewed keys", "BM_DrawListReserveFlatten/1", "BM_StdSort/1", benchratio::AtMost(1.0),
                differs);
        r.Ratio("draw list, one hot key", "BM_DrawListReserveFlatten/2", "BM_StdSort/2", benchratio::AtMost(1.0),
                differs);
    });
}
