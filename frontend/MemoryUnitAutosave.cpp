/*
 * Saves the player's profile without asking and opens a small dialogue only if that fails. Begin
 * tries the save at once; on failure it shows the failed page and subscribes to the message bus.
 * From then on OnMessage moves between the pages by the player's commands, while Update does the
 * delayed retry, polls the page and returns false when the screen is over. End may be called at
 * any point and closes whatever is still open.
 */
#include "frontend/MemoryUnitAutosave.h"

#include <cstring>

#include "core/Factory.h"
#include "core/SaveStorage.h"
#include "frontend/GuiPageManager.h"
#include "frontend/ProfileAutosaveTarget.h"

VELKOR_REGISTER_SERVICE(AutosaveScreen, CreateOnHeap<AutosaveScreen>);

namespace {

using S = ServiceId;

// Indexed by Page, so the order must match its values 0 to 2; kNoPage is caught in PageName.
constexpr const char* kAutosavePages[] = {"ASing", "ASfailed", "ASOffQ"};
constexpr int kAutosaveBusyWait = 100000;

GuiPageManager* AutosavePages() { return ServiceTable::Get<GuiPageManager>(S::GuiPageManager); }

}  // namespace

AutosaveScreen::~AutosaveScreen() { Subscribe(false); }

void AutosaveScreen::Subscribe(bool on) {
    if (on == subscribed_) return;
    auto* bus = ServiceTable::Get<MessageBus>(S::MessageBus);
    // If there is no bus or it refuses, subscribed_ stays false and a later call can try again.
    if (on) subscribed_ = bus && bus->Subscribe(this);
    else {
        if (bus) bus->Unsubscribe(this);
        subscribed_ = false;
    }
}

const char* AutosaveScreen::PageName() const { return page_ < 0 ? "" : kAutosavePages[page_]; }

// Without an autosave target there is nothing to write, which counts as success.
bool AutosaveScreen::SaveNow() { return !target_ || target_->SaveProfileNow(); }

void AutosaveScreen::Show(Page page) {
    page_ = page;
    ticks_ = 0;
    if (GuiPageManager* pages = AutosavePages()) pages->SelectScreenPage(kLayer, PageName());
}

void AutosaveScreen::Begin() {
    storage_ = ServiceTable::Get<SaveStorage>(S::SaveStorage);
    target_ = ServiceTable::Get<ProfileAutosaveTarget>(S::ProfileAutosaveTarget);
    page_ = kNoPage;
    ticks_ = 0;
    // On success no page is opened and no message is listened for; the first Update returns false.
    if (SaveNow()) {
        state_ = kDone;
        return;
    }
    if (GuiPageManager* pages = AutosavePages()) pages->ShowPage(kLayer);
    shown_ = true;
    state_ = kFailed;
    Show(kFailedPage);
    Subscribe(true);
}

bool AutosaveScreen::Update() {
    ++ticks_;
    switch (state_) {
        case kSaving:
            // Show set ticks_ to 0, so the saving page stays up for 120 updates and the write
            // happens in the 121st.
            if (ticks_ > kRetryTicks) {
                if (SaveNow()) {
                    state_ = kSaved;
                } else {
                    state_ = kFailed;
                    Show(kFailedPage);
                }
            }
            break;
        // Reached by a retry that worked or by switching autosave off; the page closes on the
        // update after that.
        case kSaved:
            Subscribe(false);
            if (GuiPageManager* pages = AutosavePages()) pages->HidePage(kLayer);
            shown_ = false;
            state_ = kDone;
            return false;
        case kDone: return false;
        default: break;
    }
    if (GuiPageManager* pages = AutosavePages()) pages->PollPageInput(kLayer);
    return true;
}

void AutosaveScreen::OnMessage(const char* command, const char* /*argument*/) {
    if (!command) return;
    // Page and state must both match, so a command that arrives during a retry is ignored.
    if (page_ == kFailedPage && state_ == kFailed) {
        if (std::strcmp(command, "mu_retry") == 0) {
            state_ = kSaving;
            Show(kSavingPage);
        } else if (std::strcmp(command, "mu_cancel") == 0) {
            state_ = kAskOff;
            Show(kAskOffPage);
        }
    } else if (page_ == kAskOffPage && state_ == kAskOff) {
        if (std::strcmp(command, "mu_yes") == 0) {
            // Autosave is off from now on.
            if (target_) target_->SetTarget(nullptr, nullptr);
            state_ = kSaved;
        } else if (std::strcmp(command, "mu_no") == 0) {
            state_ = kFailed;
            Show(kFailedPage);
        }
    }
}

void AutosaveScreen::End() {
    // Left before it finished: nothing of it stays on screen or on the bus.
    Subscribe(false);
    if (shown_)
        if (GuiPageManager* pages = AutosavePages()) pages->HidePage(kLayer);
    shown_ = false;
    // Gives a write in progress a bounded number of updates to end before the pointers are
    // dropped.
    if (storage_)
        for (int i = 0; i < kAutosaveBusyWait && storage_->IsBusy(); ++i) storage_->Update();
    storage_ = nullptr;
    target_ = nullptr;
}
