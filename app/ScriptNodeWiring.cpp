#include "app/ScriptNodeWiring.h"

#include "audio/MusicManager.h"
#include "core/Factory.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"
#include "characters/PedPopulation.h"
#include "frontend/GameOptions.h"
#include "input/ReplayBuffer.h"
#include "traffic/TrafficAccess.h"

namespace {

SoundEngine* WiringSound() { return ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine); }
GameOptions* WiringOptions() { return ServiceTable::Get<GameOptions>(ServiceId::GameOptions); }
// What a mission sees of the options: the replay's snapshot while one exists (a replay plays
// with the options it was recorded with), else the live block.
const GameplayOptions* WiringSnapshot() {
    if (auto* replay = ServiceTable::Get<ReplayBuffer>(ServiceId::ReplayBuffer))
        if (const GameplayOptions* options = replay->GetOptions()) return options;
    GameOptions* options = WiringOptions();
    return options ? options->GetGameplayOptions() : nullptr;
}

PedPopulation* WiringPedestrians() { return ServiceTable::Get<PedPopulation>(ServiceId::PedPopulation); }

}  // namespace

int32_t ScriptNodeWiring::TrafficGetCategoryCount(int32_t category) {
    return TrafficExists() ? int32_t(::TrafficGetCategoryCount(category)) : 0;
}

void ScriptNodeWiring::TrafficSetCategoryCount(int32_t category, int32_t count) {
    if (TrafficExists()) ::TrafficSetCategoryCount(category, count < 0 ? 0u : uint32_t(count));
}

void ScriptNodeWiring::TrafficReleaseAll(int32_t mode) {
    if (TrafficExists()) ::TrafficReleaseAll(mode != 0);
}

void ScriptNodeWiring::TrafficSetExcludedLanesB() { ::TrafficSetExcludedLanesB(); }
void ScriptNodeWiring::TrafficClearExcludedLanes() { ::TrafficClearExcludedLanes(); }
void ScriptNodeWiring::TrafficSetMissionSection() { ::TrafficSetMissionSection(); }
void ScriptNodeWiring::TrafficClearMissionSection() { ::TrafficClearMissionSection(); }

void ScriptNodeWiring::TrafficDespawnFarthest() {
    if (TrafficExists()) ::TrafficDespawnFarthest();
}

void ScriptNodeWiring::TrafficAddVehicle(VehicleEntityBase* vehicle) {
    if (TrafficExists() && vehicle) TrafficAddDriverVehicleAtNearestLane(vehicle, 0, false);
}

void ScriptNodeWiring::SetPedestrianLevels(uint32_t high, uint32_t normal, uint32_t low, uint32_t none) {
    if (PedPopulation* people = WiringPedestrians()) people->SetModelWeights(high, normal, low, none);
}

void ScriptNodeWiring::SetPedestrianAlternativeMode() {
    if (PedPopulation* people = WiringPedestrians()) people->SetAlternativeMode();
}

void* ScriptNodeWiring::PlaySample(int32_t bank, int32_t sample, bool positioned) {
    SoundEngine* engine = WiringSound();
    if (!engine) return nullptr;
    return positioned ? engine->PlaySample3D(bank, sample) : engine->PlaySample(bank, sample);
}

void ScriptNodeWiring::VoiceSetCompletion(void* voice, ScriptVoiceDone done, void* user) {
    static_cast<SoundVoice*>(voice)->SetCompletionCallback(done, user);
}

void ScriptNodeWiring::VoicePlay(void* voice, float pitch, float volume) {
    static_cast<SoundVoice*>(voice)->Play(pitch, volume);
}

void ScriptNodeWiring::VoicePlayAt(void* voice, const Vec4* position, const Vec4* velocity) {
    static_cast<SoundVoice*>(voice)->PlayAt(1.0f, 1.0f, position, velocity);
}

void ScriptNodeWiring::VoiceSetVolume(void* voice, float volume) { static_cast<SoundVoice*>(voice)->SetVolume(volume); }

void ScriptNodeWiring::VoiceRelease(void* voice) { static_cast<SoundVoice*>(voice)->Release(); }

void ScriptNodeWiring::SetCategoryVolume(int32_t category, float volume) {
    if (SoundEngine* engine = WiringSound()) engine->SetCategoryVolume(category, volume);
}

void ScriptNodeWiring::SetMusicType(int32_t type) {
    if (auto* music = ServiceTable::Get<MusicManager>(ServiceId::MusicManager)) music->SetMode(type);
}

bool ScriptNodeWiring::HasGameOptions() { return WiringOptions() != nullptr; }

int32_t ScriptNodeWiring::DefaultCameraText() {
    int32_t flag = 0;
    GameOptions* options = WiringOptions();
    return options ? options->GetDefaultCameraText(&flag) : 0;
}

int32_t ScriptNodeWiring::ControlSetting() {
    GameOptions* options = WiringOptions();
    return options ? options->GetControlSetting() : 0;
}

int32_t ScriptNodeWiring::OverallVolume() {
    GameOptions* options = WiringOptions();
    return options ? options->GetSfxVolumePercent() : 100;
}

void ScriptNodeWiring::Unlock(int32_t kind, int32_t code) {
    GameOptions* options = WiringOptions();
    if (options && kind == 0) options->UnlockVehicle(code);
}

bool ScriptNodeWiring::SpeedInMph() {
    const GameplayOptions* options = WiringSnapshot();
    return options && options->milesPerHour != 0;
}

bool ScriptNodeWiring::IsUnlocked(int32_t kind, int32_t code) {
    const GameplayOptions* options = WiringSnapshot();
    if (!options) return false;
    if (kind == 0) return options->IsVehicleUnlocked(code);
    // A city item is a level of the city's game mode: code = city x 16 + index.
    if (kind == 1 && code >= 0) return options->IsLevelCompleted(code / 16, code % 16);
    return false;
}

bool ScriptNodeWiring::IsWeaponAvailable(int32_t index) {
    const GameplayOptions* options = WiringSnapshot();
    return options && options->IsWeaponAvailable(index);
}
