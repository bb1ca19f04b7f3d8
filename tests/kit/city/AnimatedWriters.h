#pragma once
// Writers for moving world instances: "ANOD" descriptions of each mode (once, there and back,
// loop) with linear and cosine curves, a too-short period and chain members; instance sections
// whose records name the next instance of their part chain (the 16-bit word at byte 14); and
// one image carrying the descriptions with the models' collision shapes ("GEPM").
#include <cstdint>
#include <vector>

#include "kit/city/SectionWriters.h"
#include "kit/city/SectorWriters.h"

namespace citykit {

// Model container (and static-geometry slot) of the animated models.
inline constexpr uint16_t kAnimatedContainer = 3;
constexpr uint16_t AnimatedHandle(uint16_t model) { return uint16_t((kAnimatedContainer << 10) | model); }

// The kit's models, by description.
enum AnimatedModel : uint16_t {
    kSlideOnce = 1,       // mode 0: 2 units along +z in 1 s, linear; no rotation
    kLiftThereBack = 2,   // mode 1: 3 units up in 2 s (channel 4 s), cosine; no rotation
    kTurnLoop = 3,        // mode 2: a quarter turn about y stored, a full turn every 3 s; linear
    kDoorOnce = 4,        // mode 0: a quarter turn about y in 1 s, cosine; no translation
    kTooShort = 5,        // mode 1: both periods at or below 0.0001
    kChainPart = 6,       // mode 0: 1 unit along +x in 0.5 s and a sixth of a turn about x
};

// One description per model above, sorted by handle; shape index 0 or 1 of the kit blob.
std::vector<AnodRecord> AnimatedDescriptions();
// The "ANOD" section of AnimatedDescriptions.
Bytes AnimatedAnodSection();
// An image of "ANOD" (version 2) and "GEPM" (the animated container's slot, two unit boxes).
Bytes AnimatedImage();

struct ChainedInstance {
    InstanceDesc instance;
    int16_t next = -1;  // -1: not in a chain
};
// InstanceSection with each record's chain word set.
Bytes ChainedInstanceSection(int32_t k0, int32_t k1, const std::vector<ChainedInstance>& instances,
                             InstanceRanges ranges = {});

}  // namespace citykit
