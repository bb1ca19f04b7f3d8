/*
 * Plays a level's ambience in stages. Load copies the section out of the level data and queues a
 * task; Run later picks the record and takes a reference on its bank; phase-0 updates then start
 * the loops and move their volumes along ramps. Until Run has set record_, Update and PlayThunder
 * do nothing. SetVariant and SetMix only store wishes that the next phase-0 update carries out.
 */
#include "audio/AmbienceLayer.h"

#include <cmath>
#include <cstring>

#include "audio/LevelSoundData.h"
#include "audio/SoundBankArchive.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "world/LevelSetupQueries.h"

VELKOR_REGISTER_SERVICE(LevelSoundManager148, CreateOnHeap<AmbienceLayer>);

namespace {

float AmbienceLayerPercent(std::int8_t volume) { return static_cast<float>(volume) * 0.01f; }

// Values from 128 up have the top bit set and name no bank, so no reference is taken or given back
// for them.
bool IsBank(std::uint8_t bank) { return (bank & 0x80) == 0; }

SoundBankArchive* Archive() { return ServiceTable::Get<SoundBankArchive>(ServiceId::SoundBankArchive); }

// A 2D voice at pitch 1.0 into the slot, cleared when the voice is released.
void Start2D(SoundVoice** slot, std::uint8_t bank, std::uint8_t sample, float volume) {
    SoundEngine* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    if (!engine) return;
    *slot = engine->PlaySample(bank, sample);
    // A failed start leaves the slot null. The callback is set before Play and writes to the
    // slot's address later, so a slot must live as long as its voice.
    if (!*slot) return;
    (*slot)->SetCompletionCallback(&ClearVoiceOnRelease, slot);
    (*slot)->Play(1.0f, volume);
}

void Release(SoundVoice* voice) {
    if (voice) voice->Release();
}

}  // namespace

// The task list and the voices' callbacks point into this object, so all of them have to let go
// before its memory does. Thunder is released only here; Stop and Shutdown let it play out.
AmbienceLayer::~AmbienceLayer() {
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    ReleaseLoops();
    Release(thunder_);
}

// Shutdown comes first because it still needs the old record to give its bank back.
void AmbienceLayer::Load(const void* levelSoundData) {
    Shutdown();
    const level_sound::Header* header = levelSoundData ? level_sound::HeaderOf(levelSoundData) : nullptr;
    if (header && header->ambienceOffset != 0) {
        std::memcpy(&section_, static_cast<const std::uint8_t*>(levelSoundData) + header->ambienceOffset,
                    sizeof section_);
        hasSection_ = true;
        if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) {
            tasks->Cancel(this);
            tasks->AddTask(this);
        }
    }
    // A variant or mix set before the load is forgotten.
    variant_ = requested_ = 0;
    mix_ = 0.0f;
    // Clear, so the loops start on the first phase-0 update.
    started_ = 0;
    rampA_ = VolumeRamp{0.0f, 0.0f, kRampStep, kRampStep};
    rampB_ = VolumeRamp{0.0f, 0.0f, kRampStep, kRampStep};
}

// Returning true ends the task, even with nothing to do. The weather is read only here, so a later
// change does not switch records until another load.
bool AmbienceLayer::Run() {
    if (!hasSection_) return true;
    LevelSetupQueries* setup = LevelSetupQueries::Live();
    rain_ = setup && setup->GetWeather() == kRainWeather;
    selected_ = rain_ ? section_.rain : section_.dry;
    record_ = true;
    if (IsBank(selected_.bank)) {
        if (SoundBankArchive* archive = Archive()) archive->AddRef(selected_.bank);
    }
    return true;
}

void AmbienceLayer::SetVariant(std::int32_t variant) {
    if (variant >= 0 && variant < kVariants) requested_ = variant;
}

void AmbienceLayer::SetMix(float mix) {
    // A NaN fails both comparisons below and would pass through the clamp into the ramp targets.
    if (std::isnan(mix)) return;
    mix_ = mix < 0.0f ? 0.0f : mix > 1.0f ? 1.0f : mix;
}

// One thunder at a time: the release callback empties the slot and so permits the next.
void AmbienceLayer::PlayThunder() {
    if (thunder_ || !record_) return;
    Start2D(&thunder_, selected_.bank, section_.thunderSample, AmbienceLayerPercent(section_.thunderVolume));
}

void AmbienceLayer::StartLoop(SoundVoice** slot, std::uint8_t sample, float volume) {
    Release(*slot);
    Start2D(slot, selected_.bank, sample, volume);
}

void AmbienceLayer::Update(const Vec4& listener, std::int32_t phase) {
    (void)listener;
    if (phase != 0 || !record_) return;
    // Loop A's starting volume is replaced further down in the same update by the ramp's value:
    // one rising from 0 after a load, or the level it had reached before a Stop.
    if (!started_) {
        StartLoop(&loopA_, selected_.mainSamples[variant_], AmbienceLayerPercent(selected_.mainVolume));
        StartLoop(&loopB_, selected_.secondSample, 0.0f);
        started_ = 1;
    }
    // With main volume 80, second volume 60 and mix 0.25, the targets are 0.8 x 0.75 = 0.6 and 0.6
    // x 0.25 = 0.15.
    rampA_.target = AmbienceLayerPercent(selected_.mainVolume) * (1.0f - mix_);
    rampB_.target = AmbienceLayerPercent(selected_.secondVolume) * mix_;
    rampA_.Step();
    rampB_.Step();
    if (loopA_) {
        if (requested_ != variant_) {
            variant_ = requested_;
            StartLoop(&loopA_, selected_.mainSamples[variant_], 0.0f);
        }
        // Tested again because the restart above can fail and leave the slot null.
        if (loopA_) loopA_->SetVolume(rampA_.value);
    }
    if (loopB_) loopB_->SetVolume(rampB_.value);
}

void AmbienceLayer::ReleaseLoops() {
    Release(loopA_);
    Release(loopB_);
}

void AmbienceLayer::Stop() {
    ReleaseLoops();
    started_ = 0;
}

// The loops go before the bank they play from, and record_ is cleared last because it tells
// whether there is a bank to give back.
void AmbienceLayer::Shutdown() {
    if (TaskList* tasks = ServiceTable::Get<TaskList>(ServiceId::TaskList)) tasks->Cancel(this);
    ReleaseLoops();
    if (record_ && IsBank(selected_.bank)) {
        if (SoundBankArchive* archive = Archive()) archive->Release(selected_.bank);
    }
    record_ = false;
    hasSection_ = false;
}
