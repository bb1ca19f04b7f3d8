/*
 * Checks the control bindings and the key-mapping screen built on them: lookups by action, binding
 * shapes, control names, and the screen's scrolling, rebinding, cancelling and reset. The fixture
 * puts logging faces behind the text, menu-context and page services, so the screen's answers land
 * in static members that the tests read. Messages go straight to the screen's OnMessage, its input
 * comes from a scripted probe when Update runs, and what it posts comes back over a message bus.
 * The bindings live in the global g_liveBindingRows, so the defaults are restored before and after
 * each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/ControlBindingDefaults.h"
#include "core/Factory.h"
#include "core/MessageBus.h"
#include "frontend/ControlBindings.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/KeyMapScreen.h"
#include "input/ControlCodes.h"

namespace {

using S = ServiceId;

// Texts of bank 1 read "<id>"; answers and page-backs of the menu context are kept.
struct KeyMapFaceLog : RootObject {
    // Static because the face functions are captureless lambdas that ignore the object passed to
    // them: the three service objects share this one log, which SetUp has to empty.
    static inline std::vector<int32_t> statuses;
    static inline std::vector<std::u16string> texts;
    static inline int goBacks = 0;
    // One buffer serves every lookup, so a returned text lasts only until the next one. Sixteen
    // units are enough: the longest id, -2147483648, takes 11 characters, plus two brackets and
    // the terminator, 14 in all.
    static inline char16_t text[16];
};
const TextBanksFace kKeyMapTexts{nullptr, nullptr,
                                 [](RootObject*, int32_t, int32_t id) -> const char16_t* {
                                     std::string narrow = "<" + std::to_string(id) + ">";
                                     // Runs to i == size() so that the terminating zero is copied
                                     // too; a shorter text would otherwise keep the tail of the
                                     // previous one.
                                     for (size_t i = 0; i <= narrow.size(); ++i) KeyMapFaceLog::text[i] = char16_t(narrow.c_str()[i]);
                                     return KeyMapFaceLog::text;
                                 },
                                 nullptr};
const FrontEndContextAnswerFace kKeyMapAnswers{
    [](RootObject*, int32_t status) { KeyMapFaceLog::statuses.push_back(status); },
    [](RootObject*, const char16_t* text) { KeyMapFaceLog::texts.push_back(text ? text : u""); }};
const GuiPageControlFace kKeyMapPages{nullptr, [](RootObject*, int32_t layer) {
                                          // Only a call for layer 1 counts as a page-back; calls
                                          // for other layers leave no trace in the log.
                                          if (layer == 1) ++KeyMapFaceLog::goBacks;
                                      }};

class KeyMapScriptProbe : public KeyMapProbe {
public:
    // Hands out one scripted code per call and reports nothing pressed once the queue is empty, so
    // an Update without a queued code or axis is a tick without input.
    bool PressedControl(uint32_t* code) override {
        if (codes.empty()) return false;
        *code = codes.front();
        codes.pop_front();
        return true;
    }
    bool MovedAxis(int* channel, bool* positive) override {
        if (axes.empty()) return false;
        *channel = axes.front().first;
        *positive = axes.front().second;
        axes.pop_front();
        return true;
    }
    std::deque<uint32_t> codes;
    std::deque<std::pair<int, bool>> axes;
};

class KeyMapTest : public ::testing::Test, public MessageListener {
protected:
    void SetUp() override {
        RestoreDefaultBindings();
        // The services must exist before the screen asks for them; the faces set below decide what
        // calls on them do. The previous faces are saved first, because the face table is global
        // and TearDown has to put them back for other tests.
        for (ServiceId id : {S::TextBanks, S::FrontEndContext, S::GuiPageManager})
            ServiceTable::Set(id, new KeyMapFaceLog());
        saved = {LevelFaces<TextBanksFace>::Get(S::TextBanks), LevelFaces<FrontEndContextAnswerFace>::Get(S::FrontEndContext),
                 LevelFaces<GuiPageControlFace>::Get(S::GuiPageManager)};
        LevelFaces<TextBanksFace>::Set(S::TextBanks, &kKeyMapTexts);
        LevelFaces<FrontEndContextAnswerFace>::Set(S::FrontEndContext, &kKeyMapAnswers);
        LevelFaces<GuiPageControlFace>::Set(S::GuiPageManager, &kKeyMapPages);
        KeyMapFaceLog::statuses.clear();
        KeyMapFaceLog::texts.clear();
        KeyMapFaceLog::goBacks = 0;
        bus = CreateService<MessageBus>(S::MessageBus);
        bus->Subscribe(this);
    }
    void TearDown() override {
        // The bus goes first, while the fixture it holds as a listener is still alive.
        ServiceTable::Destroy(S::MessageBus);
        LevelFaces<TextBanksFace>::Set(S::TextBanks, saved.texts);
        LevelFaces<FrontEndContextAnswerFace>::Set(S::FrontEndContext, saved.answers);
        LevelFaces<GuiPageControlFace>::Set(S::GuiPageManager, saved.pages);
        for (ServiceId id : {S::TextBanks, S::FrontEndContext, S::GuiPageManager}) ServiceTable::Destroy(id);
        RestoreDefaultBindings();
    }
    void OnMessage(const char* command, const char*) override { posted.push_back(command); }
    // Sends one query and returns the last status it produced, or -1 if the screen gave none. It
    // clears the status log first, so statuses gathered earlier are lost.
    int32_t Status(KeyMapScreen& screen, const char* query) {
        KeyMapFaceLog::statuses.clear();
        screen.OnMessage(query, "");
        return KeyMapFaceLog::statuses.empty() ? -1 : KeyMapFaceLog::statuses.back();
    }
    std::u16string Name(void (ControlBindings::*name)(int32_t, char16_t*, int), int32_t code) {
        char16_t text[32];
        (bindings.*name)(code, text, 32);
        return text;
    }
    // The entry of an action's first binding in a group.
    int32_t EntryOf(int32_t group, int32_t action) {
        int32_t n = 0;
        for (const ControlBindingRow& row : g_liveBindingRows) {
            if (row.group != group) continue;
            if (row.action == action) return n;
            // A row with a nonzero kind takes two entries, one for each half, so entry numbers run
            // ahead of row numbers. Rows of kinds 0, 1, 0 in a group start at entries 0, 1 and 3.
            n += row.kind ? 2 : 1;
        }
        return -1;
    }

    struct {
        const TextBanksFace* texts;
        const FrontEndContextAnswerFace* answers;
        const GuiPageControlFace* pages;
    } saved{};
    MessageBus* bus = nullptr;
    std::vector<std::string> posted;
    ControlBindings bindings;
    KeyMapScriptProbe probe;
};

TEST_F(KeyMapTest, ActionsAreLookedUpInTheFixedRowsThenTheLiveRowsThenTheFallback) {
    EXPECT_EQ(bindings.GetKeyCode(0), 0x01u);            // fixed row before row 0's Space
    EXPECT_EQ(bindings.GetControllerCode(6), 0x1004u);   // accept: button 1
    EXPECT_EQ(bindings.GetKeyCode(52), 0x39u);
    EXPECT_EQ(bindings.GetSecondKeyCode(25), 0x11u);
    // An action found in no row gets the fallback's values: 0x4000, which is "no key", and
    // controller code 0.
    EXPECT_EQ(bindings.GetKeyCode(999), 0x4000u);
    EXPECT_EQ(bindings.GetControllerCode(999), 0u);
    uint32_t size = 0;
    EXPECT_EQ(bindings.GetTable(&size), g_liveBindingRows);
    EXPECT_EQ(size, 2600u);
}

TEST_F(KeyMapTest, BindingShapesFollowTheKindsAndDirections) {
    struct Case {
        int kindA, codeA, dirA, kindB, codeB, dirB, shape;
    };
    // Kind 0 is a control code and kind 1 an axis. Code with code gives 0, code then axis 1, axis
    // then code 2. Two halves on the same axis give 4 when the directions run 0 then 1, and 5 when
    // they run 1 then 0. Different axes, or the same axis with the same direction twice, give 3.
    const Case cases[] = {{0, 0x1004, 0, 0, 0x1004, 0, 0}, {0, 0x1004, 0, 1, 2, 1, 1}, {1, 2, 0, 0, 0x1005, 0, 2},
                          {1, 2, 0, 1, 3, 1, 3},           {1, 2, 0, 1, 2, 1, 4},     {1, 2, 1, 1, 2, 0, 5},
                          {1, 2, 1, 1, 2, 1, 3}};
    for (const Case& c : cases) {
        ControlBindingRow& row = g_liveBindingRows[0];
        row.first = {0x4000, c.kindA, c.codeA, uint8_t(c.dirA), {}};
        row.second = {0x4000, c.kindB, c.codeB, uint8_t(c.dirB), {}};
        EXPECT_EQ(bindings.GetBindingShape(row.action), c.shape) << c.kindA << c.codeA << c.dirA << c.kindB << c.codeB << c.dirB;
    }
}

TEST_F(KeyMapTest, NamesComeFromTheControlsTexts) {
    using B = ControlBindings;
    EXPECT_EQ(Name(&B::GetControlName, 0x1026), u"<72><77>");
    EXPECT_EQ(Name(&B::GetControlName, 0x1001), u"<71><76>");
    // Button numbers count from 0x1004 as button 1, so 0x1008 is 8 - 3 = 5.
    EXPECT_EQ(Name(&B::GetControlName, 0x1008), u"<79>5");
    EXPECT_EQ(Name(&B::GetControlName, 0x2001), u"<82>2");
    EXPECT_EQ(Name(&B::GetControlName, 0x4000), u"<70>");
    EXPECT_EQ(Name(&B::GetControlName, 0x3000), u"<83>");
    EXPECT_EQ(Name(&B::GetKeyName, 0x4000), u"<70>");
    EXPECT_EQ(Name(&B::GetKeyName, 0x1004), u"<83>");
    char16_t text[32];
    bindings.GetAxisName(3, 1, text, 32);
    EXPECT_EQ(std::u16string(text), u"<87><81>");
    bindings.GetAxisName(11, 0, text, 32);
    EXPECT_EQ(std::u16string(text), u"<70>");
    // A capacity of 4 leaves room for three characters and the terminator, so "<83>" is cut to
    // "<83".
    bindings.GetAxisName(9, 0, text, 4);
    EXPECT_EQ(std::u16string(text), u"<83");
}

TEST_F(KeyMapTest, GroupTwoScrollsToFourteenAndAnswersItsButtons) {
    KeyMapScreen screen(&bindings, &probe);
    screen.Open(2);
    EXPECT_EQ(screen.EntryCount(), 24);
    EXPECT_EQ(Status(screen, "stat_km_pageup"), 2);
    // More steps than needed, to show that the scroll stops at the end: 24 entries less the 10
    // visible rows leaves 14.
    for (int i = 0; i < 20; ++i) screen.OnMessage("km_pagedown", "");
    EXPECT_EQ(screen.Scroll(), 14);
    EXPECT_EQ(Status(screen, "stat_km_pagedown"), 2);
    EXPECT_EQ(Status(screen, "stat_km_pageup"), 0);
    EXPECT_EQ(Status(screen, "stat_keymap_t1"), 2);
    EXPECT_EQ(Status(screen, "stat_keymap_t2"), 0);
    // Entry 14 is action 21's row: T, no controller; entry 17 action 23 (W, axis 3 negative).
    KeyMapFaceLog::texts.clear();
    // Row numbers in messages count from 1, so with the scroll at 14 row 1 is entry 14 and row 4
    // is entry 14 + 3 = 17.
    screen.OnMessage("txt_keymap_a1", "");
    screen.OnMessage("txt_keymap_s1", "");
    screen.OnMessage("txt_keymap_a4", "");
    screen.OnMessage("txt_keymap_s4", "");
    ASSERT_EQ(KeyMapFaceLog::texts.size(), 4u);
    EXPECT_EQ(KeyMapFaceLog::texts[0], u"<40>");
    EXPECT_EQ(KeyMapFaceLog::texts[1], u"<70>");
    EXPECT_EQ(KeyMapFaceLog::texts[2], u"<44>");
    EXPECT_EQ(KeyMapFaceLog::texts[3], u"<87><80>");
    // Rows 11 (none) and 0 (outside 1-10) are ignored.
    KeyMapFaceLog::statuses.clear();
    screen.OnMessage("stat_keymap_a11", "");
    screen.OnMessage("km_a0", "");
    EXPECT_TRUE(KeyMapFaceLog::statuses.empty());
    EXPECT_EQ(screen.GetState(), KeyMapScreen::kBrowsing);
}

TEST_F(KeyMapTest, AKeyTakenInOneGroupLeavesTheOthersAlone) {
    KeyMapScreen screen(&bindings, &probe);
    screen.Open(3);
    const int32_t entry = EntryOf(3, 43);
    // The row must be among the first ten, since the screen has not been scrolled and the message
    // names a visible row.
    ASSERT_LT(entry, 10);
    screen.OnMessage(("km_a" + std::to_string(entry + 1)).c_str(), "");
    EXPECT_EQ(screen.GetState(), KeyMapScreen::kWaiting);
    EXPECT_EQ(Status(screen, ("stat_keymap_a" + std::to_string(entry + 1)).c_str()), 0);
    EXPECT_EQ(Status(screen, "stat_keymap_p1"), 1);
    // 0x39 is the default key of action 52, which is also in group 3. Taking it for action 43 must
    // therefore leave 52 without a key, while actions in other groups keep theirs.
    probe.codes.push_back(0x39);
    screen.Update();
    EXPECT_EQ(screen.GetState(), KeyMapScreen::kTaken);
    screen.Update();
    EXPECT_EQ(screen.GetState(), KeyMapScreen::kBrowsing);
    EXPECT_EQ(bindings.GetKeyCode(43), 0x39u);
    EXPECT_EQ(bindings.GetKeyCode(52), 0x4000u);
    EXPECT_EQ(bindings.GetKeyCode(33), 0x39u);  // group 0
    EXPECT_EQ(bindings.GetKeyCode(36), 0x39u);  // group 2
    EXPECT_EQ(KeyMapFaceLog::goBacks, 1);
    EXPECT_EQ(posted, std::vector<std::string>{"keymap_changed"});
    // Action 52's row (entry 13) now shows "none".
    screen.OnMessage("km_pagedown", "");
    screen.OnMessage("km_pagedown", "");
    screen.OnMessage("km_pagedown", "");
    screen.OnMessage("km_pagedown", "");
    // KeyName counts visible rows from 0, unlike the messages, hence the entry less the scroll
    // with no 1 added.
    EXPECT_EQ(std::u16string(screen.KeyName(EntryOf(3, 52) - screen.Scroll())), u"<70>");
}

TEST_F(KeyMapTest, EscapeCancelsAndAnAxisMovesFromItsOtherOwner) {
    KeyMapScreen screen(&bindings, &probe);
    screen.Open(3);
    screen.OnMessage("km_a1", "");
    // Code 1 is not bound but ends the wait: one Update returns to browsing and the row keeps its
    // old key.
    probe.codes.push_back(1);
    screen.Update();
    EXPECT_EQ(screen.GetState(), KeyMapScreen::kBrowsing);
    EXPECT_EQ(g_liveBindingRows[39].first.keyCode, 0x1F);
    // Entry 0 (action 41, first half) takes axis 2 negative from action 44.
    screen.OnMessage("km_a1", "");
    // With the probe empty these updates only advance the blink; the screen is still waiting when
    // the axis arrives.
    for (int i = 0; i < KeyMapScreen::kBlinkTicks; ++i) screen.Update();
    EXPECT_TRUE(screen.BlinkOn());
    probe.axes.push_back({2, false});
    screen.Update();
    EXPECT_EQ(g_liveBindingRows[39].first.controllerCode, 2);
    // 11 is the "no axis" value, which GetAxisName shows with the same text as an unbound key.
    EXPECT_EQ(g_liveBindingRows[42].first.controllerCode, 11);
    EXPECT_EQ(g_liveBindingRows[42].first.axisDirection, 0);
    EXPECT_EQ(g_liveBindingRows[42].second.controllerCode, 2);  // the other direction stays
    EXPECT_EQ(g_liveBindingRows[32].first.controllerCode, 2);  // group 2
}

TEST_F(KeyMapTest, ResetRestoresTheRowsAndEntriesPastTheEndChangeNothing) {
    // Copied before the writes so that the comparison below can show that an entry past the
    // group's end did not write through to the shared fallback row.
    const ControlBindingRow fallback = kFallbackBindingRow;
    bindings.SetEntryKeyCode(0, 99, 0x10);
    bindings.SetEntryAxis(0, 99, 3, 1);
    EXPECT_EQ(std::memcmp(&fallback, &kFallbackBindingRow, sizeof fallback), 0);
    EXPECT_EQ(bindings.GetEntryKeyCode(0, 99), 0x4000);
    bindings.SetEntryKeyCode(0, 0, 0x10);
    EXPECT_EQ(g_liveBindingRows[0].second.keyCode, 0x10);  // one-way rows keep a copy
    KeyMapScreen screen(&bindings, &probe);
    screen.Open(0);
    screen.OnMessage("keymap_reset", "");
    EXPECT_EQ(std::memcmp(g_liveBindingRows, kFactoryBindingRows, sizeof g_liveBindingRows), 0);
    // Exactly one message: the entries set directly on the bindings above post nothing, and only
    // the screen's reset announces a change.
    EXPECT_EQ(posted, std::vector<std::string>{"keymap_changed"});
}

}  // namespace
