#pragma once
// A stand-in effect manager for the vehicle models: pools of each effect kind whose size a test
// sets (0 runs the pool dry), effects that record what the model tells them, and a log of
// acquisitions and releases. Installed as the dynamics effect port for the object's lifetime.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dynamics/DynamicsEffects.h"
#include "kit/WheelEffectDoubles.h"

using KitEmitter = wheel_doubles::Emitter;
using KitEmitterSet = wheel_doubles::EmitterSet;
using KitTrail = wheel_doubles::Trail;
using KitOneShot = wheel_doubles::OneShot;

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
