#pragma once
// The mission effects' own kinds, built on the mission effects service's particle store: the
// ember-and-smoke pair, the dark-smoke-and-flame pair, the single smoke emitter and the
// three-emitter line (MissionEmitterTriple). The service drives them through
// MissionParticleEffect; the manager's face makes them.
#include <cstdint>
#include <memory>

#include "core/Vec4.h"
#include "effects/EffectKinds.h"
#include "session/MissionEffects.h"

class RenderPackage;

namespace effects {

class BorrowedServices;

// Embers (150) and smoke (40).
class EmberSmokePair {
public:
    EmberSmokePair(RenderPackage* package, BorrowedServices& services);
    EmitterSet<2> emitters;
    int32_t countdown = kLinger;
};

// Dark smoke (30) and flame (50), their alphas from the intensity.
class MissionEmitterPair {
public:
    static constexpr float kIntensity = 50.0f;
    MissionEmitterPair(RenderPackage* package, BorrowedServices& services);
    // Point A of both.
    void SetPosition(const Vec4& p);
    void Update();
    EmitterSet<2> emitters;
    float intensity = kIntensity;
    int32_t countdown = kLinger;
};

// One smoke emitter (40) at its position.
class MissionEmitter {
public:
    MissionEmitter(RenderPackage* package, BorrowedServices& services, const Vec4& position);
    EmitterSet<1> emitter;
    int32_t countdown = kLinger;
};

// A mission kind of the family as the mission effects service drives it; null when the family
// is unknown or the two-point kind has no ends.
MissionParticleEffect* MakeMissionParticleEffect(int32_t family, RenderPackage* package, const Vec4* endA,
                                                 const Vec4* endB, BorrowedServices& services);

}  // namespace effects
