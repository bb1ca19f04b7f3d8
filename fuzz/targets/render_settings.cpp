// Render settings. The input is the text of mood, loading-screen and menu lines ("KEY:
// values"), as the world renderer's ApplyRenderSetting receives it. Every line is parsed into
// the render variables and the debug variables; nothing outside them may change, and the
// switches keep the values the renderer relies on.
#include <cstring>
#include <string>

#include "kit/FuzzKit.h"
#include "render/RenderSettings.h"

namespace {

// The variables between two guards that no setting may touch.
struct Guarded {
    unsigned char before[64];
    RenderVariables variables;
    unsigned char after[64];
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitDebugVariables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BeginInput();
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first zero byte
    Guarded g;
    std::memset(&g, 0xA5, sizeof g);
    ResetRenderVariables(g.variables);
    ApplyRenderSettings(g.variables, text.c_str());
    // The same text again gives the same variables: nothing is carried from line to line.
    InitDebugVariables();
    RenderVariables again;
    ResetRenderVariables(again);
    ApplyRenderSettings(again, text.c_str());
    FUZZ_CHECK(std::memcmp(&again, &g.variables, sizeof again) == 0);
    for (unsigned char byte : g.before) FUZZ_CHECK(byte == 0xA5);
    for (unsigned char byte : g.after) FUZZ_CHECK(byte == 0xA5);
    FUZZ_CHECK(g.variables.clearFlags == 6 || g.variables.clearFlags == 7);
    FUZZ_CHECK(g.variables.headLights == 0 || g.variables.headLights == 1);
    for (std::int32_t i = 0; i < kDebugVariableCount; ++i) FUZZ_CHECK(FindDebugVariable(i) != nullptr);
    FUZZ_CHECK(FindDebugVariable(kDebugVariableCount) == nullptr);
    InitDebugVariables();  // each input starts from the defaults
    return 0;
}
