#pragma once
// CharacterVoiceManager (ServiceFactory LevelSoundManager143, slot 143): the voices and body
// sounds of characters, a few general and player sounds, and the event sound of the player's
// vehicle. Characters, pedestrians and AI behaviours ask it to play a voice line of a set for
// a character named by its 32-bit model key; a fixed table maps keys to voice ids and the
// level sound data's character section gives each voice id a bank and its samples. At level
// start the world session has it acquire the banks of the voices of the level's character
// models. Created, loaded and updated by the AudioRoot; main thread only.
#include <cstdint>

#include "audio/LevelSoundService.h"
#include "audio/SoundChannel.h"
#include "audio/SoundEmitter.h"
#include "core/Vec4.h"

class CharacterSoundSources;
class SoundCharacter;

namespace character_sound {

// Stored records of the character section (all bytes; volumes signed percent).
struct SectionHeader {
    std::uint32_t generalOffset;  // offsets from the start of the section
    std::uint32_t playerOffset;
    std::uint32_t vehicleCount, vehicleOffset;
    std::uint32_t voiceCount, voiceOffset;
};
static_assert(sizeof(SectionHeader) == 24);

struct GeneralRecord {
    std::uint8_t bank;
    std::uint8_t sampleA, sampleA2;
    std::int8_t volumeA;
    std::uint8_t sampleB;
    std::int8_t volumeB;
    std::uint8_t sampleC;
    std::int8_t volumeC;
    std::uint8_t sampleD[3];
    std::int8_t volumeD;
};
static_assert(sizeof(GeneralRecord) == 12);

struct PlayerRecord {
    std::uint8_t bank;
    std::uint8_t sample2d;
    std::int8_t volume2d;
    std::uint8_t sampleP;
    std::int8_t volumeP;
    std::uint8_t sampleQ;
    std::int8_t volumeQ;
};
static_assert(sizeof(PlayerRecord) == 7);

struct VehicleEntry {
    std::uint64_t modelMask;     // bit n = vehicle model bit n
    std::uint8_t samples[4];     // in the player record's bank
    std::int8_t volume;
    std::uint8_t unused[3];
};
static_assert(sizeof(VehicleEntry) == 16);

struct VoiceSet {
    std::uint8_t samples[3];
    std::int8_t volume;
};

struct VoiceEntry {
    std::uint8_t id;
    std::uint8_t bank;  // bit 7: none
    VoiceSet sets[4];
    std::uint8_t singleSample;
    std::int8_t singleVolume;
};
static_assert(sizeof(VoiceEntry) == 20);

}  // namespace character_sound

class CharacterVoiceManager : public LevelSoundService {
public:
    static constexpr int kFreeChannels = 6;
    static constexpr int kCharacterChannels = 6;
    static constexpr int kVehicleChannels = 2;
    static constexpr int kMaxLevelBanks = 32;
    // The two generic voices.
    static constexpr std::uint8_t kGenericVoice = 254;
    static constexpr std::uint8_t kClassifiedVoice = 255;

