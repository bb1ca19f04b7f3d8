#pragma once
// AmbienceLayer (ServiceFactory LevelSoundManager148, slot 148): the city ambience of a level,
// two 2D loops cross-faded by a mix the water system sets (0: the main loop alone, 1: the
// second loop alone), with a dry and a rain record chosen by the level's weather, and thunder
// when the lightning asks. The record's bank is acquired by a TaskList task after the load.
// Loops start on the first phase-0 update and after every stop.
#include <cstddef>
#include <cstdint>

#include "audio/LevelSoundService.h"
#include "audio/VolumeRamp.h"
#include "core/TaskList.h"

class SoundVoice;

namespace level_sound {

// Stored ambience record (7 bytes): dry at 0, rain at 7 of the section.
struct AmbienceRecord {
    std::uint8_t bank;
    std::uint8_t mainSamples[3];  // per variant 0-2
    std::int8_t mainVolume;       // percent
    std::uint8_t secondSample;
    std::int8_t secondVolume;  // percent
};
static_assert(sizeof(AmbienceRecord) == 7);

// Stored ambience section (16 bytes).
struct AmbienceSection {
    AmbienceRecord dry;
    AmbienceRecord rain;
    std::uint8_t thunderSample;
    std::int8_t thunderVolume;  // percent
};
static_assert(sizeof(AmbienceSection) == 16);
static_assert(offsetof(AmbienceSection, rain) == 7 && offsetof(AmbienceSection, thunderSample) == 14);

}  // namespace level_sound

class AmbienceLayer : public LevelSoundService, public DeferredTask {
public:
    static constexpr float kRampStep = 0.01f;
    static constexpr std::int32_t kVariants = 3;
    static constexpr std::int32_t kRainWeather = 2;

    ~AmbienceLayer() override;

    // Data already checked by the root (level_sound::Check); null or no section: silent.
    void Load(const void* levelSoundData) override;
    // Chooses the dry or rain record by the level's weather and acquires its bank.
    bool Run() override;
    // 0, 1 or 2 (the water system); other values are ignored.
    virtual void SetVariant(std::int32_t variant);
    // 0..1, clamped; a value that is not a number is ignored.
    virtual void SetMix(float mix);
    virtual void PlayThunder();
    // Phase 0 only.
    void Update(const Vec4& listener, std::int32_t phase) override;
    // Releases both loops; they start again on the next update.
    void Stop() override;
    void Shutdown() override;

    const level_sound::AmbienceRecord* Record() const { return record_ ? &selected_ : nullptr; }
    bool IsRain() const { return record_ && rain_; }
    SoundVoice* LoopA() const { return loopA_; }
    SoundVoice* LoopB() const { return loopB_; }
    SoundVoice* Thunder() const { return thunder_; }
    std::int32_t Variant() const { return variant_; }
    std::int32_t RequestedVariant() const { return requested_; }
    float Mix() const { return mix_; }
    bool IsStarted() const { return started_ != 0; }
    const VolumeRamp& RampA() const { return rampA_; }
    const VolumeRamp& RampB() const { return rampB_; }

private:
    void StartLoop(SoundVoice** slot, std::uint8_t sample, float volume);
    void ReleaseLoops();

    level_sound::AmbienceSection section_{};
    bool hasSection_ = false;
    bool record_ = false;  // a record has been selected
    bool rain_ = false;
    level_sound::AmbienceRecord selected_{};
    SoundVoice* loopA_ = nullptr;
    SoundVoice* loopB_ = nullptr;
    SoundVoice* thunder_ = nullptr;
    std::int32_t variant_ = 0;
    std::int32_t requested_ = 0;
    float mix_ = 0.0f;
    std::uint8_t started_ = 0;
    VolumeRamp rampA_;
    VolumeRamp rampB_;
};
