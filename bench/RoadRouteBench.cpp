// The AI road-route search on a 16 x 16 street lattice of 100-unit blocks (480 sections, each
// listing the sections met at both ends): 256 fixed start and goal pairs, the A* of the driver's
// road route (Run(100) per call until it ends) beside a plain Dijkstra over the same stretches
// and step costs (std::priority_queue, stopping at the goal), in one run. Each iteration routes
// one pair. Counters: expansions per route and the route cost over Dijkstra's (the heuristic,
// a squared distance, is not admissible, so A* routes may cost more). Targets: A* at most
// Dijkstra's time, its routes at most 10% dearer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <queue>
#include <vector>

#include "BenchRatio.h"
#include "ai/RoadSearchSpace.h"
#include "ai/kit/RoadLattice.h"
#include "core/Random.h"

namespace {

constexpr int kPairs = 256;

struct Lattice {
    RoadLattice layout;
    std::unique_ptr<TestRoadNet> road;
    RoadSearchSpace space;
    std::vector<std::pair<RoadStretch, RoadStretch>> pairs;
};

Lattice& TheLattice() {
    static Lattice l = [] {
        Lattice c;
        c.road = std::make_unique<TestRoadNet>(WriteRoadLattice(16, 100.0f, &c.layout));
        if (!c.road->IsOpen()) {
            std::fprintf(stderr, "the lattice was refused\n");
            std::abort();
        }
        c.space.SetNet(&c.road->Net());
        const uint32_t count = uint32_t(c.road->Net().Sections().size());
        LaggedFibRng rng;
        rng.Seed(77);
        for (int i = 0; i < kPairs; ++i) {
            const RoadSection* a = c.road->Net().Section(rng.Next() % count);
            const RoadSection* b = c.road->Net().Section(rng.Next() % count);
            c.pairs.push_back({RoadStretch::Whole(a, rng.NextBool()), RoadStretch::Whole(b, rng.NextBool())});
        }
        return c;
    }();
    return l;
}

float RouteCost(const RoadSearchSpace& space, const RoadStretch* route, int32_t n) {
    float cost = 0.0f;
    for (int32_t i = 0; i + 1 < n; ++i) cost += space.StepCost(route[i], route[i + 1]);
    return cost;
}

// Dijkstra over (section, direction) with the same step costs; the cost of the cheapest route.
float Dijkstra(const Lattice& l, const RoadStretch& from, const RoadStretch& to, int64_t* expansions) {
    const RoadNet& net = l.road->Net();
    const uint32_t count = uint32_t(net.Sections().size());
    std::vector<float> best(count * 2, 3.0e38f);
    using Item = std::pair<float, uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    auto key = [&](const RoadStretch& s) { return net.IndexOf(s.section) * 2 + s.reverse; };
    best[key(from)] = 0.0f;
    open.push({0.0f, key(from)});
    while (!open.empty()) {
        const auto [g, k] = open.top();
        open.pop();
        if (g > best[k]) continue;
        ++*expansions;
        const RoadStretch here = RoadStretch::Whole(net.Section(k / 2), (k & 1) != 0);
        if (l.space.Equal(here, to)) return g;
        for (uint16_t entry : here.section->ListedSections(net, here.reverse ? 0 : 1)) {
            const RoadSection* s = net.Section(entry & 0x7FFFu);
            if (s == nullptr) continue;
            const RoadStretch next = RoadStretch::Whole(s, (entry & 0x8000u) != 0);
            const float ng = g + l.space.StepCost(here, next);
            if (ng < best[key(next)]) {
                best[key(next)] = ng;
                open.push({ng, key(next)});
            }
        }
    }
    return 3.0e38f;
}

void RoadAStar(benchmark::State& state) {
    Lattice& l = TheLattice();
    SearchNodePool<RoadStretch> pool;
    pool.Build(2000);
    RoadSearch search;
    search.Init(&l.space, &pool);
    RoadStretch route[200];
    // The cost ratio over every pair, outside the timed loop.
    double costRatio = 0.0;
    int64_t compared = 0;
    for (const auto& [from, to] : l.pairs) {
        search.Begin(from, from, to, to);
        while (search.Run(100) == SearchState::Searching) {}
        if (search.State() == SearchState::Found) {
            const int32_t n = search.CopyRoute(route, 200);
            int64_t ignored = 0;
            const float d = Dijkstra(l, from, to, &ignored);
            if (d > 0.0f && d < 1.0e38f) {
                costRatio += RouteCost(l.space, route, n) / d;
                ++compared;
            }
        }
        search.Reset();
    }
    int64_t routes = 0, expansions = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto& [from, to] = l.pairs[i++ % l.pairs.size()];
        search.Begin(from, from, to, to);
        while (search.Run(100) == SearchState::Searching) {}
        expansions += search.Expansions();
        search.Reset();
        ++routes;
    }
    state.counters["expansions"] = double(expansions) / double(routes);
    state.counters["cost_vs_dijkstra"] = compared ? costRatio / double(compared) : 0.0;
}
BENCHMARK(RoadAStar);

void RoadDijkstra(benchmark::State& state) {
    Lattice& l = TheLattice();
    int64_t routes = 0, expansions = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto& [from, to] = l.pairs[i++ % l.pairs.size()];
        benchmark::DoNotOptimize(Dijkstra(l, from, to, &expansions));
        ++routes;
    }
    state.counters["expansions"] = double(expansions) / double(routes);
}
BENCHMARK(RoadDijkstra);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("A* against Dijkstra", "RoadAStar", "RoadDijkstra", benchratio::AtMost(1.0),
                "A* keeps its open list in the node pool and works out the heuristic for every stretch it opens, "
                "and too few expansions are saved to pay for it");
        if (r.Ran("RoadAStar")) {
            std::printf("expansions a route: A* %.1f, Dijkstra %.1f\n", r.Counter("RoadAStar", "expansions"),
                        r.Counter("RoadDijkstra", "expansions"));
            benchratio::Judge("A* route cost against Dijkstra's", r.Counter("RoadAStar", "cost_vs_dijkstra"), "%.3fx",
                              benchratio::AtMost(1.10),
                              "the heuristic, a squared distance, is not admissible: it pulls the search toward the "
                              "goal past cheaper stretches");
        }
    });
}
