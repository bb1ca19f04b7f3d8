/*
 * Loads, shows and unloads menu pages through a GuiPageManager, using page and text files that the
 * fixture writes itself. Loading and unloading finish only while the task list runs, so a test
 * makes its requests, calls Settle, and only then looks at the screens. Pages are addressed by
 * layer number, and most checks compare what a layer holds before and after a request. The last
 * test repeats the main steps through the service faces and the director's interface, to show that
 * they end in the same manager.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "core/Factory.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "core/kit/FileServices.h"
#include "core/kit/TextFiles.h"
#include "frontend/FrontEndContext.h"
#include "frontend/FrontEndFaces.h"
#include "frontend/GuiPage.h"
#include "frontend/GuiPageManager.h"
#include "frontend/kit/MecWriter.h"
#include "platform/Debug.h"
#include "platform/Clock.h"
#include "world/LevelServiceFaces.h"

namespace {

using S = ServiceId;
using testkit::MecItem;
using testkit::MecPage;
using testkit::MecWriter;

class GuiPageManagerTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        StartMessageBus();
        tasks = CreateService<TaskList>(S::TaskList);
        CreateService<TextManager>(S::TextManager);
        manager = CreateService<GuiPageManager>(S::GuiPageManager);
        ASSERT_NE(manager, nullptr);
        // The assertion above leaves SetUp early, so these files are written only when the manager
        // exists. Each name gives one page file and one matching text file.
        for (const char* name : {"FRONT", "MUMAIN", "PAUSE", "HUD", "NAME", "KEYS", "EXTRA"}) WritePage(name);
    }
    void TearDown() override {
        // Services go in the reverse order of their creation: the manager leaves while the text
        // manager and the task list still stand.
        ServiceTable::Destroy(S::GuiPageManager);
        ServiceTable::Destroy(S::TextManager);
        ServiceTable::Destroy(S::TaskList);
        StopServices();
        FileServicesTest::TearDown();
    }
    // Writes a page file with two pages, the first named after the file and the second named
    // SECOND, which is why a loaded screen counts 2 pages. Text item 1 on the first page matches
    // entry "1" of the text file. The entry action carries the name, so "MUMAIN" gives
    // "enter_MUMAIN".
    void WritePage(const std::string& name) {
        MecWriter mec;
        MecPage page{.name = name, .entryAction = "enter_" + name};
        page.groups = {{MecItem::Button(0.1f, 0.1f), MecItem::Text(1)}};
        mec.pages = {page, MecPage{.name = "SECOND"}};
        folder.Write("TERRITORY/AMERICAS/GUI/" + name + ".MEC", mec.BuildFileText());
        folder.Write("TERRITORY/AMERICAS/LOCALE/ENGLISH/GUI/" + name + ".TXT", Utf16File(TextEntries({{u"1", u"Start"}})));
    }
    // Runs the task list until it is empty and the manager has nothing pending; both must hold in
    // the same round. Each unfinished round moves the headless clock on by 8 ms, so after 200
    // rounds, or 1600 ms of that clock, it returns false and the test fails instead of hanging.
    bool Settle() {
        for (int i = 0; i < 200; ++i) {
            tasks->Run();
            if (tasks->IsEmpty() && manager->PendingCount() == 0) return true;
            platform::headless::AdvanceClockMs(8);
        }
        return false;
    }

    TaskList* tasks = nullptr;
    GuiPageManager* manager = nullptr;
};

TEST_F(GuiPageManagerTest, LoadsByLayerWithDrawLayersAndRefusesWhatHasNoSlot) {
    manager->LoadPage("GUI\\FRONT", 5);
    ASSERT_TRUE(Settle());
    ASSERT_NE(manager->Screen(5), nullptr);
    EXPECT_EQ(manager->Screen(5)->DrawLayer(), 61);  // alone
    EXPECT_EQ(manager->Screen(5)->PageCount(), 2);
    // Draw layers follow the order of the requests, not the page layer: MUMAIN on layer 3 gets 36
    // and PAUSE on layer 8 gets 37. The page loaded while no other was there keeps 61.
    struct Case {
        const char* name;
        int32_t layer;
        uint8_t drawLayer;
    } cases[] = {{"GUI\\MUMAIN", 3, 36}, {"GUI\\PAUSE", 8, 37}, {"GUI\\HUD", 1, 38}, {"GUI\\NAME", 2, 39}, {"GUI\\KEYS", 6, 40}};
    // All five are requested before the tasks run, so each needs its own draw layer while the
    // others may still be loading.
    for (const Case& c : cases) manager->LoadPage(c.name, c.layer);
    ASSERT_TRUE(Settle());
    for (const Case& c : cases) {
        ASSERT_NE(manager->Screen(c.layer), nullptr) << c.name;
        EXPECT_EQ(manager->Screen(c.layer)->DrawLayer(), c.drawLayer) << c.name;
    }
    // Kept to prove that the later request for layer 5 leaves the existing screen in place instead
    // of building a new one.
    MenuScreen* front = manager->Screen(5);
    manager->LoadPage("GUI\\EXTRA", 9);  // a seventh page
    manager->LoadPage("GUI\\EXTRA", 5);  // a layer already held
    ASSERT_TRUE(Settle());
    EXPECT_EQ(manager->PageCount(), 6);
    EXPECT_EQ(manager->Screen(9), nullptr);
    EXPECT_EQ(manager->Screen(5), front);

    manager->ShowPage(3);
    EXPECT_EQ(manager->ShownLayer(), 3);
    EXPECT_EQ(manager->GetShownTextFile(), manager->TextFileOf(3));
    EXPECT_EQ(manager->View()->Attached(), manager->Screen(3));
    // The action is stored as "enter_MUMAIN" and arrives in lower case. Loading and showing
    // together post it once.
    EXPECT_EQ(recorder.Count("enter_mumain"), 1);
    manager->HidePage(5);  // not shown: nothing
    EXPECT_EQ(manager->ShownLayer(), 3);
    // Page names match in any case, and the move puts MUMAIN in the history, so going back has
    // somewhere to return to.
    EXPECT_TRUE(manager->GoToScreenPage(3, "second"));
    EXPECT_STREQ(manager->CurrentScreen(3), "SECOND");
    EXPECT_EQ(manager->GetScreenHistoryDepth(3), 1);
    manager->ScreenGoBack(3);
    EXPECT_STREQ(manager->GetScreenPage(3)->record.name, "MUMAIN");

    manager->UnloadPage(3);  // hides it first
    // Checked before Settle: the page is hidden and the view detached at once, while the screen
    // itself is only expected to be gone after the tasks have run.
    EXPECT_EQ(manager->ShownLayer(), 0);
    EXPECT_EQ(manager->View()->Attached(), nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(manager->Screen(3), nullptr);
    EXPECT_EQ(manager->PageCount(), 5);
    manager->LoadPage("GUI\\EXTRA", 9);  // the freed slot
    ASSERT_TRUE(Settle());
    EXPECT_NE(manager->Screen(9), nullptr);
}

TEST_F(GuiPageManagerTest, MissingLayersAndFilesDoNothingHarmful) {
    manager->ShowPage(4);
    manager->HidePage(4);
    manager->PollPageInput(4);
    manager->ScreenGoBack(4);
    manager->SetScreenItem(4, 1);
    manager->DeselectScreenItems(4);
    manager->UnloadPage(4);
    EXPECT_FALSE(manager->SelectScreenPage(4, "FRONT"));
    EXPECT_EQ(manager->GetScreenPage(4), nullptr);
    EXPECT_EQ(manager->GetScreenHistoryDepth(4), 0);
    EXPECT_EQ(manager->ShownLayer(), 0);
    // A file that isn't there still yields a screen on the layer, with no pages and text file -1,
    // so a screen that exists is no proof that its page was read. It has to be unloaded like any
    // other.
    manager->LoadPage("GUI\\MISSING", 4);
    ASSERT_TRUE(Settle());
    ASSERT_NE(manager->Screen(4), nullptr);
    EXPECT_EQ(manager->Screen(4)->PageCount(), 0);
    EXPECT_EQ(manager->TextFileOf(4), -1);
    manager->UnloadPage(4);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(manager->Screen(4), nullptr);
}

// A page file that leaves its screen blank says so in one line naming the file and the reason.
TEST_F(GuiPageManagerTest, APageLeftBlankSaysWhichFileAndWhy) {
    struct Case {
        const char* page;
        void (*damage)(std::string& mec);
        const char* line;  // null: the page loads, and nothing is said
    };
    // The damages are, in order: none, the tag changed to "RMDX", its first letter turned from 'R'
    // to 'r' by flipping one bit, the file's first byte inverted, and the file cut off two bytes
    // into the tag. For the cut file only the file name is looked for, not the wording of the
    // reason.
    const Case cases[] = {
        {"LANGUAGE", nullptr, nullptr},
        {"LANGUAGE", [](std::string& m) { m[m.find("RMDL") + 3] = 'X'; },
         "GUI\\LANGUAGE.MEC: no \"RMDL\" chunk in it (a damaged tag is skipped as unknown), the page stays blank"},
        {"FRONT", [](std::string& m) { m[m.find("RMDL")] ^= 0x20; },
         "GUI\\FRONT.MEC: no \"RMDL\" chunk in it (a damaged tag is skipped as unknown), the page stays blank"},
        {"FRONT", [](std::string& m) { m[0] ^= 0xFF; }, "GUI\\FRONT.MEC does not open"},
        {"FRONT", [](std::string& m) { m.resize(m.find("RMDL") + 2); }, "FRONT.MEC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.line ? c.line : " whole"));
        // The page is written anew each time, because FRONT comes up in three cases and each
        // damage must start from a whole file.
        WritePage(c.page);
        const std::string path = "TERRITORY/AMERICAS/GUI/" + std::string(c.page) + ".MEC";
        std::string mec = folder.Read(path);
        if (c.damage) c.damage(mec);
        folder.Write(path, mec);
        // Cleared just before the load, so the text compared below comes from this case alone.
        platform::headless::ClearDebugLog();
        manager->LoadPage(("GUI\\" + std::string(c.page)).c_str(), 4);
        ASSERT_TRUE(Settle());
        const std::string said = platform::headless::DebugLog();
        ASSERT_NE(manager->Screen(4), nullptr);
        EXPECT_EQ(manager->Screen(4)->PageCount() == 0, c.line != nullptr);
        if (c.line) {
            EXPECT_NE(said.find(c.line), std::string::npos) << said;
            // One line of the manager's (the chunk layer may add its own beneath it).
            size_t lines = 0;
            // Each search starts one past the last hit, so this counts how often the manager's
            // prefix appears.
            for (size_t at = said.find("GuiPageManager:"); at != std::string::npos; at = said.find("GuiPageManager:", at + 1)) ++lines;
            EXPECT_EQ(lines, 1u) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        // Layer 4 is used by every case and a held layer refuses a new page, so it must be free
        // before the next round.
        manager->UnloadPage(4);
        ASSERT_TRUE(Settle());
    }
}

TEST_F(GuiPageManagerTest, TextsReloadOncePerLanguage) {
    manager->LoadPage("GUI\\FRONT", 1);
    manager->LoadPage("GUI\\PAUSE", 2);
    ASSERT_TRUE(Settle());
    manager->ShowPage(2);
    const int32_t before = manager->TextFileOf(2);
    // The first reload gives the layer a new text file number, and the shown text file has to
    // follow it. The second call finds nothing to do and leaves the number as it is.
    manager->ReloadTexts();
    ASSERT_TRUE(Settle());
    const int32_t after = manager->TextFileOf(2);
    EXPECT_NE(after, before);
    EXPECT_EQ(manager->GetShownTextFile(), after);
    manager->ReloadTexts();
    EXPECT_EQ(manager->TextFileOf(2), after);
}

TEST_F(GuiPageManagerTest, FacesAndTheDirectorReachTheManager) {
    EXPECT_EQ(GetDirectorScreens(), manager);
    // FaceFor fills this in, and it is passed as the first argument to each function of the face.
    RootObject* service;
    const GuiPagesFace* pages = FaceFor<GuiPagesFace>(S::GuiPageManager, &service);
    ASSERT_NE(pages, nullptr);
    pages->loadPage(service, "GUI\\FRONT", 3);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(pages->pagesReady(service));
    frontend_faces::Call(S::GuiPageManager, &GuiPageDisplayFace::showPage, 3);
    EXPECT_EQ(manager->ShownLayer(), 3);
    GetDirectorScreens()->GoToScreen(3, "SECOND");
    EXPECT_STREQ(GetDirectorScreens()->CurrentScreen(3), "SECOND");
    frontend_faces::Call(S::GuiPageManager, &GuiPageControlFace::screenGoBack, 3);
    // The move made through the director is undone through the control face, so both work on one
    // page history.
    EXPECT_STREQ(GetDirectorScreens()->CurrentScreen(3), "FRONT");
    pages->unloadPage(service, 3);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(manager->PageCount(), 0);
}

}  // namespace
