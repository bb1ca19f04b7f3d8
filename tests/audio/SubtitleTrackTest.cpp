/*
 * Checks timed subtitles from the bytes of a data file to the lines, and in the last test the
 * sprites, that come out of a printer. A typical test builds a subtitle file, writes it and a
 * matching text file to a folder, loads both through one track object and runs the pending tasks.
 * It then sets a movie frame and updates the track, which turns the frame into a time and hands
 * the entries due to the printer. The track object keeps a cursor for each list of entries, so a
 * result depends on earlier updates as well as on the frame.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "audio/SubtitleTrack.h"
#include "audio/kit/MovieKit.h"
#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/TextManager.h"
#include "core/kit/TextFiles.h"
#include "kit/FontWriter.h"
#include "render/FontBank.h"
#include "render/FontManager.h"
#include "render/RenderView.h"

namespace {
using moviekit::Entry;
using moviekit::SubtitleFile;
using moviekit::WriteSubtitleFile;

// Indexed by the text language number, so the order must match the numbering that GetTextLanguage
// returns.
const char* const kLanguageFolders[10] = {"ENGLISH",  "FRENCH",  "GERMAN",    "SPANISH", "ITALIAN",
                                          "JAPANESE", "CHINESE", "TAIWANESE", "KOREAN",  "PORTUGUESE"};

class FrameCounter : public MovieFrameSource {
public:
    // Clearing running imitates a movie that has no frame to report, and info is then left
    // untouched.
    bool GetFrameInfo(MovieFrameInfo* info) override {
        if (!running) return false;
        *info = {};
        info->frame = frame;
        return true;
    }
    std::int32_t frame = 0;
    bool running = true;
};

class SubtitleTrackTest : public TextFilesTest {
protected:
    void SetUp() override {
        folder.Write("GAME.INI", "[EUROPE]\r\n");
        TextFilesTest::SetUp();
        // These five are languages 0, 2, 7, 8 and 9, the ones the language test selects;
        // SetTextLanguage has to accept each of them there.
        info->ApplyGameConfig("LANGUAGE=ENG LANGUAGE=GER LANGUAGE=TAI LANGUAGE=KOR LANGUAGE=POR", 64);
        texts = CreateService<TextManager>(ServiceId::TextManager);
    }
    void TearDown() override {
        // The track goes first because it gives its text file back to the text manager, which must
        // still exist. The font manager is destroyed here even for tests that made none.
        track.reset();
        ServiceTable::Destroy(ServiceId::FontManager);
        ServiceTable::Destroy(ServiceId::TextManager);
        TextFilesTest::TearDown();
    }
    // Writes the data and the text file of the current text language, loads and finishes.
    bool Load(const std::string& data, bool finish = true) {
        folder.Write("FMV/INTRO.SBN", data);
        const std::string language = kLanguageFolders[info->GetTextLanguage()];
        WriteText("TERRITORY/EUROPE/LOCALE/" + language + "/FMV/INTRO.TXT", TextEntries({{u"00001", u"Hello"}}));
        track = std::make_unique<SubtitleTrack>();
        if (!track->Load(&frames, "FMV\\INTRO.SBN", "LANG:FMV\\INTRO.TXT")) return false;
        track->SetSubtitlesEnabled(true);
        return !finish || RunTasks();
    }
    // The lines drawn at a frame.
    std::vector<moviekit::PrintedLine> At(std::int32_t frame) {
        // Keeps only what this update prints. The update may also move a cursor, so two calls with
        // the same frame can give different lines.
        printer.lines.clear();
        frames.frame = frame;
        track->Update(nullptr);
        return printer.lines;
    }
    static SubtitleFile OneTrack(std::vector<Entry> entries, int t = 0) {
        SubtitleFile f;
        f.tracks[t] = std::move(entries);
        return f;
    }

    TextManager* texts = nullptr;
    FrameCounter frames;
    moviekit::RecordingPrinter printer;
    std::unique_ptr<SubtitleTrack> track;
};

// Times are in seconds. Text 1 is the only text that Load writes, so the default id is one that
// can really be printed.
Entry Timed(float start, float end, std::uint16_t textId = 1) {
    Entry e;
    e.start = start;
    e.end = end;
    e.textId = textId;
    return e;
}

// A frame lasts 0.04 s, so 2.0 s is frame 50 and 4.0 s is frame 100, and both ends are included.
// Frame 101 is at 4.04 s, where the cursor steps to 1, past the only entry, and stays there.
TEST_F(SubtitleTrackTest, EntryIsDrawnFromItsStartFrameToItsEndFrame) {
    ASSERT_TRUE(Load(WriteSubtitleFile(OneTrack({Timed(2.0f, 4.0f)}))));
    EXPECT_TRUE(At(49).empty());
    for (std::int32_t f : {50, 75, 100}) EXPECT_EQ(At(f).size(), 1u) << f;
    EXPECT_TRUE(At(101).empty());
    EXPECT_EQ(track->Cursor(0), 1u);
    EXPECT_TRUE(At(102).empty());
    EXPECT_FLOAT_EQ(track->CurrentTime(), 102 * 0.04f);
}

// Frame 50 is 2.0 s, the end of the first entry and the start of the second; the first still wins,
// because the cursor moves only once the end has passed. Frame 230 is 9.2 s: one update steps to
// the second entry, already over, and the next reaches the third, which is drawn.
TEST_F(SubtitleTrackTest, CursorMovesOnOncePerUpdate) {
    ASSERT_TRUE(Load(WriteSubtitleFile(OneTrack({Timed(1.0f, 2.0f, 11), Timed(2.0f, 3.0f, 12)}))));
    ASSERT_EQ(At(50).size(), 1u);
    EXPECT_EQ(printer.lines[0].textId, 11);
    ASSERT_EQ(At(51).size(), 1u);
    EXPECT_EQ(printer.lines[0].textId, 12);
    // Far ahead: one step per update; the entry reached is checked at once.
    ASSERT_TRUE(Load(WriteSubtitleFile(OneTrack({Timed(1.0f, 2.0f, 11), Timed(2.0f, 3.0f, 12), Timed(9.0f, 9.5f, 13)}))));
    EXPECT_TRUE(At(230).empty());
    EXPECT_EQ(track->Cursor(0), 1u);
    ASSERT_EQ(At(230).size(), 1u);
    EXPECT_EQ(printer.lines[0].textId, 13);
}

TEST_F(SubtitleTrackTest, TracksUseThreeTopAndThreeBottomLines) {
    struct Case {
        std::int32_t aspect;
        float lines[6];
    };
    const Case cases[] = {{2, {0.12834f, 0.17834f, 0.22834f, 0.72166f, 0.77166f, 0.82166f}},
                          {0, {0.17f, 0.22f, 0.27f, 0.68f, 0.73f, 0.78f}},
                          {1, {0.17f, 0.22f, 0.27f, 0.68f, 0.73f, 0.78f}}};
    for (const Case& c : cases) {
        info->SetDisplayAspect(c.aspect);
        SubtitleFile f;
        for (int t = 0; t < 12; ++t) f.tracks[t] = std::vector<Entry>{Timed(0.0f, 10.0f, static_cast<std::uint16_t>(t))};
        ASSERT_TRUE(Load(WriteSubtitleFile(f)));
        const auto lines = At(10);
        ASSERT_EQ(lines.size(), 12u);
        for (int t = 0; t < 12; ++t) {
            EXPECT_EQ(lines[t].textId, t);
            EXPECT_NEAR(lines[t].style.y, c.lines[t % 6], 1e-6f) << c.aspect << " " << t;
        }
        track->Release();
    }
}

// Colour bytes are divided by 255, so 51 becomes 0.2 and 102 becomes 0.4, while the two style
// words pass through unchanged. Alignment comes from bits 12 and 13 of the flags; the value 3
// counts as 0, and the low bits have no effect.
TEST_F(SubtitleTrackTest, StyleCarriesColourStyleWordsAndAlignment) {
    Entry e = Timed(0.0f, 1.0f, 77);
    e.colour[0] = 255, e.colour[1] = 51, e.colour[2] = 0, e.colour[3] = 102;
    e.styleA = 0x11223344u;
    e.styleB = 0x55667788u;
    ASSERT_TRUE(Load(WriteSubtitleFile(OneTrack({e}, 4))));
    const auto lines = At(1);
    ASSERT_EQ(lines.size(), 1u);
    const SubtitleTextStyle& s = lines[0].style;
    EXPECT_FLOAT_EQ(s.red, 1.0f);
    EXPECT_FLOAT_EQ(s.green, 0.2f);
    EXPECT_FLOAT_EQ(s.blue, 0.0f);
    EXPECT_FLOAT_EQ(s.alpha, 0.4f);
    EXPECT_EQ(s.fontSlot, 0u);
    EXPECT_EQ(s.textFile, track->TextFile());
    EXPECT_GE(s.textFile, 0);
    EXPECT_FLOAT_EQ(s.x, 0.1f);
    EXPECT_FLOAT_EQ(s.width, 0.8f);
    EXPECT_EQ(s.styleA, 0x11223344u);
    EXPECT_EQ(s.styleB, 0x55667788u);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(lines[0].textId, 77);

    const std::uint16_t alignments[][2] = {{0x0000, 0}, {0x1000, 1}, {0x2000, 2}, {0x3000, 0}};
    for (const auto& a : alignments) EXPECT_EQ(SubtitleAlignment(static_cast<std::uint16_t>(0x7F | a[0])), a[1]);
}

// The always bit, 0x80, overrides only the switch that turns subtitles off, not the choice of
// language: 0x81 is drawn in English while they are off, but 0x80 alone is not. Language 8 needs
// bit 9, so 0x200 is drawn and 0x100, which belongs to language 7, is not.
TEST_F(SubtitleTrackTest, LanguageBitsAndTheAlwaysBit) {
    // Bits 0-6 for languages 0-6, 8-10 for 7-9; bit 7 is no language.
    for (int language = 0; language < 10; ++language) {
        const int bit = language <= 6 ? language : language + 1;
        for (int b = 0; b < 16; ++b)
            EXPECT_EQ(SubtitleShowsFor(static_cast<std::uint16_t>(1u << b), language), b == bit) << language << " " << b;
    }
    EXPECT_TRUE(SubtitleShowsFor(0, 10));
    EXPECT_TRUE(SubtitleShowsFor(0, -1));

    struct Case {
        int language;
        std::uint16_t flags;
        bool enabled;
        bool drawn;
    };
    const Case cases[] = {
        {0, 0x01, true, true},   {0, 0x01, false, false}, {0, 0x81, false, true}, {0, 0x80, false, false},
        {2, 0x04, true, true},   {2, 0x02, true, false},  {8, 0x200, true, true}, {8, 0x100, true, false},
        {8, 0x280, false, true}, {9, 0x400, true, true},  {7, 0x100, true, true},
    };
    for (const Case& c : cases) {
        // Must come before Load, which picks the folder for the text file from the current
        // language.
        ASSERT_TRUE(info->SetTextLanguage(c.language)) << c.language;
        Entry e = Timed(0.0f, 1.0f);
        e.flags = c.flags;
        ASSERT_TRUE(Load(WriteSubtitleFile(OneTrack({e}))));
        track->SetSubtitlesEnabled(c.enabled);
        EXPECT_EQ(At(1).size(), c.drawn ? 1u : 0u) << c.language << " " << c.flags << " " << c.enabled;
        track->Release();
    }
}

// Load still succeeds for these files, since the contents are judged only after the read; a bad
// one leaves the track without data. The wrong magic differs from the right one in its last bit.
// The huge count matters because 0x40000000 entries of 28 bytes make a size that wraps to exactly
// 0 in 32 bits. A file of 55 bytes is one short of the header.
TEST_F(SubtitleTrackTest, BadFilesLeaveNoEntries) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    SubtitleFile wrongMagic = OneTrack({Timed(0, 1)});
    wrongMagic.magic = 0x40A051EDu;
    SubtitleFile overrun = OneTrack({Timed(0, 1)});
    overrun.countOverride[0] = 2;
    SubtitleFile farOffset = OneTrack({Timed(0, 1)}, 3);
    farOffset.offsetOverride[5] = 0xFFFFFFF0u;
    SubtitleFile hugeCount = OneTrack({Timed(0, 1)});
    hugeCount.countOverride[0] = 0x40000000u;
    std::string shortFile = WriteSubtitleFile(SubtitleFile{});
    shortFile.resize(55);
    const Case cases[] = {{"wrong magic", WriteSubtitleFile(wrongMagic)},
                          {"entries past the end", WriteSubtitleFile(overrun)},
                          {"offset past the end", WriteSubtitleFile(farOffset)},
                          {"count past 32 bits", WriteSubtitleFile(hugeCount)},
                          {"55 bytes", shortFile}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(c.bytes)) << c.name;
        EXPECT_FALSE(track->HasData()) << c.name;
        EXPECT_FALSE(track->IsLoaded()) << c.name;
        EXPECT_TRUE(At(10).empty()) << c.name;
    }
    // A missing text file fails the load; a missing data file too.
    track = std::make_unique<SubtitleTrack>();
    EXPECT_FALSE(track->Load(&frames, "FMV\\INTRO.SBN", "LANG:FMV\\NONE.TXT"));
    track = std::make_unique<SubtitleTrack>();
    EXPECT_FALSE(track->Load(&frames, "FMV\\NONE.SBN", "LANG:FMV\\INTRO.TXT"));
    EXPECT_FALSE(track->Load(&frames, "FMV\\INTRO.SBN", "LANG:FMV\\INTRO.TXT"));  // still marked loaded
    track.reset();
    EXPECT_EQ(texts->GetCount(0), 0);  // the text file went with it
}

// Nothing may be drawn before the read has finished or while the movie reports no frame, and
// neither case spoils later updates. Release also unloads the text file, so its number is saved
// beforehand to ask for the count afterwards.
TEST_F(SubtitleTrackTest, NothingWithoutFrameInformationAndReleaseForgetsAll) {
    ASSERT_TRUE(Load(WriteSubtitleFile(OneTrack({Timed(0, 1)})), false));
    EXPECT_TRUE(At(10).empty());  // data still being read
    ASSERT_TRUE(RunTasks());
    frames.running = false;
    EXPECT_TRUE(At(10).empty());
    frames.running = true;
    EXPECT_EQ(At(10).size(), 1u);
    const int file = track->TextFile();
    EXPECT_GT(texts->GetCount(file), 0);
    track->Release();
    EXPECT_EQ(texts->GetCount(file), 0);
    EXPECT_FALSE(track->HasTrack(0));
    EXPECT_TRUE(At(10).empty());
}

// One ".SBN" written byte by byte from the format's table: track 2 at offset 56 with one
// entry 0.5-1.5 s, flags 0x1081 (English, always, alignment 1), text 9, colour 0x80402010.
TEST_F(SubtitleTrackTest, RawFixture) {
    const unsigned char bytes[] = {
        0x00, 0x00, 0x00, 0x00, 0xEC, 0x51, 0xA0, 0x40,  // unread, magic 5.01f
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00,  // tracks 0, 1, 2 = 56
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,                          // tracks 3-11
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // count 1, cursor 0
        0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xC0, 0x3F,  // 0.5, 1.5
        0x81, 0x10, 0x09, 0x00,                          // flags, text id
        0x10, 0x20, 0x40, 0x80,                          // red, green, blue, alpha
        0xAA, 0xAA, 0xAA, 0xAA,                          // unread
        0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // style words
    };
    // The header takes 8 bytes and twelve 4-byte offsets, 56 in all; then come 8 bytes of count
    // and cursor and one 28-byte entry.
    static_assert(sizeof(bytes) == 56 + 8 + 28);
    ASSERT_TRUE(Load(std::string(reinterpret_cast<const char*>(bytes), sizeof bytes)));
    // Load turned subtitles on. With them off, only the always bit can bring the entry up, first
    // at frame 13, which is 0.52 s.
    track->SetSubtitlesEnabled(false);
    EXPECT_TRUE(At(12).empty());
    const auto lines = At(13);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].textId, 9);
    EXPECT_EQ(lines[0].style.alignment, 1u);
    EXPECT_NEAR(lines[0].style.y, 0.27f, 1e-6f);
    EXPECT_FLOAT_EQ(lines[0].style.red, 16 / 255.0f);
    EXPECT_FLOAT_EQ(lines[0].style.alpha, 128 / 255.0f);
    EXPECT_EQ(lines[0].style.styleA, 1u);
    EXPECT_EQ(lines[0].style.styleB, 2u);
    EXPECT_EQ(At(38).size(), 0u);
    EXPECT_EQ(track->Cursor(2), 1u);
}

// ---- Printing through the font manager ----

// The font printer with its sprites kept instead of drawn into a view.
class SpriteKeepingPrinter : public FontSubtitlePrinter {
public:
    // Takes over from the installed printer for this object's lifetime. The destructor installs
    // null, which brings back the font printer, not the one that was there before.
    SpriteKeepingPrinter() { Install(this); }
    ~SpriteKeepingPrinter() override { Install(nullptr); }
    void DrawText(RenderView*, const SubtitleTextStyle& style, std::int32_t textId) override {
        Print(&sprites, style, textId);
    }
    struct Sprites : SpriteBatchTarget {
        void DrawSpriteBatch(const SpriteBatch& batch) override {
            for (std::uint32_t i = 0; i < batch.count; ++i) drawn.push_back(batch.sprites[i]);
        }
        std::vector<Sprite> drawn;
    } sprites;
};

std::uint32_t FloatWord(float value) {
    std::uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// Both structs must keep the same size and field order, as the comparison covers the raw bytes.
// Some fields change name on the way: the style words hold float bits and become the two scales,
// and the text file number becomes the text bank.
TEST(FontSubtitlePrinter, TheSubtitleStyleIsTheFontStyleWordForWord) {
    const SubtitleTextStyle in{0.1f, 0.2f, 0.3f, 0.4f, 2, 5, 0.15f, 0.25f, 0.8f, FloatWord(2.0f), FloatWord(0.5f), 1, 3};
    const TextStyle out = FontSubtitlePrinter::ToTextStyle(in);
    EXPECT_EQ(std::memcmp(&in, &out, sizeof out), 0);
    EXPECT_EQ(out.fontSlot, 2);
    EXPECT_EQ(out.textBank, 5);
    EXPECT_EQ(out.wrapWidth, 0.8f);
    EXPECT_EQ(out.scaleX, 2.0f);
    EXPECT_EQ(out.scaleY, 0.5f);
    EXPECT_EQ(out.alignment, 1);
    SubtitlePrinter::Install(nullptr);
    EXPECT_NE(SubtitlePrinter::Current(), nullptr) << "the font printer unless another is installed";
}

// Four tracks are due at once. \"Hello\" has five letters, so the plain and the wide entry make
// ten sprites, 0 to 4 and 5 to 9. The font must land in slot 0, the slot that subtitle styles
// name, and its read must finish before anything is printed.
TEST_F(SubtitleTrackTest, EntriesPrintThroughTheFontManager) {
    folder.Write("font.bnk", testkit::FontWriter::Latin().BuildFontFileText());
    FontManager* fonts = CreateService<FontManager>(ServiceId::FontManager);
    ASSERT_EQ(fonts->LoadFont("FONT.BNK"), 0);
    ASSERT_TRUE(RunTasks());
    SpriteKeepingPrinter fontPrinter;
    Entry wide = Timed(0.0f, 10.0f);
    wide.styleA = FloatWord(2.0f);
    Entry hidden = Timed(0.0f, 10.0f);
    hidden.styleB = FloatWord(std::numeric_limits<float>::quiet_NaN());
    SubtitleFile f = OneTrack({Timed(0.0f, 10.0f)});
    f.tracks[1] = std::vector<Entry>{wide};
    f.tracks[2] = std::vector<Entry>{hidden};
    f.tracks[3] = std::vector<Entry>{Timed(0.0f, 10.0f, 2)};  // no such text
    ASSERT_TRUE(Load(WriteSubtitleFile(f)));
    At(10);
    const std::vector<Sprite>& drawn = fontPrinter.sprites.drawn;
    ASSERT_EQ(drawn.size(), 10u) << "\"Hello\" twice: the NaN scale and the missing text print nothing";
    EXPECT_EQ(drawn[0].red, 1.0f);
    EXPECT_FLOAT_EQ(drawn[0].green, 128.0f / 255.0f);
    EXPECT_EQ(drawn[0].blue, 0.0f);
    EXPECT_FLOAT_EQ(drawn[5].width, 2.0f * drawn[0].width) << "style word A scales across";
    EXPECT_FLOAT_EQ(drawn[5].height, drawn[0].height);
    EXPECT_LT(drawn[0].y, drawn[5].y) << "track 1 prints on the next line";
    // 64 is 0.1 of a width of 640.
    EXPECT_EQ(fonts->Bank(0)->PositionX(), 64) << "from 0.1 of the screen";

    ServiceTable::Destroy(ServiceId::FontManager);
    fontPrinter.sprites.drawn.clear();
    At(11);  // no font manager: nothing, and no fault
    EXPECT_TRUE(fontPrinter.sprites.drawn.empty());
}

}  // namespace
