/*
 * Turns text lines of mood settings into render variables and keeps a shared table of named debug
 * integers. ApplyRenderSettings splits the text into lines, matches them against a keyword table
 * and keeps the last scan for a keyword in a Found record; after the final line it hands the
 * records to Apply in Key order. Apply writes the caller's RenderVariables and, for some keywords,
 * g_debugVariables as well. InitDebugVariables has to run first, because colour keywords scale by
 * the maximum stored in that table, and a later call would overwrite what they wrote.
 */
#include "core/WholeNumber.h"
#include "render/RenderSettings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

DebugVariable g_debugVariables[kDebugVariableCount];

struct DebugVariableDefault {
    const char* name;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t value;
};

// Row i belongs to the DebugVar enumerator with value i, so both must move together. A surplus row
// fails to compile, but a missing one leaves a zero-filled last entry whose null name
// InitDebugVariables would try to copy. The rows of a colour stay in red, green, blue order
// because SetColour reaches them as first channel plus 0, 1 and 2.
constexpr DebugVariableDefault kDebugDefaults[kDebugVariableCount] = {
    {"FOG Start", 0, 5000, 30},
    {"FOG End", 0, 5000, 500},
    {"FOG Density", 0, 1000, 30},
    {"FOG Colour", 0, 255, 255},
    {"Display Num Materials", 0, 1, 0},
    {"Display ModelHandles", 0, 1, 0},
    {"Display UID", 0, 1, 0},
    {"Lowest Model Container", 0, 64, 0},
    {"Highest Model Container", 0, 64, 64},
    {"Lowest Model Handle", 0, 65535, 0},
    {"Highest Model Handle", 0, 65535, 65535},
    {"CPU Profilier for AddInstance Calls", 0, 1, 0},
    {"CPU Profilier for Render Calls", 0, 1, 0},
    {"CPU Profilier for DrawIfReady Calls", 0, 1, 0},
    {"Choose Lod", 1, 6, 0},
    {"Draw Bounding Boxes", 0, 1, 0},
    {"Display Total Lod Instances", 0, 2, 0},
    {"Display Total Non ID Lod Instances", 0, 2, 0},
    {"Use Version 3", 0, 1, 0},
    {"Display DPC Memory Usage", 0, 1, 0},
    {"Display Total Num Polys", 0, 2, 0},
    {"Display Total Num Indices", 0, 2, 0},
    {"Display Total Num Instances", 0, 2, 0},
    {"Display Num Polys", 0, 1, 0},
    {"Environment Additive amount", 0, 100, 60},
    {"Environment Lerp factor", 0, 100, 35},
    {"Specular Red channel", 0, 255, 60},
    {"Specular Green channel", 0, 255, 60},
    {"Specular Blue channel", 0, 255, 60},
    {"Fudge Factor O Mystery: R", 0, 255, 166},
    {"Fudge Factor O Mystery: G", 0, 255, 166},
    {"Fudge Factor O Mystery: B", 0, 255, 160},
    {"Shadows On or Off", 0, 1, 1},
    {"Particles On or Off", 0, 1, 1},
    {"Contrast", 0, 200, 100},
    {"Hyperlow near cull", 0, 1000, 175},
    {"Hyperlow far cull", 0, 1000, 200},
    {"Road Shine Red channel", 0, 255, 60},
    {"Road Shine Green channel", 0, 255, 60},
    {"Road Shine Blue channel", 0, 255, 60},
    {"Lowest Render Bin", 0, 45, 0},
    {"Highest Render Bin", 0, 45, 45},
    {"Show Overdraw", 0, 1, 0},
    {"Glow blur Sample range", 0, 400, 135},
    {"Glow blur normalisation", -100, 300, 135},
    {"Glow bloom", 0, 255, 255},
    {"Projected head light FOV", 5, 120, 60},
    {"Water Shine Red channel", 0, 255, 60},
    {"Water Shine Green channel", 0, 255, 60},
    {"Water Shine Blue channel", 0, 255, 60},
    {"Nice Hack Red channel", 0, 255, 12},
    {"Nice Hack Green channel", 0, 255, 13},
    {"Nice Hack Blue channel", 0, 255, 12},
    {"Show Room Masks", 0, 1, 0},
};

