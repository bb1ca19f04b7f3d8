/*
 * Exercises the physics broadphase through its public calls and by reading its internal state.
 * Each test builds a quadtree of static instances in a kit list, registers it with the world
 * through Add, and in most cases creates bodies at chosen x and z positions. Update then fills the
 * cell sets that each body's proxy keeps, while box queries depend on RefreshBroadphaseBounds
 * having merged the bodies first. Results are read back from the sets, the pair enumeration, the
 * query results, the refusal counters and the instance cache. Nodes, links and list markers are
 * set up before Add, since that call finishes the list and passes its addresses to the world.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "physics/PhysBroadphase.h"
#include "physics/kit/PhysKit.h"
#include "platform/Debug.h"

namespace {

class PhysGrid : public testing::Test {
protected:
    explicit PhysGrid(int32_t bodies = 16) : w(KitCapacities{bodies, 4, 0, 0, 0}) {
        PhysWorld::SetStaticGeometry(w.world, shapes.pdl, 1);
    }
    static void Prepare(KitInstanceList& l) {
        l.list.rootCellSize = 64.0f;
        // The check for an existing placement lets a test call this before FullTree, which calls
        // it again, without gaining a second placement.
        if (l.placements.empty()) l.AddPlacement(Vec4(10, 0, 10, 0), Quat::Identity());
    }
    // A full tree down to depth with perLeaf items in each deepest node (all at one placement).
    static void FullTree(KitInstanceList& l, int depth, int perLeaf) {
        Prepare(l);
        // A std::function is used because the lambda calls itself. Its reference captures are
        // valid only while FullTree runs.
        std::function<int(int, int, int)> make = [&](int level, int x, int z) {
            int first = 0, count = 0;
            if (level == depth && perLeaf > 0) {
                // The range start is read before the items are appended, so a leaf owns one
                // contiguous run. With perLeaf 10, the second leaf gets items 10 to 19.
                first = int(l.items.size());
                count = perLeaf;
                for (int i = 0; i < perLeaf; ++i) l.AddItem(0x1000, 0);
            }
            // The parent is added before its children, so the root is node 0 and its index is
            // known when the children are linked.
            const int node = l.AddNode(uint8_t(level), uint16_t(x), uint16_t(z), first, count);
            if (level < depth)
                for (int pos = 0; pos < 4; ++pos) {
                    // Bit 0 of pos picks the x half and bit 1 the z half, and cell indices double
                    // with each level: child 3 of cell (1, 0) is cell (3, 1).
                    const int child = make(level + 1, x * 2 + (pos & 1), z * 2 + (pos >> 1));
                    l.Link(node, pos, child);
                }
            return node;
        };
        make(0, 0, 0);
    }
    void Add(KitInstanceList& l) {
        l.Finish();
        // A failed ASSERT here leaves only this helper; the calling test carries on with the list
        // not registered.
        ASSERT_EQ(PhysWorld::AddGeometryInstances(w.world, &l.list, l.placements.data(), &l.masks), 2);
    }
    PhysBody* Create(float x, float z, int shape = 0) {
        return KitCreateBody(w.world, shapes.Get(shape), Vec4(x, 0, z, 0));
    }
    void MoveTo(PhysBody* body, float x, float z) {
        const Vec4 at(x, 0, z, 0);
        PhysBody::SetPosition(body, &at);
    }
    PhysBroadphase* bp() { return w.world->broadphase; }
    // The item indices of a cell set's records (-1 for a record without its block).
    std::vector<int> Items(const PhysCellSet& set, const KitInstanceList& l) {
        std::vector<int> out;
        for (int32_t i = 0; i < PhysCellSet::PairCount(&set); ++i) {
            const PhysCandidatePair* p = PhysCellSet::Pair(&set, i);
            // The subtraction gives an index only if the record points into l.items, so every list
            // that fills the set must be l itself or hold no items.
            out.push_back(p ? int(static_cast<const PhysQuadItem*>(p->second) - l.items.data()) : -1);
        }
        return out;
    }

    KitWorld w;
    KitShapes shapes;
};

// The capacity test ends with 51 query bodies and one more alive together, too many for the
// default 16 records.
class PhysGridMany : public PhysGrid {
protected:
    PhysGridMany() : PhysGrid(60) {}
};

}  // namespace

TEST_F(PhysGrid, ABodyAtRestRebuildsNothingAndAMoveRebuildsOnlyTheLevelsItLeft) {
    KitInstanceList l;
    Prepare(l);
    for (int i = 0; i < 3; ++i) l.AddItem(0x1000, 0);
    const int root = l.AddNode(0, 0, 0, 0, 1);
    const int n1 = l.AddNode(1, 0, 0, 1, 1);
    const int n3 = l.AddNode(3, 1, 1, 2, 1);  // two levels below its parent
    l.Link(root, 0, n1);
    l.Link(n1, 3, n3);
    Add(l);
    PhysBody* body = Create(10, 10);
    PhysBroadphase::Update(bp());
    // This is a reference into the proxy, so later checks see what each Update has done to the
    // same set.
    const PhysCellSet& set = body->proxy->cellsA;
    EXPECT_EQ(Items(set, l), (std::vector<int>{0, 1, 2}));
    // pairEnd is a running total per level. Levels 0, 1 and 3 hold one item each and level 2 has
    // no node, which gives 1, 2, 2, 3.
    EXPECT_EQ(set.pairEnd[0], 1);
    EXPECT_EQ(set.pairEnd[1], 2);
    EXPECT_EQ(set.pairEnd[2], 2);
    EXPECT_EQ(set.pairEnd[3], 3);
    // top ends one past the deepest level reached, here level 3.
    EXPECT_EQ(set.top, 4);
    EXPECT_EQ(body->proxy->cellsB.top, 0);  // no local list
    // The level boxes nest.
    for (int c = 1; c <= set.top; ++c) {
        // Entry 0 is an upper x edge, so it may only shrink with depth; entry 2 is a lower edge,
        // so it may only grow.
        EXPECT_LE(set.levelBox[c][0], set.levelBox[c - 1][0]);
        EXPECT_GE(set.levelBox[c][2], set.levelBox[c - 1][2]);
    }

    // Switch every instance off for the level-ordered collection: a body at rest keeps its set.
    for (int i = 0; i < 1; ++i) l.Exclude(1, i);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(Items(set, l), (std::vector<int>{0, 1, 2}));
    MoveTo(body, 10.5f, 10.5f);
    // Guards the premise of the next check: the body has moved but has not passed the innermost
    // box on its +x side, so nothing should be rebuilt.
    ASSERT_LE(body->boxMax.x, set.levelBox[set.top][0]);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(Items(set, l), (std::vector<int>{0, 1, 2}));

    // Inside level box 1, outside level box 2: levels 0 and 1 are kept, the rest rebuilt.
    const float x = set.levelBox[2][0] + 0.5f;
    // The body reaches 1 to either side of its centre. With the centre 0.5 past box 2 it sticks
    // out by 1.5, and this makes sure that it still fits in box 1.
    ASSERT_LT(x + 1.0f, set.levelBox[1][0]);
    MoveTo(body, x, 10);
    PhysBroadphase::Update(bp());
    // Item 0 is still masked, so its presence shows that level 0 was kept and not rebuilt. Item 2
    // is gone because the deeper levels were collected again at the new position.
    EXPECT_EQ(Items(set, l), (std::vector<int>{0, 1}));
    EXPECT_LT(set.top, 4);

    // Adding (or removing) any list rebuilds every set from scratch: the switched-off item goes.
    KitInstanceList other;
    Prepare(other);
    Add(other);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(Items(set, l), (std::vector<int>{}));  // node 1 no longer overlaps either
    // Assigning the same number of words clears the mask without moving the vector's storage.
    // Clearing alone triggers no rebuild; removing the other list on the next line does.
    l.excluded[1].assign(l.excluded[1].size(), 0u);
    PhysWorld::RemoveGeometryInstances(w.world, &other.list);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(Items(set, l), (std::vector<int>{0}));
    // Instances off only in the first or third set are still collected.
    l.Exclude(0, 0);
    l.Exclude(2, 1);
    MoveTo(body, 10, 10);
    // Removing and adding the list forces a full collection, so the result reflects the new masks
    // and not records kept from before.
    PhysWorld::RemoveGeometryInstances(w.world, &l.list);
    Add(l);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(Items(set, l), (std::vector<int>{0, 1, 2}));
}

// The value of top tells three cases apart: -1 for a disabled body that holds no set, 0 for an
// active body whose group ignores static geometry, and 1 when the root level was visited but its
// instance was filtered out by group.
TEST_F(PhysGrid, RestingBodiesAndBodiesOfGroupsThatIgnoreStaticGeometryKeepNoCells) {
    KitInstanceList l;
    Prepare(l);
    l.AddItem(0x1000, 0);
    l.AddNode(0, 0, 0, 0, 1);
    Add(l);
    PhysBody* body = Create(10, 10);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(PhysCellSet::PairCount(&body->proxy->cellsA), 1);
    PhysBody::Disable(body);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(body->proxy->cellsA.top, -1);
    // An empty used list shows that disabling the body also gave its candidate block back to the
    // pool.
    EXPECT_EQ(bp()->cellBlocks.usedHead, -1);
    PhysBody::Activate(body);
    PhysWorld::SetGroupPairMode(w.world, 3, 0, 0);
    PhysWorld::SetGroupPairMode(w.world, 3, 6, 0);
    PhysBody::SetCollisionGroup(body, 3);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(body->proxy->cellsA.top, 0);
    EXPECT_EQ(PhysCellSet::PairCount(&body->proxy->cellsA), 0);
    // Group 3 against group 6 only: instances of group 0 are left out.
    PhysWorld::SetGroupPairMode(w.world, 3, 6, 2);
    PhysBody::SetCollisionGroup(body, 3);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(PhysCellSet::PairCount(&body->proxy->cellsA), 0);
    EXPECT_EQ(body->proxy->cellsA.top, 1);
}

// Each pair becomes a short tag: the body, then the other body or the letter of the list. Two
// bodies against three one-item lists give six tags, and the overlapping bodies add a seventh.
TEST_F(PhysGrid, PairsAreEnumeratedGlobalThenSetAThenSetBThenBodyPairs) {
    KitInstanceList ordinary, local, global;
    for (KitInstanceList* l : {&ordinary, &local, &global}) {
        Prepare(*l);
        l->AddItem(0x1000, 0);
        l->AddNode(0, 0, 0, 0, 1);
    }
    local.list.marker[0] = local.list.marker[1] = kPhysLocalListMarker;
    global.list.marker[0] = global.list.marker[1] = kPhysGlobalListMarker;
    // The lists go in as ordinary, local, global, yet the global one is expected first, so the
    // order must come from the kind of list and not from the order of adding.
    Add(ordinary);
    Add(local);
    Add(global);
    PhysBody* a = Create(10, 10);
    // The bodies span x 9 to 11 and 10 to 12, so they overlap and yield the one body pair.
    PhysBody* b = Create(11, 10);
    PhysBroadphase::Update(bp());
    std::vector<std::string> seen;
    PhysBroadphase::BeginPairs(bp());
    PhysCandidatePair pair{};
    while (PhysBroadphase::NextPair(bp(), &pair)) {
        std::string s = pair.first == a ? "a" : pair.first == b ? "b" : "?";
        // In a pair of kind 0 the second pointer is a body. For other kinds the list is identified
        // through the slot, which keeps the address of the registered list.
        if (pair.kind == 0) {
            s += pair.second == a ? "a" : "b";
        } else {
            const PhysInstanceList* list = pair.slot->list;
            s += list == &ordinary.list ? "O" : list == &local.list ? "L" : "G";
        }
        seen.push_back(s);
    }
    EXPECT_EQ(bp()->phase, 0);
    // The newest slot comes first in the used list; the pair record names the moving slot first.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 6),
              (std::vector<std::string>{"bG", "aG", "bO", "aO", "bL", "aL"}));
    EXPECT_TRUE(seen[6] == "ab" || seen[6] == "ba");
}

TEST_F(PhysGrid, BoxQueriesGatherInstancesAndBodies) {
    KitInstanceList l;
    Prepare(l);
    l.AddItem(0x1000, 0);
    l.AddNode(0, 0, 0, 0, 1);
    Add(l);
    PhysBody* a = Create(10, 10);
    PhysBody* b = Create(30, 10);
    // No Update runs in this test, so this call is what makes the two new bodies visible to the
    // queries.
    PhysWorld::RefreshBroadphaseBounds(w.world);
    auto query = [&](const Vec4& low, const Vec4& high, int32_t flags, PhysCellSet* sa, PhysCellSet* sb) {
        PhysBroadphase::BeginBoxQuery(&low, &high, bp(), &w.world->queryBody, flags, sa, sb);
        std::vector<const void*> out;
        PhysCandidatePair pair{};
        while (PhysBroadphase::NextQueryCandidate(sa, bp(), &pair, sb)) out.push_back(pair.second);
        return out;
    };
    using Got = std::vector<const void*>;
    EXPECT_EQ(query(Vec4(0, -1, 0, 0), Vec4(20, 1, 20, 0), 7, nullptr, nullptr), (Got{&l.items[0], a}));
    // The box covers both bodies, but flags 3 lacks the bit of value 4 that 7 has, and only the
    // instance is returned.
    EXPECT_EQ(query(Vec4(0, -1, 0, 0), Vec4(40, 1, 20, 0), 3, nullptr, nullptr), (Got{&l.items[0]}));
    PhysCellSet sa, sb;
    PhysCellSet::Init(&sa);
    PhysCellSet::Init(&sb);
    // The instance is reported although its placement at x 10 lies outside the box: it hangs on
    // the root node, and overlapping that node is enough. Body a, ending at x 11, is left out.
    EXPECT_EQ(query(Vec4(25, -1, 0, 0), Vec4(40, 1, 20, 0), 7, &sa, &sb), (Got{&l.items[0], b}));
    EXPECT_EQ(sa.top, 1);
    // A box exactly touching a body's box finds it; one left of every end point finds nothing.
    PhysBroadphase::QueryBodiesInBox(bp(), &a->boxMin, &a->boxMin);
    EXPECT_EQ(bp()->queryCount, 1);
    const Vec4 lo(-50, 0, 0, 0), hi(8.99f, 0, 20, 0);
    // QueryBodiesInBox takes the high corner first, the reverse of BeginBoxQuery. Body a begins at
    // x 9, so a box ending at 8.99 just misses it.
    PhysBroadphase::QueryBodiesInBox(bp(), &hi, &lo);
    EXPECT_EQ(bp()->queryCount, 0);
    const Vec4 lo2(31, 0, 11, 0), hi2(60, 0, 60, 0);
    PhysBroadphase::QueryBodiesInBox(bp(), &hi2, &lo2);
    // Body b ends at x 31 and z 11, exactly the low corner of this box, so touching counts as
    // overlap on the upper side too.
    ASSERT_EQ(bp()->queryCount, 1);
    EXPECT_EQ(bp()->queryResults[0], b);
    // Bodies not merged yet are not found until the sweep lists are refreshed.
    Create(50, 50);
    PhysBroadphase::QueryBodiesInBox(bp(), &hi2, &lo2);
    EXPECT_EQ(bp()->queryCount, 1);
    PhysWorld::RefreshBroadphaseBounds(w.world);
    PhysBroadphase::QueryBodiesInBox(bp(), &hi2, &lo2);
    EXPECT_EQ(bp()->queryCount, 2);
}

// The counters add up over the whole test and are never reset here, so each block removes its
// bodies and list before the next one. The exact counts further down rely on earlier blocks not
// touching those counters.
TEST_F(PhysGridMany, EveryFixedCapacityRefusesSafelyAndIsCounted) {
    const PhysBroadphaseCounters& refused = bp()->refused;
    platform::headless::ClearDebugLog();
    // Node entries: 341 nodes overlap a body covering the whole tree.
    {
        KitInstanceList l;
        FullTree(l, 4, 0);
        Add(l);
        PhysBody* big = Create(32, 32, 6);
        PhysBroadphase::Update(bp());
        EXPECT_GT(refused.nodeEntries, 0);
        // The set is filled right up to its limit and the rest is dropped. The tree has 1 + 4 + 16
        // + 64 + 256 = 341 nodes.
        EXPECT_EQ(big->proxy->cellsA.nodeEnd[big->proxy->cellsA.top], kPhysCellNodes);
        PhysWorld::DestroyBody(big);
        PhysWorld::RemoveGeometryInstances(w.world, &l.list);
    }
    // Candidate records: 640 items for one body; blocks: 16 per full set, 128 in the pool.
    {
        KitInstanceList l;
        FullTree(l, 3, 10);
        Add(l);
        std::vector<PhysBody*> bodies;
        for (int i = 0; i < 9; ++i) bodies.push_back(Create(32, 32, 6));
        PhysBroadphase::Update(bp());
        EXPECT_GT(refused.pairs, 0);
        EXPECT_GT(refused.blocks, 0);
        int full = 0;
        for (PhysBody* b : bodies) {
            EXPECT_LE(PhysCellSet::PairCount(&b->proxy->cellsA), kPhysCellPairs);
            full += PhysCellSet::PairCount(&b->proxy->cellsA) == kPhysCellPairs;
        }
        // At 16 blocks per full set, the pool of 128 serves 8 bodies, and the ninth finds it
        // empty. That refusal is counted under blocks, while the 640 items per body overrun each
        // full set and count under pairs.
        EXPECT_EQ(full, 8);
        EXPECT_EQ(bp()->cellBlocks.freeHead, -1);
        for (PhysBody* b : bodies) PhysWorld::DestroyBody(b);
        EXPECT_EQ(bp()->cellBlocks.usedHead, -1);
        PhysWorld::RemoveGeometryInstances(w.world, &l.list);
    }
    // Global candidates: four bodies see 640 items each.
    {
        KitInstanceList l;
        FullTree(l, 3, 10);
        l.list.marker[0] = l.list.marker[1] = kPhysGlobalListMarker;
        Add(l);
        std::vector<PhysBody*> bodies;
        for (int i = 0; i < 4; ++i) bodies.push_back(Create(32, 32, 6));
        PhysBroadphase::Update(bp());
        EXPECT_EQ(bp()->candidateCount, kPhysGlobalCandidates);
        // The exact difference shows that each dropped candidate is counted once: 4 bodies times
        // 64 leaves times 10 items, less what was stored.
        EXPECT_EQ(refused.globalCandidates, 4 * 640 - kPhysGlobalCandidates);
        for (PhysBody* b : bodies) PhysWorld::DestroyBody(b);
        PhysWorld::RemoveGeometryInstances(w.world, &l.list);
    }
    // The frontier ring: 64 parents wait for children two levels below.
    {
        KitInstanceList l;
        FullTree(l, 3, 0);
        // The count is taken before the loop because AddNode appends to the same vector. It covers
        // all 85 nodes of the tree; the level check inside picks out the 64 deepest.
        const int leaves = int(l.nodes.size());
        for (int n = 0; n < leaves; ++n) {
            if (l.nodes[n].level != 3) continue;
            // Two levels down the cell index doubles twice, hence the factor 4: cell 7 at level 3
            // becomes cell 28 at level 5.
            const int child = l.AddNode(5, uint16_t(l.nodes[n].cellX * 4), uint16_t(l.nodes[n].cellZ * 4));
            l.Link(n, 0, child);
        }
        Add(l);
        PhysBody* big = Create(32, 32, 6);
        PhysBroadphase::Update(bp());
        EXPECT_GT(refused.nodeQueue, 0);
        PhysWorld::DestroyBody(big);
        PhysWorld::RemoveGeometryInstances(w.world, &l.list);
    }
    // Box-query bodies: 51 bodies in the box.
    for (int i = 0; i < 51; ++i) Create(0.1f * i, 0);
    PhysWorld::RefreshBroadphaseBounds(w.world);
    const Vec4 lo(-10, -10, -10, 0), hi(20, 10, 10, 0);
    PhysBroadphase::QueryBodiesInBox(bp(), &hi, &lo);
    EXPECT_EQ(bp()->queryCount, kPhysQueryResults);
    EXPECT_EQ(refused.queryBodies, 1) << w.world->bodyPool->list.liveCount;
    EXPECT_NE(platform::headless::DebugLog().find("full, further entries refused"), std::string::npos);
    // Levels: a chain of 16 levels builds to the last without a refusal.
    KitInstanceList deep;
    Prepare(deep);
    deep.AddItem(0x1000, 0);
    int parent = deep.AddNode(0, 0, 0);
    for (int level = 1; level < 16; ++level) {
        // Only the node at level 15 gets the item, so finding it proves that the walk went through
        // the whole chain.
        const int node = deep.AddNode(uint8_t(level), 0, 0, level == 15 ? 0 : 0, level == 15 ? 1 : 0);
        deep.Link(parent, 0, node);
        parent = node;
    }
    // A cell at level 15 is 64 / 32768, about 0.002 wide, so the placement is moved to 0.0005 to
    // lie inside cell (0, 0).
    deep.placements[0].position[0] = deep.placements[0].position[2] = 0.0005f;
    Add(deep);
    PhysBody* small = Create(0.0f, 0.0f);
    PhysBroadphase::Update(bp());
    EXPECT_EQ(refused.levels, 0);
    EXPECT_EQ(PhysCellSet::PairCount(&small->proxy->cellsA), 1);
    // Here top equals the deepest level instead of standing one past it, as it does for shallower
    // trees.
    EXPECT_EQ(small->proxy->cellsA.top, 15);
}

// Lookup is called directly to fill one entry, without bodies or an Update. The list has to be
// added again before the second half, because removing it has released its slot and emptied the
// cache.
TEST_F(PhysGrid, RemovingAListOrResettingTheMatrixCacheEmptiesTheInstanceCache) {
    KitInstanceList l;
    Prepare(l);
    l.AddItem(0x1000, 0);
    l.AddNode(0, 0, 0, 0, 1);
    Add(l);
    PhysInstanceCache* cache = bp()->instanceCache;
    auto cached = [&] {
        int n = 0;
        for (uint64_t key : cache->keys) n += key != PhysInstanceCache::kEmpty;
        return n;
    };
    ASSERT_NE(PhysInstanceCache::Lookup(cache, &l.items[0], &bp()->slots[0], bp(), 0), nullptr);
    EXPECT_EQ(cached(), 1);
    PhysWorld::RemoveGeometryInstances(w.world, &l.list);
    EXPECT_EQ(cached(), 0);
    Add(l);
    PhysInstanceCache::ClearUsed(cache);
    ASSERT_NE(PhysInstanceCache::Lookup(cache, &l.items[0], &bp()->slots[0], bp(), 0), nullptr);
    // The call takes no world, yet the cache of this world's broadphase must be empty afterwards.
    PhysWorld::ResetMatrixCache();
    EXPECT_EQ(cached(), 0);
}
