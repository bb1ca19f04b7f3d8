#pragma once
// How the script reaches the vehicles and bodies behind mission actors: the actor's entity
// (interface 0), that entity's vehicle access (12), the vehicle's dynamics body. A null anywhere
// answers null, and callers skip the step.
#include "dynamics/DynamicsModel.h"
#include "session/MissionEntityTemplate.h"
#include "session/MissionVehicle.h"
#include "vehicles/VehicleEntityBase.h"

inline MissionEntity* ActorEntity(MissionEntityTemplate* actor) {
    return actor ? static_cast<MissionEntity*>(actor->GetInterface(InterfaceKind::kEntity)) : nullptr;
}

inline VehicleEntityBase* ActorVehicle(MissionEntityTemplate* actor) {
    MissionEntity* entity = ActorEntity(actor);
    auto* access = entity ? QueryInterface<VehicleControlInterface>(entity) : nullptr;
    return access ? access->GetVehicle() : nullptr;
}

inline PositionedObject* ActorMoving(MissionEntityTemplate* actor) { return QueryInterface<PositionedObject>(actor); }

inline PhysBody* VehiclePhysBody(VehicleEntityBase* vehicle) {
    if (!vehicle) return nullptr;
    DynamicsModel* model = nullptr;
    vehicle->GetDynamics(&model);
    return model ? model->GetPhysBody() : nullptr;
}
