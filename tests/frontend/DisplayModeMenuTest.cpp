/*
 * Checks the display-mode menu: inserted modes are kept sorted and labelled, can be searched,
 * stepped through and validated, and an empty menu gives harmless answers. Reserve sets the
 * capacity before modes are inserted.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/DisplayModeMenu.h"

namespace {

// Makes a string so that the checks compare characters and not addresses.
std::u16string DisplayMenuText(const DisplayModeMenuEntry& e) { return e.text; }

TEST(DisplayModeMenuTest, InsertionKeepsTheOrderAndNamesTheDepth) {
    DisplayModeMenu menu;
    menu.Reserve(4);
    menu.Insert(0, 800, 600, 60, 23);
    menu.Insert(1, 640, 480, 75, 22);
    menu.Insert(2, 640, 480, 60, 35);
    menu.Insert(3, 1024, 768, 60, 99);
    // Sorted by size, then refresh rate, whatever the insertion order. Formats 22 and 35 read as
    // 32bit and 23 as 16bit; the unknown 99 gets no depth.
    ASSERT_EQ(menu.Count(), 4);
    EXPECT_EQ(DisplayMenuText(menu.Entry(0)), u"640x480 60Hz 32bit");
    EXPECT_EQ(DisplayMenuText(menu.Entry(1)), u"640x480 75Hz 32bit");
    EXPECT_EQ(DisplayMenuText(menu.Entry(2)), u"800x600 60Hz 16bit");
    EXPECT_EQ(DisplayMenuText(menu.Entry(3)), u"1024x768 60Hz");
    menu.Insert(4, 320, 200, 60, 22);  // full
    EXPECT_EQ(menu.Count(), 4);
}

TEST(DisplayModeMenuTest, StepsWrapFindsMatchAnyFormatAndValidateCopiesTheEntry) {
    DisplayModeMenu menu;
    menu.Reserve(3);
    menu.Insert(7, 640, 480, 60, 23);
    menu.Insert(8, 800, 600, 60, 22);
    menu.Insert(9, 1024, 768, 60, 22);
    // Format 0 matches any format, while 22 finds nothing because the 640x480 entry has format 23.
    EXPECT_EQ(menu.Find(640, 480, 60, 0), 0);
    EXPECT_EQ(menu.Find(640, 480, 60, 22), -1);
    // No 640 x 480 in format 22: any format.
    EXPECT_EQ(menu.GetDefault().modeIndex, 7);
    EXPECT_EQ(menu.GetNext(menu.Entry(2)).modeIndex, 7);
    EXPECT_EQ(menu.GetPrevious(menu.Entry(0)).modeIndex, 9);
    DisplayModeMenuEntry unlisted{};
    unlisted.width = 720;
    // From a mode not in the menu, next gives the first entry and previous the last.
    EXPECT_EQ(menu.GetNext(unlisted).modeIndex, 7);
    EXPECT_EQ(menu.GetPrevious(unlisted).modeIndex, 9);
    // Another adapter's record of a listed size takes this menu's mode index.
    DisplayModeMenuEntry stored = menu.Entry(1);
    stored.modeIndex = 42;
    menu.Validate(&stored);
    EXPECT_EQ(stored.modeIndex, 8);
    menu.Validate(&unlisted);
    // An unlisted mode is replaced by the default entry.
    EXPECT_EQ(unlisted.modeIndex, 7);
    EXPECT_FALSE(menu.Apply(DisplayModeMenuEntry{}));
}

TEST(DisplayModeMenuTest, AnEmptyMenuGivesAZeroedEntryAndAppliesNothing) {
    DisplayModeMenu menu;
    const DisplayModeMenuEntry entry = menu.GetDefault();
    EXPECT_EQ(entry.width, 0);
    EXPECT_EQ(entry.text[0], 0);
    // Stepping with no entries must also give a zeroed entry.
    EXPECT_EQ(menu.GetNext(entry).width, 0);
    EXPECT_FALSE(menu.Apply(entry));
}

}  // namespace
