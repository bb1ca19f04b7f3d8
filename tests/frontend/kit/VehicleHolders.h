#pragma once
// What still holds a vehicle that has just gone out of play: the collision registry, the AI
// drivers' entries, traffic's drivers, the pursuit's unit cars and units, the player's machine.
#include <string>

#include "ai/AiDriverManagerService.h"
#include "ai/PursuitSystem.h"
#include "cameras/PlayerControlHook.h"
#include "session/AiDriverManager.h"
#include "session/CollisionRegistry.h"
#include "session/WorldSession.h"
#include "traffic/TrafficDriver.h"
#include "traffic/TrafficDriverPool.h"
#include "traffic/TrafficManager.h"
#include "vehicles/VehicleEntityBase.h"

namespace testkit {

// Whatever still holds the vehicle at that address, right after it went (nothing is made in
// between, so the address is no other vehicle's yet).
inline std::string HoldersOf(VehicleEntityBase* gone) {
    std::string held;
    if (CollisionRegistry* registry = CollisionRegistry::Instance())
        for (uint32_t i = 0; i < registry->Count(); ++i)
            if (registry->GetAt(i) == static_cast<PositionedObject*>(gone)) held += " collision registry;";
    if (AiDriverManagerService* drivers = AiDriverManagerService::Live())
        for (int32_t g = 0; g < AiDriverManagerService::kGroups; ++g)
            for (int32_t i = 0; i < drivers->GetVehicleCount(g); ++i)
                if (drivers->GetVehicle(i, g)->CurrentVehicle() == gone) held += " AI driver entry;";
    if (TrafficManager* traffic = TrafficManager::Live(); traffic && traffic->DriverPool())
        for (uint32_t i = 0; i < traffic->DriverPool()->Count(); ++i)
            if (traffic->DriverPool()->DriverAt(i)->GetHandle()->GetVehicle() == gone) held += " traffic driver;";
    if (PursuitSystem* pursuit = PursuitSystem::Live())
        for (int32_t s = 0; s < 2; ++s) {
            const PursuitSide& side = *pursuit->Side(s);
            for (int32_t i = 0; i < side.carCount; ++i)
                if (side.cars[i]->vehicle == gone) held += " unit car;";
            for (int32_t j = 0; j < side.UnitTotal(); ++j)
                if (side.UnitAt(j)->adopted == gone || side.UnitAt(j)->entry->vehicle == gone) held += " unit;";
        }
    if (PlayerControlHook* player = WorldSession::LivePlayer())
        if (CameraControlContext* context = player->GetControlContext(); context && context->GetVehicle() == gone)
            held += " the player's machine;";
    return held;
}

}  // namespace testkit
