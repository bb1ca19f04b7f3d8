/*
 * Builds the binding tables and answers look-ups by action. The menu rows and factory rows are
 * constants put together by small helpers; the live rows are plain storage that
 * RestoreDefaultBindings fills from the factory rows, once from a static initialiser at the end
 * and again on request. FindBindingRow reads the menu and live tables, so a change to a live row
 * shows in the next look-up while the factory rows stay as the source for a restore.
 */
#include "core/ControlBindingDefaults.h"

#include <cstring>

namespace {

constexpr uint8_t kMinus = 0;
constexpr uint8_t kPlus = 1;

struct Controller {
    int32_t kind;
    int32_t code;
};
constexpr Controller Code(int32_t code) { return {0, code}; }
// Kind 1 makes the number a channel instead of a control code: Axis(3) gives {1, 3}, while Code(3)
// would give {0, 3}.
constexpr Controller Axis(int32_t channel) { return {1, channel}; }

constexpr ControlBinding Half(int32_t key, Controller controller, uint8_t direction) {
    // The three spare bytes are set to zero, so each byte of a row has a defined value when rows
    // are copied as raw memory.
    return ControlBinding{key, controller.kind, controller.code, direction, {0, 0, 0}};
}
// A button row: the second binding repeats the first.
constexpr ControlBindingRow Button(int32_t group, int32_t action, ControlBinding binding, int32_t label) {
    // Kind 0 and second label -1 mark the row as having one control. Factory row 3, for example,
    // holds key 0x47 and the negative half of channel 3 in both bindings, with labels 2 and -1.
    return ControlBindingRow{group, action, 0, binding, binding, label, -1};
}
// An axis row with two halves: the first negative, the second positive.
constexpr ControlBindingRow TwoWay(int32_t group, int32_t action, ControlBinding negative, ControlBinding positive,
                                   int32_t firstLabel, int32_t secondLabel) {
    // The order of the arguments is not checked, so the caller must pass the negative half first.
    // Each label belongs to the half in the same place: factory row 33 passes 44 before 43 because
    // its negative half is labelled 44.
    return ControlBindingRow{group, action, 1, negative, positive, firstLabel, secondLabel};
}

}  // namespace

// None of these actions occurs in the factory rows, so searching this table first hides no default
// game row. RestoreDefaultBindings leaves it alone. The number after each row is its index.
const ControlBindingRow kMenuBindingRows[kMenuBindingRowCount] = {
    Button(0, 0, Half(0x1, Code(kNoControl), kMinus), 0),  // 0
    Button(0, 2, Half(0xC8, Code(0x1000), kMinus), 0),  // 1
    Button(0, 3, Half(0xD0, Code(0x1001), kMinus), 0),  // 2
    Button(0, 4, Half(0xCB, Code(0x1002), kMinus), 0),  // 3
    Button(0, 5, Half(0xCD, Code(0x1003), kMinus), 0),  // 4
    Button(0, 6, Half(0x1C, Code(0x1004), kMinus), 0),  // 5
    Button(0, 7, Half(0x1, Code(0x1005), kMinus), 0),  // 6
    TwoWay(0, 46, Half(kNoControl, Axis(8), kMinus), Half(kNoControl, Axis(8), kPlus), 0, 0),  // 7
    TwoWay(0, 47, Half(kNoControl, Axis(9), kMinus), Half(kNoControl, Axis(9), kPlus), 0, 0),  // 8
};

