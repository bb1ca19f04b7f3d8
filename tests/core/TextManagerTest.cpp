/*
 * These tests load text files into the numbered slots of a TextManager and read the texts back by
 * slot and index. Load answers with the slot at once, but the texts can be read only after
 * RunTasks has worked off the pending reads. The fixture creates the manager as a service and
 * writes two small files for the tests to load.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Factory.h"
#include "core/LocalisedTextFile.h"
#include "core/TextManager.h"
#include "core/kit/TextFiles.h"
#include "platform/File.h"

namespace {

// Copies the characters into a string, so that comparisons go by content and not by address.
std::u16string ManagerStr(const char16_t* text) { return std::u16string(text); }

class TextManagerTest : public TextFilesTest {
protected:
    void SetUp() override {
        TextFilesTest::SetUp();
        texts = CreateService<TextManager>(ServiceId::TextManager);
        ASSERT_NE(texts, nullptr);
        WriteText("text/generic.txt", TextEntries({{u"00000", u"Generic"}, {u"00004", u"Four"}}));
        WriteText("text/controls.txt", TextEntries({{u"00001", u"Steer"}}));
    }
    // Undoes SetUp in reverse: the manager goes before the base fixture it was created on top of.
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::TextManager);
        TextFilesTest::TearDown();
    }

    TextManager* texts = nullptr;
};

}  // namespace

TEST_F(TextManagerTest, SlotsAndTexts) {
    const int generic = texts->Load("TEXT\\GENERIC.TXT");
    const int controls = texts->Load("TEXT\\CONTROLS.TXT");
    EXPECT_EQ(generic, 0);
    EXPECT_EQ(controls, 1);
    // Before the task list has run, every text is empty.
    EXPECT_EQ(texts->GetText(generic, 4), LocalisedTextFile::EmptyText());
    EXPECT_EQ(texts->GetCount(generic), 0);
    ASSERT_TRUE(RunTasks());
    EXPECT_EQ(ManagerStr(texts->GetText(generic, 4)), u"Four");
    EXPECT_EQ(ManagerStr(texts->GetText(controls, 1)), u"Steer");
    // The count is the highest index plus one, not the number of entries: generic holds only 0 and
    // 4 and gives 5, controls holds only 1 and gives 2.
    EXPECT_EQ(texts->GetCount(generic), 5);
    EXPECT_EQ(texts->GetCount(controls), 2);

    // A released slot is the next one taken.
    texts->Release(generic);
    EXPECT_EQ(texts->GetText(generic, 4), LocalisedTextFile::EmptyText());
    // A second release of the same slot must change nothing; slot 0 is still the next one taken.
    texts->Release(generic);
    EXPECT_EQ(texts->Load("TEXT\\CONTROLS.TXT"), 0);
}

TEST_F(TextManagerTest, SixteenSlots) {
    for (int i = 0; i < TextManager::kSlotCount; ++i) EXPECT_EQ(texts->Load("TEXT\\GENERIC.TXT"), i);
    EXPECT_EQ(texts->Load("TEXT\\GENERIC.TXT"), -1);
    ASSERT_TRUE(RunTasks());
    EXPECT_EQ(ManagerStr(texts->GetText(15, 0)), u"Generic");
    texts->Release(9);
    EXPECT_EQ(texts->Load("TEXT\\CONTROLS.TXT"), 9);
}

TEST_F(TextManagerTest, MissingFileTakesNoSlot) {
    EXPECT_EQ(texts->Load("TEXT\\MISSING.TXT"), -1);
    EXPECT_EQ(texts->Load("TEXT\\GENERIC.TXT"), 0);
}

TEST_F(TextManagerTest, UnknownSlotsAnswerEmpty) {
    // Slot 3 is within range but was never loaded; the others lie outside 0 to 15.
    for (int slot : {-1, 3, 16, 1000}) {
        EXPECT_EQ(texts->GetText(slot, 0), LocalisedTextFile::EmptyText()) << slot;
        EXPECT_EQ(texts->GetCount(slot), 0) << slot;
        texts->Release(slot);
    }
}

TEST_F(TextManagerTest, ReleaseWhileTheReadIsPending) {
    // The delay keeps the read unfinished when the slot is released. RunTasks must still come to
    // an end, and slot 0 must then serve another file.
    platform::headless::SetTransferDelay(4);
    const int slot = texts->Load("TEXT\\GENERIC.TXT");
    ASSERT_EQ(slot, 0);
    texts->Release(slot);
    EXPECT_TRUE(RunTasks());
    EXPECT_EQ(texts->Load("TEXT\\CONTROLS.TXT"), 0);
    EXPECT_TRUE(RunTasks());
    EXPECT_EQ(ManagerStr(texts->GetText(0, 1)), u"Steer");
}

TEST_F(TextManagerTest, DestroyingTheManagerDestroysItsFiles) {
    platform::headless::SetTransferDelay(4);
    texts->Load("TEXT\\GENERIC.TXT");
    texts->Load("TEXT\\CONTROLS.TXT");
    ServiceTable::Destroy(ServiceId::TextManager);
    texts = nullptr;
    // Reads were still pending when the manager went, so the tasks run on without it and must
    // leave no file open.
    EXPECT_TRUE(RunTasks());
    EXPECT_EQ(platform::headless::OpenFileCount(), 0);
}
