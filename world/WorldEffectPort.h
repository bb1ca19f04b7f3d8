#pragma once
// What the world needs of the effect manager above it: a dust puff for hard contacts and the
// debris trails that follow fused charges. The effect manager implements WorldEffectPort and its
// owner installs it in GameplayPorts; without one no effect starts.
#include "core/Vec4.h"

// A burst that runs once and returns to its pool by itself (dust puff, splash).
class OneShotEmitterEffect {
public:
    virtual ~OneShotEmitterEffect() = default;
    virtual void Start(const Vec4& point) = 0;
    virtual void StartWithDirection(const Vec4& point, const Vec4& direction, float strength) = 0;
};

// A trail emitter whose segment runs from its previous to its new position (the first call sets
// both ends). Its in-use mark keeps the pool from handing it out again.
class DebrisTrail {
public:
    virtual ~DebrisTrail() = default;
    virtual void SetPosition(float x, float y, float z) = 0;
    virtual void SetInUse(bool inUse) = 0;
};

class WorldEffectPort {
public:
    virtual ~WorldEffectPort() = default;
    // A free dust puff, or null when the pool is dry.
    virtual OneShotEmitterEffect* AcquireDustPuff() = 0;
    // Stores a free debris trail in *out, or null when none is free.
    virtual void AcquireDebrisTrail(DebrisTrail** out) = 0;
    // Gives the trail in *trail back and clears the reference; a null reference is ignored.
    virtual void ReleaseDebrisTrail(DebrisTrail** trail) = 0;
};