// Rows stand in order of group, and each action occurs once, which a first-match search relies on.
// Keys may repeat between groups: 0x1F is in rows 13, 33 and 39. A new row needs a higher
// kGameBindingRowCount, which enlarges the live table as well; with a count above the number of
// rows, the rest would be zero-filled and carry action 0.
const ControlBindingRow kFactoryBindingRows[kGameBindingRowCount] = {
    Button(0, 33, Half(0x39, Code(kNoControl), kMinus), 0),  // 0
    Button(0, 32, Half(0x52, Code(0x1008), kMinus), 65),  // 1
    Button(0, 20, Half(0x2E, Code(kNoControl), kMinus), 39),  // 2
    Button(0, 10, Half(0x47, Axis(3), kMinus), 2),  // 3
    Button(0, 11, Half(0x4F, Axis(3), kPlus), 3),  // 4
    Button(0, 12, Half(0x4B, Axis(0), kMinus), 4),  // 5
    Button(0, 13, Half(0x4D, Axis(0), kPlus), 5),  // 6
    Button(0, 14, Half(0x48, Axis(1), kPlus), 6),  // 7
    Button(0, 15, Half(0x50, Axis(1), kMinus), 7),  // 8
    Button(0, 16, Half(0x49, Axis(2), kMinus), 8),  // 9
    Button(0, 17, Half(0x51, Axis(2), kPlus), 9),  // 10
    Button(0, 9, Half(0x52, Code(0x1006), kMinus), 10),  // 11
    Button(0, 18, Half(0x4C, Code(0x1007), kMinus), 11),  // 12
    TwoWay(1, 25, Half(0x1F, Axis(1), kMinus), Half(0x11, Axis(1), kPlus), 12, 13),  // 13
    TwoWay(1, 26, Half(0x1E, Axis(0), kMinus), Half(0x20, Axis(0), kPlus), 14, 15),  // 14
    TwoWay(1, 27, Half(0xC9, Axis(5), kMinus), Half(0xD1, Axis(5), kPlus), 16, 17),  // 15
    TwoWay(1, 28, Half(0x4B, Axis(2), kMinus), Half(0x4D, Axis(2), kPlus), 18, 19),  // 16
    TwoWay(1, 29, Half(0x48, Axis(4), kMinus), Half(0x50, Axis(4), kPlus), 20, 21),  // 17
    Button(1, 24, Half(0x1D, Code(kNoControl), kMinus), 22),  // 18
    TwoWay(2, 30, Half(kNoControl, Axis(0), kMinus), Half(kNoControl, Axis(0), kPlus), 25, 26),  // 19
    Button(2, 60, Half(0x2C, Code(0x1002), kMinus), 27),  // 20
    Button(2, 61, Half(0x2D, Code(0x1003), kMinus), 28),  // 21
    TwoWay(2, 31, Half(kNoControl, Axis(1), kMinus), Half(kNoControl, Axis(1), kPlus), 29, 30),  // 22
    Button(2, 62, Half(0x21, Code(0x1000), kMinus), 31),  // 23
    Button(2, 63, Half(0x2F, Code(0x1001), kMinus), 32),  // 24
    Button(2, 34, Half(0x28, Code(0x1004), kMinus), 33),  // 25
    Button(2, 35, Half(0x2B, Code(0x1006), kMinus), 34),  // 26
    Button(2, 36, Half(0x39, Code(0x1007), kMinus), 35),  // 27
    Button(2, 37, Half(0x35, Code(0x1005), kMinus), 36),  // 28
    Button(2, 38, Half(0x12, Code(0x1009), kMinus), 37),  // 29
    Button(2, 39, Half(0x23, Code(0x100A), kMinus), 38),  // 30
    Button(2, 21, Half(0x14, Code(kNoControl), kMinus), 40),  // 31
    TwoWay(2, 22, Half(0x1E, Axis(2), kMinus), Half(0x20, Axis(2), kPlus), 41, 42),  // 32
    TwoWay(2, 23, Half(0x11, Axis(3), kMinus), Half(0x1F, Axis(3), kPlus), 44, 43),  // 33
    Button(2, 55, Half(0xC8, Axis(1), kPlus), 45),  // 34
    Button(2, 56, Half(0xD0, Axis(1), kMinus), 46),  // 35
    Button(2, 57, Half(0xCB, Axis(0), kMinus), 47),  // 36
    Button(2, 58, Half(0xCD, Axis(0), kPlus), 48),  // 37
    Button(2, 59, Half(0x1C, Code(0x1004), kPlus), 49),  // 38
    TwoWay(3, 41, Half(0x1F, Axis(1), kMinus), Half(0x11, Axis(1), kPlus), 51, 50),  // 39
    TwoWay(3, 42, Half(0x1E, Axis(0), kMinus), Half(0x20, Axis(0), kPlus), 52, 53),  // 40
    Button(3, 43, Half(0x12, Code(0x1009), kMinus), 54),  // 41
    TwoWay(3, 44, Half(0x4B, Axis(2), kMinus), Half(0x4D, Axis(2), kPlus), 55, 56),  // 42
    TwoWay(3, 45, Half(0x48, Axis(5), kMinus), Half(0x50, Axis(5), kPlus), 57, 58),  // 43
    Button(3, 48, Half(0xF, Code(0x100A), kMinus), 59),  // 44
    Button(3, 49, Half(0x4C, Code(0x100B), kMinus), 60),  // 45
    Button(3, 50, Half(0x10, Code(0x100C), kMinus), 61),  // 46
    Button(3, 51, Half(0x13, Code(0x100D), kMinus), 62),  // 47
    Button(3, 52, Half(0x39, Code(0x100E), kMinus), 63),  // 48
    Button(3, 54, Half(0x1D, Code(0x100F), kMinus), 64),  // 49
};

// All zero until the initialiser at the end of the file has run, so code in other static
// initialisers cannot count on finding the defaults here.
ControlBindingRow g_liveBindingRows[kGameBindingRowCount];

// Action -1, no key, controller code 0 of kind 0.
const ControlBindingRow kFallbackBindingRow = {0, -1, 0, Half(kNoControl, Code(0), kMinus),
                                               Half(kNoControl, Code(0), kMinus), -1, -1};

// The result refers to the table itself, not to a copy: a reference to a live row shows later
// edits and restores. With the defaults in place, action 46 gives menu row 7, action 25 gives live
// row 13 and action 1 gives the fallback row.
const ControlBindingRow& FindBindingRow(int32_t action) {
    for (const ControlBindingRow& row : kMenuBindingRows)
        if (row.action == action) return row;
    for (const ControlBindingRow& row : g_liveBindingRows)
        if (row.action == action) return row;
    // A caller can use the reference without a check and recognise a miss by its action of -1.
    return kFallbackBindingRow;
}

// Both tables have the same row type and count, so one raw copy of 50 * 52 = 2600 bytes replaces
// every live row, including any the player changed.
void RestoreDefaultBindings() { std::memcpy(g_liveBindingRows, kFactoryBindingRows, sizeof g_liveBindingRows); }

namespace {
// The live rows start equal to the factory rows.
[[maybe_unused]] const bool g_liveBindingsReady = (RestoreDefaultBindings(), true);
}  // namespace
