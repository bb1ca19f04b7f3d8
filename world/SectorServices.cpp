#include "world/SectorServices.h"

#include "core/Factory.h"
#include "world/AnimatedObjectManager.h"
#include "world/StreamScheduler.h"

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
