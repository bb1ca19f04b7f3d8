#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ai/AStarSearch.h"
#include "ai/RoadSearchSpace.h"
#include "ai/kit/RoadLattice.h"
#include "traffic/kit/RoadNetWriter.h"

namespace {

// A small explicit graph: locations are node numbers, edges carry costs, h is a table.
struct GraphLocation {
    int32_t id = 0;
};

struct GraphSpace {
    using Location = GraphLocation;
    struct Edge {
        int32_t from, to;
        float cost;
    };
    std::vector<Edge> edges;
    std::vector<float> h;
    // When set, every node has `fan` fresh successors (ids from a running counter).
    int32_t fan = 0;
    mutable int32_t fresh = 1000;

    bool Equal(const GraphLocation& a, const GraphLocation& b) const { return a.id == b.id; }
    float Heuristic(const GraphLocation& a, const GraphLocation& goal) const {
        if (fan > 0) return a.id == goal.id ? 0.0f : 1000.0f;
        return a.id < int32_t(h.size()) ? h[a.id] : 0.0f;
    }
    bool Expand(AStarSearch<GraphSpace>& search, const SearchNode<GraphLocation>& n) const {
        if (fan > 0) {
            for (int i = 0; i < fan; ++i)
                if (!search.AddSuccessor(GraphLocation{fresh++}, n.g + 1.0f)) return false;
            return true;
        }
        for (const Edge& e : edges)
            if (e.from == n.location.id && !search.AddSuccessor(GraphLocation{e.to}, n.g + e.cost)) return false;
        return true;
    }
    static void ClearLocation(GraphLocation* l) { l->id = -1; }
};

using GraphSearch = AStarSearch<GraphSpace>;

struct Fixture {
    GraphSpace space;
    SearchNodePool<GraphLocation> pool;
    GraphSearch search;
    explicit Fixture(uint32_t nodes = 1000) {
        pool.Build(nodes);
        search.Init(&space, &pool);
    }
    void Begin(int32_t s, int32_t s2, int32_t g, int32_t g2) {
        search.Begin(GraphLocation{s}, GraphLocation{s2}, GraphLocation{g}, GraphLocation{g2});
    }
    std::vector<int32_t> Route() const {
        std::vector<int32_t> ids;
        for (const auto* n = search.RouteStart(); n != nullptr && int32_t(ids.size()) < search.RouteLength(); n = n->child)
            ids.push_back(n->location.id);
        return ids;
    }
    bool PoolWhole() const { return pool.FreeCount() == pool.Size(); }
};

TEST(AStarSearchTest, StartAtTheGoalAndTwinGoals) {
    Fixture f;
    f.Begin(3, 3, 3, 3);
    EXPECT_EQ(f.search.GoalCount(), 1);
    EXPECT_EQ(f.search.StartCount(), 1);
    EXPECT_EQ(f.search.Run(1), SearchState::Found);
    EXPECT_EQ(f.search.Expansions(), 1);
    EXPECT_EQ(f.search.RouteLength(), 1);
    ASSERT_NE(f.search.GoalLocation(), nullptr);
    EXPECT_EQ(f.search.GoalLocation()->id, 3);
    f.search.Reset();
    EXPECT_TRUE(f.PoolWhole());
}

TEST(AStarSearchTest, FindsTheCheaperOfTwoWaysAndLinksTheRoute) {
    Fixture f;
    // 0 -> 1 -> 3 costs 2; 0 -> 2 -> 3 costs 10.
    f.space.edges = {{0, 1, 1.0f}, {1, 3, 1.0f}, {0, 2, 1.0f}, {2, 3, 9.0f}};
    f.space.h = {0, 0, 0, 0};
    f.Begin(0, 0, 3, 3);
    EXPECT_EQ(f.search.Run(100), SearchState::Found);
    EXPECT_EQ(f.Route(), (std::vector<int32_t>{0, 1, 3}));
    // Run(1) makes exactly one step.
    f.Begin(0, 0, 3, 3);
    f.search.Run(1);
    EXPECT_EQ(f.search.Expansions(), 1);
    EXPECT_EQ(f.search.State(), SearchState::Searching);
    f.search.Reset();
    EXPECT_TRUE(f.PoolWhole());
}

TEST(AStarSearchTest, DuplicatesAreReplacedOnlyWhenClearlyCheaper) {
    struct Case {
        float h0;        // start h: above 500000 switches the check on
        float viaCost;   // second way to node 1 (first costs 1.0 directly)
        int32_t closed;  // closed nodes at the end
    };
    // Node 1 is reached directly (g 1.0) and again through 2 (g 0.5 + via). It is closed before
    // the second way arrives because 2 has a high h.
    // Closed: 0, 1, 2, 9; without the check node 1 and its 9 once more; with it a cheaper 1 once
    // more, whose 9 replaces the open one.
    const Case cases[] = {{0.0f, 0.4f, 6}, {600000.0f, 0.499f, 4}, {600000.0f, 0.49f, 5}, {600000.0f, 0.6f, 4}};
    for (const Case& c : cases) {
        Fixture f;
        f.space.edges = {{0, 1, 1.0f}, {0, 2, 0.5f}, {2, 1, c.viaCost}, {1, 9, 100.0f}};
        f.space.h = {c.h0, 0.0f, 5.0f};
        f.Begin(0, 0, 8, 8);
        EXPECT_EQ(f.search.DuplicateCheck(), c.h0 > 500000.0f);
        EXPECT_EQ(f.search.Run(50), SearchState::NoRoute);
        EXPECT_EQ(f.search.ClosedCount(), c.closed) << "via " << c.viaCost << " h0 " << c.h0;
        f.search.Reset();
        EXPECT_TRUE(f.PoolWhole());
    }
}

TEST(AStarSearchTest, FinishWithBestAtAStartGivesTheGoalAlone) {
    Fixture f;
    f.space.edges = {{0, 1, 1.0f}};
    f.space.h = {1.0f, 5.0f};
    f.Begin(0, 0, 7, 7);
    EXPECT_EQ(f.search.FinishWithBest(false), SearchState::Found);
    EXPECT_EQ(f.search.RouteLength(), 1);
    EXPECT_EQ(f.Route(), (std::vector<int32_t>{7}));
    f.search.Reset();
    EXPECT_TRUE(f.PoolWhole());

    // After some steps the best node found ends the route.
    f.space.edges = {{0, 1, 1.0f}, {1, 2, 1.0f}};
    f.space.h = {9.0f, 5.0f, 2.0f};
    f.Begin(0, 0, 7, 7);
    f.search.Run(10);
    EXPECT_EQ(f.search.State(), SearchState::NoRoute);
    EXPECT_EQ(f.search.FinishWithBest(false), SearchState::Found);
    EXPECT_EQ(f.Route(), (std::vector<int32_t>{0, 1, 2}));
    f.search.Reset();
    EXPECT_TRUE(f.PoolWhole());
}

TEST(AStarSearchTest, ExhaustionAbortsAndEveryNodeComesBack) {
    {  // pool empty at Begin
        Fixture f(1);
        f.Begin(0, 1, 2, 3);
        EXPECT_EQ(f.search.State(), SearchState::Aborted);
        EXPECT_EQ(f.search.Step(), SearchState::Aborted);
        f.search.Reset();
        EXPECT_TRUE(f.PoolWhole());
        Fixture g(3);
        g.Begin(0, 1, 2, 3);
        EXPECT_EQ(g.search.State(), SearchState::Aborted);
        g.search.Reset();
        EXPECT_TRUE(g.PoolWhole());
    }
    {  // pool dry in the middle of an expansion
        Fixture f(12);
        f.space.fan = 4;
        f.Begin(0, 0, 1, 1);
        EXPECT_EQ(f.search.Run(100), SearchState::Aborted);
        f.search.Reset();
        EXPECT_TRUE(f.PoolWhole());
    }
    {  // open heap full
        Fixture f(2000);
        f.space.fan = 10;
        f.Begin(0, 0, 1, 1);
        EXPECT_EQ(f.search.Run(200), SearchState::Aborted);
        EXPECT_EQ(f.search.OpenCount(), GraphSearch::kOpenCapacity);
        f.search.Reset();
        EXPECT_TRUE(f.PoolWhole());
    }
    {  // closed list full
        Fixture f(2000);
        f.space.fan = 1;
        f.Begin(0, 0, 1, 1);
        EXPECT_EQ(f.search.Run(1000), SearchState::Aborted);
        EXPECT_EQ(f.search.ClosedCount(), GraphSearch::kClosedCapacity);
        f.search.Reset();
        EXPECT_TRUE(f.PoolWhole());
    }
    {  // an empty heap is no route
        Fixture f;
        f.Begin(0, 0, 5, 5);
        EXPECT_EQ(f.search.Run(5), SearchState::NoRoute);
        EXPECT_EQ(f.search.Step(), SearchState::NoRoute);
        f.search.Reset();
        EXPECT_TRUE(f.PoolWhole());
    }
}

// A road network with its search space, node pool and search.
struct RoadRig {
    TestRoadNet road;
    RoadSearchSpace space;
    SearchNodePool<RoadStretch> pool;
    RoadSearch search;
    explicit RoadRig(std::vector<uint8_t> block) : road(std::move(block)) {
        space.SetNet(&road.Net());
        pool.Build(1000);
        search.Init(&space, &pool);
    }
};

TEST(RoadSearchTest, StretchesLinksAndARouteAlongTheJunction) {
    RoadRig rig(WriteJunction());
    ASSERT_TRUE(rig.road.IsOpen());
    const RoadNet& net = rig.road.Net();
    RoadSearchSpace& space = rig.space;
    SearchNodePool<RoadStretch>& pool = rig.pool;
    RoadSearch& search = rig.search;

    // A stretch ending inside its section has one successor: the rest of it.
    SearchNode<RoadStretch> node;
    node.location = RoadStretch::Partial(net.Section(0), 0.2f, 0.5f);
    ASSERT_TRUE(space.Expand(search, node));
    ASSERT_EQ(search.SuccessorCount(), 1);
    const RoadStretch& rest = search.Successor(0)->location;
    EXPECT_EQ(rest.section, net.Section(0));
    EXPECT_FLOAT_EQ(rest.t0, 0.5f);
    EXPECT_FLOAT_EQ(rest.t1, 1.0f);
    search.ReleaseSuccessors();

    // Unlisted sections are not linked.
    const RoadStretch a = RoadStretch::Whole(net.Section(0), false);
    EXPECT_EQ(space.LinkCost(a, a), 999999.875f);

    // Whole sections expand into the neighbours at the end reached, never themselves.
    for (uint32_t s = 0; s < net.Sections().size(); ++s) {
        for (int rev = 0; rev < 2; ++rev) {
            node.location = RoadStretch::Whole(net.Section(s), rev != 0);
            node.g = 0.0f;
            ASSERT_TRUE(space.Expand(search, node));
            for (int i = 0; i < search.SuccessorCount(); ++i) {
                const SearchNode<RoadStretch>* n = search.Successor(i);
                EXPECT_FALSE(space.Equal(n->location, node.location));
                EXPECT_FLOAT_EQ(n->g, space.LinkCost(node.location, n->location));
            }
            search.ReleaseSuccessors();
        }
    }
    EXPECT_EQ(pool.FreeCount(), pool.Size());
}

}  // namespace

