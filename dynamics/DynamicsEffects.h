#pragma once
// What the vehicle models need of the effect manager: pooled wheel, skid-mark, exhaust and
// splash effects. The effect manager implements DynamicsEffectPort and its owner installs it
// with SetDynamicsEffects; without one every acquisition leaves its handle null. Every Acquire
// stores a pooled effect in the handle slot, or leaves it null when the pool has nothing to
// give; every Release returns the effect and clears the slot (a null slot is ignored).
#include <cstdint>

#include "core/Vec4.h"
#include "world/WorldEffectPort.h"

// The pooled wheel effects, shared by the car and the bike models.

// A single-emitter wheel effect: the wheel toggle emitter (tyre smoke, 60 particles) and the
// exhaust emitter (30 particles).
class WheelEmitter {
public:
    virtual ~WheelEmitter() = default;
    virtual void SetEmitting(bool on) = 0;
    virtual bool IsEmitting() const = 0;
    virtual void SetPosition(const Vec4& position) = 0;
    virtual void SetIntensity(float value) = 0;
    virtual void SetAlpha(float value) = 0;
    virtual void SetDirection(float x, float y, float z) = 0;
};

// Three emitters of spray and dust behind a wheel, moved together.
class WheelEmitterSet {
public:
    static constexpr int32_t kEmitters = 3;
    virtual ~WheelEmitterSet() = default;
    virtual void SetPosition(float x, float y, float z) = 0;
    virtual void SetDirection(float x, float y, float z, float speed) = 0;
    virtual void SetSurfaceMode(int32_t mode) = 0;
    virtual void SetEmitting(int32_t emitter, bool on) = 0;
};

class SkidMarkTrail {
public:
    virtual ~SkidMarkTrail() = default;
    // Half the mark's width (0.2 after the pool hands the trail out; the bike gives 0.07).
    virtual void SetWidth(float halfWidth) = 0;
    // Clamped to [0, 1] by the trail.
    virtual void SetAlpha(float value) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // The wheel's contact point P, the ground normal N and the direction of travel D; the third
    // vector is not read.
    virtual void AddPoint(const Vec4& point, const Vec4& normal, const Vec4& unread, const Vec4& direction) = 0;
};

class DynamicsEffectPort {
public:
    virtual ~DynamicsEffectPort() = default;
    // owner: the owning vehicle the pools keep (null when there is none).
    virtual void AcquireWheelToggleEmitter(void* owner, WheelEmitter** slot) = 0;
    virtual void AcquireWheelEmitterSet(void* owner, WheelEmitterSet** slot) = 0;
    virtual void AcquireSkidMarkTrail(void* owner, SkidMarkTrail** slot) = 0;
    virtual void AcquireWheelEmitter(void* owner, WheelEmitter** slot) = 0;
    virtual void AcquireDustPuff(void* owner, OneShotEmitterEffect** slot) = 0;
    virtual void AcquireGroundBurst(void* owner, OneShotEmitterEffect** slot) = 0;
    virtual void ReleaseWheelToggleEmitter(WheelEmitter** slot) = 0;
    virtual void ReleaseWheelEmitterSet(WheelEmitterSet** slot) = 0;
    virtual void ReleaseSkidMarkTrail(SkidMarkTrail** slot) = 0;
    virtual void ReleaseWheelEmitter(WheelEmitter** slot) = 0;
};

// Null removes the installed port.
void SetDynamicsEffects(DynamicsEffectPort* port);
DynamicsEffectPort* DynamicsEffects();
