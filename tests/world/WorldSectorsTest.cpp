/*
 * Exercises the world's sector code from level-of-detail selection up to drawing, queries and
 * physics. Free-standing tests check band tables, cull values, scale adaptation, child ordering
 * and the damage random generator on bare objects. The fixture tests build scene, instance and
 * collision sections in memory, register them with a manager, then look at what reached a
 * recording sink or a scripted service. Draw only queues entries up to the batch limit, so drawing
 * tests call FlushBatch on the same pass before reading the sink. The later tests feed in damaged
 * sections and check that these are refused, and what is logged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "kit/ChunkWriter.h"
#include "kit/city/SectorWriters.h"
#include "platform/Debug.h"
#include "world/GebiChunkHandler.h"
#include "world/SectionServices.h"
#include "world/WorldFakes.h"
#include "world/SectorFakes.h"
#include "world/SectorLod.h"
#include "world/SectorTables.h"
#include "world/WorldManager.h"
#include "physics/kit/PhysKit.h"
#include "world/WorldPartDamageRandom.h"

using citykit::Bytes;
using citykit::CollisionRecord;
using citykit::InstanceDesc;
using citykit::InstanceRanges;
using citykit::InstanceSection;
using citykit::PutU32;
using citykit::SceneNodeDesc;
using citykit::SceneSection;

namespace {

// Shared setup for tests that need a manager. The sink and services are plain members, so a test
// can script them or read them back directly after a draw.
class WorldSectorsTest : public ::testing::Test {
protected:
    // The drawing object belongs to the manager, and this class holds only a reference to it. That
    // is why manager has to be declared before drawing: members are initialised in declaration
    // order, whatever the initialiser list says.
    WorldSectorsTest() : drawing(manager.SectorContent()) {
        drawing.SetSink(&sink);
        drawing.SetServices(&services);
    }

    // Registers a scene and an instance section that carry the same sector coordinates, so both
    // end up in one entry. It returns the last registered entry, which is right only while the
    // pair creates a new sector. A test that registers twice must therefore use different
    // coordinates, as the shadow case does with (1, 0) and (2, 0).
    WorldSector* Register(const Bytes& scene, const Bytes& instances) {
        auto* s = Keep(scene);
        auto* i = Keep(instances);
        manager.RegisterChunk(s, WorldManager::kSceneSection);
        manager.RegisterChunk(i, WorldManager::kInstanceSection);
        return manager.Registered(manager.RegisteredCount() - 1);
    }
    // The fixture owns the section and hands out a raw pointer. Each section sits behind its own
    // unique_ptr, so earlier pointers stay valid when the vector grows.
    BytesSection* Keep(const Bytes& b) {
        owned.emplace_back(new BytesSection(b));
        return owned.back().get();
    }
    // Builds a pass with a 90 degree view angle at 4:3. The distance factor is 1.04 over that same
    // angle, about 0.662, so changing the angle means changing it in both places. Switches such as
    // interiorMode and shadowOffset stay at their defaults for a test to set afterwards.
    static WorldDrawPass Pass(const Mat44& camera) {
        WorldDrawPass pass;
        Vec4 back;
        WorldManager::BuildCullPlanes(camera, 1.5707964f, 4.0f / 3.0f, pass.planes, &back);
        pass.childOrderFrom = back;
        pass.camera = camera;
        pass.distanceFactor = 1.04f / 1.5707964f;
        pass.lodScale = 1.0f;
        return pass;
    }
    // Lists model handles in the order the sink received them. Tests give instances distinct
    // handles, so this shows which ones were drawn.
    std::vector<uint16_t> DrawnHandles() const {
        std::vector<uint16_t> handles;
        for (const InstanceParams& e : sink.entries) handles.push_back(e.modelHandle);
        return handles;
    }

    WorldManager manager;
    // Refers into manager, so it is usable only as long as that member lives.
    WorldSectorDrawing& drawing;
    RecordingSink sink;
    ScriptedServices services;
    std::vector<std::unique_ptr<BytesSection>> owned;
};

// Makes n instances half a unit apart along x, all at the same z, with consecutive handles.
// Instance i has handle firstHandle + i, so a handle maps straight back to its index.
std::vector<InstanceDesc> Row(int n, float z, uint16_t firstHandle = 0x0400) {
    std::vector<InstanceDesc> out;
    for (int i = 0; i < n; ++i) out.push_back(InstanceDesc{float(i) * 0.5f, 0.0f, z, uint16_t(firstHandle + i)});
    return out;
}

// Half-open range: SectorIndices(5, 20) yields the 15 indices 5 to 19, and equal bounds yield an
// empty list.
std::vector<int32_t> SectorIndices(int from, int to) {
    std::vector<int32_t> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

// ---- Bands, tables, cull values ----------------------------------------------------------------

TEST(SectorLod, ExteriorBandsAndCrossFades) {
    WorldSector sector;
    SectorLod::ApplyTable(sector, WorldSector::kExterior, 1, 1);
    EXPECT_EQ(sector.kind, WorldSector::kExterior);
    // During a cross-fade the flags of both neighbouring bands are combined and bit 0x80 is added:
    // 48 | 40 | 0x80 is 184 at value 0.10. A band's limit belongs to the next band, so 0.12
    // already gives plain 40.
    struct Case {
        float value;
        uint32_t flags;
        float alpha;
    } cases[] = {
        {0.12f, 40, 1.0f},                      // equal to band 0's limit: band 1
        {0.10f, 48 | 40 | 0x80, 0.5f},          // band 0's cross-fade into band 1
        {0.05f, 48, 1.0f},
        {0.60f, 34 | 1 | 0x80 | 0x200, 0.625f},  // band 3 fades into band 4
        {1.16f, 1 | 0 | 0x80 | 0x200, 0.5f},     // band 4 fades into the beyond flags
        {1.30f, 0, 1.0f},                        // beyond
    };
    for (const Case& c : cases) {
        const LodDrawState s = SectorLod::SelectBand(sector, c.value);
        EXPECT_EQ(s.flags, c.flags) << c.value;
        EXPECT_NEAR(s.alpha, c.alpha, 1e-4f) << c.value;
        EXPECT_EQ(s.extra, 0.0f);
    }
    // Only the third argument changes from the first table, and the innermost band moves from 48,
    // which is 32 + 16, to 80, which is 64 + 16.
    SectorLod::ApplyTable(sector, WorldSector::kExterior, 2, 1);
    EXPECT_EQ(SectorLod::SelectBand(sector, 0.05f).flags, 80u) << "night base 64";
}

TEST(SectorLod, WholeCityBandTwoPushesInstancesAway) {
    WorldSector sector;
    SectorLod::ApplyTable(sector, WorldSector::kWholeCity, 1, 1);
    EXPECT_EQ(sector.kind, WorldSector::kWholeCity);
    // The expected numbers put the band's limit at 0.75 with a fade 0.15 wide. At 0.65 there is
    // 0.1 left, a fraction of 0.667, so alpha is 2 - 1.333 = 0.667 and the push stays at 2.5.
    LodDrawState s = SectorLod::SelectBand(sector, 0.65f);
    EXPECT_EQ(s.flags, 33u | 0x80u);
    EXPECT_FLOAT_EQ(s.extra, 2.5f);
    EXPECT_NEAR(s.alpha, 2.0f - 2.0f * (0.1f / 0.15f), 1e-5f);
    // Here 0.05 of the fade is left, a fraction of 0.333. Alpha is back at 1 and the push shrinks
    // to 5 * 0.333 = 1.667. The two halves meet at fraction 0.5, where both formulas give alpha 1
    // and push 2.5, so nothing jumps at the changeover.
    s = SectorLod::SelectBand(sector, 0.7f);
    EXPECT_EQ(s.flags, 33u) << "below half the fade the cross-fade bit goes";
    EXPECT_NEAR(s.extra, 5.0f * (0.05f / 0.15f), 1e-5f);
    EXPECT_FLOAT_EQ(s.alpha, 1.0f);
    EXPECT_EQ(SectorLod::SelectBand(sector, 0.3f).flags, 0u);
    EXPECT_EQ(SectorLod::SelectBand(sector, 5.0f).flags, 1u);
}

TEST(SectorLod, CategoryScalesByDrawDistance) {
    WorldSector sector;
    // The last argument is the draw distance setting. It changes the scales by category: category
    // 0 goes from 500 at setting 0 to 4000 at setting 2.
    SectorLod::ApplyTable(sector, WorldSector::kExterior, 1, 0);
    EXPECT_FLOAT_EQ(sector.categoryScales[0], 500.0f);
    EXPECT_FLOAT_EQ(sector.categoryScales[3], 62.5f);
    EXPECT_FLOAT_EQ(sector.categoryScales[5], 37.5f);
    EXPECT_FLOAT_EQ(sector.categoryScales[11], 21.25f);
    SectorLod::ApplyTable(sector, WorldSector::kExterior, 1, 2);
    EXPECT_FLOAT_EQ(sector.categoryScales[0], 4000.0f);
    EXPECT_FLOAT_EQ(sector.categoryScales[4], 400.0f);
    EXPECT_FLOAT_EQ(sector.categoryScales[15], 170.0f);
    // An unknown setting must leave the scales of the previous call in place, so this check
    // depends on the call with setting 2 just before it.
    SectorLod::ApplyTable(sector, WorldSector::kExterior, 1, 7);
    EXPECT_FLOAT_EQ(sector.categoryScales[0], 4000.0f) << "other values keep the scales";
    SectorLod::ApplyTable(sector, WorldSector::kInterior, 1, 1);
    EXPECT_EQ(sector.kind, WorldSector::kInterior);
    EXPECT_FLOAT_EQ(sector.categoryScales[0], 100.0f);
    EXPECT_FLOAT_EQ(sector.categoryScales[4], 400.0f);
    EXPECT_EQ(SectorLod::SelectBand(sector, 0.9f).flags, 34u) << "interior beyond flags";
    // Index 15 is the last one used above, and index 16 has to be dropped without touching the
    // array. The whole-city table then sets every scale to zero.
    sector.SetCategoryScale(16, 9.0f);  // ignored
    SectorLod::ApplyTable(sector, WorldSector::kWholeCity, 1, 1);
    for (float scale : sector.categoryScales) EXPECT_EQ(scale, 0.0f);
}

TEST(SectorLod, CullValues) {
    WorldSector sector;
    SectorLod::ApplyTable(sector, WorldSector::kExterior, 1, 1);
    // The camera sits at the origin looking along negative z, so positive z is behind it. A result
    // of -1 means culled; otherwise the value is what SelectBand takes.
    WorldDrawPass pass;
    Vec4 back;
    WorldManager::BuildCullPlanes(CameraAt(0, 0, 0), 1.5707964f, 4.0f / 3.0f, pass.planes, &back);
    pass.lodScale = 1.0f;
    EXPECT_EQ(SectorLod::CullValue(sector, pass, Vec4(0, 0, 5, 0), 1.0f, 100.0f), -1.0f) << "behind, outside";
    // The centre is 5 away and the radius is 6, so the camera is within the sphere. This yields 0,
    // the nearest value, although the centre is behind the view.
    EXPECT_EQ(SectorLod::CullValue(sector, pass, Vec4(0, 0, 5, 0), 6.0f, 100.0f), 0.0f) << "camera inside";
    // Distance to the sphere's surface over the category scale: (50 - 1) / 100 = 0.49. With a
    // scale of 10 the same sphere gives 4.9, which is past the last band and so culled.
    EXPECT_NEAR(SectorLod::CullValue(sector, pass, Vec4(0, 0, -50, 0), 1.0f, 100.0f), 0.49f, 1e-6f);
    EXPECT_EQ(SectorLod::CullValue(sector, pass, Vec4(0, 0, -50, 0), 1.0f, 10.0f), -1.0f) << "past band 4";
    EXPECT_EQ(SectorLod::CullValue(sector, pass, Vec4(100, 0, -10, 0), 1.0f, 1000.0f), -1.0f) << "beside the wedge";
    // The scale divides the result, so halving it doubles 0.49 to 0.98 and moves objects into
    // farther bands sooner.
    pass.lodScale = 0.5f;
    EXPECT_NEAR(SectorLod::CullValue(sector, pass, Vec4(0, 0, -50, 0), 1.0f, 100.0f), 0.98f, 1e-6f);
    // Whole-city sectors have category scales of zero, so their value cannot be divided by one.
    // The expected 5 is distance 50 over radius 10, it ignores the lodScale of 0.5 still set, and
    // the sphere counts although it lies behind the camera.
    sector.kind = WorldSector::kWholeCity;
    EXPECT_FLOAT_EQ(SectorLod::CullValue(sector, pass, Vec4(0, 0, 50, 0), 10.0f, 0.0f), 5.0f) << "no planes";
}

TEST(SectorLod, AdaptLodScaleSteersTowardsOneHundredFifty) {
    // The step is (150 - drawn) / 3000. With 200 drawn that is -50 / 3000, about -0.0167, which
    // would take 0.81 to 0.793, so the lower bound of 0.8 applies.
    EXPECT_NEAR(SectorLod::AdaptLodScale(1.0f, 200), 1.0f - 50.0f / 3000.0f, 1e-6f);
    EXPECT_FLOAT_EQ(SectorLod::AdaptLodScale(0.81f, 200), 0.8f);
    // Five objects over the target would move the scale by only 0.0017. Such steps are dropped,
    // which keeps the scale still when the count hovers around 150.
    EXPECT_FLOAT_EQ(SectorLod::AdaptLodScale(0.9f, 155), 0.9f) << "small steps are ignored";
    // Nothing drawn gives the largest upward step, 150 / 3000 = 0.05. From 0.99 that would pass 1,
    // so the upper bound holds it there.
    EXPECT_NEAR(SectorLod::AdaptLodScale(0.9f, 0), 0.95f, 1e-6f);
    EXPECT_FLOAT_EQ(SectorLod::AdaptLodScale(0.99f, 0), 1.0f);
}

TEST(SectorLod, ChildOrderFromTheViewDirection) {
    // Read a child number as its x half plus twice its z half. The sign of each direction
    // component picks which half comes first, and the larger component varies slowest. For (0.9,
    // -0.2) the start is child 2, and the x half changes last, giving 2, 0, 3, 1.
    struct Case {
        float fx, fz;
        uint8_t order[4];
    } cases[] = {{0.2f, 0.9f, {0, 1, 2, 3}},  {0.9f, 0.2f, {0, 2, 1, 3}},   {0.2f, -0.9f, {2, 3, 0, 1}},
                 {0.9f, -0.2f, {2, 0, 3, 1}}, {-0.2f, 0.9f, {1, 0, 3, 2}},  {-0.9f, 0.2f, {1, 3, 0, 2}},
                 {-0.2f, -0.9f, {3, 2, 1, 0}}, {-0.9f, -0.2f, {3, 1, 2, 0}}, {0.0f, 0.0f, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        uint8_t order[4];
        SectorLod::ChildOrder(c.fx, c.fz, order);
        EXPECT_TRUE(std::equal(order, order + 4, c.order)) << c.fx << " " << c.fz;
    }
}

TEST(WorldPartDamageRandom, SeedingWithThreeHundredTwentySeven) {
    WorldPartDamageRandom random;
    // The exact words pin the generator's sequence, so a change to seeding or to the step shows up
    // here even if the output still looks random.
    random.Seed(WorldPartDamageRandom::kLevelSeed);
    EXPECT_EQ(random.Index(), 6);
    EXPECT_EQ(random.Word(0), 690378598u);
    EXPECT_EQ(random.Word(6), 1346790981u);
    EXPECT_EQ(random.Word(16), 310366775u);
    // Next moves the index from 6 to 7. The returned number differs from the stored word 6 checked
    // above, so callers do not get the raw state word.
    EXPECT_EQ(random.Next(), 1461598003u);
    EXPECT_EQ(random.Index(), 7);
    // The float range is half-open: -0.5 can occur, 0.5 cannot.
    const float f = random.NextFloat();
    EXPECT_GE(f, -0.5f);
    EXPECT_LT(f, 0.5f);
}

// ---- Drawing ------------------------------------------------------------------------------------

TEST_F(WorldSectorsTest, InstancesWithAnyBitSetAreNotDrawn) {
    WorldSector* sector = Register(SceneSection(1, 0, 256.0f, -128.0f, -128.0f, {{0, 0, 0, SectorIndices(0, 4)}}),
                                   InstanceSection(1, 0, Row(4, -20.0f)));
    ASSERT_EQ(sector->kind, WorldSector::kExterior);
    // One instance for each kind of state bit, leaving only instance 0 clear. Any single bit is
    // enough to keep an instance out of the batch.
    sector->hidden.set(1);
    sector->broken.set(2);
    sector->animated.set(3);
    WorldDrawPass pass = Pass(CameraAt(0, 2, 30));
    drawing.Draw(*sector, pass);
    drawing.FlushBatch(pass);
    EXPECT_EQ(DrawnHandles(), (std::vector<uint16_t>{0x0400}));
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].flags, 48u) << "camera inside the root's sphere: band 0";
    EXPECT_EQ(sink.entries[0].areaMask, 1u);
    EXPECT_FLOAT_EQ(sink.entries[0].worldMatrix.m[3][2], -20.0f);
    EXPECT_EQ(pass.drawnCount, 1);
}

TEST_F(WorldSectorsTest, SixtyFifthEntrySubmitsTheBatchFirst) {
    // The root holds 5 indices and each of its four children 15, which makes 65 in all, one more
    // than a batch holds. The c & 1 and c >> 1 terms spread the children over the four quarters of
    // the root.
    std::vector<SceneNodeDesc> nodes = {{0, 0, 0, SectorIndices(0, 5), {1, 2, 3, 4}}};
    for (uint16_t c = 0; c < 4; ++c) nodes.push_back({1, uint16_t(c & 1), uint16_t(c >> 1), SectorIndices(5 + 15 * c, 20 + 15 * c)});
    WorldSector* sector =
        Register(SceneSection(1, 0, 256.0f, -128.0f, -128.0f, nodes), InstanceSection(1, 0, Row(65, -10.0f)));
    WorldDrawPass pass = Pass(CameraAt(0, 2, 0));
    // The sink reports 10 drawn for each batch whatever its size, so the two batches must add up
    // to 20 in the pass.
    sink.drawnPerBatch = 10;
    drawing.Draw(*sector, pass);
    EXPECT_EQ(sink.batches, (std::vector<uint32_t>{64}));
    // The full batch goes out when entry 65 arrives, and that entry then waits in the emptied
    // batch. Without a closing FlushBatch it would not reach the sink.
    EXPECT_EQ(drawing.PendingEntries(), 1);
    drawing.FlushBatch(pass);
    EXPECT_EQ(sink.batches, (std::vector<uint32_t>{64, 1}));
    EXPECT_EQ(pass.drawnCount, 20);
    drawing.FlushBatch(pass);
    EXPECT_EQ(sink.batches.size(), 2u) << "nothing pending";
}

TEST_F(WorldSectorsTest, CellsAreCulledWithTheirChildrenAndTheirShadowsKept) {
    // Root 2048 wide around the camera; level-4 cells of 128.
    std::vector<SceneNodeDesc> nodes = {{0, 0, 0, {}, {1, 2, 0, 0}},
                                        {4, 8, 12, {0}, {3, 0, 0, 0}},  // centre (64, 576): behind
                                        {4, 8, 6, {1}, {0, 0, 0, 0}},   // centre (64, -192): in front
                                        {5, 16, 24, {2}, {0, 0, 0, 0}}};
    // A cell's centre is (index + 0.5) * 128 - 1024 at level 4, so index 12 gives 576 and index 6
    // gives -192. A zero in the child list means no child. Node 3 hangs under the rear cell, so
    // culling that cell must drop instance 2 as well.
    WorldSector* sector = Register(SceneSection(1, 0, 2048.0f, -1024.0f, -1024.0f, nodes),
                                   InstanceSection(1, 0, {{64, 0, 576, 0x0401}, {64, 0, -192, 0x0402}, {64, 0, 576, 0x0403}}));
    WorldDrawPass pass = Pass(CameraAt(0, 2, 0));
    drawing.Draw(*sector, pass);
    drawing.FlushBatch(pass);
    ASSERT_EQ(DrawnHandles(), (std::vector<uint16_t>{0x0402})) << "the cell behind goes with its child";
    EXPECT_EQ(sink.entries[0].flags, 34u) << "0.362, just past band 2's limit: band 3";

    // A shadow cast towards the view keeps a cell behind the camera, with flags 32 alone.
    const std::vector<SceneNodeDesc> shadowNodes = {{0, 0, 0, {}, {1, 0, 0, 0}}, {4, 9, 8, {0}, {0, 0, 0, 0}}};
    WorldSector* second = Register(SceneSection(2, 0, 2048.0f, -1024.0f, -1024.0f, shadowNodes),
                                   InstanceSection(2, 0, {{192, 0, 64, 0x0404}}));
    // The sink still holds the entry of the first sector, so it is emptied before the second is
    // judged.
    sink.entries.clear();
    drawing.Draw(*second, pass);
    drawing.FlushBatch(pass);
    EXPECT_TRUE(sink.entries.empty());
    // The cell's centre is at z 64, behind the camera. Moved by -200 it lands at -136, inside the
    // view, so the cell is kept for its shadow although its own sphere is culled.
    pass.shadowOffset = Vec4(0.0f, 0.0f, -200.0f, 0.0f);
    drawing.Draw(*second, pass);
    drawing.FlushBatch(pass);
    ASSERT_EQ(sink.entries.size(), 1u);
    // Alpha 0 together with flags 32 marks the entry as kept for its shadow alone, not for its own
    // visible image.
    EXPECT_EQ(sink.entries[0].flags, 32u);
    EXPECT_EQ(sink.entries[0].alpha, 0.0f);
}

TEST_F(WorldSectorsTest, WholeCityCellsAboveFourHundredEightyAreDrawnWithFlagsTwo) {
    WorldSector* sector = Register(SceneSection(-2, -2, 1000.0f, 5000.0f, 5000.0f, {{0, 0, 0, {0}}}),
                                   InstanceSection(-2, -2, {{5500, 0, 5500, 0x0405}}));
    // The coordinates (-2, -2) mark the whole-city sector, and the kind must be settled at
    // registration because the draw path depends on it.
    ASSERT_EQ(sector->kind, WorldSector::kWholeCity);
    WorldDrawPass pass = Pass(CameraAt(0, 2, 0));
    drawing.Draw(*sector, pass);
    drawing.FlushBatch(pass);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].flags, 2u);
    EXPECT_EQ(sink.entries[0].alpha, 0.0f);
}

TEST_F(WorldSectorsTest, InteriorModeDrawsOnlyInsideTheInteriorCircleWithFlags32) {
    WorldSector* sector = Register(SceneSection(1, 0, 256.0f, -128.0f, -128.0f, {{0, 0, 0, SectorIndices(0, 2)}}),
                                   InstanceSection(1, 0, {{0, 0, -5, 0x0401}, {40, 0, -5, 0x0402}}));
    WorldDrawPass pass = Pass(CameraAt(0, 2, 0));
    // In plan the instances lie 5 and about 40 units from the camera, so a radius of 10 separates
    // them. The camera is inside the root cell, which would give flags 48 in the normal mode; here
    // the mode fixes them to 32.
    pass.interiorMode = true;
    pass.interiorRadius = 10.0f;
    drawing.Draw(*sector, pass);
    drawing.FlushBatch(pass);
    ASSERT_EQ(DrawnHandles(), (std::vector<uint16_t>{0x0401}));
    EXPECT_EQ(sink.entries[0].flags, 32u);
}

TEST_F(WorldSectorsTest, OverrideSectorGoesThroughTheInteriorLightingTest) {
    WorldSector* sector = Register(SceneSection(-4, -4, 256.0f, -128.0f, -128.0f, {{0, 0, 0, SectorIndices(0, 1)}}),
                                   InstanceSection(-4, -4, Row(1, -5.0f)));
    WorldDrawPass pass = Pass(CameraAt(0, 2, 0));
    // Two draws of one instance with the lighting answer changed in between. Each answer leads to
    // a different direct call on the sink, so one plain and one simple draw are expected, and
    // FlushBatch has nothing to send.
    drawing.Draw(*sector, pass);
    services.lit = true;
    drawing.Draw(*sector, pass);
    drawing.FlushBatch(pass);
    EXPECT_TRUE(sink.entries.empty()) << "no batch entries for the override sector";
    EXPECT_EQ(sink.plain.size(), 1u);
    EXPECT_EQ(sink.simple.size(), 1u);
}

TEST_F(WorldSectorsTest, DrawnCountSteersTheScaleThroughTheManager) {
    Register(SceneSection(1, 0, 256.0f, -128.0f, -128.0f, {{0, 0, 0, SectorIndices(0, 3)}}),
             InstanceSection(1, 0, Row(3, -10.0f)));
    // One batch reporting 200 drawn is enough to lower the scale to 0.9833. The text shows 200
    // times that scale, 196.67 rounded to 196.7.
    sink.drawnPerBatch = 200;
    manager.Update(CameraAt(0, 2, 0), nullptr);
    EXPECT_NEAR(manager.LodScale(), 1.0f - 50.0f / 3000.0f, 1e-6f);
    EXPECT_EQ(manager.LastRenderSetting(), "HYPERLOW_DISTANCE:  196.7");
    // Update submits the last partly filled batch itself; no FlushBatch is called here.
    EXPECT_EQ(sink.batches, (std::vector<uint32_t>{3}));
}

TEST_F(WorldSectorsTest, QueryModesAndTheStrictRadius) {
    // Ranges [0, 1), [2, 4), [5, 6); instance 5 broken; instance 2's model animated with mode 1.
    InstanceRanges ranges;
    ranges.w[0] = 0;
    ranges.w[1] = 1;
    ranges.w[2] = 2;
    ranges.w[3] = 4;
    ranges.w[4] = 5;
    WorldSector* sector = Register(SceneSection(1, 0, 256.0f, -128.0f, -128.0f, {{0, 0, 0, SectorIndices(0, 6)}}),
                                   InstanceSection(1, 0, Row(6, -5.0f, 0x0410), ranges));
    sector->broken.set(5);
    // Handles start at 0x0410, so 0x0412 is instance 2.
    services.animatedHandle = 0x0412;
    services.animatedMode = 1;
    // Runs one query and turns the returned record pointers back into indices. The 0 before the
    // capacity is the number of hits already in the array. With radius 10 all six instances are in
    // reach, so differences between results come from the mode alone.
    auto query = [&](int32_t mode, float cx, float radius, int32_t capacity = 16) {
        SectorQueryHit hits[16];
        const int32_t n = drawing.QueryObjects(*sector, Vec4(cx, 0, -5, 1), radius, hits, 0, capacity, mode);
        std::vector<int32_t> found;
        for (int32_t i = 0; i < n; ++i) {
            found.push_back(sector->IndexOf(hits[i].instance));
            EXPECT_FLOAT_EQ(hits[i].value, 128.0f);
        }
        return found;
    };
    EXPECT_EQ(query(0, 0, 10), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(query(1, 0, 10), (std::vector<int32_t>{0, 2, 3}));
    // This mode still finds instance 5 although it is broken, and leaves out instance 2 because
    // its model is animated with mode 1.
    EXPECT_EQ(query(2, 0, 10), (std::vector<int32_t>{0, 3, 5}));
    EXPECT_EQ(query(3, 0, 10), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(query(4, 0, 10), (std::vector<int32_t>{0, 1, 2, 3})) << "w7 - 1 in, w7 out";
    EXPECT_TRUE(query(7, 0, 10).empty());
    // Five instances match, but the query stops at the capacity and does not write past it.
    EXPECT_EQ(query(0, 0, 10, 2).size(), 2u);
    EXPECT_EQ(query(0, -1.0f, 1.0f), (std::vector<int32_t>{})) << "exactly r away is outside";
    // Instance 0 is 0.9 away and counts; instance 1 at x 0.5 is 1.4 away and does not.
    EXPECT_EQ(query(0, -0.9f, 1.0f), (std::vector<int32_t>{0}));
}

TEST_F(WorldSectorsTest, BadSectionsAreNeitherDrawnNorQueried) {
    struct Case {
        const char* what;
        Bytes scene;
        Bytes instances;
    } cases[] = {
        {"leaf past the count", SceneSection(1, 0, 256, 0, 0, {{0, 0, 0, {3}}}), InstanceSection(1, 0, Row(2, -5))},
        {"child outside", SceneSection(1, 0, 256, 0, 0, {{0, 0, 0, {}, {5, 0, 0, 0}}}), InstanceSection(1, 0, Row(1, -5))},
        {"child not deeper", SceneSection(1, 0, 256, 0, 0, {{1, 0, 0, {}, {1, 0, 0, 0}}, {1, 0, 0, {}}}),
         InstanceSection(1, 0, Row(1, -5))},
        {"node reached twice",
         SceneSection(1, 0, 256, 0, 0, {{0, 0, 0, {}, {1, 2, 0, 0}}, {1, 0, 0, {}, {2, 0, 0, 0}}, {2, 0, 0, {}}}),
         InstanceSection(1, 0, Row(1, -5))},
        {"root size zero", SceneSection(1, 0, 0, 0, 0, {{0, 0, 0, {0}}}), InstanceSection(1, 0, Row(1, -5))},
    };
    for (Case& c : cases) {
        // A manager for each case makes the damaged sector entry 0 and keeps earlier cases from
        // affecting it. The sink is shared, and it must stay empty throughout.
        WorldManager local;
        WorldSectorDrawing& content = local.SectorContent();
        content.SetSink(&sink);
        BytesSection scene(c.scene), instances(c.instances);
        local.RegisterChunk(&scene, WorldManager::kSceneSection);
        local.RegisterChunk(&instances, WorldManager::kInstanceSection);
        WorldSector* sector = local.Registered(0);
        WorldDrawPass pass = Pass(CameraAt(0, 2, 0));
        content.Draw(*sector, pass);
        content.FlushBatch(pass);
        EXPECT_TRUE(sink.entries.empty()) << c.what;
        SectorQueryHit hits[4];
        // The radius of 1000 would reach any instance in these sections, so zero hits can only
        // come from the refusal.
        EXPECT_EQ(content.QueryObjects(*sector, Vec4(0, 0, 0, 1), 1000.0f, hits, 0, 4, 0), 0) << c.what;
        float x, z, size, ox, oz;
        EXPECT_FALSE(content.RootCell(*sector, &x, &z, &size, &ox, &oz)) << c.what;
    }
    // Range words out of order, and a count past 4096.
    Bytes wrongRanges = InstanceSection(1, 0, Row(2, -5));
    // Sets two neighbouring range words to 2 and 1, so a range would end before it starts.
    PutU32(wrongRanges, 20, 2);
    PutU32(wrongRanges, 24, 1);
    BytesSection ranges(wrongRanges);
    WorldSector probe;
    // The probe points straight into the section's bytes. The later PutU32 calls overwrite in
    // place, so these pointers stay valid and each check sees the new value.
    probe.instances = ranges.bytes.data();
    probe.instanceArray = probe.instances + 64;
    probe.instancesSize = uint32_t(ranges.bytes.size());
    EXPECT_FALSE(SectorTables::CheckInstances(probe));
    // Equal neighbours, 2 and 2, describe an empty range, which is allowed.
    PutU32(ranges.bytes, 24, 2);
    EXPECT_TRUE(SectorTables::CheckInstances(probe));
    PutU32(ranges.bytes, 0, 4097);
    EXPECT_FALSE(SectorTables::CheckInstances(probe));
    // The count is within 4096 but claims three records where the section holds two, so the size
    // check has to catch it.
    PutU32(ranges.bytes, 0, 3);
    EXPECT_FALSE(SectorTables::CheckInstances(probe)) << "records past the section";
}

// A sector refused for its tables says which file's chunk was at fault.
TEST_F(WorldSectorsTest, ARefusedSectorSaysWhichFileAndChunk) {
    // The count is patched after building, so the section itself still holds just one record.
    Bytes tooMany = InstanceSection(1, 0, Row(1, -5));
    PutU32(tooMany, 0, 4097);
    const struct {
        const char* name;
        Bytes scene;
        Bytes instances;
        const char* line;
    } rows[] = {
        {"root size zero", SceneSection(1, 0, 0, 0, 0, {{0, 0, 0, {0}}}), InstanceSection(1, 0, Row(1, -5)),
         "SCND chunk of SECTOR.VKC: scene root size or origin not usable, sector not drawn\n"},
        {"instance count", SceneSection(1, 0, 256, 0, 0, {{0, 0, 0, {0}}}), tooMany,
         "GEBI chunk of SECTOR.VKC: instance count above 4096, sector not drawn\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        WorldManager local;
        // The chunk handlers take no manager argument, so the local one is published in the
        // service table for them. It has to be cleared before the loop body ends, because local is
        // destroyed there.
        ServiceTable::Set(ServiceId::WorldManager, &local);
        testkit::ChunkWriter w;
        w.Add("SCND", r.scene, 1);
        w.Add("GEBI", r.instances);
        ImageFile image(w.BuildImageV3());
        ASSERT_TRUE(image.opened);
        image.file.SetName("SECTOR.VKC");
        ScndChunkHandler scene;
        GebiChunkHandler instances;
        // The second argument follows the order of the Add calls above: 0 is the scene chunk, 1
        // the instance chunk.
        scene.Load(image.file, 0);
        instances.Load(image.file, 1);
        // The loading job's file object is gone long before the sector is checked: the name is kept.
        image.file.SetName("ANOTHER.VKC");
        ASSERT_EQ(local.RegisteredCount(), 1);
        const WorldSector& sector = *local.Registered(0);
        platform::headless::ClearDebugLog();
        // The && stops at the first refusal, so a bad instance section logs its own line and the
        // scene check does not run. For the root size case the instances pass first. Either way
        // exactly one line is expected.
        EXPECT_FALSE(SectorTables::CheckInstances(sector) && SectorTables::CheckScene(sector));
        EXPECT_EQ(platform::headless::DebugLog(), r.line);
        instances.Unload();
        scene.Unload();
        ServiceTable::Clear(ServiceId::WorldManager);
    }
    // The physics checks of its collision list name the file too.
    Bytes deep = CollisionRecord(1, 0, 256.0f, 0.0f, 0.0f, {{16, 0, 0, {}}}, 0);
    WorldSector probe;
    probe.source.Set("SECTOR.VKC");
    // Only the source name and the collision bytes are filled in, so this check does not depend on
    // scene or instance tables.
    probe.collision = deep.data();
    probe.collisionSize = uint32_t(deep.size());
    PhysInstanceList list;
    platform::headless::ClearDebugLog();
    EXPECT_FALSE(SectorTables::BuildCollisionList(probe, &list));
    // Two lines in a fixed order: the physics check names the node first, then the sector code
    // reports the refusal.
    EXPECT_EQ(platform::headless::DebugLog(),
              "instance list of SECTOR.VKC: node 0 at level 16\n"
              "JNR! chunk of SECTOR.VKC: collision list refused by the physics checks, sector not drawn\n");
}

TEST_F(WorldSectorsTest, ShowHideAndTheRootCell) {
    WorldSector* sector = Register(SceneSection(1, 0, 512.0f, 100.0f, 200.0f, {{1, 3, 4, {0}}}),
                                   InstanceSection(1, 0, Row(1, -5.0f)));
    float x, z, size, ox, oz;
    // x and z are cell indices, not world positions, and the size is that of the node's level: 512
    // halved once for level 1 is 256. The world origin comes back separately in ox and oz.
    ASSERT_TRUE(drawing.RootCell(*sector, &x, &z, &size, &ox, &oz));
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(z, 4.0f);
    EXPECT_EQ(size, 256.0f);
    EXPECT_EQ(ox, 100.0f);
    EXPECT_EQ(oz, 200.0f);
    drawing.Show(*sector);
    EXPECT_EQ(services.added, 1);
    EXPECT_FALSE(sector->inPhysics) << "no collision section";
    // Dirties both kinds of instance state so that the reset in Hide can be seen. An index of -1
    // marks a free damage slot.
    sector->hidden.set(0);
    sector->damageMemory[3] = {7, 9};
    drawing.Hide(*sector);
    EXPECT_EQ(services.removed, 1);
    EXPECT_FALSE(sector->Hidden(0)) << "hiding resets the instance state";
    EXPECT_EQ(sector->damageMemory[3].index, -1);
    EXPECT_EQ(sector->damageMemory[3].damage, 0);
}

TEST_F(WorldSectorsTest, ShownSectorsEnterThePhysicsWorldAndAnswerPlacementQueries) {
    // Creates the global physics world for this test. It is a local, so it is destroyed before the
    // fixture's manager, and the sector is deactivated further down while the world still exists.
    KitWorld physics;
    ASSERT_NE(g_phys.world, nullptr);
    const Bytes instances = InstanceSection(3, 0, {{10, 0, 10, 0x0401}, {-50, 0, 10, 0x0402}, {12, 0, 12, 0x0403}});
    auto* scene = Keep(SceneSection(3, 0, 256.0f, -128.0f, -128.0f, {{0, 0, 0, SectorIndices(0, 3)}}));
    auto* instanceSection = Keep(instances);
    auto* collision = Keep(CollisionRecord(3, 0, 256.0f, -128.0f, -128.0f,
                                           {{0, 0, 0, {}, {1, 2, 0, 0}}, {1, 1, 1, {0, 2}}, {2, 0, 0, {1}}}, 0));
    manager.RegisterChunk(scene, WorldManager::kSceneSection);
    manager.RegisterChunk(collision, WorldManager::kCollisionSection);
    manager.RegisterChunk(instanceSection, WorldManager::kInstanceSection);
    manager.ActivateSector(instanceSection, 1);
    WorldSector& sector = *manager.Active(0);
    EXPECT_TRUE(sector.listValid);
    EXPECT_TRUE(sector.inPhysics);
    EXPECT_EQ(sector.masks.excluded[1], sector.broken.words);
    EXPECT_EQ(sector.masks.end, 3);

    const uint8_t* records[8];
    int32_t count = 0;
    // Instances 0 and 2 lie about 1.4 from (11, 11), while instance 1 is some 61 away. The results
    // are sorted before comparing because the order of the hits is not part of the check.
    manager.QueryCollisionObjects(Vec4(11, 0, 11, 1), 3.0f, records, &count, 8);
    std::vector<int32_t> found;
    for (int32_t i = 0; i < count; ++i) found.push_back(sector.IndexOf(records[i]));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<int32_t>{0, 2}));

    manager.DeactivateSector(instanceSection);
    EXPECT_FALSE(sector.inPhysics);
    EXPECT_FALSE(sector.listValid);
    // With the list gone the query returns 0 before writing any hit, which is why a null output
    // array is acceptable here.
    EXPECT_EQ(drawing.QueryPlacements(sector, Vec4(11, 0, 11, 1), 3.0f, nullptr, 8), 0);

    // A collision item naming no instance keeps the sector out of the physics world.
    WorldManager other;
    other.SectorContent().SetServices(&services);
    // The collision record names item 5 while there is only one instance. The sector still becomes
    // active; only its collision list and its place in the physics world are withheld.
    BytesSection s2(SceneSection(4, 0, 256.0f, -128.0f, -128.0f, {{0, 0, 0, {}}}));
    BytesSection i2(InstanceSection(4, 0, Row(1, 0)));
    BytesSection c2(CollisionRecord(4, 0, 256.0f, -128.0f, -128.0f, {{0, 0, 0, {5}}}, 0));
    other.RegisterChunk(&s2, WorldManager::kSceneSection);
    other.RegisterChunk(&c2, WorldManager::kCollisionSection);
    other.RegisterChunk(&i2, WorldManager::kInstanceSection);
    other.ActivateSector(&i2, 1);
    EXPECT_FALSE(other.Active(0)->listValid);
    EXPECT_FALSE(other.Active(0)->inPhysics);
    other.DeactivateSector(&i2);
}

}  // namespace
