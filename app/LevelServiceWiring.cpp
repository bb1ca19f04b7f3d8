// The level load sequencer's views of the services it initialises: the audio root
// (ServiceFactory 141) with the level's sound data file, shut down before it is destroyed, and
// the animated-object manager (137) and the personality loader (90), whose load starts there;
// and the GUI page manager (96), which loads and unloads the level's pages by layer.
#include "ai/PersonalityLoader.h"
#include "audio/AudioRoot.h"
#include "frontend/GuiPageManager.h"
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

GuiPageManager* LevelWiringPages(RootObject* service) { return static_cast<GuiPageManager*>(service); }

const GuiPagesFace kGuiPagesFace = {
    [](RootObject* service, const char* name, int32_t page) { LevelWiringPages(service)->LoadPage(name, page); },
    [](RootObject* service, int32_t page) { LevelWiringPages(service)->UnloadPage(page); },
    [](RootObject* service) { return LevelWiringPages(service)->Update(); },
};

const bool g_levelServiceWiringInstalled [[maybe_unused]] =
    (LevelFaces<LevelServiceFace>::Set(ServiceId::AudioRoot, &kAudioRootFace),
     LevelFaces<LevelServiceFace>::Set(ServiceId::AnimatedObjectManager, &kAnimatedObjectsFace),
     LevelFaces<LevelServiceFace>::Set(ServiceId::PersonalityLoader, &kPersonalitiesFace),
     LevelFaces<GuiPagesFace>::Set(ServiceId::GuiPageManager, &kGuiPagesFace), true);

}  // namespace
