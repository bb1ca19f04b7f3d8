/*
 * Answers questions about bindings in two ways: per action, through FindBindingRow, and per screen
 * entry, by numbering the bindings of one group across g_liveBindingRows. Entry reads use the
 * fallback row when the number is out of range, while entry writes then do nothing. Writes go
 * straight into the live table, so the next query that resolves to that row sees a rebind at once.
 * The name methods build their labels from text bank 1 and the input manager in a buffer the
 * caller owns.
 */
#include "frontend/ControlBindings.h"

#include <cstdio>

#include "core/Factory.h"
#include "frontend/FrontEndFaces.h"
#include "input/ControlCodes.h"
#include "input/InputManager.h"

VELKOR_REGISTER_SERVICE(ControlBindings, CreateOnHeap<ControlBindings>);

namespace {

constexpr int32_t kTextHat1 = 71;
constexpr int32_t kTextDirectionFirst = 75;  // up, down, left, right
constexpr int32_t kTextButton = 79;
constexpr int32_t kTextAxisNegative = 80;
constexpr int32_t kTextMouseButton = 82;
constexpr int32_t kTextAxisFirst = 84;

// Gives null when no face or no text function is found. Append takes null as nothing to add, so a
// missing bank leaves a label empty or shorter.
const char16_t* BankText(int32_t id) {
    RootObject* banks;
    const TextBanksFace* face = FaceFor<TextBanksFace>(ServiceId::TextBanks, &banks);
    return face && face->text ? face->text(banks, 1, id) : nullptr;
}

// Appends a text to a terminated buffer of length units.
void Append(char16_t* text, int length, const char16_t* more) {
    if (!more || length <= 0) return;
    int at = 0;
    while (at < length - 1 && text[at]) ++at;
    // Stops at length - 1 to keep room for the terminating 0, so a long text is cut: with length 4
    // and "ab" held, adding "xyz" gives "abx".
    for (int i = 0; more[i] && at < length - 1; ++i) text[at++] = more[i];
    text[at] = 0;
}

void AppendNumber(char16_t* text, int length, int32_t number) {
    char narrow[16];
    std::snprintf(narrow, sizeof narrow, "%d", number);
    // The copy loop stops before the 0, so the zeroed array supplies the terminator. Sixteen units
    // are enough for a sign, ten digits and the 0.
    char16_t wide[16] = {};
    for (int i = 0; narrow[i]; ++i) wide[i] = char16_t(narrow[i]);
    Append(text, length, wide);
}

void Start(char16_t* text, int length, int32_t id) {
    if (length <= 0) return;
    // Append searches for the existing end, so the buffer must be terminated before the first text
    // goes in.
    text[0] = 0;
    Append(text, length, BankText(id));
}

}  // namespace

uint32_t ControlBindings::GetKeyCode(int action) { return uint32_t(FindBindingRow(action).first.keyCode); }
int ControlBindings::GetControllerKind(int action) { return FindBindingRow(action).first.controllerKind; }
uint32_t ControlBindings::GetControllerCode(int action) { return uint32_t(FindBindingRow(action).first.controllerCode); }
uint8_t ControlBindings::GetAxisDirection(int action) { return FindBindingRow(action).first.axisDirection; }
uint32_t ControlBindings::GetSecondKeyCode(int action) { return uint32_t(FindBindingRow(action).second.keyCode); }
uint32_t ControlBindings::GetSecondControllerCode(int action) {
    return uint32_t(FindBindingRow(action).second.controllerCode);
}
uint8_t ControlBindings::GetSecondAxisDirection(int action) { return FindBindingRow(action).second.axisDirection; }

// Sums up both bindings in one number: 0 for no axis, 1 when only the second is an axis, 2 when
// only the first is, 4 or 5 for one channel split by direction, 3 for other axis pairs. Both on
// channel 2 with directions 1 and 0 give 5, the reverse gives 4. A row whose second binding copies
// an axis gives 3, as the directions are equal.
int ControlBindings::GetBindingShape(int action) {
    const ControlBindingRow& row = FindBindingRow(action);
    const bool firstAxis = row.first.controllerKind == 1;
    const bool secondAxis = row.second.controllerKind == 1;
    if (!firstAxis && !secondAxis) return 0;
    if (!firstAxis) return 1;
    if (!secondAxis) return 2;
    if (row.first.controllerCode == row.second.controllerCode && row.first.axisDirection != row.second.axisDirection)
        return row.first.axisDirection == 1 ? 5 : 4;
    return 3;
}

// Numbers the entries in table order, a row with a non-zero kind taking two numbers and another
// row one. With rows of kinds 0, 1, 0 in the group, n = 2 reaches the middle row at entry 1, and 2
// - 1 == 1 marks its second binding. The flag is written on each path, so callers may pass it
// uninitialised.
ControlBindingRow* ControlBindings::EntryRow(int32_t group, int32_t n, bool* second) {
    *second = false;
    if (n < 0) return nullptr;
    int32_t entry = 0;
    for (ControlBindingRow& row : g_liveBindingRows) {
        if (row.group != group) continue;
        const int32_t entries = row.kind ? 2 : 1;
        if (n < entry + entries) {
            *second = n - entry == 1;
            return &row;
        }
        entry += entries;
    }
    return nullptr;
}

