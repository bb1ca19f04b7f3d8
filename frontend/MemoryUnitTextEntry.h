#pragma once
// Typing a save name on the keyboard: letters, digits and "_" (the space bar), Shift and Caps
// Lock for capitals, Backspace, and Enter to finish. The memory-unit screens run it once per
// tick while their name-entry page is shown.
#include <cstdint>

// The keyboard as the name entry reads it (the input manager's player 0).
class KeyboardTextSource {
public:
    virtual ~KeyboardTextSource() = default;
    virtual bool IsDown(uint32_t code) = 0;
    // Down at the poll before.
    virtual bool WasDown(uint32_t code) = 0;
    // The key's name on the current layout (max units with the terminator).
    virtual bool GetKeyName(uint32_t code, char16_t* text, int max) = 0;
    virtual bool IsCapsLockOn() = 0;
};

class KeyboardTextEntry {
public:
    static constexpr int kKeyCount = 37;
    static constexpr uint32_t kLeftShift = 42, kRightShift = 54, kSpace = 57, kBackspace = 14, kEnter = 28,
                              kPadEnter = 156;

    // Without a source the live input manager is read.
    explicit KeyboardTextEntry(KeyboardTextSource* source = nullptr);

    void SetSource(KeyboardTextSource* source);
    // Types into buffer (capacity characters, the terminator beyond them); the count starts at
    // the buffer's current length.
    void SetBuffer(char16_t* buffer, int capacity);
    // One tick of typing. False when Enter ended a name that is not blank.
    bool Update();

    int Count() const { return count_; }

private:
    char16_t KeyCharacter(int key);

    KeyboardTextSource* source_;
    char16_t* buffer_ = nullptr;
    int capacity_ = 0;
    int count_ = 0;
};