// ---- Keyword table ----------------------------------------------------------------------------

enum class Key : int {
    // These values index both kKeywords and the found array, so their order must equal the row
    // order there. It is also the order in which settings are applied, whatever their order in the
    // text.
    ShinyRoadTint,
    CarSpecularColour,
    CarSpecularIntensity,
    ParticleColour,
    ParticleIntensity,
    SunFlareColour,
    SunFlareIntensity,
    Rain,
    StreetLights,
    HeadLights,
    HyperlowDistance,
    ShinyWaterTint,
    CrCurve,
    CrColour1,
    CrColour2,
    CrLimits,
    EnableColourClear,
    FogWaterNearDistance,
    FogWaterFarDistance,
    FogWaterNearValue,
    FogWaterFarValue,
    Count
};

struct Keyword {
    const char* key;  // includes its colon
    // At most 4, the length of the arrays in Found that ScanValues fills by index.
    int valueCount;
    bool integers;  // "%d" values, else "%f"
};

// The closing colon keeps any key from being the beginning of another, so the first match on a
// line is the only possible one.
constexpr Keyword kKeywords[static_cast<int>(Key::Count)] = {
    {"SHINY_ROAD_TINT:", 3, false},
    {"CAR_SPECULAR_COLOUR:", 3, false},
    {"CAR_SPECULAR_INTENSITY:", 1, false},
    {"PARTICLE_COLOUR:", 3, false},
    {"PARTICLE_INTENSITY:", 1, false},
    {"SUN_FLARE_COLOUR:", 3, false},
    {"SUN_FLARE_INTENSITY:", 1, false},
    {"RAIN:", 1, true},
    {"STREET_LIGHTS:", 1, true},
    {"HEAD_LIGHTS:", 1, true},
    {"HYPERLOW_DISTANCE:", 1, false},
    {"SHINY_WATER_TINT:", 3, false},
    {"CR_CURVE:", 4, false},
    {"CR_COLOUR1:", 3, false},
    {"CR_COLOUR2:", 3, false},
    {"CR_LIMITS:", 2, false},
    {"ENABLE_COLOUR_CLEAR:", 1, true},
    {"FOG_WATER_NEARDISTANCE:", 1, true},
    {"FOG_WATER_FARDISTANCE:", 1, true},
    {"FOG_WATER_NEARVALUE:", 1, true},
    {"FOG_WATER_FARVALUE:", 1, true},
};

