#pragma once
// The sound ports the layers below audio declare, as the application installs them for the run:
// the vehicle sounds' session (the player's vehicle as the WorldSession reports it, and the
// RumbleEffects' pulse for the rumble surface), the water's ambience (the AmbienceLayer in slot
// 148: variant 2 over deep water, else 0, and the shore-wave level as its mix) and the
// semi-trailers' sound switch (the TrackedSoundSet in slot 142). Each call reads the live
// service; without one nothing happens.
#include <cstdint>

#include "audio/VehicleSoundSession.h"
#include "vehicles/SemiTrailer.h"
#include "world/WaterAmbience.h"

class SoundWiring : public VehicleSoundSession, public WaterAmbience, public TrailerSoundSwitch {
public:
    // VehicleSoundSession.
    VehicleEntityBase* PlayerVehicle() override;
    // RumbleEffects' one-argument start (its pulse) for player 0; the vehicle sounds ask for 0.
    void StartRumble(std::int32_t effect) override;
    // WaterAmbience.
    void SetShoreWaveLevel(float level) override;
    void SetWaterMode(int mode) override;
    // TrailerSoundSwitch.
    void SwitchBoundSound(VehicleEntityBase* object, int32_t on) override;

    void Install();
    void Uninstall();
};
