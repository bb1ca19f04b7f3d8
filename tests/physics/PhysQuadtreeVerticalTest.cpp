#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physics/PhysBroadphase.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"

// Near-vertical rays (wheel probes) walk the quadtree on a path of their own; these tests hold it
// to the general walk's answers bit for bit on random scenes: the same nearest hit, see-through
// distance, shape and placement (ties between coincident instances show the visiting order), the
// same finished flags and remaining boxes, for single rays and batches.
namespace {

struct Rng {
    uint32_t s;
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    float Uniform(float lo, float hi) { return lo + (hi - lo) * float(Next() >> 8) * (1.0f / 16777216.0f); }
    int Int(int n) { return int(Next() % uint32_t(n)); }
};

template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Every field of the hit, floats by their bits.
::testing::AssertionResult SameHit(const PhysRayHit& a, const PhysRayHit& b) {
    if (a.result == b.result && SameBits(a.distance, b.distance) && SameBits(a.seeThrough, b.seeThrough) &&
        a.surface == b.surface && SameBits(a.normal.x, b.normal.x) && SameBits(a.normal.y, b.normal.y) &&
        SameBits(a.normal.z, b.normal.z) && a.body == b.body && a.placement == b.placement && a.shape == b.shape &&
        a.part == b.part)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "result " << a.result << "/" << b.result << " distance " << a.distance
                                         << "/" << b.distance << " see-through " << a.seeThrough << "/"
                                         << b.seeThrough << " placement " << a.placement << "/" << b.placement;
}

class PhysQuadtreeVertical : public testing::Test {
protected:
    PhysQuadtreeVertical() { PhysWorld::SetStaticGeometry(w.world, shapes.pdl, 1); }

    // Instances over an 80 m square, a fifth of them on the spot of an earlier one (ties), some
    // excluded; built into a loose quadtree of the given depth.
    void RandomTreeList(KitInstanceList* list, Rng* rng, int maxLevel) {
        list->list.rootCellSize = 96.0f;
        list->list.originX = rng->Uniform(-8.0f, 0.0f);
        list->list.originZ = rng->Uniform(-8.0f, 0.0f);
        std::vector<Vec4> spots;
        for (int i = 0; i < 500; ++i) {
            Vec4 at(rng->Uniform(0, 80), rng->Uniform(-2, 1), rng->Uniform(0, 80), 0);
            if (!spots.empty() && rng->Int(5) == 0) at = spots[size_t(rng->Int(int(spots.size())))];
            spots.push_back(at);
            const float a = rng->Uniform(0, 6.2831853f);
            const uint16_t p = list->AddYawPlacement(at, std::cos(a), std::sin(a));
            list->AddInstance(uint16_t(0x1000 + rng->Int(6)), p, rng->Uniform(0.5f, 4.0f));
        }
        list->BuildTree(maxLevel);
        for (int i = 0; i < 500; ++i)
            if (rng->Int(10) == 0) list->Exclude(rng->Int(3), i);
    }

    // Nodes with random cells and levels (each child deeper than its parent, not necessarily
    // inside it), random item ranges and missing children.
    void IrregularList(KitInstanceList* list, Rng* rng) {
        list->list.rootCellSize = 96.0f;
        for (int i = 0; i < 300; ++i) {
            const Vec4 at(rng->Uniform(0, 80), rng->Uniform(-2, 1), rng->Uniform(0, 80), 0);
            list->AddItem(uint16_t(0x1000 + rng->Int(6)), list->AddPlacement(at, Quat::Identity()));
        }
        std::vector<int> levels;
        for (int n = 0; n < 120; ++n) {
            const int level = n == 0 ? 0 : 1 + rng->Int(6);
            const uint16_t cells = uint16_t(1u << level);
            const int first = rng->Int(300 - 15);
            levels.push_back(level);
            list->AddNode(uint8_t(level), uint16_t(rng->Int(cells + 1)), uint16_t(rng->Int(cells + 1)), first,
                          rng->Int(16));
        }
        for (int n = 0; n < 120; ++n)
            for (int pos = 0; pos < 4; ++pos) {
                const int child = 1 + rng->Int(119);
                if (rng->Int(3) != 0 && levels[size_t(child)] > levels[size_t(n)]) list->Link(n, pos, child);
            }
    }

    void AddList(KitInstanceList* list) {
        list->Finish();
        ASSERT_EQ(PhysWorld::AddGeometryInstances(w.world, &list->list, list->placements.data(), &list->masks), 2);
    }

