#include <gtest/gtest.h>

#include <vector>

#include "physics/PhysBroadphase.h"
#include "physics/PhysQuery.h"
#include "physics/kit/PhysKit.h"

namespace {

PhysRay QueryRay(const Vec4& origin, const Vec4& direction, float length, uint16_t mask = 0x7F,
            PhysBody* ignored = nullptr) {
    PhysRay ray{};
    ray.ignored = ignored;
    ray.origin = origin;
    ray.direction = direction;
    ray.length = length;
    ray.mask = mask;
    return ray;
}

// Ground that rises along x (height -1 + 0.2 x), whose surface id and normal tell where it was
// sampled: surface int(x), normal tilted by x.
void RisingGround(const Vec4* p, PhysGroundSample* out) {
    out->height = -1.0f + 0.2f * p->x;
    out->surface = static_cast<int32_t>(p->x);
    out->normal = Vec4(-0.01f * p->x, 1.0f, 0.0f, 0.0f);
}

class PhysQueries : public testing::Test {
protected:
    PhysQueries() {
        PhysWorld::SetStaticGeometry(w.world, shapes.pdl, 1);
        list.list.rootCellSize = 64.0f;
        KitGround::Reset();
    }
    // A static instance of shape entry e at (x, y, z) in the list's root node.
    void Static(int e, float x, float y, float z) {
        list.AddItem(static_cast<uint16_t>(0x1000 + e), list.AddPlacement(Vec4(x, y, z, 0), Quat::Identity()));
    }
    void AddStatics() {
        list.AddNode(0, 0, 0, 0, int(list.items.size()));
        ASSERT_EQ(PhysWorld::AddGeometryInstances(w.world, &list.list, list.placements.data(), &list.masks), 2);
    }
    PhysBody* Body(float x, float y, float z, int shape = 0) {
        PhysBody* body = nullptr;
        const Vec4 at(x, y, z, 0);
        const Quat q = Quat::Identity();
        EXPECT_EQ(PhysWorld::CreateBody(w.world, shapes.Get(shape), &at, &q, &body), 2);
        PhysWorld::RefreshBroadphaseBounds(w.world);
        return body;
    }
    PhysRayHit Cast(const PhysRay& ray, int32_t steps = 1, float radius = 0.0f, bool region = false) {
        PhysRayHit hit;
        PhysWorld::RayCast(w.world, &ray, &hit, steps, radius, region ? &setA : nullptr, region ? &setB : nullptr);
        return hit;
    }
    void Ground(PhysGroundCallback ground) { PhysWorld::SetGroundCallback(w.world, ground); }

    KitWorld w;
    KitShapes shapes;
    KitInstanceList list;
    PhysCellSet setA = Fresh(), setB = Fresh();
    static PhysCellSet Fresh() {
        PhysCellSet s;
        PhysCellSet::Init(&s);
        return s;
    }
};

}  // namespace

TEST_F(PhysQueries, AMissAnswersResultOneWithTheRaysLength) {
    AddStatics();
    Body(0, 10, 0);
    for (bool region : {false, true}) {
        const PhysRayHit hit = Cast(QueryRay(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), 7), 1, 0.0f, region);
        EXPECT_EQ(hit.result, PhysRayHit::kMiss);
        EXPECT_EQ(hit.distance, 7.0f);
        EXPECT_EQ(hit.surface, -1);
        EXPECT_EQ(hit.seeThrough, -1.0f);
        EXPECT_EQ(hit.normal.y, 1.0f);
        EXPECT_EQ(hit.normal.x, 0.0f);
        EXPECT_EQ(hit.body, nullptr);
        EXPECT_EQ(hit.shape, nullptr);
    }
}

TEST_F(PhysQueries, ASeeThroughStaticBeforeASolidBodyIsReportedApart) {
    Static(4, 4, 0, 0);  // surface 19, front face at 3
    AddStatics();
    PhysBody* body = Body(6, 0, 0);  // front face at 5
    for (bool region : {false, true}) {
        PhysRayHit hit = Cast(QueryRay(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), 20), 1, 0.0f, region);
        EXPECT_EQ(hit.result, PhysRayHit::kHit);
        EXPECT_FLOAT_EQ(hit.distance, 5.0f);
        EXPECT_EQ(hit.body, body);
        EXPECT_EQ(hit.placement, nullptr);
        EXPECT_EQ(hit.shape, shapes.Get(0));
        EXPECT_EQ(hit.surface, 1);
        EXPECT_FLOAT_EQ(hit.seeThrough, 3.0f);
    }
    const Vec4 near(3, 0, 0, 0);  // front face at 2
    PhysBody::SetPosition(body, &near);
    for (bool region : {false, true}) {
        PhysRayHit hit = Cast(QueryRay(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), 20), 1, 0.0f, region);
        EXPECT_FLOAT_EQ(hit.distance, 2.0f);
        EXPECT_EQ(hit.seeThrough, -1.0f);
    }
}

