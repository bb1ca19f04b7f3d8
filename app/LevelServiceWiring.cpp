// The level load sequencer's view of the audio root (ServiceFactory 141): it initialises the
// root with the level's sound data file and shuts it down before destroying it.
#include "audio/AudioRoot.h"
#include "world/LevelServiceFaces.h"

namespace {

const LevelServiceFace kAudioRootFace = {
    [](RootObject* service, const char* dataPath) { static_cast<AudioRoot*>(service)->Init(dataPath); },
    [](RootObject* service) { static_cast<AudioRoot*>(service)->Shutdown(); },
};

const bool g_installed [[maybe_unused]] = (LevelFaces<LevelServiceFace>::Set(ServiceId::AudioRoot, &kAudioRootFace), true);

}  // namespace