const ControlBinding& ControlBindings::EntryBinding(int32_t group, int32_t n) {
    bool second;
    const ControlBindingRow* row = EntryRow(group, n, &second);
    if (!row) return kFallbackBindingRow.first;
    return second ? row->second : row->first;
}

// Has to count by the same rule as EntryRow, so that 0 to count - 1 are exactly the numbers that
// find a row.
int ControlBindings::CountEntries(int32_t group) {
    int count = 0;
    for (const ControlBindingRow& row : g_liveBindingRows)
        if (row.group == group) count += row.kind ? 2 : 1;
    return count;
}

const char16_t* ControlBindings::GetEntryName(int32_t group, int32_t n) {
    bool second;
    const ControlBindingRow* row = EntryRow(group, n, &second);
    if (!row) row = &kFallbackBindingRow;
    return BankText(second ? row->secondLabel : row->firstLabel);
}

int32_t ControlBindings::GetEntryKeyCode(int32_t group, int32_t n) { return EntryBinding(group, n).keyCode; }
int32_t ControlBindings::GetEntryKind(int32_t group, int32_t n) { return EntryBinding(group, n).controllerKind; }
int32_t ControlBindings::GetEntryControllerCode(int32_t group, int32_t n) {
    return EntryBinding(group, n).controllerCode;
}

// The kind is not checked: for a button entry the result is its button code, so GetEntryKind tells
// how to read it. A null direction is allowed.
int32_t ControlBindings::GetEntryAxis(int32_t group, int32_t n, uint8_t* direction) {
    const ControlBinding& binding = EntryBinding(group, n);
    if (direction) *direction = binding.axisDirection;
    return binding.controllerCode;
}

namespace {

// One-way rows keep their second binding a copy of the first.
template <class Change>
void ChangeEntry(ControlBindings* self, int32_t group, int32_t n, Change change) {
    bool second = false;
    ControlBindingRow* row = self->EntryRowOf(group, n, &second);
    if (!row) return;
    change(second ? row->second : row->first);
    // Only the first binding of such a row has an entry number. Without this copy the
    // second-binding queries would go on answering with the old control.
    if (!row->kind) row->second = row->first;
}

}  // namespace

void ControlBindings::SetEntryKeyCode(int32_t group, int32_t n, int32_t code) {
    ChangeEntry(this, group, n, [&](ControlBinding& b) { b.keyCode = code; });
}

void ControlBindings::SetEntryButton(int32_t group, int32_t n, int32_t code) {
    // The axis direction keeps its old value, which GetBindingShape ignores unless both bindings
    // are axes.
    ChangeEntry(this, group, n, [&](ControlBinding& b) {
        b.controllerKind = 0;
        b.controllerCode = code;
    });
}

void ControlBindings::SetEntryAxis(int32_t group, int32_t n, int32_t axis, uint8_t direction) {
    ChangeEntry(this, group, n, [&](ControlBinding& b) {
        b.controllerKind = 1;
        b.controllerCode = axis;
        b.axisDirection = direction;
    });
}

void ControlBindings::GetKeyName(int32_t code, char16_t* text, int length) {
    if (length <= 0) return;
    if (code == kNoControl) return Start(text, length, kTextNone);
    if (code & int32_t(kControlDeviceMask)) return Start(text, length, kTextUnknown);
    // Leaves a terminated empty name when there is no input manager to fill it.
    text[0] = 0;
    if (auto* input = ServiceTable::Get<InputManager>(ServiceId::InputManager)) input->GetKeyName(uint32_t(code), text, length);
}

void ControlBindings::GetControlName(int32_t code, char16_t* text, int length) {
    if (length <= 0) return;
    // Each hat has four consecutive codes, and the first hat lies apart from the others with the
    // buttons in between. Code 0x1026 is hat index 1 with offset 2, so it joins text 72 and text
    // 77, the left direction.
    const int32_t hats[4] = {0x1000, 0x1024, 0x1028, 0x102C};
    for (int hat = 0; hat < 4; ++hat) {
        if (code >= hats[hat] && code < hats[hat] + 4) {
            Start(text, length, kTextHat1 + hat);
            Append(text, length, BankText(kTextDirectionFirst + (code - hats[hat])));
            return;
        }
    }
    if (code >= 0x1004 && code <= 0x1023) {
        Start(text, length, kTextButton);
        // Numbers shown start at 1: 0x1004 becomes 1 and 0x1023 becomes 32.
        return AppendNumber(text, length, code - 0x1003);
    }
    if (code >= 0x2000 && code <= 0x2007) {
        Start(text, length, kTextMouseButton);
        return AppendNumber(text, length, code - 0x1FFF);
    }
    Start(text, length, code == kNoControl ? kTextNone : kTextUnknown);
}

void ControlBindings::GetAxisName(int32_t axis, int32_t direction, char16_t* text, int length) {
    if (axis >= 0 && axis < kControllerAxisChannels) {
        Start(text, length, kTextAxisFirst + axis);
        return Append(text, length, BankText(kTextAxisNegative + (direction ? 1 : 0)));
    }
    Start(text, length, axis == kNoAxisChannel ? kTextNone : kTextUnknown);
}

// The size is in bytes. The pointer is the live table itself, so whoever writes through it
// bypasses ChangeEntry and must keep the second binding of one-way rows equal to the first.
ControlBindingRow* ControlBindings::GetTable(uint32_t* size) {
    if (size) *size = sizeof g_liveBindingRows;
    return g_liveBindingRows;
}
