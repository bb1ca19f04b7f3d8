/*
 * Checks how a render material's packed word becomes type, blend, flag and state values, and how a
 * model then picks its effect from them. Classification runs first, refinement rewrites its result
 * together with states A to D, and effect selection changes the materials that a model's lists
 * point to. These calls modify records in place, so the table tests work on a new or copied record
 * per row. Most expectations sit in tables whose failure messages name the row.
 */
#include <gtest/gtest.h>

#include "render/Material.h"
#include "render/kit/MaterialBuilder.h"

using render_kit::MakeClassified;
using render_kit::MakeMaterial;

namespace {

struct ClassifyCase {
    // The rows put a kind number in the low bits and OR in flag bits from 0x100 upwards. For
    // example, 35 | 0x20000 is kind 35 with one flag and yields type 7, blend 3, flags 0x80.
    std::uint32_t word;
    std::uint8_t a, b;
    std::uint8_t type, blend, flags;
};

TEST(MaterialClassify, KindsAndFlagsTable) {
    const ClassifyCase cases[] = {
        {5 | 0x4000, 0, 0, 20, 0, 0},            // glass flag, no blend pair
        {5 | 0x4000, 1, 1, 8, 0, 0},             // blend pair overrides the glass flag
        {5, 0, 0, 8, 0, 0},
        {4 | 0x4000, 0, 0, 18, 0, 0},
        {33, 0, 0, 8, 0, 0},
        {200 | 0x4000, 0, 0, 18, 0, 0},          // a kind above 40
        {35 | 0x20000 | 0x8000, 0, 0, 4, 0, 0},  // type 7 with 0x80 and 0x02 collapses
        {35 | 0x20000, 0, 0, 7, 3, 0x80},
        {0 | 0x400 | 0x100, 0, 0, 0, 4, 0x40},
        {0 | 0x400, 0, 0, 0, 1, 0},
        {2 | 0x200 | 0x10000 | 0x40000, 0, 0, 21, 3, 0x29},
        {34, 0, 0, 25, 0, 0},
        {40, 0, 0, 46, 0, 0},
        {39, 0, 0, 9, 0, 0},
        {20, 0, 0, 16, 0, 0},
        {31, 0, 0, 43, 0, 0},
    };
    for (const auto& c : cases) {
        MaterialRecord r = MakeMaterial(c.word, c.a, c.b);
        ClassifyMaterial(r);
        // The first two rows share a word, so this message alone doesn't tell them apart; the
        // expected type, 20 or 8, does.
        EXPECT_EQ(r.type, c.type) << std::hex << c.word;
        EXPECT_EQ(r.blendMode, c.blend) << std::hex << c.word;
        EXPECT_EQ(r.stateFlags, c.flags) << std::hex << c.word;
        // Classification leaves the saved copy at 0; it takes a value in refinement, as the next
        // table shows.
        EXPECT_EQ(r.savedStateC, 0) << std::hex << c.word;
    }
}

struct RefineCase {
    const char* what;
    MaterialRecord in;
    // Expected values after refinement. In each row, saved equals the state C that went in.
    std::uint8_t type, blend, flags, saved, a, b, c, d;
};

// Takes the record by value and returns the changed copy, so a table row can be built in a single
// expression.
MaterialRecord WithState(MaterialRecord r, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    r.stateA = a;
    r.stateB = b;
    r.stateC = c;
    r.stateD = d;
    return r;
}

// "Pair" rows have a nonzero state A, "glow" rows have D = 2. Outside the type 9 and "D bit 0"
// rows, B goes 0, 1, 2, 3 to 0, 2, 1, 3, and D becomes 2 with glow, otherwise 1, 3 or 4 for an
// incoming B of 0, 1 or 2. So "pair blend 0 B 2" ends with B = 1 and D = 4.
TEST(MaterialRefine, BranchesTable) {
    const RefineCase cases[] = {
        {"type 9 pair", WithState(MakeClassified(9), 1, 2, 7, 0), 13, 0, 0, 7, 0x81, 0, 0, 1},
        {"D bit 0 keeps A B", WithState(MakeClassified(1), 1, 1, 9, 1), 1, 0, 0, 9, 1, 1, 2, 1},
        {"pair blend 0 B 2", WithState(MakeClassified(1), 1, 2, 0, 0), 1, 2, 0, 0, 2, 1, 0, 4},
        {"pair blend 1 B 1", WithState(MakeClassified(1, 1), 3, 1, 0, 0), 1, 5, 0x10, 0, 2, 2, 0, 3},
        {"pair blend 3 glow", WithState(MakeClassified(1, 3, 2), 1, 3, 0, 2), 1, 5, 2, 0, 1, 3, 1, 2},
        {"no pair B 0", WithState(MakeClassified(1), 0, 0, 5, 0), 1, 0, 0, 5, 0x81, 0, 0, 1},
        {"no pair B 0 glow", WithState(MakeClassified(1), 0, 0, 5, 2), 1, 0, 0, 5, 1, 0, 1, 2},
        {"no pair B 2", WithState(MakeClassified(1), 0, 2, 0, 0), 1, 0, 0, 0, 1, 1, 0, 4},
        {"no pair B 1 glow", WithState(MakeClassified(1), 0, 1, 0, 2), 1, 0, 0, 0, 1, 2, 1, 2},
        {"type 16 pair", WithState(MakeClassified(16, 0, 0x10), 1, 1, 0, 0), 16, 1, 0x10, 0, 2, 2, 4, 3},
        {"type 16 flags 0x14", WithState(MakeClassified(16, 0, 0x14), 1, 1, 0, 0), 16, 0, 0x10, 0, 2, 2, 4, 3},
        {"type 16 no pair B 0", WithState(MakeClassified(16, 0, 0x04), 0, 0, 0, 0), 16, 0, 0, 0, 0x81, 0, 4, 1},
    };
    for (const auto& c : cases) {
        MaterialRecord r = c.in;
        RefineMaterial(r);
        EXPECT_EQ(r.type, c.type) << c.what;
        EXPECT_EQ(r.blendMode, c.blend) << c.what;
        EXPECT_EQ(r.stateFlags, c.flags) << c.what;
        EXPECT_EQ(r.savedStateC, c.saved) << c.what;
        EXPECT_EQ(r.stateA, c.a) << c.what;
        EXPECT_EQ(r.stateB, c.b) << c.what;
        EXPECT_EQ(r.stateC, c.c) << c.what;
        EXPECT_EQ(r.stateD, c.d) << c.what;
    }
}

TEST(MaterialBlocks, TypeAndPassMaps) {
    const std::pair<std::uint32_t, std::uint32_t> types[] = {
        {0, 4}, {21, 4}, {13, 30}, {2, 32}, {3, 31}, {4, 39}, {5, 33}, {6, 2}, {28, 12}, {10, 14},
        {12, 10}, {14, 15}, {15, 16}, {23, 9}, {20, 7}, {22, 5}, {27, 8}, {25, 21}, {26, 17}, {29, 19},
        {31, 13}, {32, 23}, {46, 23}, {52, 23}, {33, 25}, {44, 25}, {45, 24}, {51, 26}, {8, 1}, {53, 1}};
    for (auto [t, b] : types) EXPECT_EQ(MaterialStateBlock(t), b) << t;
    const std::uint32_t passes[] = {0, 0, 0, 17, 17, 18, 27, 28, 40, 6, 20, 22, 0};
    // The bound must match the length of the passes array. Pass 12 falls back to block 0, after
    // pass 11 gave 22.
    for (std::uint32_t p = 0; p < 13; ++p) EXPECT_EQ(PassStateBlock(p), passes[p]) << p;
}

TEST(ModelEffect, TypeAndSpecialFlag) {
    const std::pair<std::int16_t, std::uint32_t> plain[] = {{0, 0}, {1, 1}, {3, 1}, {2, 18}, {4, 12},
                                                             {5, 30}, {6, 34}, {7, 16}, {9, 1}, {-1, 1}};
    for (auto [type, effect] : plain) {
        ModelRecord m;
        m.type = type;
        SelectModelEffect(m);
        EXPECT_EQ(m.effectId, effect) << type;
    }
    // The special flag changes the outcome for the same type: 2 gives 27 instead of 18, and 6
    // gives 23 instead of 34, while 7 stays at 16.
    const std::pair<std::int16_t, std::uint32_t> special[] = {{2, 27}, {4, 25}, {7, 16}, {1, 23}, {6, 23}};
    for (auto [type, effect] : special) {
        // Built anew for each row, because selecting the effect also rewrites the model's
        // materials.
        MaterialRecord mat = MakeClassified(1);
        ModelRecord m;
        m.type = type;
        m.flags = kModelFlagSpecialEffect;
        m.lists[2].push_back({{&mat}});
        SelectModelEffect(m);
        EXPECT_EQ(m.effectId, effect) << type;
    }
}

TEST(ModelEffect, MaterialsAdjusted) {
    // Special model: type 25 becomes an additive-layer material, others gain A bit 0x80.
    MaterialRecord night = MakeClassified(25, 0, 0);
    MaterialRecord other = WithState(MakeClassified(1), 1, 0, 0, 0);
    other.layerCount = 3;
    MaterialRecord glowLayer = MakeClassified(15, 2, 0x10);
    ModelRecord special;
    special.type = 2;
    special.flags = kModelFlagSpecialEffect;
    // Two materials share one entry here and a third sits in another list, so the checks below
    // cover the walk over entries and lists.
    special.lists[0].push_back({{&night, &other}});
    special.lists[3].push_back({{&glowLayer}});
    SelectModelEffect(special);
    EXPECT_EQ(special.effectId, 27u);
    // The type survives in a special model; the plain model further down turns a type 25 material
    // into type 8.
    EXPECT_EQ(night.type, 25);
    EXPECT_EQ(night.blendMode, 2);
    EXPECT_EQ(night.stateFlags, 0x04);
    EXPECT_EQ(night.stateA, 2);
    EXPECT_EQ(night.stateC, 3);
    EXPECT_EQ(night.stateD, 5);
    EXPECT_EQ(other.stateA, 0x81);
    EXPECT_EQ(other.stateD, 5);
    EXPECT_EQ(other.layerCount, 1);
    EXPECT_EQ(glowLayer.blendMode, 1);
    EXPECT_EQ(glowLayer.stateFlags, 0x10);
    EXPECT_EQ(glowLayer.stateC, 4);
    EXPECT_EQ(special.flags, kModelFlagSpecialEffect);

    // Plain model: the night-city word becomes type 8; a type-6 material rewrites the flags.
    MaterialRecord word34 = MakeMaterial(34);
    ClassifyMaterial(word34);
    RefineMaterial(word34);
    // Stops the test here, since the later check for type 8 proves a change only if the material
    // started as 25.
    ASSERT_EQ(word34.type, 25);
    MaterialRecord six = MakeClassified(6);
    ModelRecord plain;
    plain.type = 6;
    plain.lists[1].push_back({{&word34}});
    plain.lists[1].push_back({{&six}});
    SelectModelEffect(plain);
    EXPECT_EQ(word34.type, 8);
    EXPECT_EQ(plain.effectId, 34u);
    // Compares the whole flags value, so a leftover or missing bit fails too.
    EXPECT_EQ(plain.flags, kModelFlagsWithType6Material);
}

}  // namespace
