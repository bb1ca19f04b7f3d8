#include "app/PopulationWiring.h"

#include "audio/CharacterVoiceManager.h"
#include "audio/PositionalSoundTable.h"
#include "core/Factory.h"

namespace {
CharacterVoiceManager* Voices() { return ServiceTable::Get<CharacterVoiceManager>(ServiceId::LevelSoundManager143); }
}  // namespace

void PopulationWiring::PlayBump(const Vec4& at, uint32_t voice) {
    if (CharacterVoiceManager* v = Voices()) v->PlayVariantSet3At(at, voice);
}

void PopulationWiring::PlayReload(const Vec4& at, int32_t kind) {
    if (auto* table = ServiceTable::Get<PositionalSoundTable>(ServiceId::LevelSoundManager146))
        table->PlaySecondaryAt(at, kind);
}

void PopulationWiring::PlayPickup() {
    if (CharacterVoiceManager* v = Voices()) v->PlayPlayer2D();
}
