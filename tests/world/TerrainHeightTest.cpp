#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "core/Factory.h"
#include "kit/BitHash.h"
#include "kit/city/CityWriters.h"
#include "physics/kit/PhysKit.h"
#include "world/GrtdChunkHandler.h"
#include "world/TerrainHeight.h"
#include "world/ThdBlock.h"

namespace {

using citykit::ThdDesc;

// Planes y = h (a = 0, b = 1, c = 0, d = h) with their surface codes.
citykit::ThdPlane Flat(float h, uint16_t surface = 0, uint16_t extra = 0) { return {0, 1, 0, h, surface, extra}; }

// A block attached over its own bytes (kept 16-aligned).
struct Block {
    explicit Block(const ThdDesc& d) : bytes(citykit::ThdBlockBytes(d)) {
        storage.resize((bytes.size() + 15) / 16);
        std::memcpy(storage.data(), bytes.data(), bytes.size());
        result = block.Attach(BlockView(storage.data(), bytes.size()));
    }
    float Height(float x, float y, float z) {
        float h = 0;
        const ThdPlane* plane = nullptr;
        return block.Lookup(x, y, z, &h, &plane) == ThdBlock::kFound ? h : ThdBlock::kNoGround;
    }
    citykit::Bytes bytes;
    std::vector<Vec4> storage;
    ThdBlock block;
    int result;
};

// Two by two cells of 10 units at (100, 200), all one plane.
ThdDesc PlaneBlock(float h) {
    ThdDesc d;
    d.cellsX = d.cellsZ = 2;
    d.originX = 100;
    d.originZ = 200;
    d.cellX = d.cellZ = 10;
    d.cells = {{15, 0}, {15, 0}, {15, 0}, {15, 0}};
    d.planes = {Flat(h, 4, 9)};
    return d;
}

TEST(ThdBlock, EdgesAndSinglePlanes) {
    Block b(PlaneBlock(50.0f));
    ASSERT_EQ(b.result, ThdBlock::kAttached);
    EXPECT_EQ(b.block.Width(), 20.0f);
    EXPECT_EQ(b.Height(100.0f, 0.0f, 200.0f), 50.0f);  // local x 0: inside, the far plane answers
    EXPECT_EQ(b.Height(119.99f, 0.0f, 219.99f), 50.0f);
    EXPECT_EQ(b.Height(120.0f, 0.0f, 205.0f), ThdBlock::kNoGround);  // local x = width: outside
    EXPECT_EQ(b.Height(99.99f, 0.0f, 205.0f), ThdBlock::kNoGround);
    EXPECT_EQ(b.Height(105.0f, 0.0f, 220.0f), ThdBlock::kNoGround);
}

TEST(ThdBlock, MagicDecidesTheAttachResult) {
    const struct {
        const char* magic;
        int result;
    } rows[] = {{"THD v3.0", 0}, {"THD v3.7", 0}, {"THD v4.0", 2}, {"THD x3.0", 3}, {"XHD v3.0", 3}};
    for (const auto& r : rows) {
        ThdDesc d = PlaneBlock(1.0f);
        d.magic = r.magic;
        EXPECT_EQ(Block(d).result, r.result) << r.magic;
    }
    uint8_t magic[8] = {'T', 'H', 'D', ' ', 'v', '3', '.', '9'};
    EXPECT_EQ(ThdBlock::CheckThdMagic(magic), 1);
    magic[5] = '2';
    EXPECT_EQ(ThdBlock::CheckThdMagic(magic), 2);
}

// One cell of 8 units holding trees: tree 0 splits along x at the middle (front: plane 0, back:
// plane 1 through node 1), tree 1 always plane 2.
ThdDesc TreeBlock(uint8_t trees, float p0, float p1, float p2) {
    ThdDesc d;
    d.cellX = d.cellZ = 8;
    d.cells = {{trees, 0}};
    // side = 2 * fx - 1: front over the upper half along x.
    d.trees.push_back({{{2, 0, -1, 0, -1}, {0, 0, -1, 1, 1}}, {0, 1}});
    d.trees.push_back({{{0, 0, 1, 0, 0}}, {2}});
    d.planes = {Flat(p0, 1), Flat(p1, 2), Flat(p2, 3)};
    return d;
}

TEST(ThdBlock, TreesTakeTheHighestPlaneBelowHalfAUnitAbove) {
    Block b(TreeBlock(2, 1.0f, 5.0f, 3.0f));
    ASSERT_EQ(b.result, ThdBlock::kAttached);
    // Upper half along x: trees give 1 then 3.
    EXPECT_EQ(b.Height(6, 2.0f, 1), 1.0f);   // 3 lies above 2.5
    EXPECT_EQ(b.Height(6, 2.6f, 1), 3.0f);   // 3 is below 3.1 and higher
    EXPECT_EQ(b.Height(6, 0.0f, 1), 3.0f);   // both above 0.5: the last accepted stays
    // Lower half: node 0's back child leads through node 1 to plane 1 (5), then 3.
    EXPECT_EQ(b.Height(2, 10.0f, 1), 5.0f);
    EXPECT_EQ(b.Height(2, 4.0f, 1), 3.0f);
    float h;
    const ThdPlane* plane;
    ASSERT_EQ(b.block.Lookup(2, 4.0f, 1, &h, &plane), ThdBlock::kFound);
    EXPECT_EQ(plane->surface, 3);
    // One tree only.
    Block one(TreeBlock(1, 1.0f, 5.0f, 3.0f));
    EXPECT_EQ(one.Height(6, 0.0f, 1), 1.0f);
}

TEST(ThdBlock, SplitCellsAlternateXThenZ) {
    ThdDesc d;
    d.cellX = d.cellZ = 4;
    // Cell 0 splits along x into cells 1 (lower) and 2; cell 2 splits along z into 3 and 4.
    d.cells = {{14, 0}, {15, 0}, {14, 1}, {15, 1}, {0, 0}};
    d.splits = {{1, 2}, {3, 4}};
    d.planes = {Flat(7.0f), Flat(8.0f)};
    Block b(d);
    ASSERT_EQ(b.result, ThdBlock::kAttached);
    EXPECT_EQ(b.Height(1.0f, 0, 3.5f), 7.0f);
    EXPECT_EQ(b.Height(3.0f, 0, 1.0f), 8.0f);
    EXPECT_EQ(b.Height(3.0f, 0, 3.0f), ThdBlock::kNoGround);  // code 0 half
}

TEST(ThdBlock, MalformedBlocksGiveNoGround) {
    ThdDesc cycle;
    cycle.cells = {{14, 0}};
    cycle.splits = {{0, 0}};  // splits into itself forever
    cycle.planes = {Flat(1.0f)};
    Block splitCycle(cycle);
    EXPECT_EQ(splitCycle.Height(0.5f, 0, 0.5f), ThdBlock::kNoGround);

    ThdDesc loop = TreeBlock(1, 1, 1, 1);
    loop.trees[0].nodes = {{0, 0, -1, -1, -1}, {0, 0, -1, -1, -1}};  // node 1 leads to itself
    Block treeCycle(loop);
    EXPECT_EQ(treeCycle.Height(1, 0, 1), ThdBlock::kNoGround);

    ThdDesc vertical = PlaneBlock(0.0f);
    vertical.planes = {{1, 0, 0, 5, 0, 0}};  // b = 0
    EXPECT_EQ(Block(vertical).Height(105, 0, 205), ThdBlock::kNoGround);
    ThdDesc verticalTree = TreeBlock(1, 1, 1, 1);
    verticalTree.planes[0] = {1, 0, 0, 5, 0, 0};
    EXPECT_EQ(Block(verticalTree).Height(6, 0, 1), ThdBlock::kNoGround);

    ThdDesc farPlane = PlaneBlock(1.0f);
    farPlane.cells[0].entry = 4000;  // no such plane
    EXPECT_EQ(Block(farPlane).Height(101, 0, 201), ThdBlock::kNoGround);

    Block outside(PlaneBlock(1.0f));
    citykit::PutU32(outside.bytes, 76, 1u << 20);
    std::memcpy(outside.storage.data(), outside.bytes.data(), outside.bytes.size());
    EXPECT_EQ(outside.block.Attach(BlockView(outside.storage.data(), outside.bytes.size())), ThdBlock::kNotThd);
}

class TerrainHeightTest : public ::testing::Test {
protected:
    void SetUp() override { list = CreateService<TerrainBlockList>(ServiceId::TerrainBlockList); }
    void TearDown() override { ServiceTable::Destroy(ServiceId::TerrainBlockList); }
    TerrainBlockList* list = nullptr;
};

TEST_F(TerrainHeightTest, NoBlockMeansNoGround) {
    const GroundQueryResult* r = TerrainHeight::QueryGround(Vec4(1, 2, 3, 0));
    EXPECT_EQ(r->height, -500.0f);
    EXPECT_EQ(r->normal.x, 0.0f);
    EXPECT_EQ(r->normal.y, 1.0f);
    EXPECT_EQ(r->normal.z, 0.0f);
    EXPECT_EQ(r->surface, 0u);
    EXPECT_EQ(TerrainHeight::GetGroundHeight(Vec4(1, 2, 3, 0)), -500.0f);
}

TEST_F(TerrainHeightTest, TheLowerSlotAnswersFirst) {
    Block a(PlaneBlock(3.0f));
    ThdDesc other = PlaneBlock(6.0f);
    other.planes[0] = {0, 2, 0, 12.0f, 11, 22};  // y = 6 with an unnormalised normal
    Block b(other);
    ASSERT_TRUE(list->AddBlock(&a.block));
    ASSERT_TRUE(list->AddBlock(&b.block));
    EXPECT_EQ(TerrainHeight::GetGroundHeight(Vec4(105, 0, 205, 0)), 3.0f);
    list->RemoveBlock(&a.block);
    const GroundQueryResult* r = TerrainHeight::QueryGround(Vec4(105, 0, 205, 0));
    EXPECT_EQ(r->height, 6.0f);
    EXPECT_EQ(r->normal.y, 2.0f);  // as stored
    EXPECT_EQ(r->surface, 11u);
    EXPECT_EQ(r->extra, 22u);
    ASSERT_TRUE(list->AddBlock(&a.block));  // back into slot 0
    EXPECT_EQ(TerrainHeight::GetGroundHeight(Vec4(105, 0, 205, 0)), 3.0f);
    EXPECT_EQ(TerrainHeight::GetGroundHeight(Vec4(125, 0, 205, 0)), -500.0f);
}

TEST_F(TerrainHeightTest, InstalledAsThePhysicsGroundCallback) {
    KitWorld physics;
    Block a(PlaneBlock(3.0f));
    list->AddBlock(&a.block);
    auto* terrain = CreateService<TerrainHeight>(ServiceId::TerrainHeight);
    terrain->Install();
    EXPECT_EQ(TerrainHeight::Installed(), terrain);
    EXPECT_EQ(physics.world->groundCallback, &TerrainHeight::GroundCallback);
    PhysGroundSample sample{};
    const Vec4 point(110, 1, 210, 0);
    physics.world->groundCallback(&point, &sample);
    EXPECT_EQ(sample.height, 3.0f);
    EXPECT_EQ(sample.normal.y, 1.0f);
    EXPECT_EQ(sample.normal.w, 0.0f);
    EXPECT_EQ(sample.surface, 4);
    ServiceTable::Destroy(ServiceId::TerrainHeight);
    EXPECT_EQ(TerrainHeight::Installed(), nullptr);
}

// Every answer of a block with all cell kinds mixed (splits three deep, trees of several nodes,
// sloped planes), beside a malformed copy whose entries point past their tables, folded into one
// hash of the exact bits. The value was taken from the checked per-read walk; a faster walk
// must answer the same bits for every point, inside, outside and on the edges.
ThdDesc MixedBlock(std::mt19937& rng, bool malformed) {
    ThdDesc d;
    d.cellsX = 24;
    d.cellsZ = 20;
    d.originX = -37.5f;
    d.originZ = 12.25f;
    d.cellX = 3.0f;
    d.cellZ = 2.5f;
    for (int i = 0; i < 12; ++i) {
        const float a = float(int(rng() % 9) - 4) * 0.0625f, c = float(int(rng() % 7) - 3) * 0.125f;
        const float b = i == 11 ? 0.0f : 0.5f + float(rng() % 4) * 0.25f;  // plane 11 is vertical
        d.planes.push_back({a, b, c, float(int(rng() % 200) - 100) * 0.1f, uint16_t(i + 1), uint16_t(100 + i)});
    }
    for (int t = 0; t < 10; ++t) {
        citykit::ThdTree tree;
        const int nodes = 1 + int(rng() % 3);
        for (int n = 0; n < nodes; ++n) {
            const int8_t deeper = n + 1 < nodes ? int8_t(-(n + 1)) : int8_t(1);
            tree.nodes.push_back({int16_t(int(rng() % 5) - 2), int16_t(int(rng() % 5) - 2), int16_t(int(rng() % 3) - 1),
                                  int8_t(0), deeper});
        }
        tree.leaves = {uint16_t(rng() % 12), uint16_t(rng() % 12)};
        d.trees.push_back(tree);
    }
    const int grid = d.cellsX * d.cellsZ;
    d.cells.resize(size_t(grid));
    // A cell of any kind; splits nest up to three levels.
    std::function<citykit::ThdCell(int)> makeCell = [&](int depth) -> citykit::ThdCell {
        const uint32_t r = rng() % 100;
        if (r < 40) return {15, uint16_t(rng() % 12)};
        if (r < 48) return {0, 0};
        if (r < 75) {
            const uint8_t trees = uint8_t(1 + rng() % 3);
            return {trees, uint16_t(rng() % (10 - trees + 1))};
        }
        if (depth >= 3) return {15, uint16_t(rng() % 12)};
        const int32_t first = int32_t(d.cells.size());
        d.cells.push_back({});
        d.cells.push_back({});
        const uint16_t split = uint16_t(d.splits.size());
        d.splits.push_back({first, first + 1});
        const citykit::ThdCell lower = makeCell(depth + 1);
        d.cells[size_t(first)] = lower;
        const citykit::ThdCell upper = makeCell(depth + 1);
        d.cells[size_t(first) + 1] = upper;
        return {14, split};
    };
    for (int i = 0; i < grid; ++i) d.cells[size_t(i)] = makeCell(0);
    if (malformed) {
        for (size_t i = 0; i < d.cells.size(); i += 7) {
            citykit::ThdCell& cell = d.cells[i];
            if (cell.code == 15) cell.entry = uint16_t(12 + rng() % 3000);  // no such plane
            else if (cell.code >= 1 && cell.code <= 13) cell.entry = uint16_t(8 + rng() % 4);  // runs past the trees
        }
        for (size_t s = 0; s < d.splits.size(); s += 3) {
            const int32_t far[] = {-1, int32_t(d.cells.size()) + 3, INT32_MAX, INT32_MIN};
            (s % 2 ? d.splits[s].first : d.splits[s].second) = far[rng() % 4];
        }
        d.trees[3].leaves = {uint16_t(40000)};  // a leaf past the plane table
        d.trees[5].nodes[0].front = 9;             // a leaf past the tree's list
    }
    return d;
}

TEST(ThdBlock, AnswersKeepTheirBitsOverEveryCellKind) {
    std::mt19937 rng(20240611u);
    Block good(MixedBlock(rng, false));
    Block bad(MixedBlock(rng, true));
    ASSERT_EQ(good.result, ThdBlock::kAttached);
    ASSERT_EQ(bad.result, ThdBlock::kAttached);
    TerrainBlockList* list = CreateService<TerrainBlockList>(ServiceId::TerrainBlockList);
    // The malformed block first, the sound one behind it answers where the first does not.
    list->AddBlock(&bad.block);
    list->AddBlock(&good.block);
    BitHash hash;
    int found = 0;
    auto query = [&](float x, float y, float z) {
        const GroundQueryResult* r = TerrainHeight::QueryGround(Vec4(x, y, z, 1.0f));
        found += r->height != TerrainHeight::kNoGround;
        for (float v : {r->height, r->normal.x, r->normal.y, r->normal.z, r->normal.w}) hash.Float(v);
        hash.Word(r->surface).Word(r->extra).Float(TerrainHeight::GetGroundHeight(Vec4(x, y, z, 1.0f)));
        for (Block* b : {&good, &bad}) {
            float h = 0.0f;
            const ThdPlane* plane = nullptr;
            hash.Word(uint32_t(b->block.Lookup(x, y, z, &h, &plane))).Float(h);
            const auto* base = reinterpret_cast<const uint8_t*>(b->storage.data());
            hash.Word(plane ? uint32_t(reinterpret_cast<const uint8_t*>(plane) - base) : 0xFFFFFFFFu);
        }
    };
    for (int i = 0; i < 20000; ++i) {
        const float x = -40.0f + float(rng() % 78000) * 0.001f;
        const float z = 10.0f + float(rng() % 55000) * 0.001f;
        query(x, float(int(rng() % 400) - 200) * 0.05f, z);
    }
    // The edges: the minimum corner is inside, the far edges are not.
    const float xs[] = {-37.5f, -37.5f + 72.0f, std::nextafter(-37.5f + 72.0f, 0.0f), -37.5f + 36.0f};
    const float zs[] = {12.25f, 12.25f + 50.0f, std::nextafter(12.25f + 50.0f, 0.0f), 30.0f};
    for (float x : xs)
        for (float z : zs) query(x, 0.0f, z);
    EXPECT_GT(found, 8000);
    EXPECT_EQ(hash.value, 2646262604670804997ull);
    ServiceTable::Destroy(ServiceId::TerrainBlockList);
}

}  // namespace
