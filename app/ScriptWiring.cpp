// The script's view of the sound bank archive (ServiceFactory 31, a layer above it): the mission's
// "LESB" list takes one use of each bank and gives it back when the mission's data goes.
#include "audio/SoundBankArchive.h"
#include "script/MissionSections.h"

namespace {

const SoundBankUseFace kSoundBankUseFace = {
    [](RootObject* archive, int id) { return static_cast<SoundBankArchive*>(archive)->AddRef(id); },
    [](RootObject* archive, int id) { static_cast<SoundBankArchive*>(archive)->Release(id); },
};

const bool g_installed [[maybe_unused]] =
    (LevelFaces<SoundBankUseFace>::Set(ServiceId::SoundBankArchive, &kSoundBankUseFace), true);

}  // namespace