TEST_F(PhysQueries, BodiesAreFilteredByTheRaysBodyAndMask) {
    AddStatics();
    PhysBody* first = Body(5, 0, 0);
    PhysBody* second = Body(10, 0, 0);
    EXPECT_EQ(Cast(QueryRay(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), 20)).body, first);
    EXPECT_EQ(Cast(QueryRay(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), 20, 0x7F, first)).body, second);
    // The region walk does not honour the ray's own body.
    EXPECT_EQ(Cast(QueryRay(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), 20, 0x7F, first), 1, 0, true).body, first);
    PhysBody::SetFlags(first, 0x100);
    EXPECT_EQ(Cast(QueryRay(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), 20)).body, second);
    EXPECT_EQ(Cast(QueryRay(Vec4(0, 0, 0, 0), Vec4(1, 0, 0, 0), 20, 0x100)).body, first);
    // A ray that passes beside a body's rectangle never tests it.
    EXPECT_EQ(Cast(QueryRay(Vec4(0, 0, 3, 0), Vec4(1, 0, 0, 0), 20)).result, PhysRayHit::kMiss);
    // A hit at the origin ends the walk.
    PhysBody::SetFlags(first, kPhysDefaultFlags);
    const PhysRayHit inside = Cast(QueryRay(Vec4(5, 0, 0, 0), Vec4(1, 0, 0, 0), 20));
    EXPECT_EQ(inside.distance, 0.0f);
    EXPECT_EQ(inside.body, first);
}

TEST_F(PhysQueries, TheGroundAnswersBelowTheOriginStraightDownAndWhereASlopedRayCrossesIt) {
    AddStatics();
    Body(3, 0.5f, 0);
    // Origin 0.5 below flat ground: distance 0, the ground's normal and surface, no body.
    KitGround::Flat(1.0f, 12);
    Ground(&KitGround::Callback);
    PhysRayHit hit = Cast(QueryRay(Vec4(0, 0.5f, 0, 0), Vec4(1, 0, 0, 0), 20));
    EXPECT_EQ(hit.result, PhysRayHit::kHit);
    EXPECT_EQ(hit.distance, 0.0f);
    EXPECT_EQ(hit.surface, 12);
    EXPECT_EQ(hit.body, nullptr);
    EXPECT_EQ(hit.shape, nullptr);
    // Straight down from 5 above: one sample; the radius raises the ground.
    KitGround::Flat(0.0f, 3);
    KitGround::Reset();
    hit = Cast(QueryRay(Vec4(-5, 5, 0, 0), Vec4(0, -1, 0, 0), 20));
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    EXPECT_EQ(KitGround::Calls(), 1);
    EXPECT_FLOAT_EQ(Cast(QueryRay(Vec4(-5, 5, 0, 0), Vec4(0, -1, 0, 0), 20), 1, 1.0f).distance, 4.0f);
    // A body before the ground keeps the hit; an upward ray never meets the ground.
    hit = Cast(QueryRay(Vec4(3, 5, 0, 0), Vec4(0, -1, 0, 0), 20));
    EXPECT_FLOAT_EQ(hit.distance, 3.5f);
    EXPECT_EQ(Cast(QueryRay(Vec4(-5, 5, 0, 0), Vec4(0, 1, 0, 0), 20)).result, PhysRayHit::kMiss);

    // A horizontal ray of length 10 over ground rising from 1 below to 1 above crosses at 5.
    Ground(&RisingGround);
    hit = Cast(QueryRay(Vec4(0, 0, 10, 0), Vec4(1, 0, 0, 0), 10));
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    EXPECT_EQ(hit.surface, 5);  // sampled again at the crossing
    EXPECT_FLOAT_EQ(hit.normal.x, -0.05f);
    // Mask 2 keeps the last sample's normal and surface.
    hit = Cast(QueryRay(Vec4(0, 0, 10, 0), Vec4(1, 0, 0, 0), 10, 2));
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    EXPECT_EQ(hit.surface, 10);
    EXPECT_FLOAT_EQ(hit.normal.x, -0.1f);
    // More steps find the crossing between samples; none find nothing.
    EXPECT_FLOAT_EQ(Cast(QueryRay(Vec4(0, 0, 10, 0), Vec4(1, 0, 0, 0), 10), 4).distance, 5.0f);
    EXPECT_EQ(Cast(QueryRay(Vec4(0, 0, 10, 0), Vec4(1, 0, 0, 0), 10), 0).result, PhysRayHit::kMiss);
}

