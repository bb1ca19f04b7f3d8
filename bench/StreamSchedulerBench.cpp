// The stream scheduler's per-tick work on a full city: a 15 x 15 grid in 9 super-regions, 16
// interiors with companions, all 28 keyed requests taken and three regions moving across the
// grid. BM_Update is one whole Update (deadline rebuild from every region, queue rebuild,
// interior scan, slot activation, loading step) per iteration; the target is under 1% of a
// 1/120 s tick. BM_QueueRebuild is the queue rebuild alone (sorted insertion behind the
// whole-city request) and BM_StableSort orders the same requests with std::stable_sort by
// (deadline, estimate), both on a city of their own held after 3,000 ticks, so that the queue
// does not depend on how long BM_Update ran; the target is the rebuild within 2x of the sort.
// The run prints the ratio, how many requests were queued and at how many places the two
// orders differ (only among equal keys, where the rebuild puts the later inserted first and the
// sort keeps array order). The rebuild also walks every region's cell block and interiors again to gather the
// requests, which the sort is given ready-made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "tests/world/StreamFakes.h"
#include "world/StreamRegion.h"
#include "world/StreamScheduler.h"

namespace {

struct City {
    City() {
        world.choice.city = 5;
        source.cells = 225;
        source.cellMap.assign(225, 0);
        for (int j = 0; j < 15; ++j)
            for (int i = 0; i < 15; ++i) source.cellMap[i + j * 15] = static_cast<uint8_t>(1 + i / 5 + (j / 5) * 3);
        for (int k = 0; k < 16; ++k)
            source.interiors.push_back(MakeInterior(-3000.0f + 400.0f * float(k), 1500.0f - 200.0f * float(k % 8),
                                                    30.0f + 5.0f * float(k % 4), k % 2 ? 1.0f : 0.0f));
        scheduler.ConfigureWith(&source, "city.vkc", 7, 4);
        world.SetSeconds(1.0f);
        for (int k = 0; k < StreamScheduler::kKeys; ++k) scheduler.RequestDeadline(k, 2.0f + 0.25f * float(k));
        const float z[3] = {2400.0f, 0.0f, -2400.0f};
        for (int r = 0; r < 3; ++r) regions[r].RegisterWith(&scheduler, -3400.0f, z[r], 40.0f, r == 0);
    }
    void Step() {
        step = (step + 1) % 20000;
        const float x = -3400.0f + 0.34f * float(step);
        const float z[3] = {2400.0f, 0.0f, -2400.0f};
        for (int r = 0; r < 3; ++r) regions[r].SetTarget(x + 300.0f * float(r), z[r] + 0.05f * float((r - 1) * step));
        world.clock.AddTick();
    }
    // The clock and level choice services are the last built city's: each city puts its own
    // back before it is used.
    void Install() {
        ServiceTable::Set(ServiceId::GameClock, &world.clock);
        ServiceTable::Set(ServiceId::LevelSetup, &world.choice);
    }
    StreamWorld world;
    FakeSource source;
    StreamScheduler scheduler;
    StreamRegion regions[3];
    int step = 0;
};

// The city BM_Update moves on.
City& TheCity() {
    static City city;
    city.Install();
    return city;
}

// A city of its own moved a fixed number of ticks and then held: the queue the rebuild and the
// sort order is the same however long BM_Update ran before them.
constexpr int kHeldTicks = 3000;
City& HeldCity() {
    static City& city = *[] {
        static City held;
        for (int i = 0; i < kHeldTicks; ++i) {
            held.Step();
            held.scheduler.Update();
        }
        return &held;
    }();
    city.Install();
    return city;
}

// The queued requests in array order, as the sort receives them.
std::vector<const StreamRequest*> Queued(StreamScheduler& s) {
    std::vector<const StreamRequest*> queued;
    for (const StreamRequest* r = s.QueueHead(); r; r = s.QueueNext(r)) queued.push_back(r);
    std::vector<const StreamRequest*> inArrayOrder;
    auto add = [&](const StreamRequest& r) {
        if (std::find(queued.begin(), queued.end(), &r) != queued.end()) inArrayOrder.push_back(&r);
    };
    add(s.WholeCityRequest());
    for (int j = 0; j < 15; ++j)
        for (int i = 0; i < 15; ++i) add(s.CellRequest(i, j));
    for (int b = 0; b < 16; ++b) add(s.SuperRegionRequest(b));
    for (int k = 0; k < 16; ++k) add(s.InteriorRequest(k));
    for (int k = 0; k < 16; ++k) add(s.CompanionRequest(k));
    for (int k = 0; k < StreamScheduler::kKeys; ++k) add(s.KeyedRequest(k));
    return inArrayOrder;
}

void SortLikeTheQueue(std::vector<const StreamRequest*>& v, const StreamRequest* whole) {
    std::stable_sort(v.begin(), v.end(), [whole](const StreamRequest* a, const StreamRequest* b) {
        if (a == whole || b == whole) return a == whole && b != whole;
        if (a->deadline != b->deadline) return a->deadline < b->deadline;
        return a->Estimate() < b->Estimate();
    });
}

void BM_Update(benchmark::State& state) {
    City& city = TheCity();
    for (auto _ : state) {
        city.Step();
        benchmark::DoNotOptimize(city.scheduler.Update());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ns_per_update"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate |
                                                                                         benchmark::Counter::kInvert);
}

// Deadlines of one moment, rebuilt into the queue again and again.
void BM_QueueRebuild(benchmark::State& state) {
    City& city = HeldCity();
    for (auto _ : state) {
        city.scheduler.RebuildQueue();
        benchmark::DoNotOptimize(city.scheduler.QueueHead());
    }
    state.counters["queued"] = double(Queued(city.scheduler).size());
}

void BM_StableSort(benchmark::State& state) {
    City& city = HeldCity();
    const std::vector<const StreamRequest*> requests = Queued(city.scheduler);
    std::vector<const StreamRequest*> v;
    v.reserve(requests.size());
    for (auto _ : state) {
        v.assign(requests.begin(), requests.end());
        SortLikeTheQueue(v, &city.scheduler.WholeCityRequest());
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["queued"] = double(requests.size());
}

BENCHMARK(BM_Update);
BENCHMARK(BM_QueueRebuild);
BENCHMARK(BM_StableSort);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        City& city = HeldCity();
        city.scheduler.RebuildQueue();
        std::vector<const StreamRequest*> sorted = Queued(city.scheduler);
        SortLikeTheQueue(sorted, &city.scheduler.WholeCityRequest());
        int differ = 0, keyDiffer = 0, at = 0;
        for (const StreamRequest* q = city.scheduler.QueueHead(); q; q = city.scheduler.QueueNext(q), ++at) {
            const StreamRequest* s = at < int(sorted.size()) ? sorted[size_t(at)] : nullptr;
            differ += s != q;
            keyDiffer += !s || s->deadline != q->deadline || s->Estimate() != q->Estimate();
        }
        const double tickSeconds = 1.0 / 120.0;
        if (r.Ran("BM_Update"))
            benchratio::Judge("Update, share of a 1/120 s tick", 100.0 * r.Seconds("BM_Update") / tickSeconds, "%.3f%%",
                              benchratio::AtMost(1.0, "%"),
                              "every region's deadlines, the queue and the interiors are gone through again each tick");
        if (r.Ratio("queue rebuild against stable_sort", "BM_QueueRebuild", "BM_StableSort", benchratio::AtMost(2.0),
                    "the rebuild also walks every region's cell block and interiors again to gather the requests, "
                    "which the sort is given ready-made, and inserts each behind the whole-city request") > 0.0)
            std::printf("%zu requests queued (after %d ticks), orders differ at %d places, %d of them with different "
                        "keys\n",
                        sorted.size(), kHeldTicks, differ, keyDiffer);
    });
}
