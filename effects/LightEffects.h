#pragma once
// The manager's tracer ring. It starts neutral: it keeps what the manager sets up (so the
// level's set-up can be checked) and draws nothing yet. The light effects are in NightLights.h,
// the ground shadows in GroundShadows.h.
#include <cstdint>

#include "core/Vec4.h"

class RenderPackage;
class RenderView;

namespace effects {

class TracerRing {
public:
    void Init(int32_t entries_, float valueScale_, uint32_t texture_) {
        entries = entries_;
        valueScale = valueScale_;
        texture = texture_;
    }
    void Add(const Vec4&, const Vec4&, float) {}
    void Update() {}
    void Draw(RenderView*) {}
    int32_t entries = 0;
    float valueScale = 0.0f;
    uint32_t texture = 0;
};

}  // namespace effects
