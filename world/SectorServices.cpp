#include "world/SectorServices.h"

#include "core/Factory.h"
#include "world/StreamScheduler.h"

void SectorServices::InteriorFlags(bool* interiorActive, bool* companionLoaded) {
    *interiorActive = *companionLoaded = false;
    if (auto* scheduler = static_cast<StreamScheduler*>(ServiceTable::Get(ServiceId::StreamScheduler)))
        scheduler->InteriorFlags(interiorActive, companionLoaded);
}
