#include "app/SessionPorts.h"

#include "audio/CharacterVoiceManager.h"
#include "audio/PositionalSoundTable.h"
#include "core/Factory.h"
#include "session/ImpactFaces.h"
#include "session/MissionEntityLists.h"
#include "session/RumbleEffects.h"
#include "world/LevelServiceFaces.h"

namespace {

// The sound tables as the impact resolver plays them: the shot table (146) and the voices (143).
const ShotSoundFace kShotSoundFace = {
    [](RootObject* table, const Vec4& position, int32_t key, PositionalSoundObject* object) {
        static_cast<PositionalSoundTable*>(table)->PlayAt(position, key, object);
    },
    [](RootObject* table, const Vec4& position, int32_t surface) {
        static_cast<PositionalSoundTable*>(table)->PlayForKind(position, surface);
    },
};

const HitCryFace kHitCryFace = {
    [](RootObject* voices, const Vec4& position) { static_cast<CharacterVoiceManager*>(voices)->PlayGeneralD(position); },
};

// The pickups ask the shot table (146) for the pick-up sound; the level audio's pick-up sound is
// the voices' 2D player sample (143).
const PickupSoundFace kPickupSoundFace = {
    [](RootObject*) {
        if (auto* voices = ServiceTable::Get<CharacterVoiceManager>(ServiceId::LevelSoundManager143))
            voices->PlayPlayer2D();
    },
};

// The heal sound is the voices' player sample Q, at the healed player: Q replaces what the player
// channel plays, as a pickup's sound does.
const HealSoundFace kHealSoundFace = {
    [](RootObject* voices, const Vec4& position) { static_cast<CharacterVoiceManager*>(voices)->PlayPlayerQ(position); },
};

const bool g_soundFacesInstalled [[maybe_unused]] =
    (LevelFaces<ShotSoundFace>::Set(ServiceId::LevelSoundManager146, &kShotSoundFace),
     LevelFaces<HitCryFace>::Set(ServiceId::LevelSoundManager143, &kHitCryFace),
     LevelFaces<PickupSoundFace>::Set(ServiceId::LevelSoundManager146, &kPickupSoundFace),
     LevelFaces<HealSoundFace>::Set(ServiceId::LevelSoundManager143, &kHealSoundFace), true);

}  // namespace

void RumbleEffectsPort::Rumble(int32_t player, float strength) {
    if (RumbleEffects* rumble = ServiceTable::Get<RumbleEffects>(ServiceId::RumbleEffects))
        rumble->ImpactRumble(player, strength);
}

void ImpactResolverPort::Explode(const Vec4& position, float strength, float radius, int32_t kind, int32_t variant) {
    RootObject* resolver = ServiceTable::Get(ServiceId::ImpactResolver);
    const ExplosionFace* face = LevelFaces<ExplosionFace>::Get(ServiceId::ImpactResolver);
    if (resolver != nullptr && face != nullptr && face->explode != nullptr)
        face->explode(resolver, position, strength, radius, kind, variant);
}

ImpactResolverPort& ImpactResolverPort::Shared() {
    static ImpactResolverPort port;
    return port;
}
