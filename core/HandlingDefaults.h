#pragma once
// The built-in handling blocks of the vehicle models (190 values each, read by the vehicle
// dynamics by index) and the four templates that fill the start of blocks 3 to 6. Both
// begin as the generic table; static initialisation then patches blocks 0 to 2, completes
// the templates and copies them over blocks 3 to 6, after which block k holds the model
// table k + 1 of the dynamics (T1 to T7). Owners may change the blocks later.
#include <cstdint>

constexpr int kHandlingValueCount = 190;
constexpr int kHandlingBlockCount = 7;
constexpr int kHandlingTemplateCount = 4;
constexpr int kHandlingTemplateSizes[kHandlingTemplateCount] = {138, 138, 138, 184};

// Every value is a float except index 29, the 32-bit integer 1, stored here as its bits;
// indices 142 to 157 hold the all-ones NaN.
extern const float kGenericHandling[kHandlingValueCount];

// The seven blocks, in the order of the built-in data.
extern float g_handlingBlocks[kHandlingBlockCount][kHandlingValueCount];

// The templates, each followed directly by the next as in the built-in data.
struct HandlingTemplates {
    float motorbikeA[138];
    float motorbikeB[138];
    float motorbikeC[138];
    float boat[184];
};
extern HandlingTemplates g_handlingTemplates;

// The last template entries the initialisers set: the float just above 50/3, and 750.
constexpr uint32_t kHandlingTemplateLastBits = 0x41855556u;
constexpr float kBoatTemplateLast = 750.0f;
