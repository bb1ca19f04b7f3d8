#pragma once
// What the vehicle sounds need of the game session: the vehicle the player drives
// (WorldSession) and the controller rumble (RumbleEffects). The application installs the
// session's answer; without one there is no player vehicle and no rumble.
#include <cstdint>

class VehicleEntityBase;

class VehicleSoundSession {
public:
    virtual ~VehicleSoundSession() = default;
    // The player's current vehicle, null on foot or without a player.
    virtual VehicleEntityBase* PlayerVehicle() = 0;
    // Starts controller rumble effect n.
    virtual void StartRumble(std::int32_t effect) = 0;

    // Not owned; null removes it.
    static void Install(VehicleSoundSession* session);
    static VehicleSoundSession* Installed();
};
