/*
 * Builds menu page chunks in memory, loads them into a MenuScreen and checks how they are read,
 * drawn and steered. The fixture puts a message bus, a front-end context and a stub sound service
 * in place, so results show up as posted texts, recorded sprites and sound numbers. Input tests
 * set keys or pointer events first and then call Tick, which hands the screen one input event.
 * Queries go out over the bus and are answered by listeners during the call, which is how drawing
 * learns a button's state and how the context tests get their replies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/MessageBus.h"
#include "frontend/FrontEndContext.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GuiPage.h"
#include "frontend/kit/GuiKeys.h"
#include "frontend/kit/MecWriter.h"
#include "input/ActionTarget.h"
#include "render/RenderView.h"

namespace {

using S = ServiceId;
using testkit::MecItem;
using testkit::MecPage;
using testkit::MecWriter;

// Every posted text as "command argument".
class GuiPostLog : public MessageListener {
public:
    // A null or empty argument is logged as the bare command, so tests can count "exitmenu"
    // without a trailing space.
    void OnMessage(const char* command, const char* argument) override {
        texts.push_back(argument && argument[0] ? std::string(command) + " " + argument : std::string(command));
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& t : texts) n += t == text;
        return n;
    }
    std::vector<std::string> texts;
};

// Flattens the batches into one list in drawing order, each sprite with its batch's texture, so a
// test can tell by index what was drawn before what.
class GuiSpriteLog : public SpriteBatchTarget {
public:
    void DrawSpriteBatch(const SpriteBatch& batch) override {
        for (uint32_t i = 0; i < batch.count; ++i) quads.push_back({batch.texture, batch.sprites[i]});
    }
    struct Quad {
        uint32_t texture;
        Sprite sprite;
    };
    std::vector<Quad> quads;
};

// Only gives the sound service id an object to point at; the sound function ignores it.
struct GuiSoundStub : RootObject {};
// The sound function captures nothing, so it cannot reach the fixture and writes to this global
// instead. SetUp empties it, otherwise sounds of an earlier test would be counted.
std::vector<int> g_guiSounds;
const MenuSoundFace kGuiSoundFace{[](RootObject*, int32_t sound) { g_guiSounds.push_back(sound); }};

// Answers "stat_b" with the state set by the test.
class GuiStateAnswer : public MessageListener {
public:
    // Runs while the screen's query is being sent, so the state is in the context when the query
    // returns.
    void OnMessage(const char* command, const char*) override {
        if (std::strcmp(command, "stat_b") == 0) GetFrontEndContext()->SetState(state);
    }
    int32_t state = 0;
};

class GuiPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = CreateService<MessageBus>(S::MessageBus);
        bus->Init();
        bus->Subscribe(&posts);
        CreateService<FrontEndContext>(S::FrontEndContext);
        // The sound face is stored outside the fixture, so the former one is kept here and put
        // back in TearDown.
        savedSounds = LevelFaces<MenuSoundFace>::Get(S::FrontEndSounds);
        LevelFaces<MenuSoundFace>::Set(S::FrontEndSounds, &kGuiSoundFace);
        ServiceTable::Set(S::FrontEndSounds, &soundStub);
        g_guiSounds.clear();
        // Repeat delays and the button count belong to the class, not to one screen, so they would
        // carry over from the test before.
        MenuScreen::ResetRepeatDelays();
        MenuScreen::ResetButtonCount();
    }
    void TearDown() override {
        // The stub is a member of the fixture, so its table entry is cleared rather than destroyed
        // like the created services.
        ServiceTable::Clear(S::FrontEndSounds);
        LevelFaces<MenuSoundFace>::Set(S::FrontEndSounds, savedSounds);
        ServiceTable::Destroy(S::FrontEndContext);
        ServiceTable::Destroy(S::MessageBus);
    }
    // The bytes die when this returns, while the tests go on reading the screen, so LoadBytes must
    // not keep pointers into them.
    bool Load(const MecWriter& mec, uint8_t layer = 61) {
        const std::vector<uint8_t> bytes = mec.BuildRmdl();
        return screen.LoadBytes(layer, bytes.data(), uint32_t(bytes.size()));
    }
    // One input handling with the keys as they stand; new presses last one call.
    void Tick() {
        MenuInputEvent event;
        event.actions = &keys;
        screen.HandleInput(event);
        for (bool& p : keys.pressed) p = false;
    }
    // A tap: the key is pressed and held for one input call, then let go, so it cannot start
    // repeating.
    void Press(int action) {
        keys.pressed[action] = keys.held[action] = true;
        Tick();
        keys.held[action] = false;
    }
    int32_t Current() { return screen.GetCurrentPage()->current; }

    // A page of n buttons, each linked down to the next (the last down to -1).
    static MecPage Column(const std::string& name, int n) {
        // With n = 3 the down links run 0 to 1, 1 to 2 and 2 to -1. In Link the first number is
        // the direction (1 is down), the second the kind of target (0 is an item of this page, 1
        // another page), the third its index.
        MecPage page{.name = name};
        page.groups.emplace_back();
        for (int i = 0; i < n; ++i)
            page.groups[0].push_back(MecItem::Button(0.1f, 0.05f + 0.08f * float(i)).Link(1, 0, i + 1 < n ? i + 1 : -1));
        return page;
    }

    MessageBus* bus = nullptr;
    GuiPostLog posts;
    GuiSoundStub soundStub;
    const MenuSoundFace* savedSounds = nullptr;
    testkit::GuiKeys keys;
    MenuScreen screen;
};

// ---- "RMDL" reading ----

// Bytes typed from the record tables: a version-304 chunk (no size table; page records of 8,
// headers of 32, text bodies of 276, image bodies of 20, button tails of 660 bytes).
std::vector<uint8_t> RawVersion304Chunk() {
    std::vector<uint8_t> b;
    // Numbers are stored with the lowest byte first: 304 becomes 30 01 00 00.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    // Pads the field with zeros; a text as long as the field would be stored without an end mark.
    auto text = [&](const char* s, size_t field) {
        for (size_t i = 0; i < field; ++i) b.push_back(i < std::strlen(s) ? uint8_t(s[i]) : 0);
    };
    // Stretches that the reader should skip are filled with 0xEE, so that reading them by mistake
    // gives a visibly wrong value instead of a harmless zero.
    auto fill = [&](size_t n, uint8_t v) { b.insert(b.end(), n, v); };
    // header: x 0.25, y 0.5, w 0.5, h 0.125, colour (1, 0.5, 0, 1)
    auto header = [&](uint32_t x) {
        u32(x), u32(0x3F000000), u32(0x3F000000), u32(0x3E000000);
        u32(0x3F800000), u32(0x3F000000), u32(0), u32(0x3F800000);
    };
    u32(304), u32(1);
    text("MAIN", 8);
    // The unknown type byte counts as one of the four stored items, yet only three reach the
    // loaded page.
    u32(1), u32(4);  // one group of four items
    b.push_back(2), header(0x3E800000);  // text
    // Five numbers (20 bytes) and two texts of 32 make the 84 bytes written here; the rest of the
    // 276 follows as filler.
    u32(7), u32(0xEEEEEEEE), u32(2), u32(0x3F800000), u32(0x40000000);
    text("Val_count", 32), text("<NoAction>", 32);
    fill(276 - 84, 0xEE);              // the stored rest, skipped
    b.push_back(9);                    // an unknown type byte: skipped alone
    b.push_back(1), header(0x3E800000);  // image
    // The sprite number is the last 4 of the 20 bytes of an image body.
    fill(16, 0xEE), u32(9);
    b.push_back(3), header(0x3E800000);  // button
    u32(1), u32(1);                      // one group of one sub-item
    b.push_back(1), header(0x3D800000);  // sub-image at x 0.0625 relative
    fill(16, 0), u32(5);
    b.push_back(1), fill(3, 0);  // pointer-selectable
    // Five links of 8 bytes: a kind byte, three bytes of padding and the target. Only link 1,
    // down, leads to an item, number 1; the others have kind 2 and target -1.
    for (int d = 0; d < 5; ++d) b.push_back(d == 1 ? 0 : 2), fill(3, 0), u32(d == 1 ? 1 : uint32_t(-1));
    fill(24, 0);
    for (int d = 0; d < 5; ++d) text(d == 4 ? "fe_go now" : "<NoAction>", 32);
    text("stat_b", 32), text("cmd_nine", 32), text("<NoAction>", 32);
    // Written so far are 4 bytes of flag and padding, 5 links of 8, 24 zeros, 5 actions of 32 and
    // 3 texts of 32, which makes 4 + 40 + 24 + 160 + 96 = 324.
    fill(660 - 324, 0xEE);
    return b;
}

TEST_F(GuiPageTest, Version304ChunkReadsTheOldRecordSizes) {
    const std::vector<uint8_t> bytes = RawVersion304Chunk();
    ASSERT_TRUE(screen.LoadBytes(61, bytes.data(), uint32_t(bytes.size())));
    ASSERT_EQ(screen.PageCount(), 1);
    const MenuPage& page = *screen.Page(0);
    EXPECT_STREQ(page.record.name, "MAIN");
    EXPECT_EQ(page.record.background, -1);  // past the 8 stored bytes: defaults
    EXPECT_STREQ(page.record.entryAction, "<NoAction>");
    ASSERT_EQ(page.itemCount, 3);
    ASSERT_EQ(screen.Texts().size(), 1u);
    const MenuTextItem& text = screen.Texts()[0];
    EXPECT_EQ(text.body.textId, 7);
    EXPECT_EQ(text.body.alignment, 2);
    EXPECT_STREQ(text.body.argumentQuery, "Val_count");
    EXPECT_FLOAT_EQ(text.header.x, 0.25f);
    EXPECT_FLOAT_EQ(text.header.green, 0.5f);
    // The page's own image and the button's sub-image share one list, although the sub-image is
    // not counted among the page's three items.
    ASSERT_EQ(screen.Images().size(), 2u);
    EXPECT_EQ(screen.Images()[0].body.sprite, 9);
    EXPECT_FLOAT_EQ(screen.Images()[1].header.x, 0.25f + 0.0625f);  // moved by the button
    ASSERT_EQ(screen.Buttons().size(), 1u);
    const MenuButtonItem& button = screen.Buttons()[0];
    EXPECT_EQ(button.groupCount, 1);
    EXPECT_EQ(button.tail.links[1].target, 1);
    EXPECT_STREQ(button.tail.actions[4], "fe_go now");
    EXPECT_STREQ(button.tail.command9, "cmd_nine");
}

TEST_F(GuiPageTest, SizeTablesAndShortRecords) {
    // The sizes are indexed from 1: page record, item header, text body, image body, button tail.
    // A page record of 12 bytes holds the 8-byte name and the background but no entry action, and
    // one of 8 holds only the name. A tail of 100 bytes has the links but ends before command9,
    // while 324 bytes include it.
    struct Case {
        uint32_t version;
        std::vector<uint32_t> sizes;
        bool backgroundRead, entryRead, command9Read;
    } cases[] = {
        {305, {}, true, true, true},
        {306, {}, true, true, true},
        {307, {}, true, true, true},
        {308, {}, true, true, true},
        // Short records keep their defaults past what is stored.
        {306, {0, 12, 32, 84, 20, 100}, true, false, false},
        {308, {0, 8, 32, 84, 20, 324, 99}, false, false, true},
        // Longer records: the rest is skipped.
        {308, {0, 100, 40, 120, 24, 400, 0}, true, true, true},
    };
    for (const Case& c : cases) {
        MecWriter mec;
        mec.version = c.version;
        mec.sizes = c.sizes;
        MecPage page{.name = "OPTIONS", .background = 7, .entryAction = "fe_enter"};
        MecItem button = MecItem::Button(0.2f, 0.3f).Link(1, 0, 1);
        button.command9 = "cmd_nine";
        page.groups = {{button, MecItem::Raw(77), MecItem::Text(12)}, {MecItem::Image(3)}};
        mec.pages = {page, MecPage{.name = "SECOND"}};
        SCOPED_TRACE(c.version);
        // Every case loads into the same screen, so a load must replace all that the one before
        // left behind.
        ASSERT_TRUE(Load(mec));
        EXPECT_EQ(screen.Version(), c.version);
        const std::vector<uint32_t> stored = mec.StoredSizes();
        // Entry 0 of the table is left out of the comparison.
        for (int i = 1; i < 6; ++i) EXPECT_EQ(screen.Sizes().s[i], stored[size_t(i)]);
        ASSERT_EQ(screen.PageCount(), 2);
        const MenuPage& first = *screen.Page(0);
        EXPECT_STREQ(first.record.name, "OPTIONS");
        EXPECT_EQ(first.record.background, c.backgroundRead ? 7 : -1);
        EXPECT_STREQ(first.record.entryAction, c.entryRead ? "fe_enter" : "<NoAction>");
        ASSERT_EQ(first.itemCount, 3);  // the unknown type byte is no item
        EXPECT_EQ(screen.Texts()[0].body.textId, 12);
        // The button brings images of its own, so the page's image, which sits in the last group,
        // is found at the end of the list.
        EXPECT_EQ(screen.Images().back().body.sprite, 3);
        EXPECT_EQ(screen.Buttons()[0].tail.links[1].target, 1);
        EXPECT_STREQ(screen.Buttons()[0].tail.command9, c.command9Read ? "cmd_nine" : "<NoAction>");
        EXPECT_STREQ(screen.Page(1)->record.name, "SECOND");
    }
}

TEST_F(GuiPageTest, ChunksOverTheLimitsOrPastTheirEndAreRefused) {
    // Each page gets the given number of images plus one button, so 49 makes a page of exactly 50
    // items, the most that loads, and 50 makes one too many.
    auto many = [](int pages, int items, int groups, int perGroup) {
        MecWriter mec;
        MecItem button = MecItem::Button(0.1f, 0.1f);
        button.groups.assign(size_t(groups), std::vector<MecItem>(size_t(perGroup), MecItem::Image(1)));
        MecPage page;
        page.groups = {std::vector<MecItem>(size_t(items), MecItem::Image(2))};
        page.groups[0].push_back(button);
        mec.pages.assign(size_t(pages), page);
        return mec;
    };
    struct Case {
        const char* what;
        MecWriter mec;
        size_t cut;
        bool loads;
    } cases[] = {
        {"50 pages of 50 items, 4 groups of 4", many(50, 49, 4, 4), 0, true},
        {"51 pages", many(51, 1, 1, 1), 0, false},
        {"51 items", many(1, 50, 1, 1), 0, false},
        {"5 button groups", many(1, 1, 5, 1), 0, false},
        {"5 items in a button group", many(1, 1, 1, 5), 0, false},
        {"one byte short", many(1, 2, 2, 2), 1, false},
        {"only the head", many(1, 2, 2, 2), 0, true},
    };
    // Finishes the last case: its pages are dropped while the stored count still says one, so the
    // chunk promises a page it does not hold and must be refused.
    cases[6].mec.pages.clear();
    cases[6].mec.pageCountOverride = 1;
    cases[6].loads = false;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = c.mec.BuildRmdl();
        bytes.resize(bytes.size() - c.cut);
        EXPECT_EQ(screen.LoadBytes(61, bytes.data(), uint32_t(bytes.size())), c.loads);
        // The only case that loads has 50 pages. The next one must bring the count down to 0, so a
        // refused load also clears what was loaded before.
        EXPECT_EQ(screen.PageCount(), c.loads ? 50 : 0);
    }
    // A page record size past the end of the chunk (s1 at offset 12).
    std::vector<uint8_t> huge = many(1, 1, 1, 1).BuildRmdl();
    // The largest 32-bit size: added to a 32-bit position it would wrap round to a small number
    // and seem to fit, so the bounds check has to withstand that.
    std::memset(&huge[12], 0xFF, 4);
    EXPECT_FALSE(screen.LoadBytes(61, huge.data(), uint32_t(huge.size())));
}

// ---- Drawing ----

TEST_F(GuiPageTest, DrawsItemsBackgroundAndCursor) {
    MecWriter mec;
    MecItem image = MecItem::Image(9, 0.3f, 0.4f);
    image.colour[0] = 0.5f;
    MecItem button = MecItem::Button(0.5f, 0.5f);
    button.stateQuery = "stat_b";
    MecPage page{.name = "MAIN", .background = 7, .defaultItem = 1};
    page.groups = {{image, button}};
    mec.pages = {page};
    ASSERT_TRUE(Load(mec, 36));
    GuiStateAnswer answer;
    bus->Subscribe(&answer);
    // The cursor is expected at the last pointer position, so one is given before drawing.
    screen.OnPointer(kPointerMove, 0, nullptr, 0.6f, 0.7f);
    // The answered state picks which of the button's sprites is drawn: 0, 1 and 2 give 100, 101
    // and 102. State 7 has no sprite, and state 1 with the alternate flag set draws none either.
    struct Case {
        int32_t answered;
        bool alternate;
        int32_t buttonSprite;  // -1: the button draws nothing
    } cases[] = {{0, false, 100}, {1, false, 101}, {2, false, 102}, {1, true, -1}, {7, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answered);
        answer.state = c.answered;
        screen.GetCurrentPage()->items[1]->SetAlternate(c.alternate);
        GuiSpriteLog log;
        screen.Draw(&log, nullptr);
        size_t at = 0;
        ASSERT_GE(log.quads.size(), 3u);
        // The texture number holds the sprite in its low 16 bits and the draw layer above them:
        // sprite 9 on layer 36 is 9 + 36 * 65536 = 2359305.
        EXPECT_EQ(log.quads[at].texture, 9u | (36u << 16));
        EXPECT_FLOAT_EQ(log.quads[at].sprite.red, 0.5f);
        EXPECT_FLOAT_EQ(log.quads[at].sprite.x, 0.3f);
        EXPECT_FLOAT_EQ(log.quads[at].sprite.y, 0.4f);
        EXPECT_FLOAT_EQ(log.quads[at].sprite.u1, 1.0f);
        if (c.buttonSprite >= 0) {
            ++at;
            EXPECT_EQ(log.quads[at].texture, uint32_t(c.buttonSprite) | (36u << 16));
            EXPECT_FLOAT_EQ(log.quads[at].sprite.x, 0.5f);
        }
        ++at;
        // Only the background and the cursor may follow the items: with the button drawn that
        // makes 4 quads, without it 3.
        ASSERT_EQ(log.quads.size(), at + 2);
        EXPECT_EQ(log.quads[at].texture, 7u | (36u << 16));  // the background, after the items
        EXPECT_FLOAT_EQ(log.quads[at].sprite.width, 1.0f);
        const auto& cursor = log.quads[at + 1];
        // The cursor is sprite 4 on layer 44, not on the page's own layer 36.
        EXPECT_EQ(cursor.texture, 4u | (44u << 16));
        EXPECT_FLOAT_EQ(cursor.sprite.x, 0.6f);
        EXPECT_FLOAT_EQ(cursor.sprite.y, 0.7f);
        EXPECT_FLOAT_EQ(cursor.sprite.width, 0.025f);
    }
    // The listener is local to this test while the bus lives until TearDown, so it has to leave
    // the bus first.
    bus->Unsubscribe(&answer);
}

TEST_F(GuiPageTest, ReplyWordsBecomeArgumentsByConversion) {
    float half = 0.5f;
    uint32_t words[4] = {7, 0, 0, 0};
    // Reply words are raw 32 bits, so the float's bits are copied rather than its value converted;
    // the format's %.2f later decides that they are read as a real number.
    std::memcpy(&words[1], &half, 4);
    words[2] = 3;
    TextArg args[4];
    // "%%" prints a percent sign and takes no word, so the format uses three words, not four.
    ASSERT_EQ(BuildMenuTextArgs(u"%d of %.2f%% %s", nullptr, words, args), 3);
    EXPECT_EQ(args[0].kind, TextArg::Kind::Integer);
    EXPECT_EQ(args[0].integer, 7u);
    EXPECT_EQ(args[1].kind, TextArg::Kind::Real);
    EXPECT_DOUBLE_EQ(args[1].real, 0.5);
    EXPECT_EQ(args[2].kind, TextArg::Kind::Integer);  // %s takes no integer: TextFormat drops it
    // Five conversions, but there are only four words and four argument slots, so the count stops
    // at 4.
    EXPECT_EQ(BuildMenuTextArgs(nullptr, "%d%d%d%d%d", words, args), 4);
    EXPECT_EQ(BuildMenuTextArgs(nullptr, nullptr, words, args), 0);
}

// ---- Input ----

TEST_F(GuiPageTest, HeldDirectionsRepeatAcceptAndBackNever) {
    // The first move comes with the press and the next after 30 input calls. From then on there is
    // one every 10 calls, or every 5 when the key's value is above 0.7.
    struct Case {
        const char* what;
        float value;
        std::vector<int> ticks;
    } cases[] = {
        {"slow", 0.5f, {0, 30, 40, 50}},
        {"fast above 0.7", 0.8f, {0, 30, 35, 40, 45, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MecWriter mec;
        // Forty buttons are more than the six moves of the fast case need, so the selection never
        // stops at the end of the list.
        mec.pages = {Column("LIST", 40)};
        ASSERT_TRUE(Load(mec));
        MenuScreen::ResetRepeatDelays();
        std::vector<int> moved;
        keys.value[kGuiDown] = c.value;
        // Tick clears the press after the first call, so every later move comes from the key being
        // held.
        keys.held[kGuiDown] = keys.pressed[kGuiDown] = true;
        for (int tick = 0; tick <= 52; ++tick) {
            const int32_t before = Current();
            Tick();
            if (Current() != before) moved.push_back(tick);
        }
        keys.held[kGuiDown] = false;
        EXPECT_EQ(moved, c.ticks);
        EXPECT_EQ(posts.Count("reset_attractmode"), 2 * int(c.ticks.size()));  // item move, fired action
        posts.texts.clear();
    }
    MecWriter mec;
    MecPage page = Column("ONE", 1);
    page.groups[0][0].Action(4, "fe_accept");
    mec.pages = {page};
    ASSERT_TRUE(Load(mec));
    g_guiSounds.clear();
    for (int action : {kGuiAccept, kGuiBack}) {
        keys.held[action] = keys.pressed[action] = true;
        // Only the first of the 60 calls sees a press. Holding on for twice the 30-call delay must
        // not fire accept or back again.
        for (int tick = 0; tick < 60; ++tick) Tick();
        keys.held[action] = false;
    }
    EXPECT_EQ(posts.Count("fe_accept"), 1);
    EXPECT_EQ(posts.Count("exitmenu"), 1);
    EXPECT_EQ(g_guiSounds, (std::vector<int>{1, 2}));
}

TEST_F(GuiPageTest, DisabledButtonsAreSkipped) {
    // Each case presses down once from button 0. With 1 disabled the search goes on along 1's own
    // down link to 2. When all the others are disabled and the last links back to 1, the search
    // circles 1, 2, 3, 1 and must give up instead of looping forever.
    struct Case {
        const char* what;
        std::vector<int> disabled;
        int32_t lastDown;  // the down link of the last button
        int32_t expected;
    } cases[] = {
        {"onto a disabled button: on below", {1}, -1, 2},
        {"two disabled", {1, 2}, -1, 3},
        {"a chain ending at -1 keeps the selection", {1, 2, 3}, -1, 0},
        {"a ring of disabled buttons ends", {1, 2, 3}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MecWriter mec;
        MecPage page = Column("LIST", 4);
        page.groups[0][3].Link(1, 0, c.lastDown);
        mec.pages = {page};
        ASSERT_TRUE(Load(mec));
        MenuPage& p = *screen.GetCurrentPage();
        for (int i : c.disabled) p.items[i]->Disable();
        g_guiSounds.clear();
        Press(kGuiDown);
        EXPECT_EQ(Current(), c.expected);
        // A move plays sound 0; a selection that stays where it is plays nothing.
        EXPECT_EQ(g_guiSounds, c.expected ? std::vector<int>{0} : std::vector<int>{});
    }
}

TEST_F(GuiPageTest, PageHistoryAndBack) {
    MecWriter mec;
    // Accept, action 4, leads to another page by its index. The pages form a ring: ROOT, FIRST,
    // TRANS, THIRDPG, HOME and back to ROOT.
    auto page = [](const char* name, int32_t next, uint8_t transient, uint8_t root) {
        MecPage p{.name = name, .transient = transient, .entryAction = std::string("enter_") + name, .root = root};
        p.groups = {{MecItem::Button(0.1f, 0.1f).Link(4, 1, next)}};
        return p;
    };
    mec.pages = {page("ROOT", 1, 0, 0), page("FIRST", 2, 0, 0), page("TRANS", 3, 1, 0), page("THIRDPG", 4, 0, 0),
                 page("HOME", 0, 0, 1)};
    ASSERT_TRUE(Load(mec));
    // With an empty history the back key asks to leave the menu instead of changing the page.
    Press(kGuiBack);
    EXPECT_EQ(posts.Count("exitmenu"), 1);
    for (int i = 0; i < 3; ++i) Press(kGuiAccept);
    EXPECT_EQ(screen.CurrentPageIndex(), 3);
    EXPECT_EQ(screen.GetHistoryDepth(), 1);  // FIRST, which led to the transient page, is gone
    // ROOT is the one page left in the history, so a single step back skips both TRANS and FIRST.
    Press(kGuiBack);
    EXPECT_EQ(screen.CurrentPageIndex(), 0);
    // ROOT has been current twice by now, after loading and after going back, yet its entry action
    // has been posted once.
    EXPECT_EQ(posts.Count("enter_root"), 1);  // the bus lower-cases commands
    for (int i = 0; i < 4; ++i) Press(kGuiAccept);
    EXPECT_EQ(screen.CurrentPageIndex(), 4);
    EXPECT_EQ(screen.GetHistoryDepth(), 0);  // a root page clears the history
    EXPECT_TRUE(screen.SelectPage("thirdpg and more"));  // seven letters, any case
    EXPECT_EQ(screen.CurrentPageIndex(), 3);
    EXPECT_FALSE(screen.GoToPage("NOWHERE"));
    // The history is still empty, so SelectPage did not record the page it left. Unlike the back
    // key, GoBack then posts no "exitmenu": the count stays at 1.
    screen.GoBack();
    EXPECT_EQ(screen.CurrentPageIndex(), 3);
    EXPECT_EQ(posts.Count("exitmenu"), 1);
}

TEST_F(GuiPageTest, PointerClickWheelAndHover) {
    MecWriter mec;
    MecItem first = MecItem::Button(0.1f, 0.1f).Action(4, "fe_first");
    MecItem second = MecItem::Button(0.1f, 0.5f).Action(4, "fe_second");
    second.command9 = "fe_wheel";
    MecPage page{.name = "MAIN"};
    page.groups = {{first, second}};
    mec.pages = {page};
    ASSERT_TRUE(Load(mec));
    // The point lies inside the second button, whose corner is at (0.1, 0.5). The click both
    // selects the button and accepts it, all within the next Tick.
    screen.OnPointer(kPointerLeftDown, 0, nullptr, 0.15f, 0.55f);
    screen.OnPointer(kPointerMove, 0, nullptr, 0.9f, 0.9f);  // does not swallow the click
    Tick();
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(posts.Count("fe_second"), 1);
    EXPECT_EQ(g_guiSounds.back(), 1);
    // The wheel event is at (0, 0), away from both buttons, so the command comes from the current
    // button and not from one under the pointer.
    screen.OnPointer(kPointerWheel, 0, nullptr, 0.0f, 0.0f);
    Tick();
    EXPECT_EQ(posts.Count("fe_wheel"), 1);
    screen.OnPointer(kPointerMove, 0, nullptr, 0.15f, 0.15f);
    Tick();  // sets the hover flag
    Tick();  // the hovered button becomes current
    EXPECT_EQ(Current(), 0);
    screen.OnPointer(kPointerLeftDown, 0, nullptr, 0.95f, 0.95f);  // outside: accepts the current one
    Tick();
    EXPECT_EQ(posts.Count("fe_first"), 1);
}

// ---- Front-end context ----

TEST_F(GuiPageTest, ContextRepliesOfEachKind) {
    FrontEndContext* context = GetFrontEndContext();
    struct Answer : MessageListener {
        void OnMessage(const char* command, const char*) override {
            FrontEndContext* c = GetFrontEndContext();
            // The two reply texts exclude each other and the one set last wins: "both" ends
            // narrow, while "wideonly" sets them the other way round and ends wide.
            if (!std::strcmp(command, "both")) c->SetReplyWideText(u"wide"), c->SetReplyText("narrow");
            if (!std::strcmp(command, "wideonly")) c->SetReplyText("narrow"), c->SetReplyWideText(u"wide");
            if (!std::strcmp(command, "vals")) c->SetReplyValues(1, 2);
            if (!std::strcmp(command, "state")) c->SetState(2);
        }
    } answer;
    bus->Subscribe(&answer);
    const FrontEndReplyText* reply = context->SendQuery("both");
    EXPECT_EQ(reply->wide, nullptr);
    EXPECT_STREQ(reply->narrow, "narrow");
    reply = context->SendQuery("wideonly");
    EXPECT_EQ(reply->narrow, nullptr);
    EXPECT_EQ(std::u16string(reply->wide), u"wide");
    // Nobody answers, so the wide text of the query before must be gone: each query starts with an
    // empty reply.
    EXPECT_EQ(context->SendQuery("nobody")->wide, nullptr);
    // Old values put in on purpose. The answer sets only the first two, and the other two must
    // come back as 0, not 9.
    context->SetReplyValues(9, 9, 9, 9);
    const uint32_t* values = context->SendQueryForValues("vals");
    EXPECT_EQ(std::vector<uint32_t>(values, values + 4), (std::vector<uint32_t>{1, 2, 0, 0}));
    // The state passed in is what comes back when no listener sets another, as the next line
    // shows.
    EXPECT_EQ(context->SendQueryWithState(1, "state"), 2);
    EXPECT_EQ(context->SendQueryWithState(1, "nobody"), 1);
    bus->Unsubscribe(&answer);
}

}  // namespace
