#pragma once
// The fixed-function light records: four lights and one extra, each pointing along +z with no
// colour, enabled.
#include <cstdint>

#include "core/Vec4.h"

struct LightRecord {
    Vec4 direction;
    Vec4 colour;
    std::uint32_t words[4];
    std::uint32_t enabled;
};

class LightRig {
public:
    static constexpr int kLights = 4;
    // Every record back to its start value.
    static void Reset();
    // Lights 0-3, or 4 for the extra record; null past that.
    static LightRecord* Light(int index);

private:
    static LightRecord s_records[kLights + 1];
};
