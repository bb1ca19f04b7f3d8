#pragma once
// The rain of rainy levels: falling streaks in a 15 x 15 square above the camera (the dust
// store), splashes on the ground in a 15 x 15 square under it (the main store), and lightning
// that lights the view and the sky for a few drawn views and then sounds thunder, every 1000 to
// 4000 ticks. The effect manager builds them at Init, advances them each tick, places them on
// every view draw and switches them off under a roof.
#include <cstdint>

#include "effects/ParticleEmitter.h"

class RenderPackage;
class RenderView;

namespace effects {

class BorrowedServices;

class RainEffect {
public:
    static constexpr uint32_t kCapacity = 400;
    static constexpr uint32_t kTexture = 0x1F0009;
    RainEffect(RenderPackage* package, BorrowedServices& services);
    // Follows the camera, the square taken four times the camera's motion ahead; the streaks
    // slant against the motion.
    void Place(float x, float y, float z);

    ParticleEmitter emitter;
    float previous[3] = {};
    uint8_t placed = 0;
};

class SplashEffect {
public:
    static constexpr uint32_t kCapacity = 225;
    static constexpr uint32_t kTexture = 0x1F0000;
    SplashEffect(RenderPackage* package, BorrowedServices& services);
    // The square laid on the ground under the camera.
    void Place(float x, float y, float z);

    ParticleEmitter emitter;
};

class LightningTimer {
public:
    static constexpr int32_t kFirstPhase = 47;
    // Countdown (integer part of) FastRandomFloat x 3000 + 1000, phase 0, armed.
    LightningTimer();
    static int32_t DrawCountdown();
    // One view draw: a new strike when the countdown ran out, then the phase's action.
    void Run(RenderView* view);
    // One game tick while armed.
    void Tick() {
        if (armed && countdown > 0) --countdown;
    }

    uint8_t armed = 1;
    int32_t countdown = 0;
    int32_t phase = 0;
};

}  // namespace effects
