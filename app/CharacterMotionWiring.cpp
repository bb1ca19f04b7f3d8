// The characters' motion ports connected to the services that exist: the landing sound on the
// character voices (143). The pursuit system's stand report waits for the pursuit system.
#include "audio/CharacterVoiceManager.h"
#include "characters/CharacterMotionPorts.h"
#include "world/LevelServiceFaces.h"

namespace {

const LandingSoundFace kLandingSoundFace = {
    [](RootObject* voices, const Vec4& position) { static_cast<CharacterVoiceManager*>(voices)->PlayGeneralB(position); },
};

const bool g_characterMotionFacesInstalled [[maybe_unused]] =
    (LevelFaces<LandingSoundFace>::Set(ServiceId::LevelSoundManager143, &kLandingSoundFace), true);

}  // namespace
