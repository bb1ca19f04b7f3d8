// The in-game menu at a mission's end: which child it starts with, the mission-end menu's
// result page, its queries, choices, controller notice and the save and next-mission texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "core/kit/FileServices.h"
#include "frontend/FrontEndContext.h"
#include "frontend/InGameMenuState.h"
#include "frontend/MissionEndMenuState.h"
#include "frontend/MissionRootState.h"
#include "frontend/ProfileAutosaveTarget.h"
#include "frontend/StorySequencer.h"
#include "frontend/kit/FrontEndKit.h"
#include "frontend/kit/MenuKit.h"
#include "audio/kit/MusicServices.h"
#include "session/ViewportService.h"

namespace {

using S = ServiceId;
using testkit::MenuHostProbe;
using testkit::MenuPagesProbe;
using testkit::ScriptedMenuActions;

class InGameHudStandIn : public RootObject {};

// Notes what the mission root is asked to select.
class InGameRootProbe : public MissionRootState {
public:
    // Records the request instead of switching, so a test can see which state was chosen without
    // the level being unloaded.
    void SetNext(ServiceId id) override { selected.push_back(int(id)); }
    std::vector<int> selected;
};

class InGameSavingTarget : public ProfileAutosaveTarget {
public:
    explicit InGameSavingTarget(MessageRecorder& recorder) : recorder_(recorder) {}
    // Stores how many commands the recorder had seen at the moment of saving. That number shows
    // the order of saving and posting, which a plain call count could not.
    bool SaveProfileNow() override {
        savedAfter.push_back(int(recorder_.commands.size()));
        return true;
    }
    std::vector<int> savedAfter;

private:
    // Held by reference, so the target has to be destroyed before the fixture's recorder.
    MessageRecorder& recorder_;
};

class InGameMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = CreateService<MessageBus>(S::MessageBus);
        // The recorder subscribes before any menu does. The confirmation test relies on "bm_yes"
        // being recorded ahead of the command the menu posts in answer to it.
        bus->Subscribe(&recorder);
        pages = new MenuPagesProbe();
        ServiceTable::Set(S::GuiPageManager, pages);
        CreateService<FrontEndContext>(S::FrontEndContext);
        CreateService<ViewportService>(S::ViewportService);
        CreateService<StorySequencer>(S::StorySequencer);
        level = new musickit::FakeLevel();
        // 5 is a story mission, the starting point for tests that do not set a mission of their
        // own.
        level->gameMode = 5;
        ServiceTable::Set(S::LevelSetup, level);
        root = new InGameRootProbe();
        ServiceTable::Set(S::MissionRootState, root);
        // A HUD slot that holds something else: the menu leaves it alone.
        ServiceTable::Set(S::HudManager, new InGameHudStandIn());
        // These three child states are made as probes, so entering the menu does not run the real
        // ones; MissionEndMenuState is not replaced.
        trace.Custom(S::FrontEndState201, &testkit::CreateFlowProbe<201>);
        trace.Custom(S::FrontEndState198, &testkit::CreateFlowProbe<198>);
        trace.Custom(S::FrontEndState200, &testkit::CreateFlowProbe<200>);
        // The switch is global and outlives the fixture, so its value is kept for TearDown to put
        // back; 0 is normal play.
        switchBefore = ImplementationSwitch::Current(GetGlobalSwitchId());
        ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    }
    void TearDown() override {
        if (switchBefore != ImplementationSwitch::kNone) ImplementationSwitch::Select(GetGlobalSwitchId(), switchBefore);
        // The services go while the bus is still there, and the recorder is unsubscribed before
        // the bus is destroyed, since as a fixture member it lives longer than both.
        for (S id : {S::HudManager, S::MissionRootState, S::LevelSetup, S::StorySequencer, S::ViewportService,
                     S::FrontEndContext, S::GuiPageManager})
            ServiceTable::Destroy(id);
        bus->Unsubscribe(&recorder);
        ServiceTable::Destroy(S::MessageBus);
    }
    // The verdict is given as a bus message, which the recorder notes too; tests that compare
    // commands clear it afterwards.
    void Complete(bool complete) { bus->Post(complete ? "complete" : "fail"); }
    int32_t State(const char* query) { return GetFrontEndContext()->SendQueryWithState(7, query); }
    // end is a fixture member and is destroyed only after TearDown has removed the bus, so a test
    // that enters it must also call OnLeave itself.
    MissionEndMenuState* EnterEndMenu() {
        end.SetOwner(&owner);
        end.OnEnter();
        return &end;
    }

    testkit::ServiceTrace trace;
    MessageBus* bus = nullptr;
    MessageRecorder recorder;
    MenuPagesProbe* pages = nullptr;
    musickit::FakeLevel* level = nullptr;
    InGameRootProbe* root = nullptr;
    uint32_t switchBefore = ImplementationSwitch::kNone;
    ScriptedMenuActions actions;
    MenuHostProbe owner;
    MissionEndMenuState end;
};

