#pragma once
// A stand-in effect manager for the vehicle models: pools of each effect kind whose size a test
// sets (0 runs the pool dry), effects that record what the model tells them, and a log of
// acquisitions and releases. Installed as the dynamics effect port for the object's lifetime.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dynamics/DynamicsEffects.h"

struct KitEmitter : WheelEmitter {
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

struct KitEmitterSet : WheelEmitterSet {
    void SetPosition(float x, float y, float z) override { position = Vec4(x, y, z, 1); }
    void SetDirection(float x, float y, float z, float s) override {
        direction = Vec4(x, y, z, 0);
        speed = s;
    }
    void SetSurfaceMode(int32_t m) override { mode = m; }
    void SetEmitting(int32_t e, bool on) override { emitting[e] = on; }
    Vec4 position{0, 0, 0, 0};
    Vec4 direction{0, 0, 0, 0};
    float speed = 0.0f;
    int32_t mode = -1;
    bool emitting[3] = {false, false, false};
};

struct KitTrail : SkidMarkTrail {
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

struct KitOneShot : OneShotEmitterEffect {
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

class KitEffectManager : public DynamicsEffectPort {
public:
    // Every pool holds `size` effects.
    explicit KitEffectManager(int32_t size = 16);
    ~KitEffectManager() override;
    KitEffectManager(const KitEffectManager&) = delete;
    KitEffectManager& operator=(const KitEffectManager&) = delete;

    void AcquireWheelToggleEmitter(void* owner, WheelEmitter** slot) override;
    void AcquireWheelEmitterSet(void* owner, WheelEmitterSet** slot) override;
    void AcquireSkidMarkTrail(void* owner, SkidMarkTrail** slot) override;
    void AcquireWheelEmitter(void* owner, WheelEmitter** slot) override;
    void AcquireDustPuff(void* owner, OneShotEmitterEffect** slot) override;
    void AcquireGroundBurst(void* owner, OneShotEmitterEffect** slot) override;
    void ReleaseWheelToggleEmitter(WheelEmitter** slot) override;
    void ReleaseWheelEmitterSet(WheelEmitterSet** slot) override;
    void ReleaseSkidMarkTrail(SkidMarkTrail** slot) override;
    void ReleaseWheelEmitter(WheelEmitter** slot) override;

    // Free effects left in each pool; set them to run a pool dry.
    int32_t freeToggle, freeSets, freeTrails, freeEmitters, freePuffs, freeBursts;
    // Effects held out now (acquired, not released) over all pools.
    int32_t Outstanding() const { return outstanding_; }
    // One letter per call: T/S/K/E/P/B acquired, t/s/k/e released, '-' a dry pool.
    std::string log;
    std::deque<KitEmitter> toggles, emitters;
    std::deque<KitEmitterSet> sets;
    std::deque<KitTrail> trails;
    std::deque<KitOneShot> puffs, bursts;
    std::vector<void*> owners;

private:
    int32_t outstanding_ = 0;
};
