#pragma once
// What the HUD asks of the running game beside the services it finds in their slots: the world
// session's view mode and player camera, and the pursuit system's heat. app/ installs the
// answers; without them (or without a pursuit system) the heat reads 0, no view mode is current
// and there is no player camera, so no heat-driven markers are drawn.
#include <cstdint>

#include "core/Matrix.h"

// The player as the overlay reads it once per refresh (the session's player object).
struct HudPlayerState {
    bool hasVehicle = false;
    const void* vehicleKey = nullptr;  // what the pursuit system knows the vehicle by
    // The vehicle's status interface: a code, two values and a finished flag.
    bool hasStatus = false;
    int32_t statusCode = -1;
    int32_t statusValue1 = 0;
    int32_t statusValue2 = 0;
    bool finished = false;
    float health = 1.0f;  // 0..1
    // The speed source: speed in metres per second and the gauge value.
    bool hasSpeedSource = false;
    float speed = 0.0f;
    float gauge = 0.0f;
};

class HudWorldPort {
public:
    virtual ~HudWorldPort() = default;
    // Whether the world session's current view mode is mode.
    virtual bool IsViewMode(int32_t mode) {
        (void)mode;
        return false;
    }
    // The player's view matrix (rows side, up, backward, position); false without one.
    virtual bool PlayerCamera(Mat44* out) {
        (void)out;
        return false;
    }
    // The pursuit system's police heat of the entity known by key.
    virtual float PoliceHeat(const void* key) {
        (void)key;
        return 0.0f;
    }
    // The pursuit system's value for the player and a side (0, 1).
    virtual float PlayerSideHeat(int32_t side) {
        (void)side;
        return 0.0f;
    }

    // The installed answers (defaults when none). Not owned; null restores the defaults.
    static HudWorldPort& Installed();
    static void Install(HudWorldPort* port);
};
