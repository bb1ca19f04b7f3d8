#pragma once
// The manager's light and tracer objects. They start neutral: they keep what the
// manager sets up (so the level's set-up can be checked) and draw nothing yet.
#include <cstdint>

#include "core/Vec4.h"

class RenderPackage;
class RenderView;

namespace effects {

// The night's street lights near the camera, which QueryLighting reads.
class NightLightList {
public:
    static constexpr int kMaxNear = 32;
    static constexpr int32_t kGreenKind = 28;
    struct Light {
        Vec4 position;
        int32_t kind;
    };
    void Init() { ringMade = true; }
    void Draw(RenderView*) {}
    bool ringMade = false;
    Light nearLights[kMaxNear] = {};
    int nearCount = 0;
};

// Beams and light quads are added by vehicles during the world's submission; each view's frame
// starts them empty.
class LightBeamBatch {
public:
    void Init() { ringMade = true; }
    void BeginView() { count = 0; }
    void Add(const void*) { ++count; }
    void Draw(RenderView*) {}
    bool ringMade = false;
    int32_t count = 0;
};

class LightQuadBatch {
public:
    void Init() { ringsMade = true; }
    void BeginView() { count = 0; }
    void Add(const void*) { ++count; }
    void Draw(RenderView*) {}
    bool ringsMade = false;
    int32_t count = 0;
};

class GroundQuadSet {
public:
    void Init() {}
    void Update() {}
    void Draw(RenderView*) {}
    bool active = false;
};

class FlareHolder {
public:
    void Begin(bool night) { this->night = night; }
    void CaptureView(RenderView*) {}
    void Draw(RenderView*) {}
    bool night = false;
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

}  // namespace effects
