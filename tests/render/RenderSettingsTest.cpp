// The render-settings parser, the debug-variable table and the device's message listener.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "render/DisplayDevice.h"
#include "render/RenderSettings.h"
#include "render/RendererGlobals.h"

namespace {

// Feeds setting text to ApplyRenderSettings and checks what it leaves in a RenderVariables block
// and in the global debug-variable table, since some keywords write to both. The fixture puts both
// stores back to their start values before each of its tests. Later tests read and write the same
// debug table by index through a DisplayDevice. The last test uses no fixture: it creates the
// message bus itself, subscribes a device, and must take both down again at the end.
class RenderSettings : public ::testing::Test {
protected:
    // Also called by hand between the keyword cases, so it has to restore both stores on every
    // call, not just on a fresh fixture.
    void SetUp() override {
        InitDebugVariables();
        ResetRenderVariables(m_variables);
    }
    std::int32_t Debug(DebugVar var) const { return DebugVariableValue(var); }
    RenderVariables m_variables{};
};

TEST_F(RenderSettings, KeywordLinesSetTheirValues) {
    // The check receives the struct but reads debug variables straight from the global table, so
    // the lambdas need no captures.
    struct Case {
        const char* text;
        std::function<void(const RenderVariables&)> check;
    };
    const Case cases[] = {
        {"HEAD_LIGHTS: 1",
         [](const RenderVariables& v) {
             // The two settings are opposites: head lights at 1 turn ShadowsOn to 0, and the next
             // case shows the reverse.
             EXPECT_EQ(v.headLights, 1);
             EXPECT_EQ(DebugVariableValue(DebugVar::ShadowsOn), 0);
         }},
        {"HEAD_LIGHTS: 0",
         [](const RenderVariables& v) {
             EXPECT_EQ(v.headLights, 0);
             EXPECT_EQ(DebugVariableValue(DebugVar::ShadowsOn), 1);
         }},
        {"HYPERLOW_DISTANCE: 80",
         [](const RenderVariables& v) {
             EXPECT_EQ(v.hyperLowDistance, 80.0f);
             // The half-band does not come from the 80: it is half the gap between the far and
             // near cull debug variables, so 12.5 means they start 25 apart.
             EXPECT_EQ(v.hyperLowHalfBand, 12.5f);
         }},
        {"ENABLE_COLOUR_CLEAR: 5", [](const RenderVariables& v) { EXPECT_EQ(v.clearFlags, 7); }},
        {"ENABLE_COLOUR_CLEAR: 0", [](const RenderVariables& v) { EXPECT_EQ(v.clearFlags, 6); }},
        {"FOG_WATER_NEARVALUE: 3",
         [](const RenderVariables& v) {
             EXPECT_EQ(v.waterFogNearValue, 3.0f);
             EXPECT_EQ(v.waterFogSet, 1);
         }},
        {"FOG_WATER_FARDISTANCE: -40",
         [](const RenderVariables& v) { EXPECT_EQ(v.waterFogFarDistance, -40.0f); }},
        {"CR_LIMITS: 1, 2\nCR_LIMITS: -1200, 240\n",
         [](const RenderVariables& v) {
             // When a key is repeated the later line wins, so nothing of 1, 2 remains.
             EXPECT_EQ(v.colourRampLimits[0], -1200.0f);
             EXPECT_EQ(v.colourRampLimits[1], 240.0f);
         }},
        {"SHINY_ROAD_TINT: 0.2,0.4,1.0",
         [](const RenderVariables& v) {
             EXPECT_EQ(v.roadTint[1], 0.4f);
             // The struct keeps the fractions while the debug table gets them times 255: 0.2 gives
             // 51, 0.4 gives 102 and 1.0 gives 255.
             EXPECT_EQ(DebugVariableValue(DebugVar::RoadShineRed), 51);
             EXPECT_EQ(DebugVariableValue(DebugVar::RoadShineGreen), 102);
             EXPECT_EQ(DebugVariableValue(DebugVar::RoadShineBlue), 255);
         }},
        {"CAR_SPECULAR_COLOUR: 0.5, 0.5, 0.2\nCAR_SPECULAR_INTENSITY: 2.5",
         [](const RenderVariables& v) {
             EXPECT_EQ(v.carSpecular[2], 0.2f);
             EXPECT_EQ(v.carSpecularIntensity, 2.5f);
             // 0.5 * 255 is 127.5, and the fraction is cut off rather than rounded up to 128.
             EXPECT_EQ(DebugVariableValue(DebugVar::SpecularRed), 127);
         }},
        {"shiny_water_tint: 0.2,0.2,0.2\nSHINY_WATER_TINT: 0.6,0.6,0.6",
         [](const RenderVariables& v) {
             EXPECT_EQ(v.waterTint[0], 0.6f);
             // 0.6 * 255 is 153; had the lower-case line supplied the values, this would be 51.
             EXPECT_EQ(DebugVariableValue(DebugVar::WaterShineBlue), 153);
         }},
        {"CR_CURVE: -123.8, -1.87142145e-002,  5.54514114e-004,  1.55173386e-007\n"
         "CR_COLOUR1: 0.19, 0.21, 0.17\nCR_COLOUR2: 0.7, 1.0, 0.7\nCR_LIMITS: -1200, 240\n",
         [](const RenderVariables& v) {
             // Exact comparison with float literals: the three-digit exponents and the extra
             // spaces after the commas must not disturb the parsing.
             EXPECT_EQ(v.colourRampCurve[0], -123.8f);
             EXPECT_EQ(v.colourRampCurve[1], -1.87142145e-002f);
             EXPECT_EQ(v.colourRampCurve[3], 1.55173386e-007f);
             EXPECT_EQ(v.colourRampColour1[1], 0.21f);
             EXPECT_EQ(v.colourRampColour2[1], 1.0f);
             EXPECT_EQ(v.colourRampLimits[1], 240.0f);
         }},
        // The key matches in any case, but its values are read only after the key as written.
        {"HeAd_LiGhTs: 1", [](const RenderVariables& v) { EXPECT_EQ(v.headLights, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // All cases share one fixture object, so without this a case would see the values left by
        // the one before it.
        SetUp();
        ApplyRenderSettings(m_variables, c.text);
        c.check(m_variables);
    }
}

TEST_F(RenderSettings, LowerCaseKeyAndUnknownLinesChangeNothing) {
    RenderVariables before = m_variables;
    // A value that is neither the start value nor the 0.5 in the text, so both a write and a reset
    // would show up below.
    before.roadTint[0] = 0.3f;
    m_variables = before;
    ApplyRenderSettings(m_variables,
                        "shiny_road_tint: 0.5,0.5,0.5\nONE_FRAME_HACKOMATIC\nTWO_FRAME_HACKOMATIC\n"
                        "PS2_XOFFSET: 4\nPS2_YOFFSET: 5\nRAIN: 1\nSTREET_LIGHTS: 1\nPARTICLE_COLOUR: 1,1,1\n"
                        "SUN_FLARE_INTENSITY: 4\n\n");
    // Comparing the whole struct byte for byte also catches a write to a field that no other check
    // names.
    EXPECT_EQ(std::memcmp(&before, &m_variables, sizeof before), 0);
    // 60 is the start value; a tint of 0.5 would have made it 127.
    EXPECT_EQ(Debug(DebugVar::RoadShineRed), 60);
    ApplyRenderSettings(m_variables, "");
    EXPECT_EQ(std::memcmp(&before, &m_variables, sizeof before), 0);
}

TEST_F(RenderSettings, ValuesALineDoesNotSupplyStayAsTheyWere) {
    m_variables.carSpecular[1] = 0.25f;
    m_variables.carSpecular[3] = 0.75f;
    m_variables.clearFlags = 6;
    // The colour line gives one number out of three, and "on" is not a number at all.
    ApplyRenderSettings(m_variables, "CAR_SPECULAR_COLOUR: 0.5\nENABLE_COLOUR_CLEAR: on");
    EXPECT_EQ(m_variables.carSpecular[0], 0.5f);
    EXPECT_EQ(m_variables.carSpecular[1], 0.25f);
    EXPECT_EQ(m_variables.carSpecular[3], 0.75f);  // three-value colours leave the fourth
    EXPECT_EQ(m_variables.clearFlags, 6);
    EXPECT_EQ(Debug(DebugVar::SpecularRed), 127);
    // Green keeps its start value of 60. It is not recomputed from the 0.25 kept in the struct,
    // which would give 63.
    EXPECT_EQ(Debug(DebugVar::SpecularGreen), 60);
}

TEST_F(RenderSettings, OutOfRangeNumbersSaturate) {
    ApplyRenderSettings(m_variables, "SHINY_ROAD_TINT: nan,1e30,-1e30\nHEAD_LIGHTS: 99999999999999999999");
    // Not-a-number becomes 0, while values too large either way stop at the ends of the 32-bit
    // range.
    EXPECT_EQ(Debug(DebugVar::RoadShineRed), 0);
    EXPECT_EQ(Debug(DebugVar::RoadShineGreen), 2147483647);
    EXPECT_EQ(Debug(DebugVar::RoadShineBlue), -2147483647 - 1);
    // The oversized integer leaves a plain 1 here, not a saturated number.
    EXPECT_EQ(m_variables.headLights, 1);
    // Debug values set to extremes never overflow the half-band.
    SetDebugVariableValue(static_cast<int>(DebugVar::HyperlowFarCull), 2147483647);
    SetDebugVariableValue(static_cast<int>(DebugVar::HyperlowNearCull), -2147483647 - 1);
    ApplyRenderSettings(m_variables, "HYPERLOW_DISTANCE: 1");
    // The gap is 2147483647 + 2147483648 = 4294967295, which a 32-bit subtraction could not hold;
    // half of it rounds to 2147483648 as a float.
    EXPECT_EQ(m_variables.hyperLowHalfBand, 2147483648.0f);
}

TEST_F(RenderSettings, DebugVariablesThroughTheDevice) {
    DisplayDevice device;
    EXPECT_EQ(device.Count(), 54);
    EXPECT_STREQ(device.Name(0), "FOG Start");
    EXPECT_STREQ(device.Name(29), "Fudge Factor O Mystery: R");
    EXPECT_STREQ(device.Name(53), "Show Room Masks");
    EXPECT_EQ(device.Minimum(44), -100);
    EXPECT_EQ(device.Maximum(46), 120);
    EXPECT_EQ(device.Value(14), 0);  // "Choose Lod" starts below its minimum
    EXPECT_EQ(device.Minimum(14), 1);
    device.SetValue(14, 99);  // never clamped
    EXPECT_EQ(device.Value(14), 99);

    // The first index past the end, one far past it, and a negative one, so both ends of the range
    // check are covered.
    for (std::int32_t index : {54, 1000, -1}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(device.Name(index), nullptr);
        EXPECT_EQ(device.Minimum(index), 0);
        EXPECT_EQ(device.Maximum(index), 0);
        EXPECT_EQ(device.Value(index), 0);
        device.SetValue(index, 5);
    }
    // Entries 53 and 0 are the neighbours of the refused 54 and -1. Their start values show that
    // the 5 was dropped and not clamped to the nearest entry.
    EXPECT_EQ(device.Value(53), 0);
    EXPECT_EQ(device.Value(0), 30);
}

TEST(DisplayDeviceMessages, ToggleOccludersFlipsTheOcclusionTest) {
    MessageBus* bus = CreateService<MessageBus>(ServiceId::MessageBus);
    ASSERT_NE(bus, nullptr);
    bus->Init();
    DisplayDevice device;
    bus->Subscribe(&device);
    // The flag is a global that the device reads, so it is set here instead of relying on what ran
    // earlier.
    OcclusionTestEnabled = 1;
    EXPECT_TRUE(device.IsOcclusionEnabled());
    EXPECT_TRUE(device.IsSwitchAvailable());
    // The flag is checked straight after Post, so delivery must have finished by the time Post
    // returns.
    bus->Post("ToggleOccluders");
    EXPECT_FALSE(device.IsOcclusionEnabled());
    // Calls the listener directly, without the bus, to show that the message name matches in any
    // case.
    device.OnMessage("TOGGLEOCCLUDERS", "");
    EXPECT_TRUE(device.IsOcclusionEnabled());
    // A shorter name, a longer one and an unrelated one: the whole name has to match, not just a
    // prefix.
    bus->Post("ToggleOccluder");
    bus->Post("ToggleOccludersNow");
    bus->Post("quit");
    EXPECT_TRUE(device.IsOcclusionEnabled());
    // The bus was given the address of a stack object, so the device is taken off before either of
    // them goes away.
    bus->Unsubscribe(&device);
    ServiceTable::Destroy(ServiceId::MessageBus);
}

}  // namespace
