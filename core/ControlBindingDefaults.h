#pragma once
// The control-binding tables in static data: 9 fixed menu rows, the 50 factory rows that
// restore the defaults, the 50 live rows the player changes (equal to the factory rows at
// start) and the fallback row. The control bindings of the options and the key-mapping
// menu read and change them; the profile block stores the live rows in this 52-byte format.
#include <cstddef>
#include <cstdint>

// One binding: a keyboard scan code and a controller button or axis.
struct ControlBinding {
    int32_t keyCode;         // scan code, 0x4000 = none
    int32_t controllerKind;  // 0 = controller code, 1 = analogue channel (a byte value)
    int32_t controllerCode;  // control code (0x4000 = none) or channel (0-7 axes, 8-10 mouse)
    uint8_t axisDirection;   // 1 = positive half
    uint8_t unused[3];
};
static_assert(sizeof(ControlBinding) == 16);
static_assert(offsetof(ControlBinding, controllerKind) == 4);
static_assert(offsetof(ControlBinding, controllerCode) == 8);
static_assert(offsetof(ControlBinding, axisDirection) == 12);

struct ControlBindingRow {
    int32_t group;         // 0 to 3
    int32_t action;        // game-action id
    int32_t kind;          // 0 = button (second repeats first), 1 = axis: first negative, second positive
    ControlBinding first;
    ControlBinding second;
    int32_t firstLabel;
    int32_t secondLabel;  // -1 = none
};
static_assert(sizeof(ControlBindingRow) == 52);
static_assert(offsetof(ControlBindingRow, kind) == 8);
static_assert(offsetof(ControlBindingRow, first) == 12);
static_assert(offsetof(ControlBindingRow, second) == 28);
static_assert(offsetof(ControlBindingRow, firstLabel) == 44);
static_assert(offsetof(ControlBindingRow, secondLabel) == 48);

constexpr int32_t kNoControl = 0x4000;
constexpr int kMenuBindingRowCount = 9;
constexpr int kGameBindingRowCount = 50;

extern const ControlBindingRow kMenuBindingRows[kMenuBindingRowCount];
extern const ControlBindingRow kFactoryBindingRows[kGameBindingRowCount];
extern ControlBindingRow g_liveBindingRows[kGameBindingRowCount];
// What a look-up of an action in no table answers.
extern const ControlBindingRow kFallbackBindingRow;

// The menu row of the action, else the first live row with it, else the fallback row.
const ControlBindingRow& FindBindingRow(int32_t action);
// Copies the factory rows over the live rows (the key-mapping menu's "restore defaults").
void RestoreDefaultBindings();
