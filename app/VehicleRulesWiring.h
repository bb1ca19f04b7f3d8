#pragma once
// The vehicles' rules as the running game answers them: the options the run plays with (the
// replay buffer's copy of the gameplay options: the invincibility cheat, hinged parts) and the
// level set-up's game mode. The start-up makes it the rules every vehicle core starts with.
#include "vehicles/VehicleServices.h"

class GameVehicleRules : public VehicleRules {
public:
    // On while the run's options have it on; without a replay buffer the new profile's default.
    bool FullJointPhysics() override;
    bool InvincibilityCheat() override;
    bool IsMode24() override;
    bool IsMode71To76() override;
    bool IsMode14() override;

    // The one rules object; it reads the services in their slots, so it outlives every level.
    static GameVehicleRules& Shared();
    // Every core made from now on starts with the shared rules; Uninstall hands them back to
    // none when they are still the shared ones.
    static void Install();
    static void Uninstall();
};
