#pragma once
// The explosion: twenty stacked fire puffs (A, B) lit pair by pair, ten burning fragments (C)
// thrown out on moving sources with smoke trails (D) attached to them, a smoke column (S0), a
// grit burst (S1) and a low dust ring (S2). It runs a fixed 340-tick timeline by itself and
// returns to its pool of two; the impact resolver picks the size variant per blast.
#include <cstdint>
#include <memory>

#include "core/Vec4.h"
#include "effects/ParticleEmitter.h"

class RenderPackage;
class RenderView;

namespace effects {

class BorrowedServices;

class ExplosionEffect {
public:
    static constexpr int kGroup = 10;
    static constexpr int32_t kEndTick = 340;
    static constexpr float kGroundLift = 0.04f;
    static constexpr float kBounce = -0.7f;

    ExplosionEffect(RenderPackage* package, BorrowedServices& services);
    // Rewrites every preset for v (0, 2, or 1 for any other value); nothing when v is current.
    void SetVariant(int32_t v);
    // False (nothing changed) while active; else places the emitters and starts the timeline.
    bool Start(float x, float y, float z);
    void Update();
    void Draw(RenderView* view, float fraction);
    bool Finished() const { return !active; }
    // All 43 emitters cleared, inactive, tick -1.
    void ResetForAcquire();

    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    float groundLevel = 0.0f;
    uint8_t active = 0;
    int32_t variant = 0;
    int32_t tick = 0;
    std::unique_ptr<ParticleEmitter> puffs[kGroup], sparks[kGroup], fragments[kGroup], trails[kGroup];
    std::unique_ptr<ParticleEmitter> smoke, grit, dustRing;
    float fragmentBrightness = 150.0f, trailBrightness = 120.0f;
    // Preset rewrites, for the unchanged-variant test.
    uint32_t presetWrites = 0;

    // f (ParticleEmitter&) for all 43 emitters.
    template <class F>
    void ForEachEmitter(F f) {
        for (int i = 0; i < kGroup; ++i) {
            f(*puffs[i]);
            f(*sparks[i]);
            f(*fragments[i]);
            f(*trails[i]);
        }
        f(*smoke);
        f(*grit);
        f(*dustRing);
    }

private:
    BorrowedServices& services_;
};

}  // namespace effects
