#pragma once
// SoundEffectPlayer (ServiceFactory LevelSoundManager150, slot 150): the police radio. It plays
// the pursuit's radio messages (ids 1-20) one at a time on the engine's voice 0, and keeps one
// follow-up message that starts on the first phase-1 update after voice 0 has become free.
// Levels of the game modes without police, and levels without a radio section, stay silent.
#include <cstddef>
#include <cstdint>

#include "audio/LevelSoundService.h"

class SoundVoice;

namespace level_sound {

// Stored radio record of one city (26 bytes; Miami, Nice, Istanbul in that order).
struct RadioCityRecord {
    std::uint8_t firstBank;       // messages 1-5
    std::int8_t firstVolume;      // percent
    std::uint8_t firstSamples[5];
    std::uint8_t candidateBanks[3];  // messages 6-20: one chosen at load
    std::int8_t secondVolume;        // percent
    std::uint8_t secondSamples[15];
};
static_assert(sizeof(RadioCityRecord) == 26);
static_assert(offsetof(RadioCityRecord, candidateBanks) == 7 && offsetof(RadioCityRecord, secondVolume) == 10 &&
              offsetof(RadioCityRecord, secondSamples) == 11);

}  // namespace level_sound

class SoundEffectPlayer : public LevelSoundService {
public:
    static constexpr std::uint8_t kNone = 255;

    struct Message {
        std::uint8_t bank = kNone;
        std::uint8_t sample = kNone;
        float volume = 0.0f;
    };

    ~SoundEffectPlayer() override;

    // Data already checked by the root (level_sound::Check).
    void Load(const void* levelSoundData) override;
    // id 1-20; followUp 0: none.
    virtual void PlayById(std::int32_t id, std::int32_t followUp);
    // Phase 1 only: starts the pending follow-up once the radio is quiet.
    void Update(const Vec4& listener, std::int32_t phase) override;
    void Stop() override;
    void Shutdown() override;

    // Game modes whose levels have no radio.
    static bool IsSilentMode(std::int32_t gameMode);
    // The bank, sample and volume of a message; bank and sample 255, volume 0 for other ids.
    Message Lookup(std::int32_t id) const;

    bool IsLoaded() const { return loaded_; }
    bool HasRecord() const { return hasRecord_; }
    const level_sound::RadioCityRecord& Record() const { return record_; }
    SoundVoice* Voice() const { return voice_; }
    std::int32_t Pending() const { return pending_; }
    std::uint8_t BankB() const { return bankB_; }

private:
    bool Start(const Message& message);
    void ReleaseBanks();

    bool loaded_ = false;
    bool hasRecord_ = false;
    level_sound::RadioCityRecord record_{};
    SoundVoice* voice_ = nullptr;
    std::int32_t pending_ = 0;
    std::uint8_t bankB_ = kNone;
};
