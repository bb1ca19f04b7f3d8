/*
 * Builds the handling tables during static initialisation from one generic table and short lists
 * of index and value pairs. Blocks 0 to 2 are the generic table with a patch list applied. Blocks
 * 3 to 6 take their start from a template, itself a shortened generic table with its own list, and
 * keep generic values after the template's end. The templates must be complete before they are
 * copied, because a later change to a template does not reach its block.
 */
#include "core/HandlingDefaults.h"

#include <bit>
#include <cstring>

namespace {

// A NaN compares unequal to everything, itself included, so a reader has to test for it with an
// isnan check or by its bits.
constexpr float kUnset = std::bit_cast<float>(0xFFFFFFFFu);
// The bits of integer 1 form a tiny denormal float. A reader must reinterpret the bits, since
// converting the float to an integer gives 0, and storing 1.0f would read back as 1065353216.
constexpr float kIntegerOne = std::bit_cast<float>(1u);

// The index is used without a bounds check, so it must lie inside the block or template the list
// is applied to.
struct HandlingPatch {
    int index;
    float value;
};

// Blocks 0 to 2: the values that differ from the generic table, applied in order.
// Templates: their values where they differ from the generic table.
constexpr HandlingPatch kBlock0Patches[] = {
    {0, 5040.0f}, {1, 8130.7803f}, {2, 6000.0f}, {9, 3000.0f}, {15, 60000.0f}, {16, 60000.0f},
    {17, 45000.0f}, {18, 600.0f}, {19, -500.0f},
};
constexpr HandlingPatch kBlock1Patches[] = {
    {0, 2600.0f}, {1, 1357.02f}, {2, 1152.9f}, {15, 85640.0f}, {16, 85640.0f}, {17, 15400.0f},
    {28, 0.25f},
};
// Differs from kBlock0Patches only at 9 (1900 against 3000), 18 (300 against 600) and 19 (-300
// against -500).
constexpr HandlingPatch kBlock2Patches[] = {
    {0, 5040.0f}, {1, 8130.7803f}, {2, 6000.0f}, {9, 1900.0f}, {15, 60000.0f}, {16, 60000.0f},
    {17, 45000.0f}, {18, 300.0f}, {19, -300.0f},
};
// An index left out keeps its generic value: 43 stays 110, 100 stays 100 and 108 stays 0.69.
constexpr HandlingPatch kTemplate0Values[] = {
    {0, 200.0f}, {1, 499.98f}, {2, 2000.0f}, {3, 0.4f}, {9, 3000.0f}, {15, 60000.0f},
    {16, 60000.0f}, {17, 45000.0f}, {18, 600.0f}, {19, -500.0f}, {30, 0.0f}, {37, 0.125f},
    {38, 0.4f}, {39, 0.4f}, {40, 3000.0f}, {41, 18000.0f}, {42, 19500.0f}, {44, 20000.0f},
    {45, 0.0f}, {46, 20000.0f}, {47, 0.0f}, {48, -1000.0f}, {49, 60.0f}, {50, 90.0f}, {51, 120.0f},
    {52, 135.0f}, {53, 145.0f}, {54, 155.0f}, {62, 0.0f}, {63, 0.0f}, {64, 0.0f}, {65, 0.0f},
    {66, 0.0f}, {71, 200.0f}, {75, 0.0f}, {78, 0.0f}, {81, 15.0f}, {82, 40.0f}, {83, 0.0f},
    {85, 0.4f}, {86, 12.5f}, {90, 0.6f}, {97, 0.85f}, {104, 47.0f}, {109, 0.1f}, {111, 8.333334f},
    {113, 0.05f}, {114, 1.2f}, {115, 0.2f}, {121, 30.0f}, {122, 10.0f}, {126, 1.0f}, {129, 0.3f},
    {135, 0.26f}, {136, 0.28f},
};
// Has the indices of kTemplate0Values plus 43, 100, 108, 131 and 132; among the shared ones only
// 40 to 42 hold other values.
constexpr HandlingPatch kTemplate1Values[] = {
    {0, 200.0f}, {1, 499.98f}, {2, 2000.0f}, {3, 0.4f}, {9, 3000.0f}, {15, 60000.0f},
    {16, 60000.0f}, {17, 45000.0f}, {18, 600.0f}, {19, -500.0f}, {30, 0.0f}, {37, 0.125f},
    {38, 0.4f}, {39, 0.4f}, {40, 1000.0f}, {41, 6000.0f}, {42, 6500.0f}, {43, 100.0f},
    {44, 20000.0f}, {45, 0.0f}, {46, 20000.0f}, {47, 0.0f}, {48, -1000.0f}, {49, 60.0f},
    {50, 90.0f}, {51, 120.0f}, {52, 135.0f}, {53, 145.0f}, {54, 155.0f}, {62, 0.0f}, {63, 0.0f},
    {64, 0.0f}, {65, 0.0f}, {66, 0.0f}, {71, 200.0f}, {75, 0.0f}, {78, 0.0f}, {81, 15.0f},
    {82, 40.0f}, {83, 0.0f}, {85, 0.4f}, {86, 12.5f}, {90, 0.6f}, {97, 0.85f}, {100, 80.0f},
    {104, 47.0f}, {108, 0.6f}, {109, 0.1f}, {111, 8.333334f}, {113, 0.05f}, {114, 1.2f},
    {115, 0.2f}, {121, 30.0f}, {122, 10.0f}, {126, 1.0f}, {129, 0.3f}, {131, 0.7f}, {132, 0.5f},
    {135, 0.26f}, {136, 0.28f},
};
// Against kTemplate1Values, 40 to 43, 49 to 52, 100, 104, 135 and 136 change, and 131 and 132 are
// left out, so they stay at the generic 1.0.
constexpr HandlingPatch kTemplate2Values[] = {
    {0, 200.0f}, {1, 499.98f}, {2, 2000.0f}, {3, 0.4f}, {9, 3000.0f}, {15, 60000.0f},
    {16, 60000.0f}, {17, 45000.0f}, {18, 600.0f}, {19, -500.0f}, {30, 0.0f}, {37, 0.125f},
    {38, 0.4f}, {39, 0.4f}, {40, 1500.0f}, {41, 8000.0f}, {42, 9500.0f}, {43, 60.0f},
    {44, 20000.0f}, {45, 0.0f}, {46, 20000.0f}, {47, 0.0f}, {48, -1000.0f}, {49, 40.0f},
    {50, 55.0f}, {51, 68.0f}, {52, 72.0f}, {53, 145.0f}, {54, 155.0f}, {62, 0.0f}, {63, 0.0f},
    {64, 0.0f}, {65, 0.0f}, {66, 0.0f}, {71, 200.0f}, {75, 0.0f}, {78, 0.0f}, {81, 15.0f},
    {82, 40.0f}, {83, 0.0f}, {85, 0.4f}, {86, 12.5f}, {90, 0.6f}, {97, 0.85f}, {100, 40.0f},
    {104, 20.0f}, {108, 0.6f}, {109, 0.1f}, {111, 8.333334f}, {113, 0.05f}, {114, 1.2f},
    {115, 0.2f}, {121, 30.0f}, {122, 10.0f}, {126, 1.0f}, {129, 0.3f}, {135, 0.27f}, {136, 0.29f},
};
// Unlike the other three lists it leaves 62 to 66 generic and sets 67 to 69. The template is
// longer too, so its entries 137 to 182 come straight from the generic table, the NaN range
// included.
constexpr HandlingPatch kTemplate3Values[] = {
    {0, 500.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.4f}, {9, 3000.0f}, {15, 60000.0f}, {16, 60000.0f},
    {17, 45000.0f}, {18, 600.0f}, {19, -500.0f}, {30, 0.0f}, {37, 0.125f}, {38, 0.4f}, {39, 0.4f},
    {40, 3000.0f}, {41, 18000.0f}, {42, 19500.0f}, {44, 20000.0f}, {45, 0.0f}, {46, 20000.0f},
    {47, 0.0f}, {48, -1000.0f}, {49, 60.0f}, {50, 90.0f}, {51, 120.0f}, {52, 135.0f}, {53, 145.0f},
    {54, 155.0f}, {67, 2.0f}, {68, 3.0f}, {69, 7.5f}, {71, 200.0f}, {75, 0.0f}, {78, 0.0f},
    {81, 15.0f}, {82, 40.0f}, {83, 0.0f}, {85, 0.4f}, {86, 12.5f}, {90, 0.6f}, {97, 0.85f},
    {104, 47.0f}, {109, 0.1f}, {111, 8.333334f}, {113, 0.05f}, {114, 1.2f}, {115, 0.2f},
    {121, 30.0f}, {122, 10.0f}, {126, 1.0f}, {129, 0.3f}, {135, 0.26f}, {136, 0.28f},
};

// A template's starting values: the generic table with its differences; the last entry is
// left for the initialisers.
template <int N, int P>
constexpr void FillTemplate(float (&out)[N], const HandlingPatch (&values)[P]) {
    for (int i = 0; i < N; ++i) out[i] = kGenericHandling[i];
    for (const HandlingPatch& v : values) out[v.index] = v.value;
    // Written after the list, so a value listed for the last index would be lost;
    // InitHandlingDefaults sets that entry.
    out[N - 1] = 0.0f;
}

// Touches the listed indices only; if an index were listed twice, the later value would win.
template <int P>
void Patch(float (&block)[kHandlingValueCount], const HandlingPatch (&patches)[P]) {
    for (const HandlingPatch& p : patches) block[p.index] = p.value;
}

}  // namespace

