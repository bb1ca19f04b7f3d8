/*
 * Runs the title menu as a state that is polled once per tick. Entering shows the menu page and
 * subscribes two listeners, one for the controller message and one that resets the idle count;
 * leaving undoes both. Each Update polls the page, keeps the music going, feeds a new key to the
 * cheat sequences and otherwise counts idle ticks towards the attract movie. The count, the page
 * layer and the cheat progress live in the state object.
 */
#include "frontend/TitleMenu.h"

#include <cstring>

#include "core/Factory.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GameOptions.h"
#include "frontend/GuiPageManager.h"
#include "frontend/MovieStates.h"
#include "frontend/MusicBank.h"
#include "input/InputManager.h"
#include "render/DisplayDevice.h"

VELKOR_REGISTER_SERVICE(FrontEndEntryState, CreateOnHeap<FrontEndEntryState>);
VELKOR_REGISTER_SERVICE(TitleMenuState, CreateOnHeap<TitleMenuState>);

namespace {

using S = ServiceId;

GuiPageManager* TitlePages() { return ServiceTable::Get<GuiPageManager>(S::GuiPageManager); }
MessageBus* TitleBus() { return ServiceTable::Get<MessageBus>(S::MessageBus); }

// Keyboard scan codes of the six sequences (letters of the top rows).
constexpr uint8_t kKeyQ = 0x10, kKeyW = 0x11, kKeyE = 0x12, kKeyR = 0x13, kKeyT = 0x14, kKeyY = 0x15, kKeyU = 0x16,
                  kKeyI = 0x17, kKeyO = 0x18, kKeyP = 0x19, kKeyA = 0x1E, kKeyS = 0x1F, kKeyD = 0x20, kKeyF = 0x21,
                  kKeyG = 0x22, kKeyH = 0x23, kKeyJ = 0x24, kKeyK = 0x25, kKeyL = 0x26;
// A template only: the constructor copies it, because the second field is the progress, which
// changes as keys are typed.
constexpr TitleMenuState::CheatEntry kTitleCheats[TitleMenuState::kCheats] = {
    {0, 0, {kKeyW, kKeyH, kKeyE, kKeyE, kKeyL, kKeyS, kKeyE}},
    {1, 0, {kKeyP, kKeyO, kKeyL, kKeyI, kKeyS, kKeyH, kKeyE}},
    {2, 0, {kKeyR, kKeyO, kKeyA, kKeyD, kKeyI, kKeyE, kKeyS}},
    {3, 0, {kKeyT, kKeyU, kKeyR, kKeyK, kKeyE, kKeyY, kKeyS}},
    {4, 0, {kKeyQ, kKeyU, kKeyI, kKeyE, kKeyT, kKeyE, kKeyR}},
    {5, 0, {kKeyG, kKeyH, kKeyO, kKeyS, kKeyT, kKeyJ, kKeyF}},
};

// The live input manager: the first key newly down (0-255), and any control pressed.
class LiveTitleKeys : public TitleKeySource {
public:
    // Reports one key per tick, the lowest scan code when several go down together.
    bool NewKey(uint32_t* scanCode) override {
        const auto* input = ServiceTable::Get<InputManager>(S::InputManager);
        if (!input) return false;
        const Keyboard& keyboard = input->KeyboardDevice();
        for (uint32_t code = 0; code < 256; ++code)
            if (keyboard.IsDown(code) && !keyboard.WasDown(code)) {
                *scanCode = code;
                return true;
            }
        return false;
    }
    bool AnyControlPressed() override {
        const auto* input = ServiceTable::Get<InputManager>(S::InputManager);
        uint32_t code = 0;
        return input && input->DetectPressedControl(0, &code);
    }
};

LiveTitleKeys g_liveTitleKeys;

}  // namespace

void FrontEndEntryState::Update() {
    if (StateHost* owner = GetOwner()) owner->NextInList();
}

void TitleMenuState::ResetListener::OnMessage(const char* command, const char*) {
    if (std::strcmp(command, "reset_attractmode") == 0) state_->idleCount_ = 0;
}

TitleMenuState::TitleMenuState() : reset_(this) { std::memcpy(cheats_, kTitleCheats, sizeof cheats_); }

TitleMenuState::~TitleMenuState() {
    // Covers destruction while the menu is still the active state, so that the bus keeps no
    // pointer to it.
    if (subscribed_) OnLeave();
    SoundHandle::Release(&cheatVoice_);
}

