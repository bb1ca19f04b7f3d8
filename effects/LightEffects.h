#pragma once
// The manager's trail, debris and tracer objects. They start neutral: they keep what the
// manager sets up (so the level's set-up can be checked) and draw nothing yet. The light
// effects are in NightLights.h, the ground shadows in GroundShadows.h.
#include <cstdint>

#include "core/Vec4.h"
#include "dynamics/DynamicsEffects.h"

class RenderPackage;
class RenderView;

namespace effects {

class DebrisChunkRing {
public:
    void Update() {}
    void Draw(RenderView*) {}
};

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

// A skid-mark trail of the trail package: neutral, always finished.
class SkidMarkTrail final : public ::SkidMarkTrail {
public:
    SkidMarkTrail(RenderPackage* package, uint32_t id) : package(package), id(id) {}
    void SetKind(uint32_t) override {}
    void SetAlpha(float) override {}
    void Start() override {}
    void Stop() override {}
    void AddPoint(const Vec4&, const Vec4&, const Vec4&, const Vec4&) override {}
    void Draw(RenderView*, float) {}
    bool Finished() const { return true; }
    void ResetForAcquire() {}
    RenderPackage* package;
    uint32_t id;
};

}  // namespace effects