TEST_F(PhysQueries, SweepStepTakesTheFirstTouchOrTheDeepestAndFallsBackToTheGround) {
    AddStatics();
    PhysBody* shallow = Body(-1.8f, 0, -0.2f, 2);  // spheres: 0.2 into the cylinder
    PhysBody* deep = Body(1.5f, 0, 0.2f, 2);       // 0.5 into it
    const Vec4 centre(0, 0, 0, 0);
    PhysSweepHit out{};
    EXPECT_EQ(PhysWorld::SweepCapsuleStep(w.world, &centre, 2, 1, &out, 0, 7, nullptr, nullptr), 1);
    EXPECT_EQ(out.body, shallow);
    EXPECT_EQ(PhysWorld::SweepCapsuleStep(w.world, &centre, 2, 1, &out, 1, 7, nullptr, nullptr), 1);
    EXPECT_EQ(out.body, deep);
    EXPECT_NEAR(out.normal.x, -1.0f, 0.02f);
    EXPECT_NEAR(out.point.x, 1.0f, 0.5f);
    // The same with the caller's cell sets.
    EXPECT_EQ(PhysWorld::SweepCapsuleStep(w.world, &centre, 2, 1, &out, 1, 7, &setA, &setB), 1);
    EXPECT_EQ(out.body, deep);
    // Touching only the ground: 1 with no body.
    const Vec4 away(20, 0.9f, 20, 0);
    EXPECT_EQ(PhysWorld::SweepCapsuleStep(w.world, &away, 2, 1, &out, 1, 7, nullptr, nullptr), 0);
    KitGround::Flat(0.0f, 2);
    Ground(&KitGround::Callback);
    out.body = deep;
    EXPECT_EQ(PhysWorld::SweepCapsuleStep(w.world, &away, 2, 1, &out, 1, 7, nullptr, nullptr), 1);
    EXPECT_EQ(out.body, nullptr);
    EXPECT_FLOAT_EQ(out.normal.y, 1.0f);
    // Surface 19 never counts.
    const Vec4 high(0, 30, 0, 0);
    Body(0, 30, 1.5f, 4);
    EXPECT_EQ(PhysWorld::SweepCapsuleStep(w.world, &high, 2, 1, &out, 1, 7, nullptr, nullptr), 0);
}

TEST_F(PhysQueries, SweepAllStopsAtItsCapacityWithoutTheGround) {
    AddStatics();
    KitGround::Flat(-0.5f);
    Ground(&KitGround::Callback);
    Body(0, 0, 1.8f, 1);  // compound: its box part and its sphere both touch
    Body(0, 0, -1.8f);
    PhysSweepHit records[4] = {};
    PhysSweepQuery q{7, Vec4(0, 0, 0, 0), 2.0f, 1.5f, records, 2};
    PhysSweepResult result{};
    KitGround::Reset();
    PhysWorld::SweepCapsuleAll(w.world, &q, &result, nullptr, nullptr);
    EXPECT_EQ(result.result, 2);
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(result.results, records);
    EXPECT_EQ(KitGround::Calls(), 0);
    EXPECT_EQ(records[2].body, nullptr);
    // With room, every contact and then the ground.
    q.capacity = 4;
    PhysWorld::SweepCapsuleAll(w.world, &q, &result, nullptr, nullptr);
    EXPECT_EQ(result.count, 4);
    EXPECT_EQ(records[3].body, nullptr);
    EXPECT_FLOAT_EQ(records[3].normal.y, 1.0f);
}

