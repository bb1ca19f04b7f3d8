// Road grid queries on a synthetic city of about 2,000 lanes (a 16 x 16 street lattice, one
// section of four lanes per block side; lanes can ride on at most 512 curves), beside a brute-force scan of the same lane segments
// and, when Boost.Geometry is installed, an R-tree of them, all in one run. Each iteration is
// one query at the next of a fixed set of points, so the time per iteration is ns per query.
//
// Release build, one 2.1 GHz core (ns per query):
//   NearestLaneGrid 1827, NearestLaneBruteForce 13332, NearestLaneRTree 1032 (Boost R*-tree of
//   the 3,840 segments, answering the nearest segment only); RoadItemsNear r = 68: 305 and
//   r = 300: 2319, against 17709 and 18323 for the same circle test on every section.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/Random.h"
#include "traffic/RoadGeometry.h"
#include "traffic/RoadGrid.h"
#include "traffic/kit/RoadNetWriter.h"

#if __has_include(<boost/geometry.hpp>)
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#define VELKOR_BENCH_RTREE 1
#endif

namespace {

constexpr int kLines = 16;  // streets in each direction
constexpr float kBlock = 200.0f;     // street spacing
constexpr int kPoints = 4096;

// One lane segment in the x-z plane, for the brute-force scan.
struct Segment {
    float ax, az, bx, bz;
    uint32_t lane;
};

struct City {
    std::unique_ptr<TestRoadNet> road;
    std::vector<Segment> segments;
    std::vector<Vec4> points;
};

City& TheCity() {
    static City city = [] {
        City c;
        RoadNetWriter w;
        const float extent = kBlock * (kLines - 1);
        const int cells = int(std::ceil((extent + 240.0f) / 240.0f)) + 1;
        w.SetGrid(-1, -1, cells, cells);
        auto cellOf = [](float v) { return int(std::floor((v - 120.0f) / 240.0f)); };
        uint32_t shape = 0;
        for (int axis = 0; axis < 2; ++axis) {
            for (int line = 0; line < kLines; ++line) {
                for (int step = 0; step + 1 < kLines; ++step) {
                    const float across = kBlock * line, from = kBlock * step, to = from + kBlock;
                    const float mid = (from + to) * 0.5f;
                    auto at = [&](float along, float wobble) {
                        return axis == 0 ? RoadPoint{along, 0, across + wobble} : RoadPoint{across + wobble, 0, along};
                    };
                    w.AddShape(at(from, 0), {at(mid, 1.5f), at(to, 0)});
                    const uint32_t curve = w.AddCurve(shape++, 1);
                    const uint32_t section = w.AddSection(curve);
                    for (int k = 0; k < 4; ++k) {
                        const int side = k & 1;
                        const float lateral = (k < 2 ? 2.0f : 5.0f) * (side ? 1.0f : -1.0f);
                        w.AddSectionLane(section, side, w.AddLane(w.AddLanePath(curve, lateral), section));
                    }
                    const RoadPoint a = at(from, 0), b = at(to, 0);
                    for (int cx = cellOf(std::fmin(a.x, b.x)); cx <= cellOf(std::fmax(a.x, b.x)); ++cx)
                        for (int cz = cellOf(std::fmin(a.z, b.z)); cz <= cellOf(std::fmax(a.z, b.z)); ++cz)
                            w.AddSectionToCell(cx, cz, section);
                }
            }
        }
        c.road = std::make_unique<TestRoadNet>(w.Build(), true);
        if (!c.road->IsOpen()) {
            std::fprintf(stderr, "the synthetic road network was refused\n");
            std::abort();
        }
        const RoadNet& net = c.road->Net();
        for (uint32_t i = 0; i < net.Lanes().size(); ++i) {
            const LanePath& path = *net.Lane(i)->GetLanePath(net);
            Vec4 a = path.PositionAt(net, 0.0f), m = path.PositionAt(net, 0.5f), b = path.PositionAt(net, 1.0f);
            c.segments.push_back({a.x, a.z, m.x, m.z, i});
            c.segments.push_back({m.x, m.z, b.x, b.z, i});
        }
        LaggedFibRng rng;
        rng.Seed(2024);
        for (int i = 0; i < kPoints; ++i)
            c.points.push_back(Vec4(rng.NextFloat() * extent, 0.0f, rng.NextFloat() * extent, 1.0f));
        return c;
    }();
    return city;
}

void NearestLaneGrid(benchmark::State& state) {
    City& city = TheCity();
    RoadNet_SetCurrent(&city.road->Net());
    int i = 0;
    for (auto _ : state) {
        RoadLaneHit hit;
        benchmark::DoNotOptimize(RoadNet_FindNearestLaneGrowing(city.points[i++ & (kPoints - 1)], {true, false, false}, &hit));
        benchmark::DoNotOptimize(hit.lane);
    }
    state.counters["lanes"] = double(city.road->Net().Lanes().size());
}
BENCHMARK(NearestLaneGrid);

void NearestLaneBruteForce(benchmark::State& state) {
    City& city = TheCity();
    int i = 0;
    for (auto _ : state) {
        const Vec4& p = city.points[i++ & (kPoints - 1)];
        float best = 3.4028235e38f;
        uint32_t lane = 0;
        for (const Segment& s : city.segments) {
            const float dx = s.bx - s.ax, dz = s.bz - s.az;
            float u = ((p.x - s.ax) * dx + (p.z - s.az) * dz) / (dx * dx + dz * dz);
            u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
            const float ex = s.ax + u * dx - p.x, ez = s.az + u * dz - p.z;
            const float d = ex * ex + ez * ez;
            if (d < best) best = d, lane = s.lane;
        }
        benchmark::DoNotOptimize(lane);
    }
    state.counters["segments"] = double(city.segments.size());
}
BENCHMARK(NearestLaneBruteForce);

#ifdef VELKOR_BENCH_RTREE
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BgPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using BgSegment = bg::model::segment<BgPoint>;

void NearestLaneRTree(benchmark::State& state) {
    City& city = TheCity();
    std::vector<std::pair<BgSegment, uint32_t>> values;
    for (const Segment& s : city.segments) values.push_back({BgSegment(BgPoint(s.ax, s.az), BgPoint(s.bx, s.bz)), s.lane});
    bgi::rtree<std::pair<BgSegment, uint32_t>, bgi::rstar<16>> tree(values.begin(), values.end());
    int i = 0;
    for (auto _ : state) {
        const Vec4& p = city.points[i++ & (kPoints - 1)];
        std::pair<BgSegment, uint32_t> found[1];
        benchmark::DoNotOptimize(tree.query(bgi::nearest(BgPoint(p.x, p.z), 1), found));
    }
}
BENCHMARK(NearestLaneRTree);
#endif

void RoadItemsNear(benchmark::State& state) {
    City& city = TheCity();
    RoadNet_SetCurrent(&city.road->Net());
    const float radius = float(state.range(0));
    int i = 0;
    for (auto _ : state) {
        RoadCrossing crossings[128];
        RoadSpan spans[128];
        uint32_t crossingCount, spanCount;
        CollectRoadItemsNear(city.points[i++ & (kPoints - 1)], radius * radius, 1.0f / radius, crossings, 128,
                             &crossingCount, spans, 128, &spanCount);
        benchmark::DoNotOptimize(crossingCount + spanCount);
    }
}
BENCHMARK(RoadItemsNear)->Arg(68)->Arg(300);

// The same circle test against every section, for comparison.
void RoadItemsNearBruteForce(benchmark::State& state) {
    City& city = TheCity();
    const RoadNet& net = city.road->Net();
    const float radius = float(state.range(0));
    int i = 0;
    for (auto _ : state) {
        const Vec4& p = city.points[i++ & (kPoints - 1)];
        RoadCrossing crossings[128];
        RoadSpan spans[128];
        uint32_t crossingCount = 0, spanCount = 0;
        for (const RoadSection& section : net.Sections()) {
            float parameters[kRoadCrossingsPerSection];
            Vec4 points[kRoadCrossingsPerSection];
            bool inside;
            const uint32_t n = SectionCircleCrossings(net, section, p, radius * radius, parameters, points, &inside);
            crossingCount = AppendCrossingRecords(&section, p, 1.0f / radius, parameters, points, n, crossings,
                                                  crossingCount, 128);
            spanCount = SpansFromCrossings(&section, inside, parameters, n, spans, spanCount, 128);
        }
        benchmark::DoNotOptimize(crossingCount + spanCount);
    }
}
BENCHMARK(RoadItemsNearBruteForce)->Arg(68)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
