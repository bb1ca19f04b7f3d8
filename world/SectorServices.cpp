#include "world/SectorServices.h"

#include "core/Factory.h"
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
