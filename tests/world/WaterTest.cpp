/*
 * Covers water from its stored chunks to what gets drawn: the cell grid that blends codes, the
 * water system that turns codes into colours, and the shore lines it animates. Chunks are built in
 * memory, put in an image and loaded through handlers that the services create. The grid's colours
 * come from the water system's palette, so the colour test loads both. For the shore, Prepare
 * follows Load, Draw picks lines for the slots and submits them, and Rebuild then writes the
 * vertices that are due by the clock. A recording target keeps what was submitted.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "kit/ChunkWriter.h"
#include "kit/city/WaterWriters.h"
#include "platform/Debug.h"
#include "world/CellGrid.h"
#include "world/WaterAmbience.h"
#include "world/WaterFakes.h"
#include "world/WaterSystem.h"
#include "world/WorldFakes.h"

namespace {

using citykit::Bytes;

// ---- cell grid ----

class CellGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::headless::ClearDebugLog();
        grid->Allocate(4);  // 2 x 2 cells: -480..480
        // Gives every sub-cell a code that fits four bits: (10, 3) gets 16 % 16 = 0, (11, 3) gets
        // 1, (10, 4) gets 2 and (11, 4) gets 3, the four that the blend checks use.
        for (int sx = 0; sx < 64; ++sx)
            for (int sz = 0; sz < 64; ++sz) codes[size_t(sx)][size_t(sz)] = uint8_t((sx + 2 * sz) % 16);
        // The flag byte's low four bits say which quadrants store codes; the high four are the
        // code for the others. The order of the chunks here is the index given to Load.
        w.Add("GWRD", citykit::GwrdChunk(-480.0f, -480.0f, 0x0F, codes));     // cell (0, 0), every code stored
        w.Add("GWRD", citykit::GwrdChunk(0.0f, -480.0f, 0x50, codes));        // cell (1, 0): all 5
        w.Add("GWRD", citykit::GwrdChunk(960.0f, 0.0f, 0x10, codes));         // outside
        w.Add("GWRD", citykit::GwrdChunk(-480.0f, 0.0f, 0x72, codes));        // (0, 1): quadrant 1 stored
        image = std::make_unique<ImageFile>(w.BuildImageV3());
        ASSERT_TRUE(image->opened);
    }
    int Code(int sx, int sz) const { return codes[size_t(sx)][size_t(sz)]; }

    OwnedService<WorldCellGrid> owned{ServiceId::WorldCellGrid};
    WorldCellGrid* grid = owned.service;
    citykit::WaterCodes codes{};
    testkit::ChunkWriter w;
    std::unique_ptr<ImageFile> image;
};

TEST_F(CellGridTest, CodesBlendBetweenSubCellsAndStopAtTheEdges) {
    ChunkHandler* a = grid->CreateHandler();
    ChunkHandler* b = grid->CreateHandler();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Tag(), MakeTag("GWRD"));
    // The corner stored in the chunk decides the place in the grid, not the handler it is loaded
    // through.
    a->Load(image->file, 0);
    b->Load(image->file, 1);
    EXPECT_EQ(grid->Side(), 2);
    EXPECT_EQ(grid->CellAt(0, 0), a);
    EXPECT_EQ(grid->CellAt(1, 0), b);

    // Sub-cell (10, 3) of cell (0, 0) begins at (-405, -457.5).
    EXPECT_FLOAT_EQ(grid->WaterAmount(-405.0f, -457.5f), float(Code(10, 3)));
    // A sub-cell is 480 / 64 = 7.5 units wide, so 3.75 is halfway: 0.5 x (0 + 1) = 0.5. Halfway in
    // both directions, the next check gives 0.25 x (0 + 1 + 2 + 3) = 1.5.
    EXPECT_FLOAT_EQ(grid->WaterAmount(-405.0f + 3.75f, -457.5f), 0.5f * float(Code(10, 3) + Code(11, 3)));
    EXPECT_FLOAT_EQ(grid->WaterAmount(-405.0f + 3.75f, -457.5f + 3.75f),
                    0.25f * float(Code(10, 3) + Code(11, 3) + Code(10, 4) + Code(11, 4)));
    // Across the cell boundary at x = 0 the sub-cell beginning there has weight 1.
    EXPECT_FLOAT_EQ(grid->WaterAmount(0.0f, -457.5f), 5.0f);
    EXPECT_FLOAT_EQ(grid->WaterAmount(-3.75f, -457.5f), 0.5f * float(Code(63, 3) + 5));
    // 5 units inside the grid's edge: the point's own sub-cell, not blended.
    EXPECT_FLOAT_EQ(grid->WaterAmount(-475.0f, -457.5f + 3.75f), float(Code(0, 3)));
    EXPECT_FLOAT_EQ(grid->WaterAmount(-300.0f + 3.75f, 476.0f), 0.0f);  // the empty cell (0, 1)
    EXPECT_FLOAT_EQ(grid->WaterAmount(400.0f, -475.0f), 5.0f);
    // A quadrant with its bit clear answers the flag byte's high nibble everywhere.
    EXPECT_FLOAT_EQ(grid->WaterAmount(200.0f + 1.0f, -300.0f + 1.0f), 5.0f);

    EXPECT_TRUE(grid->HasWater(-405.0f, -457.5f + 7.5f));  // code (10, 4) = 2
    EXPECT_FALSE(grid->HasWater(-480.0f, -480.0f));         // code (0, 0) = 0
    EXPECT_FALSE(grid->HasWater(-5000.0f, -5000.0f));       // clamped to the corner sub-cell
    EXPECT_TRUE(grid->HasWater(5000.0f, -300.0f));          // clamped into cell (1, 0)
    EXPECT_FALSE(grid->HasWater(-300.0f, 300.0f));          // no chunk

    b->Unload();
    EXPECT_EQ(grid->CellAt(1, 0), nullptr);
    EXPECT_FLOAT_EQ(grid->WaterAmount(200.0f + 1.0f, -300.0f + 1.0f), 0.0f);
    EXPECT_FALSE(grid->HasWater(200.0f, -300.0f));

    // A chunk outside the grid is refused; a chunk of one flagged quadrant reads codes there only.
    b->Load(image->file, 2);
    EXPECT_NE(platform::headless::DebugLog().find("outside the grid"), std::string::npos);
    b->Unload();
    b->Load(image->file, 3);
    int code = -1;
    auto* cell = static_cast<WaterRegionCell*>(b);
    // Quadrant 1 is the one with sx from 32 up and sz below 32, so (40, 3) is read from the stored
    // codes: 46 % 16 = 14. (3, 3) lies in a quadrant without codes and gives the high four bits of
    // 0x72.
    EXPECT_TRUE(cell->CodeAt(40, 3, &code));
    EXPECT_EQ(code, Code(40, 3));
    EXPECT_TRUE(cell->CodeAt(3, 3, &code));
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(cell->CodeAt(64, 3, &code));
    a->Unload();
    b->Unload();
    EXPECT_FALSE(cell->CodeAt(3, 3, &code));
    grid->DestroyHandler(a);
    grid->DestroyHandler(b);
}

// Red equals the code, so the red answered is the blended code: 0.5 x (0 + 1) = 0.5. Blue and
// alpha are the same in all the colours and must come through the blend unchanged.
TEST_F(CellGridTest, ColoursBlendLikeTheCodes) {
    OwnedService<WaterSystem> water(ServiceId::WaterSystem);
    citykit::GwtrDesc d;
    d.coloursPerPalette = 16;
    for (int k = 0; k < 16; ++k) d.colours.push_back({float(k), 0.0f, 1.0f, 0.5f});
    testkit::ChunkWriter tw;
    tw.Add("GWTR", citykit::GwtrChunk(d), 5);
    ImageFile waterImage(tw.BuildImageV3());
    water.service->CreateHandler()->Load(waterImage.file, 0);
    ChunkHandler* a = grid->CreateHandler();
    a->Load(image->file, 0);
    Vec4 c;
    grid->WaterColour(&c, -405.0f + 3.75f, -457.5f);
    EXPECT_FLOAT_EQ(c.x, 0.5f * float(Code(10, 3) + Code(11, 3)));
    EXPECT_FLOAT_EQ(c.z, 1.0f);
    EXPECT_FLOAT_EQ(c.w, 0.5f);
    grid->WaterColour(&c, -300.0f, 300.0f);  // an empty cell: the colour of code 0
    EXPECT_FLOAT_EQ(c.x, 0.0f);
    EXPECT_FLOAT_EQ(c.z, 1.0f);
    a->Unload();
    grid->DestroyHandler(a);
}

TEST_F(CellGridTest, ActivationListKeepsKeyOrderAndRefusesPastItsSize) {
    std::vector<WaterRegionCell> cells(26);
    // 7 and 25 have no common factor, so the keys are 0 to 24 once each in mixed order: 0, 7, 14,
    // 21, 3 and so on. The list has room for 25, so the 26th cell is refused.
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(grid->AddEntry(&cells[size_t(i)], uint32_t((i * 7) % 25)));
    EXPECT_FALSE(grid->AddEntry(&cells[25], 3));
    for (int i = 1; i < 25; ++i) EXPECT_LE(grid->List().KeyAt(i - 1), grid->List().KeyAt(i));
    EXPECT_TRUE(grid->RemoveEntry(&cells[4]));
    EXPECT_EQ(grid->List().Count(), 24);
    EXPECT_FALSE(grid->RemoveEntry(&cells[4]));
}

// ---- water system ----

// A "GWTR" chunk written byte by byte from the stored layout: height 3.5, one model record,
// 2 palettes of 3 colours, 7 resource ids, one shore line of 2 points.
Bytes RawGwtr() {
    // Header 16, model 32, six colours 96, ids 28, line header 24 and two points 48 bytes, 244 in
    // all. The offsets below follow from it: model at 16, colours at 48, ids at 144, line at 172,
    // points at 196.
    Bytes b(16 + 32 + 6 * 16 + 7 * 4 + 24 + 2 * 24, 0);
    citykit::PutU32(b, 0, 1);
    citykit::PutU32(b, 4, 1);
    citykit::PutF32(b, 8, 3.5f);
    b[12] = 7;
    b[13] = 3;
    b[14] = 2;
    citykit::PutF32(b, 16, 100.0f);  // model at (100, 3.5, -50, 1), handle 0x1C05
    citykit::PutF32(b, 20, 3.5f);
    citykit::PutF32(b, 24, -50.0f);
    citykit::PutF32(b, 28, 1.0f);
    citykit::PutU16(b, 32, 0x1C05);
    for (int k = 0; k < 6; ++k) {
        citykit::PutF32(b, 48 + 16 * size_t(k), float(k) * 0.1f);  // red = 0.1 x colour index
        citykit::PutF32(b, 48 + 16 * size_t(k) + 12, 1.0f);
    }
    for (int k = 0; k < 7; ++k) citykit::PutU32(b, 144 + 4 * size_t(k), 900u + uint32_t(k));
    citykit::PutU32(b, 172, 2);          // points
    citykit::PutF32(b, 180, 50.0f);      // centre
    citykit::PutF32(b, 184, 0.0f);
    citykit::PutF32(b, 188, 10.0f);      // extents
    citykit::PutF32(b, 192, 2.0f);
    const float points[2][6] = {{40, -2, 40, 2, 0, 0}, {60, -2, 60, 2, 1, 0}};
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 6; ++k) citykit::PutF32(b, 196 + 24 * size_t(p) + 4 * size_t(k), points[p][k]);
    return b;
}

TEST(WaterSystem, RawChunkGivesHeightColoursIdsAndLines) {
    OwnedService<WaterSystem> water(ServiceId::WaterSystem);
    ASSERT_NE(water.service, nullptr);
    EXPECT_EQ(ProviderFaces::Of(ServiceId::WaterSystem), water.service);
    EXPECT_FLOAT_EQ(water.service->WaterHeight(), -10.0f);
    // A value no palette holds, to show when the output is left untouched.
    Vec4 c(9, 9, 9, 9);
    water.service->ColourForCode(1, &c);
    EXPECT_EQ(c.x, 9.0f);  // no colours: unchanged
    testkit::ChunkWriter w;
    w.Add("GWTR", RawGwtr(), 4);
    w.Add("GWTR", RawGwtr(), 5);
    Bytes cut = RawGwtr();
    // 150 bytes end inside the id table, which runs from 144 to 172.
    cut.resize(150);
    w.Add("GWTR", cut, 5);
    ImageFile image(w.BuildImageV3());
    ChunkHandler* h = water.service->CreateHandler();
    EXPECT_EQ(h, water.service->CreateHandler());
    EXPECT_EQ(h->Tag(), MakeTag("GWTR"));
    h->Load(image.file, 0);
    EXPECT_FLOAT_EQ(water.service->WaterHeight(), -10.0f);  // version 4 ignored
    h->Load(image.file, 1);
    EXPECT_FLOAT_EQ(water.service->WaterHeight(), 3.5f);
    EXPECT_EQ(water.service->PaletteRow(), 0);
    water.service->ColourForCode(1, &c);
    EXPECT_FLOAT_EQ(c.x, 0.1f);
    water.service->ColourForCode(3, &c);  // code = colours per palette: the last
    EXPECT_FLOAT_EQ(c.x, 0.2f);
    // Blends between codes 1 and 2: halfway from 0.1 to 0.2. A position below 0 is held at code 0.
    water.service->ColourAt(1.5f, &c);
    EXPECT_FLOAT_EQ(c.x, 0.15f);
    water.service->ColourAt(-0.5f, &c);
    EXPECT_FLOAT_EQ(c.x, 0.0f);
    uint32_t id = 0;
    water.service->ResourceId(&id, 6);
    EXPECT_EQ(id, 906u);
    water.service->ResourceId(&id, 7);
    EXPECT_EQ(id, 0xFFFF0000u);
    EXPECT_EQ(water.service->Models().Count(), 1u);
    ASSERT_EQ(water.service->Shore().LineCount(), 1);
    const ShoreLine& line = water.service->Shore().Line(0);
    EXPECT_FLOAT_EQ(line.radius, std::sqrt(104.0f));
    EXPECT_FLOAT_EQ(line.start.x, 40.0f);
    EXPECT_FLOAT_EQ(line.start.y, 3.5f);
    // The plane goes through the line's start and faces along it, so x = 45 lies 45 - 40 = 5 units
    // down the line.
    EXPECT_FLOAT_EQ(line.plane.x, 1.0f);
    EXPECT_FLOAT_EQ(line.plane.w, -40.0f);
    EXPECT_FLOAT_EQ(line.length, 20.0f);

    h->Unload();
    EXPECT_FLOAT_EQ(water.service->WaterHeight(), 3.5f);  // kept until the next chunk
    c = Vec4(9, 9, 9, 9);
    water.service->ColourForCode(1, &c);
    EXPECT_EQ(c.x, 9.0f);
    h->Load(image.file, 2);
    EXPECT_EQ(water.service->Shore().LineCount(), 0);
    EXPECT_NE(platform::headless::DebugLog().find("GWTR"), std::string::npos);
}

TEST(WaterSystem, SeaColourSelectsThePaletteRow) {
    const int expected[] = {0, 0, 1, 2, 3, 0, 0};
    for (int sea = 0; sea <= 6; ++sea) EXPECT_EQ(WaterSystem::PaletteRowFor(sea), expected[sea]) << sea;
    EXPECT_EQ(WaterSystem::PaletteRowFor(-3), 0);
}

// Reach is 6000 units whatever the view direction: the model at x = 6001 is left out, while the
// one at z = 5999, about 5999.06 from the camera, is drawn although it lies behind it.
TEST(WaterSystem, ModelsWithinReachAndTheBackdropAreDrawn) {
    RecordingWaterTarget target;
    OwnedService<WaterSystem> water(ServiceId::WaterSystem);
    citykit::GwtrDesc d;
    d.height = 2.0f;
    d.models = {{100, 0, 0, 1, 0x0C01}, {6001, 0, 0, 1, 0x0C02}, {0, 0, 5999, 1, 0x0C03}};
    d.colours = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    for (uint32_t k = 0; k < 7; ++k) d.resources.push_back(50 + k);
    testkit::ChunkWriter w;
    w.Add("GWTR", citykit::GwtrChunk(d), 5);
    ImageFile image(w.BuildImageV3());
    water.service->CreateHandler()->Load(image.file, 0);
    // Needs the loaded chunk, as the backdrop takes the last of its seven resource ids, 50 + 6 =
    // 56.
    water.service->Prepare();
    ASSERT_TRUE(water.service->Models().Backdrop().Exists());
    EXPECT_EQ(water.service->Models().Backdrop().Resource(), 56u);
    Mat44 camera = Mat44::Identity();  // looking along -z
    camera.SetRow(3, Vec4(0, 27, 0, 1));
    water.service->Draw(camera, nullptr);
    ASSERT_EQ(target.instances.size(), 2u);
    EXPECT_EQ(target.instances[0].modelHandle, 0x0C01);
    EXPECT_EQ(target.instances[0].flags, 95u);
    EXPECT_EQ(target.instances[0].textureVariant, 0u);
    EXPECT_FLOAT_EQ(target.instances[0].worldMatrix.m[3][0], 100.0f);
    EXPECT_EQ(target.instances[1].modelHandle, 0x0C03);
    ASSERT_GE(target.draws.size(), 1u);
    const auto& backdrop = target.draws[0];
    EXPECT_EQ(backdrop.buffer, &water.service->Models().Backdrop());
    EXPECT_FLOAT_EQ(backdrop.transform.m[3][2], -4000.0f);  // 4,000 units behind the third row
    EXPECT_FLOAT_EQ(backdrop.transform.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(backdrop.transform.m[0][0], -1.0f);
    const WaterVertex* v = water.service->Models().Backdrop().Model(0);
    EXPECT_EQ(water.service->Models().Backdrop().Count(0), 4);
    // Follows the camera's height: 27 x 0.407407 is about 11, and the water height 2 on top gives
    // 13.
    EXPECT_FLOAT_EQ(v[0].position[1], 27.0f * 0.407407f + 2.0f);
    EXPECT_FLOAT_EQ(v[3].position[1], 0.0f);
    EXPECT_FLOAT_EQ(v[1].position[0], 4800.0f);
    EXPECT_FLOAT_EQ(v[3].uv[0], 1.0f);
    EXPECT_FLOAT_EQ(v[3].uv[1], 1.0f);
}

// ---- shore waves ----

class ShoreTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceTable::Set(ServiceId::GameClock, &clock); }
    void TearDown() override { ServiceTable::Clear(ServiceId::GameClock); }
    // Lines whose centres lie at the given x on z = 0, each 2 units long and 4 deep.
    void Load(const std::vector<float>& xs, int points = 3) {
        citykit::GwtrDesc d;
        d.height = 1.0f;
        for (float x : xs) d.lines.push_back(citykit::StraightShore(x - 1.0f, x + 1.0f, 0.0f, points));
        d.resources = {77};
        d.palettes = 0;
        testkit::ChunkWriter w;
        w.Add("GWTR", citykit::GwtrChunk(d), 5);
        image = std::make_unique<ImageFile>(w.BuildImageV3());
        // Prepare sets up the slots and strips for the loaded lines, so it has to come after Load.
        // The image is a member and outlives both calls.
        water.service->CreateHandler()->Load(image->file, 0);
        water.service->Prepare();
    }
    // Rounds to whole ticks of 1 / 120 second, so 1.1 seconds are 132 ticks in spite of float
    // error.
    void At(float seconds) { clock.SetTicks(int32_t(std::lround(seconds * 120.0f))); }
    GameClock clock;
    RecordingWaterTarget target;
    OwnedService<WaterSystem> water{ServiceId::WaterSystem};
    std::unique_ptr<ImageFile> image;
    Mat44 camera = Mat44::Identity();
    // Half a line's length is 1 and half its depth 2, so its bounding radius is sqrt(1 + 4). A
    // line centred at radius + d then counts as d away from a camera at the origin.
    const float radius = std::sqrt(5.0f);
};

TEST_F(ShoreTest, StripsFollowTheLineAndFadeWithDistance) {
    Load({radius + 10.0f, radius + 200.0f, radius + 290.0f}, 3);
    ShoreWaves& shore = water.service->Shore();
    ASSERT_EQ(shore.SlotCount(), 3);
    EXPECT_EQ(shore.Strips().Capacity(), 6 * 3 + 2);
    EXPECT_EQ(shore.Strips().Resource(), 77u);
    At(1.0f);
    water.service->Draw(camera, nullptr);
    ASSERT_EQ(shore.SlotsInUse(), 3);
    EXPECT_EQ(shore.SlotAt(0).line, 0);
    EXPECT_NEAR(shore.SlotAt(0).distance, 10.0f, 1e-3f);
    EXPECT_EQ(target.draws.size(), 6u);  // both models of each slot
    shore.Rebuild();
    EXPECT_EQ(shore.Strips().Count(0), 20);
    EXPECT_EQ(shore.Strips().Count(3), 20);
    // Middle points carry the faded alpha, the line's ends alpha 0; the 290 line fades to 0.4.
    const WaterVertex* far = shore.Strips().Model(2);
    EXPECT_NEAR(far[3].colour[3], 0.4f * 0.9921f, 1e-3f);  // a(1): first band, j = 1
    EXPECT_EQ(far[1].colour[3], 0.0f);                        // a(2): an end
    const WaterVertex* near = shore.Strips().Model(0);
    // At 10 units nothing is faded, so the full alpha shows.
    EXPECT_NEAR(near[3].colour[3], 0.9921f, 1e-5f);
    // Layout: outer(2), a(2), outer(1), a(1), outer(0), a(0), a(0), then a(j), b(j) upwards.
    EXPECT_FLOAT_EQ(near[0].position[2], -2.0f);
    EXPECT_FLOAT_EQ(near[1].position[2], -2.0f + 4.0f / 9.0f);
    EXPECT_FLOAT_EQ(near[6].position[0], near[5].position[0]);
    EXPECT_FLOAT_EQ(near[8].position[2], -2.0f + 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(near[19].position[2], 2.0f);
    // The texture moves 0.05 a second: 0.05 after one second, wrapped at 1, plus 1 at this edge.
    EXPECT_FLOAT_EQ(near[19].uv[1], std::fmod(1.0f * 0.05f, 1.0f) + 1.0f);
    EXPECT_FLOAT_EQ(near[19].position[1], 1.0f);

    // One tick later only the nearest line (interval 0) is rebuilt; 0.09 s later the far ones.
    At(1.0f + 1.0f / 120.0f);
    water.service->Draw(camera, nullptr);
    shore.Rebuild();
    EXPECT_FLOAT_EQ(shore.SlotAt(0).time, shore.FrameTime());
    EXPECT_FLOAT_EQ(shore.SlotAt(1).time, 1.0f);
    At(1.1f);
    water.service->Draw(camera, nullptr);
    shore.Rebuild();
    EXPECT_FLOAT_EQ(shore.SlotAt(1).time, shore.FrameTime());
    EXPECT_FLOAT_EQ(shore.SlotAt(2).time, shore.FrameTime());
}

TEST_F(ShoreTest, OnlyTheEightNearestVisibleLinesAreDrawn) {
    std::vector<float> xs;
    for (int i = 0; i < 10; ++i) xs.push_back(radius + 20.0f + 10.0f * float(9 - i));  // nearest last
    xs.push_back(radius + 400.0f);  // beyond 300: skipped
    Load(xs, 2);
    ShoreWaves& shore = water.service->Shore();
    ASSERT_EQ(shore.SlotCount(), 8);
    target.hideAboveX = radius + 110.0f - 1.0f - 0.01f;  // the farthest of the ten is not visible
    At(2.0f);
    water.service->Draw(camera, nullptr);
    ASSERT_EQ(shore.SlotsInUse(), 8);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(shore.SlotAt(k).line, 9 - k) << k;  // nearest first
    // Ten tests for eleven lines: the one at 400 is dropped for its distance before its box is
    // tested.
    EXPECT_EQ(target.boxTests, 10);
    shore.Rebuild();
    // The camera moves: slot 0 takes another line and is rebuilt at once.
    At(2.0f + 1.0f / 120.0f);
    camera.SetRow(3, Vec4(150.0f, 0.0f, 0.0f, 1.0f));
    target.hideAboveX = 0.0f;
    water.service->Draw(camera, nullptr);
    EXPECT_EQ(shore.SlotAt(0).line, 0);
    // Marks the slot as not built for its new line: whatever the interval, enough time has passed
    // since then.
    EXPECT_EQ(shore.SlotAt(0).time, -FLT_MAX);
    shore.Rebuild();
    EXPECT_FLOAT_EQ(shore.SlotAt(0).time, shore.FrameTime());
}

// Installs itself as the ambience for its lifetime and keeps the values sent to it; a test has to
// create it before the Draw it wants to record.
class RecordingAmbience : public WaterAmbience {
public:
    RecordingAmbience() { WaterAmbience::Install(this); }
    ~RecordingAmbience() override { WaterAmbience::Install(nullptr); }
    void SetShoreWaveLevel(float level) override { levels.push_back(level); }
    void SetWaterMode(int mode) override { modes.push_back(mode); }
    std::vector<float> levels;
    std::vector<int> modes;
};

TEST_F(ShoreTest, ShoreLevelFollowsNearbyLinesAndFadesToZero) {
    RecordingAmbience ambience;
    Load({radius + 10.0f}, 2);
    // The line's nearest point is its start, 9 units nearer than its centre and 1 below.
    const float target = 1.0f - std::sqrt((radius + 9.0f) * (radius + 9.0f) + 1.0f) * 0.01f;
    At(0.0f);
    water.service->Draw(camera, nullptr);
    // The distance is about 11.28 and each unit costs 0.01, so the level is about 0.887.
    ASSERT_EQ(ambience.levels.size(), 1u);
    EXPECT_NEAR(ambience.levels[0], target, 1e-5f);  // no time has passed: the whole step
    // Half a second later the step to 0 times dt exceeds 0.25: it moves by 0.25 x 0.5.
    At(0.5f);
    // 0.887 x 0.5 is about 0.444, past the limit, so only 0.125 comes off and about 0.762 is left.
    water.service->FadeShoreLevel(0.0f);
    EXPECT_NEAR(water.service->Shore().Level(), target - 0.125f, 1e-5f);
    // The clock stands still, so the first of these calls takes the whole step to 0 and the others
    // leave it there.
    for (int i = 0; i < 3; ++i) water.service->FadeShoreLevel(0.0f);
    EXPECT_EQ(water.service->Shore().Level(), 0.0f);
    EXPECT_EQ(ambience.levels.back(), 0.0f);
}

}  // namespace
