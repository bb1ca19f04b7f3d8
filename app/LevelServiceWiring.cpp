// The level load sequencer's views of the services it initialises: the audio root
// (ServiceFactory 141) with the level's sound data file, shut down before it is destroyed, and
// the animated-object manager (137) and the personality loader (90), whose load starts there.
#include "ai/PersonalityLoader.h"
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

const LevelServiceFace kPersonalitiesFace = {
    [](RootObject* service, const char*) { static_cast<PersonalityLoader*>(service)->Load(); },
    nullptr,
};

const bool g_levelServiceWiringInstalled [[maybe_unused]] =
    (LevelFaces<LevelServiceFace>::Set(ServiceId::AudioRoot, &kAudioRootFace),
     LevelFaces<LevelServiceFace>::Set(ServiceId::AnimatedObjectManager, &kAnimatedObjectsFace),
     LevelFaces<LevelServiceFace>::Set(ServiceId::PersonalityLoader, &kPersonalitiesFace), true);

}  // namespace
