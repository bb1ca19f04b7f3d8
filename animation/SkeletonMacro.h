#pragma once
// A skeleton's locomotion set, read from its ".SKM" text: the twelve movement animations
// (slow, fast, jog; forwards, backwards, left, right), the idle animation and the blend speed
// ranges. Keywords select the meaning of the token after them (prefix match, last keyword
// wins); "END" or the end of the text stops the parse.
#include <cstdint>

struct SkeletonMacro {
    static constexpr int kNameCapacity = 128;
    enum Movement : int {
        kSlowForwards, kSlowBackwards, kSlowLeft, kSlowRight,
        kFastForwards, kFastBackwards, kFastLeft, kFastRight,
        kJogForwards, kJogBackwards, kJogLeft, kJogRight,
        kMovementCount
    };

    char movement[kMovementCount][kNameCapacity] = {};
    char idle[kNameCapacity] = {};
    float minBlendForwardsSpeed = -1.0f;
    float maxBlendForwardsSpeed = -1.0f;
    float minVerticalBlend = -1.0f;
    float maxVerticalBlend = -1.0f;
    float minBaseBlendSpeed = -1.0f;
    float maxBaseBlendSpeed = -1.0f;
    bool loaded = false;

    // Resets the speeds to -1.0 and the movement names to empty (the idle name is kept), then
    // parses the file at path. A missing file or a failed read leaves loaded false.
    void Load(const char* path);
    // The same over text already in hand; sets loaded.
    void Parse(const char* text, uint32_t size);
    void Reset();
};
