#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "core/ControlBindingDefaults.h"
#include "core/HandlingDefaults.h"
#include "core/StaticTables.h"

namespace {

uint32_t TableBits(float f) { return std::bit_cast<uint32_t>(f); }

bool SameRows(const ControlBindingRow* a, const ControlBindingRow* b, int count) {
    return std::memcmp(a, b, sizeof(ControlBindingRow) * count) == 0;
}

void ExpectBinding(const ControlBinding& b, int32_t key, int32_t kind, int32_t code, uint8_t direction) {
    EXPECT_EQ(b.keyCode, key);
    EXPECT_EQ(b.controllerKind, kind);
    EXPECT_EQ(b.controllerCode, code);
    EXPECT_EQ(b.axisDirection, direction);
}

}  // namespace

TEST(ControlBindingDefaults, LiveRowsStartEqualToTheFactoryRowsAndRestoreToThem) {
    EXPECT_TRUE(SameRows(g_liveBindingRows, kFactoryBindingRows, kGameBindingRowCount));
    g_liveBindingRows[13].first.keyCode = 0x2C;
    g_liveBindingRows[40].second.controllerCode = 7;
    EXPECT_FALSE(SameRows(g_liveBindingRows, kFactoryBindingRows, kGameBindingRowCount));
    RestoreDefaultBindings();
    EXPECT_TRUE(SameRows(g_liveBindingRows, kFactoryBindingRows, kGameBindingRowCount));
}

TEST(ControlBindingDefaults, SpotRows) {
    // Menu row 1: up on key 0xC8 and hat up, a button row.
    const ControlBindingRow& up = kMenuBindingRows[1];
    EXPECT_EQ(up.action, 2);
    EXPECT_EQ(up.kind, 0);
    ExpectBinding(up.first, 0xC8, 0, 0x1000, 0);
    ExpectBinding(up.second, 0xC8, 0, 0x1000, 0);
    EXPECT_EQ(up.secondLabel, -1);
    // Menu row 7: the mouse x axis, negative then positive half, labels 0 and 0.
    const ControlBindingRow& mouseX = kMenuBindingRows[7];
    EXPECT_EQ(mouseX.action, 46);
    EXPECT_EQ(mouseX.kind, 1);
    ExpectBinding(mouseX.first, kNoControl, 1, 8, 0);
    ExpectBinding(mouseX.second, kNoControl, 1, 8, 1);
    EXPECT_EQ(mouseX.secondLabel, 0);
    // Factory row 0: Space, no controller.
    ExpectBinding(kFactoryBindingRows[0].first, 0x39, 0, kNoControl, 0);
    // Factory row 7: a button bound to the positive half of axis 1.
    EXPECT_EQ(kFactoryBindingRows[7].action, 14);
    ExpectBinding(kFactoryBindingRows[7].second, 0x48, 1, 1, 1);
    // Factory row 33: W / S on axis 3 with the labels swapped (44, 43).
    const ControlBindingRow& row33 = kFactoryBindingRows[33];
    EXPECT_EQ(row33.group, 2);
    EXPECT_EQ(row33.action, 23);
    ExpectBinding(row33.first, 0x11, 1, 3, 0);
    ExpectBinding(row33.second, 0x1F, 1, 3, 1);
    EXPECT_EQ(row33.firstLabel, 44);
    EXPECT_EQ(row33.secondLabel, 43);
    // Factory row 38: Enter on button 1 with the positive direction.
    ExpectBinding(kFactoryBindingRows[38].first, 0x1C, 0, 0x1004, 1);
    // Factory row 49: the last one.
    EXPECT_EQ(kFactoryBindingRows[49].group, 3);
    EXPECT_EQ(kFactoryBindingRows[49].action, 54);
    ExpectBinding(kFactoryBindingRows[49].first, 0x1D, 0, 0x100F, 0);
    EXPECT_EQ(kFactoryBindingRows[49].firstLabel, 64);
}

