#pragma once
// What the motorbike needs of layers above it, declared here and implemented there: the rider
// and owner queries the vehicle base does not answer, the entity lists told of a crash
// (EntityListSet slot), and the pooled wheel effects (EffectManager slot).
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

class CoreVehicle;

// The rider's event interface: event 4 (argument 0) when the bike throws it off.
class RiderEvents {
public:
    virtual ~RiderEvents() = default;
    virtual void OnRiderEvent(int32_t event, int32_t argument) = 0;
};

// Owner queries beyond the vehicle base; the vehicles layer installs one.
class DynamicsOwnerQueries {
public:
    virtual ~DynamicsOwnerQueries() = default;
    // The rider attached to the vehicle, or null.
    virtual RiderEvents* GetRider(CoreVehicle* vehicle) = 0;
    // The motorbike sank.
    virtual void OnSunk(CoreVehicle* vehicle) = 0;
    // The vehicle's collision mode 0-7.
    virtual int32_t GetCollisionMode(CoreVehicle* vehicle) = 0;
};

// Null removes the installed queries (then: no rider, nothing notified, mode 0).
void SetDynamicsOwnerQueries(DynamicsOwnerQueries* queries);
DynamicsOwnerQueries* GetDynamicsOwnerQueries();

// The entity lists (EntityListSet slot): every list is told the address identifying a
// vehicle whose rider was thrown off. A listener must not destroy the vehicle.
class EntityListNotifier : public RootObject {
public:
    virtual void NotifyAllB(void* entity) = 0;
    static EntityListNotifier* Live();
};

// A single-emitter wheel effect (smoke: 60 particles; exhaust: 30).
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

// Three spray emitters moved together.
class WheelEmitterSet {
public:
    virtual ~WheelEmitterSet() = default;
    virtual void SetEmitting(int32_t emitter, bool on) = 0;
    virtual void SetPosition(float x, float y, float z) = 0;
    virtual void SetDirection(float x, float y, float z, float speed) = 0;
};

class SkidMarkTrail {
public:
    virtual ~SkidMarkTrail() = default;
    virtual void SetKind(uint32_t word) = 0;
    // Clamped to [0, 1].
    virtual void SetAlpha(float value) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void AddPoint(const Vec4& point, const Vec4& up, const Vec4& side, const Vec4& forward) = 0;
};

// The effect pools of the EffectManager slot as a vehicle model uses them. Each Acquire stores
// a pooled effect in the slot, which stays null when the pool is empty; each Release gives it
// back and clears the slot. owner is the owning vehicle or null.
class WheelEffectPools : public RootObject {
public:
    virtual void AcquireWheelToggleEmitter(CoreVehicle* owner, WheelEmitter** slot) = 0;
    virtual void AcquireWheelEmitterSet(CoreVehicle* owner, WheelEmitterSet** slot) = 0;
    virtual void AcquireSkidMarkTrail(CoreVehicle* owner, SkidMarkTrail** slot) = 0;
    virtual void AcquireWheelEmitter(CoreVehicle* owner, WheelEmitter** slot) = 0;
    virtual void ReleaseWheelToggleEmitter(WheelEmitter** slot) = 0;
    virtual void ReleaseWheelEmitterSet(WheelEmitterSet** slot) = 0;
    virtual void ReleaseSkidMarkTrail(SkidMarkTrail** slot) = 0;
    virtual void ReleaseWheelEmitter(WheelEmitter** slot) = 0;
    static WheelEffectPools* Live();
};
