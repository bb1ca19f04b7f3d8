#include "session/AiDriverHook.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "session/AiDriverManager.h"
#include "session/DriveTargetFactory.h"
#include "vehicles/VehicleInterfaces.h"

VELKOR_REGISTER_OBJECT(AiDriverHook, CreateOnHeap<AiDriverHook>);
VELKOR_REGISTER_OBJECT(AiVehicleEntry, CreateOnHeap<AiVehicleEntry>);

AiDriverHook::~AiDriverHook() {
    ReleaseTarget();
    if (!entry_) return;
    if (AiDriverManager* manager = AiDriverManager::Current()) {
        manager->RemoveDriver(entry_, kGroup);
        manager->RemoveEntry(entry_, kGroup);
    }
    DestroyPooled(static_cast<RootObject*>(entry_));
}

void AiDriverHook::ReleaseTarget() {
    if (!target_) return;
    if (DriveTargetFactory* factory = DriveTargetFactory::Instance()) factory->ReleaseDriveTarget(&target_);
    target_ = nullptr;
}

AiVehicleEntry* AiDriverHook::EnsureEntry() {
    if (!entry_) entry_ = static_cast<AiVehicleEntry*>(ObjectFactory::Create(ObjectId::AiVehicleEntry));
    return entry_;
}

void AiDriverHook::SetObject(PositionedObject* object) {
    AiVehicleEntry* entry = EnsureEntry();
    if (!entry) return;
    if (entry->registered)
        if (AiDriverManager* manager = AiDriverManager::Current()) manager->UnregisterVehicle(entry, entry->group);
    entry->registered = 0;
    entry->object = object;
    entry->vehicle = object ? object->GetVehicle() : nullptr;
}

void AiDriverHook::SetVehicle(VehicleEntityBase* vehicle) {
    AiVehicleEntry* entry = EnsureEntry();
    if (!entry) return;
    entry->vehicle = vehicle;
    if (entry->registered) return;
    if (AiDriverManager* manager = AiDriverManager::Current()) manager->RegisterVehicle(entry, entry->group);
    entry->registered = 1;
}

void AiDriverHook::InitWithObject(const AiDriveDescription& description, PositionedObject* object) {
    SetObject(object);
    StartDriving(description);
}

void AiDriverHook::InitWithVehicle(const AiDriveDescription& description, VehicleEntityBase* vehicle) {
    if (AiVehicleEntry* entry = EnsureEntry()) entry->object = nullptr;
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
    manager->AddEntry(entry_, kGroup);
    manager->AddDriver(entry_, kGroup);
    if (target_) manager->SetDriverTarget(entry_, target_, kGroup);
}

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
    target_->speed = d.speed > DriveTargetFactory::kMaxSpeed ? DriveTargetFactory::kMaxSpeed : d.speed;
    target_->flags = DriveTargetFactory::FlagsByte(d.flags, target_->flags);
}
