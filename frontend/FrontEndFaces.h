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

// The two text banks (slot TextBanks).
struct TextBanksFace {
    void (*load)(RootObject* banks, int32_t index, const char* path);
    // Reloads both banks when the options' text language changed since they were loaded.
    void (*reloadIfLanguageChanged)(RootObject* banks);
    // Text id of bank index, or null.
    const char16_t* (*text)(RootObject* banks, int32_t index, int32_t id);
    // The text manager handle of bank index, -1 when none.
    int32_t (*handle)(RootObject* banks, int32_t index);
};

// The menu sounds (slot FrontEndSounds): 0 move, 1 accept, 2 back.
struct MenuSoundFace {
    void (*play)(RootObject* sounds, int32_t sound);
};

// What the options and the key-map screen call on the GUI page manager (slot GuiPageManager).
struct GuiPageControlFace {
    // Every loaded page takes its texts again (after a language change).
    void (*reloadTexts)(RootObject* manager);
    // The page shown on layer goes back one page.
    void (*screenGoBack)(RootObject* manager, int32_t layer);
};

// How a service answers a query of the menu context (slot FrontEndContext): a state (0
// enabled, 1 dimmed, 2 disabled) or a wide text.
struct FrontEndContextAnswerFace {
    void (*setStatus)(RootObject* context, int32_t status);
    void (*setText)(RootObject* context, const char16_t* text);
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
