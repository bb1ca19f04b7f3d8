/*
 * Runs scripted physics scenes and folds every query result, plus the final state of the world,
 * into a single 64-bit hash that must come out the same on each run. One scene tests cached static
 * instances directly against a moving query cylinder, the ground and rays; the other drives bodies
 * by hand over two static lists and goes through the broadphase, ray casts and capsule sweeps.
 * Neither calls a world step, so all movement comes from the loops themselves. The tests run a
 * scene twice with different heap contents and expect equal hashes, then nudge it by 0.001 and
 * expect another hash, which shows that the hash reacts to its input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/PhysBroadphase.h"
#include "physics/PhysGround.h"
#include "physics/PhysMatrixCache.h"
#include "physics/PhysQuery.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/kit/PhysKit.h"

namespace {

// A scripted scene: static geometry in quaternion and yaw placements, looked up through both
// caches frame after frame, touched by the moving query cylinder, the ground and rays. Answers
// the hash of the world afterwards together with every result along the way.
uint64_t RunScene(float placementNudge) {
    KitWorld w;
    PhysWorld* world = w.world;
    PhysWorld::SetGroundCallback(world, &KitGround::Callback);
    PhysWorld::SetPairFilter(world, &KitCallbacks::PairFilter);
    PhysWorld::SetGroupPairMode(world, 1, 6, 0);

    KitBlobBuilder b;
    b.Shape(3).Part(KitBox(1, 2, 1.5f, Mat44::Identity(), 4));
    b.Shape(4)
        .Part(KitBox(3, 1, 1))
        .Part(KitCylinder(0.8f, 1, KitPlace(-2, 0, 0, Vec4(0, 0, 1, 0), 1.5707964f), 5))
        .Part(KitSphere(1, KitPlace(2, 0, 0), 6));
    b.Shape(2).Part(KitCylinder(1, 1.5f, Mat44::Identity(), 7));
    KitBlob blob = b.Build();
    PhysWorld::SetStaticGeometry(world, blob.Resolve(), 3);

    KitInstanceList list;
    // Even i gets a quaternion placement and odd i a yaw placement given as cosine and sine. For i
    // = 5 that is a yaw of 1.5 radians at (15 + nudge, 1, 2). The nudge shifts x of all twelve
    // placements alike.
    for (int i = 0; i < 12; ++i) {
        const Vec4 at(3.0f * i + placementNudge, 0.5f * (i % 3), 2.0f * (i % 4), 0);
        const uint16_t p = (i % 2) ? list.AddYawPlacement(at, std::cos(0.3f * i), std::sin(0.3f * i))
                                   : list.AddPlacement(at, KitQuat(Vec4(0, 1, 0, 0), 0.2f * i));
        // The low digit cycles through the three shapes of the blob. The leading hex digit equals
        // the 3 passed to SetStaticGeometry, just as 0x1000 goes with 1 in RunBodyScene, so change
        // both together.
        list.AddItem(static_cast<uint16_t>(0x3000 + i % 3), p);
    }
    PhysWorld::AddGeometryInstances(world, &list.list, list.placements.data(), &list.masks);
    const PhysInstanceListSlot* slot = &world->broadphase->slots[0];

    KitHasher results;
    for (int frame = 0; frame < 40; ++frame) {
        PhysWorld::RefreshMatrixCache();
        PhysInstanceCache::ClearUsed(world->broadphase->instanceCache);
        KitGround::Slope(-0.5f, 0.02f * frame, -0.01f);
        // The query cylinder sweeps along the row.
        PhysBody& q = world->queryBody;
        const float x = 0.9f * frame;
        q.matrix = KitPlace(x, 1.0f - 0.03f * frame, 0.1f * frame, Vec4(0.6f, 0, 0.8f, 0), 0.05f * frame);
        // The matrix is written by hand and no step follows, so the envelope must be recomputed
        // here or the box would still describe the previous frame's pose.
        PhysShape::ComputeEnvelope(q.shape, q.matrix, &q.boxMin, &q.boxMax);
        for (size_t i = 0; i < list.items.size(); ++i) {
            PhysBodyHead* instance = PhysInstanceCache::Lookup(world->broadphase->instanceCache, list.Item(int(i)), slot,
                                                               world->broadphase, int32_t(i % 5 == 0));
            EXPECT_NE(instance, nullptr);
            // EXPECT_NE records the failure but carries on, so this return keeps a null instance
            // from being dereferenced below.
            if (instance == nullptr) return 0;
            results.BodyHead(*instance);
            PhysContact* c = nullptr;
            PhysContact::FindDeepest(&c, &q, instance);
            results.Contact(*c);
            PhysContact all[4]{};
            int32_t count = 0;
            PhysContact::FindAll(instance, &q, all, 4, &count);
            // Only the first count entries are hashed; the rest of the array holds nothing but its
            // zero initialisation.
            for (int32_t k = 0; k < count; ++k) results.Contact(all[k]);
            const Vec4 origin(x - 5.0f, 0.3f, -3.0f, 0);
            const Vec4 dir(0.8f, 0.0f, 0.6f, 0);
            // Surface and normal start from fixed values because they are hashed after hits and
            // misses alike; uninitialised ones could differ between runs.
            int32_t surface = -1;
            Vec4 normal(0, 0, 0, 0);
            results.Float(PhysShape::RayTest(instance->shape, instance->matrix, &origin, &dir, 50.0f, &surface, &normal,
                                             0.1f * float(frame % 3)));
            results.Int(surface);
            results.Vector(normal);
            results.Int(g_physLastRayPart);
        }
        PhysContact ground{};
        results.Int(PhysBody::FindGroundContact(&q, &KitGround::Callback, &ground));
        results.Contact(ground);
        // Hashing the hit and miss counts makes the route through the matrix cache part of the
        // result, so equal contacts reached with different caching still count as a difference.
        results.Int(g_phys.matrixHits);
        results.Int(g_phys.matrixMisses);
    }
    results.Int(static_cast<int64_t>(KitHashWorld(world)));
    return results.Value();
}

// Bodies driven through the body interface over a small static city, with the broadphase
// updated, its pairs enumerated and queries cast every frame. Answers the hash of every result
// and of the world.
uint64_t RunBodyScene(float nudge) {
    KitWorld w(KitCapacities{24, 4, 2, 4, 2});
    PhysWorld* world = w.world;
    KitShapes shapes;
    PhysWorld::SetStaticGeometry(world, shapes.pdl, 1);
    PhysWorld::SetGroundCallback(world, &KitGround::Callback);
    KitGround::Slope(-1.0f, 0.01f, 0.02f, 3);
    KitInstanceList city, global;
    for (KitInstanceList* l : {&city, &global}) {
        l->list.rootCellSize = 128.0f;
        // Each list gets four rows of ten, with the global one moved 40 along z. For i = 14, x is
        // 3 + 3.1 * 4 = 15.4, z is 9.3 or 49.3, and the id is 0x1004 because 14 % 5 is 4. For i =
        // 13 the id is 0x1001, from 13 % 3.
        for (int i = 0; i < 40; ++i) {
            const float x = 3.0f + 3.1f * float(i % 10), z = 2.0f + 7.3f * float(i / 10);
            const uint16_t p = l->AddPlacement(Vec4(x, 0.2f * float(i % 3), z + (l == &global ? 40.0f : 0.0f), 0),
                                               KitQuat(Vec4(0, 1, 0, 0), 0.1f * float(i)));
            l->AddInstance(uint16_t(0x1000 + (i % 5 == 4 ? 4 : i % 3)), p, 1.5f);
        }
        // The tree is built once all forty instances are in the list, and before the list is
        // handed to the world.
        l->BuildTree(4);
    }
    global.list.marker[0] = global.list.marker[1] = kPhysGlobalListMarker;
    PhysWorld::AddGeometryInstances(world, &city.list, city.placements.data(), &city.masks);
    PhysWorld::AddGeometryInstances(world, &global.list, global.placements.data(), &global.masks);

    KitHasher results;
    std::vector<PhysBody*> bodies;
    for (int i = 0; i < 16; ++i) {
        PhysBody* b = nullptr;
        // i % 4 picks both the row and the shape, so each of the z rows 5, 14, 23 and 32 holds
        // bodies of one shape.
        const Vec4 at(2.0f + 1.9f * float(i) + nudge, 1.0f, 5.0f + float(i % 4) * 9.0f, 0);
        const Quat q = KitQuat(Vec4(0.6f, 0.0f, 0.8f, 0), 0.3f * float(i));
        PhysWorld::CreateBody(world, shapes.Get(i % 4), &at, &q, &b);
        bodies.push_back(b);
    }
    // Both sets are initialised once and reused in every frame, so whatever a query leaves in them
    // is what the next one receives.
    PhysCellSet setA, setB;
    PhysCellSet::Init(&setA);
    PhysCellSet::Init(&setB);
    for (int frame = 0; frame < 30; ++frame) {
        PhysInstanceCache::ClearUsed(world->broadphase->instanceCache);
        for (size_t i = 0; i < bodies.size(); ++i) {
            PhysBody* b = bodies[i];
            const float t = 0.1f * float(frame) + 0.37f * float(i);
            // Each body steps from its current position along a direction that turns with the
            // frame and is offset by its index, while y stays pinned at 1.
            const Vec4 at(b->dyn.position.x + 0.3f * std::cos(t), 1.0f, b->dyn.position.z + 0.25f * std::sin(t), 0);
            PhysBody::SetPosition(b, &at);
            const Vec4 j(0.1f * float(i % 3), 0.0f, -0.05f, 0), r(0.2f, 0.1f, 0.0f, 0);
            PhysBody::ApplyImpulseAtPoint(b, &j, &r);
            // The order matters when several conditions hold. frame + i stays within 0 to 44, so
            // this happens only at 0: body 0 in frame 0 gets all three calls and ends with
            // Activate.
            if ((frame + int(i)) % 11 == 0) PhysBody::PutToSleep(b);
            if ((frame + int(i)) % 13 == 0) PhysBody::Freeze(b);
            if ((frame + int(i)) % 7 == 0) PhysBody::Activate(b);
        }
        if (frame == 12) {
            PhysWorld::DestroyBody(bodies[5]);
            // Removing the pointer keeps the loops off the destroyed body. Later bodies move down
            // one index, so their phase, impulse and state schedule change from the next frame on.
            bodies.erase(bodies.begin() + 5);
        }
        PhysBroadphase::Update(world->broadphase);
        PhysBroadphase::BeginPairs(world->broadphase);
        PhysCandidatePair pair{};
        // This hasher is given the arena because it hashes pointers, whose raw addresses may
        // differ between runs.
        KitHasher pairs(world->arena);
        while (PhysBroadphase::NextPair(world->broadphase, &pair)) {
            pairs.Pointer(pair.first);
            pairs.Int(pair.kind);
        }
        results.Int(static_cast<int64_t>(pairs.Value()));
        PhysRay ray{};
        ray.origin = Vec4(0.5f * float(frame), 1.0f, -2.0f, 0);
        ray.direction = Vec4(0.3f, -0.05f, 0.953f, 0);
        ray.length = 60.0f;
        ray.mask = 0x7F;
        PhysRayHit hit{};
        // Even frames pass null and odd frames the two cell sets, so both ways of calling RayCast
        // enter the hash.
        PhysWorld::RayCast(world, &ray, &hit, 3, 0.0f, frame % 2 ? &setA : nullptr, frame % 2 ? &setB : nullptr);
        results.Int(hit.result);
        results.Float(hit.distance);
        results.Float(hit.seeThrough);
        results.Int(hit.surface);
        results.Vector(hit.normal);
        results.Int(hit.placement != nullptr ? hit.placement - city.placements.data() : -1);
        PhysSweepHit sweep{};
        const Vec4 centre(3.0f + float(frame), 1.0f, 8.0f, 0);
        results.Int(PhysWorld::SweepCapsuleStep(world, &centre, 2.0f, 1.0f, &sweep, frame % 2, 7, &setA, &setB));
        results.Vector(sweep.point);
        results.Vector(sweep.normal);
    }
    // The closing world hash picks up state that no query reported, such as the effect of the
    // impulses, which are never integrated here.
    results.Int(static_cast<int64_t>(KitHashWorld(world)));
    return results.Value();
}

}  // namespace

TEST(PhysDeterminism, BodiesBroadphaseAndQueriesHashAlikeInEveryRun) {
    const uint64_t first = RunBodyScene(0.0f);
    // The padding and the spare world stay alive during the second run, so its allocations are
    // likely to land at other addresses and a result that depends on an address would show up.
    std::vector<Vec4> padding(777);
    KitWorld elsewhere;
    EXPECT_EQ(RunBodyScene(0.0f), first);
    EXPECT_NE(RunBodyScene(0.001f), first);
}

TEST(PhysDeterminism, TheSameScriptedSceneHashesAlikeInEveryRun) {
    const uint64_t first = RunScene(0.0f);
    // The second run's world, blob and lists lie elsewhere in memory.
    KitWorld elsewhere;
    std::vector<Vec4> padding(1001);
    const uint64_t second = RunScene(0.0f);
    EXPECT_EQ(first, second);
    // The hash sees a change of a single placement coordinate.
    EXPECT_NE(RunScene(0.001f), first);
}

TEST(PhysDeterminism, WorldHashCoversHeaderCachesAndStaticState) {
    KitWorld a, b;
    EXPECT_EQ(KitHashWorld(a.world), KitHashWorld(b.world));
    PhysWorld::SetGroupPairMode(b.world, 2, 3, 1);
    EXPECT_NE(KitHashWorld(a.world), KitHashWorld(b.world));
    // Going back to mode 2 restores the first hash, so 2 is what a fresh world holds for this pair
    // and the hash depends on state alone, not on how often it was written.
    PhysWorld::SetGroupPairMode(b.world, 2, 3, 2);
    EXPECT_EQ(KitHashWorld(a.world), KitHashWorld(b.world));
    const Vec4 centre(1, 2, 3, 0);
    // The impulse is only queued and no step runs, so the pending request itself must be part of
    // the hash.
    PhysWorld::QueueRadialImpulse(b.world, &centre, 4, 5);
    EXPECT_NE(KitHashWorld(a.world), KitHashWorld(b.world));
}
