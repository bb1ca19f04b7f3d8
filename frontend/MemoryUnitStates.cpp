/*
 * Runs the memory-unit and autosave screens as states of a state host. Entering a state begins its
 * screen, updating drives it, and leaving ends it; once the screen's Update returns false, the
 * state asks its owner to move on. The screens are services looked up by id, created and destroyed
 * by the states. The boot state differs: it loads its pages first, begins its screen only on a
 * message, and ends it in its own step sequence.
 */
#include "frontend/MemoryUnitStates.h"

#include <cstring>

#include "core/Factory.h"
#include "frontend/GuiPageManager.h"
#include "frontend/MemoryUnitAutosave.h"
#include "frontend/MemoryUnitScreens.h"

VELKOR_REGISTER_SERVICE(FrontEndState172, CreateOnHeap<BootProfileState>);
VELKOR_REGISTER_SERVICE(FrontEndState177, CreateOnHeap<ReplayLoadState>);
VELKOR_REGISTER_SERVICE(FrontEndState178, CreateOnHeap<ProfileMenuState>);
// This id and the next build the same class, so both states use the single ReplaySaveScreen
// service slot.
VELKOR_REGISTER_SERVICE(FrontEndState198, CreateOnHeap<ReplaySaveState>);
VELKOR_REGISTER_SERVICE(FrontEndState199, CreateOnHeap<ReplaySaveState>);
VELKOR_REGISTER_SERVICE(FrontEndState200, CreateOnHeap<ProfileSaveState>);
VELKOR_REGISTER_SERVICE(FrontEndState201, CreateOnHeap<AutosaveState>);

namespace {

using S = ServiceId;

GuiPageManager* HostPages() { return ServiceTable::Get<GuiPageManager>(S::GuiPageManager); }
// Not a plain query: it also runs the page manager's Update. With no page manager it returns true,
// so the boot steps do not stall.
bool HostPagesReady() {
    GuiPageManager* pages = HostPages();
    return !pages || pages->Update();
}

}  // namespace

// ---- Hosts that own their screen ----

MemoryUnitHostState::MemoryUnitHostState(ServiceId screen) : screen_(screen) { CreateService<MemoryUnitScreen>(screen); }

MemoryUnitHostState::~MemoryUnitHostState() { ServiceTable::Destroy(screen_); }

MemoryUnitScreen* MemoryUnitHostState::Screen() const { return ServiceTable::Get<MemoryUnitScreen>(screen_); }

void MemoryUnitHostState::OnEnter() {
    if (MemoryUnitScreen* screen = Screen()) screen->Begin();
}

void MemoryUnitHostState::OnLeave() {
    if (MemoryUnitScreen* screen = Screen()) screen->End();
}

// A missing screen requests no change, so the state simply stays where it is.
void MemoryUnitHostState::Update() {
    MemoryUnitScreen* screen = Screen();
    if (screen && !screen->Update())
        if (StateHost* owner = GetOwner()) owner->ResetNext();
}

ReplayLoadState::ReplayLoadState() : MemoryUnitHostState(S::ReplayLoadScreen) {}
ProfileMenuState::ProfileMenuState() : MemoryUnitHostState(S::ProfileScreen) {}
ProfileSaveState::ProfileSaveState() : MemoryUnitHostState(S::ProfileSaveScreen) {}

// ---- Replay save ----

ReplaySaveState::~ReplaySaveState() { ServiceTable::Destroy(S::ReplaySaveScreen); }

MemoryUnitScreen* ReplaySaveState::Screen() const { return ServiceTable::Get<MemoryUnitScreen>(S::ReplaySaveScreen); }

// The screen exists only between entry and leaving, and with it the 51200-byte scratch block that
// each screen object holds.
void ReplaySaveState::OnEnter() {
    if (auto* screen = CreateService<MemoryUnitScreen>(S::ReplaySaveScreen)) screen->Begin();
}

void ReplaySaveState::OnLeave() {
    // End must run before Destroy, since it is called on the object that Destroy removes.
    if (MemoryUnitScreen* screen = Screen()) screen->End();
    ServiceTable::Destroy(S::ReplaySaveScreen);
}

