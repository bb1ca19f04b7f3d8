/*
 * Follows a font from raw description bytes to drawn sprites: reading and refusing descriptions,
 * finding glyphs, kerning, wrapping lines, formatting arguments and batching by texture page and
 * layer. The later fixtures put a FontManager on top, whose loads and unloads run on the task
 * list, so a test asks for a font, drains the list and then reads its bank. A bank keeps its last
 * formatted text and its current layout, and printing or measuring clears the layout. Positions
 * and sizes go in and out as fractions of a virtual screen of 640 by 480. Services sit in a shared
 * table, so the fixtures create them in SetUp and destroy them in TearDown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "core/kit/FileServices.h"
#include "kit/FontWriter.h"
#include "platform/Debug.h"
#include "render/FontBank.h"
#include "render/DisplayDevice.h"
#include "render/FontManager.h"
#include "render/RenderPackage.h"
#include "render/RenderSettings.h"
#include "render/RenderView.h"
#include "render/SceneRenderer.h"
#include "render/kit/HeadlessDisplay.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"
#include "kit/DrawTrace.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every batch drawn, copied.
class BatchRecorder : public SpriteBatchTarget {
public:
    void DrawSpriteBatch(const SpriteBatch& batch) override { batches.push_back(batch); }
    // Sums over the batches, so a test can count glyphs drawn without knowing how pages and layers
    // split them.
    std::size_t SpriteCount() const {
        std::size_t n = 0;
        for (const SpriteBatch& b : batches) n += b.count;
        return n;
    }
    std::vector<SpriteBatch> batches;
};

// Writes the low byte first whatever the host's byte order, over bytes that must already exist: b
// needs at least at + 2 of them.
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Low half first, so 0x40218F3E at 0 is stored as 3E 8F 21 40.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// The bytes are a header of 16, 8 per glyph and a kerning table of 52 x 52 = 2704. They are
// written here by hand, so an error in FontWriter cannot hide the same error in the reader.
TEST(FontDescription, ReadsTheStoredLayoutOfRawBytes) {
    // Two glyphs and the kerning table, written from the layout tables.
    Bytes raw(16 + 2 * 8 + 2704, 0);
    // The magic that opens a description; the next test shows that a value one bit away is
    // refused.
    Put32(raw, 0, 0x40218F3Eu);
    Put16(raw, 4, 2);
    raw[6] = 17;  // line height
    raw[7] = 11;  // cell width
    raw[8] = 5;   // space width
    raw[10] = 7;  // digit width
    raw[11] = 3;  // pages
    raw[12] = 2;  // layers
    // "A": width 9, height 13, page 2; u 40, v 80, x offset 3, y offset 4 - 6, layer 1.
    Put16(raw, 16, u'A');
    // Width starts at bit 0, height at bit 6 and page at bit 12: 9 + 832 + 8192 = 0x2349.
    Put16(raw, 18, 9 | (13 << 6) | (2 << 12));
    // The y offset is stored as two unsigned fields, at bits 21 and 26, and read as their
    // difference, which is how it can be negative: 4 - 6 = -2. The layer is the top bit.
    Put32(raw, 20, 40u | (80u << 8) | (3u << 16) | (4u << 21) | (6u << 26) | (1u << 31));
    Put16(raw, 24, u'z');
    // The table follows the two glyph records, at byte 32, with one byte per pair. The row is the
    // letter before and the column the letter being placed, A to Z as 0 to 25 and a to z as 26 to
    // 51, so "v" is row 47.
    raw[16 + 16 + 0 + 52 * 47] = 7;  // "A" after "v"
    raw[16 + 16 + 4 + 52 * 45] = 5;  // "E" after "t"
    FontBank bank;
    // The last argument is the package id, which later becomes the upper half of the texture ids
    // in the drawn batches.
    ASSERT_TRUE(bank.LoadDescription(raw.data(), static_cast<std::uint32_t>(raw.size()), 41));
    EXPECT_TRUE(bank.IsLoaded());
    EXPECT_EQ(bank.GlyphCount(), 2u);
    EXPECT_EQ(bank.GetLineHeight(), 17);
    EXPECT_EQ(bank.GetCellWidth(), 11);
    EXPECT_EQ(bank.PackageId(), 41u);
    const FontGlyph a = bank.Glyph(0);
    EXPECT_EQ(a.code, u'A');
    EXPECT_EQ(a.Width(), 9u);
    EXPECT_EQ(a.Height(), 13u);
    EXPECT_EQ(a.Page(), 2u);
    EXPECT_EQ(a.U(), 40u);
    EXPECT_EQ(a.V(), 80u);
    EXPECT_EQ(a.XOffset(), 3);
    EXPECT_EQ(a.YOffset(), -2);
    EXPECT_EQ(a.Layer(), 1u);
    // The search answers with the glyph's index in the table, not its code.
    EXPECT_EQ(bank.FindGlyph(u'z'), 1);
    EXPECT_EQ(bank.Kerning(u'A', u'v'), 7.0f);
    EXPECT_EQ(bank.Kerning(u'E', u't'), 5.0f);
    EXPECT_EQ(bank.Kerning(u'\u00C9', u't'), 5.0f) << "accented letters kern as their base";
    // The letter being placed comes first and the one before it second, so swapping them reads
    // another cell, which is zero here.
    EXPECT_EQ(bank.Kerning(u'v', u'A'), 0.0f);
    // The table has rows and columns for letters alone; a digit or a full stop on either side
    // kerns by 0.
    EXPECT_EQ(bank.Kerning(u'A', u'1'), 0.0f);
    EXPECT_EQ(bank.Kerning(u'.', u'v'), 0.0f);
    bank.Unload();
    EXPECT_FALSE(bank.IsLoaded());
    EXPECT_EQ(bank.FindGlyph(u'A'), FontBank::kNoGlyph);
}

// Each bad case spoils one thing in a description that otherwise loads. With three glyphs that is
// 16 + 24 + 2704 = 2744 bytes, and one byte fewer is already refused.
TEST(FontDescription, RefusesAWrongMagicAndTablesThatDoNotFit) {
    const Bytes good = testkit::FontWriter::ThreeGlyphs().BuildDescription();
    // Zero glyphs is an error in itself: the bytes left are more than such a description would
    // need.
    Bytes noGlyphs = good;
    Put16(noGlyphs, 4, 0);
    // A count of 4 needs 2752 bytes where 2744 are present, so the tables must be measured against
    // the size before they are read.
    Bytes tooMany = good;
    Put16(tooMany, 4, 4);
    const struct {
        const char* what;
        Bytes bytes;
        bool loads;
    } cases[] = {
        {"good", good, true},
        {"wrong magic", testkit::FontWriter::ThreeGlyphs().BuildDescription(0x40218F3F), false},
        {"no glyphs", noGlyphs, false},
        {"more glyphs than bytes", tooMany, false},
        {"kerning cut short", Bytes(good.begin(), good.end() - 1), false},
        {"header cut short", Bytes(good.begin(), good.begin() + 15), false},
    };
    for (const auto& c : cases) {
        FontBank bank;
        EXPECT_EQ(bank.LoadDescription(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), 40), c.loads) << c.what;
        EXPECT_EQ(bank.IsLoaded(), c.loads) << c.what;
        // An unloaded bank prints nothing.
        BatchRecorder recorder;
        bank.PrintNarrow(&recorder, "ABC", {});
        // The good case has to draw something, which shows that an empty recorder in the other
        // cases comes from the refusal and not from the text.
        EXPECT_EQ(recorder.batches.empty(), !c.loads) << c.what;
    }
}

// Runs on a tiny table and a larger one, with codes below, between and above those present. 0xFFFF
// is both a code looked for and the answer for "not found", so no glyph may be reported for it.
TEST(FontDescription, GlyphSearchFindsEveryCodeAndAnswers0xFFFFOtherwise) {
    for (const testkit::FontWriter& writer : {testkit::FontWriter::ThreeGlyphs(), testkit::FontWriter::Latin()}) {
        const Bytes bytes = writer.BuildDescription();
        FontBank bank;
        ASSERT_TRUE(bank.LoadDescription(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 40));
        for (std::uint32_t i = 0; i < bank.GlyphCount(); ++i) EXPECT_EQ(bank.FindGlyph(bank.Glyph(i).code), i);
        for (char16_t missing : {char16_t{0}, char16_t{u'!'}, char16_t{u'D' + 100}, char16_t{0xFFFF}, char16_t{0x2461}}) {
            // Code 168 is tried on the three-glyph font alone, since it lies in the Latin-1 range
            // that the larger font may cover.
            if (writer.Glyphs().size() == 3 || missing != u'D' + 100) {
                EXPECT_EQ(bank.FindGlyph(missing), 0xFFFF) << int(missing);
            }
        }
    }
}

// Covers the ends of the accented runs and the codes among them that are not folded: 198, 215,
// 223, 240 and 254 come back unchanged. The two cases are not symmetrical, as 208 folds to D while
// 240 stays itself.
TEST(FontDescription, FoldsLatinOneLetters) {
    const struct {
        char16_t in, out;
    } cases[] = {{192, u'A'}, {197, u'A'}, {198, 198}, {199, u'C'}, {203, u'E'}, {207, u'I'}, {208, u'D'},
                 {209, u'N'}, {214, u'O'}, {215, 215}, {216, u'O'}, {220, u'U'}, {221, u'Y'}, {223, 223},
                 {229, u'a'}, {231, u'c'}, {235, u'e'}, {239, u'i'}, {240, 240}, {241, u'n'}, {248, u'o'},
                 {252, u'u'}, {253, u'y'}, {254, 254}, {255, u'y'}, {u'Q', u'Q'}};
    for (const auto& c : cases) EXPECT_EQ(FoldAccentedLetter(c.in), c.out) << int(c.in);
}

// ---- Text layout and drawing on a loaded Latin font ----

class TextTest : public ::testing::Test {
protected:
    // Package id 42 shows up in the texture ids below. The position is the top left corner with a
    // wrap width of 1.0, the whole 640 pixels.
    void SetUp() override {
        bytes = testkit::FontWriter::Latin().BuildDescription();
        ASSERT_TRUE(bank.LoadDescription(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 42));
        bank.SetPosition(0.0f, 0.0f, 1.0f);
    }
    // Width in virtual pixels of a laid-out text.
    float Width(const char16_t* text) {
        float w = 0.0f, h = 0.0f;
        // Measuring answers in fractions of the screen, hence the 640, and clears the layout, so a
        // test that reads glyph positions must call Layout instead.
        bank.MeasureWide(&w, &h, text, {});
        return w * 640.0f;
    }
    // Leaves the lines and glyphs in the bank for the test to read, unlike printing and measuring.
    void Layout(const char16_t* text) { bank.LayoutText(text); }

    // Declared before the bank and so destroyed after it: the bytes stay valid for as long as the
    // bank exists.
    Bytes bytes;
    FontBank bank;
    BatchRecorder recorder;
};

TEST_F(TextTest, AdvancesKerningAndAlignment) {
    EXPECT_EQ(Width(u"A"), 10.0f);
    EXPECT_EQ(Width(u"a"), 8.0f);
    // The "v" advances 8 and the "A" is pulled back 3, so it starts at 5 and the line ends at 5 +
    // 10 = 15.
    Layout(u"vA");
    ASSERT_EQ(bank.LaidOutCount(), 2u);
    EXPECT_EQ(bank.LaidOut(1).x, 5.0f) << "8 for the v, 3 kerned back";
    EXPECT_EQ(bank.GetLine(0).width, 15.0f);
    // Tabular digits: every digit takes the digit width.
    bank.SetFlags(2);
    EXPECT_EQ(Width(u"1111"), Width(u"8888"));
    // Four digits at the digit width of 9; without the flag a "1" takes 4 and an "8" takes 8.
    EXPECT_EQ(Width(u"1111"), 36.0f);
    bank.SetFlags(0);
    EXPECT_EQ(Width(u"1111"), 16.0f);
    EXPECT_EQ(Width(u"8888"), 32.0f);
    // Fixed cells: each glyph centred in a cell of 12.
    bank.SetFlags(1);
    Layout(u"aA");
    // The "a" is 8 wide, so its pad is (12 - 8) / 2 = 2. The second cell starts at 12 and the "A",
    // 10 wide, at 12 + 1 = 13.
    EXPECT_EQ(bank.LaidOut(0).x, 2.0f);
    EXPECT_EQ(bank.LaidOut(1).x, 13.0f);
    EXPECT_EQ(bank.GetLine(0).width, 24.0f) << "each advance is the cell less the pad";
    bank.SetFlags(0);
    // Spaces: one width each, U+2000 two, U+2009 a quarter, U+200A a pixel, zero-width none.
    EXPECT_EQ(Width(u"   "), 18.0f);
    // The no-break space counts as a normal space of 6, and the sum is 20.5: fractions of a pixel
    // are kept, not rounded.
    EXPECT_EQ(Width(u"\u2000\u2009\u200A\u200B\uFEFF\u00A0"), 12.0f + 1.5f + 1.0f + 6.0f);
}

// A carriage return followed by a line feed is one break, but the reverse order is two. A break
// opens a line even when nothing follows it, and an empty text still has its one line.
TEST_F(TextTest, LineBreaks) {
    const struct {
        const char16_t* text;
        std::uint32_t lines;
    } cases[] = {{u"A\r\nB", 2}, {u"A\n\rB", 3}, {u"A\rB", 2}, {u"A\u2028B\u2029C", 3}, {u"A\x0B\x0C", 3}, {u"", 1}};
    for (const auto& c : cases) {
        Layout(c.text);
        EXPECT_EQ(bank.LineCount(), c.lines);
    }
    Layout(u"A\r\nB");
    EXPECT_EQ(bank.GetLine(1).y, 16.0f);
    // Break characters are not stored as glyphs, so "B" is glyph 1 although it is the fourth
    // character.
    EXPECT_EQ(bank.GetLine(1).firstGlyph, 1u);
    float w = -1, h = -1;
    bank.MeasureWide(&w, &h, u"", {});
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 16.0f / 480.0f) << "an empty text is one line high";
    bank.MeasureWide(&w, &h, u"AB\nA", {});
    // The width is that of the widest line, 20 for "AB" against 10 for "A", and the height is two
    // lines of 16.
    EXPECT_EQ(w, 20.0f / 640.0f);
    EXPECT_EQ(h, 32.0f / 480.0f);
    EXPECT_EQ(bank.LineCount(), 0u) << "measuring clears the layout";
}

TEST_F(TextTest, WrapsAtTheLastSpaceOrAfterTheCrossingGlyph) {
    // The wrap width is given as a fraction of the screen and kept in whole pixels.
    bank.SetPosition(0.0f, 0.0f, 50.0f / 640.0f);
    ASSERT_EQ(bank.WrapWidth(), 50);
    Layout(u"AAA AAA");
    // Three letters and a space reach 36, the next letter 46 and the one after it 56, past 50. The
    // break then goes back to the space, so glyphs already placed move to the new line and are
    // counted from x = 0 again.
    ASSERT_EQ(bank.LineCount(), 2u);
    EXPECT_EQ(bank.GetLine(0).glyphCount, 3u);
    // The space at the break is left out of the width: 30, not 36.
    EXPECT_EQ(bank.GetLine(0).width, 30.0f);
    EXPECT_EQ(bank.GetLine(1).firstGlyph, 3u);
    EXPECT_EQ(bank.GetLine(1).width, 30.0f);
    EXPECT_EQ(bank.LaidOut(3).x, 0.0f);
    EXPECT_EQ(bank.LaidOut(5).x, 20.0f);
    // A word longer than the width breaks after the glyph that crosses it.
    Layout(u"AAAAAAA");
    ASSERT_EQ(bank.LineCount(), 2u);
    // Five letters end exactly at 50, which does not cross the limit. The sixth ends at 60 and
    // still stays on its line, so a line can be wider than the wrap width by part of a glyph.
    EXPECT_EQ(bank.GetLine(0).glyphCount, 6u);
    EXPECT_EQ(bank.GetLine(0).width, 60.0f);
    EXPECT_EQ(bank.GetLine(1).glyphCount, 1u);
    EXPECT_EQ(bank.GetLine(1).width, 10.0f);
    EXPECT_EQ(bank.GetLine(1).y, 16.0f);
}

// The Latin font carries a glyph for code 0xFFFE that stands in for a missing character. The
// three-glyph font has none, so there the character is skipped and adds no width.
TEST_F(TextTest, MissingCharactersTakeTheReplacementGlyphOrNoSpace) {
    Layout(u"A\u03A9");
    ASSERT_EQ(bank.LaidOutCount(), 2u);
    EXPECT_EQ(bank.Glyph(bank.LaidOut(1).glyph).code, 0xFFFE);
    const Bytes three = testkit::FontWriter::ThreeGlyphs().BuildDescription();
    FontBank plain;
    ASSERT_TRUE(plain.LoadDescription(three.data(), static_cast<std::uint32_t>(three.size()), 40));
    float withMissing = 0, without = 0, h = 0;
    plain.MeasureWide(&withMissing, &h, u"A\u03A9B", {});
    plain.MeasureWide(&without, &h, u"AB", {});
    EXPECT_EQ(withMissing, without);
    // An unloaded font has no glyphs at all.
    FontBank unloaded;
    unloaded.MeasureWide(&withMissing, &h, u"AB", {});
    EXPECT_EQ(withMissing, 0.0f);
}

// Sprites are grouped by page and then layer, not in reading order: "A" and "B" share a batch
// although the circled digit stands between them. Code that draws the batches must not expect text
// order.
TEST_F(TextTest, SpritesPerPageAndLayerWithSymbolsWhite) {
    bank.SetColour(1.0f, 0.0f, 0.0f, 0.5f);
    bank.SetPosition(0.1f, 0.25f, 1.0f);  // (64, 120)
    bank.PrintWide(&recorder, u"A\u2460B1", {});
    ASSERT_EQ(recorder.batches.size(), 3u);
    // Page 0 layer 0: "A", "B"; page 0 layer 1: the circled one; page 1 layer 0: "1".
    EXPECT_EQ(recorder.batches[0].texture, (42u << 16) | 0u);
    ASSERT_EQ(recorder.batches[0].count, 2u);
    // The layer is not part of the texture id, so both layers of page 0 give the same id and only
    // the split into batches keeps them apart.
    EXPECT_EQ(recorder.batches[1].texture, (42u << 16) | 0u);
    ASSERT_EQ(recorder.batches[1].count, 1u);
    EXPECT_EQ(recorder.batches[2].texture, (42u << 16) | 1u);
    const Sprite& a = recorder.batches[0].sprites[0];
    EXPECT_EQ(a.red, 1.0f);
    EXPECT_EQ(a.green, 0.0f);
    EXPECT_EQ(a.alpha, 0.5f);
    // The glyph's own offset, 1 across and 2 up, is added to the print position of 64, 120, giving
    // 65 and 118.
    EXPECT_FLOAT_EQ(a.x, (1.0f + 64.0f) / 640.0f);
    EXPECT_FLOAT_EQ(a.y, (-2.0f + 120.0f) / 480.0f);
    EXPECT_FLOAT_EQ(a.width, 10.0f / 640.0f);
    EXPECT_FLOAT_EQ(a.height, 12.0f / 480.0f);
    EXPECT_FLOAT_EQ(a.u0, 0.0f);
    // Texture coordinates are the glyph's pixels over a page of 256.
    EXPECT_FLOAT_EQ(a.u1, 10.0f / 256.0f);
    EXPECT_FLOAT_EQ(a.v1, 12.0f / 256.0f);
    // Symbols ignore the set colour, its alpha included: the circled digit is opaque white though
    // the text is red at half alpha.
    const Sprite& circled = recorder.batches[1].sprites[0];
    EXPECT_EQ(circled.red, 1.0f);
    EXPECT_EQ(circled.green, 1.0f);
    EXPECT_EQ(circled.blue, 1.0f);
    EXPECT_EQ(circled.alpha, 1.0f);
    // Printing empties the layout just as measuring does, so nothing is left for the next text.
    EXPECT_EQ(bank.LineCount(), 0u);
    EXPECT_EQ(bank.LaidOutCount(), 0u);
}

// At a quarter scale the 200 letters are 500 pixels wide and fit on one line, so the split into
// 128 and 72 comes from the batch size alone.
TEST_F(TextTest, BatchesFlushAt128Sprites) {
    bank.SetScale(0.25f);
    std::u16string text(200, u'A');
    bank.PrintWide(&recorder, text.c_str(), {});
    ASSERT_EQ(recorder.batches.size(), 2u);
    EXPECT_EQ(recorder.batches[0].count, 128u);
    EXPECT_EQ(recorder.batches[1].count, 72u);
}

// Alignment shares out what is left of the wrap width. Five letters fill the 50 pixels and do not
// move; two leave 30, which right alignment (1) puts wholly in front and centring (2) halves to
// 15.
TEST_F(TextTest, RightAlignmentOfAFullLineStartsAtThePosition) {
    bank.SetPosition(0.1f, 0.0f, 50.0f / 640.0f);
    bank.SetAlignment(1);
    bank.PrintWide(&recorder, u"AAAAA", {});
    ASSERT_EQ(recorder.SpriteCount(), 5u);
    EXPECT_FLOAT_EQ(recorder.batches[0].sprites[0].x, (1.0f + 64.0f) / 640.0f);
    recorder.batches.clear();
    bank.PrintWide(&recorder, u"AA", {});
    EXPECT_FLOAT_EQ(recorder.batches[0].sprites[0].x, (1.0f + 64.0f + 30.0f) / 640.0f);
    recorder.batches.clear();
    bank.SetAlignment(2);
    bank.PrintWide(&recorder, u"AA", {});
    EXPECT_FLOAT_EQ(recorder.batches[0].sprites[0].x, (1.0f + 64.0f + 15.0f) / 640.0f);
}

// Text over either limit is cut without an error, and what was laid out before the limit stays
// usable.
TEST_F(TextTest, LayoutTruncatesAtTwentyLinesAnd512Glyphs) {
    std::u16string lines;
    // Twenty-five breaks would make 26 lines.
    for (int i = 0; i < 25; ++i) lines += u"A\n";
    Layout(lines.c_str());
    EXPECT_EQ(bank.LineCount(), FontBank::kMaxLines);
    // At this scale 600 letters take 60 pixels, so they cannot wrap and the glyph limit is reached
    // first.
    bank.SetScale(0.01f);
    std::u16string many(600, u'A');
    Layout(many.c_str());
    EXPECT_EQ(bank.LaidOutCount(), FontBank::kMaxGlyphs);
    EXPECT_EQ(bank.LineCount(), 1u);
    // A narrow wrap makes a line per glyph: 20 lines at most.
    bank.SetScale(1.0f);
    // With one pixel to fill, each letter crosses the limit and ends its line, so the line limit
    // is reached long before the glyph limit.
    bank.SetPosition(0.0f, 0.0f, 1.0f / 640.0f);
    Layout(many.c_str());
    EXPECT_EQ(bank.LineCount(), FontBank::kMaxLines);
    bank.SetPosition(0.0f, 0.0f, -3.0f);
    EXPECT_EQ(bank.WrapWidth(), 640) << "a wrap width of zero or less is the whole screen";
}

// Aspects 2 and 3 enlarge by 1.25, while 0 and 1 measure alike.
TEST(TextAspect, WideDisplaysScaleGlyphsAdvancesAndLinesBy125) {
    const Bytes bytes = testkit::FontWriter::Latin().BuildDescription();
    auto* info = CreateService<PlatformInfo>(ServiceId::PlatformInfo);
    ASSERT_NE(info, nullptr);
    float widths[4] = {}, heights[4] = {};
    float spriteWidth[4] = {};
    for (int aspect = 0; aspect <= 3; ++aspect) {
        info->SetDisplayAspect(aspect);
        // A new bank each round, made after the aspect is set, so no size from the previous aspect
        // can carry over.
        FontBank bank;
        ASSERT_TRUE(bank.LoadDescription(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 40));
        // The text has a kerned pair and a second line, so the comparison also covers kerning and
        // line height.
        bank.MeasureWide(&widths[aspect], &heights[aspect], u"AvA\nA", {});
        BatchRecorder recorder;
        bank.PrintWide(&recorder, u"A", {});
        spriteWidth[aspect] = recorder.batches.at(0).sprites[0].width;
    }
    // The service goes before the comparisons, so later tests do not run with the last aspect
    // still set.
    ServiceTable::Destroy(ServiceId::PlatformInfo);
    for (int aspect : {2, 3}) {
        EXPECT_FLOAT_EQ(widths[aspect], 1.25f * widths[1]);
        EXPECT_FLOAT_EQ(heights[aspect], 1.25f * heights[1]);
        EXPECT_FLOAT_EQ(spriteWidth[aspect], 1.25f * spriteWidth[1]);
    }
    EXPECT_EQ(widths[0], widths[1]);
}

// ---- Formatting ----

class FakeTexts : public TextManager {
public:
    // One text exists, number 7 in slot 3; anything else gives an empty string and not null.
    const char16_t* GetText(int slot, int number) const override {
        if (slot == 3 && number == 7) return u"seven";
        return u"";
    }
};

TEST(TextFormat, ConversionsFromATypedArgumentList) {
    FakeTexts texts;
    const TextSource source{&texts, 3};
    // A conversion whose argument is of the wrong kind prints nothing but still uses the argument
    // up: "<%f>%d" with 2 and 3 gives "<>3". A malformed one does the same, and with no argument
    // left nothing is printed. %c keeps the low 16 bits, so 0x10041 is "A", and narrow bytes above
    // 127 become the character of the same number.
    const struct {
        const char* format;
        std::vector<TextArg> args;
        std::u16string expected;
    } cases[] = {
        {"%t!", {TextArg::Int(7)}, u"seven!"},
        {"[%S]", {TextArg::Wide(nullptr)}, u"[]"},
        {"[%S]", {TextArg::Wide(u"w\u00E9")}, u"[w\u00E9]"},
        {"%04X", {TextArg::Int(0x2A)}, u"002A"},
        {"%x", {TextArg::Unsigned(0xBEEF)}, u"beef"},
        {"%5.2f", {TextArg::Real(3.14159)}, u" 3.14"},
        {"%d/%i/%u", {TextArg::Int(-5), TextArg::Int(12), TextArg::Int(-1)}, u"-5/12/4294967295"},
        {"%c%C", {TextArg::Int(0x10041), TextArg::Int(0x2460)}, u"A\u2460"},
        {"%s", {TextArg::Narrow("narrow")}, u"narrow"},
        {"100%%", {}, u"100%"},
        {"a%qb", {}, u"ab"},
        {"end%", {}, u"end"},
        {"%d", {}, u""},
        {"<%d>", {TextArg::Real(2.0)}, u"<>"},
        {"<%f>%d", {TextArg::Int(2), TextArg::Int(3)}, u"<>3"},
        {"%99999d", {TextArg::Int(1)}, u""},
        {"<%.3d>", {TextArg::Int(7)}, u"<007>"},
        {"<%2.2.d>%d", {TextArg::Int(7), TextArg::Int(8)}, u"<>8"},  // a second "." prints nothing
        {"<%..f>", {TextArg::Real(1.5)}, u"<>"},
        {"<%.5.x>", {TextArg::Unsigned(0xAB)}, u"<>"},
        {"\xC9t\xE9", {}, u"\u00C9t\u00E9"},
    };
    // The size passed along counts the terminator, which leaves 511 units for text.
    char16_t out[512];
    for (const auto& c : cases) {
        FormatNarrowText(out, 512, c.format, TextArgs(c.args.data(), c.args.size()), source);
        EXPECT_EQ(std::u16string(out), c.expected) << c.format;
    }
    // Wide formats and the truncation to 511 units.
    FormatWideText(out, 512, u"%S-%d", TextArgs({TextArg::Wide(u"x"), TextArg::Int(4)}), source);
    EXPECT_EQ(std::u16string(out), u"x-4");
    std::u16string longText(600, u'z');
    const TextArg one[] = {TextArg::Wide(longText.c_str())};
    // The result is the number of units written without the terminator, so a cut text returns 511
    // and the zero sits in the last place.
    EXPECT_EQ(FormatWideText(out, 512, u"%S", one, source), 511u);
    EXPECT_EQ(out[511], 0);
    // With no text manager in the source, %t writes nothing.
    EXPECT_EQ(FormatNarrowText(out, 512, "%t", TextArgs({TextArg::Int(7)}), TextSource{}), 0u);
}

// ---- Font manager ----

class FontManagerTest : public FileServicesTest {
protected:
    // The task list is created before the manager, as the loads the manager starts run on it. The
    // files are written in lower case while the tests ask for them mostly in upper case.
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        tasks = CreateService<TaskList>(ServiceId::TaskList);
        folder.Write("fonta.bnk", testkit::FontWriter::Latin().BuildFontFileText());
        folder.Write("fontb.bnk", testkit::FontWriter::ThreeGlyphs().BuildFontFileText());
        folder.Write("fontc.bnk", testkit::FontWriter::Latin().BuildFontFileText());
        folder.Write("fontd.bnk", testkit::FontWriter::Latin().BuildFontFileText());
        folder.Write("fonte.bnk", testkit::FontWriter::Latin().BuildFontFileText());
        // A well-formed font file around a description with the wrong magic: it opens and gets a
        // slot, and fails only when the description is read.
        const Bytes broken = testkit::FontWriter::Latin().BuildFontFile(testkit::FontWriter::Latin().BuildDescription(0x12345678));
        folder.Write("broken.bnk", std::string(broken.begin(), broken.end()));
        manager = CreateService<FontManager>(ServiceId::FontManager);
        ASSERT_NE(manager, nullptr);
    }
    // Some tests destroy the manager themselves, so the first call here may find nothing under
    // that id.
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::FontManager);
        ServiceTable::Destroy(ServiceId::TaskList);
        StopServices();
        FileServicesTest::TearDown();
    }
    // A load may need several runs of the list. The limit of 1000 turns a task that never finishes
    // into a failure instead of a hang.
    void Drain() {
        for (int i = 0; i < 1000 && !tasks->IsEmpty(); ++i) tasks->Run();
        ASSERT_TRUE(tasks->IsEmpty());
    }
    // Filled by position, so a change to the order of TextStyle's members changes what the tests
    // below ask for.
    TextStyle Style(std::int32_t slot) const { return TextStyle{1, 1, 1, 1, slot, 0, 0.0f, 0.0f, 1.0f, 1, 1, 0, 0}; }

    TaskList* tasks = nullptr;
    FontManager* manager = nullptr;
};

// Slots are reference counted by name. A second load of the same name adds a reference, and only
// the release that reaches zero starts an unload.
TEST_F(FontManagerTest, NamesShareSlotsInAnyCaseAndTheLastReleaseUnloads) {
    const std::int32_t a = manager->LoadFont("FONTA.BNK");
    ASSERT_EQ(a, 0);
    EXPECT_EQ(manager->PendingOperation(), FontManager::kLoad);
    EXPECT_EQ(manager->LoadFont("fontA.bnk"), a);
    EXPECT_EQ(manager->Slot(a).count, 2);
    Drain();
    ASSERT_NE(manager->Bank(a), nullptr);
    EXPECT_TRUE(manager->Bank(a)->IsLoaded());
    // A font's package id is 40 plus its slot.
    EXPECT_EQ(manager->Bank(a)->PackageId(), 40u);
    EXPECT_EQ(manager->GetLineHeight(a), 16);
    EXPECT_EQ(manager->GetCellWidth(a), 12);
    manager->ReleaseFont(a);
    Drain();
    EXPECT_NE(manager->Bank(a), nullptr) << "one reference left";
    manager->ReleaseFont(a);
    // The release only asks for the unload; the bank and the name are gone after the list has run.
    EXPECT_EQ(manager->PendingOperation(), FontManager::kUnload);
    Drain();
    EXPECT_EQ(manager->Bank(a), nullptr);
    EXPECT_EQ(manager->Slot(a).count, 0);
    EXPECT_EQ(manager->Slot(a).name[0], 0);
    EXPECT_EQ(manager->CurrentSlot(), -1);
    // Releasing again, -1 or an out-of-range slot does nothing.
    manager->ReleaseFont(a);
    manager->ReleaseFont(-1);
    manager->ReleaseFont(4);
    EXPECT_TRUE(tasks->IsEmpty());
}

TEST_F(FontManagerTest, FourSlotsAndUnopenableFilesGiveMinusOne) {
    // A file that cannot be opened is refused at once and takes no slot, so the next font still
    // gets 0.
    EXPECT_EQ(manager->LoadFont("MISSING.BNK"), -1);
    EXPECT_EQ(manager->LoadFont("FONTA.BNK"), 0);
    EXPECT_EQ(manager->LoadFont("FONTB.BNK"), 1);
    EXPECT_EQ(manager->LoadFont("FONTC.BNK"), 2);
    EXPECT_EQ(manager->LoadFont("FONTD.BNK"), 3);
    // This file exists, so the refusal comes from the four slots being taken.
    EXPECT_EQ(manager->LoadFont("FONTE.BNK"), -1);
    Drain();
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(manager->Bank(i), nullptr);
        EXPECT_TRUE(manager->Bank(i)->IsLoaded()) << i;
        EXPECT_EQ(manager->Bank(i)->PackageId(), 40u + i);
    }
    EXPECT_EQ(manager->Bank(1)->GlyphCount(), 3u);
}

// One operation runs at a time and the others wait in order: load a, unload a, load b. A slot
// counts as used until its unload has run, even with no references left.
TEST_F(FontManagerTest, ALoadOrUnloadAskedDuringAnotherWaitsItsTurn) {
    const std::int32_t a = manager->LoadFont("FONTA.BNK");
    manager->ReleaseFont(a);  // while its own load runs
    const std::int32_t b = manager->LoadFont("FONTB.BNK");
    EXPECT_EQ(b, 1) << "slot 0 is still in use until its unload has run";
    EXPECT_EQ(manager->CurrentSlot(), a);
    Drain();
    EXPECT_EQ(manager->Bank(a), nullptr);
    ASSERT_NE(manager->Bank(b), nullptr);
    EXPECT_TRUE(manager->Bank(b)->IsLoaded());
    EXPECT_EQ(manager->PendingOperation(), FontManager::kNone);
    EXPECT_EQ(manager->LoadFont("FONTC.BNK"), 0) << "free again";
    Drain();
}

TEST_F(FontManagerTest, GlyphPagesGoToThePackageProviderKeyedBySlot) {
    // The probe is both provider and handler, so one object counts the loads, the unloads and the
    // handlers given back. It is a local, so DestroyHandler must not delete it.
    class PackageProbe : public ChunkHandlerProvider, public ChunkHandler {
    public:
        ChunkHandler* CreateHandler() override { return this; }
        void DestroyHandler(ChunkHandler*) override { ++returned; }
        void LoadKeyed(std::uint32_t key, ChunkFile& file, int index) override {
            keys.push_back(key);
            sizes.push_back(file.GetChunkSize(index));
        }
        void Load(ChunkFile&, int) override {}
        void Unload() override { ++unloads; }
        std::uint32_t Tag() const override { return MakeTag("MDPC"); }
        std::vector<std::uint32_t> keys, sizes;
        int unloads = 0, returned = 0;
    } probe;
    manager->SetPackageProvider(&probe);
    manager->LoadFont("FONTA.BNK");
    manager->LoadFont("FONTB.BNK");
    Drain();
    // The keys are the package ids, 40 plus the slot, in the order of loading.
    EXPECT_EQ(probe.keys, (std::vector<std::uint32_t>{40, 41}));
    EXPECT_EQ(probe.sizes[0], testkit::FontWriter::Latin().BuildGlyphPages().size());
    manager->ReleaseFont(1);
    Drain();
    EXPECT_EQ(probe.unloads, 1);
    EXPECT_EQ(probe.returned, 1);
    // The first font still holds the probe as its handler, so the manager must go here: left to
    // TearDown, it would call a probe that no longer exists.
    ServiceTable::Destroy(ServiceId::FontManager);
    manager = nullptr;
    EXPECT_EQ(probe.returned, 2);
}

// Without a provider of its own the font manager gives its glyph pages to the display device;
// whichever of the two goes first, the pages go back to the device while it still exists.
class FontsOnTheDevice : public FontManagerTest {
protected:
    // These tests read the display trace or the effect log.
    const testkit::DisplayTraceOn trace_;

    // The device starts after the manager was created, and still becomes the provider for fonts
    // loaded from then on.
    void SetUp() override {
        FontManagerTest::SetUp();
        device = display.Start();
        ASSERT_NE(device, nullptr);
    }
    // The device stops while the manager may still hold fonts, so their pages must be gone by the
    // time the live objects are counted.
    void TearDown() override {
        display.Stop();
        EXPECT_EQ(platform::headless::LiveDisplayObjects(), 0);
        FontManagerTest::TearDown();
    }
    // Counts the device's occupied package slots; a font with its glyph pages loaded takes one.
    int DevicePackages() const {
        int n = 0;
        for (int slot = 0; slot < DisplayDevice::kMaxPackages; ++slot) n += device->Package(slot) != nullptr;
        return n;
    }
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
};

TEST_F(FontsOnTheDevice, TheDeviceTakesTheGlyphPagesByDefault) {
    const std::int32_t slot = manager->LoadFont("FONTA.BNK");
    Drain();
    ASSERT_NE(manager->Bank(slot), nullptr);
    EXPECT_TRUE(manager->Bank(slot)->IsLoaded());
    EXPECT_EQ(manager->Slot(slot).provider, static_cast<ChunkHandlerProvider*>(device));
    EXPECT_EQ(DevicePackages(), 1);
    // Glyph page p of the font in slot s is texture id (40 + s) << 16 | p: the package's pages.
    const std::uint32_t pages = manager->Bank(slot)->PackageId() << 16;
    for (std::uint32_t page : {0u, 1u}) {
        const TextureRecord* texture = WorldRenderer::Instance().LookupTexture(pages | page, 0);
        ASSERT_NE(texture, nullptr) << page;
        EXPECT_NE(texture->resource, nullptr) << page;
    }
    EXPECT_EQ(WorldRenderer::Instance().LookupTexture(pages | 2, 0), nullptr) << "two pages only";
    ServiceTable::Destroy(ServiceId::FontManager);  // the usual order: fonts first
    manager = nullptr;
    EXPECT_EQ(DevicePackages(), 0);
    EXPECT_EQ(WorldRenderer::Instance().LookupTexture(pages, 0), nullptr) << "gone with the font";
}

// Stops the device with one font loaded and waiting to unload and another halfway through loading.
// Both must let go of the device, and the queue must be emptied, or a later run would reach a
// device that is gone.
TEST_F(FontsOnTheDevice, DestroyingTheDeviceFirstDropsItsFontsAndTheirWaitingRequests) {
    const std::int32_t a = manager->LoadFont("FONTA.BNK");
    Drain();
    const std::int32_t b = manager->LoadFont("FONTB.BNK");  // still loading
    manager->ReleaseFont(a);                                 // waits for b's load
    EXPECT_EQ(manager->PendingOperation(), FontManager::kLoad);
    display.Stop();  // the device goes first
    device = nullptr;
    EXPECT_EQ(manager->Bank(a), nullptr);
    EXPECT_EQ(manager->Bank(b), nullptr);
    EXPECT_EQ(manager->PendingOperation(), FontManager::kNone);
    Drain();  // nothing left to run against the device
    // A font opened now has no device to give its pages to, and still loads its glyphs.
    const std::int32_t c = manager->LoadFont("FONTC.BNK");
    Drain();
    ASSERT_NE(manager->Bank(c), nullptr);
    EXPECT_TRUE(manager->Bank(c)->IsLoaded());
    EXPECT_EQ(manager->Slot(c).provider, nullptr);
}

// Glyph pages stored alpha only become alpha textures beside the glyphs.
TEST_F(FontsOnTheDevice, AlphaOnlyGlyphPagesBecomeTextures) {
    testkit::FontWriter alphaPages = testkit::FontWriter::Latin();
    alphaPages.pageFormat = platform::display_format::kA8;
    folder.Write("fonta8.bnk", alphaPages.BuildFontFileText());
    // Compared as a difference, since the device may hold textures of its own.
    const int texturesBefore = platform::headless::LiveTextures();
    platform::headless::ClearDisplayTrace();
    const std::int32_t slot = manager->LoadFont("FONTA8.BNK");
    Drain();
    ASSERT_NE(manager->Bank(slot), nullptr);
    EXPECT_TRUE(manager->Bank(slot)->IsLoaded());
    EXPECT_EQ(platform::headless::LiveTextures() - texturesBefore, 2) << "one texture per page";
    int alphaTextures = 0;
    for (const platform::headless::DisplayCallRecord& r : platform::headless::DisplayTrace()) {
        // Skips other calls and failed creations, which have a negative result.
        if (r.call != platform::headless::DisplayCall::CreateTexture || r.result < 0) continue;
        EXPECT_EQ(r.args[4], platform::display_format::kA8);
        ++alphaTextures;
    }
    EXPECT_EQ(alphaTextures, 2);
}

// The debug labels of scene submission, printed with the font at the instance: the handle
// label 0.02 above it, the id label 0.02 below, only near and in view.
TEST_F(FontsOnTheDevice, ModelHandleAndIdLabelsPrintAtTheInstance) {
    const std::int32_t slot = manager->LoadFont("FONTA.BNK");
    Drain();
    const FontBank* bank = manager->Bank(slot);
    ASSERT_NE(bank, nullptr);
    RenderView* view = nullptr;
    device->CreateView(&view, nullptr);
    view->SetCamera(Mat44::Identity());  // at the origin, looking down -z
    SceneRenderer scene(*view, nullptr);
    ModelDrawLists model{};
    model.corners[0].w = 1.0f;
    // The id label prints the second word whole and then the low 16 bits of the first, so ABCD
    // does not appear in it.
    model.idWords[0] = 0xABCD1234u;
    model.idWords[1] = 0x00C0FFEEu;
    InstanceParams instance{};
    instance.Init();
    // The handle holds the model in its low ten bits and the container above them: 3 x 1024 + 5 =
    // 0x0C05.
    instance.modelHandle = 0x0C05;  // container 3, model 5
    instance.flags = 1;
    // Moves the shared instance and returns a copy of it with the new place.
    auto at = [&](float x, float y, float z) {
        instance.worldMatrix = Mat44::Translation(x, y, z);
        return instance;
    };
    BatchRecorder recorder;
    // Looks at the last text the bank formatted, then prints "-" over it. A later check that finds
    // "-" therefore proves no label was printed in between.
    auto printed = [&](const char16_t* expected) {
        const bool was = std::u16string(bank->FormatBuffer()) == expected;
        if (!was) {
            std::string seen;
            for (const char16_t* c = bank->FormatBuffer(); *c; ++c) seen += static_cast<char>(*c);
            ADD_FAILURE() << "printed \"" << seen << "\"";
        }
        manager->PrintNarrow(&recorder, Style(slot), "-", {});  // forget the last text
        return was;
    };
    const auto handles = static_cast<std::int32_t>(DebugVar::DisplayModelHandles);
    const auto ids = static_cast<std::int32_t>(DebugVar::DisplayUid);
    SetDebugVariableValue(handles, 0);
    SetDebugVariableValue(ids, 0);

    // Puts "-" in the buffer before the first check, which would otherwise depend on what the bank
    // held.
    manager->PrintNarrow(&recorder, Style(slot), "-", {});
    EXPECT_EQ(scene.CullInstance(&model, at(0, 0, -10)), 0);
    EXPECT_TRUE(printed(u"-")) << "labels off";
    SetDebugVariableValue(handles, 1);
    EXPECT_EQ(scene.CullInstance(nullptr, at(0, 0, -10)), -1) << "the label still shows for a missing model";
    EXPECT_EQ(bank->PositionX(), 320);
    // The label's height is cut to whole pixels: 0.48 x 480 = 230.4 gives 230, and the lower
    // label's 249.6 gives 249.
    EXPECT_EQ(bank->PositionY(), static_cast<std::int32_t>((0.5f - 0.02f) * 480.0f));
    EXPECT_TRUE(printed(u"3 : 5 : 0x0C05"));
    SetDebugVariableValue(handles, 0);
    SetDebugVariableValue(ids, 1);
    EXPECT_EQ(scene.CullInstance(&model, at(0, 0, -10)), 0);
    EXPECT_EQ(bank->PositionY(), static_cast<std::int32_t>((0.5f + 0.02f) * 480.0f));
    EXPECT_TRUE(printed(u"00C0FFEE : 00001234"));
    const struct {
        float x, y, z;
        const char* why;
    } hidden[] = {{0, 0, -60, "50 units or more away"}, {0, 0, 10, "behind the camera"}, {45, 0, -10, "off screen"}};
    for (const auto& h : hidden) {
        scene.CullInstance(&model, at(h.x, h.y, h.z));
        EXPECT_TRUE(printed(u"-")) << h.why;
    }
    // Debug variables outlive the test, so the one still on is switched off again.
    SetDebugVariableValue(ids, 0);
    device->ReleaseView(&view);
}

// Init finishes the load itself and Shutdown the unload, so neither needs a drain. A second Init
// is refused until Shutdown, after which Init works again, also without a font.
TEST_F(FontManagerTest, InitLoadsTheDefaultFontAtOnceAndShutdownUnloadsIt) {
    EXPECT_FALSE(manager->Shutdown()) << "not initialised";
    ASSERT_TRUE(manager->Init("FONTA.BNK"));
    EXPECT_FALSE(manager->Init("FONTA.BNK"));
    EXPECT_EQ(manager->DefaultSlot(), 0);
    ASSERT_NE(manager->Bank(0), nullptr);
    EXPECT_TRUE(manager->Bank(0)->IsLoaded()) << "no task-list run needed";
    EXPECT_TRUE(tasks->IsEmpty());
    EXPECT_TRUE(manager->Shutdown());
    EXPECT_EQ(manager->Bank(0), nullptr);
    EXPECT_EQ(manager->DefaultSlot(), -1);
    EXPECT_FALSE(manager->IsInitialised());
    EXPECT_TRUE(tasks->IsEmpty());
    // Without a path there is no default font.
    ASSERT_TRUE(manager->Init(nullptr));
    EXPECT_EQ(manager->DefaultSlot(), -1);
}

TEST_F(FontManagerTest, ReloadAllKeepsCountsAndLoadsEveryFontAgain) {
    ASSERT_TRUE(manager->Init("FONTA.BNK"));
    manager->LoadFont("FONTB.BNK");
    manager->LoadFont("fontb.bnk");
    Drain();
    const FontBank* before = manager->Bank(1);
    // Runs to the end before it returns, so the banks can be read without a drain.
    manager->ReloadAll();
    EXPECT_TRUE(tasks->IsEmpty());
    ASSERT_NE(manager->Bank(0), nullptr);
    ASSERT_NE(manager->Bank(1), nullptr);
    EXPECT_TRUE(manager->Bank(0)->IsLoaded());
    EXPECT_TRUE(manager->Bank(1)->IsLoaded());
    EXPECT_EQ(manager->Slot(0).count, 1);
    EXPECT_EQ(manager->Slot(1).count, 2);
    // The name stays as first asked for, not as in the second, lower-case request.
    EXPECT_STREQ(manager->Slot(1).name, "FONTB.BNK");
    (void)before;
    EXPECT_EQ(manager->Bank(1)->GlyphCount(), 3u);
}

// LoadFont answers before the description is read, so a slot number does not promise a usable
// font; IsLoaded tells after the drain.
TEST_F(FontManagerTest, AWrongMagicLeavesTheFontUnloadedAndDrawsNothing) {
    const std::int32_t slot = manager->LoadFont("BROKEN.BNK");
    ASSERT_GE(slot, 0);
    Drain();
    ASSERT_NE(manager->Bank(slot), nullptr);
    EXPECT_FALSE(manager->Bank(slot)->IsLoaded());
    BatchRecorder recorder;
    manager->PrintNarrow(&recorder, Style(slot), "ABC", {});
    EXPECT_TRUE(recorder.batches.empty());
}

TEST_F(FontManagerTest, StylesPlaceTheTextAndASlotWithoutFontDoesNothing) {
    const std::int32_t slot = manager->LoadFont("FONTA.BNK");
    Drain();
    TextStyle style = Style(slot);
    style.x = 0.25f;
    style.y = 0.5f;
    // A wrap width of zero stands for the whole screen, which the centring below relies on.
    style.wrapWidth = 0.0f;
    style.scaleX = 2.0f;
    style.red = 0.5f;
    style.alignment = 2;
    BatchRecorder recorder;
    manager->PrintWide(&recorder, style, u"A%d", TextArgs({TextArg::Int(1)}));
    FontBank* bank = manager->Bank(slot);
    EXPECT_EQ(bank->PositionX(), 160);
    EXPECT_EQ(bank->PositionY(), 240);
    EXPECT_EQ(bank->WrapWidth(), 640);
    // The two glyphs are on different pages and so in two batches; the first holds the "A".
    ASSERT_EQ(recorder.SpriteCount(), 2u);
    // "A1" is 2 x (10 + 4) = 28 wide, centred in 640 from 160.
    EXPECT_FLOAT_EQ(recorder.batches[0].sprites[0].x, (2.0f + 160.0f + (640.0f - 28.0f) * 0.5f) / 640.0f);
    EXPECT_EQ(recorder.batches[0].sprites[0].red, 0.5f);
    float w = 0, h = 0;
    manager->MeasureNarrow(&w, &h, style, "A%d", TextArgs({TextArg::Int(1)}));
    EXPECT_FLOAT_EQ(w, 28.0f / 640.0f);
    // Slot 3 has no font: both results are set to zero, not left as the last call wrote them.
    manager->MeasureNarrow(&w, &h, Style(3), "A", {});
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
    recorder.batches.clear();
    manager->PrintNarrow(&recorder, Style(-1), "A", {});
    manager->PrintNarrow(&recorder, Style(9), "A", {});
    EXPECT_TRUE(recorder.batches.empty());
}

TEST_F(FontManagerTest, TextIdsComeFromTheStylesTextBank) {
    FakeTexts texts;
    ServiceTable::Set(ServiceId::TextManager, &texts);
    const std::int32_t slot = manager->LoadFont("FONTA.BNK");
    Drain();
    TextStyle style = Style(slot);
    style.textBank = 3;
    float w = 0, h = 0;
    manager->MeasureTextId(&w, &h, style, 7, {});
    // Five letters of 8 pixels each, 40 in all.
    EXPECT_FLOAT_EQ(w, 8.0f * 5 / 640.0f) << "\"seven\"";
    BatchRecorder recorder;
    manager->PrintTextId(&recorder, style, 7, {});
    EXPECT_EQ(recorder.SpriteCount(), 5u);
    recorder.batches.clear();
    manager->PrintNarrow(&recorder, style, "%t", TextArgs({TextArg::Int(7)}));
    EXPECT_EQ(recorder.SpriteCount(), 5u);
    // The fake has no text 7 in bank 2, so the lookup gives an empty string with no width.
    style.textBank = 2;
    manager->MeasureTextId(&w, &h, style, 7, {});
    EXPECT_EQ(w, 0.0f);
    // Clear and not Destroy, because the texts are a local of this test. It must happen before
    // they go out of scope, or the table would keep a dead pointer.
    ServiceTable::Clear(ServiceId::TextManager);
}

TEST_F(FontManagerTest, PrintingAtAWorldPointProjectsIt) {
    const std::int32_t slot = manager->LoadFont("FONTA.BNK");
    Drain();
    RenderView view;
    view.SetCamera(Mat44::Identity());
    TextStyle style = Style(slot);
    style.x = 0.0f;
    style.y = 0.0f;
    // Printing at a world point reads x, y and the wrap width as the point's coordinates, so no
    // wrap width is left to apply and the text gets the full 640. A point straight ahead lands in
    // the middle, 320, 240.
    style.wrapWidth = -10.0f;  // the point's z: straight ahead
    style.alignment = 0;
    manager->PrintWideAt(&view, style, u"A", {});
    const FontBank* bank = manager->Bank(slot);
    EXPECT_EQ(bank->PositionX(), 320);
    EXPECT_EQ(bank->PositionY(), 240);
    EXPECT_EQ(bank->WrapWidth(), 640);
}

TEST_F(FontManagerTest, RegisteredUnderItsIds) {
    // The factory hands over ownership, so the test deletes the bank through its base class.
    RootObject* bank = ObjectFactory::Create(ObjectId::FontBank);
    EXPECT_NE(bank, nullptr);
    delete bank;
}

}  // namespace
