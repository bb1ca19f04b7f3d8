#pragma once
// What the character sounds need of the layers below audio (characters, pedestrians, the
// character model set and the world session). Audio installs its own source at start-up
// (LevelCharacterSounds.h; CharacterVoiceManager::SetSources replaces it); characters and
// vehicles are handed over as the small interfaces below. Without a source there are no
// character models, every model classifies as 0 and the player has no vehicle.
#include <cstdint>

#include "core/Vec4.h"

// A character as its voice follows it: its position and velocity queries.
class SoundCharacter {
public:
    virtual ~SoundCharacter() = default;
    virtual Vec4 GetPosition() = 0;
    virtual Vec4 GetVelocity() = 0;
};

// The player's vehicle as its event sounds see it.
class SoundVehicle {
public:
    virtual ~SoundVehicle() = default;
    // 2, 3 and 4 play the vehicle event sound.
    virtual std::int32_t SoundState() = 0;
    // The vehicle model's bit (0-63) in the vehicle entries' model masks.
    virtual std::int32_t ModelBit() = 0;
    // Sound-event flags; bit 0 asks for the event sound.
    virtual std::uint32_t SoundEventFlags() = 0;
    virtual Vec4 GetPosition() = 0;
    virtual Vec4 GetVelocity() = 0;
};

class CharacterSoundSources {
public:
    virtual ~CharacterSoundSources() = default;
    // The pedestrian population's classification of a character model key; bit 1 (value 2)
    // selects the generic voice 255, otherwise 254.
    virtual std::uint32_t ClassifyModel(std::uint32_t modelKey) = 0;
    // The level's character model set: entry count and each entry's model key.
    virtual std::int32_t CharacterModelCount() = 0;
    virtual std::uint32_t CharacterModelKey(std::int32_t index) = 0;
    // The vehicle the player is in, as the world session reports it; null on foot or with no
    // player.
    virtual SoundVehicle* PlayerVehicle() = 0;
    // The player's control object flag: while set, vehicle event flags are not gathered.
    virtual bool VehicleEventsHeld() = 0;
};
