#pragma once
// What the motorbike needs of layers above it, declared here and implemented there: the rider
// and owner queries the vehicle base does not answer and the entity lists told of a crash
// (EntityListSet slot). Its pooled wheel effects come from the installed DynamicsEffectPort.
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
