/*
 * Picks a reverb preset and level for the listener's place and passes them to the sound engine.
 * Load reads the level's default and applies it at once; Update starts from that default on phase
 * 0, lets the entered interior override it, and calls Apply only when the result differs from what
 * was last applied.
 */
#include "audio/ReverbSelector.h"

#include <cmath>
#include <cstring>

#include "audio/LevelSoundData.h"
#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "world/StreamScheduler.h"
#include "world/WorldManager.h"

VELKOR_REGISTER_SERVICE(LevelSoundManager149, CreateOnHeap<ReverbSelector>);

namespace {

class WorldInterior : public ListenerInterior {
public:
    std::int32_t EnteredInterior() override {
        auto* scheduler = ServiceTable::Get<StreamScheduler>(ServiceId::StreamScheduler);
        // Without a scheduler the answer is 0, no interior, so the default stays.
        return scheduler ? scheduler->ActiveInteriorType() : 0;
    }
    bool InsideZone(const Vec4& point) override {
        auto* world = ServiceTable::Get<WorldManager>(ServiceId::WorldManager);
        return world && world->IsInInterior(point);
    }
};

SoundEngine* Engine() { return ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine); }

}  // namespace

void ReverbSelector::Load(const void* levelSoundData) {
    defaultPreset_ = kOff;
    defaultLevel_ = 0.0f;
    if (levelSoundData) {
        const level_sound::Header* header = level_sound::HeaderOf(levelSoundData);
        level_sound::ReverbSection section;
        std::memcpy(&section, static_cast<const std::uint8_t*>(levelSoundData) + header->reverbOffset, sizeof section);
        defaultPreset_ = section.preset;
        defaultLevel_ = section.level;
    }
    Apply(defaultPreset_, defaultLevel_);
}

void ReverbSelector::ChooseForInterior(std::int32_t interior, std::int32_t* preset, float* level) {
    switch (interior) {
        case 4: case 7: case 9: case 10: case 12: case 13: case 16: case 18: case 25: case 31:
            *preset = 0;
            *level = 1.0f;
            return;
        case 14: case 17: case 22: case 23: case 28:
            *preset = 12;
            *level = 1.0f;
            return;
        case 20: case 29:
            *preset = 1;
            *level = 1.0f;
            return;
        case 27:
            *preset = 14;
            *level = 1.0f;
            return;
        // Leaves both outputs alone, so the caller must fill them with the default first, as
        // Update does.
        case 26: case 30:
            return;
        default:
            *preset = 11;
            *level = 1.0f;
            return;
    }
}

void ReverbSelector::Update(const Vec4& listener, std::int32_t phase) {
    if (phase != 0) return;
    std::int32_t preset = defaultPreset_;
    float level = defaultLevel_;
    static WorldInterior world;
    ListenerInterior* source = source_ ? source_ : &world;
    const std::int32_t interior = source->EnteredInterior();
    // The range test matters because ChooseForInterior would give 0 or 33 preset 11 through its
    // default case. The zone test covers a listener who is outside although an interior is
    // entered. Interior 14 inside a zone gives preset 12 at level 1.
    if (interior >= 1 && interior <= 32 && source->InsideZone(listener)) ChooseForInterior(interior, &preset, &level);
    // Small level differences, such as 0.5 against 0.5005, are not sent.
    if (preset != appliedPreset_ || std::fabs(level - appliedLevel_) > 0.001f) Apply(preset, level);
}

void ReverbSelector::Apply(std::int32_t preset, float level) {
    appliedPreset_ = preset;
    appliedLevel_ = level;
    if (SoundEngine* engine = Engine()) engine->SetReverb(preset, level);
}

void ReverbSelector::Stop() {
    if (SoundEngine* engine = Engine()) engine->SetReverb(kOff, 0.0f);
}
