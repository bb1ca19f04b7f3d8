/*
 * Checks the boot steps and the language screen by recording what they ask for and comparing it
 * with expected lists. A host that notes state changes and a bus listener that notes posted
 * commands write into one shared list, so the order between the two kinds is tested as well. The
 * fixture starts the services and the bus before each test and takes them down afterwards, while
 * each test creates and destroys the further services it needs. The language screen runs against
 * small page and text files written to a test folder, with tasks and clock advanced by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/TaskList.h"
#include "core/TextManager.h"
#include "core/kit/FileServices.h"
#include "core/kit/TextFiles.h"
#include "frontend/BootSequence.h"
#include "frontend/GuiPage.h"
#include "frontend/GuiPageManager.h"
#include "frontend/MovieStates.h"
#include "frontend/kit/MecWriter.h"
#include "platform/Clock.h"

namespace {

using S = ServiceId;

// Notes what the boot states ask of their owner.
class BootHost : public StateHost {
public:
    // The id is kept as decimal text so that it can share a list with command names: a request for
    // state 170 is noted as "170".
    void SetNext(ServiceId id) override { notes.push_back(std::to_string(int(id))); }
    void NextInList() override { notes.push_back("next"); }
    std::vector<std::string> notes;
};

// Writes into the host's list instead of its own, which is what lets a test see that "bootup_over"
// is posted before "next" is asked for. The host pointer must be set before subscribing, as a
// message is noted through it unchecked.
class BootPosts : public MessageListener {
public:
    void OnMessage(const char* command, const char*) override { host->notes.push_back(command); }
    BootHost* host = nullptr;
};

class BootSequenceTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        StartMessageBus();
        posts.host = &host;
        bus->Subscribe(&posts);
    }
    void TearDown() override {
        // Must come before the services stop, while the bus can still be reached.
        bus->Unsubscribe(&posts);
        StopServices();
        FileServicesTest::TearDown();
    }
    BootHost host;
    BootPosts posts;
};

TEST_F(BootSequenceTest, OneStepPerVisitInBootOrder) {
    auto* cue = CreateService<MovieCueState>(S::MovieCueState);
    ASSERT_NE(cue, nullptr);
    BootSequencer boot;
    boot.SetOwner(&host);
    // One row per Update: the notes expected and the movie cue type left behind. The second visit,
    // for example, asks for state 170 with cue type 0. The last two rows hold the sequencer to
    // doing nothing more once it has finished.
    struct Step {
        std::vector<std::string> notes;
        int32_t cueType;
    } steps[] = {{{}, -1},
                 {{"170"}, 0},
                 {{"170"}, 1},
                 {{"170"}, 3},
                 {{"171"}, -1},
                 {{"172"}, -1},
                 {{"bootup_over", "next"}, -1},
                 {{}, -1},
                 {{}, -1}};
    for (const Step& step : steps) {
        host.notes.clear();
        // Reset before each visit, so that -1 afterwards means this step left the cue alone and a
        // type from the previous step can't pass for a new one.
        cue->SetType(-1);
        boot.Update();
        EXPECT_EQ(host.notes, step.notes) << boot.Step();
        EXPECT_EQ(cue->Type(), step.cueType) << boot.Step();
    }
    cue->SetType(0);
    EXPECT_STREQ(cue->Name(), "FMV\\NVIDIA.XMV");
    ServiceTable::Destroy(S::MovieCueState);
}

TEST_F(BootSequenceTest, RegionPagesAndLanguageCommands) {
    // Regions outside 0 to 3, here 7 and -1, get the same page as region 3.
    struct Case {
        int32_t region;
        const char* page;
    } regions[] = {{0, "Lang_US"}, {1, "Lang_EU"}, {2, "Lang_AS"}, {3, "Lang_JP"}, {7, "Lang_JP"}, {-1, "Lang_JP"}};
    for (const Case& c : regions) EXPECT_STREQ(LanguageSelectState::RegionPage(c.region), c.page) << c.region;
    // The codes don't follow the order of the list (Portuguese is 9, Taiwanese 7). A command that
    // names no known language, "exitmenu" included, gives -1.
    struct Command {
        const char* command;
        int32_t code;
    } commands[] = {{"lang_eng", 0}, {"lang_fre", 1}, {"lang_ger", 2}, {"lang_spa", 3}, {"lang_ita", 4}, {"lang_por", 9},
                    {"lang_jap", 5}, {"lang_chi", 6}, {"lang_kor", 8}, {"lang_tai", 7}, {"lang_xyz", -1}, {"exitmenu", -1}};
    for (const Command& c : commands) EXPECT_EQ(LanguageSelectState::LanguageOf(c.command), c.code) << c.command;
}

TEST_F(BootSequenceTest, LanguageScreenKeepsDisallowedChoicesAndReloadsOnlyOnChange) {
    auto* tasks = CreateService<TaskList>(S::TaskList);
    CreateService<TextManager>(S::TextManager);
    auto* pages = CreateService<GuiPageManager>(S::GuiPageManager);
    const char config[] = "LANGUAGE=ENG\r\nLANGUAGE=FRE\r\nAUDIO=ENG\r\n";
    // The size less one leaves out the string's terminating zero. The text languages listed are
    // English and French, which makes German the disallowed choice below.
    info->ApplyGameConfig(config, sizeof config - 1);
    ASSERT_TRUE(info->SetTextLanguage(0));
    testkit::MecWriter mec;
    // Both pages exist, so finding "Lang_US" on screen proves a choice by region and not merely
    // the only page available.
    for (const char* name : {"Lang_EU", "Lang_US"}) {
        testkit::MecPage page{.name = name};
        page.groups = {{testkit::MecItem::Button(0.1f, 0.1f)}};
        mec.pages.push_back(page);
    }
    folder.Write("TERRITORY/AMERICAS/GUI/LANGUAGE.MEC", mec.BuildFileText());
    folder.Write("TERRITORY/AMERICAS/LOCALE/ENGLISH/GUI/LANGUAGE.TXT", Utf16File(TextEntries({{u"1", u"English"}})));
    folder.Write("TERRITORY/AMERICAS/LOCALE/FRENCH/GUI/LANGUAGE.TXT", Utf16File(TextEntries({{u"1", u"Francais"}})));
    // Runs tasks until none are left and no page is pending. The limit of 200 rounds of 8 ms, 1.6
    // s of test clock, makes a stuck load fail a later check instead of hanging the test.
    auto settle = [&] {
        for (int i = 0; i < 200 && !(tasks->IsEmpty() && pages->PendingCount() == 0); ++i) {
            tasks->Run();
            platform::headless::AdvanceClockMs(8);
        }
    };
    // The order matters because the language carries over from case to case: German is refused and
    // English stays, English is chosen again without a change, and only French switches from 0 to
    // 1.
    struct Case {
        const char* choice;
        int32_t language;      // after the choice
        bool pageStays;
    } cases[] = {{"lang_ger", 0, true}, {"lang_eng", 0, false}, {"lang_fre", 1, false}};
    // Another loaded page shows whether the texts were reloaded.
    pages->LoadPage("GUI\\LANGUAGE", 1);
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const int32_t observedText = pages->TextFileOf(1);
        LanguageSelectState screen;
        screen.SetOwner(&host);
        screen.OnEnter();
        settle();
        screen.Update();
        ASSERT_EQ(screen.GetPhase(), LanguageSelectState::kChoosing);
        EXPECT_EQ(pages->ShownLayer(), LanguageSelectState::kLayer);
        EXPECT_STREQ(pages->CurrentScreen(LanguageSelectState::kLayer), "Lang_US");  // region AMERICAS
        host.notes.clear();
        const int32_t textBefore = pages->GetShownTextFile();
        bus->Post(c.choice);
        EXPECT_EQ(info->GetTextLanguage(), c.language);
        EXPECT_EQ(pages->ShownLayer() == LanguageSelectState::kLayer, c.pageStays);
        if (!c.pageStays) {
            settle();
            screen.Update();
            settle();  // the reloaded texts finish
            // Only the last note is compared, since the listener notes the posted choice in the
            // same list.
            EXPECT_EQ(host.notes.back(), "169");
            EXPECT_EQ(pages->Screen(LanguageSelectState::kLayer), nullptr);
            // The other page's text file must differ exactly when the language became French;
            // choosing English again must leave it as it was.
            EXPECT_EQ(pages->TextFileOf(1) != observedText, c.language == 1);
        } else {
            EXPECT_EQ(pages->GetShownTextFile(), textBefore);
            // A refused choice leaves the page up, so it is removed here to let the next case
            // start with an empty layer.
            pages->HidePage(LanguageSelectState::kLayer);
            pages->UnloadPage(LanguageSelectState::kLayer);
            settle();
        }
        screen.OnLeave();
    }
    ServiceTable::Destroy(S::GuiPageManager);
    ServiceTable::Destroy(S::TextManager);
    ServiceTable::Destroy(S::TaskList);
}

}  // namespace
