#pragma once
// The character sounds' sources as audio answers them itself (audio lies above characters and
// the session): the pedestrian population's model classification, the level's character model
// set, and the world session's player vehicle. Installed at start-up; a kit may install its own
// through CharacterVoiceManager::SetSources and give it back with InstallLevelCharacterSources.
// Characters reach the voices wrapped as SoundCharacters. Main thread only.
#include <cstdint>

#include "audio/CharacterSoundSources.h"

class Character;

class LevelCharacterSources : public CharacterSoundSources {
public:
    std::uint32_t ClassifyModel(std::uint32_t modelKey) override;
    std::int32_t CharacterModelCount() override;
    std::uint32_t CharacterModelKey(std::int32_t index) override;
    // The vehicle the session's player character sits in; null on foot or without a session.
    SoundVehicle* PlayerVehicle() override;
    bool VehicleEventsHeld() override { return false; }
};

void InstallLevelCharacterSources();

// The character as its voice follows it; one wrapper per character (at most 64 live at once,
// the population's size). Null for a null character.
SoundCharacter* SoundCharacterOf(Character* character);
// The wrapper of a character that is gone is given back.
void ForgetSoundCharacter(Character* character);
