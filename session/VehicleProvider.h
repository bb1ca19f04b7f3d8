#pragma once
// A list of AI-held vehicles as pedestrian and AI code see it: count, index, nearest offered
// vehicle and the value a list keeps per vehicle. The traffic manager, the mission's vehicle
// candidates and the pursuit system each implement one; the EntityListSet joins them.
#include <cstdint>

#include "core/RootObject.h"

class AiPositionedObject;
class VehicleEntityBase;

// The value a list keeps for a vehicle: the object holding it for a character.
class VehicleHolder {
public:
    virtual ~VehicleHolder() = default;
    // False while the holder does not take part.
    virtual bool IsActive() = 0;
};

// Counted, indexed vehicles: what the nearest-vehicle search walks.
class VehicleSequence {
public:
    virtual ~VehicleSequence() = default;
    virtual uint32_t Count() = 0;
    // The vehicle at the index; null at or beyond Count.
    virtual VehicleEntityBase* Get(uint32_t index) = 0;
};

// The nearest vehicle offered to the character within reach (boats: 0.5555556 of their
// length) moving slower than maximumSpeed, or null. Boats must have their boarding point
// within 8 units; two-wheelers refuse a character straight ahead or behind.
VehicleEntityBase* FindNearestVehicle(VehicleSequence& vehicles, AiPositionedObject* character, float reach,
                                      float maximumSpeed);

class VehicleProvider : public RootObject, public VehicleSequence {
public:
    // FindNearestVehicle over this list.
    virtual VehicleEntityBase* FindNearest(AiPositionedObject* character, float reach, float maximumSpeed) {
        return FindNearestVehicle(*this, character, reach, maximumSpeed);
    }
    // The value kept for the vehicle, null when the list does not hold it.
    virtual VehicleHolder* FindByKey(VehicleEntityBase* vehicle) = 0;
    // Notices passed on by the EntityListSet; Remove gets the address of a pointer naming a
    // vehicle that must no longer be used.
    virtual void Release(void* word) = 0;
    virtual void Remove(void* address) = 0;
};

// The vehicle type (VehicleModelTable::TypeOf) of a vehicle's model; 0 without a model table.
int32_t VehicleTypeOf(VehicleEntityBase* vehicle);
