/*
 * Feeds KeyboardTextEntry a scripted keyboard and checks the text it types, its character count
 * and what its last Update returned. The scripted source keeps two lists, the keys down now and
 * the keys down at the poll before, and the entry tells a new press from a held key by comparing
 * them. A test therefore hands over a buffer with SetBuffer, shifts the lists for each poll and
 * then calls Update. The buffer belongs to the test and must outlive the entry's use of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "frontend/MemoryUnitTextEntry.h"

namespace {

class TextEntryKeys : public KeyboardTextSource {
public:
    bool IsDown(uint32_t code) override { return std::count(now.begin(), now.end(), code) > 0; }
    bool WasDown(uint32_t code) override { return std::count(before.begin(), before.end(), code) > 0; }
    // A name is given only if it fits with its closing zero, hence the strict comparison with max.
    // One that is too long is reported like a missing one, and text is left untouched.
    bool GetKeyName(uint32_t code, char16_t* text, int max) override {
        for (const auto& [key, name] : names)
            if (key == code && int(name.size()) < max) {
                std::copy(name.begin(), name.end(), text);
                text[name.size()] = 0;
                return true;
            }
        return false;
    }
    bool IsCapsLockOn() override { return capsLock; }

    std::vector<uint32_t> now, before;
    std::vector<std::pair<uint32_t, std::u16string>> names;
    bool capsLock = false;
};

constexpr uint32_t kShift = KeyboardTextEntry::kLeftShift, kRightShift = KeyboardTextEntry::kRightShift;
constexpr uint32_t kA = 30, kB = 48, kQ = 16, kZ = 44, k1 = 2, k0 = 11, kSpace = 57;

struct TextEntryCase {
    const char* what;
    std::vector<std::vector<uint32_t>> polls;  // keys down at each poll
    bool capsLock;
    std::vector<std::pair<uint32_t, std::u16string>> names;
    std::u16string typed;
    bool lastResult;
};

TEST(KeyboardTextEntryTest, TypesLettersDigitsAndUnderscoreOnly) {
    const std::u16string sixteen(16, u'z');
    // Shift undoes caps lock, so the caps lock row types A and then b. The two-key row holds B
    // before 1 yet expects "1b": the order comes from the entry's table, not from the list of held
    // keys. Rows whose layout name is unusable expect q, the key's default letter.
    const TextEntryCase cases[] = {
        {"shift A, b, space, 1", {{kShift, kA}, {}, {kB}, {}, {kSpace}, {}, {k1}}, false, {}, u"Ab_1", true},
        {"space first", {{kSpace}, {}, {k0}}, false, {}, u"_0", true},
        {"held key types once", {{kA}, {kA}, {kA}}, false, {}, u"a", true},
        {"two keys in one poll, table order", {{kB, k1}}, false, {}, u"1b", true},
        {"caps lock", {{kA}, {}, {kRightShift, kB}}, true, {}, u"Ab", true},
        {"backspace", {{kA}, {kB}, {KeyboardTextEntry::kBackspace}}, false, {}, u"a", true},
        {"enter ends a name", {{kA}, {KeyboardTextEntry::kPadEnter}}, false, {}, u"a", false},
        {"enter on nothing", {{KeyboardTextEntry::kEnter}}, false, {}, u"", true},
        {"layout letter", {{kQ}}, false, {{kQ, u"A"}}, u"a", true},
        {"layout name too long", {{kQ}}, false, {{kQ, u"Tab"}}, u"q", true},
        {"layout name not ASCII", {{kQ}}, false, {{kQ, u"\u00E9"}}, u"q", true},
        {"layout name a sign", {{kQ}}, false, {{kQ, u"-"}}, u"q", true},
        {"sixteen at most", std::vector<std::vector<uint32_t>>(), false, {}, sixteen, true},
    };
    for (const TextEntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        TextEntryKeys keys;
        keys.capsLock = c.capsLock;
        keys.names = c.names;
        char16_t buffer[17] = {};
        KeyboardTextEntry entry(&keys);
        entry.SetBuffer(buffer, 16);
        std::vector<std::vector<uint32_t>> polls = c.polls;
        // An empty list stands for 20 presses of Z, each followed by a poll with no keys so that
        // the next one counts as new. Of those 20 letters 16 must stay, which with the closing
        // zero fills the 17 elements of the buffer.
        if (polls.empty())
            for (int i = 0; i < 20; ++i) polls.insert(polls.end(), {{kZ}, {}});
        bool result = true;
        for (const auto& poll : polls) {
            // The shift must come before the new poll is stored; otherwise both lists would be
            // equal and no key would ever look newly pressed.
            keys.before = keys.now;
            keys.now = poll;
            result = entry.Update();
        }
        EXPECT_EQ(std::u16string(buffer), c.typed);
        EXPECT_EQ(entry.Count(), int(c.typed.size()));
        EXPECT_EQ(result, c.lastResult);
    }
}

TEST(KeyboardTextEntryTest, SetBufferCountsWhatIsThere) {
    TextEntryKeys keys;
    char16_t buffer[17] = u"Anna";
    KeyboardTextEntry entry(&keys);
    entry.SetBuffer(buffer, 16);
    EXPECT_EQ(entry.Count(), 4);
    // The older list is still empty, so B is a new press and lands after the four letters already
    // counted, at index 4.
    keys.now = {kB};
    entry.Update();
    EXPECT_EQ(std::u16string(buffer), u"Annab");
}

}  // namespace
