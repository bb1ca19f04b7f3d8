#pragma once
// PositionalSoundTable (ServiceFactory LevelSoundManager146, slot 146): world sounds played at
// a point by an 8-bit key (shots, hits, script and character events). Each key has four
// variants taken in a fixed cycling order, a secondary sound and an echo that sounds 90 ticks
// later at the same place; sounds by object kind (0-63) take their own variant order; one 2D
// sound serves the pedestrian population. A sound may follow an object while it plays.
// Made, loaded and ticked by the level audio root; the callers reach it through its slot.
#include <cstddef>
#include <cstdint>

#include "audio/LevelSoundService.h"
#include "audio/SoundChannel.h"
#include "core/Vec4.h"

class PositionalSoundObject;
class SoundVoice;

namespace level_sound {

// Stored 2D record at the start of the positional section (then 5 bytes not read).
struct Positional2D {
    std::uint8_t bank;
    std::uint8_t sample;
    std::int8_t volume;  // percent
};

// Stored positional entry (40 bytes), from byte 8 of the positional section.
struct PositionalEntry {
    std::int8_t key;
    std::uint8_t bank;
    std::uint8_t samples[4];  // 255: missing
    std::int8_t volumes[4];   // percent
    std::uint8_t secondarySample;  // bit 7: none
    std::int8_t secondaryVolume;
    std::uint8_t echoSample;  // bit 7: none
    std::int8_t echoVolume;
    std::uint8_t unused[2];
    float pitches[4];
    float secondaryPitch;
    float echoPitch;
};
static_assert(sizeof(PositionalEntry) == 40);
static_assert(offsetof(PositionalEntry, samples) == 2 && offsetof(PositionalEntry, volumes) == 6 &&
              offsetof(PositionalEntry, secondarySample) == 10 && offsetof(PositionalEntry, echoSample) == 12 &&
              offsetof(PositionalEntry, pitches) == 16 && offsetof(PositionalEntry, secondaryPitch) == 32 &&
              offsetof(PositionalEntry, echoPitch) == 36);

// Stored object-kind entry (40 bytes).
struct ObjectKindEntry {
    std::uint64_t kindMask;  // bit n: object kind n
    float pitches[4];
    std::uint8_t samples[4];  // 255: missing
    std::int8_t volumes[4];   // percent
    std::uint8_t bank;
    std::uint8_t unused[7];
};
static_assert(sizeof(ObjectKindEntry) == 40);
static_assert(offsetof(ObjectKindEntry, pitches) == 8 && offsetof(ObjectKindEntry, samples) == 24 &&
              offsetof(ObjectKindEntry, volumes) == 28 && offsetof(ObjectKindEntry, bank) == 32);

}  // namespace level_sound

// The fixed order in which sounds take their four variants; the cursor starts again after the
// last entry.
class VariantCycle {
public:
    static constexpr int kLength = 20;
    static constexpr std::uint8_t kOrder[kLength] = {0, 1, 0, 3, 2, 1, 2, 2, 1, 3,
                                                     0, 1, 3, 0, 2, 1, 0, 2, 3, 1};
    // The next variant; a variant without a sample (255) falls back to variant 0.
    int Next(const std::uint8_t samples[4]);
    void Reset() { cursor_ = 0; }
    std::int32_t Cursor() const { return cursor_; }

private:
    std::int32_t cursor_ = 0;
};

class PositionalSoundTable : public LevelSoundService {
public:
    static constexpr int kEmitterCount = 24;
    static constexpr int kSecondaryChannels = 2;
    static constexpr int kKindChannels = 4;
    static constexpr int kEchoChannels = 3;
    static constexpr int kEchoRecords = 3;
    static constexpr std::int32_t kEchoDelay = 90;  // ticks
    static constexpr int kObjectKinds = 64;

    struct Emitter {
        SoundChannel channel;
        PositionalSoundObject* object = nullptr;  // null: a fixed point
    };
    struct EchoRecord {
        Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
        std::int32_t key = 0;
        std::int32_t countdown = 0;  // ticks; 0: free
    };

    PositionalSoundTable();
    ~PositionalSoundTable() override;

    virtual void PlayAt(const Vec4& position, std::int32_t key, PositionalSoundObject* object);
    virtual void PlaySecondaryAt(const Vec4& position, std::int32_t key);
    // kind 0-63; any other number matches nothing.
    virtual void PlayForKind(const Vec4& position, std::int32_t kind);
    virtual void Play2D();

    // Data already checked by the root (level_sound::Check); null: silent.
    void Load(const void* levelSoundData) override;
    // Every tick: tracked sounds follow their objects, echoes count down.
    void Update(const Vec4& listener, std::int32_t phase) override;
    void Stop() override { StopAll(); }
    void Shutdown() override;
    void StopAll();

    // Forgets the object in every emitter of every live table (the object is going away).
    static void ForgetEverywhere(const PositionalSoundObject* object);

    bool IsLoaded() const { return loaded_; }
    const Emitter& EmitterAt(int i) const { return emitters_[i]; }
    const SoundChannel& SecondaryChannel(int i) const { return secondary_[i]; }
    const SoundChannel& KindChannel(int i) const { return kinds_[i]; }
    const SoundChannel& EchoChannel(int i) const { return echoChannels_[i]; }
    const EchoRecord& Echo(int i) const { return echoes_[i]; }
    SoundVoice* Voice2D() const { return voice2d_; }
    const VariantCycle& PositionalCursor() const { return positionalCursor_; }
    const VariantCycle& KindCursor() const { return kindCursor_; }

private:
    bool FindEntry(std::int32_t key, level_sound::PositionalEntry* out) const;
    void Forget(const PositionalSoundObject* object);
    void PlayEcho(const EchoRecord& echo);

    bool loaded_ = false;
    const std::uint8_t* section_ = nullptr;  // the 2D record; entries from byte 8
    std::uint32_t entryCount_ = 0;
    const std::uint8_t* kindEntries_ = nullptr;
    std::uint32_t kindCount_ = 0;
    Emitter emitters_[kEmitterCount];
    SoundChannel secondary_[kSecondaryChannels];
    SoundChannel kinds_[kKindChannels];
    SoundChannel echoChannels_[kEchoChannels];
    SoundVoice* voice2d_ = nullptr;
    VariantCycle positionalCursor_;
    VariantCycle kindCursor_;
    const Vec4 still_{0.0f, 0.0f, 0.0f, 0.0f};
    EchoRecord echoes_[kEchoRecords];
    // Live tables, so a destroyed object can be forgotten by each.
    PositionalSoundTable* nextLive_ = nullptr;
    PositionalSoundTable* prevLive_ = nullptr;
};
