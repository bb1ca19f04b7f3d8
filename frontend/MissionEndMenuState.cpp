/*
 * Runs the menu shown when a mission ends: entering picks a result page, builds an action map for
 * player input, takes an overlay slot and subscribes to the message bus. The pages then drive it
 * by messages. Queries are answered through the front-end context, while commands change state,
 * step back a page or record a choice. A recorded choice is acted on only when "bm_yes" arrives,
 * so the queries and the confirmation share that one field. Leaving undoes what entering set up,
 * and the destructor covers a menu destroyed while still entered.
 */
#include "frontend/MissionEndMenuState.h"

#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "frontend/FrontEndContext.h"
#include "frontend/GuiPageManager.h"
#include "frontend/MissionRootState.h"
#include "frontend/PauseMenuStates.h"
#include "frontend/StorySequencer.h"
#include "input/ActionMap.h"
#include "input/InputManager.h"
#include "session/ViewportService.h"

VELKOR_REGISTER_SERVICE(MissionEndMenuState, CreateOnHeap<MissionEndMenuState>);

namespace {

using S = ServiceId;
constexpr int kMissionEndControllerRemoved = 1;

GuiPageManager* MissionEndPages() { return ServiceTable::Get<GuiPageManager>(S::GuiPageManager); }
MessageBus* MissionEndBus() { return ServiceTable::Get<MessageBus>(S::MessageBus); }

// Without a live story sequencer the mission counts as not complete.
bool MissionEndComplete() {
    StorySequencer* story = StorySequencer::Live();
    return story && story->IsMissionComplete();
}

// Queries are answered by a small number set on the context; without a context the answer is
// dropped.
void MissionEndState(int32_t state) {
    if (FrontEndContext* context = GetFrontEndContext()) context->SetState(state);
}

// Both ends are included.
bool MissionEndWithin(int32_t m, int32_t first, int32_t last) { return m >= first && m <= last; }

}  // namespace

// The range is tested before the verdict, so mission 40 gets "TARDGEnd" whether won or lost.
// Mission 31 gets "LMSuccess" only when complete; a failed 31 gets "MissFailed" like missions 1 to
// 30.
const char* MissionEndMenuState::ResultPage(int32_t baseMission, bool complete) {
    if (!MissionEndWithin(baseMission, 1, 31)) return "TARDGEnd";
    if (!complete) return "MissFailed";
    return baseMission == 31 ? "LMSuccess" : "MissSuccess";
}

MissionEndMenuState::~MissionEndMenuState() {
    if (subscribed_)
        if (MessageBus* bus = MissionEndBus()) bus->Unsubscribe(this);
    // The slot points at a member of this object, so it must be emptied before the object goes. It
    // is cleared only if it still holds this drawer, which leaves another owner's drawer in place.
    if (drawerSet_)
        if (ViewportService* viewports = ViewportService::Live())
            if (viewports->Drawer(kDrawerLayer) == &drawer_) viewports->SetOverlay(nullptr, nullptr, kDrawerLayer);
    DestroyMap();
}

// May be called repeatedly: the pointer is nulled after the map is destroyed, so OnEnter, OnLeave
// and the destructor can all use it.
void MissionEndMenuState::DestroyMap() {
    if (map_) DestroyPooled(static_cast<RootObject*>(map_));
    map_ = nullptr;
}

void MissionEndMenuState::OnEnter() {
    // Drops a map left from an earlier entry before the pointer is overwritten.
    DestroyMap();
    map_ = static_cast<ActionMap*>(ObjectFactory::Create(ObjectId::ActionMap));
    if (map_) map_->Bind(0, ObjectId::MapMenuActionSet);
    controllerMissing_ = 0;
    if (GuiPageManager* pages = MissionEndPages()) {
        pages->ShowPage(kPageLayer);
        pages->SelectScreenPage(kPageLayer, ResultPage(MenuBaseMission(), MissionEndComplete()));
    }
    choice_ = kNone;
    if (ViewportService* viewports = ViewportService::Live()) {
        viewports->SetOverlay(nullptr, &drawer_, kDrawerLayer);
        drawerSet_ = true;
    }
    // The result of Subscribe is kept, so a refused subscription is tried again on the next entry
    // and is never unsubscribed.
    if (!subscribed_)
        if (MessageBus* bus = MissionEndBus()) subscribed_ = bus->Subscribe(this);
}

void MissionEndMenuState::Update() {
    GuiPageManager* pages = MissionEndPages();
    if (pages) pages->PollPageInput(kPageLayer);
    if (map_) map_->Poll();
    // The flag makes this happen once per removal: without it the page would be requested on every
    // tick the action stays active. "ctrl_insert" or a new entry clears it.
    if (!controllerMissing_ && map_ && map_->IsActive(kMissionEndControllerRemoved)) {
        if (pages) pages->GoToScreenPage(kPageLayer, "NoController");
        controllerMissing_ = 1;
    }
}

void MissionEndMenuState::OnLeave() {
    if (subscribed_)
        if (MessageBus* bus = MissionEndBus()) bus->Unsubscribe(this);
    // Clearing this flag and drawerSet_ keeps the destructor from releasing the same things a
    // second time.
    subscribed_ = false;
    DestroyMap();
    if (drawerSet_)
        if (ViewportService* viewports = ViewportService::Live()) viewports->SetOverlay(nullptr, nullptr, kDrawerLayer);
    drawerSet_ = false;
    if (GuiPageManager* pages = MissionEndPages()) pages->HidePage(kPageLayer);
}

