/*
 * Lets the character voice code see characters, models and the player's vehicle through small
 * adapters. The sources object is registered with CharacterVoiceManager during static
 * initialisation and answers its model and vehicle queries. SoundCharacterOf hands out one wrapper
 * per character from a fixed pool. ForgetSoundCharacter must be called before the character goes
 * away, because the wrapper keeps a plain pointer.
 */
#include "audio/LevelCharacterSounds.h"

#include "animation/CharacterModel.h"
#include "audio/CharacterVoiceManager.h"
#include "characters/Character.h"
#include "characters/CharacterModelTable.h"
#include "characters/PedPopulation.h"
#include "session/WorldSession.h"
#include "vehicles/VehicleEntityBase.h"

namespace {

// The player's vehicle as its event sounds see it.
class PlayerVehicleSound : public SoundVehicle {
public:
    std::int32_t SoundState() override { return vehicle != nullptr ? vehicle->GetState() : 0; }
    std::int32_t ModelBit() override { return vehicle != nullptr ? vehicle->SoundModelBit() : -1; }
    std::uint32_t SoundEventFlags() override { return vehicle != nullptr ? vehicle->SoundEventFlags() : 0u; }
    Vec4 GetPosition() override {
        Vec4 p(0.0f, 0.0f, 0.0f, 1.0f);
        if (vehicle != nullptr) static_cast<PositionedObject*>(vehicle)->GetPosition(&p);
        return p;
    }
    Vec4 GetVelocity() override {
        Vec4 v(0.0f, 0.0f, 0.0f, 0.0f);
        if (vehicle != nullptr) static_cast<PositionedObject*>(vehicle)->GetVelocity(&v);
        return v;
    }
    VehicleEntityBase* vehicle = nullptr;
};

// Unlike the vehicle adapter, this one does not test its pointer, so it may be queried only while
// assigned to a character.
class CharacterSound : public SoundCharacter {
public:
    Vec4 GetPosition() override { return character->GetPosition(); }
    Vec4 GetVelocity() override {
        Vec4 v;
        character->GetVelocity(&v);
        return v;
    }
    Character* character = nullptr;
};

constexpr int kWrappers = 64;
CharacterSound g_wrappers[kWrappers];
PlayerVehicleSound g_playerVehicle;
LevelCharacterSources g_levelCharacterSoundsSources;

// The constant exists for the side effect of its initialiser. It stands after the sources object,
// so that object is initialised first.
[[maybe_unused]] const bool kInstalled = (InstallLevelCharacterSources(), true);

}  // namespace

void InstallLevelCharacterSources() { CharacterVoiceManager::SetSources(&g_levelCharacterSoundsSources); }

std::uint32_t LevelCharacterSources::ClassifyModel(std::uint32_t modelKey) {
    return CharacterModelTable::ClassifyModel(modelKey);
}

std::int32_t LevelCharacterSources::CharacterModelCount() {
    const CharacterModelSet* set = CharacterModelSet::InSlot();
    return set != nullptr ? set->ModelCount() : 0;
}

std::uint32_t LevelCharacterSources::CharacterModelKey(std::int32_t index) {
    const CharacterModelSet* set = CharacterModelSet::InSlot();
    const CharacterModel* model = set != nullptr ? set->ModelAt(index) : nullptr;
    return model != nullptr ? model->Key() : 0;
}

// Only the first player in the list counts, and only while seated. One adapter is shared by all
// calls, so a pointer kept from an earlier call follows the latest vehicle.
SoundVehicle* LevelCharacterSources::PlayerVehicle() {
    if (WorldSession::Live() == nullptr) return nullptr;
    PedPopulation* population = PedPopulation::Live();
    Character* const* players = nullptr;
    const int32_t count = population != nullptr ? population->GetCategoryList(Character::kPlayerCategory, &players) : 0;
    VehicleEntityBase* entity = count > 0 && players[0]->IsSeated() ? players[0]->Vehicle() : nullptr;
    if (entity == nullptr) return nullptr;
    g_playerVehicle.vehicle = entity;
    return &g_playerVehicle;
}

SoundCharacter* SoundCharacterOf(Character* character) {
    if (character == nullptr) return nullptr;
    CharacterSound* free = nullptr;
    for (CharacterSound& w : g_wrappers) {
        if (w.character == character) return &w;
        // The scan goes on past a free slot, since the character may sit further on: with slot 0
        // free and slot 1 holding it, slot 1 is returned.
        if (w.character == nullptr && free == nullptr) free = &w;
    }
    // With all 64 wrappers taken the character gets none, so callers must expect null.
    if (free == nullptr) return nullptr;
    free->character = character;
    return free;
}

void ForgetSoundCharacter(Character* character) {
    for (CharacterSound& w : g_wrappers) {
        if (w.character != character) continue;
        // The voices are told while the wrapper still points to the character; once cleared, the
        // slot can go to another one.
        if (auto* voices = ServiceTable::Get<CharacterVoiceManager>(ServiceId::LevelSoundManager143))
            voices->ForgetCharacter(&w);
        w.character = nullptr;
    }
}