TEST(ControlBindingDefaults, LookupOrder) {
    // Action 7 (back) is a menu row; action 36 a live row; 99 is in neither.
    EXPECT_EQ(&FindBindingRow(7), &kMenuBindingRows[6]);
    EXPECT_EQ(&FindBindingRow(36), &g_liveBindingRows[27]);
    const ControlBindingRow& none = FindBindingRow(99);
    EXPECT_EQ(&none, &kFallbackBindingRow);
    EXPECT_EQ(none.action, -1);
    EXPECT_EQ(none.kind, 0);
    ExpectBinding(none.first, kNoControl, 0, 0, 0);
    // The live table answers as the player changed it; the first row with the action wins.
    g_liveBindingRows[27].first.keyCode = 0x30;
    EXPECT_EQ(FindBindingRow(36).first.keyCode, 0x30);
    EXPECT_EQ(&FindBindingRow(33), &g_liveBindingRows[0]);
    RestoreDefaultBindings();
}

TEST(HandlingDefaults, PatchedBlocks) {
    struct Spot {
        int block, index;
        float value;
    };
    const Spot spots[] = {
        {0, 0, 5040.0f},  {0, 1, 8130.7803f}, {0, 9, 3000.0f},  {0, 15, 60000.0f}, {0, 19, -500.0f},
        {1, 0, 2600.0f},  {1, 2, 1152.9f},  {1, 17, 15400.0f}, {1, 28, 0.25f},   {2, 9, 1900.0f},
        {2, 18, 300.0f},  {2, 19, -300.0f},
        // Unpatched entries keep their starting (generic) values.
        {0, 3, 0.3f},     {1, 9, 692.1387f}, {2, 28, 1.0f},
    };
    for (const Spot& s : spots) EXPECT_EQ(g_handlingBlocks[s.block][s.index], s.value) << s.block << ":" << s.index;
    // Index 29 is the integer 1, 142 to 157 the all-ones NaN.
    EXPECT_EQ(TableBits(g_handlingBlocks[0][29]), 1u);
    EXPECT_EQ(TableBits(g_handlingBlocks[2][150]), 0xFFFFFFFFu);
}

TEST(HandlingDefaults, TemplatesAreCompletedThenCopiedOverBlocksThreeToSix) {
    const float* templates[] = {g_handlingTemplates.motorbikeA, g_handlingTemplates.motorbikeB,
                                g_handlingTemplates.motorbikeC, g_handlingTemplates.boat};
    for (int t = 0; t < kHandlingTemplateCount; ++t) {
        const int size = kHandlingTemplateSizes[t];
        const float* block = g_handlingBlocks[3 + t];
        // The copy carries the last entry the initialisers set, so it came after them.
        EXPECT_EQ(std::memcmp(block, templates[t], size * sizeof(float)), 0) << t;
        if (t < 3)
            EXPECT_EQ(TableBits(block[137]), kHandlingTemplateLastBits);
        else
            EXPECT_EQ(block[183], 750.0f);
        // The rest of the block keeps its starting values.
        EXPECT_EQ(std::memcmp(block + size, kGenericHandling + size, (kHandlingValueCount - size) * sizeof(float)), 0)
            << t;
    }
    EXPECT_EQ(TableBits(g_handlingBlocks[3][142]), 0xFFFFFFFFu);
    // Spot values of the templates: the motorbikes' masses and engines, the boat's hull.
    EXPECT_EQ(g_handlingBlocks[3][0], 200.0f);
    EXPECT_EQ(g_handlingBlocks[4][43], 100.0f);
    EXPECT_EQ(g_handlingBlocks[5][49], 40.0f);
    EXPECT_EQ(g_handlingBlocks[6][69], 7.5f);
    EXPECT_EQ(g_handlingBlocks[6][1], 0.0f);
}

