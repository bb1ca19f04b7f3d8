/*
 * Lists one group of control bindings in a scrolling window and lets the player replace one of
 * them. OnMessage first lets Answer serve the page's status and text queries, then handles reset,
 * scrolling and row choice. Choosing a row starts the wait, during which Update polls the probe
 * through Capture; once a control is taken, the next Update finishes through Changed. The key and
 * controller names are cached, so a change of scroll position or bindings needs a Refresh.
 */
#include "frontend/KeyMapScreen.h"

#include <cstdlib>
#include <cstring>

#include "core/ControlBindingDefaults.h"
#include "core/Factory.h"
#include "core/MessageBus.h"
#include "frontend/ControlBindings.h"
#include "frontend/FrontEndFaces.h"
#include "input/ControlCodes.h"
#include "input/InputManager.h"

namespace {

namespace ff = frontend_faces;

// Capture tests this code first and ends the wait without a change, so it cannot be bound from
// this screen.
constexpr uint32_t kEscapeKey = 1;

// Looks the input manager up on every call, so the single static instance holds no pointer that
// could go stale; without a manager nothing counts as pressed or moved.
class LiveInputProbe : public KeyMapProbe {
public:
    bool PressedControl(uint32_t* code) override {
        auto* input = ServiceTable::Get<InputManager>(ServiceId::InputManager);
        return input && input->DetectPressedControl(0, code);
    }
    bool MovedAxis(int* channel, bool* positive) override {
        auto* input = ServiceTable::Get<InputManager>(ServiceId::InputManager);
        return input && input->DetectMovedAxis(0, channel, positive);
    }
};

LiveInputProbe g_liveProbe;

// The row number 1-10 after prefix (in the command, else the argument); 0 when there is none.
int RowNumber(const char* command, const char* prefix, const char* argument) {
    const std::size_t n = std::strlen(prefix);
    // -1 means another command, while 0 means this command without a usable row. Callers testing
    // for >= 0 therefore still consume a bad row: "km_a3" gives 3, "km_a11" gives 0.
    if (std::strncmp(command, prefix, n) != 0) return -1;
    const char* digits = command[n] ? command + n : argument;
    if (!digits || !*digits) return 0;
    char* end = nullptr;
    const long row = std::strtol(digits, &end, 10);
    return row >= 1 && row <= KeyMapScreen::kVisibleRows && end != digits ? int(row) : 0;
}

void SetStatus(int32_t status) { ff::Call(ServiceId::FrontEndContext, &FrontEndContextAnswerFace::setStatus, status); }
void SetText(const char16_t* text) { ff::Call(ServiceId::FrontEndContext, &FrontEndContextAnswerFace::setText, text); }

void PostChanged() {
    if (auto* bus = ServiceTable::Get<MessageBus>(ServiceId::MessageBus)) bus->Post("keymap_changed");
}

}  // namespace

KeyMapScreen::KeyMapScreen(ControlBindings* bindings, KeyMapProbe* probe)
    : bindings_(bindings), probe_(probe ? probe : &g_liveProbe) {}

void KeyMapScreen::Open(int32_t group) {
    group_ = group;
    count_ = bindings_ ? bindings_->CountEntries(group) : 0;
    state_ = kBrowsing;
    scroll_ = 0;
    entry_ = 0;
    blinkCountdown_ = kBlinkTicks;
    blink_ = 0;
    Refresh();
}

void KeyMapScreen::Refresh() {
    for (int row = 0; row < kVisibleRows; ++row) {
        // Emptied first, so rows read as blank when there are no bindings.
        keyNames_[row][0] = controllerNames_[row][0] = 0;
        if (!bindings_) continue;
        const int32_t n = scroll_ + row;
        bindings_->GetKeyName(bindings_->GetEntryKeyCode(group_, n), keyNames_[row], kNameLength);
        // Kind 0 entries carry a button code; the others are named by axis and direction.
        if (bindings_->GetEntryKind(group_, n) == 0) {
            bindings_->GetControlName(bindings_->GetEntryControllerCode(group_, n), controllerNames_[row], kNameLength);
        } else {
            uint8_t direction = 0;
            const int32_t axis = bindings_->GetEntryAxis(group_, n, &direction);
            bindings_->GetAxisName(axis, direction, controllerNames_[row], kNameLength);
        }
    }
}

void KeyMapScreen::OnMessage(const char* command, const char* argument) {
    if (!command) return;
    if (Answer(command, argument)) return;
    if (std::strcmp(command, "keymap_reset") == 0) {
        RestoreDefaultBindings();
        Refresh();
        PostChanged();
        return;
    }
    // Queries and the reset above work in every state, but scrolling and row choice are ignored
    // during a capture, so the chosen entry cannot change under it.
    if (state_ != kBrowsing) return;
    if (std::strcmp(command, "km_pageup") == 0) {
        if (scroll_ > 0) --scroll_;
        Refresh();
    } else if (std::strcmp(command, "km_pagedown") == 0) {
        // With 14 entries and ten rows the scroll stops at 4; a list shorter than the window never
        // scrolls.
        if (scroll_ < count_ - kVisibleRows) ++scroll_;
        Refresh();
    } else if (const int row = RowNumber(command, "km_a", argument); row > 0) {
        // Kept as an index into the whole group, not the window: scroll 3 and row 2 give entry 4.
        entry_ = scroll_ + row - 1;
        state_ = kWaiting;
        blinkCountdown_ = kBlinkTicks;
        blink_ = 0;
    }
}