TEST_F(PhysQueries, ShapeCastReturnsNoMoreThanItFound) {
    Static(0, 0, 0, 3);
    AddStatics();
    KitGround::NoGround();
    Ground(&KitGround::Callback);
    PhysBody* a = Body(1.5f, 0, 0);
    PhysBody* b = Body(-1.5f, 0, 0);
    const Mat44 placement = KitPlace(0, 0, 0);
    const Vec4 half(1, 1, 1, 0);
    PhysSweepHit out[3] = {};
    EXPECT_EQ(PhysWorld::BoxCastQuery(w.world, &placement, nullptr, 0, &half, out, 3), 2);
    EXPECT_TRUE((out[0].body == a && out[1].body == b) || (out[0].body == b && out[1].body == a));
    EXPECT_EQ(PhysWorld::BoxCastQuery(w.world, &placement, nullptr, 0, &half, out, 1), 1);
    PhysBody* const ignored[] = {a};
    EXPECT_EQ(PhysWorld::BoxCastQuery(w.world, &placement, ignored, 1, &half, out, 3), 1);
    EXPECT_EQ(out[0].body, b);
    // A larger box also meets the static instance, whose record has no body.
    const Vec4 tall(1, 1, 2.5f, 0);
    EXPECT_EQ(PhysWorld::BoxCastQuery(w.world, &placement, nullptr, 0, &tall, out, 3), 3);
    EXPECT_EQ(out[0].body, nullptr);
    EXPECT_EQ(PhysWorld::BoxCastQuery(w.world, &placement, nullptr, 0, &tall, out, 0), 0);
    // The ground adds a record of its own.
    KitGround::Flat(0.5f);
    EXPECT_EQ(PhysWorld::BoxCastQuery(w.world, &placement, ignored, 1, &half, out, 3), 2);
    EXPECT_EQ(out[1].body, nullptr);
}

TEST_F(PhysQueries, SweepMoveGathersContactsAndTheRayInOneWalk) {
    Static(4, 0, 0, 4);  // see-through
    Static(0, 0, 0, 8);  // solid, front face at z 7
    AddStatics();
    PhysBody* self = Body(0, 0, 0, 2);
    PhysBody* side = Body(1.5f, 0, 0);
    PhysSweepHit contacts[4] = {};
    PhysMoveQuery q{};
    q.flags = 7;
    q.centre = Vec4(0, 0, 0, 0);
    q.height = 2;
    q.radius = 1;
    q.ignored = self;
    q.capacity = 4;
    q.ray = QueryRay(Vec4(0, 0, 0, 0), Vec4(0, 0, 1, 0), 20, 0x7F, self);
    PhysMoveResult result{};
    result.contacts = contacts;
    PhysWorld::SweepCapsuleMove(w.world, &q, &result, nullptr, nullptr);
    EXPECT_EQ(result.result, 2);
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(contacts[0].body, side);
    EXPECT_FLOAT_EQ(result.hit.distance, 7.0f);
    EXPECT_FLOAT_EQ(result.hit.seeThrough, 3.0f);
    EXPECT_EQ(result.hit.body, nullptr);
    EXPECT_NE(result.hit.placement, nullptr);
    // Capacity 1 takes the deepest contact of the first candidate; the ground comes last.
    q.ignored = nullptr;
    q.capacity = 1;
    PhysWorld::SweepCapsuleMove(w.world, &q, &result, nullptr, nullptr);
    EXPECT_EQ(result.count, 1);
    KitGround::Flat(-0.5f, 6);
    Ground(&KitGround::Callback);
    q.ignored = self;
    q.capacity = 3;
    PhysWorld::SweepCapsuleMove(w.world, &q, &result, &setA, &setB);
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(contacts[1].body, nullptr);
}

TEST_F(PhysQueries, BatchRaysSeeBodiesLikeSingleRays) {
    AddStatics();
    PhysBody* a = Body(5, 0, 0);
    PhysBody* b = Body(5, 0, 4);
    std::vector<PhysRay> rays;
    for (int i = 0; i < 5; ++i) rays.push_back(QueryRay(Vec4(0, 0, 1.0f * i, 0), Vec4(1, 0, 0, 0), 12));
    rays[2].ignored = a;
    std::vector<PhysRayHit> hits(rays.size());
    PhysWorld::RayCastBatch(w.world, rays.data(), hits.data(), int32_t(rays.size()), 1);
    for (size_t i = 0; i < rays.size(); ++i) {
        const PhysRayHit single = Cast(rays[i]);
        EXPECT_EQ(hits[i].body, single.body) << i;
        EXPECT_EQ(hits[i].distance, single.distance) << i;
    }
    EXPECT_EQ(hits[0].body, a);
    EXPECT_EQ(hits[4].body, b);
    EXPECT_EQ(hits[2].result, PhysRayHit::kMiss);
}