TEST_F(InGameMenuTest, SavingComesFirstOnlyAfterACompletedStoryMissionInNormalPlay) {
    const struct {
        bool complete;
        int32_t base;
        uint32_t mode;
        // State 201 comes first only when three conditions meet: the mission was completed, its
        // number is a story one and the switch is 0. 31 is the last number that qualifies; 0 and
        // 32 lie just outside, and each remaining case breaks one condition.
        ServiceId first;
    } cases[] = {{true, 5, 0, S::FrontEndState201},   {true, 31, 0, S::FrontEndState201},
                 {false, 5, 0, S::MissionEndMenuState}, {true, 32, 0, S::MissionEndMenuState},
                 {true, 0, 0, S::MissionEndMenuState},  {true, 5, 1, S::MissionEndMenuState},
                 {true, 5, 2, S::MissionEndMenuState}};
    for (const auto& c : cases) {
        Complete(c.complete);
        level->gameMode = c.base;
        ImplementationSwitch::Select(GetGlobalSwitchId(), c.mode);
        MenuHostProbe gameplay;
        // A new host and menu are made per case, because the first child is chosen in OnEnter from
        // the verdict, mission and switch set just above.
        auto* menu = static_cast<InGameMenuState*>(gameplay.CreateState(S::InGameMenuState));
        ASSERT_NE(menu, nullptr);
        recorder.commands.clear();
        menu->OnEnter();
        EXPECT_EQ(menu->Machine().ChildCount(), 4);
        EXPECT_EQ(menu->CurrentId(), c.first) << c.complete << " " << c.base << " " << c.mode;
        EXPECT_EQ(recorder.Count("ingamemenu_enter"), 1);
        menu->OnLeave();
        EXPECT_EQ(recorder.Count("ingamemenu_leave"), 1);
        EXPECT_EQ(menu->Machine().ChildCount(), 0);
        for (S id : {S::FrontEndState201, S::FrontEndState198, S::FrontEndState200, S::MissionEndMenuState})
            EXPECT_EQ(ServiceTable::Get(id), nullptr);
        gameplay.DestroyState(S::InGameMenuState);
    }
}

