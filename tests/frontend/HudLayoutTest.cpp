/*
 * Checks how the bytes of a HUD layout become elements, and how a level picks its layout file,
 * loads it and draws from it. The parse tests hand bytes straight to HudLayout::Parse. The loading
 * tests write a file into the temporary folder, load it by name and drain the task list before
 * they look at the result, since loading runs as queued tasks. A refused file leaves a count of 0
 * even when some of its records are good.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "HudFixture.h"

namespace {

using testkit::HudLayoutWriter;
using testkit::HudRecordSpec;

std::string HudSixtyThree() {
    HudLayoutWriter w;
    for (int i = 0; i < 63; ++i) w.Add(HudRecordSpec::Image(int16_t(i), 0.1f, 0.1f, 8, 8));
    return w.Bytes();
}

// An element of a class the layout does not know.
HudRecordSpec HudClassThree() {
    HudRecordSpec element = HudRecordSpec::Image(1, 0, 0, 8, 8);
    // The rest of the record stays that of a valid image, so the class alone can cause the
    // refusal.
    element.elementClass = 3;
    return element;
}

// A header counting one element more than a layout may hold.
std::string HudSixtyFour() {
    std::string bytes = HudSixtyThree();
    // Byte 4 is the low byte of the little-endian count, right after the four magic bytes, and 63
    // fits in it, so one write is enough. The bytes still hold only 63 records.
    bytes[4] = 64;
    return bytes;
}

// Parsing is all or nothing: a class 3 record after a good one still gives a count of 0. Only the
// count is compared, so a file with no records looks the same here as a refused one.
TEST(HudLayoutParse, RefusedFilesLeaveTheLayoutEmpty) {
    const HudRecordSpec classThree = HudClassThree();
    const std::string sixtyFour = HudSixtyFour();
    // The offset case puts 0xFFFFFFF0 into header bytes 8 to 11. Adding a 48-byte record to that
    // in 32 bits would wrap round to 32, which lies inside the 60-byte file, so the bounds check
    // must not overflow. The short header has an explicit length and holds the magic alone.
    const struct {
        const char* name;
        std::string bytes;
        int expected;
    } cases[] = {
        {"good", HudLayoutWriter().Add(HudRecordSpec::Image(1, 0, 0, 8, 8)).Bytes(), 1},
        {"wrong magic", HudLayoutWriter().Magic(0xF1A690B8u).Add(HudRecordSpec::Image(1, 0, 0, 8, 8)).Bytes(), 0},
        {"count 64", sixtyFour, 0},
        {"count 63", HudSixtyThree(), 63},
        {"class 3 after a good record",
         HudLayoutWriter().Add(HudRecordSpec::Image(1, 0, 0, 8, 8)).Add(classThree).Bytes(), 0},
        {"count beyond the bytes", HudLayoutWriter().Add(HudRecordSpec::Image(1, 0, 0, 8, 8)).Count(2).Bytes(), 0},
        {"offset beyond the bytes",
         HudLayoutWriter().Add(HudRecordSpec::Image(1, 0, 0, 8, 8)).Bytes().replace(8, 4, "\xF0\xFF\xFF\xFF", 4), 0},
        {"header only, no records", HudLayoutWriter().Bytes(), 0},
        {"short header", std::string("\xB9\x90\xA6\xF1", 4), 0},
    };
    for (const auto& c : cases) {
        HudLayout layout;
        layout.Parse(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(layout.Count(), c.expected) << c.name;
    }
}

// One image record and one text record as the tables lay them out, byte by byte.
TEST(HudLayoutParse, RawRecordsFillImageAndTextElements) {
    // clang-format off
    const uint8_t bytes[12 + 2 * 48] = {
        0xB9, 0x90, 0xA6, 0xF1,  2, 0, 0, 0,  12, 0, 0, 0,
        // image: class 1, group 5, visible; owner 2, image 9; type 15; x 0.5, y 0.25,
        // 128 x 96 pixels; clip words; texture 0.125, 0.25, 0.75, 1
        0x81 | (5 << 3), 0, 0, 2 | (9 << 3),  15, 0,  0, 0,
        0x00, 0x00, 0x00, 0x3F,  0x00, 0x00, 0x80, 0x3E,  0x00, 0x00, 0x00, 0x43,  0x00, 0x00, 0xC0, 0x42,
        0, 0, 0, 0,  0, 0, 0, 0,
        0x00, 0x00, 0x00, 0x3E,  0x00, 0x00, 0x80, 0x3E,  0x00, 0x00, 0x40, 0x3F,  0x00, 0x00, 0x80, 0x3F,
        // text: class 2, group 1, hidden; alignment 2, flags 1; owner 0; type -3 (0xFFFD); text id
        // 258; x 0.1 y 0.2; size 32; clip words 0x3F000000, 7; colour 1, 0.5, 0, 1
        0x02 | (1 << 3), 2, 1, 0,  0xFD, 0xFF,  0x02, 0x01,
        0xCD, 0xCC, 0xCC, 0x3D,  0xCD, 0xCC, 0x4C, 0x3E,  0x00, 0x00, 0x00, 0x42,  0, 0, 0, 0,
        0x00, 0x00, 0x00, 0x3F,  7, 0, 0, 0,
        0x00, 0x00, 0x80, 0x3F,  0x00, 0x00, 0x00, 0x3F,  0, 0, 0, 0,  0x00, 0x00, 0x80, 0x3F,
    };
    // clang-format on
    HudLayout layout;
    ASSERT_TRUE(layout.Parse(bytes, sizeof bytes));
    ASSERT_EQ(layout.Count(), 2);
    const HudElement& image = layout.Element(0);
    // The first byte is 0xA9: the low three bits hold class 1, the next ones group 5 and the top
    // bit the visible flag.
    EXPECT_EQ(image.elementClass, 1);
    EXPECT_EQ(image.group, 5);
    EXPECT_EQ(image.visible, 1);
    EXPECT_EQ(image.owner, 2);
    EXPECT_EQ(image.imageIndex, 9);
    // The handle carries the image index in its low bits, so image 9 gives 0x3C0009.
    EXPECT_EQ(image.Texture(), 0x3C0009u);
    EXPECT_EQ(image.type, 15);
    EXPECT_FLOAT_EQ(image.sprite.x, 0.5f);
    EXPECT_FLOAT_EQ(image.sprite.y, 0.25f);
    // Sizes are stored in pixels of a 640 x 480 screen and become fractions of it, here 0.2 both
    // ways, while x and y are stored as fractions already.
    EXPECT_FLOAT_EQ(image.sprite.width, 128.0f / 640.0f);
    EXPECT_FLOAT_EQ(image.sprite.height, 96.0f / 480.0f);
    EXPECT_FLOAT_EQ(image.sprite.u0, 0.125f);
    EXPECT_FLOAT_EQ(image.sprite.v1, 1.0f);
    EXPECT_FLOAT_EQ(image.sprite.alpha, 1.0f);
    const HudElement& text = layout.Element(1);
    EXPECT_EQ(text.elementClass, 2);
    EXPECT_EQ(text.group, 1);
    EXPECT_EQ(text.visible, 0);
    EXPECT_EQ(text.type, -3);
    EXPECT_EQ(text.textId, 258);
    EXPECT_EQ(text.style.alignment, 2);
    EXPECT_EQ(text.style.flags, 1u);
    EXPECT_FLOAT_EQ(text.style.wrapWidth, 32.0f / 640.0f);
    EXPECT_FLOAT_EQ(text.style.scaleX, 0.5f);
    // As a float the bits of 7 are a denormal near 1e-44, so the raw bits are compared, which
    // shows that the word was neither converted nor scaled.
    uint32_t second;
    std::memcpy(&second, &text.style.scaleY, 4);
    EXPECT_EQ(second, 7u);  // copied unchanged
    EXPECT_FLOAT_EQ(text.style.green, 0.5f);
    EXPECT_EQ(text.style.fontSlot, 0);
    EXPECT_EQ(text.format[0], 0);
}

// Mission 178 picks the train layout in modes 41 and 68 but not in 76, so the mission counts only
// in some modes.
TEST(HudLayoutFiles, GameModeAndMissionChooseTheFile) {
    const struct {
        int mode, mission;
        const char* file;
    } cases[] = {
        {32, 1, "OVERLAYS\\DG_QUICKCHASE.BIN"}, {37, 1, "OVERLAYS\\DG_QUICKCHASE.BIN"},
        {38, 1, "OVERLAYS\\DG_GETAWAY.BIN"},    {44, 1, "OVERLAYS\\DG_GETAWAY.BIN"},
        {48, 1, "OVERLAYS\\DG_GETAWAY.BIN"},    {41, 1, "OVERLAYS\\TAKE_A_RIDE.BIN"},
        {41, 178, "OVERLAYS\\CHASE_TRAIN.BIN"}, {45, 1, "OVERLAYS\\TAKE_A_RIDE.BIN"},
        {49, 1, "OVERLAYS\\TAKE_A_RIDE.BIN"},   {50, 1, "OVERLAYS\\DG_GENERAL.BIN"},
        {68, 178, "OVERLAYS\\CHASE_TRAIN.BIN"}, {75, 1, "OVERLAYS\\DG_GENERAL.BIN"},
        {76, 178, "OVERLAYS\\DG_GENERAL.BIN"},  {77, 1, "OVERLAYS\\TAKE_A_RIDE.BIN"},
        {1, 1, "OVERLAYS\\TAKE_A_RIDE.BIN"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(HudLayoutFile(c.mode, c.mission), c.file) << c.mode << " " << c.mission;
}

using HudLayoutLoadTest = HudServicesTest;

TEST_F(HudLayoutLoadTest, TheLevelLayoutLoadsOnTheTaskListAndTheRadarNeedsType15) {
    HudManager hud;
    // LoadLayout writes the DG_GENERAL file by default, which is the one that mode 75 and mission
    // 1 from the fixture choose.
    LoadLayout(hud, HudLayoutWriter()
                        .Add(HudRecordSpec::Image(15, 0.7f, 0.6f, 128, 96))
                        .Add(HudRecordSpec::Image(1, 0.1f, 0.1f, 64, 8))
                        .Bytes());
    ASSERT_EQ(hud.Layout().Count(), 2);
    EXPECT_EQ(hud.Layout().Element(0).style.textBank, 0);  // images carry no text bank
    EXPECT_NE(hud.Layout().TextHandle(), -1);
    hud.Start();
    ASSERT_NE(hud.GetRadar(0), nullptr);
    EXPECT_EQ(hud.GetRadar(1), nullptr);
    EXPECT_FLOAT_EQ(hud.GetRadar(0)->X(), 0.7f);
    hud.Stop();
    EXPECT_EQ(hud.GetRadar(0), nullptr);
    hud.Unload();
    EXPECT_FALSE(hud.Loaded());

    // Without a type-15 element, or without the texts, there is no radar.
    for (bool texts : {true, false}) {
        // The removal lasts, so the pass with the texts has to come first.
        if (!texts) std::filesystem::remove(folder.At(testkit::kHudTextFile));
        HudManager other;
        LoadLayout(other, HudLayoutWriter().Add(HudRecordSpec::Image(texts ? 14 : 15, 0, 0, 8, 8)).Bytes());
        other.Start();
        EXPECT_EQ(other.GetRadar(0), nullptr) << texts;
        // Without the text file the layout itself comes out empty, although its own file is good.
        EXPECT_EQ(other.Layout().Count(), texts ? 1 : 0);
    }
}

TEST_F(HudLayoutLoadTest, AMissingLayoutFileLeavesAnEmptyLayoutAndStartStillWorks) {
    setup->gameMode = 41;
    setup->mission = 178;  // names CHASE_TRAIN, which the folder lacks
    HudManager hud;
    // The bytes still go to the DG_GENERAL file, so the type 15 element they hold must not turn
    // up.
    LoadLayout(hud, HudLayoutWriter().Add(HudRecordSpec::Image(15, 0, 0, 8, 8)).Bytes());
    EXPECT_TRUE(hud.Loaded());
    EXPECT_EQ(hud.Layout().Count(), 0);
    hud.Start();
    EXPECT_TRUE(hud.Started());
    EXPECT_EQ(hud.GetRadar(0), nullptr);
    hud.SetElementValue(0, 18, 0.5f);  // nothing to write into
}

// A layout file refused leaves no layout and says so in one line naming the file and why.
TEST_F(HudLayoutLoadTest, ARefusedLayoutFileSaysWhichAndWhy) {
    const std::string good =
        HudLayoutWriter().Add(HudRecordSpec::Image(15, 0, 0, 8, 8)).Add(HudRecordSpec::Image(1, 0, 0, 8, 8)).Bytes();
    const HudRecordSpec classThree = HudClassThree();
    const std::string sixtyFour = HudSixtyFour();
    // The expected reasons also fix the order of the checks: the count 64 file holds 63 records,
    // so it is short of bytes too, yet the count is what must be reported. The cut at 9 bytes
    // falls inside the 12-byte header, after the magic and the count.
    const struct {
        const char* name;
        bool exists;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"missing", false, "", "it does not open"},
        {"empty", true, "", "it is empty"},
        {"cut inside its last record", true, good.substr(0, good.size() - 20), "records (header's first record and count) beyond the file"},
        {"cut inside its header", true, good.substr(0, 9), "shorter than its header"},
        {"wrong magic", true, HudLayoutWriter().Magic(0xF1A690B8u).Add(HudRecordSpec::Image(1, 0, 0, 8, 8)).Bytes(),
         "not a layout (magic)"},
        {"count 64", true, sixtyFour, "element count (header) of 64 or more"},
        {"class 3 second", true, HudLayoutWriter().Add(HudRecordSpec::Image(1, 0, 0, 8, 8)).Add(classThree).Bytes(),
         "element 1 of unknown class 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder.At("OVERLAYS"));
        if (c.exists) folder.Write("OVERLAYS/TAKE_A_RIDE.BIN", c.bytes);
        // The log is emptied before each load, because the line count below must cover this load
        // alone.
        platform::headless::ClearDebugLog();
        HudLayout layout;
        layout.Load("OVERLAYS\\TAKE_A_RIDE.BIN");
        Drain();
        EXPECT_EQ(layout.Count(), 0);
        const std::string said = platform::headless::DebugLog();
        EXPECT_NE(said.find(std::string("HudLayout: OVERLAYS\\TAKE_A_RIDE.BIN refused: ") + c.reason), std::string::npos)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    // The whole file loads, silently.
    folder.Write("OVERLAYS/TAKE_A_RIDE.BIN", good);
    platform::headless::ClearDebugLog();
    HudLayout layout;
    // The name has a backslash while the file was written with a forward slash; both have to reach
    // the same file.
    layout.Load("OVERLAYS\\TAKE_A_RIDE.BIN");
    Drain();
    EXPECT_EQ(layout.Count(), 2);
    EXPECT_EQ(platform::headless::DebugLog(), "");
}

// The two type 18 elements differ in their images, 1 and 2, so the drawn textures tell which one
// was hidden.
TEST_F(HudLayoutLoadTest, GroupsHideElementsAndTheFirstOfTwoIsFound) {
    HudRecordSpec grouped = HudRecordSpec::Image(3, 0.2f, 0.2f, 8, 8, 4);
    grouped.group = 6;
    HudManager hud;
    LoadLayout(hud, HudLayoutWriter()
                        .Add(HudRecordSpec::Image(18, 0.1f, 0.1f, 100, 8, 1))
                        .Add(HudRecordSpec::Image(18, 0.5f, 0.5f, 100, 8, 2))
                        .Add(grouped)
                        .Bytes());
    hud.Start();
    hud.SetVisible(true);
    hud.HideElement(0, 18);
    testkit::RecordingSpriteTarget target;
    hud.DrawInto(target);
    EXPECT_TRUE(target.With(0x3C0001).empty());
    EXPECT_EQ(target.With(0x3C0002).size(), 1u);  // the second stays shown
    EXPECT_EQ(target.With(0x3C0004).size(), 1u);
    hud.HideGroup(6);
    target.Clear();
    hud.DrawInto(target);
    EXPECT_TRUE(target.With(0x3C0004).empty());
    hud.ShowGroup(6);
    // Called after group 6 is shown again, so the next draw proves both that ShowGroup worked and
    // that the unknown group changed nothing.
    hud.HideGroup(99);  // no such group: nothing
    target.Clear();
    hud.DrawInto(target);
    EXPECT_EQ(target.With(0x3C0004).size(), 1u);
    hud.SetVisible(false);
    target.Clear();
    hud.DrawInto(target);
    EXPECT_TRUE(target.drawn.empty());
}

}  // namespace
