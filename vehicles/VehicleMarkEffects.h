#pragma once
// What laying a damage mark starts besides the quad: the impact effect it was given, and a
// dust puff from the effect manager's pool (which can run dry).
#include <cstdint>

#include "core/Vec4.h"

class VehicleImpactEffect {
public:
    virtual ~VehicleImpactEffect() = default;
    virtual void SetSurfacePreset(int32_t preset) = 0;
    virtual void Start(const Vec4& point, const Vec4& direction) = 0;
};

class VehicleDustPuffs {
public:
    virtual ~VehicleDustPuffs() = default;
    // Starts a puff when one is free and idle; false when the pool is dry.
    virtual bool StartWhenIdle(const Vec4& point, const Vec4& direction, float scale) = 0;
    // An impact puff from the pool, null when it is dry.
    virtual VehicleImpactEffect* AcquireImpactPuff() { return nullptr; }
};
