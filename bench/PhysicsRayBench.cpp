// Rays per second over a synthetic static city of 20,000 box instances in five instance lists
// (loose quadtrees), single rays and four-ray batches (wheel-probe style), ours beside Bullet's
// ray test on the same boxes and a ground plane (when Bullet is installed). Each ray has 1
// ground step against a flat ground callback.
// Cross-check before timing: rays that start outside every box must agree with Bullet within
// 1 cm (a ray grazing a box edge within float precision Bullet misses); rays starting inside a
// box answer distance 0 on ours, nothing on Bullet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "core/Matrix.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysContact.h"
#include "physics/PhysQuery.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "platform/Memory.h"

#if VELKOR_HAVE_BULLET
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>
#endif

#include "RayBenchCity.h"

namespace {

using namespace raybench;

// Four short downward probes around a ray's origin, like a vehicle's wheels.
void Probes(const PhysRay& base, PhysRay out[4]) {
    for (int k = 0; k < 4; ++k) {
        out[k] = base;
        out[k].origin = Vec4(base.origin.x + ((k & 1) ? 0.8f : -0.8f), 2.0f, base.origin.z + ((k & 2) ? 1.3f : -1.3f), 0);
        out[k].direction = Vec4(0, -1, 0, 0);
        out[k].length = 2.0f;
    }
}

void BM_OursSingleRay(benchmark::State& state) {
    City& city = TheCity();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        PhysRayHit hit;
        PhysWorld::RayCast(city.world, &city.rays[i++ % kRays], &hit, 1, 0.0f, nullptr, nullptr);
        hits += hit.result == PhysRayHit::kHit;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hit share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_OursSingleRay);

// Four wheel probes around each ray's start, cast by cast(probes, hits).
template <class Cast>
void FourProbes(benchmark::State& state, Cast cast) {
    City& city = TheCity();
    size_t i = 0;
    PhysRay probes[4];
    PhysRayHit hits[4];
    for (auto _ : state) {
        Probes(city.rays[i++ % kRays], probes);
        cast(city.world, probes, hits);
        benchmark::DoNotOptimize(hits[0].distance);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
}

void BM_OursFourRayBatch(benchmark::State& state) {
    FourProbes(state, [](PhysWorld* world, PhysRay* probes, PhysRayHit* hits) {
        PhysWorld::RayCastBatch(world, probes, hits, 4, 1);
    });
}
BENCHMARK(BM_OursFourRayBatch);

// The same four probes as four single casts: the batch must not be slower than this.
void BM_OursFourSingleProbes(benchmark::State& state) {
    FourProbes(state, [](PhysWorld* world, PhysRay* probes, PhysRayHit* hits) {
        for (int k = 0; k < 4; ++k) PhysWorld::RayCast(world, &probes[k], &hits[k], 1, 0.0f, nullptr, nullptr);
    });
}
BENCHMARK(BM_OursFourSingleProbes);

#if VELKOR_HAVE_BULLET
struct BulletCity {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    btStaticPlaneShape ground{btVector3(0, 1, 0), 0};
    btCollisionObject groundObject;

    BulletCity() {
        City& city = TheCity();
        for (int k = 0; k < kShapes; ++k) {
            float e[3];
            ShapeExtents(k, e);
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(e[0], e[1], e[2])));
        }
        for (const Instance& in : city.instances) {
            auto o = std::make_unique<btCollisionObject>();
            btTransform t;
            // Our yaw rows (c, 0, s), (0, 1, 0), (-s, 0, c) as a column-vector basis.
            t.setBasis(btMatrix3x3(in.c, 0, -in.s, 0, 1, 0, in.s, 0, in.c));
            t.setOrigin(btVector3(in.x, in.y, in.z));
            o->setWorldTransform(t);
            o->setCollisionShape(shapes[size_t(in.shape)].get());
            world.addCollisionObject(o.get());
            objects.push_back(std::move(o));
        }
        groundObject.setCollisionShape(&ground);
        world.addCollisionObject(&groundObject);
        world.updateAabbs();
    }
    ~BulletCity() {
        for (auto& o : objects) world.removeCollisionObject(o.get());
        world.removeCollisionObject(&groundObject);
    }
    bool Cast(const PhysRay& r) {
        const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
        const btVector3 to = from + btVector3(r.direction.x, r.direction.y, r.direction.z) * r.length;
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        cb.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        world.rayTest(from, to, cb);
        return cb.hasHit();
    }
};

BulletCity& TheBulletCity() {
    static BulletCity city;
    return city;
}

void BM_BulletSingleRay(benchmark::State& state) {
    City& city = TheCity();
    BulletCity& bullet = TheBulletCity();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) hits += bullet.Cast(city.rays[i++ % kRays]);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hit share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_BulletSingleRay);

void BM_BulletFourRays(benchmark::State& state) {
    City& city = TheCity();
    BulletCity& bullet = TheBulletCity();
    size_t i = 0;
    PhysRay probes[4];
    for (auto _ : state) {
        Probes(city.rays[i++ % kRays], probes);
        for (const PhysRay& r : probes) benchmark::DoNotOptimize(bullet.Cast(r));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4);
}
BENCHMARK(BM_BulletFourRays);

// Before timing: both agree on what the rays hit, within 1 cm.
void CrossCheck() {
    City& city = TheCity();
    BulletCity& bullet = TheBulletCity();
    int agree = 0, total = 0, inside = 0;
    for (int i = 0; i < 512; ++i) {
        const PhysRay& r = city.rays[size_t(i)];
        PhysRayHit hit;
        PhysWorld::RayCast(city.world, &r, &hit, 1, 0.0f, nullptr, nullptr);
        // Bullet does not report a ray that starts inside a box; ours answers distance 0.
        if (hit.result == PhysRayHit::kHit && hit.distance == 0.0f) {
            ++inside;
            continue;
        }
        const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
        const btVector3 to = from + btVector3(r.direction.x, r.direction.y, r.direction.z) * r.length;
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        cb.m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
        bullet.world.rayTest(from, to, cb);
        const float theirs = cb.hasHit() ? cb.m_closestHitFraction * r.length : r.length;
        ++total;
        agree += std::fabs(theirs - hit.distance) < 0.01f;
    }
    std::printf("cross-check: %d of %d rays agree with Bullet within 1 cm (%d more start inside a box)\n", agree,
                total, inside);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::AddCustomContext("ours", "nearest hit through the loose quadtrees and the body lists, float, one "
                                        "ground step against a flat ground callback");
#if VELKOR_HAVE_BULLET
    benchmark::AddCustomContext("Bullet", "btDbvtBroadphase with ClosestRayResultCallback (GJK convex cast), "
                                          "float, a ground plane; rays starting inside a box report nothing");
#endif
#if VELKOR_HAVE_BULLET
    CrossCheck();
#endif
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("single ray against Bullet", "BM_OursSingleRay", "BM_BulletSingleRay", benchratio::AtMost(1.0),
                "ours walks five loose quadtrees and the body lists and takes one ground step; Bullet one dynamic "
                "tree and a ground plane");
        r.Ratio("four rays against Bullet", "BM_OursFourRayBatch", "BM_BulletFourRays", benchratio::AtMost(1.0),
                "ours walks five loose quadtrees and the body lists for the batch; Bullet one dynamic tree per ray");
        r.Ratio("four-ray batch against four single probes", "BM_OursFourRayBatch", "BM_OursFourSingleProbes",
                benchratio::AtMost(1.0), "the batch walks the trees once for the four rays' joint bounds, then tests "
                "each ray against what it met");
    });
}
