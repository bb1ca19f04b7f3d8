// The level load sequencer's GUI pages through the real page manager: the film director, the
// memory-unit screens, the pause page and the controller notice load with the level, the load
// is not done before they are, and leaving the level removes them.
#include <gtest/gtest.h>

#include <string>

#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "core/kit/FileServices.h"
#include "core/kit/TextFiles.h"
#include "frontend/GuiPageManager.h"
#include "frontend/kit/MecWriter.h"
#include "platform/Clock.h"
#include "world/LevelLoadSequencer.h"

namespace {

using S = ServiceId;

// Gives the sequencer a real page manager and real page files, so the level's pages go through
// actual loading tasks.
class LevelServiceWiringTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        StartMessageBus();
        tasks = CreateService<TaskList>(S::TaskList);
        CreateService<TextManager>(S::TextManager);
        pages = CreateService<GuiPageManager>(S::GuiPageManager);
        // Each page needs two files: PAUSE, for example, gets GUI/PAUSE.MEC with a single page of
        // that name, and LOCALE/ENGLISH/GUI/PAUSE.TXT with one text entry.
        for (const char* name : {"FILMDIRECTOR", "MUMAIN", "PAUSE", "NOCONT"}) {
            testkit::MecWriter mec;
            mec.pages = {testkit::MecPage{.name = name}};
            folder.Write(std::string("TERRITORY/AMERICAS/GUI/") + name + ".MEC", mec.BuildFileText());
            folder.Write(std::string("TERRITORY/AMERICAS/LOCALE/ENGLISH/GUI/") + name + ".TXT",
                         Utf16File(TextEntries({{u"1", u"x"}})));
        }
    }
    // The sequencer goes before the page manager it uses. Tasks still queued then get up to 100
    // runs while the text manager and the task list are alive.
    void TearDown() override {
        ServiceTable::Destroy(S::LevelLoadSequencer);
        ServiceTable::Destroy(S::GuiPageManager);
        for (int i = 0; i < 100 && !tasks->IsEmpty(); ++i) tasks->Run();
        ServiceTable::Destroy(S::TextManager);
        ServiceTable::Destroy(S::TaskList);
        StopServices();
        FileServicesTest::TearDown();
    }

    TaskList* tasks = nullptr;
    GuiPageManager* pages = nullptr;
};

TEST_F(LevelServiceWiringTest, LevelPagesLoadThroughTheManagerAndGoWithTheLevel) {
    auto* sequencer = CreateService<LevelLoadSequencer>(S::LevelLoadSequencer);
    ASSERT_NE(sequencer, nullptr);
    sequencer->Prepare();
    sequencer->QueueLevel();
    // One pending load for each of the four names written in SetUp.
    EXPECT_EQ(pages->PendingCount(), 4);
    int polls = 0;
    bool done = false;
    // At most 400 polls of 8 ms, or 3200 ms on the headless clock, which the loop moves by hand.
    for (; polls < 400 && !done; ++polls) {
        // Read before the poll, so the check concerns pages that were still pending when Poll was
        // asked: it must not report the level done then.
        const bool pagesPending = pages->PendingCount() > 0;
        done = sequencer->Poll();
        if (pagesPending) {
            ASSERT_FALSE(done) << polls;
        }
        tasks->Run();
        platform::headless::AdvanceClockMs(8);
    }
    ASSERT_TRUE(done);
    for (int32_t layer : {LevelLoadSequencer::kPausePage, LevelLoadSequencer::kFilmDirectorPage,
                          LevelLoadSequencer::kMainMenuPage, LevelLoadSequencer::kNoControllerPage})
        EXPECT_NE(pages->Screen(layer), nullptr) << layer;
    EXPECT_EQ(pages->PageCount(), 4);

    sequencer->UnloadLevel();
    // Removal is spread over ticks, so the loop waits for both the pages and the task list to
    // empty, within 200 passes.
    for (int i = 0; i < 200 && (pages->PageCount() > 0 || !tasks->IsEmpty()); ++i) {
        tasks->Run();
        platform::headless::AdvanceClockMs(8);
    }
    EXPECT_EQ(pages->PageCount(), 0);
    EXPECT_EQ(pages->Screen(LevelLoadSequencer::kPausePage), nullptr);
}

}  // namespace