TEST_F(InGameMenuTest, ResultPageByBaseMissionAndVerdict) {
    const struct {
        int32_t base;
        bool complete;
        // Numbers outside the story range, here 0, 40 and 80, get TARDGEnd whatever the verdict.
        // Inside it a failure gives MissFailed, and success gives MissSuccess up to 30 but
        // LMSuccess for 31.
        const char* page;
    } cases[] = {{0, true, "TARDGEnd"},     {40, true, "TARDGEnd"},    {80, false, "TARDGEnd"},
                 {31, true, "LMSuccess"},   {1, true, "MissSuccess"},  {30, true, "MissSuccess"},
                 {5, false, "MissFailed"},  {31, false, "MissFailed"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(MissionEndMenuState::ResultPage(c.base, c.complete), c.page);
        level->gameMode = c.base;
        Complete(c.complete);
        pages->log.clear();
        EnterEndMenu();
        // The whole log is compared, so the order counts: the page is shown before its result is
        // selected, and nothing else is asked of it.
        EXPECT_EQ(pages->log, (std::vector<std::string>{"show 2", std::string("select 2 ") + c.page}));
        EXPECT_EQ(ViewportService::Live()->Drawer(0), end.Drawer());
        end.OnLeave();
        EXPECT_EQ(pages->log.back(), "hide 2");
        // The drawer slot is given back on leaving; otherwise the viewport would keep pointing at
        // a menu that is no longer active.
        EXPECT_EQ(ViewportService::Live()->Drawer(0), nullptr);
    }
}

TEST_F(InGameMenuTest, QueriesByBaseMissionVerdictAndChoice) {
    EnterEndMenu();
    const struct {
        int32_t base;
        bool complete;
        // For mission, dg and tar, 0 means completed, 1 failed and 2 that the mission is of
        // another sort. A failed 76 thus answers 2, 1, 2. last is 0 for mission 31, 1 for the
        // other story mission and 2 elsewhere; msg follows the verdict except for the tar
        // missions, where it is 2.
        int32_t mission, dg, tar, last, msg;
    } cases[] = {{5, true, 0, 2, 2, 1, 0},   {5, false, 1, 2, 2, 1, 1},  {31, true, 0, 2, 2, 0, 0},
                 {40, true, 2, 0, 2, 2, 0},  {76, false, 2, 1, 2, 2, 1}, {77, true, 2, 2, 0, 2, 2},
                 {84, false, 2, 2, 1, 2, 2}, {90, true, 2, 2, 2, 2, 0}};
    // The menu was entered once, before the loop, so the answers have to follow the current
    // mission and verdict rather than values taken in OnEnter.
    for (const auto& c : cases) {
        level->gameMode = c.base;
        Complete(c.complete);
        EXPECT_EQ(State("stat_bmq_mission"), c.mission) << c.base;
        EXPECT_EQ(State("stat_bmq_dg"), c.dg) << c.base;
        EXPECT_EQ(State("stat_bmq_tar"), c.tar) << c.base;
        EXPECT_EQ(State("stat_bmq_lastmission"), c.last) << c.base;
        EXPECT_EQ(State("stat_bmq_msg"), c.msg) << c.base;
    }
    EXPECT_EQ(State("stat_bm_friends"), 2);
    EXPECT_EQ(State("stat_pause_nocontroller"), 0);
    const struct {
        const char* enter;
        int32_t choice;
        // The four titles answer 0, 1 or 2 according to the choice: for "bm_enter_quit" they are
        // 2, 1, 2 and 1, with no title at 0.
        int title1, title2, title3, title4;
        const char* stat;
    } choices[] = {{"bm_enter_restart", 1, 2, 0, 2, 2, "stat_bmq_restart"},
                   {"bm_enter_rply", 2, 0, 2, 2, 2, "stat_bmq_rply"},
                   {"bm_enter_fd", 3, 1, 2, 2, 0, "stat_bmq_fd"},
                   {"bm_enter_quit", 4, 2, 1, 2, 1, "stat_bmq_quit"},
                   {"bm_enter_friends", 5, 2, 2, 0, 2, nullptr}};
    for (const auto& c : choices) {
        bus->Post(c.enter);
        EXPECT_EQ(end.GetChoice(), c.choice);
        EXPECT_EQ(State("stat_bmq_title1"), c.title1) << c.enter;
        EXPECT_EQ(State("stat_bmq_title2"), c.title2) << c.enter;
        EXPECT_EQ(State("stat_bmq_title3"), c.title3) << c.enter;
        EXPECT_EQ(State("stat_bmq_title4"), c.title4) << c.enter;
        // The friends choice has no status query of its own to check.
        if (c.stat) {
            EXPECT_EQ(State(c.stat), 0) << c.enter;
        }
        // An option that is not chosen answers 1. Quit is asked about when restart is the choice,
        // and restart otherwise, so the query never hits the current choice.
        EXPECT_EQ(State(c.choice == 1 ? "stat_bmq_quit" : "stat_bmq_restart"), 1);
    }
    end.OnLeave();
}

TEST_F(InGameMenuTest, ConfirmationPostsTheChoiceAndFreeRideQuitSavesFirst) {
    EnterEndMenu();
    auto* target = new InGameSavingTarget(recorder);
    ServiceTable::Set(S::ProfileAutosaveTarget, target);
    recorder.commands.clear();
    bus->Post("bm_yes");
    EXPECT_EQ(recorder.commands, (std::vector<std::string>{"bm_yes"}));  // no choice: nothing
    const struct {
        const char* enter;
        const char* posted;
    } cases[] = {{"bm_enter_fd", "fd"}, {"bm_enter_quit", "frontend"}, {"bm_enter_restart", "restart"},
                 {"bm_enter_rply", "replay"}, {"bm_enter_friends", nullptr}};
    for (const auto& c : cases) {
        bus->Post(c.enter);
        // Cleared after the choice is made, so that entry 0 is "bm_yes" and entry 1, if there is
        // one, is the menu's answer. Friends has no answer and leaves a single entry.
        recorder.commands.clear();
        bus->Post("bm_yes");
        ASSERT_EQ(recorder.commands.size(), c.posted ? 2u : 1u) << c.enter;
        if (c.posted) {
            EXPECT_EQ(recorder.commands[1], c.posted);
        }
    }
    // The loop has already quit once, under mission 5, and no save was made; under mission 78 the
    // same choice does save.
    EXPECT_TRUE(target->savedAfter.empty());
    level->gameMode = 78;
    bus->Post("bm_enter_quit");
    recorder.commands.clear();
    bus->Post("bm_yes");
    // The single 1 means that only "bm_yes" had been recorded when the profile was saved, so
    // saving came before "frontend" was posted.
    EXPECT_EQ(target->savedAfter, (std::vector<int>{1}));
    EXPECT_EQ(recorder.commands.back(), "frontend");
    // TearDown does not list this service, and it refers to the recorder, so it is destroyed here.
    ServiceTable::Destroy(S::ProfileAutosaveTarget);
    end.OnLeave();
}

TEST_F(InGameMenuTest, ControllerNoticeSaveScreensAndNextMission) {
    EnterEndMenu();
    // value is static and shared between tests, so it is set back to 0 below. Two updates with the
    // controller missing open the notice once, yet both poll the page.
    ScriptedMenuActions::value[1] = 1.0f;
    end.Update();
    end.Update();
    EXPECT_EQ(std::count(pages->log.begin(), pages->log.end(), "goto 2 NoController"), 1);
    EXPECT_EQ(pages->polls, 2);
    ScriptedMenuActions::value[1] = 0.0f;
    bus->Post("ctrl_insert");
    // The second message finds no notice open and must not go back another page.
    bus->Post("ctrl_insert");
    EXPECT_EQ(std::count(pages->log.begin(), pages->log.end(), "back 2"), 1);
    EXPECT_FALSE(end.ControllerMissing());
    bus->Post("bm_dropback");
    EXPECT_EQ(pages->log.back(), "back 2");
    bus->Post("mu_savereplay");
    bus->Post("mu_saveprofile");
    EXPECT_EQ(owner.selected, (std::vector<int>{int(S::FrontEndState198), int(S::FrontEndState200)}));
    bus->Post("NextMission");
    // The next mission is requested from the mission root, not from the menu's owner, which gets
    // the two save screens.
    EXPECT_EQ(root->selected, (std::vector<int>{int(S::LevelUnloadState)}));
    end.OnLeave();
    bus->Post("NextMission");  // unsubscribed
    EXPECT_EQ(root->selected.size(), 1u);
}

}  // namespace
