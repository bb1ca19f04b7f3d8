#pragma once
// AiDriverHook (ObjectFactory 190): gives a mission vehicle an AI driver of the driver manager
// in its scripted group 2, with a drive target from the DriveTargetFactory. It lives as long as
// the script or actor that made it. Main thread only.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

class AiDriveTarget;
class AiEntity;
class AiPlaceable;
class AiPositionedObject;
class AiVehicleEntry;
class PositionedObject;
class VehicleEntityBase;

// Where to drive: follow the entity when there is one, else go to the point; speed capped at
// 50; flag bits 16, 17, 19 and 20 become target bits 0, 1, 3 and 4.
struct AiDriveDescription {
    Vec4 point{0.0f, 0.0f, 0.0f, 1.0f};
    AiPositionedObject* entity = nullptr;
    float speed = 0.0f;
    uint32_t flags = 0;
};

class AiDriverHook : public RootObject {
public:
    static constexpr int32_t kGroup = 2;

    AiDriverHook() = default;
    // The target goes back to the factory; the manager drops the driver and the entry (group
    // 2); the entry is destroyed.
    ~AiDriverHook() override;
    AiDriverHook(const AiDriverHook&) = delete;
    AiDriverHook& operator=(const AiDriverHook&) = delete;

    // SetObject, then StartDriving.
    virtual void InitWithObject(const AiDriveDescription& description, PositionedObject* object,
                                AiPlaceable* placeable = nullptr);
    // The entry with the vehicle, registered unless it is; then StartDriving.
    virtual void InitWithVehicle(const AiDriveDescription& description, VehicleEntityBase* vehicle);
    // Refills the drive target (nothing without one).
    virtual void SetTarget(const AiDriveDescription& description);
    // The vehicle into the entry (in place of an object or entity), registered unless it is; a
    // driver already at work takes the new vehicle over and plans again from it.
    virtual void SetVehicle(VehicleEntityBase* vehicle);
    // The entry with the object and its vehicle, unregistered (deregistered first when it was).
    // Without a vehicle the driver carries the object along the roads and places it through the
    // placeable (nothing is placed without one).
    virtual void SetObject(PositionedObject* object, AiPlaceable* placeable = nullptr);

    // A mission entity (vehicle or character) handed over through its AI face: the driver reads
    // the entity's vehicle every tick, so a vehicle that despawns under it is never held, and
    // stops while the entity has none. The entry is left unregistered, as SetObject leaves it.
    void SetEntity(AiEntity* entity);
    void InitWithEntity(const AiDriveDescription& description, AiEntity* entity);

    AiVehicleEntry* Entry() const { return entry_; }
    AiDriveTarget* Target() const { return target_; }

private:
    AiVehicleEntry* EnsureEntry();
    void Deregister(AiVehicleEntry* entry);
    void ReleaseTarget();
    void StartDriving(const AiDriveDescription& description);

    AiVehicleEntry* entry_ = nullptr;
    AiDriveTarget* target_ = nullptr;
};