TEST(StaticTables, ConstantVectorsAndSmallTables) {
    EXPECT_EQ(kUpVector.y, 1.0f);
    EXPECT_EQ(kUpVector.w, 0.0f);
    EXPECT_EQ(kIdentityRotation.w, 1.0f);
    EXPECT_EQ(kIdentityRotation.x, 0.0f);
    EXPECT_EQ(kModuleOffset.y, 0.3f);
    EXPECT_EQ(kLowOffset.z, -3.5f);
    EXPECT_EQ(kFarBound[2], 1000000.0f);
    // The cut-out's outline as its node gives it: points (w 1).
    EXPECT_EQ(kScriptOffsets[0].x, -1.53294f);
    EXPECT_EQ(kScriptOffsets[1].y, -0.18547f);
    EXPECT_EQ(kScriptOffsets[3].x, 1.55366f);
    for (const Vec4& p : kScriptOffsets) EXPECT_EQ(p.w, 1.0f);
    EXPECT_EQ(kRegionPairs[4].second, 1400.0f);

    // The free list: 32 zero-word nodes, each pointing at the next, the last at nothing.
    int length = 0;
    for (const CharacterFreeNode* n = &g_characterFreeNodes[0]; n != nullptr; n = n->next) {
        EXPECT_EQ(n->word, 0u);
        ++length;
        ASSERT_LE(length, 32);
    }
    EXPECT_EQ(length, 32);
    EXPECT_EQ(g_clearedRoadRecords[63].words[2], 0u);

    // The route tables.
    EXPECT_EQ(kRouteRanges[1].second, 3);
    const IntPair expectedMore[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1},
                                    {2, 2}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}, {4, 2}};
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(kMoreRouteRanges[i].first, expectedMore[i].first) << i;
        EXPECT_EQ(kMoreRouteRanges[i].second, expectedMore[i].second) << i;
    }
    EXPECT_EQ(kRouteRecords[1].groups[0][4], 3);
    EXPECT_EQ(kRouteRecords[2].groups[0][0], 2);
    EXPECT_EQ(kRouteRecords[2].flag, 1);
    EXPECT_EQ(kRouteRecords[2].values[2], 0.6f);
}

TEST(StaticTables, PositionTables) {
    EXPECT_EQ(kTrafficPathPoints[1].x, -634.053f);
    EXPECT_EQ(kTrafficPathPoints[2].z, 2039.30f);
    EXPECT_EQ(kRoadProbesA[0].y, 55.4786f);
    EXPECT_EQ(kRoadProbesA[2].x, 1972.188f);
    EXPECT_EQ(kRoadProbesB[0].z, 522.5991f);
    EXPECT_EQ(kRoadProbesB[2].x, -2350.812f);
    for (const Vec4& p : kRoadProbesA) EXPECT_EQ(p.w, 1.0f);
    for (const Vec4& p : kRoadProbesB) EXPECT_EQ(p.w, 1.0f);
    // The whole tables as the traffic manager's route and lane exclusions give them.
    EXPECT_EQ(kTrafficPathPoints[8].x, -735.888f);
    EXPECT_EQ(kTrafficPathPoints[8].y, 0.917104f);
    EXPECT_EQ(kTrafficPathPoints[8].z, 2042.87f);
    EXPECT_EQ(kTrafficPathPoints[14].y, 0.00295288f);
    EXPECT_EQ(kTrafficPathPoints[23].x, -921.15f);
    EXPECT_EQ(kTrafficPathPoints[23].y, -2.98433f);
    for (const Vec4& p : kTrafficPathPoints) EXPECT_EQ(p.w, 0.0f);
    EXPECT_EQ(kRoadProbesA[3].x, 1991.467f);
    EXPECT_EQ(kRoadProbesA[3].y, 31.6176f);
    EXPECT_EQ(kRoadProbesA[11].z, -49.5907f);
    EXPECT_EQ(kRoadProbesB[6].x, -1804.93f);
    EXPECT_EQ(kRoadProbesB[39].z, -674.407f);
}