// The stat_ queries reply with state 0, 1 or 2. For those about the result, 0 is complete and 1 is
// not, while 2 mostly means the query does not apply to this mission.
bool MissionEndMenuState::Answer(const char* command) {
    auto is = [command](const char* name) { return MenuCommandIs(command, name); };
    const int32_t m = MenuBaseMission();
    const bool complete = MissionEndComplete();
    const int32_t result = complete ? 0 : 1;
    // The only query answered with a reply value instead of a state; with no input manager or a
    // failed status read it is 0.
    if (is("val_controller")) {
        auto* input = ServiceTable::Get<InputManager>(S::InputManager);
        ControllerStatus status{};
        const uint32_t connected = input && input->GetControllerStatus(0, &status) ? status.connected : 0u;
        if (FrontEndContext* context = GetFrontEndContext()) context->SetReplyValue(connected);
    } else if (is("stat_pause_nocontroller")) {
        MissionEndState(0);
    } else if (is("stat_bm_friends") || is("stat_bmq_friends")) {
        MissionEndState(2);
    } else if (is("stat_bmq_mission")) {
        // For mission 12 this gives 0 when complete and 1 when failed; for mission 40 it gives 2,
        // and "stat_bmq_dg" carries the result instead.
        MissionEndState(MissionEndWithin(m, 1, 31) ? result : 2);
    } else if (is("stat_bmq_dg")) {
        MissionEndState(MissionEndWithin(m, 32, 76) ? result : 2);
    } else if (is("stat_bmq_tar")) {
        MissionEndState(MissionEndWithin(m, 77, 84) ? result : 2);
    } else if (is("stat_bmq_lastmission")) {
        // Tells the last story mission from the others and ignores the verdict: 31 gives 0, 1 to
        // 30 give 1, all else 2.
        MissionEndState(MissionEndWithin(m, 1, 31) ? (m == 31 ? 0 : 1) : 2);
    } else if (is("stat_bmq_msg")) {
        // Here the range is the exception: 77 to 84 give 2, and every other mission gives its
        // result.
        MissionEndState(MissionEndWithin(m, 77, 84) ? 2 : result);
    } else if (is("stat_bmq_restart")) {
        MissionEndState(choice_ == kRestart ? 0 : 1);
    } else if (is("stat_bmq_rply")) {
        MissionEndState(choice_ == kReplay ? 0 : 1);
    } else if (is("stat_bmq_fd")) {
        MissionEndState(choice_ == kFilmDirector ? 0 : 1);
    } else if (is("stat_bmq_quit")) {
        MissionEndState(choice_ == kQuit ? 0 : 1);
    } else if (is("stat_bmq_title1")) {
        // Each title query tells apart the choices it knows and gives 2 for the rest, so a
        // recorded kQuit gives 2 here but 1 for "stat_bmq_title2".
        MissionEndState(choice_ == kReplay ? 0 : choice_ == kFilmDirector ? 1 : 2);
    } else if (is("stat_bmq_title2")) {
        MissionEndState(choice_ == kRestart ? 0 : choice_ == kQuit ? 1 : 2);
    } else if (is("stat_bmq_title3")) {
        MissionEndState(choice_ == kFriends ? 0 : 2);
    } else if (is("stat_bmq_title4")) {
        MissionEndState(choice_ == kFilmDirector ? 0 : choice_ == kQuit ? 1 : 2);
    } else {
        return false;
    }
    return true;
}

void MissionEndMenuState::OnMessage(const char* command, const char*) {
    // Queries are tried first, and one that was answered never reaches the commands below.
    if (Answer(command)) return;
    auto is = [command](const char* name) { return MenuCommandIs(command, name); };
    GuiPageManager* pages = MissionEndPages();
    if (is("NextMission")) {
        // Set on the mission root, which holds the unload state as its child; the save screens
        // below are set on this state's own owner.
        if (MissionRootState* root = MissionRootState::Live()) root->SetNext(S::LevelUnloadState);
    } else if (is("ctrl_insert")) {
        // Goes back only if Update opened the "NoController" page; otherwise plugging in a
        // controller would close whatever page is showing.
        if (controllerMissing_) {
            if (pages) pages->ScreenGoBack(kPageLayer);
            controllerMissing_ = 0;
        }
    } else if (is("mu_savereplay")) {
        if (StateHost* owner = GetOwner()) owner->SetNext(S::FrontEndState198);
    } else if (is("mu_saveprofile")) {
        if (StateHost* owner = GetOwner()) owner->SetNext(S::FrontEndState200);
    } else if (is("bm_enter_restart")) {
        // Only records the choice, for the confirmation page's queries and a later "bm_yes".
        choice_ = kRestart;
    } else if (is("bm_enter_rply")) {
        choice_ = kReplay;
    } else if (is("bm_enter_fd")) {
        choice_ = kFilmDirector;
    } else if (is("bm_enter_quit")) {
        choice_ = kQuit;
    } else if (is("bm_enter_friends")) {
        choice_ = kFriends;
    } else if (is("bm_dropback")) {
        // The recorded choice stays as it was until another bm_enter_ command or the next OnEnter
        // replaces it.
        if (pages) pages->ScreenGoBack(kPageLayer);
    } else if (is("bm_yes")) {
        switch (choice_) {
        case kFilmDirector: ConfirmMenuChoice(MenuConfirm::kFilmDirector); break;
        case kQuit: ConfirmMenuChoice(MenuConfirm::kQuit); break;
        case kRestart: ConfirmMenuChoice(MenuConfirm::kRestart); break;
        case kReplay: ConfirmMenuChoice(MenuConfirm::kReplay); break;
        // With kNone or kFriends there is nothing to confirm, so "bm_yes" has no effect.
        default: break;
        }
    }
}
