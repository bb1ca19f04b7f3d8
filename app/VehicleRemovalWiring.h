#pragma once
// A vehicle going out of the vehicle manager, whoever removes it, as the running game passes it
// on: after the control state machines have let go of it (VehicleUseWiring, heard first), the
// player's cameras, the mission vehicles, the pursuit's unit cars and adopted units, the AI
// drivers' entries, traffic (its driven-car entry, its category or added handle with the driver
// it may have) and the collision registry let go of it,
// while it is still whole. Installed by GameBootstrap for the run.
#include "vehicles/VehicleManager.h"

class VehicleRemovalWiring : public VehicleRemovalListener {
public:
    void OnVehicleRemoving(VehicleEntityBase* vehicle) override;

    void Install();
    void Uninstall();
};