    struct CharacterChannel {
        SoundCharacter* character = nullptr;  // null: free
        SoundEmitter emitter;
        Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};  // the emitter's sources
        Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};
    };

    CharacterVoiceManager() = default;
    ~CharacterVoiceManager() override;
    CharacterVoiceManager(const CharacterVoiceManager&) = delete;
    CharacterVoiceManager& operator=(const CharacterVoiceManager&) = delete;

    // The level's source for characters, models and the player (process-wide; not owned;
    // null: none).
    static void SetSources(CharacterSoundSources* sources);
    static CharacterSoundSources* Sources();

    // Voice plays; each does nothing without its record or voice entry, or without an idle
    // channel. Variant sets draw GameRand() & 3; a draw of 3 plays nothing.
    void PlayVariantSet1At(const Vec4& position, std::uint32_t modelKey) { PlaySetAt(position, modelKey, 0); }
    void PlayVariantSet3At(const Vec4& position, std::uint32_t modelKey) { PlaySetAt(position, modelKey, 2); }
    void PlaySingleAt(const Vec4& position, std::uint32_t modelKey);
    // Follows the character while it plays; nothing while a channel already plays for it.
    void PlayVariantSet2For(SoundCharacter* character, std::uint32_t modelKey) { PlaySetFor(character, modelKey, 1); }
    void PlayVariantSet4For(SoundCharacter* character, std::uint32_t modelKey) { PlaySetFor(character, modelKey, 3); }
    // General sounds: A (which 0) or A' (which 1), B, C, and a random one of D.
    void PlayGeneralA(const Vec4& position, std::int32_t which);
    void PlayGeneralB(const Vec4& position);
    void PlayGeneralC(const Vec4& position);
    void PlayGeneralD(const Vec4& position);
    // Player sounds: the 2D sample and Q replace what the player channel plays. The game plays the
    // pick-up sound as the 2D sample, the locked door as P and the heal sound as Q.
    void PlayPlayer2D();
    void PlayPlayerP(const Vec4& position);
    void PlayPlayerQ(const Vec4& position);

    // Once per level (nothing while banks are held): acquires the bank of the voice of every
    // model of the level's character model set, at most 32, then runs the archive's update.
    void AcquireLevelBanks();
    // A character about to be destroyed: channels playing for it stop following it (its
    // voice plays out where it was).
    void ForgetCharacter(SoundCharacter* character);

    // Data already checked by the root (level_sound::Check); null: silent.
    void Load(const void* levelSoundData) override;
    void Update(const Vec4& listener, std::int32_t phase) override;
    void Stop() override { StopAll(); }
    void StopAll();
    // StopAll, then every acquired bank is released.
    void Shutdown() override;

    // The voice id of a model key: the fixed table (special ids 30-45 only when allowed,
    // else 254), 0x4AC19F80 by the city, others by the model's classification.
    std::uint8_t VoiceIdOf(std::uint32_t modelKey, bool specialAllowed) const;
    // The first voice entry with the key's voice id; false when none has it.
    bool FindVoice(std::uint32_t modelKey, bool specialAllowed, character_sound::VoiceEntry* out) const;
    // Special voices at level start: game modes 0, 4, 8, 9, 24 and any outside 1-31.
    static bool SpecialVoicesAllowed(std::int32_t gameMode);

    bool IsLoaded() const { return loaded_; }
    std::uint32_t VehicleEventFlags() const { return vehicleEventFlags_; }
    std::int32_t LevelBankCount() const { return levelBankCount_; }
    std::uint8_t LevelBank(int i) const { return levelBanks_[i]; }
    const SoundChannel& FreeChannel(int i) const { return freeChannels_[i]; }
    const SoundChannel& VehicleChannel(int i) const { return vehicleChannels_[i]; }
    const SoundChannel& PlayerChannel() const { return playerChannel_; }
    const CharacterChannel& CharacterChannelAt(int i) const { return characterChannels_[i]; }

private:
    void PlaySetAt(const Vec4& position, std::uint32_t modelKey, int set);
    void PlaySetFor(SoundCharacter* character, std::uint32_t modelKey, int set);
    // The first idle free channel; null when none is idle.
    SoundChannel* IdleFreeChannel();
    void PlayOnFree(int bank, int sample, std::int8_t volume, const Vec4& position);
    bool General(character_sound::GeneralRecord* out) const;
    bool Player(character_sound::PlayerRecord* out) const;
    void RefreshCharacterChannel(CharacterChannel& channel);
    void PlayVehicleEvent();
    void ReleaseLevelBanks();
    void ForgetRecords();

    bool loaded_ = false;
    const std::uint8_t* general_ = nullptr;
    const std::uint8_t* voices_ = nullptr;
    const std::uint8_t* player_ = nullptr;
    const std::uint8_t* vehicles_ = nullptr;
    std::uint32_t voiceCount_ = 0;
    std::uint32_t vehicleCount_ = 0;
    SoundChannel vehicleChannels_[kVehicleChannels];
    SoundChannel playerChannel_;
    SoundChannel freeChannels_[kFreeChannels];
    CharacterChannel characterChannels_[kCharacterChannels];
    std::uint32_t vehicleEventFlags_ = 0;
    std::uint8_t levelBanks_[kMaxLevelBanks] = {};
    std::int32_t levelBankCount_ = 0;
};
