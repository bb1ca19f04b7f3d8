/*
 * Checks the loading of numbered texts from UTF-16 files. Load starts a read that the task list
 * finishes, and the texts appear only after that. Parsing takes two passes: the first finds the
 * highest id to size the table, the second fills it. Numbers without a text give one shared empty
 * text, which the tests recognise by its address. Delayed and failing transfers from the headless
 * platform cover releasing, reloading and destroying a file in the middle of a read.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Factory.h"
#include "core/LocalisedTextFile.h"
#include "core/MemoryPools.h"
#include "core/kit/TextFiles.h"
#include "platform/Debug.h"
#include "platform/File.h"

namespace {

// Makes comparisons look at the characters. Without it, EXPECT_EQ on two char16_t pointers
// compares addresses, which the tests do on purpose with EmptyText.
std::u16string Str(const char16_t* text) { return std::u16string(text); }

class LocalisedTextTest : public TextFilesTest {
protected:
    // Loads a file written from text and runs the task list until it is parsed.
    void LoadText(LocalisedTextFile& file, const std::u16string& text, bool byteOrderMark = true) {
        WriteText("text.txt", text, byteOrderMark);
        // The name differs in case from the file written above, so each load also relies on a
        // lookup that ignores case. A failed ASSERT here ends only this helper, not the test that
        // called it.
        ASSERT_TRUE(file.Load("TEXT.TXT"));
        ASSERT_TRUE(RunTasks());
    }
};

}  // namespace

TEST_F(LocalisedTextTest, RegisteredThroughTheObjectFactory) {
    RootObject* object = ObjectFactory::Create(ObjectId::LocalisedTextFile);
    ASSERT_NE(object, nullptr);
    // The factory's object is given back through DestroyPooled, not with delete.
    DestroyPooled(object);
}

TEST_F(LocalisedTextTest, EntriesAreNumberedByTheirIds) {
    LocalisedTextFile file;
    LoadText(file, TextEntries({{u"00000", u"Zero"}, {u"00003", u"Three"}, {u"00001", u"One"}}));
    // The count is the highest id plus one, 3 + 1 = 4, whatever the order in the file. Number 2
    // lies inside the table but has no entry, so it reads as empty.
    EXPECT_EQ(file.GetCount(), 4);
    EXPECT_EQ(Str(file.GetText(0)), u"Zero");
    EXPECT_EQ(Str(file.GetText(1)), u"One");
    EXPECT_EQ(Str(file.GetText(2)), u"");
    EXPECT_EQ(Str(file.GetText(3)), u"Three");
    // Past the count, and negative numbers, give the shared empty text.
    EXPECT_EQ(file.GetText(4), LocalisedTextFile::EmptyText());
    EXPECT_EQ(file.GetText(-1), LocalisedTextFile::EmptyText());
}

TEST_F(LocalisedTextTest, OnlyEntrySevenGivesCountEight) {
    LocalisedTextFile file;
    LoadText(file, TextEntries({{u"00007", u"Seven"}}));
    EXPECT_EQ(file.GetCount(), 8);
    // The gaps give the shared empty text itself, not separate empty strings.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(file.GetText(i), LocalisedTextFile::EmptyText()) << i;
    EXPECT_EQ(Str(file.GetText(7)), u"Seven");
}

TEST_F(LocalisedTextTest, MalformedAndMissingPieces) {
    struct Case {
        const char* name;
        std::u16string text;
        bool byteOrderMark;
        int count;
        // The text expected for number 2, which is also empty when 2 lies past the count.
        std::u16string entry2;
    };
    const std::u16string marker = u"<PLATFORM>PC</PLATFORM>";
    // A file with a byte-order mark but no usable entry still gets count 1, as the highest id
    // starts at 0. Count 0 means that the mark was missing. In the cut-off case, 00004 is counted
    // although its text never closes, giving 4 + 1 = 5.
    const Case cases[] = {
        {"four digits are skipped", TextEntries({{u"0001", u"Four"}, {u"00002", u"Two"}}), true, 3, u"Two"},
        {"no byte-order mark: no texts", TextEntries({{u"00002", u"Two"}}), false, 0, u""},
        {"no platform marker: count 1", u"<ID>00002</ID><TEXT>Two</TEXT>", true, 1, u""},
        {"entries before the marker are ignored",
         u"<ID>00005</ID><TEXT>Early</TEXT>" + marker + u"<ID>00002</ID><TEXT>Two</TEXT>", true, 3, u"Two"},
        {"a missing closing marker ends parsing",
         marker + u"<ID>00002</ID><TEXT>Two</TEXT><ID>00004</ID><TEXT>Cut", true, 5, u"Two"},
        {"no entries: count 1", marker, true, 1, u""},
        {"only the byte-order mark: count 1", u"", true, 1, u""},
        {"empty file", u"", false, 0, u""},
        {"digits run into the end", marker + u"<ID>000", true, 1, u""},
    };
    for (const Case& c : cases) {
        LocalisedTextFile file;
        // The whole log is compared below, so messages from the previous case must be gone.
        platform::headless::ClearDebugLog();
        LoadText(file, c.text, c.byteOrderMark);
        EXPECT_EQ(file.GetCount(), c.count) << c.name;
        // A file left without texts says which it was.
        EXPECT_EQ(platform::headless::DebugLog(),
                  c.byteOrderMark ? "" : "LocalisedTextFile: TEXT.TXT: no byte-order mark, no texts\n")
            << c.name;
        EXPECT_EQ(Str(file.GetText(2)), c.entry2) << c.name;
    }
}

TEST_F(LocalisedTextTest, Escapes) {
    struct Case {
        std::u16string in;
        std::u16string out;
    };
    // Capital A to P map to U+2460 to U+246F and small a to j to U+2480 to U+2489, so $^B becomes
    // U+2461. Letters beyond those ranges, such as Q and k, leave the text unchanged, as does a
    // sequence cut off by the end.
    const Case cases[] = {
        {u"$^A", u"\u2460"},
        {u"$^P", u"\u246F"},
        {u"$^a", u"\u2480"},
        {u"$^j", u"\u2489"},
        {u"$^Q", u"$^Q"},
        {u"$^k", u"$^k"},
        {u"Press $^B to jump, $^c to duck", u"Press \u2461 to jump, \u2482 to duck"},
        {u"$^A$^B", u"\u2460\u2461"},
        {u"$$^C", u"$\u2462"},
        {u"end $^", u"end $^"},
        {u"$A", u"$A"},
    };
    for (const Case& c : cases) {
        // The replacement writes into the buffer it is given, so each case works on a copy.
        std::u16string text = c.in;
        LocalisedTextFile::ReplaceEscapes(text.data());
        // Three characters shrink to one, but the string object keeps its old size. Going through
        // c_str() compares only up to the new terminator.
        EXPECT_EQ(Str(text.c_str()), c.out);
    }
    // And inside a loaded file.
    LocalisedTextFile file;
    LoadText(file, TextEntries({{u"00000", u"Hold $^A"}, {u"00001", u"$^j"}}));
    EXPECT_EQ(Str(file.GetText(0)), u"Hold \u2460");
    EXPECT_EQ(Str(file.GetText(1)), u"\u2489");
}

TEST_F(LocalisedTextTest, TextsAppearOnlyOnceTheReadIsFinished) {
    WriteText("text.txt", TextEntries({{u"00001", u"One"}}));
    platform::headless::SetTransferDelay(3);
    LocalisedTextFile file;
    ASSERT_TRUE(file.Load("TEXT.TXT"));
    EXPECT_EQ(file.GetCount(), 0);
    EXPECT_EQ(file.GetText(1), LocalisedTextFile::EmptyText());
    // With a delay of 3, one run is not enough: the task stays queued and the text is still empty.
    tasks->Run();
    EXPECT_FALSE(tasks->IsEmpty());
    EXPECT_EQ(file.GetText(1), LocalisedTextFile::EmptyText());
    ASSERT_TRUE(RunTasks());
    EXPECT_EQ(Str(file.GetText(1)), u"One");
}

TEST_F(LocalisedTextTest, ReleaseOrReloadWhileTheReadIsPending) {
    WriteText("a.txt", TextEntries({{u"00001", u"A"}}));
    WriteText("b.txt", TextEntries({{u"00002", u"B"}}));
    // The delay keeps each read unfinished while the file is released, reloaded or destroyed.
    platform::headless::SetTransferDelay(5);
    {
        LocalisedTextFile file;
        ASSERT_TRUE(file.Load("A.TXT"));
        file.Release();
        EXPECT_EQ(file.GetCount(), 0);
        // Reloading forgets the first read and its task.
        ASSERT_TRUE(file.Load("A.TXT"));
        ASSERT_TRUE(file.Load("B.TXT"));
        ASSERT_TRUE(RunTasks());
        EXPECT_EQ(Str(file.GetText(2)), u"B");
        // Entry 1 exists only in the first file. Finding it empty shows that the abandoned read
        // did not add its texts to the new table.
        EXPECT_EQ(file.GetText(1), LocalisedTextFile::EmptyText());
        ASSERT_TRUE(file.Load("A.TXT"));
    }
    // Destroyed with its read pending: the queued task finishes without touching it.
    EXPECT_TRUE(RunTasks());
    // Abandoned reads must still close their files.
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
}

TEST_F(LocalisedTextTest, MissingFileIsRefused) {
    LocalisedTextFile file;
    EXPECT_FALSE(file.Load("NOPE.TXT"));
    // The refusal comes from Load itself, so no task is queued.
    EXPECT_TRUE(tasks->IsEmpty());
    EXPECT_EQ(file.GetCount(), 0);
}

TEST_F(LocalisedTextTest, FailedReadGivesNoTexts) {
    WriteText("text.txt", TextEntries({{u"00001", u"One"}}));
    platform::headless::FailTransfer(platform::headless::FileOp::Read, platform::FileError::IoError, 1000);
    LocalisedTextFile file;
    // Load still returns true, because the read fails only later, while the tasks run. The caller
    // sees the failure as a count of 0.
    ASSERT_TRUE(file.Load("TEXT.TXT"));
    ASSERT_TRUE(RunTasks(1000));
    EXPECT_EQ(file.GetCount(), 0);
    EXPECT_EQ(file.GetText(1), LocalisedTextFile::EmptyText());
}

TEST_F(LocalisedTextTest, SecondPassNeverWritesPastTheCountedTable) {
    // The counting pass reads "<ID>12345" inside entry 1's text as an entry (ending at the next
    // "</ID"), so it never sees 99999; the filling pass skips that text and meets 99999, which
    // lies past the table the first pass sized.
    LocalisedTextFile file;
    LoadText(file, u"<PLATFORM>PC</PLATFORM><ID>00001</ID><TEXT><ID>12345</TEXT><ID>99999</ID><TEXT>Big</TEXT>");
    // The counting pass found 12345 as its highest id, so the table has 12345 + 1 entries. Storing
    // 99999 would need 100000.
    EXPECT_EQ(file.GetCount(), 12346);
    EXPECT_EQ(Str(file.GetText(1)), u"<ID>12345");
    // This number was counted but never filled, since the second pass took it as part of entry 1's
    // text.
    EXPECT_EQ(file.GetText(12345), LocalisedTextFile::EmptyText());
}

TEST_F(LocalisedTextTest, WithoutATaskListTheFileIsReadAtOnce) {
    WriteText("text.txt", TextEntries({{u"00001", u"One"}}));
    ServiceTable::Destroy(ServiceId::TaskList);
    // The fixture's pointer would otherwise refer to the destroyed task list.
    tasks = nullptr;
    LocalisedTextFile file;
    ASSERT_TRUE(file.Load("TEXT.TXT"));
    // No tasks are run in between: the text is there as soon as Load returns.
    EXPECT_EQ(Str(file.GetText(1)), u"One");
}

// A file written byte by byte: the UTF-16 little-endian byte-order mark, text before the
// platform marker (not parsed), then one entry whose text holds an escape.
TEST_F(LocalisedTextTest, RawUtf16FileFromTheFormat) {
    std::string bytes = {'\xFF', '\xFE'};
    // Widens each character to two bytes, low byte first, to match the byte-order mark above.
    auto ascii = [&](const char* text) {
        for (const char* c = text; *c; ++c) {
            bytes.push_back(*c);
            bytes.push_back('\0');
        }
    };
    // If this entry were parsed, the count would be 10 and not 4.
    ascii("<ID>00009</ID><TEXT>ignored</TEXT><PLATFORM>PC</PLATFORM>\r\n");
    // Both opening tags carry extra text before the closing bracket, and the parser must accept
    // them all the same.
    ascii("<ID x>00003</ID><TEXT lang=en>Go $^B");
    // A list is used because a string literal appended here would stop at its zero byte.
    bytes += {'\xE9', '\x00'};  // U+00E9
    ascii("</TEXT>\r\n");
    folder.Write("raw.txt", bytes);

    LocalisedTextFile file;
    ASSERT_TRUE(file.Load("RAW.TXT"));
    ASSERT_TRUE(RunTasks());
    EXPECT_EQ(file.GetCount(), 4);
    EXPECT_EQ(Str(file.GetText(3)), u"Go \u2461\u00E9");
    EXPECT_EQ(file.GetText(9), LocalisedTextFile::EmptyText());
}
