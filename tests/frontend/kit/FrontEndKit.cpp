#include "frontend/kit/FrontEndKit.h"

#include "frontend/FrontEndFaces.h"
#include "frontend/MissionRootState.h"
#include "input/ControlBindingQueries.h"
#include "input/ControlCodes.h"
#include "input/ReplayBuffer.h"
#include "session/PlayerCameraController.h"
#include "session/RumbleEffects.h"
#include "kit/FontWriter.h"
#include "kit/TempFolder.h"

namespace testkit {

namespace {

using S = ServiceId;

void Note(const std::string& line) { ServiceTrace::Note(line); }

const LoadingScreenFace kLoadingScreen{
    [](RootObject*, const char* path) { Note(std::string("213 ShowImage ") + path); },
    [](RootObject*) { Note("213 Show"); }, [](RootObject*) { Note("213 Hide"); }};
const TextBanksFace kTextBanks{[](RootObject*, int32_t index, const char* path) {
    Note("218 Load " + std::to_string(index) + " " + path);
},
                              nullptr, nullptr, nullptr};
const GameOptionsFace kOptions{
    [](RootObject*) { Note("215 ResetToDefaults"); },
    [](RootObject*) -> int32_t { return FrontEndStandIns::options.overallVolume; },
    [](RootObject*) -> int32_t { return FrontEndStandIns::options.musicVolume; },
    [](RootObject*) { return FrontEndStandIns::options.subtitles; },
    [](RootObject*, bool on) {
        // Stored as well as noted, so a later subtitles query gives back what was set.
        FrontEndStandIns::options.subtitles = on;
        Note(std::string("215 SetSubtitles ") + (on ? "1" : "0"));
    },
    [](RootObject*) -> int32_t { return FrontEndStandIns::options.textLanguage; },
    [](RootObject*) -> int32_t { return FrontEndStandIns::options.storyProgress; },
    [](RootObject*, int32_t index) { Note("215 ReportStoryProgress " + std::to_string(index)); },
    [](RootObject*, int32_t value) { Note("215 ReportModeProgress " + std::to_string(value)); },
    [](RootObject*, int32_t value) { Note("215 SetHighestMission " + std::to_string(value)); },
    [](RootObject*) { Note("215 ClearDefaultCamera"); }};
const FrontEndLoadFace kSounds{[](RootObject*, const char* path) { Note(std::string("98 Load ") + path); }};
const FrontEndLoadFace kContext{[](RootObject*, const char*) { Note("97 Init"); }};
const GuiPagesFace kPages{
    [](RootObject*, const char* name, int32_t page) { Note("96 LoadPage " + std::string(name) + " " + std::to_string(page)); },
    [](RootObject*, int32_t page) { Note("96 UnloadPage " + std::to_string(page)); },
    [](RootObject*) { return true; }};
const GuiPageDisplayFace kPageDisplay{
    [](RootObject*, int32_t layer) { Note("96 ShowPage " + std::to_string(layer)); },
    [](RootObject*, int32_t layer) { Note("96 HidePage " + std::to_string(layer)); },
    [](RootObject*, int32_t) {}};
const HudVisibilityFace kHud{
    [](RootObject*, bool visible) { Note(std::string("166 visible ") + (visible ? "1" : "0")); },
    [](RootObject*, bool show) { Note(std::string("166 radar ") + (show ? "1" : "0")); }};

// The control bindings in the slot the action records read.
class KitBindings : public ControlBindingQueries {
public:
    ~KitBindings() override { Note("destroy 216"); }
    uint32_t GetKeyCode(int action) override {
        if (action == 0) return kPauseKey;
        if (action == 33) return kSkipKey;
        return kUnboundCode;
    }
    int GetControllerKind(int) override { return 0; }
    // Controller and second-key queries answer unbound whatever the action, so an action can be
    // met only through its first key code.
    uint32_t GetControllerCode(int) override { return kUnboundCode; }
    uint8_t GetAxisDirection(int) override { return 0; }
    uint32_t GetSecondKeyCode(int) override { return kUnboundCode; }
    uint32_t GetSecondControllerCode(int) override { return kUnboundCode; }
    uint8_t GetSecondAxisDirection(int) override { return 0; }
    int GetBindingShape(int) override { return 0; }
};

// The options in the slot the replay buffer copies its gameplay options from.
class KitGameOptions : public GameOptionsQueries {
public:
    ~KitGameOptions() override { Note("destroy 215"); }
    // Points into this object, so the pointer holds only as long as the service does. The options
    // start value-initialised.
    GameplayOptions* GetGameplayOptions() override { return &gameplay; }
    GameplayOptions gameplay{};
};

// This slot is served in two ways: callers of the virtual query get this object, and callers of
// the face go through kOptions, which never looks at the object.
RootObject* CreateKitGameOptions() {
    Note("create 215");
    return new KitGameOptions();
}

RootObject* CreateKitBindings() {
    Note("create 216");
    return new KitBindings();
}

}  // namespace

void KitLevelSetup::SelectMission(int32_t mission) {
    m_mission = mission;
    Note("95 SelectMission " + std::to_string(mission));
}

// The same small bank goes under both region folders, so the font is there for either region a
// test runs with.
void WriteKitFontBank(const TempFolder& folder) {
    // Without a configuration the region is AMERICAS.
    for (const char* region : {"AMERICAS", "EUROPE"})
        folder.Write(std::string("TERRITORY/") + region + "/LOCALE/ENGLISH/FONTS/FONT.BNK",
                     FontWriter::ThreeGlyphs().BuildFontFileText());
}

// Slots are lent first, then the old faces are saved, then the kit's are set. The page face is
// read in the initialiser list, well before its replacement below.
FrontEndStandIns::FrontEndStandIns(ServiceTrace& trace, bool pagesAndHud)
    : m_savedPages(LevelFaces<GuiPagesFace>::Get(S::GuiPageManager)), m_pagesAndHud(pagesAndHud) {
    // The options are static and outlive a test, so they go back to their defaults here; a test
    // that wants other answers sets them after this constructor.
    options = KitOptions();
    trace.StandIn<S::LoadingScreen>();
    trace.Custom(S::GameOptions, &CreateKitGameOptions);
    trace.Custom(S::ControlBindings, &CreateKitBindings);
    trace.StandIn<S::TextBanks>();
    trace.StandIn<S::WhiteFlash>();
    if (pagesAndHud) trace.StandIn<S::GuiPageManager>();
    trace.StandIn<S::FrontEndContext>();
    trace.StandIn<S::FrontEndSounds>();
    if (pagesAndHud) trace.StandIn<S::HudManager>();
    // Must run before the first Set below, or the destructor would put back the kit's tables
    // instead of the earlier ones. The order follows the fields of SavedFaces: sounds and context
    // have the same type, so swapping them would still compile.
    m_saved = SavedFaces{LevelFaces<LoadingScreenFace>::Get(S::LoadingScreen), LevelFaces<TextBanksFace>::Get(S::TextBanks),
                         LevelFaces<GameOptionsFace>::Get(S::GameOptions),
                         LevelFaces<FrontEndLoadFace>::Get(S::FrontEndSounds),
                         LevelFaces<FrontEndLoadFace>::Get(S::FrontEndContext),
                         LevelFaces<MenuSoundFace>::Get(S::FrontEndSounds),
                         LevelFaces<DefaultCameraFace>::Get(S::GameOptions),
                         LevelFaces<VibrationOptionFace>::Get(S::GameOptions)};
    // The real services' other faces would take the stand-ins for themselves.
    LevelFaces<MenuSoundFace>::Set(S::FrontEndSounds, nullptr);
    LevelFaces<DefaultCameraFace>::Set(S::GameOptions, nullptr);
    LevelFaces<VibrationOptionFace>::Set(S::GameOptions, nullptr);
    m_savedContextAnswers = LevelFaces<FrontEndContextAnswerFace>::Get(S::FrontEndContext);
    // One slot can hold faces of several types side by side, so replacing the load face further
    // down would leave this one in force; it is cleared separately.
    LevelFaces<FrontEndContextAnswerFace>::Set(S::FrontEndContext, nullptr);
    LevelFaces<LoadingScreenFace>::Set(S::LoadingScreen, &kLoadingScreen);
    LevelFaces<TextBanksFace>::Set(S::TextBanks, &kTextBanks);
    LevelFaces<GameOptionsFace>::Set(S::GameOptions, &kOptions);
    LevelFaces<FrontEndLoadFace>::Set(S::FrontEndSounds, &kSounds);
    LevelFaces<FrontEndLoadFace>::Set(S::FrontEndContext, &kContext);
    // From here on only the page manager and the HUD are touched, which belong to someone else
    // when the flag is false.
    if (!pagesAndHud) return;
    m_savedPageDisplay = LevelFaces<GuiPageDisplayFace>::Get(S::GuiPageManager);
    m_savedPageControl = LevelFaces<GuiPageControlFace>::Get(S::GuiPageManager);
    LevelFaces<GuiPageControlFace>::Set(S::GuiPageManager, nullptr);
    LevelFaces<GuiPagesFace>::Set(S::GuiPageManager, &kPages);
    LevelFaces<GuiPageDisplayFace>::Set(S::GuiPageManager, &kPageDisplay);
    LevelFaces<HudVisibilityFace>::Set(S::HudManager, &kHud);
}

// Puts back what the constructor found, so when two of these overlap, the later one has to be
// destroyed first.
FrontEndStandIns::~FrontEndStandIns() {
    LevelFaces<LoadingScreenFace>::Set(S::LoadingScreen, m_saved.loadingScreen);
    LevelFaces<TextBanksFace>::Set(S::TextBanks, m_saved.textBanks);
    LevelFaces<GameOptionsFace>::Set(S::GameOptions, m_saved.options);
    LevelFaces<FrontEndLoadFace>::Set(S::FrontEndSounds, m_saved.sounds);
    LevelFaces<FrontEndLoadFace>::Set(S::FrontEndContext, m_saved.context);
    LevelFaces<MenuSoundFace>::Set(S::FrontEndSounds, m_saved.menuSounds);
    LevelFaces<DefaultCameraFace>::Set(S::GameOptions, m_saved.defaultCamera);
    LevelFaces<VibrationOptionFace>::Set(S::GameOptions, m_saved.vibration);
    LevelFaces<FrontEndContextAnswerFace>::Set(S::FrontEndContext, m_savedContextAnswers);
    // Without the flag the display and control faces were never read and are still null; setting
    // them would wipe out the faces another owner registered.
    if (!m_pagesAndHud) return;
    LevelFaces<GuiPagesFace>::Set(S::GuiPageManager, m_savedPages);
    LevelFaces<GuiPageDisplayFace>::Set(S::GuiPageManager, m_savedPageDisplay);
    LevelFaces<GuiPageControlFace>::Set(S::GuiPageManager, m_savedPageControl);
    LevelFaces<HudVisibilityFace>::Set(S::HudManager, nullptr);
}

FlowProbe::FlowProbe(int id) : m_id(id) {}

FlowProbe::~FlowProbe() { Note("destroy " + std::to_string(m_id)); }

// Entering 173 only arms the script; it runs on the next update, once the entry is over. Each
// entry arms it again.
void FlowProbe::OnEnter() {
    Note("enter " + std::to_string(m_id));
    if (m_id == 173) {
        ++FlowProbes::frontEndEntries;
        m_scriptPending = true;
    }
}

void FlowProbe::OnLeave() { Note("leave " + std::to_string(m_id)); }

// The two ids differ in how often they act: 169 advances once in the object's life, as m_advanced
// is never cleared, while 173 acts once per entry. Any other id does nothing here.
void FlowProbe::Update() {
    if (m_id == 169 && !m_advanced) {
        // Set before the call, so an update reached from within NextInList could not advance a
        // second time.
        m_advanced = true;
        GetOwner()->NextInList();
    } else if (m_id == 173 && m_scriptPending) {
        // Cleared before the script runs: if the script leads to a new entry of this state, the
        // flag that entry sets survives.
        m_scriptPending = false;
        // A test may leave the script unset, and calling an empty std::function throws.
        if (FlowProbes::frontEndScript) FlowProbes::frontEndScript();
    }
}

// Clears the static script and count left by an earlier test, so a test assigns its script after
// building this object.
FlowProbes::FlowProbes(ServiceTrace& trace) {
    frontEndScript = nullptr;
    frontEndEntries = 0;
    // The factory is passed as a plain function without arguments, so the id is a template
    // argument and each id gets its own function.
    trace.Custom(S::BootSequencer, &CreateFlowProbe<169>);
    trace.Custom(S::FrontEndState173, &CreateFlowProbe<173>);
}

}  // namespace testkit
