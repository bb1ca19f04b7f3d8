#pragma once
// ControlBindings (ServiceFactory ControlBindings): which key, controller button or axis
// drives each game action, over the static tables of core (9 fixed menu rows, 50 live rows,
// their defaults, the fallback row). The binding readers ask it per action; the key-map screen
// reads and rebinds a group's entries (one per one-way row, two per two-way row); the options
// copy the live rows to and from the profile. Created by the root loading state.
#include <cstdint>

#include "core/ControlBindingDefaults.h"
#include "input/ControlBindingQueries.h"

class ControlBindings : public ControlBindingQueries {
public:
    static constexpr int kGroupCount = 4;
    static constexpr int32_t kTextNone = 70;
    static constexpr int32_t kTextUnknown = 83;

    // ControlBindingQueries: the fixed row, else the first live row of the action, else the
    // fallback row.
    uint32_t GetKeyCode(int action) override;
    int GetControllerKind(int action) override;
    uint32_t GetControllerCode(int action) override;
    uint8_t GetAxisDirection(int action) override;
    uint32_t GetSecondKeyCode(int action) override;
    uint32_t GetSecondControllerCode(int action) override;
    uint8_t GetSecondAxisDirection(int action) override;
    int GetBindingShape(int action) override;

    // Entries of a group; an n past the end addresses the fallback row, which Set* leave alone.
    virtual int CountEntries(int32_t group);
    // The entry's name from text bank 1, or null.
    virtual const char16_t* GetEntryName(int32_t group, int32_t n);
    virtual int32_t GetEntryKeyCode(int32_t group, int32_t n);
    virtual void SetEntryKeyCode(int32_t group, int32_t n, int32_t code);
    virtual int32_t GetEntryKind(int32_t group, int32_t n);
    virtual int32_t GetEntryControllerCode(int32_t group, int32_t n);
    // Kind 0 with the control code.
    virtual void SetEntryButton(int32_t group, int32_t n, int32_t code);
    virtual int32_t GetEntryAxis(int32_t group, int32_t n, uint8_t* direction);
    // Kind 1 with the channel and direction.
    virtual void SetEntryAxis(int32_t group, int32_t n, int32_t axis, uint8_t direction);

    // Names copied into text (length units with the terminating 0).
    virtual void GetKeyName(int32_t code, char16_t* text, int length);
    virtual void GetControlName(int32_t code, char16_t* text, int length);
    virtual void GetAxisName(int32_t axis, int32_t direction, char16_t* text, int length);
    // The 50 live rows; size 2600.
    virtual ControlBindingRow* GetTable(uint32_t* size);

    // The live row entry n of the group lies in (second: its second binding), or null.
    ControlBindingRow* EntryRowOf(int32_t group, int32_t n, bool* second) { return EntryRow(group, n, second); }

private:
    ControlBindingRow* EntryRow(int32_t group, int32_t n, bool* second);
    const ControlBinding& EntryBinding(int32_t group, int32_t n);
};
