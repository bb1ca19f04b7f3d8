// Nanoseconds per CollisionRegistry::SegmentQuery over 256 kit colliders (half of them beyond
// the coarse distance, the other half near but clear of the query, so that every collider is
// tested and none hits), beside the same test over a flat array of plain structs. Target: the
// registry within 1.5x of the flat array.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchRatio.h"
#include "session/CollisionRegistry.h"
#include "session/kit/ColliderKit.h"

namespace {

constexpr int kColliders = 256;

// The plain counterpart of a collider: the same four answers without a virtual call.
struct FlatCollider {
    Vec4 position;
    Vec4 velocity;
    float radius;
    float height;
    void GetPosition(Vec4* out) const { *out = position; }
    void GetVelocity(Vec4* out) const { *out = velocity; }
    float GetRadius() const { return radius; }
    float GetHeight() const { return height; }
};

// Even colliders 500 units out on a ring (far), odd ones 5 to 9 units beside the query's path
// and moving along it (near, no hit).
std::vector<KitCollider> MakeColliders() {
    std::vector<KitCollider> colliders(kColliders);
    for (int i = 0; i < kColliders; ++i) {
        KitCollider& c = colliders[i];
        c.radius = 1.0f;
        c.height = 1.0f;
        if (i % 2 == 0) {
            c.position = Vec4(500.0f + static_cast<float>(i), 0.0f, static_cast<float>(i), 1.0f);
        } else {
            c.position = Vec4(5.0f + static_cast<float>(i % 5), 0.0f, static_cast<float>(i % 40), 1.0f);
            c.velocity = Vec4(0.0f, 0.0f, 3.0f, 0.0f);
        }
    }
    return colliders;
}

const Vec4 kStart(0, 0, 0, 1);
const Vec4 kDirection(0, 0, 1, 0);

void BM_SegmentQueryRegistry(benchmark::State& state) {
    std::vector<KitCollider> colliders = MakeColliders();
    CollisionRegistry registry;
    for (KitCollider& c : colliders) registry.Add(&c);
    if (registry.SegmentQuery(kStart, kDirection, 10.0f, 1.0f, 1.0f, 2.0f, 1)) state.SkipWithError("unexpected hit");
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.SegmentQuery(kStart, kDirection, 10.0f, 1.0f, 1.0f, 2.0f, 1));
    }
}
BENCHMARK(BM_SegmentQueryRegistry);

void BM_SegmentQueryFlatArray(benchmark::State& state) {
    std::vector<KitCollider> kit = MakeColliders();
    std::vector<FlatCollider> flat;
    for (KitCollider& c : kit) flat.push_back({c.position, c.velocity, c.radius, c.height});
    for (auto _ : state) {
        MotionQuery query(kStart, kDirection, 10.0f, 1.0f, 1.0f, 2.0f);
        bool hit = false;
        for (FlatCollider& c : flat) {
            if (query.Hits(c)) {
                hit = true;
                break;
            }
        }
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_SegmentQueryFlatArray);

}  // namespace

int main(int argc, char** argv) {
    return benchratio::Main(argc, argv, [](const benchratio::Reporter& r) {
        r.Ratio("registry against the flat array", "BM_SegmentQueryRegistry", "BM_SegmentQueryFlatArray",
                benchratio::AtMost(1.5),
                "the registry asks each collider its position, velocity, radius and height through virtual calls "
                "and walks the exclusions; the flat array reads plain structs");
    });
}
