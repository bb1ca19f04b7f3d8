#pragma once
// The night lighting at a point from the effects' night lights (street lamps and the like).
// Interior lighting blends it in at night where its probes cover an instance only in part.
// The effects layer above the world implements it and installs it; until then, and after
// Install(nullptr), the answer is the effects' own where no night light reaches: grey ambient
// 0.125, the light straight down, black light colour.
#include "core/Vec4.h"

struct NightLighting {
    Vec4 ambient{0.125f, 0.125f, 0.125f, 0.0f};
    Vec4 direction{0.0f, -1.0f, 0.0f, 0.0f};  // unit length, w = 0
    Vec4 colour{0.0f, 0.0f, 0.0f, 1.0f};
};

class NightLightingSource {
public:
    virtual ~NightLightingSource() = default;
    // The night lighting at a world position (w = 1).
    virtual void QueryLighting(const Vec4& position, NightLighting* out);

    // The installed source; null returns to the default.
    static void Install(NightLightingSource* source);
    static NightLightingSource& Installed();
};
