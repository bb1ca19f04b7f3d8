/*
 * Passes requests from the sound side on to services looked up afresh at each call, so a service
 * replaced between calls is picked up by itself. Install puts the one object in three global
 * slots, which keep its bare address. Uninstall therefore has to run before the object is
 * destroyed.
 */
#include "app/SoundWiring.h"

#include "audio/AmbienceLayer.h"
#include "audio/TrackedSoundSet.h"
#include "cameras/PlayerControlHook.h"
#include "core/Factory.h"
#include "session/RumbleEffects.h"
#include "session/WorldSession.h"

VehicleEntityBase* SoundWiring::PlayerVehicle() {
    PlayerControlHook* player = WorldSession::LivePlayer();
    CameraControlContext* context = player != nullptr ? player->GetControlContext() : nullptr;
    return context != nullptr ? context->GetVehicle() : nullptr;
}

void SoundWiring::StartRumble(std::int32_t effect) {
    (void)effect;
    // The 0 passed on is the player, so the effect number asked for has no influence on the pulse.
    if (RumbleEffects* rumble = ServiceTable::Get<RumbleEffects>(ServiceId::RumbleEffects)) rumble->PulseRumble(0);
}

void SoundWiring::SetShoreWaveLevel(float level) {
    if (auto* ambience = ServiceTable::Get<AmbienceLayer>(ServiceId::LevelSoundManager148)) ambience->SetMix(level);
}

void SoundWiring::SetWaterMode(int mode) {
    if (auto* ambience = ServiceTable::Get<AmbienceLayer>(ServiceId::LevelSoundManager148))
        ambience->SetVariant(mode);
}

void SoundWiring::SwitchBoundSound(VehicleEntityBase* object, int32_t on) {
    if (auto* sounds = ServiceTable::Get<TrackedSoundSet>(ServiceId::LevelSoundManager142))
        sounds->SwitchSound(object, on);
}

void SoundWiring::Install() {
    VehicleSoundSession::Install(this);
    WaterAmbience::Install(this);
    SetTrailerSoundSwitch(this);
}

void SoundWiring::Uninstall() {
    // Each slot is emptied only while it still holds this object, so a wiring installed later
    // keeps its place.
    if (VehicleSoundSession::Installed() == this) VehicleSoundSession::Install(nullptr);
    if (WaterAmbience::Installed() == this) WaterAmbience::Install(nullptr);
    if (GetTrailerSoundSwitch() == this) SetTrailerSoundSwitch(nullptr);
}
