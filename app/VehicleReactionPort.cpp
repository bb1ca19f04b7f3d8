#include "app/VehicleReactionPort.h"

#include "dynamics/DynamicsModelBase.h"
#include "vehicles/VehicleEntityBase.h"

namespace {
constexpr int32_t kNoRiderKind = 8;
}

// Every dynamics model the game creates derives from DynamicsModelBase (the vehicle manager's pools).
int32_t VehicleReactionPort::ControlKind(VehicleEntityBase* vehicle) {
    DynamicsModel* model = nullptr;
    vehicle->GetDynamics(&model);
    return model ? static_cast<DynamicsModelBase*>(model)->GetRiderState() : kNoRiderKind;
}

bool VehicleReactionPort::IsBusy(VehicleEntityBase* vehicle, int32_t) { return vehicle->IsWrecked(); }

bool VehicleReactionPort::IsYielding(VehicleEntityBase*) { return false; }