// Holds constants only, so it is filled before InitHandlingDefaults runs. The extern declaration
// in the header gives this const array external linkage.
const float kGenericHandling[kHandlingValueCount] = {
    1260.0f, 1249.6948f, 961.3037f, 0.3f, 0.0f, 0.0f, 4.0f, 7.111111f, 512.0f, 692.1387f,  // 0-9
    1260.0f, 52.5f, 37.5f, 14.765625f, 0.03125f, 4804.385f, 4804.385f, 960.87695f, 276.85547f, -269.16504f,  // 10-19
    269.16504f, 20.25f, -2.75f, 32.0f, 1.875f, 0.25f, 1.0f, 0.0f, 1.0f, kIntegerOne,  // 20-29
    0.2372881f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.25f, 0.0f, 0.0f,  // 30-39
    2383.0f, 12000.0f, 13000.0f, 110.0f, 32000.0f, 1.0f, 5100.0f, 1.0f, -50.0f, 74.0f,  // 40-49
    98.0f, 116.0f, 50000.0f, 60000.0f, 70000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,  // 50-59
    0.0f, 0.0f, 1.0f, 1.0f, 2.222f, 8.888f, 15.555f, 1.0f, 0.5f, 1.2f,  // 60-69
    100.0f, 150.0f, 90.0f, 30.0f, 19.444445f, -40.0f, 1.0f, 0.3f, 0.1f, 1.0f,  // 70-79
    0.1f, 8.0f, 30.0f, 50.0f, 0.0f, 1.5f, 13.888889f, 5.555556f, 2.0f, 0.1f,  // 80-89
    0.5f, 50.0f, 5.0f, -20.0f, 0.05f, 40.0f, 5.0f, 0.6f, 10.0f, 0.12f,  // 90-99
    100.0f, 0.9f, 0.3f, 50.0f, 42.0f, -0.3f, 77.77778f, 0.4f, 0.69f, 0.05f,  // 100-109
    0.8f, 5.555556f, 250.0f, 5.0f, 2.5f, 130.0f, 1.98f, 1.4492754f, 1.0f, 0.9f,  // 110-119
    5.0f, 45.0f, 50.0f, 1.5f, 3.0f, 15.0f, 5.0f, 3.0f, 20.0f, 0.04f,  // 120-129
    0.2f, 1.0f, 1.0f, 0.0f, 0.0f, 0.2f, 0.4f, 16.666668f, 1.0f, 1.0f,  // 130-139
    -8.333f, -9.8f, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset,  // 140-149
    kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, 0.0f, 0.0f,  // 150-159
    75.0f, 1.0f, 2.0f, 3.0f, 1.0f, 0.25f, 0.75f, 230.0f, 300.0f, 450.0f,  // 160-169
    150.0f, 0.9f, 0.2f, 0.2617994f, 0.8726647f, 500.0f, 400.0f, 250.0f, 1000.0f, 230.0f,  // 170-179
    150.0f, 10.0f, 20.0f, 750.0f, 0.7f, 0.85f, 0.3f, 75.0f, 0.3f, 1.0f,  // 180-189
};

