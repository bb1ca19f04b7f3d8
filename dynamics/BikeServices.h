#pragma once
// What the motorbike needs of layers above it, declared here and implemented there: the rider
// and owner queries the vehicle base does not answer, the entity lists told of a crash
// (EntityListSet slot), and the pooled wheel effects (EffectManager slot).
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"
#include "dynamics/DynamicsEffects.h"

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
