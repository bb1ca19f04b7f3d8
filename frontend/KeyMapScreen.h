#pragma once
// The key-map screen of the front end: shows one binding group ten entries at a time, lets the
// player pick an entry and press its new key, button or axis, and answers the menu context's
// queries for the visible rows. The front-end state owns it, opens it with a group ("keymap_start
// 1-4"), forwards its messages and calls Update every tick.
#include <cstdint>

class ControlBindings;

// Where the screen learns of a newly pressed control or a moved axis (the input manager).
class KeyMapProbe {
public:
    virtual ~KeyMapProbe() = default;
    virtual bool PressedControl(uint32_t* code) = 0;
    virtual bool MovedAxis(int* channel, bool* positive) = 0;
};

class KeyMapScreen {
public:
    static constexpr int kVisibleRows = 10;
    static constexpr int kNameLength = 21;
    static constexpr int32_t kBlinkTicks = 30;
    enum State : int32_t { kBrowsing = 0, kWaiting = 1, kTaken = 2 };

    // Without a probe the live input manager is asked.
    explicit KeyMapScreen(ControlBindings* bindings, KeyMapProbe* probe = nullptr);

    void Open(int32_t group);
    void Update();
    // Browsing messages and the context's queries (answered through its face).
    void OnMessage(const char* command, const char* argument);
    void Refresh();

    int32_t Group() const { return group_; }
    int32_t EntryCount() const { return count_; }
    int32_t Scroll() const { return scroll_; }
    int32_t GetState() const { return state_; }
    int32_t Rebinding() const { return entry_; }
    bool BlinkOn() const { return blink_ != 0; }
    const char16_t* KeyName(int row) const { return keyNames_[row]; }
    const char16_t* ControllerName(int row) const { return controllerNames_[row]; }

private:
    bool Answer(const char* command, const char* argument);
    void Capture();
    void ClearCode(int32_t code);
    void Changed();

    ControlBindings* bindings_;
    KeyMapProbe* probe_;
    int32_t group_ = 0;
    int32_t count_ = 0;
    int32_t scroll_ = 0;
    int32_t state_ = kBrowsing;
    int32_t entry_ = 0;
    int32_t blinkCountdown_ = kBlinkTicks;
    uint8_t blink_ = 0;
    char16_t keyNames_[kVisibleRows][kNameLength] = {};
    char16_t controllerNames_[kVisibleRows][kNameLength] = {};
};