void TitleMenuState::OnEnter() {
    frontend_faces::LoadingScreenHide();
    if (auto* music = ServiceTable::Get<MusicBank>(S::MusicBank)) music->Play();
    if (auto* device = ServiceTable::Get<DisplayDevice>(S::DisplayDevice)) {
        for (const char* setting : {"ONE_FRAME_HACKOMATIC", "ENABLE_COLOUR_CLEAR: 1"})
            device->ApplyRenderSetting(setting, int32_t(std::strlen(setting)));
    }
    idleCount_ = 0;
    idleLimit_ = kIdleLimit;
    if (GuiPageManager* pages = TitlePages()) pages->ShowPage(kMenuLayer);
    guiLayer_ = kMenuLayer;
    // The flag keeps a second OnEnter from subscribing the listeners twice.
    if (MessageBus* bus = TitleBus(); bus && !subscribed_) {
        bus->Subscribe(this);
        bus->Subscribe(&reset_);
        subscribed_ = true;
    }
}

void TitleMenuState::OnLeave() {
    if (MessageBus* bus = TitleBus(); bus && subscribed_) {
        bus->Unsubscribe(this);
        bus->Unsubscribe(&reset_);
    }
    subscribed_ = false;
    // Hides whichever layer is showing, which need not be the main menu.
    if (GuiPageManager* pages = TitlePages()) pages->HidePage(guiLayer_);
}

void TitleMenuState::OnMessage(const char* command, const char*) {
    // Acts only while the page for a missing controller is up; otherwise the message changes
    // nothing.
    if (std::strcmp(command, "ctrl_insert") != 0 || guiLayer_ != kNoControllerLayer) return;
    if (GuiPageManager* pages = TitlePages()) {
        pages->HidePage(kNoControllerLayer);
        pages->ShowPage(kMenuLayer);
    }
    guiLayer_ = kMenuLayer;
}

void TitleMenuState::Update() {
    GuiPageManager* pages = TitlePages();
    if (pages) pages->PollPageInput(guiLayer_);
    if (auto* music = ServiceTable::Get<MusicBank>(S::MusicBank)) music->Play();
    // A source set from outside takes the place of the live keyboard.
    TitleKeySource* keys = keys_ ? keys_ : &g_liveTitleKeys;
    if (keys->AnyControlPressed()) idleCount_ = 0;
    uint32_t key = 0;
    if (keys->NewKey(&key)) {
        FeedCheatKey(key);
        // A tick with a new key neither counts as idle nor resets the count by itself; the reset
        // comes from AnyControlPressed.
        return;
    }
    // Only the root page may run into the attract movie: with a submenu open the count stays at 0.
    if (pages && pages->GetScreenHistoryDepth(kMenuLayer) != 0) {
        idleCount_ = 0;
        return;
    }
    // With the limit of 3600, the 3600th counted tick in a row starts the movie.
    if (++idleCount_ >= idleLimit_) {
        idleCount_ = 0;
        PlayAttractMovie();
    }
}

void TitleMenuState::PlayAttractMovie() {
    if (auto* cue = ServiceTable::Get<MovieCueState>(S::MovieCueState)) {
        cue->SetName(kAttractMovie);
        cue->SetType(3);
    }
    StateHost* owner = GetOwner();
    // The movie state belongs to the flow above the front end, hence the owner's owner.
    if (StateHost* flow = owner ? owner->GetOwner() : nullptr) flow->SetNext(S::MovieCueState);
}

void TitleMenuState::FeedCheatKey(uint32_t scanCode) {
    for (CheatEntry& entry : cheats_) {
        // One key is offered to each sequence. A key that breaks a sequence is not tried again as
        // its first key: after W, W the first entry is back at 0, and an H then finds W expected.
        if (scanCode != entry.keys[entry.progress]) {
            entry.progress = 0;
            continue;
        }
        if (++entry.progress < kCheatKeys) continue;
        // Back to 0, so that the same sequence can be typed again.
        entry.progress = 0;
        if (auto* options = ServiceTable::Get<GameOptions>(S::GameOptions)) options->UnlockCheat(entry.cheat);
        SoundHandle::Play(&cheatVoice_, 0, 3, 1.0f, 1.0f);
    }
}
