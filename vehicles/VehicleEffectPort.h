#pragma once
// What a vehicle needs of the effect manager: the debris-chunk ring and the release of its
// damage smoke. The effect manager answers it; the vehicle takes it at set-up.
#include <cstdint>

#include "core/Vec4.h"

// The effect manager's debris-chunk ring as vehicles spawn into it.
class DebrisSpawner {
public:
    virtual ~DebrisSpawner() = default;
    // count chunks along direction x 5 x speed (jittered sideways and upward when jitter is set).
    virtual void Spawn(const Vec4& point, const Vec4& direction, float speed, int32_t count, uint8_t jitter) = 0;
    virtual void SetTint(float r, float g, float b) = 0;
};

class VehicleEffectPort {
public:
    virtual ~VehicleEffectPort() = default;
    // The debris ring, or null when there is none.
    virtual DebrisSpawner* GetDebrisRing() = 0;
    virtual void ReleaseVehicleSmokeSet(void* handle) = 0;
};
