#include "world/SectorServices.h"

#include "core/Factory.h"
#include "world/AnimatedObjectManager.h"
#include "world/DamageableParts.h"
#include "world/DebrisManager.h"
#include "world/StreamScheduler.h"

int32_t SectorServices::ApplyDamage(WorldSector& sector, DamageRecord& record) {
    return DamageableParts::World().ApplyDamage(sector, record);
}

void SectorServices::RemovePiecesOfContainer(int32_t container) {
    if (auto* debris = ServiceTable::Get<DebrisManager>(ServiceId::DebrisManager))
        debris->RemovePiecesOfContainer(container);
}

void SectorServices::RemoveFragmentsOfContainer(int32_t container) {
    if (auto* debris = ServiceTable::Get<DebrisManager>(ServiceId::DebrisManager))
        debris->RemoveFragmentsOfContainer(container);
}

void SectorServices::InteriorFlags(bool* interiorActive, bool* companionLoaded) {
    *interiorActive = *companionLoaded = false;
    if (auto* scheduler = static_cast<StreamScheduler*>(ServiceTable::Get(ServiceId::StreamScheduler)))
        scheduler->InteriorFlags(interiorActive, companionLoaded);
}

void SectorServices::AddSector(WorldSector& sector) {
    if (AnimatedObjectManager* objects = AnimatedObjectManager::Live()) objects->AddSector(&sector);
}

void SectorServices::RemoveSector(WorldSector& sector) {
    if (AnimatedObjectManager* objects = AnimatedObjectManager::Live()) objects->RemoveSector(&sector);
}

int32_t SectorServices::AnimatedDescMode(uint16_t handle) {
    const AnimatedObjectManager* objects = AnimatedObjectManager::Live();
    return objects ? objects->DescriptionMode(handle) : -1;
}
