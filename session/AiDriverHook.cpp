/*
 * Puts an AI driver on a vehicle, an object or an entity by way of a single AiVehicleEntry that is
 * created on first use and then reused. Each Init call first sets what the entry drives and then
 * runs StartDriving, which makes the drive target and hands entry, driver and target to the
 * manager. SetTarget later rewrites that same target in place. The manager and the target factory
 * are looked up at each use, and either may be absent.
 */
#include "session/AiDriverHook.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "session/AiDriverManager.h"
#include "session/AiEntity.h"
#include "session/DriveTargetFactory.h"
#include "vehicles/VehicleInterfaces.h"

VELKOR_REGISTER_OBJECT(AiDriverHook, CreateOnHeap<AiDriverHook>);
VELKOR_REGISTER_OBJECT(AiVehicleEntry, CreateOnHeap<AiVehicleEntry>);

VehicleEntityBase* AiVehicleEntry::CurrentVehicle() const {
    // An entity's answer is final even when it is null; falling through to the stored vehicle
    // could return one that is gone.
    if (entity != nullptr) {
        VehicleEntityBase* v = nullptr;
        entity->GetVehicle(&v);
        return v;
    }
    if (object != nullptr) return object->GetVehicle();
    return vehicle;
}

AiDriverHook::~AiDriverHook() {
    ReleaseTarget();
    if (!entry_) return;
    if (AiDriverManager* manager = AiDriverManager::Current()) {
        // The reverse of StartDriving, which adds the entry and then the driver. Both removals
        // pass the entry's pointer, so they come before it is destroyed.
        manager->RemoveDriver(entry_, kGroup);
        manager->RemoveEntry(entry_, kGroup);
    }
    DestroyPooled(static_cast<RootObject*>(entry_));
}

void AiDriverHook::ReleaseTarget() {
    if (!target_) return;
    if (DriveTargetFactory* factory = DriveTargetFactory::Instance()) factory->ReleaseDriveTarget(&target_);
    // Cleared with or without a factory, so a second call does nothing.
    target_ = nullptr;
}

AiVehicleEntry* AiDriverHook::EnsureEntry() {
    // Creation may fail, which is why callers test the result for null.
    if (!entry_) entry_ = static_cast<AiVehicleEntry*>(ObjectFactory::Create(ObjectId::AiVehicleEntry));
    return entry_;
}

void AiDriverHook::Deregister(AiVehicleEntry* entry) {
    if (entry->registered)
        if (AiDriverManager* manager = AiDriverManager::Current()) manager->UnregisterVehicle(entry, entry->group);
    entry->registered = 0;
}

void AiDriverHook::SetObject(PositionedObject* object, AiPlaceable* placeable) {
    AiVehicleEntry* entry = EnsureEntry();
    if (!entry) return;
    // Done before the fields change, so the manager unregisters the entry while it still describes
    // the old vehicle.
    Deregister(entry);
    entry->entity = nullptr;
    entry->object = object;
    entry->placeable = placeable;
    entry->vehicle = object ? object->GetVehicle() : nullptr;
}

void AiDriverHook::SetEntity(AiEntity* entity) {
    AiVehicleEntry* entry = EnsureEntry();
    if (!entry) return;
    Deregister(entry);
    // All four fields are set before the entity is asked, so a null entity leaves an entry that
    // drives nothing.
    entry->entity = entity;
    entry->placeable = nullptr;
    entry->object = nullptr;
    entry->vehicle = nullptr;
    if (!entity) return;
    entity->GetPositionedObject(&entry->object);
    entity->GetVehicle(&entry->vehicle);
}

void AiDriverHook::SetVehicle(VehicleEntityBase* vehicle) {
    AiVehicleEntry* entry = EnsureEntry();
    if (!entry) return;
    // An entity or an object would keep answering its own vehicle: the entry now drives this one.
    const bool swapped = entry->CurrentVehicle() != vehicle;
    entry->entity = nullptr;
    entry->object = nullptr;
    entry->placeable = nullptr;
    entry->vehicle = vehicle;
    AiDriverManager* manager = AiDriverManager::Current();
    if (!entry->registered) {
        if (manager) manager->RegisterVehicle(entry, entry->group);
        entry->registered = 1;
    }
    // A driver already at work (it carried an object or drove another vehicle) takes the new
    // vehicle over and plans again from it.
    if (swapped && vehicle && manager && target_) {
        manager->PrepareVehicle(entry, entry->group);
        manager->ResetDriverRoute(entry, entry->group);
    }
}

void AiDriverHook::InitWithObject(const AiDriveDescription& description, PositionedObject* object,
                                  AiPlaceable* placeable) {
    SetObject(object, placeable);
    StartDriving(description);
}

void AiDriverHook::InitWithEntity(const AiDriveDescription& description, AiEntity* entity) {
    SetEntity(entity);
    StartDriving(description);
}

void AiDriverHook::InitWithVehicle(const AiDriveDescription& description, VehicleEntityBase* vehicle) {
    SetVehicle(vehicle);
    StartDriving(description);
}

void AiDriverHook::StartDriving(const AiDriveDescription& d) {
    DriveTargetFactory* factory = DriveTargetFactory::Instance();
    if (!factory || !entry_) return;
    // A second start hands the first target back rather than losing it.
    ReleaseTarget();
    target_ = factory->CreateDriveTarget(d.point.x, d.point.y, d.point.z, d.point.w, d.entity, d.speed, d.flags);
    AiDriverManager* manager = AiDriverManager::Current();
    if (!manager) return;
    // The entry goes in first, then its driver, then the driver's target. If the factory made no
    // target, the driver is still added, but without one.
    manager->AddEntry(entry_, kGroup);
    manager->AddDriver(entry_, kGroup);
    if (target_) manager->SetDriverTarget(entry_, target_, kGroup);
}

// The driver was given this pointer in StartDriving, so changing the object itself needs no call
// to the manager.
void AiDriverHook::SetTarget(const AiDriveDescription& d) {
    if (!target_) return;
    if (d.entity) {
        target_->kind = AiDriveTarget::kFollowObject;
        target_->target = d.entity;
    } else {
        target_->kind = AiDriveTarget::kGoToPosition;
        target_->target = nullptr;
        target_->position = d.point;
    }
    // Only the upper end is limited; a lower speed passes through unchanged.
    target_->speed = d.speed > DriveTargetFactory::kMaxSpeed ? DriveTargetFactory::kMaxSpeed : d.speed;
    target_->flags = DriveTargetFactory::FlagsByte(d.flags, target_->flags);
}
