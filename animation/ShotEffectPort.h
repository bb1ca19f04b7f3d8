#pragma once
// What a character's shot needs of the effect services above animation: the muzzle burst and
// puff from the effect manager's pools and a spent shell from the debris service. The application
// installs the port; with none installed a shot starts no effects.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

// The muzzle flash burst (50 particles, 16 in the pool).
class MuzzleBurst {
public:
    virtual ~MuzzleBurst() = default;
    // Arms the emitter at the muzzle unless it is already active; (a, b, c) is the aim direction.
    virtual void Start(float x, float y, float z, float a, float b, float c) = 0;
};

// The muzzle smoke puff (10 particles, 16 in the pool).
class MuzzlePuff {
public:
    virtual ~MuzzlePuff() = default;
    // Places the emitter, switches emitting on and advances it one step.
    virtual void Start(float x, float y, float z, float dx, float dy, float dz) = 0;
};

class ShotEffectPort {
public:
    virtual ~ShotEffectPort() = default;
    // A free burst, or null when the pool is dry.
    virtual MuzzleBurst* AcquireMuzzleBurst() = 0;
    // A free puff (one without live particles is reused), or null.
    virtual MuzzlePuff* AcquireMuzzlePuff() = 0;
    // Ejects a spent shell of the given kind (0-2) from the muzzle transform.
    virtual void EjectShell(int32_t kind, const Mat34& muzzle, uint8_t flags) = 0;
};

// The installed port, or null. Not owned.
ShotEffectPort* GetShotEffectPort();
void SetShotEffectPort(ShotEffectPort* port);