    // A probe-like ray: mostly straight down, some up or tilted below the near-vertical limit,
    // some just at it (the general walk's own case), short, with assorted masks.
    static PhysRay RandomRay(Rng* rng, const Vec4& near) {
        PhysRay ray{};
        ray.origin = Vec4(near.x + rng->Uniform(-1.5f, 1.5f), rng->Uniform(-1.0f, 4.0f),
                          near.z + rng->Uniform(-1.5f, 1.5f), 0);
        float dx = 0.0f, dz = 0.0f, dy = -1.0f;
        switch (rng->Int(6)) {
            case 0: dy = 1.0f; break;
            case 1:
            case 2:
                dx = rng->Uniform(-0.00099f, 0.00099f);
                dz = rng->Uniform(-0.00099f, 0.00099f);
                break;
            case 3: dx = rng->Int(2) ? 0.001f : -0.001f; break;
            default: break;
        }
        ray.direction = Vec4(dx, dy, dz, 0);
        ray.length = rng->Uniform(0.2f, 6.0f);
        const uint16_t masks[4] = {0xFFFF, 0x01, 0xFF, 0x02};
        ray.mask = masks[rng->Int(4)];
        return ray;
    }

    // Both walks over every list in slot order for one batch, as the world query runs them;
    // answers the number of rays that hit.
    int CompareBatch(const std::vector<PhysRay>& rays, bool single) {
        const int32_t n = int32_t(rays.size());
        PhysBroadphase* bp = w.world->broadphase;
        std::vector<PhysRayHit> general(rays.size()), fast(rays.size());
        std::vector<PhysRayWalk> a(rays.size()), b(rays.size());
        std::vector<int32_t> doneA(rays.size(), 0), doneB(rays.size(), 0);
        for (int32_t i = 0; i < n; ++i) {
            PhysRayHit::Reset(&general[size_t(i)], rays[size_t(i)].length);
            PhysRayHit::Reset(&fast[size_t(i)], rays[size_t(i)].length);
        }
        for (int32_t s = 0; s < bp->slotCount; ++s) {
            const PhysInstanceListSlot* slot = &bp->slots[s];
            if (slot->list == nullptr) continue;
            uint32_t active = 0;
            for (int32_t i = 0; i < n; ++i) {
                PhysRayWalk::Begin(&a[size_t(i)], &rays[size_t(i)], &general[size_t(i)], 0.0f, slot, bp);
                PhysRayWalk::Begin(&b[size_t(i)], &rays[size_t(i)], &fast[size_t(i)], 0.0f, slot, bp);
                a[size_t(i)].finished = doneA[size_t(i)];
                b[size_t(i)].finished = doneB[size_t(i)];
                active |= 1u << i;
            }
            if (single) {
                for (int32_t i = 0; i < n; ++i) {
                    if (doneA[size_t(i)] != 0) continue;
                    const bool inA = PhysQuadTree::RayCastGeneral(&a[size_t(i)], 0);
                    const bool inB = PhysQuadTree::RayCast(&b[size_t(i)], 0);
                    EXPECT_EQ(inA, inB) << i;
                }
            } else {
                PhysQuadTree::RayCastBatchGeneral(a.data(), 0, active);
                PhysQuadTree::RayCastBatch(b.data(), 0, active);
            }
            for (int32_t i = 0; i < n; ++i) {
                const PhysRayWalk& wa = a[size_t(i)];
                const PhysRayWalk& wb = b[size_t(i)];
                EXPECT_EQ(wa.finished, wb.finished) << "slot " << s << " ray " << i;
                EXPECT_TRUE(SameBits(wa.boxMin, wb.boxMin) && SameBits(wa.boxMax, wb.boxMax)) << s << " " << i;
                doneA[size_t(i)] |= wa.finished;
                doneB[size_t(i)] |= wb.finished;
            }
        }
        int hits = 0;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_TRUE(SameHit(general[size_t(i)], fast[size_t(i)])) << "ray " << i;
            hits += general[size_t(i)].result == PhysRayHit::kHit;
        }
        return hits;
    }

    KitWorld w;
    KitShapes shapes;
};

}  // namespace

TEST_F(PhysQuadtreeVertical, ProbeRaysGetTheGeneralWalksAnswersOnRandomScenes) {
    Rng rng{0x9E3779B9u};
    KitInstanceList lists[4];
    RandomTreeList(&lists[0], &rng, 3);
    RandomTreeList(&lists[1], &rng, 6);
    IrregularList(&lists[2], &rng);
    RandomTreeList(&lists[3], &rng, 5);
    for (KitInstanceList& l : lists) AddList(&l);
    int hits = 0, rays = 0;
    for (int round = 0; round < 3000; ++round) {
        // Batches of one to 32 rays around one spot (a vehicle's wheels), sometimes every ray the
        // same (a tie between rays too).
        const Vec4 near(rng.Uniform(-5, 85), 0, rng.Uniform(-5, 85), 0);
        const int count = round % 4 == 0 ? 1 + rng.Int(32) : 1 + rng.Int(4);
        std::vector<PhysRay> batch;
        for (int i = 0; i < count; ++i)
            batch.push_back(i > 0 && rng.Int(8) == 0 ? batch.back() : RandomRay(&rng, near));
        hits += CompareBatch(batch, round % 3 == 0);
        rays += count;
        if (HasFailure()) break;
    }
    // The scenes are dense enough that the comparison is about hits, not misses.
    EXPECT_GT(hits, rays / 4);
    EXPECT_LT(hits, rays);
}
