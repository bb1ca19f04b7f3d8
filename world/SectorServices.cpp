/*
 * Forwards sector requests to whichever world services are live at the moment of the call. No
 * service pointer is kept, so a service may come or go between calls; an absent one gives a
 * neutral answer or no action. The only state is room_, the matrix that RoomTransform hands out.
 */
#include "world/SectorServices.h"

#include "core/Factory.h"
#include "render/SceneRenderer.h"
#include "world/AnimatedObjectManager.h"
#include "world/DamageableParts.h"
#include "world/DebrisManager.h"
#include "world/InteriorLighting.h"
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

// Both flags are cleared first, so they read false when no scheduler is there to fill them.
void SectorServices::InteriorFlags(bool* interiorActive, bool* companionLoaded) {
    *interiorActive = *companionLoaded = false;
    if (auto* scheduler = static_cast<StreamScheduler*>(ServiceTable::Get(ServiceId::StreamScheduler)))
        scheduler->InteriorFlags(interiorActive, companionLoaded);
}

// Nothing is queued: a sector added while no manager is live is not passed on later.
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

bool SectorServices::LightInstance(ExtendedInstance& instance, float* weight) {
    // Set before the lookup, so the caller gets a defined weight even without a lighting service.
    if (weight) *weight = 0.0f;
    auto* lighting = ServiceTable::Get<InteriorLighting>(ServiceId::InteriorLighting);
    InteriorLight light;
    if (lighting == nullptr || !lighting->LightInstance(instance.instance, &light, weight)) return false;
    // The colour block is written only after success; a false answer leaves the instance's old
    // colours in place.
    instance.colours.rows[0] = light.ambient;
    instance.colours.rows[1] = light.direction;
    instance.colours.rows[2] = light.colour;
    instance.colours.extra = light.day;
    return true;
}

const Mat44* SectorServices::RoomTransform(int32_t room) {
    const auto* lighting = ServiceTable::Get<InteriorLighting>(ServiceId::InteriorLighting);
    const float* record = lighting != nullptr ? lighting->RoomTransform(room) : nullptr;
    if (record == nullptr) return nullptr;
    // The 16 floats are copied row by row into the one shared matrix, so a caller needing two
    // rooms at once must copy the first result.
    for (int row = 0; row < 4; ++row)
        room_.SetRow(row, Vec4(record[4 * row], record[4 * row + 1], record[4 * row + 2], record[4 * row + 3]));
    return &room_;
}
