#pragma once
// What a vehicle needs of the effect manager: the debris-chunk ring, the contact effects and
// its damage smoke. The effect manager answers it; the vehicle takes it at set-up.
#include <cstdint>

#include "core/Vec4.h"

class VehicleBursts;
class VehicleDustPuffs;

// The effect manager's debris-chunk ring as vehicles spawn into it.
class DebrisRing {
public:
    virtual ~DebrisRing() = default;
    // count chunks along direction x 5 x speed (jittered sideways and upward when jitter is set).
    virtual void Spawn(const Vec4& point, const Vec4& direction, float speed, int32_t count, uint8_t jitter) = 0;
    virtual void SetTint(float r, float g, float b) = 0;
};

// The spark-and-scrape effect of a contact.
class VehicleContactEffect {
public:
    virtual ~VehicleContactEffect() = default;
    virtual void SetColour(float r, float g, float b) = 0;
    virtual void SetRate(float rate) = 0;
    virtual void SetStrength(float strength) = 0;
    virtual void Start(const Vec4& point, const Vec4& direction) = 0;
};

// A one-shot emitter (the dust puff) that starts only when idle.
class VehicleOneShotEffect {
public:
    virtual ~VehicleOneShotEffect() = default;
    virtual void StartIfIdle(const Vec4& point, const Vec4& direction, float scale) = 0;
};

class VehicleContactBurst {
public:
    virtual ~VehicleContactBurst() = default;
    virtual void SetStrength(float strength) = 0;
    virtual void Start(const Vec4& point) = 0;
};

// A vehicle's damage smoke: two triples of emitters, placed at one point or at two.
class VehicleSmokeSet {
public:
    static constexpr int32_t kEmitters = 6;
    virtual ~VehicleSmokeSet() = default;
    virtual void SetIntensity(float intensity) = 0;
    virtual void SetPosition(const Vec4& point) = 0;
    virtual void SetSecondPosition(const Vec4 points[2]) = 0;
    // Emitters 0-2 are the first triple, 3-5 the second.
    virtual void SetEmitterOn(int32_t emitter, bool on) = 0;
};

class VehicleEffectPort {
public:
    virtual ~VehicleEffectPort() = default;
    // The port every vehicle's set-up takes (the effect manager's, installed for the run), or
    // null; null uninstalls.
    static VehicleEffectPort* Installed();
    static void Install(VehicleEffectPort* port);
    // The dust puffs and bursts that go with this port (none by default).
    virtual VehicleDustPuffs* DustPuffs() { return nullptr; }
    virtual VehicleBursts* Bursts() { return nullptr; }
    // The vehicle manager is going away: the effect manager forgets it.
    virtual void ClearVehicleManager() {}
    // The debris ring, or null when there is none.
    virtual DebrisRing* GetDebrisRing() = 0;
    // Gives back the smoke set in *slot and empties the slot (an empty slot changes nothing).
    virtual void ReleaseVehicleSmokeSet(VehicleSmokeSet** slot) = 0;
    // Each answers a free effect from its pool, or null when the pool is dry.
    virtual VehicleContactEffect* AcquireContactEffect() { return nullptr; }
    virtual VehicleOneShotEffect* AcquireDustPuff() { return nullptr; }
    virtual VehicleContactBurst* AcquireContactBurst() { return nullptr; }
    // Writes a smoke set for owner into *slot, or null when the pool is dry. The slot is the
    // vehicle's own cell and must stay put until released: the pool empties it when it hands the
    // set to a stronger owner, so the vehicle reads the slot instead of keeping a copy.
    virtual void AcquireVehicleSmokeSet(void* owner, VehicleSmokeSet** slot) {
        (void)owner;
        if (slot) *slot = nullptr;
    }
};