// All zero until InitHandlingDefaults has run, so static initialisers in other source files cannot
// count on these values.
float g_handlingBlocks[kHandlingBlockCount][kHandlingValueCount];
HandlingTemplates g_handlingTemplates;

namespace {

bool InitHandlingDefaults() {
    // Built-in starting values.
    for (auto& block : g_handlingBlocks) std::memcpy(block, kGenericHandling, sizeof block);
    FillTemplate(g_handlingTemplates.motorbikeA, kTemplate0Values);
    FillTemplate(g_handlingTemplates.motorbikeB, kTemplate1Values);
    FillTemplate(g_handlingTemplates.motorbikeC, kTemplate2Values);
    FillTemplate(g_handlingTemplates.boat, kTemplate3Values);

    // 1. Patches of blocks 0 to 2.
    Patch(g_handlingBlocks[0], kBlock0Patches);
    Patch(g_handlingBlocks[1], kBlock1Patches);
    Patch(g_handlingBlocks[2], kBlock2Patches);
    // 2. The last entry of each template.
    const float last = std::bit_cast<float>(kHandlingTemplateLastBits);
    // 137 is the last index of a 138-value template and must move with its size. The bits equal
    // the generic value at 137 (16.666668f), which FillTemplate had replaced by 0.
    g_handlingTemplates.motorbikeA[137] = last;
    g_handlingTemplates.motorbikeB[137] = last;
    g_handlingTemplates.motorbikeC[137] = last;
    g_handlingTemplates.boat[183] = kBoatTemplateLast;
    // 3. Each template over the start of blocks 3 to 6.
    std::memcpy(g_handlingBlocks[3], g_handlingTemplates.motorbikeA, sizeof g_handlingTemplates.motorbikeA);
    // Copies 138 values, so 138 to 189 stay generic: index 0 becomes 200, while index 160 keeps
    // 75.
    std::memcpy(g_handlingBlocks[4], g_handlingTemplates.motorbikeB, sizeof g_handlingTemplates.motorbikeB);
    std::memcpy(g_handlingBlocks[5], g_handlingTemplates.motorbikeC, sizeof g_handlingTemplates.motorbikeC);
    // The longer template leaves only 184 to 189 generic.
    std::memcpy(g_handlingBlocks[6], g_handlingTemplates.boat, sizeof g_handlingTemplates.boat);
    return true;
}

// Initialising this constant is what runs the set-up. Nothing here reads it, hence the attribute,
// and the function returns a value only to serve as its initialiser.
[[maybe_unused]] const bool g_handlingDefaultsReady = InitHandlingDefaults();

}  // namespace
