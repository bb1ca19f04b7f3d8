#pragma once
// What the front end's tests share: the font bank the root state needs, a root state that
// loads no fonts, stand-ins for the front-end services that other parts build (the loading
// screen, the options, the bindings, the text banks, the white flash, the GUI pages, the menu
// context and sounds, the HUD) noting every call on one ServiceTrace log, and probes for the
// boot sequencer (advances at once) and the front end (runs the story by script).
#include <cstdint>
#include <functional>
#include <string>

#include "frontend/FrontEndFaces.h"
#include "frontend/LoadingState.h"
#include "session/PlayerCameraController.h"
#include "session/RumbleEffects.h"
#include "session/kit/ServiceTrace.h"
#include "world/LevelSetup.h"
#include "world/LevelServiceFaces.h"

class TempFolder;

namespace testkit {

// "LANG:FONTS\FONT.BNK" of the English locale, a kit font.
void WriteKitFontBank(const TempFolder& folder);

// The root state without a font bank.
class KitRootState : public LoadingState {
protected:
    bool LoadFonts() override { return true; }
};

// The level set-up without mission files: SelectMission notes "95 SelectMission <n>" and keeps
// the number.
class KitLevelSetup : public LevelSetup {
public:
    void SelectMission(int32_t mission) override;
    int32_t MissionNumber() override { return m_mission; }

private:
    int32_t m_mission = 0;
};

// The options' answers the stand-in gives.
struct KitOptions {
    int overallVolume = 80;
    int musicVolume = 50;
    bool subtitles = false;
    int textLanguage = 0;
    int storyProgress = 0;
};

// Keys of the kit bindings: action 0 (pause) P, action 33 (skip a movie) space, 2-8 the cursor
// and menu keys; every other action is unbound.
inline constexpr uint32_t kPauseKey = 0x19;
inline constexpr uint32_t kSkipKey = 0x39;

class FrontEndStandIns {
public:
    // Lends the ids through trace, which must outlive this; registers the faces. Without
    // pagesAndHud the GUI page manager and the HUD are left to others (LevelStandIns).
    explicit FrontEndStandIns(ServiceTrace& trace, bool pagesAndHud = true);
    ~FrontEndStandIns();
    FrontEndStandIns(const FrontEndStandIns&) = delete;
    FrontEndStandIns& operator=(const FrontEndStandIns&) = delete;

    static inline KitOptions options;

private:
    // The faces the real services registered, given back afterwards.
    struct SavedFaces {
        const LoadingScreenFace* loadingScreen;
        const TextBanksFace* textBanks;
        const GameOptionsFace* options;
        const FrontEndLoadFace* sounds;
        const FrontEndLoadFace* context;
        const MenuSoundFace* menuSounds;
        const DefaultCameraFace* defaultCamera;
        const VibrationOptionFace* vibration;
    };
    SavedFaces m_saved{};
    const GuiPagesFace* m_savedPages;
    const GuiPageDisplayFace* m_savedPageDisplay = nullptr;
    const GuiPageControlFace* m_savedPageControl = nullptr;
    const FrontEndContextAnswerFace* m_savedContextAnswers = nullptr;
    bool m_pagesAndHud;
};

// A state of a later part, noting its create, enter, leave and destroy as "<what> <id>". 169
// (the boot sequencer) advances to the next flow state on its first update; 173 (the front
// end) runs FlowProbes::frontEndScript once on its first update after each entry.
class FlowProbe : public StateHost {
public:
    explicit FlowProbe(int id);
    ~FlowProbe() override;
    void OnEnter() override;
    void OnLeave() override;
    void Update() override;

private:
    int m_id;
    bool m_advanced = false;
    bool m_scriptPending = false;
};

template <int N>
RootObject* CreateFlowProbe() {
    ServiceTrace::Note("create " + std::to_string(N));
    return new FlowProbe(N);
}

// The boot sequencer probe advances to the next flow state on its first update; the front end
// probe calls script on its next update (once) and then waits.
class FlowProbes {
public:
    explicit FlowProbes(ServiceTrace& trace);
    static inline std::function<void()> frontEndScript;
    static inline int frontEndEntries = 0;
};

}  // namespace testkit
