#pragma once
// The one set of doubles for the wheel effect ports the car and bike models take from the
// dynamics effect port: each records what the model last told it. A namespace of their own keeps
// them apart from other kits' same-named stand-ins in one test binary.
#include <cstdint>
#include <vector>

#include "core/Vec4.h"
#include "dynamics/DynamicsEffects.h"

namespace wheel_doubles {

struct Emitter : WheelEmitter {
    void SetEmitting(bool on) override { emitting = on; }
    bool IsEmitting() const override { return emitting; }
    void SetIntensity(float v) override { intensity = v; }
    void SetAlpha(float a) override { alpha = a; }
    void SetDirection(float x, float y, float z) override { direction = Vec4(x, y, z, 0); }
    void SetPosition(const Vec4& p) override { position = p; }
    bool emitting = false;
    float alpha = -1.0f;
    float intensity = -1.0f;
    Vec4 direction{0, 0, 0, 0};
    Vec4 position{0, 0, 0, 0};
};

struct EmitterSet : WheelEmitterSet {
    void SetPosition(float x, float y, float z) override { position = Vec4(x, y, z, 1); }
    void SetDirection(float x, float y, float z, float s) override {
        direction = Vec4(x, y, z, 0);
        speed = s;
    }
    void SetSurfaceMode(int32_t m) override { mode = m; }
    void SetEmitting(int32_t e, bool on) override {
        if (e >= 0 && e < 3) emitting[e] = on;
    }
    Vec4 position{0, 0, 0, 0};
    Vec4 direction{0, 0, 0, 0};
    float speed = 0.0f;
    int32_t mode = -1;
    bool emitting[3] = {false, false, false};
};

// Records the alpha as given: the clamp is the trail's, not the model's.
struct Trail : SkidMarkTrail {
    void SetWidth(float w) override { width = w; }
    void SetAlpha(float a) override { alpha = a; }
    void Start() override { started = true; }
    void Stop() override { started = false; }
    void AddPoint(const Vec4& p, const Vec4&, const Vec4&, const Vec4&) override { points.push_back(p); }
    float width = -1.0f;
    float alpha = -1.0f;
    bool started = false;
    std::vector<Vec4> points;
};

// A dust puff or ground burst: its start count and the last start.
struct OneShot : OneShotEmitterEffect {
    void Start(const Vec4& p) override {
        ++starts;
        point = p;
    }
    void StartWithDirection(const Vec4& p, const Vec4& d, float s) override {
        ++starts;
        point = p;
        direction = d;
        strength = s;
    }
    int starts = 0;
    Vec4 point{0, 0, 0, 0};
    Vec4 direction{0, 0, 0, 0};
    float strength = 0.0f;
};

}  // namespace wheel_doubles