void ReplaySaveState::Update() {
    MemoryUnitScreen* screen = Screen();
    if (screen && !screen->Update())
        if (StateHost* owner = GetOwner()) owner->ResetNext();
}

// ---- Autosave ----

AutosaveState::AutosaveState() { CreateService<AutosaveScreen>(S::AutosaveScreen); }

AutosaveState::~AutosaveState() { ServiceTable::Destroy(S::AutosaveScreen); }

AutosaveScreen* AutosaveState::Screen() const { return ServiceTable::Get<AutosaveScreen>(S::AutosaveScreen); }

void AutosaveState::OnEnter() {
    if (AutosaveScreen* screen = Screen()) screen->Begin();
}

void AutosaveState::OnLeave() {
    if (AutosaveScreen* screen = Screen()) screen->End();
}

// Finishing leads to the mission end menu here, where the other hosts call ResetNext.
void AutosaveState::Update() {
    AutosaveScreen* screen = Screen();
    if (screen && !screen->Update())
        if (StateHost* owner = GetOwner()) owner->SetNext(S::MissionEndMenuState);
}

// ---- Boot ----

BootProfileState::BootProfileState() { CreateService<MemoryUnitScreen>(S::BootProfileScreen); }

BootProfileState::~BootProfileState() {
    // The bus was given a pointer to this object, so it must let go before the object dies. After
    // a normal OnLeave this does nothing.
    Subscribe(false);
    ServiceTable::Destroy(S::BootProfileScreen);
}

MemoryUnitScreen* BootProfileState::Screen() const { return ServiceTable::Get<MemoryUnitScreen>(S::BootProfileScreen); }

void BootProfileState::Subscribe(bool on) {
    if (on == subscribed_) return;
    auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus);
    // The flag records success only, so a failed attempt can be repeated by a later call.
    if (on) subscribed_ = bus && bus->Subscribe(this);
    else {
        if (bus) bus->Unsubscribe(this);
        subscribed_ = false;
    }
}

void BootProfileState::OnEnter() {
    step_ = 0;
    Subscribe(true);
}

void BootProfileState::OnLeave() { Subscribe(false); }

// Steps: 0 loads the pages, 1 waits for them, 2 polls the boot page, 3 runs the screen, 4 waits
// after unloading, 5 idles until the next OnEnter.
void BootProfileState::Update() {
    GuiPageManager* pages = HostPages();
    switch (step_) {
        case 0:
            if (pages) {
                pages->LoadPage("GUI\\MUMAIN", kStatusLayer);
                pages->LoadPage("GUI\\BOOTUP", kBootLayer);
            }
            step_ = 1;
            break;
        case 1:
            if (!HostPagesReady()) break;
            if (pages) pages->ShowPage(kBootLayer);
            step_ = 2;
            [[fallthrough]];
        case 2:
            // Nothing here advances step 2; OnMessage does, on "bu_continue".
            if (pages) pages->PollPageInput(kBootLayer);
            break;
        case 3: {
            MemoryUnitScreen* screen = Screen();
            // A missing screen counts as finished, so the pages are still unloaded and boot
            // continues.
            if (screen && screen->Update()) break;
            if (screen) screen->End();
            if (pages) {
                pages->UnloadPage(kBootLayer);
                pages->UnloadPage(kStatusLayer);
            }
            step_ = 4;
            [[fallthrough]];
        }
        case 4:
            if (!HostPagesReady()) break;
            // Set before the request so that SetNext is called once per entry; later updates fall
            // to the default case.
            step_ = 5;
            if (StateHost* owner = GetOwner()) owner->SetNext(S::BootSequencer);
            break;
        default: break;
    }
}

void BootProfileState::OnMessage(const char* command, const char* /*argument*/) {
    // Accepting the command only in step 2 keeps a repeated "bu_continue" from beginning the
    // screen twice.
    if (step_ != 2 || !command || std::strcmp(command, "bu_continue") != 0) return;
    if (GuiPageManager* pages = HostPages()) pages->HidePage(kBootLayer);
    if (MemoryUnitScreen* screen = Screen()) screen->Begin();
    step_ = 3;
}
