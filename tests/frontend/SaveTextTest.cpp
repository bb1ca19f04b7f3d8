/*
 * Checks the helpers that turn the player's wide-character text into save names: converting,
 * copying, measuring, comparing and validating it. The last test joins them to the storage, where
 * a prefix and a name become the folder that the steps, the writer, the deleter and the storage
 * all use.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/SaveText.h"
#include "frontend/kit/SaveStorageFixture.h"

namespace {

TEST(SaveText, WideTextsConvertCopyAndMeasure) {
    struct Case {
        const char16_t* text;
        const char* narrow;
        std::size_t length;
    };
    const Case cases[] = {
        {u"", "", 0},
        {u"Anna_1", "Anna_1", 6},
        {u"J\u00f6rg", "J?rg", 4},      // 246: 8-bit in Latin-1, still not ASCII
        {u"\u0080x\u007f", "?x\x7f", 3},  // the boundary: 128 is replaced, 127 kept
        {u"\u4e2d\u6587", "??", 2},
    };
    for (const Case& c : cases) {
        char narrow[32];
        WideToNarrow(narrow, c.text, sizeof narrow);
        EXPECT_STREQ(narrow, c.narrow);
        EXPECT_EQ(WideLength(c.text), c.length);
        char16_t copy[32];
        CopyWide(copy, c.text, 32);
        EXPECT_EQ(std::u16string(copy), std::u16string(c.text));
    }
    // Bounded outputs keep their terminator.
    char narrow[4];
    WideToNarrow(narrow, u"abcdef", sizeof narrow);
    EXPECT_STREQ(narrow, "abc");
    char16_t wide[4];
    // The limit counts 16-bit units, terminator included, not bytes: sizeof wide would be 8 and
    // allow an overrun.
    CopyWide(wide, u"abcdef", 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
}

// The result is 0 for equal, 1 for a differing unit and -1 when one text ends first, whichever it
// is. It gives no order, so it can't be used for sorting.
TEST(SaveText, ComparisonsTellEqualDifferentAndShorter) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int noCase;
        int firstThree;
    };
    // "Ann" and "Anna" match over three units, but "An" ends within them and gives -1. The bracket
    // and umlaut pairs lie 32 apart, just like ASCII letter cases, so folding by that bit alone
    // would wrongly equate them.
    const Case cases[] = {
        {u"Anna", u"Anna", 0, 0},
        {u"Anna", u"aNNA", 0, 1},
        {u"Anna", u"Anne", 1, 0},
        {u"Ann", u"Anna", -1, 0},
        {u"Anna", u"An", -1, -1},
        {u"", u"", 0, 0},
        {u"", u"a", -1, -1},
        {u"a_b", u"A_B", 0, 1},
        {u"[", u"{", 1, 1},            // not letters: no folding
        {u"\u00e4", u"\u00c4", 1, 1},  // only ASCII letters fold
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(CompareWideNoCase(c.a, c.b), c.noCase);
        EXPECT_EQ(CompareWideNoCase(c.b, c.a), c.noCase);
        EXPECT_EQ(CompareWideN(c.a, c.b, 3), c.firstThree);
    }
    EXPECT_EQ(CompareWideN(u"abc", u"abd", 0), 0);
}

TEST(SaveText, SaveNamesAreLettersDigitsAndUnderscores) {
    struct Case {
        const char16_t* name;
        bool valid;
    };
    // U+0141 has the low byte 0x41, the letter A, so a check that cut units to 8 bits would accept
    // it.
    const Case cases[] = {
        {u"", false},       {u"_", true},       {u"a b", false},   {u"Anna_2", true},  {u"9", true},
        {u"a-b", false},    {u"a.b", false},    {u"J\u00f6rg", false}, {u"\u0141", false}, {u"a/b", false},
    };
    for (const Case& c : cases) {
        char narrow[32];
        WideToNarrow(narrow, c.name, sizeof narrow);
        EXPECT_EQ(IsValidSaveName(c.name), c.valid) << narrow;
    }
    EXPECT_FALSE(IsValidSaveName(static_cast<const char16_t*>(nullptr)));
}

class BuildFolderNameTest : public SaveStorageFixture {};

TEST_F(BuildFolderNameTest, JoinsPrefixAndNameSelectsTheFolderAndCopiesTheName) {
    SaveSteps steps(&storage);
    char16_t nameBuffer[17] = {};
    EXPECT_TRUE(BuildFolderName(steps, u"Profile", u"Anna", nameBuffer, 17));
    EXPECT_STREQ(steps.folder, "ProfileAnna");
    EXPECT_STREQ(steps.writer.Folder(), "ProfileAnna");
    EXPECT_STREQ(steps.deleter.Folder(), "ProfileAnna");
    EXPECT_EQ(std::string(storage.CurrentFolder()), folder.GamePath() + "Saves\\ProfileAnna");
    EXPECT_EQ(std::u16string(nameBuffer), u"Anna");

    // At most 31 characters; non-ASCII units become '?'.
    EXPECT_TRUE(BuildFolderName(steps, u"Replay", u"abcdefghijklmnopqrstuvwxyz0123", nameBuffer, 17));
    // "Replay" takes 6 of the 31 characters, leaving 25 for the name: a to y. The cut is silent,
    // since the call still returns true.
    EXPECT_STREQ(steps.folder, "Replayabcdefghijklmnopqrstuvwxy");
    // The name copy has its own limit: 17 units hold 16 characters and the terminator.
    EXPECT_EQ(std::u16string(nameBuffer), u"abcdefghijklmnop");
    EXPECT_TRUE(BuildFolderName(steps, u"Profile", u"J\u00f6rg", nameBuffer, 17));
    EXPECT_STREQ(steps.folder, "ProfileJ?rg");
    // The storage's answer for a folder name it refuses.
    EXPECT_FALSE(BuildFolderName(steps, u"", u"..", nameBuffer, 17));
    // The refusal also drops the folder selected by the previous call.
    EXPECT_STREQ(storage.CurrentFolder(), "");
}

}  // namespace
