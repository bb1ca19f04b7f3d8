#pragma once
// The AI driver manager's vehicle side as the session calls it (the manager, ServiceFactory
// 59, lies above the session and installs itself here; without it nothing is told). Vehicle
// entries are registered, put in a driver group, given a driver and the driver a target.
#include <cstdint>

#include "core/RootObject.h"

class AiDriveTarget;
class AiEntity;
class AiPlaceable;
class PositionedObject;
class VehicleEntityBase;

// A vehicle's entry in the driver manager (ObjectFactory 120).
class AiVehicleEntry : public RootObject {
public:
    // The object the entry was made with, or null, and its vehicle.
    PositionedObject* object = nullptr;
    VehicleEntityBase* vehicle = nullptr;
    uint8_t registered = 0;
    int32_t group = 2;
    // The entity it was made for (its vehicle then comes from the entity), or null.
    AiEntity* entity = nullptr;
    // Where an entry without a vehicle is placed as it moves along the roads, or null.
    AiPlaceable* placeable = nullptr;
    // Set by the driver when the vehicle stands at its destination.
    uint8_t arrivedStopped = 0;

    // The vehicle driven now: the entity's, else a plain object's own (asked each time, so a
    // vehicle that despawned under the object is never held), else the one given.
    VehicleEntityBase* CurrentVehicle() const;
};

class AiDriverManager {
public:
    virtual ~AiDriverManager() = default;
    virtual void RegisterVehicle(AiVehicleEntry* entry, int32_t group) = 0;
    virtual void UnregisterVehicle(AiVehicleEntry* entry, int32_t group) = 0;
    virtual void AddEntry(AiVehicleEntry* entry, int32_t group) = 0;
    virtual void RemoveEntry(AiVehicleEntry* entry, int32_t group) = 0;
    virtual void AddDriver(AiVehicleEntry* entry, int32_t group) = 0;
    virtual void RemoveDriver(AiVehicleEntry* entry, int32_t group) = 0;
    virtual void SetDriverTarget(AiVehicleEntry* entry, AiDriveTarget* target, int32_t group) = 0;
    // A vehicle put under an existing driver: taken over as AddDriver takes one, and the
    // driver's routes started again from where the new vehicle stands.
    virtual void PrepareVehicle(AiVehicleEntry* entry, int32_t group) { (void)entry, (void)group; }
    virtual void ResetDriverRoute(AiVehicleEntry* entry, int32_t group) { (void)entry, (void)group; }

    // The installed manager, or null.
    static AiDriverManager* Current() { return Slot(); }
    static void Install(AiDriverManager* manager) { Slot() = manager; }

private:
    static AiDriverManager*& Slot() {
        static AiDriverManager* manager = nullptr;
        return manager;
    }
};