namespace {

TEST(RoadSearchTest, RoutesAcrossALatticeOnLinkedStretches) {
    RoadLattice layout;
    RoadRig rig(WriteRoadLattice(6, 100.0f, &layout));
    ASSERT_TRUE(rig.road.IsOpen());
    const RoadNet& net = rig.road.Net();
    RoadSearchSpace& space = rig.space;
    SearchNodePool<RoadStretch>& pool = rig.pool;
    RoadSearch& search = rig.search;
    // From the south-west corner heading east to the street entering the north-east corner.
    const RoadStretch start = RoadStretch::Whole(net.Section(layout.East(0, 0)), false);
    const RoadStretch goal = RoadStretch::Whole(net.Section(layout.North(5, 4)), false);
    search.Begin(start, start, goal, goal);
    SearchState s = SearchState::Searching;
    for (int i = 0; i < 3 && s == SearchState::Searching; ++i) s = search.Run(100);
    ASSERT_EQ(s, SearchState::Found);
    RoadStretch route[200];
    const int32_t n = search.CopyRoute(route, 200);
    EXPECT_EQ(n, 10);  // the Manhattan distance in streets
    EXPECT_TRUE(space.Equal(route[0], start));
    EXPECT_TRUE(space.Equal(route[n - 1], goal));
    for (int32_t i = 0; i + 1 < n; ++i) EXPECT_LT(space.LinkCost(route[i], route[i + 1]), 999999.0f) << i;
    search.Reset();
    EXPECT_EQ(pool.FreeCount(), pool.Size());
}

}  // namespace
