#pragma once
// Two small sources of renderer tuning values:
// - the debug variables: 54 named integer settings with a range and a value, filled when the
//   world renderer initialises; culling, level-of-detail choice and renderer passes read some
//   of them, the render settings write some, and the display device offers all by index;
// - the render settings: text lines "KEY: values" (mood settings, loading screen, menus) that a
//   fixed keyword table turns into the world renderer's render variables.
#include <cstddef>
#include <cstdint>

// One debug variable. Values are never clamped to the range.
struct DebugVariable {
    char name[512];
    std::int32_t maximum;
    std::int32_t minimum;
    std::int32_t value;
};

// Indices into the debug-variable table.
enum class DebugVar : std::int32_t {
    FogStart = 0,
    FogEnd,
    FogDensity,
    FogColour,
    DisplayNumMaterials,
    DisplayModelHandles,
    DisplayUid,
    LowestModelContainer,
    HighestModelContainer,
    LowestModelHandle,
    HighestModelHandle,
    ProfileAddInstance,
    ProfileRender,
    ProfileDrawIfReady,
    ChooseLod,
    DrawBoundingBoxes,
    DisplayTotalLodInstances,
    DisplayTotalNonIdLodInstances,
    UseVersion3,
    DisplayDpcMemoryUsage,
    DisplayTotalNumPolys,
    DisplayTotalNumIndices,
    DisplayTotalNumInstances,
    DisplayNumPolys,
    EnvironmentAdditive,
    EnvironmentLerp,
    SpecularRed,
    SpecularGreen,
    SpecularBlue,
    FudgeRed,
    FudgeGreen,
    FudgeBlue,
    ShadowsOn,
    ParticlesOn,
    Contrast,
    HyperlowNearCull,
    HyperlowFarCull,
    RoadShineRed,
    RoadShineGreen,
    RoadShineBlue,
    LowestRenderBin,
    HighestRenderBin,
    ShowOverdraw,
    GlowBlurSampleRange,
    GlowBlurNormalisation,
    GlowBloom,
    HeadLightFov,
    WaterShineRed,
    WaterShineGreen,
    WaterShineBlue,
    NiceHackRed,
    NiceHackGreen,
    NiceHackBlue,
    ShowRoomMasks,
    Count
};

inline constexpr std::int32_t kDebugVariableCount = static_cast<std::int32_t>(DebugVar::Count);
static_assert(kDebugVariableCount == 54);

// The table: zero until InitDebugVariables fills it.
DebugVariable* DebugVariables();
void InitDebugVariables();
// Bounds-checked access; an index outside the table answers null or 0, a set does nothing.
const DebugVariable* FindDebugVariable(std::int32_t index);
std::int32_t DebugVariableValue(DebugVar var);
void SetDebugVariableValue(std::int32_t index, std::int32_t value);

// The world renderer's render variables: 50 words that the effects copy whole.
struct RenderVariables {
    float carSpecular[4];
    float roadTint[4];
    std::uint32_t unused0[8];
    float waterTint[4];
    float colourRampCurve[4];
    float colourRampColour1[4];
    float colourRampColour2[4];
    float colourRampLimits[4];
    std::int32_t clearFlags;  // 7 colour, depth and stencil; 6 depth and stencil
    float carSpecularIntensity;
    std::uint32_t unused1[2];
    float hyperLowDistance;
    float hyperLowHalfBand;
    float waterFogNearDistance;
    float waterFogFarDistance;
    float waterFogNearValue;
    float waterFogFarValue;
    std::uint32_t unused2;
    std::int32_t headLights;
    std::uint32_t unused3;
    std::int32_t waterFogSet;
};
static_assert(sizeof(RenderVariables) == 200);
static_assert(offsetof(RenderVariables, waterTint) == 64);
static_assert(offsetof(RenderVariables, clearFlags) == 144);
static_assert(offsetof(RenderVariables, hyperLowDistance) == 160);
static_assert(offsetof(RenderVariables, headLights) == 188);
static_assert(offsetof(RenderVariables, waterFogSet) == 196);

// Zeroes the variables and sets the clear flags to 7.
void ResetRenderVariables(RenderVariables& variables);

// Parses a zero-terminated text of keyword lines into the variables (and the debug variables
// some keywords write). Unknown lines are ignored; a keyword given twice applies its last line;
// values a line does not supply leave their variable as it was.
void ApplyRenderSettings(RenderVariables& variables, const char* text);
