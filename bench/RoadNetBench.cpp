// Road grid queries on a synthetic city of about 2,000 lanes (a 16 x 16 street lattice, one
// section of four lanes per block side; lanes can ride on at most 512 curves), beside a brute-force scan of the same lane segments
// and, when Boost.Geometry is installed, an R-tree of them, all in one run. Each iteration is
// one query at the next of a fixed set of points, so the time per iteration is ns per query.
// The R-tree (Boost's R*-tree of the lane segments) answers the nearest segment only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "core/Random.h"
#include "traffic/RoadGeometry.h"
#include "traffic/RoadGrid.h"
#include "traffic/kit/RoadNetWriter.h"

#if VELKOR_HAVE_BOOST_GEOMETRY
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/version.hpp>
#if defined(BOOST_NO_EXCEPTIONS)
// Built without exceptions, Boost leaves these to the program: a failed Boost check ends the run.
namespace boost {
void throw_exception(const std::exception&) { std::abort(); }
#if BOOST_VERSION >= 107300
void throw_exception(const std::exception&, const boost::source_location&) { std::abort(); }
#endif
}  // namespace boost
#endif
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

// The lane of the nearest segment, and its squared distance.
uint32_t NearestSegmentLane(const City& city, const Vec4& p, float* distanceSq) {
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
    *distanceSq = best;
    return lane;
}

void NearestLaneBruteForce(benchmark::State& state) {
    City& city = TheCity();
    int i = 0;
    for (auto _ : state) {
        float distanceSq;
        benchmark::DoNotOptimize(NearestSegmentLane(city, city.points[i++ & (kPoints - 1)], &distanceSq));
    }
    state.counters["segments"] = double(city.segments.size());
}
BENCHMARK(NearestLaneBruteForce);

#if VELKOR_HAVE_BOOST_GEOMETRY
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BgPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using BgSegment = bg::model::segment<BgPoint>;

using BgValue = std::pair<BgSegment, uint32_t>;
using BgTree = bgi::rtree<BgValue, bgi::rstar<16>>;

BgTree SegmentTree(const City& city) {
    std::vector<BgValue> values;
    for (const Segment& s : city.segments) values.push_back({BgSegment(BgPoint(s.ax, s.az), BgPoint(s.bx, s.bz)), s.lane});
    return BgTree(values.begin(), values.end());
}

void NearestLaneRTree(benchmark::State& state) {
    City& city = TheCity();
    const BgTree tree = SegmentTree(city);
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

// The grid's nearest lane against the segments' at every query point: how many lanes differ, and
// of those how many are more than 0.5 units farther on the grid's side. The geometry differs:
// the grid measures the lane curves, the segments are two chords a lane (start, middle, end),
// which moves answers between neighbouring lanes; and the grid answers the nearest lane of the
// first ring of cells that holds one, which can be farther than a lane in the next ring.
void CompareNearestLanes() {
    City& city = TheCity();
    const RoadNet& net = city.road->Net();
    RoadNet_SetCurrent(&net);
    int differ = 0, farApart = 0, missing = 0;
    for (const Vec4& p : city.points) {
        RoadLaneHit hit{};
        float segmentSq = 0.0f;
        const uint32_t lane = NearestSegmentLane(city, p, &segmentSq);
        if (!RoadNet_FindNearestLaneGrowing(p, {true, false, false}, &hit) || hit.lane == nullptr) {
            ++missing;
            continue;
        }
        if (hit.lane != net.Lane(lane)) {
            ++differ;
            farApart += std::sqrt(hit.distanceSq) - std::sqrt(segmentSq) > 0.5f;
        }
    }
    std::printf("nearest lane: grid and segments differ at %d of %d points, %d of them with the grid's lane more "
                "than 0.5 units farther (the nearest of the first ring of cells holding a lane); the grid found none "
                "at %d; the segments are two chords a lane, the grid measures the curves\n",
                differ, kPoints, farApart, missing);
#if VELKOR_HAVE_BOOST_GEOMETRY
    // The R-tree holds the very segments: its lane differs only where two segments tie.
    const BgTree tree = SegmentTree(city);
    int treeDiffer = 0;
    for (const Vec4& p : city.points) {
        BgValue found[1];
        float segmentSq = 0.0f;
        treeDiffer += tree.query(bgi::nearest(BgPoint(p.x, p.z), 1), found) != 1 ||
                      found[0].second != NearestSegmentLane(city, p, &segmentSq);
    }
    std::printf("nearest lane: R-tree and segments differ at %d of %d points\n", treeDiffer, kPoints);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("nearest lane, grid against brute force", "NearestLaneGrid", "NearestLaneBruteForce",
                benchratio::AtMost(0.25), "the grid's cells around the point hold too many lanes' segments");
        r.Ratio("nearest lane, grid against the R-tree", "NearestLaneGrid", "NearestLaneRTree", benchratio::AtMost(2.0),
                "the grid widens its search ring by ring and answers the lane with its curve and parameter; the "
                "R-tree answers the nearest segment only");
        for (const char* radius : {"68", "300"})
            r.Ratio(std::string("road items within ") + radius, std::string("RoadItemsNear/") + radius,
                    std::string("RoadItemsNearBruteForce/") + radius, benchratio::AtMost(0.25),
                    "the circle covers too many of the grid's cells for it to leave out much of the city");
        CompareNearestLanes();
    });
}
