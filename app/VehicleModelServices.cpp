/*
 * Feeds a vehicle manager's model rotation with level data and holds the bank and host pointers it
 * starts from. The level set-up is looked up afresh for each question, so no pointer to it
 * outlives a level, and the base class answers while there is none. Install must run before a
 * vehicle manager is made, because the manager reads the installed pair in its constructor.
 */
#include "app/VehicleModelServices.h"


#include "core/Factory.h"
#include "session/WorldRoot.h"
#include "traffic/TrafficAccess.h"
#include "world/DebrisManager.h"
#include "world/LevelSetup.h"
#include "world/ModelBank.h"

namespace {

LevelSetup* Level() { return ServiceTable::Get<LevelSetup>(ServiceId::LevelSetup); }

VehicleModelServices g_installed;

}  // namespace

ModelBankPort SlotModelBankPort::Port() { return ModelBankPort(ServiceTable::Get<ModelBank>(ServiceId::ModelBank)); }

int32_t LevelRotationHost::RotatingModelCount() {
    LevelSetup* level = Level();
    return level != nullptr ? level->RotatingModelCount() : RotationHost::RotatingModelCount();
}

int32_t LevelRotationHost::MissionModelCount() {
    LevelSetup* level = Level();
    return level != nullptr ? level->MissionModelCount() : RotationHost::MissionModelCount();
}

int32_t LevelRotationHost::MissionModel(int32_t i) {
    LevelSetup* level = Level();
    return level != nullptr ? level->MissionModel(i) : RotationHost::MissionModel(i);
}

bool LevelRotationHost::IsMissionModel(int32_t model) {
    LevelSetup* level = Level();
    return level != nullptr ? level->IsMissionModel(model) : RotationHost::IsMissionModel(model);
}

bool LevelRotationHost::IsMission24Or180() {
    LevelSetup* level = Level();
    return level != nullptr ? level->IsMission24Or180() : RotationHost::IsMission24Or180();
}

bool LevelRotationHost::WorldRunning() { return WorldRoot::IsRunning(); }

int32_t LevelRotationHost::TrafficBoatCandidates() { return static_cast<int32_t>(TrafficGetSpawnTypeCount(24)); }

// The leading :: selects the free traffic function; a plain call would find this method first and
// recurse without end.
bool LevelRotationHost::TrafficDespawnFarthest() { return ::TrafficDespawnFarthest(); }

void LevelRotationHost::RemoveVehiclePartsOfContainer(int32_t container) {
    if (auto* debris = ServiceTable::Get<DebrisManager>(ServiceId::DebrisManager))
        debris->RemoveVehiclePartsOfContainer(container);
}

// Just the two pointers are copied, so the caller keeps ownership of both objects.
void VehicleModelServices::Install(const VehicleModelServices& services) { g_installed = services; }

const VehicleModelServices& VehicleModelServices::Installed() { return g_installed; }
