#pragma once
// What the game states call on front-end services that are built apart from them (the loading
// screen, the options, the text banks, the menu sounds, the menu context, the GUI pages and the
// HUD). Each service registers its face under its ServiceFactory id (LevelFaces); a state finds
// the service in its slot and calls through the face, and skips the call when either is missing.
#include <cstdint>

#include "session/SessionFaces.h"
#include "world/LevelServiceFaces.h"

// LoadingScreen (slot LoadingScreen).
struct LoadingScreenFace {
    void (*showImage)(RootObject* screen, const char* path);
    void (*show)(RootObject* screen);
    void (*hide)(RootObject* screen);
};

// The two text banks (slot FrontEndService218).
struct TextBanksFace {
    void (*load)(RootObject* banks, int32_t index, const char* path);
};

// The options and the profile block (slot GameOptions).
struct GameOptionsFace {
    void (*resetToDefaults)(RootObject* options);
    // Volume percentages 0-100.
    int32_t (*overallVolume)(RootObject* options);
    int32_t (*musicVolume)(RootObject* options);
    bool (*subtitles)(RootObject* options);
    void (*setSubtitles)(RootObject* options, bool on);
    int32_t (*textLanguage)(RootObject* options);
    // Index of the story record after the last completed mission.
    int32_t (*storyProgress)(RootObject* options);
    void (*reportStoryProgress)(RootObject* options, int32_t index);
    void (*reportModeProgress)(RootObject* options, int32_t value);
    void (*setHighestMission)(RootObject* options, int32_t value);
    void (*clearDefaultCamera)(RootObject* options);
};

// A service whose one start-up call takes a file name, or none (FrontEndSounds Load,
// FrontEndContext initialisation).
struct FrontEndLoadFace {
    void (*load)(RootObject* service, const char* path);
};

// The GUI page manager's display side (slot GuiPageManager); loading is GuiPagesFace.
struct GuiPageDisplayFace {
    void (*showPage)(RootObject* manager, int32_t layer);
    void (*hidePage)(RootObject* manager, int32_t layer);
    void (*pollPageInput)(RootObject* manager, int32_t layer);
};

// The HUD's visible flag and radar (slot HudManager).
struct HudVisibilityFace {
    void (*setVisible)(RootObject* hud, bool visible);
    void (*showRadar)(RootObject* hud, bool show);
};

namespace frontend_faces {

// Calls one operation of the face registered for id on the service in its slot; false (nothing
// called) when the service, the face or the operation is missing.
template <class Face, class R, class... Args>
bool Call(ServiceId id, R (*Face::*operation)(RootObject*, Args...), std::type_identity_t<Args>... args) {
    RootObject* service;
    const Face* face = FaceFor<Face>(id, &service);
    if (!face || !(face->*operation)) return false;
    (face->*operation)(service, args...);
    return true;
}

// The answer of one operation, or fallback when it cannot be asked.
template <class Face, class R, class... Args>
R Ask(R fallback, ServiceId id, R (*Face::*operation)(RootObject*, Args...), std::type_identity_t<Args>... args) {
    RootObject* service;
    const Face* face = FaceFor<Face>(id, &service);
    if (!face || !(face->*operation)) return fallback;
    return (face->*operation)(service, args...);
}

inline void LoadingScreenShow() { Call(ServiceId::LoadingScreen, &LoadingScreenFace::show); }
inline void LoadingScreenHide() { Call(ServiceId::LoadingScreen, &LoadingScreenFace::hide); }

}  // namespace frontend_faces
