// The level load sequencer's views of the services it initialises: the audio root
// (ServiceFactory 141) with the level's sound data file, shut down before it is destroyed, and
// the animated-object manager (137).
#include "audio/AudioRoot.h"
#include "world/AnimatedObjectManager.h"
#include "world/LevelServiceFaces.h"

namespace {

const LevelServiceFace kAudioRootFace = {
    [](RootObject* service, const char* dataPath) { static_cast<AudioRoot*>(service)->Init(dataPath); },
    [](RootObject* service) { static_cast<AudioRoot*>(service)->Shutdown(); },
};

const LevelServiceFace kAnimatedObjectsFace = {
    [](RootObject* service, const char*) { static_cast<AnimatedObjectManager*>(service)->Init(); },
    nullptr,
};

const bool g_installed [[maybe_unused]] =
    (LevelFaces<LevelServiceFace>::Set(ServiceId::AudioRoot, &kAudioRootFace),
     LevelFaces<LevelServiceFace>::Set(ServiceId::AnimatedObjectManager, &kAnimatedObjectsFace), true);

}  // namespace
