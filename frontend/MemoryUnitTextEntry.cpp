/*
 * Turns key presses into characters in a name buffer the caller owns. SetBuffer must come first,
 * and Update then runs once per tick, comparing each key's state with the previous poll so that a
 * held key types once. Table keys go through KeyCharacter for the current layout and then get
 * their case from Shift and Caps Lock. The source is either the caller's or one shared object
 * reading the live input manager.
 */
#include "frontend/MemoryUnitTextEntry.h"

#include "core/Factory.h"
#include "input/InputManager.h"

namespace {

struct TextEntryKey {
    uint32_t code;
    char16_t character;
};

// Digits, letters in order, then the space bar.
constexpr TextEntryKey kTextEntryKeys[KeyboardTextEntry::kKeyCount] = {
    {11, u'0'}, {2, u'1'},  {3, u'2'},  {4, u'3'},  {5, u'4'},  {6, u'5'},  {7, u'6'},  {8, u'7'},
    {9, u'8'},  {10, u'9'}, {30, u'a'}, {48, u'b'}, {46, u'c'}, {32, u'd'}, {18, u'e'}, {33, u'f'},
    {34, u'g'}, {35, u'h'}, {23, u'i'}, {36, u'j'}, {37, u'k'}, {38, u'l'}, {50, u'm'}, {49, u'n'},
    {24, u'o'}, {25, u'p'}, {16, u'q'}, {19, u'r'}, {31, u's'}, {20, u't'}, {22, u'u'}, {47, u'v'},
    {17, u'w'}, {45, u'x'}, {21, u'y'}, {44, u'z'}, {KeyboardTextEntry::kSpace, u'_'}};

// Plain ASCII only, so an accented letter named by the layout fails here and the table's character
// is used.
bool TextEntryIsAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

class LiveKeyboardTextSource : public KeyboardTextSource {
public:
    bool IsDown(uint32_t code) override {
        InputManager* input = Input();
        return input && input->IsDown(0, code);
    }
    bool WasDown(uint32_t code) override {
        InputManager* input = Input();
        return input && input->WasDown(0, code);
    }
    bool GetKeyName(uint32_t code, char16_t* text, int max) override {
        InputManager* input = Input();
        return input && input->GetKeyName(code, text, max);
    }
    bool IsCapsLockOn() override {
        InputManager* input = Input();
        return input && input->IsCapsLockOn();
    }

private:
    // Looked up on each call, so no pointer to the manager is kept; without one, every key reads
    // as up.
    static InputManager* Input() { return ServiceTable::Get<InputManager>(ServiceId::InputManager); }
};

LiveKeyboardTextSource g_liveKeyboardTextSource;

}  // namespace

KeyboardTextEntry::KeyboardTextEntry(KeyboardTextSource* source)
    : source_(source ? source : &g_liveKeyboardTextSource) {}

void KeyboardTextEntry::SetSource(KeyboardTextSource* source) {
    source_ = source ? source : &g_liveKeyboardTextSource;
}

// The buffer needs capacity + 1 units, because a full name puts its terminator at
// buffer[capacity]. A null buffer sets capacity and count to 0, and Update then does nothing.
void KeyboardTextEntry::SetBuffer(char16_t* buffer, int capacity) {
    buffer_ = buffer;
    capacity_ = buffer ? capacity : 0;
    count_ = 0;
    while (count_ < capacity_ && buffer_[count_] != 0) ++count_;
    if (buffer_) buffer_[count_] = 0;
}

char16_t KeyboardTextEntry::KeyCharacter(int key) {
    const TextEntryKey& entry = kTextEntryKeys[key];
    char16_t c = entry.character;
    if (entry.code == kSpace) return c;
    // The layout's own character for the key, when it is a plain letter or digit.
    char16_t name[32] = {};
    // A name of exactly one character is taken: if the layout calls code 16 "A", the result is 'A'
    // instead of the table's 'q'. Longer names and symbols keep the table's character. The case is
    // settled later in Update.
    if (source_->GetKeyName(entry.code, name, 31) && name[0] != 0 && name[1] == 0 && TextEntryIsAsciiAlnum(name[0]))
        c = name[0];
    return c;
}

bool KeyboardTextEntry::Update() {
    if (!buffer_) return true;
    KeyboardTextSource& keys = *source_;
    const auto pressed = [&keys](uint32_t code) { return keys.IsDown(code) && !keys.WasDown(code); };
    const bool shift = keys.IsDown(kLeftShift) || keys.IsDown(kRightShift);
    // Shift and Caps Lock cancel each other out: either alone gives capitals, both together give
    // small letters.
    const bool upper = shift != keys.IsCapsLockOn();
    for (int key = 0; key < kKeyCount; ++key) {
        if (!pressed(kTextEntryKeys[key].code)) continue;
        char16_t c = KeyCharacter(key);
        if (c >= u'a' && c <= u'z' && upper) c = char16_t(c - u'a' + u'A');
        else if (c >= u'A' && c <= u'Z' && !upper) c = char16_t(c - u'A' + u'a');
        // Characters beyond the capacity are dropped without ending the entry.
        if (count_ < capacity_ && !(c == u' ' && count_ == 0)) {
            buffer_[count_++] = c;
            buffer_[count_] = 0;
        }
    }
    if (pressed(kBackspace) && count_ > 0) buffer_[--count_] = 0;
    if (pressed(kEnter) || pressed(kPadEnter)) {
        // One non-blank character is enough to finish; with an empty name Enter is ignored and
        // typing goes on.
        for (int i = 0; i < count_; ++i)
            if (buffer_[i] != u' ') return false;
    }
    return true;
}
