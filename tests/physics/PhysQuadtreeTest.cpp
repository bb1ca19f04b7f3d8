/*
 * Tests the tree over static geometry from its small pieces up to world queries: node bounds,
 * child order, ray casts, box and circle collection, the node queue and the checks made when a
 * list is added. Fixture tests first add items, then nodes that name those items by index range,
 * and most then hand the list to the world with Add before querying. The world goes on reading the
 * test's own list and masks, so a mask changed after Add shows in the next query. The remaining
 * tests call the lower-level functions on plain structures.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "physics/PhysBroadphase.h"
#include "physics/PhysQuery.h"
#include "physics/kit/PhysKit.h"
#include "platform/Debug.h"

namespace {

// The default mask sets all 16 bits; tests that depend on filtering pass their own.
PhysRay Ray(const Vec4& origin, const Vec4& direction, float length, uint16_t mask = 0xFFFF) {
    PhysRay ray{};
    ray.origin = origin;
    ray.direction = direction;
    ray.length = length;
    ray.mask = mask;
    return ray;
}

// A root of 64 m at the origin with its four level-1 children; items go where a test puts them.
class PhysQuadtree : public testing::Test {
protected:
    // The static shapes have to be known to the world before a list refers to them, so they are
    // set here, ahead of any Add.
    PhysQuadtree() {
        PhysWorld::SetStaticGeometry(w.world, shapes.pdl, 1);
        list.list.rootCellSize = 64.0f;
    }
    // Adds an item of static shape entry e at (x, y, z) and answers the item index.
    int Item(int e, float x, float y, float z) {
        // Each item gets a placement of its own, so in a list filled only through this helper the
        // item index and the placement index are the same.
        const uint16_t p = list.AddPlacement(Vec4(x, y, z, 0), Quat::Identity());
        return list.AddItem(static_cast<uint16_t>(0x1000 + e), p);
    }
    // Root with items [rootFirst, rootFirst + rootCount) and the four children of level 1, each
    // with the given item range.
    void Tree(int rootFirst, int rootCount, const int first[4], const int count[4]) {
        // Link below names the root as node 0, so this must be the first node added to the list.
        list.AddNode(0, 0, 0, rootFirst, rootCount);
        // Bit 0 of the child position is the x half and bit 1 the z half: position 2 is cell (0,
        // 1), with x from 0 to 32 and z from 32 to 64.
        for (int pos = 0; pos < 4; ++pos)
            list.Link(0, pos, list.AddNode(1, uint16_t(pos & 1), uint16_t(pos >> 1), first[pos], count[pos]));
    }
    // The expected 2 means the list was accepted; a refused list answers 1. A failed ASSERT leaves
    // only this helper, so the calling test carries on after it.
    void Add() {
        list.Finish();
        ASSERT_EQ(PhysWorld::AddGeometryInstances(w.world, &list.list, list.placements.data(), &list.masks), 2);
    }
    // Casts a single ray. The tests read the result after a miss too, where distance is the ray's
    // length.
    PhysRayHit Cast(const PhysRay& ray) {
        PhysRayHit hit;
        PhysWorld::RayCast(w.world, &ray, &hit, 1, 0.0f, nullptr, nullptr);
        return hit;
    }

    KitWorld w;
    KitShapes shapes;
    KitInstanceList list;
};

}  // namespace

// The loose bounds scale the root cell by 2^-level with the bits of ldexp, at every level.
TEST(PhysQuadtreeBounds, EveryLevelScalesTheRootCellExactly) {
    PhysInstanceList list{};
    list.originX = -240.0f;
    list.originZ = 17.5f;
    // With 3.0e38 the bounds overflow at levels 0 and 1, since 2.5 * 1.5e38 is beyond the float
    // range. Both sides are then infinite and still compare equal.
    for (float root : {480.0f, 3.0e38f, 1.0e-30f, 7.3f}) {
        list.rootCellSize = root;
        // Covers each value the 8-bit level field can hold, far beyond the levels an added list
        // may use.
        for (int level = 0; level < 256; ++level) {
            PhysQuadNode node{};
            node.level = static_cast<uint8_t>(level);
            node.cellX = 3;
            node.cellZ = 1;
            float b[4];
            PhysQuadTree::LooseBounds(&list, &node, b);
            const float size = std::ldexp(root, -level);
            // A loose cell reaches half a cell past its own on each side. For root 480 at level 1
            // the size is 240, so cell x 3 starts at 2.5 * 240 - 240 = 360 and cell z 1 ends at
            // 2.5 * 240 + 17.5 = 617.5.
            EXPECT_EQ(b[0], (3.0f - 0.5f) * size + list.originX) << root << " " << level;
            EXPECT_EQ(b[3], (1.0f + 1.5f) * size + list.originZ) << root << " " << level;
        }
    }
}

TEST(PhysQuadtreeOrder, ChildOrderFollowsTheDirectionSignsWithItsTieRules) {
    struct Case {
        float dx, dz;
        uint8_t order[4];
    };
    // The axis with the larger component decides which halves come first: (1, 0) takes both low-x
    // children, 0 and 2, before 1 and 3. Equal sizes go by z, so (1, 1) gives 0, 1, 2, 3. Zero
    // counts as positive, even -0.0, so (0, -1) starts with child 2 and not 3.
    const Case cases[] = {
        {1, 0, {0, 2, 1, 3}},      {1, 1, {0, 1, 2, 3}},      {0, 1, {0, 1, 2, 3}},      {-0.0f, -0.0f, {0, 1, 2, 3}},
        {-1, 0.5f, {1, 3, 0, 2}},  {-1, 1, {1, 0, 3, 2}},     {1, -0.5f, {2, 0, 3, 1}},  {1, -1, {2, 3, 0, 1}},
        {-1, -0.5f, {3, 1, 2, 0}}, {-1, -1, {3, 2, 1, 0}},    {-0.5f, -1, {3, 2, 1, 0}}, {0, -1, {2, 3, 0, 1}},
    };
    for (const Case& c : cases) {
        PhysRayWalk walk{};
        PhysRayWalk::ChooseOrder(&walk, c.dx, c.dz);
        EXPECT_EQ(std::vector<uint8_t>(walk.order, walk.order + 4), std::vector<uint8_t>(c.order, c.order + 4))
            << c.dx << " " << c.dz;
    }
}

TEST_F(PhysQuadtree, EqualDistancesKeepTheFirstHitSoTheChildOrderDecides) {
    // Two boxes in one place, one in child 1 (surface 7), one in child 2 (surface 1).
    const int a = Item(5, 30, 0, 20);
    Item(0, 30, 0, 20);
    // Both children may hold an item at (30, 20): the loose cell of child 1 covers x from 16 to 80
    // and z from -16 to 48, and that of child 2 is the same with x and z exchanged.
    const int first[4] = {0, a, a + 1, 0};
    const int count[4] = {0, 1, 1, 0};
    Tree(0, 0, first, count);
    Add();
    // +x visits 0, 2, 1, 3: child 2 first.
    PhysRayHit hit = Cast(Ray(Vec4(0, 0, 20, 0), Vec4(1, 0, 0, 0), 60, 0x7F));
    EXPECT_EQ(hit.result, PhysRayHit::kHit);
    EXPECT_FLOAT_EQ(hit.distance, 29.0f);
    EXPECT_EQ(hit.surface, 1);
    // Index 1 is the second item added, the one in child 2.
    EXPECT_EQ(hit.placement, &list.placements[1]);
    EXPECT_EQ(hit.body, nullptr);
    EXPECT_EQ(hit.shape, shapes.Get(0));
    EXPECT_FLOAT_EQ(hit.normal.x, -1.0f);
    // -x visits 1, 3, 0, 2: child 1 first.
    hit = Cast(Ray(Vec4(60, 0, 20, 0), Vec4(-1, 0, 0, 0), 60, 0x7F));
    // The far face is at x = 31, so 60 - 31 gives the same 29 from this side, again a tie that the
    // first child visited wins.
    EXPECT_FLOAT_EQ(hit.distance, 29.0f);
    EXPECT_EQ(hit.surface, 7);
}

TEST_F(PhysQuadtree, SurfaceNineteenInFrontLeavesItsDistanceInTheSecondaryField) {
    Item(4, 10, 0, 5);  // see-through at 9
    Item(0, 20, 0, 5);  // solid at 19
    Item(0, 5, 0, 40);  // a solid at 4 on the second ray, behind a see-through at 9
    Item(4, 10, 0, 40);
    list.AddNode(0, 0, 0, 0, 4);
    Add();
    PhysRayHit hit = Cast(Ray(Vec4(0, 0, 5, 0), Vec4(1, 0, 0, 0), 50));
    EXPECT_FLOAT_EQ(hit.distance, 19.0f);
    // The see-through item does not stop the ray; its distance goes to this field and the solid
    // one behind it is the hit.
    EXPECT_FLOAT_EQ(hit.seeThrough, 9.0f);
    EXPECT_EQ(hit.surface, 1);
    hit = Cast(Ray(Vec4(0, 0, 40, 0), Vec4(1, 0, 0, 0), 50));
    EXPECT_FLOAT_EQ(hit.distance, 4.0f);
    // The see-through item at 9 lies behind the solid at 4, so the field holds -1, its value for
    // nothing in front.
    EXPECT_EQ(hit.seeThrough, -1.0f);
    // Only see-through: no hit, but the secondary distance.
    hit = Cast(Ray(Vec4(0, 0, 5, 0), Vec4(1, 0, 0, 0), 12));
    EXPECT_EQ(hit.result, PhysRayHit::kMiss);
    EXPECT_FLOAT_EQ(hit.seeThrough, 9.0f);
    EXPECT_EQ(hit.distance, 12.0f);
}

TEST_F(PhysQuadtree, MasksSidesAndExclusionsDecideWhatRaysSee) {
    Item(0, 10, 0, 5);  // instance 0: first side
    Item(0, 20, 0, 5);  // instance 1: second side
    Item(5, 30, 0, 5);  // instance 2: first side, a shape with flag bit 0
    Item(4, 35, 0, 5);  // instance 3 (surface 19)
    list.AddNode(0, 0, 0, 0, 4);
    Add();
    // Set after Add and still effective, because the world reads these masks from the list rather
    // than from a copy.
    list.masks.bound[0] = list.masks.bound[1] = 1;  // b2 = 1: second side [1, 2)
    list.masks.bound[2] = list.masks.bound[3] = 2;
    const PhysRay ray = Ray(Vec4(0, 0, 5, 0), Vec4(1, 0, 0, 0), 50, 0x2);
    // Instance 0 is on the first side, which mask bit 1 can see, and its near face is at 10 - 1.
    EXPECT_FLOAT_EQ(Cast(ray).distance, 9.0f);
    list.Exclude(0, 0);
    EXPECT_FLOAT_EQ(Cast(ray).distance, 29.0f);  // second side skipped: 0x17D lacks bit 1
    // Mask bit 0 is in 0x17D, so the second side is visible to this ray and instance 1 at 19 is
    // the hit; instance 0 stays excluded.
    EXPECT_FLOAT_EQ(Cast(Ray(Vec4(0, 0, 5, 0), Vec4(1, 0, 0, 0), 50, 0x1)).distance, 19.0f);
    // Bit 7 skips flagged shapes (their first part is not surface 19).
    EXPECT_FLOAT_EQ(Cast(Ray(Vec4(25, 0, 5, 0), Vec4(1, 0, 0, 0), 50, 0x83)).seeThrough, 9.0f);
    // This mask and the next differ only in bit 7. With it the flagged instance 2 is skipped and
    // only the see-through item is left, which is no hit; without it instance 2 is hit.
    EXPECT_EQ(Cast(Ray(Vec4(25, 0, 5, 0), Vec4(1, 0, 0, 0), 50, 0x83)).result, PhysRayHit::kMiss);
    EXPECT_EQ(Cast(Ray(Vec4(25, 0, 5, 0), Vec4(1, 0, 0, 0), 50, 0x03)).result, PhysRayHit::kHit);
    // Excluded in the second or third set: invisible too.
    list.Exclude(1, 2);
    EXPECT_EQ(Cast(Ray(Vec4(25, 0, 5, 0), Vec4(1, 0, 0, 0), 50, 0x03)).result, PhysRayHit::kMiss);
    list.Exclude(2, 1);
    // Instances 0, 1 and 2 are now each excluded in a different set, and instance 3 is
    // see-through, so nothing solid remains.
    EXPECT_EQ(Cast(Ray(Vec4(0, 0, 5, 0), Vec4(1, 0, 0, 0), 50, 0x1)).result, PhysRayHit::kMiss);
}

TEST_F(PhysQuadtree, ARayStartingInsideAShapeEndsTheWalkAtOnce) {
    Item(0, 10, 0, 5);
    Item(2, 20, 0, 5);
    list.AddNode(0, 0, 0, 0, 2);
    Add();
    PhysRayHit hit;
    // The hit has to be reset before the walk begins, as the walk is given a pointer to it and not
    // a fresh result.
    PhysRayHit::Reset(&hit, 30);
    const PhysRay ray = Ray(Vec4(10.5f, 0, 5, 0), Vec4(1, 0, 0, 0), 30);
    // The fixture added a single list, so it sits in slot 0.
    PhysInstanceListSlot* slot = &w.world->broadphase->slots[0];
    PhysRayWalk::Begin(&slot->ray, &ray, &hit, 0.0f, slot, w.world->broadphase);
    // The answer true tells the caller to stop. The origin x = 10.5 is inside the first box, which
    // spans 9 to 11, so no distance can beat 0.
    EXPECT_TRUE(PhysQuadTree::RayCast(&slot->ray, 0));
    EXPECT_EQ(hit.distance, 0.0f);
    EXPECT_EQ(hit.result, PhysRayHit::kHit);
    EXPECT_FLOAT_EQ(hit.normal.x, 1.0f);
    // The world query stops there too: no body beyond is tested.
    PhysBody* body = nullptr;
    const Vec4 at(15, 0, 5, 0);
    const Quat q = Quat::Identity();
    PhysWorld::CreateBody(w.world, shapes.Get(0), &at, &q, &body);
    // Brings the body into the broadphase bounds before the casts, so that the ray has a body
    // ahead of it at x = 15.
    PhysWorld::RefreshBroadphaseBounds(w.world);
    EXPECT_EQ(Cast(ray).body, nullptr);
    // From x = 0 the ray starts outside, so the box is hit at its near face as usual, ahead of the
    // body.
    EXPECT_EQ(Cast(Ray(Vec4(0, 0, 5, 0), Vec4(1, 0, 0, 0), 30)).distance, 9.0f);
}

TEST_F(PhysQuadtree, NodesBesideTheRayAreSkippedButVerticalRaysOnlyByTheBox) {
    // Child 3 (x and z from 32) holds a box at (40, 0, 40); child 0 a box at (10, 0, 10).
    Item(0, 10, 0, 10);
    Item(0, 40, 0, 40);
    const int first[4] = {0, 0, 0, 1};
    const int count[4] = {1, 0, 0, 1};
    Tree(0, 0, first, count);
    Add();
    // A vertical ray has no x or z movement to compare with a node's sides, yet it must still find
    // the box in child 3. From y = 10 the top face at 1 is 9 away.
    EXPECT_FLOAT_EQ(Cast(Ray(Vec4(40, 10, 40, 0), Vec4(0, -1, 0, 0), 20)).distance, 9.0f);
    // Almost vertical: x drifts by only 0.01 over the whole length of 20.
    EXPECT_FLOAT_EQ(Cast(Ray(Vec4(10, 10, 10, 0), Vec4(0.0005f, -1, 0, 0), 20)).distance, 9.0f);
    // A ray along z at x = 10 never enters child 3's items.
    EXPECT_EQ(Cast(Ray(Vec4(10, 0, -20, 0), Vec4(0, 0, 1, 0), 90)).distance, 29.0f);
}

TEST_F(PhysQuadtree, ABatchGivesWhatSingleRaysGive) {
    // Sizes and places vary so that the rays meet items of two shapes at different heights and
    // rows.
    for (int i = 0; i < 12; ++i) Item(i % 3 == 0 ? 2 : 0, 5.0f + 4.5f * i, 0.3f * i, 4.0f + 3.7f * (i % 5));
    list.AddInstance(0, 0, 1.0f);
    for (int i = 1; i < 12; ++i) list.AddInstance(list.items[i].shapeId, list.items[i].placement, 1.5f);
    list.AddInstance(list.items[0].shapeId, list.items[0].placement, 1.5f);
    list.BuildTree(3);
    Add();
    std::vector<PhysRay> rays;
    for (int i = 0; i < 7; ++i)
        rays.push_back(Ray(Vec4(0.5f * i, 0.2f * i, 4.0f + 2.5f * i, 0), Vec4(0.995f, 0, 0.0998f, 0), 60));
    rays.push_back(Ray(Vec4(5.2f, 0, 4.1f, 0), Vec4(1, 0, 0, 0), 60));  // starts inside
    std::vector<PhysRayHit> hits(rays.size());
    // The ground lies at -100 and the rays run level, so the callback is in place without
    // affecting what they hit.
    KitGround::Flat(-100);
    PhysWorld::SetGroundCallback(w.world, &KitGround::Callback);
    PhysWorld::RayCastBatch(w.world, rays.data(), hits.data(), int32_t(rays.size()), 1);
    int hitCount = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        // Cast one at a time after the batch, against the same world, so a difference can only
        // come from the batching.
        const PhysRayHit single = Cast(rays[i]);
        EXPECT_EQ(hits[i].result, single.result) << i;
        EXPECT_EQ(hits[i].distance, single.distance) << i;
        EXPECT_EQ(hits[i].placement, single.placement) << i;
        hitCount += single.result == PhysRayHit::kHit;
    }
    // Without this the comparison could pass on rays that all miss.
    EXPECT_GE(hitCount, 4);
    EXPECT_EQ(hits.back().distance, 0.0f);
}

TEST_F(PhysQuadtree, BoxCollectionFiltersByGroupSideAndExclusion) {
    for (int i = 0; i < 4; ++i) Item(0, 10.0f + i, 0, 10);
    list.AddNode(0, 0, 0, 0, 4);
    Add();
    list.masks.bound[0] = 1;
    list.masks.bound[1] = 2;  // instances from 2 collide as group 6
    list.masks.bound[2] = 3;
    list.masks.bound[3] = 3;  // second side [2, 3)
    list.masks.bound[4] = 4;
    PhysInstanceListSlot* slot = &w.world->broadphase->slots[0];
    std::vector<PhysCandidatePair> out(16);
    // Fills the slot's query fields, which CollectInBox reads, then turns each candidate back into
    // an item index by its distance from the start of list.items. The output vector is shared, so
    // it holds the pairs of the latest call only.
    auto collect = [&](const PhysBodyHead* body, int32_t flags) {
        slot->queryBody = body;
        slot->queryMin = Vec4(0, 0, 0, 0);
        slot->queryMax = Vec4(20, 0, 20, 0);
        slot->queryFlags = flags;
        int32_t count = 0, refused = 0;
        PhysQuadTree::CollectInBox(slot, 0, out.data(), &count, 16, &refused);
        std::vector<std::pair<int, uint32_t>> got;
        for (int32_t i = 0; i < count; ++i)
            got.push_back({int(static_cast<const PhysQuadItem*>(out[i].second) - list.items.data()), out[i].kind});
        return got;
    };
    using Got = std::vector<std::pair<int, uint32_t>>;
    const uint32_t marked = kPhysCandidateStatic | kPhysCandidateMarked;
    // Flag 1 asks for the first side and flag 2 for the second, so 3 returns all four. Without a
    // body no group filter applies.
    EXPECT_EQ(collect(nullptr, 3), (Got{{0, 2}, {1, marked}, {2, marked}, {3, 2}}));
    EXPECT_EQ(collect(nullptr, 1), (Got{{0, 2}, {1, marked}, {3, 2}}));
    EXPECT_EQ(collect(nullptr, 2), (Got{{2, marked}}));
    PhysBodyHead body{};
    body.group = 5;
    PhysWorld::SetGroupPairMode(w.world, 5, 6, 0);
    // Mode 0 between groups 5 and 6 drops items 2 and 3, which collide as group 6.
    EXPECT_EQ(collect(&body, 3), (Got{{0, 2}, {1, marked}}));
    list.Exclude(2, 1);
    EXPECT_EQ(collect(&body, 3), (Got{{0, 2}}));
    EXPECT_EQ(out[0].first, &body);
    EXPECT_EQ(out[0].slot, slot);
    // Nothing outside the node's loose bounds.
    slot->queryMin = Vec4(100, 0, 100, 0);
    slot->queryMax = Vec4(120, 0, 120, 0);
    int32_t count = 0, refused = 0;
    PhysQuadTree::CollectInBox(slot, 0, out.data(), &count, 16, &refused);
    EXPECT_EQ(count, 0);
}

TEST(PhysNodeQueueTest, KeepsLevelOrderDropsDuplicatesAndRefusesWhenFull) {
    PhysNodeQueue queue{};
    PhysInstanceListSlot slot{};
    EXPECT_TRUE(PhysNodeQueue::Push(&queue, 3, &slot, 7, 0));
    EXPECT_TRUE(PhysNodeQueue::Push(&queue, 2, &slot, 8, 0));
    EXPECT_TRUE(PhysNodeQueue::Push(&queue, 3, &slot, 9, 0));
    // A duplicate reports success without being stored, so the caller cannot tell it from a new
    // entry; the count stays at 4 after five pushes.
    EXPECT_TRUE(PhysNodeQueue::Push(&queue, 3, &slot, 7, 0));  // already there
    EXPECT_TRUE(PhysNodeQueue::Push(&queue, 5, &slot, 1, 1));
    ASSERT_EQ(queue.count, 4);
    // Lower levels come first, and equal levels keep the order they were pushed in: 8 is at level
    // 2, 7 and 9 at level 3, 1 at level 5.
    const int nodes[] = {8, 7, 9, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PhysNodeQueue::At(&queue, i).node, nodes[i]);
    // The ring wraps from 31 to 0.
    queue.head = 30;
    queue.count = 0;
    // Levels repeat 1 to 4 while the node numbers differ, so nothing is dropped as a duplicate and
    // the queue really fills.
    for (int i = 0; i < PhysNodeQueue::kCapacity; ++i) EXPECT_TRUE(PhysNodeQueue::Push(&queue, 1 + i % 4, &slot, i, 0));
    EXPECT_FALSE(PhysNodeQueue::Push(&queue, 2, &slot, 99, 0));
    EXPECT_EQ(PhysNodeQueue::At(&queue, 0).level, 1);
    EXPECT_EQ(PhysNodeQueue::At(&queue, 31).level, 4);
}

TEST(PhysInstanceListValidate, BadListsAreRefusedAndChangeNothing) {
    // Leaves room for two lists, which the last part of the test uses up.
    KitWorld w(KitCapacities{4, 2, 0, 0, 0});
    PhysBroadphase* bp = w.world->broadphase;
    struct Case {
        const char* name;
        void (*spoil)(KitInstanceList&);
    };
    // Each entry breaks one thing in an otherwise good list. In the cycle the child names itself,
    // and in the row before it the child has the root's own level, so going down would not go
    // deeper.
    const Case cases[] = {
        {"zero cell", [](KitInstanceList& l) { l.list.rootCellSize = 0.0f; }},
        {"nan cell", [](KitInstanceList& l) { l.list.rootCellSize = std::nanf(""); }},
        {"child out of range", [](KitInstanceList& l) { l.nodes[0].children[2] = 9; }},
        {"child not deeper", [](KitInstanceList& l) { l.nodes[1].level = 0; }},
        {"cycle", [](KitInstanceList& l) { l.nodes[1].children[0] = 1; }},
        {"items outside", [](KitInstanceList& l) { l.nodes[1].items = uint16_t((3 << 12) | 1); }},
        {"level 16", [](KitInstanceList& l) { l.nodes[1].level = 16; }},
        {"negative count", [](KitInstanceList& l) { l.list.nodeCount = -1; }},
    };
    for (const Case& c : cases) {
        KitInstanceList list;
        // A list with grid data of its own, so a refusal that came too late would show in the
        // world hash.
        list.list.gridCount = 5;
        list.list.rootCellSize = 64.0f;
        list.AddPlacement(Vec4(0, 0, 0, 0), Quat::Identity());
        list.AddItem(0x1000, 0);
        list.AddItem(0x1000, 0);
        const int root = list.AddNode(0, 0, 0, 0, 1);
        list.Link(root, 0, list.AddNode(1, 0, 0, 1, 1));
        c.spoil(list);
        const uint64_t hash = KitHashWorld(w.world);
        // Cleared for each case, so the message found below was written by this refusal and not an
        // earlier one.
        platform::headless::ClearDebugLog();
        EXPECT_EQ(PhysWorld::AddGeometryInstances(w.world, &list.list, list.placements.data(), &list.masks), 1)
            << c.name;
        EXPECT_EQ(KitHashWorld(w.world), hash) << c.name;
        EXPECT_NE(platform::headless::DebugLog().find("instance list"), std::string::npos) << c.name;
    }
    // A list refused for want of a slot leaves the grid alone as well.
    KitInstanceList a, b, full;
    PhysWorld::AddGeometryInstances(w.world, &a.list, nullptr, &a.masks);
    PhysWorld::AddGeometryInstances(w.world, &b.list, nullptr, &b.masks);
    full.list.gridCount = 7;
    // Taken after both slots are used and before the third list, which has to leave it exactly as
    // it is.
    const float origin = bp->originX;
    EXPECT_EQ(PhysWorld::AddGeometryInstances(w.world, &full.list, nullptr, &full.masks), 1);
    EXPECT_EQ(bp->originX, origin);
}

TEST_F(PhysQuadtree, TheCircleQueryListsChildrenBeforeTheirNodeUpToTheCapacity) {
    for (int i = 0; i < 3; ++i) Item(0, 5.0f + i, 0, 5);
    const int first[4] = {1, 0, 2, 0};
    const int count[4] = {1, 0, 1, 0};
    Tree(0, 1, first, count);
    // The query works on the list alone, so it is finished but never added to the world.
    list.Finish();
    std::vector<PhysSphereHit> out(8);
    int32_t n = 0;
    const Vec4 centre(10, 0, 10, 0);
    // The circle reaches z = 10 + 7 = 17, just past the 16 where child 2's loose cell begins, so
    // all three nodes are met.
    EXPECT_EQ(PhysInstanceTree::QuerySphere(&list.list, &centre, 7.0f, out.data(), &n, 8), 3);
    // Child 0 (item 1), child 2 (item 2, its cell z 32..64 is loose from 16), then the root (item 0).
    EXPECT_EQ(out[0].item, &list.items[1]);
    // Half of the child's cell of 32; the root's entry below has half of 64.
    EXPECT_EQ(out[0].halfCellSize, 16.0f);
    EXPECT_EQ(out[1].item, &list.items[2]);
    EXPECT_EQ(out[2].item, &list.items[0]);
    EXPECT_EQ(out[2].halfCellSize, 32.0f);
    EXPECT_EQ(out[2].reserved, 0);
    n = 0;
    // With room for two, the query stops at the capacity and returns 2 instead of the full 3.
    EXPECT_EQ(PhysInstanceTree::QuerySphere(&list.list, &centre, 7.0f, out.data(), &n, 2), 2);
    // A circle far from child 2's loose cell skips it.
    n = 0;
    const Vec4 low(-10, 0, -10, 0);
    // Only the nodes' loose cells are tested, not the items: none lies near (-10, -10), but the
    // cells of child 0 and the root start at -16 and -32, so both of their items are listed.
    EXPECT_EQ(PhysInstanceTree::QuerySphere(&list.list, &low, 1.0f, out.data(), &n, 8), 2);
}
