// The script's view of the sound bank archive (ServiceFactory 31, a layer above it): the mission's
// "LESB" list takes one use of each bank and gives it back when the mission's data goes.
#include "audio/SoundBankArchive.h"
#include "script/MissionSections.h"
#include "session/MissionVehicle.h"

namespace {

const SoundBankUseFace kSoundBankUseFace = {
    [](RootObject* archive, int id) { return static_cast<SoundBankArchive*>(archive)->AddRef(id); },
    [](RootObject* archive, int id) { static_cast<SoundBankArchive*>(archive)->Release(id); },
};

const bool g_scriptWiringInstalled [[maybe_unused]] =
    (LevelFaces<SoundBankUseFace>::Set(ServiceId::SoundBankArchive, &kSoundBankUseFace), true);

}  // namespace

namespace {

// Mission entities find the actor a saved record names (ActorTable::FindById).
const ActorLookupFace kActorLookupFace = {
    [](RootObject* table, uint32_t low, uint32_t high) { return static_cast<ActorTable*>(table)->FindById(low, high); },
};

const bool g_actorLookupInstalled [[maybe_unused]] =
    (LevelFaces<ActorLookupFace>::Set(ServiceId::ActorTable, &kActorLookupFace), true);

}  // namespace
