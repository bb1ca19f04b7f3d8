// A fleet of 14 cars with every attachment open: the per-tick attachment update (pose
// bookkeeping, shape set rebuilt with the open attachments' boxes, bounds) and the part
// matrices, beside Bullet's btCompoundShape::recalculateLocalAabb over the same boxes (when
// Bullet is installed). Before timing, each car's bounds are compared with Bullet's box:
// every half extent must lie within a factor of 2, or the program stops with a report.
// The fleet's time is also reported as a share of the 8.33 ms tick (it should stay below 1%).
// Still differs: ours also keeps the poses, rebuilds the shape set and the part matrices each
// tick; our bounds are the largest |coordinate| per axis (a box about the origin), Bullet's a
// box about the parts, so ours are up to twice as wide on an off-centre car.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/kit/VehicleKit.h"

#if VELKOR_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif

namespace {

constexpr int kFleet = 14;
constexpr double kTickSeconds = 1.0 / 120.0;

struct Fleet {
    std::unique_ptr<KitModel> model = KitCar::Build();
    std::vector<std::unique_ptr<KitDynamics>> dynamics;
    std::vector<std::unique_ptr<CoreVehicle>> cars;

    Fleet() {
        for (int i = 0; i < kFleet; ++i) {
            dynamics.push_back(std::make_unique<KitDynamics>(nullptr, Vec4(10.0f * i, 1, 0, 1)));
            cars.push_back(std::make_unique<CoreVehicle>());
            KitBind(*cars.back(), *dynamics.back(), *model);
        }
        Open(0.4f);
    }
    void Open(float angle) {
        for (auto& car : cars)
            for (int a = 0; a < 6; ++a)
                car->SetAttachmentMatrix(a, CoreVehicle::AxisRotation(Vec4(0, 1, 0, 0), angle + 0.01f * a), 0, 0);
    }
    void Tick() {
        for (auto& car : cars) {
            car->UpdateAttachments();
            car->matricesBuilt = 0;
            car->BuildPartMatrices();
        }
    }
};

#if VELKOR_HAVE_BULLET
// The same boxes as one compound per car: the body's parts and the open attachments' parts.
struct BulletFleet {
    std::vector<std::unique_ptr<btBoxShape>> boxes;
    std::vector<std::unique_ptr<btCompoundShape>> compounds;

    explicit BulletFleet(Fleet& fleet) {
        for (auto& car : fleet.cars) {
            auto compound = std::make_unique<btCompoundShape>(false);
            const VehicleShapeSet& set = car->shapeSet;
            for (int i = PhysShape::FirstRealPart(&set.header); i < set.Count(); ++i) {
                const PhysPart& p = set.parts[i];
                boxes.push_back(std::make_unique<btBoxShape>(btVector3(p.dim[0], p.dim[1], p.dim[2])));
                btMatrix3x3 basis(p.matrix[0][0], p.matrix[1][0], p.matrix[2][0], p.matrix[0][1], p.matrix[1][1],
                                  p.matrix[2][1], p.matrix[0][2], p.matrix[1][2], p.matrix[2][2]);
                compound->addChildShape(btTransform(basis, btVector3(p.matrix[3][0], p.matrix[3][1], p.matrix[3][2])),
                                        boxes.back().get());
            }
            compounds.push_back(std::move(compound));
        }
    }
    void Tick() {
        for (auto& c : compounds) c->recalculateLocalAabb();
    }
};
#endif

void CheckBounds(Fleet& fleet) {
    fleet.Tick();
#if VELKOR_HAVE_BULLET
    BulletFleet bullet(fleet);
    bullet.Tick();
    for (int i = 0; i < kFleet; ++i) {
        btVector3 low, high;
        bullet.compounds[i]->getAabb(btTransform::getIdentity(), low, high);
        const Vec4& ours = fleet.cars[i]->shapeSet.bounds;
        const float theirs[3] = {std::max(std::fabs(low.x()), std::fabs(high.x())),
                                 std::max(std::fabs(low.y()), std::fabs(high.y())),
                                 std::max(std::fabs(low.z()), std::fabs(high.z()))};
        const float mine[3] = {ours.x, ours.y, ours.z};
        for (int k = 0; k < 3; ++k) {
            if (mine[k] > 2.0f * theirs[k] || theirs[k] > 2.0f * mine[k]) {
                std::fprintf(stderr, "car %d axis %d: bounds %.3f against Bullet's %.3f\n", i, k, mine[k], theirs[k]);
                std::exit(1);
            }
        }
    }
    std::printf("bounds of %d cars within 2x of Bullet's\n", kFleet);
#else
    std::printf("Bullet not built in: bounds not compared\n");
#endif
}

void BM_FleetAttachments(benchmark::State& state) {
    Fleet fleet;
    static bool checked = false;
    if (!checked) {
        CheckBounds(fleet);
        checked = true;
    }
    for (auto _ : state) {
        fleet.Tick();
        benchmark::DoNotOptimize(fleet.cars[0]->partMatrices[0].m[0][0]);
    }
    // Seconds per tick of the fleet as a percentage of the simulation tick.
    state.counters["tick_share_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kTickSeconds / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FleetAttachments);

// The like-for-like part of the work: the bounds of every car's shape set alone.
void BM_FleetShapeBounds(benchmark::State& state) {
    Fleet fleet;
    fleet.Tick();
    for (auto _ : state) {
        for (auto& car : fleet.cars) car->shapeSet.RecomputeBounds();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FleetShapeBounds);

#if VELKOR_HAVE_BULLET
void BM_FleetBulletCompoundAabb(benchmark::State& state) {
    Fleet fleet;
    fleet.Tick();
    BulletFleet bullet(fleet);
    for (auto _ : state) {
        bullet.Tick();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FleetBulletCompoundAabb);
#endif

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("shape bounds against Bullet", "BM_FleetShapeBounds", "BM_FleetBulletCompoundAabb",
                benchratio::AtMost(1.0),
                "ours takes the largest |coordinate| per axis over every open attachment's box corners; Bullet's "
                "recalculateLocalAabb transforms its children's boxes");
        if (r.Ran("BM_FleetAttachments"))
            benchratio::Judge("the fleet's attachments, share of a 1/120 s tick",
                              100.0 * r.Seconds("BM_FleetAttachments") / kTickSeconds, "%.3f%%",
                              benchratio::AtMost(1.0, "%"),
                              "the update keeps the poses, rebuilds each car's shape set and its part matrices every "
                              "tick");
    });
}