// What the last line of a keyword supplied.
struct Found {
    // True once a line named the keyword, even if no number could be read from it; converted is
    // then 0.
    bool found;
    int converted;
    float floats[4];
    std::int32_t ints[4];
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A line shorter than the key stops at its terminator, which differs from the key's next
// character, so nothing past the end is read. An indented keyword does not match.
bool StartsWithNoCase(const char* line, const char* key) {
    for (; *key; ++key, ++line) {
        if (Upper(*line) != Upper(*key)) return false;
    }
    return true;
}

// strtoll saturates at its own wider limits first, so 99999999999 arrives intact and becomes
// 2147483647 here. The minimum is written as a subtraction because 2147483648 does not fit an int
// before the minus is applied.
std::int32_t ClampToInt32(long long value) {
    if (value > 2147483647LL) return 2147483647;
    if (value < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

// Scans "KEY: v,v,..." the way a scan format of the keyword, one blank and the value form
// would: the keyword must match exactly (case included); numbers out of range saturate.
int ScanValues(const char* line, const Keyword& keyword, Found& out) {
    const char* p = line;
    for (const char* k = keyword.key; *k; ++k, ++p) {
        // Stricter than StartsWithNoCase: "rain: 1" counts as a RAIN line but supplies no value.
        if (*p != *k) return 0;
    }
    int converted = 0;
    for (int i = 0; i < keyword.valueCount; ++i) {
        if (i > 0) {
            // The comma must follow the number directly: "1,2, 3" gives three values, "1 ,2" stops
            // after one.
            if (*p != ',') break;
            ++p;
        }
        while (IsSpace(*p)) ++p;
        char* end = nullptr;
        if (keyword.integers) {
            long long value = std::strtoll(p, &end, 10);
            if (end == p) break;
            out.ints[i] = ClampToInt32(value);
        } else {
            float value = std::strtof(p, &end);
            if (end == p) break;
            out.floats[i] = value;
        }
        p = end;
        ++converted;
    }
    return converted;
}

// trunc(maximum x value) for a channel, saturating where the float does not fit.
std::int32_t RenderSettingsChannel(std::int32_t maximum, float value) {
    // With a maximum of 255, 0.5 gives 127.5 and so 127, while 2.0 gives 510, beyond the maximum.
    float product = static_cast<float>(maximum) * value;
    if (std::isnan(product)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, so >= catches the first product that no
    // longer fits.
    if (product >= 2147483647.0f) return 2147483647;
    if (product <= -2147483648.0f) return -2147483647 - 1;
    return WholePartOr<std::int32_t>(product, 0);
}

// Changes just the components the line supplied: "0.2,0.4" sets red and green, in the target and
// in the debug channels, and leaves blue. The fourth float of the target is not touched.
// DebugVar::Count as firstChannel means there are no debug channels to update.
void SetColour(float* target, const Found& found, DebugVar firstChannel) {
    for (int i = 0; i < found.converted && i < 3; ++i) {
        target[i] = found.floats[i];
        if (firstChannel != DebugVar::Count) {
            DebugVariable& channel = g_debugVariables[static_cast<int>(firstChannel) + i];
            channel.value = RenderSettingsChannel(channel.maximum, found.floats[i]);
        }
    }
}

void SetFloats(float* target, const Found& found, int count) {
    for (int i = 0; i < found.converted && i < count; ++i) target[i] = found.floats[i];
}

// The fog keywords are scanned as integers, so a fraction in the text is lost: "0.5" stores 0. A
// line without a readable number leaves both the target and fogSet alone.
void SetWaterFog(float& target, std::int32_t& fogSet, const Found& found) {
    if (found.converted < 1) return;
    target = static_cast<float>(found.ints[0]);
    fogSet = 1;
}

void Apply(RenderVariables& v, Key key, const Found& f) {
    // Without this test, a line with no readable number would store the 0 of an empty record.
    const bool one = f.converted >= 1;
    switch (key) {
        case Key::ShinyRoadTint: SetColour(v.roadTint, f, DebugVar::RoadShineRed); break;
        case Key::CarSpecularColour: SetColour(v.carSpecular, f, DebugVar::SpecularRed); break;
        case Key::CarSpecularIntensity:
            if (one) v.carSpecularIntensity = f.floats[0];
            break;
        case Key::HeadLights:
            if (one) {
                v.headLights = f.ints[0] != 0 ? 1 : 0;
                // Shadows are the inverse of the head lights: a value of 1 sets ShadowsOn to 0,
                // and 0 sets it to 1.
                g_debugVariables[static_cast<int>(DebugVar::ShadowsOn)].value = f.ints[0] == 0 ? 1 : 0;
            }
            break;
        case Key::HyperlowDistance: {
            if (one) v.hyperLowDistance = f.floats[0];
            // Recomputed even when the line gave no number. The defaults 175 and 200 differ by 25
            // and give a half band of 12.5. The debug variables are not clamped, so long long
            // keeps the difference of two extreme values from overflowing.
            const long long nearCull = DebugVariableValue(DebugVar::HyperlowNearCull);
            const long long farCull = DebugVariableValue(DebugVar::HyperlowFarCull);
            v.hyperLowHalfBand = static_cast<float>(farCull - nearCull) * 0.5f;
            break;
        }
        case Key::ShinyWaterTint: SetColour(v.waterTint, f, DebugVar::WaterShineRed); break;
        case Key::CrCurve: SetFloats(v.colourRampCurve, f, 4); break;
        case Key::CrColour1: SetColour(v.colourRampColour1, f, DebugVar::Count); break;
        case Key::CrColour2: SetColour(v.colourRampColour2, f, DebugVar::Count); break;
        case Key::CrLimits: SetFloats(v.colourRampLimits, f, 2); break;
        case Key::EnableColourClear:
            if (one) v.clearFlags = f.ints[0] != 0 ? 7 : 6;
            break;
        case Key::FogWaterNearDistance: SetWaterFog(v.waterFogNearDistance, v.waterFogSet, f); break;
        case Key::FogWaterFarDistance: SetWaterFog(v.waterFogFarDistance, v.waterFogSet, f); break;
        case Key::FogWaterNearValue: SetWaterFog(v.waterFogNearValue, v.waterFogSet, f); break;
        case Key::FogWaterFarValue: SetWaterFog(v.waterFogFarValue, v.waterFogSet, f); break;
        default: break;  // recognised, but nothing in the renderer uses them
    }
}

}  // namespace

DebugVariable* DebugVariables() { return g_debugVariables; }

void InitDebugVariables() {
    for (int i = 0; i < kDebugVariableCount; ++i) {
        DebugVariable& variable = g_debugVariables[i];
        // Copying one byte less than the buffer holds, over cleared memory, guarantees a
        // terminator even for an overlong name.
        std::memset(variable.name, 0, sizeof variable.name);
        std::strncpy(variable.name, kDebugDefaults[i].name, sizeof variable.name - 1);
        variable.minimum = kDebugDefaults[i].minimum;
        variable.maximum = kDebugDefaults[i].maximum;
        variable.value = kDebugDefaults[i].value;
    }
}

const DebugVariable* FindDebugVariable(std::int32_t index) {
    return index >= 0 && index < kDebugVariableCount ? &g_debugVariables[index] : nullptr;
}

std::int32_t DebugVariableValue(DebugVar var) {
    const DebugVariable* variable = FindDebugVariable(static_cast<std::int32_t>(var));
    return variable ? variable->value : 0;
}

void SetDebugVariableValue(std::int32_t index, std::int32_t value) {
    if (index >= 0 && index < kDebugVariableCount) g_debugVariables[index].value = value;
}

void ResetRenderVariables(RenderVariables& variables) {
    // Zero bytes suit a struct of plain numbers. This also clears waterFogSet, which no keyword
    // sets back to 0.
    std::memset(&variables, 0, sizeof variables);
    variables.clearFlags = 7;
}

void ApplyRenderSettings(RenderVariables& variables, const char* text) {
    if (!text) return;
    constexpr int kKeys = static_cast<int>(Key::Count);
    // A later line replaces the earlier record as a whole: "CR_LIMITS: 1,2" followed by
    // "CR_LIMITS: 3" writes just the first limit, and the second keeps the value it had before the
    // call.
    Found found[kKeys] = {};
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        const std::size_t length = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        // A line longer than any keyword line the game writes keeps its head.
        char buffer[512];
        const std::size_t kept = length < sizeof buffer - 1 ? length : sizeof buffer - 1;
        std::memcpy(buffer, line, kept);
        buffer[kept] = '\0';
        for (int k = 0; k < kKeys; ++k) {
            if (!StartsWithNoCase(buffer, kKeywords[k].key)) continue;
            Found scanned{};
            scanned.found = true;
            scanned.converted = ScanValues(buffer, kKeywords[k], scanned);
            found[k] = scanned;
            break;
        }
        if (!end) break;
        line = end + 1;
    }
    for (int k = 0; k < kKeys; ++k) {
        if (found[k].found) Apply(variables, static_cast<Key>(k), found[k]);
    }
}