bool KeyMapScreen::Answer(const char* command, const char* argument) {
    if (std::strcmp(command, "stat_km_pageup") == 0) {
        // Both scroll queries answer 2 exactly when the matching scroll command would not move the
        // list.
        SetStatus(scroll_ <= 0 ? 2 : 0);
        return true;
    }
    if (std::strcmp(command, "stat_km_pagedown") == 0) {
        SetStatus(scroll_ < count_ - kVisibleRows ? 0 : 2);
        return true;
    }
    if (int row = RowNumber(command, "stat_keymap_t", argument); row >= 0) {
        // Row 1 covers groups 0 and 1, any other row groups 2 and 3. The answer is the open
        // group's place in that pair, or 2 if it lies in the other pair: group 3 gives 2 for row 1
        // and 1 for row 2.
        if (row == 1) SetStatus(group_ == 0 ? 0 : group_ == 1 ? 1 : 2);
        else SetStatus(group_ == 2 ? 0 : group_ == 3 ? 1 : 2);
        return true;
    }
    if (int row = RowNumber(command, "txt_keymap_a", argument); row >= 0) {
        if (row > 0 && bindings_) SetText(bindings_->GetEntryName(group_, scroll_ + row - 1));
        return true;
    }
    if (int row = RowNumber(command, "txt_keymap_p", argument); row >= 0) {
        if (row > 0) SetText(keyNames_[row - 1]);
        return true;
    }
    if (int row = RowNumber(command, "txt_keymap_s", argument); row >= 0) {
        if (row > 0) SetText(controllerNames_[row - 1]);
        return true;
    }
    const bool nameColumn = RowNumber(command, "stat_keymap_a", argument) >= 0;
    if (nameColumn || RowNumber(command, "stat_keymap_p", argument) >= 0 ||
        RowNumber(command, "stat_keymap_s", argument) >= 0) {
        // Index 12 is the letter after "stat_keymap_", which exists because one of the three
        // prefixes has already matched.
        const int row = RowNumber(command, nameColumn ? "stat_keymap_a" : command[12] == 'p' ? "stat_keymap_p" : "stat_keymap_s", argument);
        if (row <= 0) return true;
        const int32_t n = scroll_ + row - 1;
        // While waiting, other rows get 1 and the chosen row keeps 0 in its name column and blinks
        // in the other two. While browsing, only rows past the end of the list get a status.
        if (state_ == kWaiting) {
            if (n != entry_) SetStatus(1);
            else SetStatus(nameColumn ? 0 : blink_);
        } else if (n >= count_) {
            SetStatus(2);
        }
        return true;
    }
    return false;
}

// Keeps a code from serving two entries of the open group; other groups are left alone. The button
// code is compared only for kind 0, so axis entries keep their axis.
void KeyMapScreen::ClearCode(int32_t code) {
    for (int32_t n = 0; n < count_; ++n) {
        if (bindings_->GetEntryKeyCode(group_, n) == code) bindings_->SetEntryKeyCode(group_, n, kNoControl);
        if (bindings_->GetEntryKind(group_, n) == 0 && bindings_->GetEntryControllerCode(group_, n) == code)
            bindings_->SetEntryButton(group_, n, kNoControl);
    }
}

void KeyMapScreen::Capture() {
    uint32_t code = 0;
    if (probe_->PressedControl(&code)) {
        if (code == kEscapeKey) {
            state_ = kBrowsing;
            return;
        }
        const uint32_t device = code & kControlDeviceMask;
        if (device == kKeyboardCodes) {
            // Clearing has to come before setting, or it would wipe the binding just made.
            ClearCode(int32_t(code));
            bindings_->SetEntryKeyCode(group_, entry_, int32_t(code));
            state_ = kTaken;
            return;
        }
        if (device == kControllerCodes || device == kMouseCodes) {
            ClearCode(int32_t(code));
            bindings_->SetEntryButton(group_, entry_, int32_t(code));
            state_ = kTaken;
            return;
        }
    }
    int channel = 0;
    bool positive = false;
    if (probe_->MovedAxis(&channel, &positive)) {
        const uint8_t direction = positive ? 1 : 0;
        // Only the same channel in the same direction is released, so the two directions of one
        // axis can serve two different entries.
        for (int32_t n = 0; n < count_; ++n) {
            uint8_t held = 0;
            if (bindings_->GetEntryKind(group_, n) == 1 && bindings_->GetEntryAxis(group_, n, &held) == channel &&
                held == direction)
                bindings_->SetEntryAxis(group_, n, kNoAxisChannel, 0);
        }
        bindings_->SetEntryAxis(group_, entry_, channel, direction);
        state_ = kTaken;
        return;
    }
    // Reached only when this tick took no control; the blink flag flips once every kBlinkTicks
    // such ticks.
    if (--blinkCountdown_ <= 0) {
        blinkCountdown_ = kBlinkTicks;
        blink_ = !blink_;
    }
}

void KeyMapScreen::Update() {
    // Capture and ClearCode use the bindings unchecked and rely on this test.
    if (!bindings_) return;
    if (state_ == kWaiting) {
        Capture();
    } else if (state_ == kTaken) {
        Changed();
    }
}

void KeyMapScreen::Changed() {
    state_ = kBrowsing;
    // Refreshed before the page goes back and the message is posted, so whoever then asks for the
    // names gets the new ones.
    Refresh();
    ff::Call(ServiceId::GuiPageManager, &GuiPageControlFace::screenGoBack, 1);
    PostChanged();
}
