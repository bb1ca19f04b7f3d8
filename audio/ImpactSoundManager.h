#pragma once
// ImpactSoundManager (ServiceFactory LevelSoundManager145, slot 145): one-shot impact sounds
// and sustained contact (scrape) sounds, chosen by the pair of surface materials in contact.
// The world's contact handling reports contacts through ImpactSoundSink; while it exists the
// manager is the world manager's impact sink. Created, loaded and ticked by the AudioRoot;
// main thread only.
#include <cstdint>

#include "audio/LevelSoundService.h"
#include "audio/SoundChannel.h"
#include "core/Vec4.h"
#include "world/ImpactSoundSink.h"

namespace impact_sound {

// Stored entries of the level sound data (volumes signed percent).
struct ImpactEntry {
    std::uint64_t maskA, maskB;  // bit n = material n
    float pitch;                 // its bit pattern's low four bits add to the cool-down
    std::int32_t maxStrength;
    std::uint8_t bank, sample;
    std::int8_t volume;
    std::uint8_t unused;
    std::int32_t minStrength;
};
static_assert(sizeof(ImpactEntry) == 32);

struct ContactEntry {
    std::uint64_t maskA, maskB;
    float pitch;
    float minValue, maxValue;  // both exclusive
    std::uint8_t bank, sample;
    std::int8_t volume;
    std::uint8_t unused[9];
};
static_assert(sizeof(ContactEntry) == 40);

// True when the masks hold the material pair in either order; materials outside 0-63 match
// nothing.
bool HoldsPair(std::uint64_t maskA, std::uint64_t maskB, std::int32_t a, std::int32_t b);

}  // namespace impact_sound

class ImpactSoundManager : public LevelSoundService, public ImpactSoundSink {
public:
    static constexpr int kChannels = 6;
    static constexpr int kContactRecords = 3;
    // Updates a contact keeps playing after its last report.
    static constexpr std::int32_t kContactTicks = 10;
    static constexpr float kVolumeStep = 0.01f;
    // A report nearer than this to a playing contact continues it.
    static constexpr float kSameContactDistance = 1.0f;

    struct ContactRecord {
        SoundChannel channel;
        Vec4 position{0.0f, 0.0f, 0.0f, 0.0f};
        std::int32_t entry = -1;  // index of the contact entry it plays
        std::int32_t countdown = 0;
        float volume = 0.0f;
        float target = 0.0f;
        float stepUp = kVolumeStep;
        float stepDown = kVolumeStep;
    };

    ImpactSoundManager();
    ~ImpactSoundManager() override;
    ImpactSoundManager(const ImpactSoundManager&) = delete;
    ImpactSoundManager& operator=(const ImpactSoundManager&) = delete;

    // The contact value of the report is its steepness.
    void OnImpact(const ImpactRecord& report) override;

    // Data already checked by the root (level_sound::Check); null: silent.
    void Load(const void* levelSoundData) override;
    // Every tick: the contact records, then the cool-down.
    void Update(const Vec4& listener, std::int32_t phase) override;
    void Stop() override { StopAll(); }
    // Releases the contact sounds.
    void StopAll();
    void Shutdown() override;

    // The target volume of a contact: min(max(|impact| - 5, 0) x 0.002, 1) x the entry's volume.
    static float ContactVolume(const Vec4& impact, std::int8_t volumePercent);
    // 4 + the low four bits of the pitch's bit pattern.
    static std::int32_t CoolDownFor(float pitch);

    bool IsLoaded() const { return loaded_; }
    std::int32_t CoolDown() const { return coolDown_; }
    const SoundChannel& Channel(int i) const { return channels_[i]; }
    const ContactRecord& Contact(int i) const { return contacts_[i]; }

private:
    void PlayImpact(const ImpactRecord& report);
    void PlayContact(const ImpactRecord& report);
    impact_sound::ImpactEntry ImpactAt(std::uint32_t i) const;
    impact_sound::ContactEntry ContactAt(std::uint32_t i) const;

    bool loaded_ = false;
    std::uint32_t impactCount_ = 0;
    const std::uint8_t* impacts_ = nullptr;
    std::uint32_t contactCount_ = 0;
    const std::uint8_t* contactEntries_ = nullptr;
    SoundChannel channels_[kChannels];
    ContactRecord contacts_[kContactRecords];
    std::int32_t coolDown_ = 0;
};
