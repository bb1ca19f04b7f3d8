/*
 * Runs the start of the game as a numbered list of steps that hide the cursor, hand control to the
 * movie, language and front-end states, and announce the end of the boot. BootSequencer keeps its
 * place in step_, so it carries on with the next step when a state names it as next, as
 * LanguageSelectState does. That state waits for its page, polls it until OnMessage accepts a
 * language, reloads what depends on a changed text language and returns to the sequencer.
 */
#include "frontend/BootSequence.h"

#include <cstring>

#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GuiPageManager.h"
#include "frontend/MovieStates.h"
#include "input/PointerDispatcher.h"
#include "render/DisplayDevice.h"
#include "render/FontManager.h"

VELKOR_REGISTER_SERVICE(BootSequencer, CreateOnHeap<BootSequencer>);
VELKOR_REGISTER_SERVICE(LanguageSelectState, CreateOnHeap<LanguageSelectState>);

namespace {

using S = ServiceId;
namespace ff = frontend_faces;

GuiPageManager* BootPages() { return ServiceTable::Get<GuiPageManager>(S::GuiPageManager); }
PlatformInfo* BootPlatform() { return ServiceTable::Get<PlatformInfo>(S::PlatformInfo); }

// The type and name are set before the change of state is requested, so the movie state has them
// when it takes over. A null name leaves the cue's present name alone. Without the cue service the
// change is still requested.
void CueMovie(StateHost* owner, int32_t type, const char* name) {
    if (auto* cue = ServiceTable::Get<MovieCueState>(S::MovieCueState)) {
        cue->SetType(type);
        if (name) cue->SetName(name);
    }
    if (owner) owner->SetNext(S::MovieCueState);
}

// Also drives the page manager, so a waiting state has to call it on every update until it returns
// true. Having no manager counts as ready, which ends the wait at once.
bool BootPagesReady() {
    GuiPageManager* pages = BootPages();
    return !pages || pages->Update();
}

}  // namespace

void BootSequencer::Update() {
    StateHost* owner = GetOwner();
    // The count moves on before the step runs, so coming back from another state continues with
    // the following step and does not repeat the one that left. A step whose service is absent is
    // passed over the same way.
    switch (step_++) {
        case 0:
            if (auto* pointer = ServiceTable::Get<PointerDispatcher>(S::PointerDispatcher))
                pointer->ShowCursor(ServiceTable::Get(S::DisplayDevice), false);
            break;
        case 1: CueMovie(owner, 0, nullptr); break;
        case 2: CueMovie(owner, 1, nullptr); break;
        case 3: CueMovie(owner, 3, kThirdLogo); break;
        case 4:
            if (owner) owner->SetNext(S::LanguageSelectState);
            break;
        case 5:
            if (owner) owner->SetNext(S::FrontEndState172);
            break;
        case 6:
            if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Post("bootup_over");
            if (owner) owner->NextInList();
            break;
        default:
            step_ = 7;  // nothing more, and the count never wraps
            break;
    }
}

// A region outside the three cases, including the -1 passed when there is no platform service,
// gets Lang_JP.
const char* LanguageSelectState::RegionPage(int32_t region) {
    switch (region) {
        case int32_t(Region::Americas): return "Lang_US";
        case int32_t(Region::Europe): return "Lang_EU";
        case int32_t(Region::Asia): return "Lang_AS";
        default: return "Lang_JP";
    }
}

// Matches the whole command, case included. The codes do not follow the table's order (lang_por is
// 9, lang_jap 5), so keep each pair together. Null or an unknown command gives -1, which OnMessage
// ignores.
int32_t LanguageSelectState::LanguageOf(const char* command) {
    static const struct {
        const char* command;
        int32_t code;
    } kLanguages[] = {{"lang_eng", 0}, {"lang_fre", 1}, {"lang_ger", 2}, {"lang_spa", 3}, {"lang_ita", 4},
                      {"lang_por", 9}, {"lang_jap", 5}, {"lang_chi", 6}, {"lang_kor", 8}, {"lang_tai", 7}};
    for (const auto& language : kLanguages)
        if (command && std::strcmp(command, language.command) == 0) return language.code;
    return -1;
}

void LanguageSelectState::OnEnter() {
    PlatformInfo* platform = BootPlatform();
    // Kept so that Update can tell after the choice whether the text language really changed.
    languageAtEntry_ = platform ? platform->GetTextLanguage() : 0;
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Subscribe(this);
    if (GuiPageManager* pages = BootPages()) pages->LoadPage(kPage, kLayer);
    phase_ = kWaiting;
}

void LanguageSelectState::Update() {
    GuiPageManager* pages = BootPages();
    switch (phase_) {
        case kWaiting:
            if (!BootPagesReady()) return;
            if (pages) {
                PlatformInfo* platform = BootPlatform();
                // The region's page is selected before the layer is shown, so the layer does not
                // come up with another one.
                pages->SelectScreenPage(kLayer, RegionPage(platform ? platform->GetRegion() : -1));
                pages->ShowPage(kLayer);
            }
            phase_ = kChoosing;
            break;
        case kChoosing:
            if (pages) pages->PollPageInput(kLayer);
            break;
        case kChosen: {
            if (!BootPagesReady()) return;
            PlatformInfo* platform = BootPlatform();
            // Choosing the language already set at entry skips all the reloads. Otherwise the text
            // banks are reloaded before the page texts and fonts; keep that order.
            if (platform && platform->GetTextLanguage() != languageAtEntry_) {
                ff::Call(S::GameOptions, &GameOptionsFace::resetToDefaults);
                ff::Call(S::TextBanks, &TextBanksFace::reloadIfLanguageChanged);
                if (pages) pages->ReloadTexts();
                if (auto* fonts = ServiceTable::Get<FontManager>(S::FontManager)) fonts->ReloadAll();
            }
            if (StateHost* owner = GetOwner()) owner->SetNext(S::BootSequencer);
            break;
        }
    }
}

void LanguageSelectState::OnLeave() {
    // Balances the Subscribe in OnEnter, so commands posted later do not reach this state.
    if (auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus)) bus->Unsubscribe(this);
}

void LanguageSelectState::OnMessage(const char* command, const char* argument) {
    (void)argument;
    // Commands count only while the page is open for a choice; a second one after kChosen is
    // dropped.
    if (phase_ != kChoosing) return;
    const int32_t code = LanguageOf(command);
    PlatformInfo* platform = BootPlatform();
    // Tested before the page is hidden, so a refused language leaves it up for another choice.
    if (code < 0 || !platform || !platform->IsTextLanguageAllowed(code)) return;
    if (GuiPageManager* pages = BootPages()) {
        pages->HidePage(kLayer);
        pages->UnloadPage(kLayer);
    }
    platform->SetTextLanguage(code);
    // Speech may lack a language that the texts have; the audio language then stays as it was.
    if (platform->IsAudioLanguageAllowed(code)) platform->SetAudioLanguage(code);
    phase_ = kChosen;
}
