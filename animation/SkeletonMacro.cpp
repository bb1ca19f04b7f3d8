/*
 * Fills a skeleton's animation names and blend speeds from keyword text. Load resets, reads the
 * file and hands the text to Parse, which takes a keyword and then the value it selects. The
 * target field is computed from the keyword's table index, so the table, the constants and the
 * field order must change together.
 */
#include "animation/SkeletonMacro.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation/BlendMacroText.h"

namespace {
// Index 0 selects nothing, 1 to 12 follow the Movement enum, 13 is the idle name, 14 to 19 the
// speeds and 20 ends the parse.
const char* const kKeywords[] = {
    "MAGIC",
    "SLOW_FORWARDS_ANIM", "SLOW_BACKWARDS_ANIM", "SLOW_LEFT_ANIM", "SLOW_RIGHT_ANIM",
    "FAST_FORWARDS_ANIM", "FAST_BACKWARDS_ANIM", "FAST_LEFT_ANIM", "FAST_RIGHT_ANIM",
    "JOG_FORWARDS_ANIM", "JOG_BACKWARDS_ANIM", "JOG_LEFT_ANIM", "JOG_RIGHT_ANIM",
    "IDLE_ANIM",
    "MIN_BLEND_FORWARDS_SPEED", "MAX_BLEND_FORWARDS_SPEED", "MIN_VERTICAL_BLEND", "MAX_VERTICAL_BLEND",
    "MIN_BASE_BLEND_SPEED", "MAX_BASE_BLEND_SPEED",
    "END"};
constexpr int kKeywordCount = int(sizeof kKeywords / sizeof kKeywords[0]);
constexpr int kMagic = 0, kSkeletonMacroIdle = 13, kFirstSpeed = 14, kSkeletonMacroEnd = 20;
}  // namespace

void SkeletonMacro::Reset() {
    for (auto& name : movement) name[0] = '\0';
    minBlendForwardsSpeed = maxBlendForwardsSpeed = -1.0f;
    minVerticalBlend = maxVerticalBlend = -1.0f;
    minBaseBlendSpeed = maxBaseBlendSpeed = -1.0f;
    loaded = false;
}

void SkeletonMacro::Load(const char* path) {
    Reset();
    std::vector<char> text;
    if (!ReadAnimTextFile(path, text)) return;
    Parse(text.data(), uint32_t(text.size()));
}

void SkeletonMacro::Parse(const char* text, uint32_t size) {
    // Same order as the speed keywords: MAX_VERTICAL_BLEND is index 17, so it writes entry 3.
    float* speeds[] = {&minBlendForwardsSpeed, &maxBlendForwardsSpeed, &minVerticalBlend,
                       &maxVerticalBlend,      &minBaseBlendSpeed,     &maxBaseBlendSpeed};
    TextTokens tokens(text, size);
    char token[TextTokens::kMaxToken + 1];
    int selected = kMagic;
    bool expectingValue = false;
    while (tokens.Next(token)) {
        if (!expectingValue) {
            selected = MatchKeyword(token, kKeywords, kKeywordCount);
            // An unknown word is skipped like index 0, and the next token is again read as a
            // keyword.
            if (selected < 0) selected = kMagic;
            if (selected == kSkeletonMacroEnd) break;
            expectingValue = selected != kMagic;
            continue;
        }
        // The token after a keyword is taken as its value, even if it spells a keyword.
        // FAST_LEFT_ANIM is index 7 and fills movement[6], kFastLeft.
        expectingValue = false;
        if (selected < kSkeletonMacroIdle)
            std::strcpy(movement[selected - 1], token);
        else if (selected == kSkeletonMacroIdle)
            std::strcpy(idle, token);
        else
            *speeds[selected - kFirstSpeed] = std::strtof(token, nullptr);
    }
    loaded = true;
}
