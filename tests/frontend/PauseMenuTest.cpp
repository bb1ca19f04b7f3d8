// The pause menu over a real HUD and display: its four steps in order and back to play, the
// map view moved, turned, zoomed and reset by the menu actions, the controller notice, and the
// choices confirmed with "pm_yes".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "HudFixture.h"
#include "core/ScalarMath.h"
#include "frontend/FrontEndContext.h"
#include "frontend/GameOptions.h"
#include "frontend/PauseMenuStates.h"
#include "frontend/ProfileAutosaveTarget.h"
#include "frontend/kit/MenuKit.h"
#include "input/ReplayBuffer.h"
#include "render/DisplayDevice.h"
#include "render/kit/HeadlessDisplay.h"

namespace {

using S = ServiceId;
using testkit::HudLayoutWriter;
using testkit::HudRecordSpec;
using testkit::MenuHostProbe;
using testkit::MenuPagesProbe;
using testkit::ScriptedMenuActions;

// Notes how many messages had been posted when the profile was saved.
class PauseSavingTarget : public ProfileAutosaveTarget {
public:
    explicit PauseSavingTarget(MessageRecorder& recorder) : recorder_(recorder) {}
    bool SaveProfileNow() override {
        savedAfter.push_back(int(recorder_.commands.size()));
        return true;
    }
    std::vector<int> savedAfter;

private:
    // Borrowed and not copied, so a save sees the number of messages posted up to that moment.
    MessageRecorder& recorder_;
};

// Tests reach the menu in two ways: through a PauseMenuState made by a host probe, which runs the
// steps in turn, or through EnterScreen, which enters the fixture's own screen alone. The page
// manager is a probe in both, and its log shows which page calls were made.
class PauseMenuTest : public HudServicesTest {
protected:
    // The display starts before the HUD is made, and the layout is loaded before Start, after
    // which radar 0 must exist. A fatal assertion here makes gtest skip the test body, which uses
    // radar 0 without a check, while TearDown still runs.
    void SetUp() override {
        HudServicesTest::SetUp();
        device = display.Start();
        ASSERT_NE(device, nullptr);
        StartMessageBus();
        pages = new MenuPagesProbe();
        ServiceTable::Set(S::GuiPageManager, pages);
        CreateService<FrontEndContext>(S::FrontEndContext);
        hud = CreateService<HudManager>(S::HudManager);
        LoadLayout(*hud, HudLayoutWriter().Add(HudRecordSpec::Image(15, 0.6f, 0.6f, 128, 96)).Bytes());
        hud->Start();
        ASSERT_NE(hud->GetRadar(0), nullptr);
        hud->ShowRadar(true);
        hud->SetVisible(true);
    }
    // The services go before the display stops. The test that runs without a HUD has already
    // destroyed it, so the first call has to cope with an empty entry.
    void TearDown() override {
        ServiceTable::Destroy(S::HudManager);
        ServiceTable::Destroy(S::FrontEndContext);
        ServiceTable::Destroy(S::GuiPageManager);
        Drain();
        display.Stop();
        HudServicesTest::TearDown();
    }
    // A pause screen entered on its own, its owner the probe.
    PauseScreenState* EnterScreen() {
        // Owner and radar index are set before OnEnter. A request to go on ends up in the owner
        // probe as a count of advances, so no other step is entered.
        screen.SetOwner(&owner);
        screen.SetRadarIndex(0);
        screen.OnEnter();
        return &screen;
    }
    // The values are static and stay as set over any number of updates, so an action is held down
    // until the test writes 0.
    static void Set(int action, float value) { ScriptedMenuActions::value[action] = value; }
    float State(const char* query) {
        return float(GetFrontEndContext()->SendQueryWithState(7, query));
    }

    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
    MenuPagesProbe* pages = nullptr;
    HudManager* hud = nullptr;
    ScriptedMenuActions actions;
    MenuHostProbe owner;
    // Declared after the owner, and so destroyed before the probe whose address it was given.
    PauseScreenState screen;
};

TEST_F(PauseMenuTest, PauseGoesHudOutOpenScreenCloseAndBackToPlay) {
    MenuHostProbe session;
    auto* pause = static_cast<PauseMenuState*>(session.CreateState(S::PauseMenuState));
    ASSERT_NE(pause, nullptr);
    pause->OnEnter();
    EXPECT_EQ(recorder.Count("ingamemenu_enter"), 1);
    EXPECT_EQ(pause->CurrentId(), S::PauseHudOutState);
    EXPECT_FALSE(hud->GetRadar(0)->Attached());
    // A frame is drawn before the menu updates because drawn frames finish the captures of the
    // first step; without them that step ends at its wait limit, as the next test shows.
    auto tick = [&] {
        device->DrawFrame();
        pause->Update();
        pause->CheckTransition();
    };
    // The captures are taken two frames after the request.
    int ticks = 0;
    while (pause->CurrentId() == S::PauseHudOutState && ticks < 50) tick(), ++ticks;
    EXPECT_LE(ticks, 3);
    ASSERT_EQ(pause->CurrentId(), S::PauseOpenState);
    EXPECT_FALSE(hud->Visible());
    EXPECT_TRUE(hud->GetRadar(0)->Attached());
    EXPECT_TRUE(hud->MapOpening());
    // 32 ticks of growing, then ten zoom steps: the pause page after 42.
    for (ticks = 0; pause->CurrentId() == S::PauseOpenState && ticks < 100; ++ticks) tick();
    EXPECT_EQ(ticks, 42);
    ASSERT_EQ(pause->CurrentId(), S::PauseScreenState);
    EXPECT_TRUE(hud->MapOpen());
    HudMapState open;
    open.flags = HudMapState::kAll;
    hud->GetRadar(0)->GetState(&open);
    EXPECT_FLOAT_EQ(open.width, 1.0f);
    EXPECT_FLOAT_EQ(open.further[1], 1.0f);  // mode 1: the second value took the zoom
    // The whole log is compared, so a page shown twice, or selected before it was shown, would
    // fail here.
    EXPECT_EQ(pages->log, (std::vector<std::string>{"show 2", "select 2 MAIN"}));

    // Both requests arrive before the next transition check, which must still lead to the close
    // step and not past it.
    bus->Post("exitMenu");
    bus->Post("Play");  // once only
    tick();
    ASSERT_EQ(pause->CurrentId(), S::PauseCloseState);
    EXPECT_EQ(pages->log.back(), "hide 2");
    // The menu does not switch to play itself: it asks its host, and the probe notes the id. The
    // tick that entered the close step is not counted, so closing takes 42 ticks as opening did.
    for (ticks = 0; session.selected.empty() && ticks < 100; ++ticks) tick();
    EXPECT_EQ(ticks, 42);
    EXPECT_EQ(session.selected, (std::vector<int>{int(S::PlayInputState)}));
    // Closed: the corner radar and the HUD are back.
    EXPECT_FALSE(hud->MapOpening());
    EXPECT_TRUE(hud->Visible());
    HudMapState corner;
    corner.flags = HudMapState::kAll;
    hud->GetRadar(0)->GetState(&corner);
    EXPECT_FLOAT_EQ(corner.x, 0.6f);
    EXPECT_FLOAT_EQ(corner.layerAlpha, 0.6f);
    pause->OnLeave();
    EXPECT_EQ(recorder.Count("ingamemenu_leave"), 1);
    EXPECT_EQ(pause->Machine().ChildCount(), 0);
    // Leaving has to clear the steps' entries in the service table as well as the machine's list
    // of children.
    for (S id : {S::PauseHudOutState, S::PauseOpenState, S::PauseScreenState, S::PauseCloseState})
        EXPECT_EQ(ServiceTable::Get(id), nullptr);
    session.DestroyState(S::PauseMenuState);
}

TEST_F(PauseMenuTest, CapturesThatNeverComeHoldTheFirstStepOnlyForAWhile) {
    MenuHostProbe session;
    auto* pause = static_cast<PauseMenuState*>(session.CreateState(S::PauseMenuState));
    pause->OnEnter();
    // Starting at 1 gives one update fewer than the limit: were it 10, nine rounds would leave the
    // first step current, and the tenth update, after the loop, would move on.
    for (int i = 1; i < PauseHudOutState::kCaptureWaitLimit; ++i) {
        pause->Update();  // no frame is drawn: the captures stay pending
        pause->CheckTransition();
    }
    EXPECT_EQ(pause->CurrentId(), S::PauseHudOutState);
    pause->Update();
    pause->CheckTransition();
    EXPECT_EQ(pause->CurrentId(), S::PauseOpenState);
    pause->OnLeave();
    session.DestroyState(S::PauseMenuState);
}

TEST_F(PauseMenuTest, WithoutCapturesOrHudThePauseStillOpensAndCloses) {
    ServiceTable::Destroy(S::HudManager);
    hud = nullptr;
    MenuHostProbe session;
    auto* pause = static_cast<PauseMenuState*>(session.CreateState(S::PauseMenuState));
    pause->OnEnter();
    int ticks = 0;
    for (; session.selected.empty() && ticks < 200; ++ticks) {
        pause->Update();
        pause->CheckTransition();
        // Only the screen is told to leave; the steps before and after it have to end on their own
        // without a HUD.
        if (pause->CurrentId() == S::PauseScreenState) bus->Post("exitMenu");
    }
    // With a HUD, opening and closing take 42 ticks each, 84 in all. A count below 10 shows that
    // neither waits for a map that is not there.
    EXPECT_LT(ticks, 10);
    EXPECT_EQ(session.selected, (std::vector<int>{int(S::PlayInputState)}));
    pause->OnLeave();
    session.DestroyState(S::PauseMenuState);
}

// Action 10 raises the zoom and action 11 lowers it, each held long enough to reach the end of the
// range, 20 and 1. The menu steps depend on these ends, as they divide by 25 minus the zoom: the
// divisor stays between 5 and 24 and cannot reach 0.
TEST_F(PauseMenuTest, ZoomStaysWithinItsRangeAndRotationWrapsThroughAFullTurn) {
    PauseScreenState* s = EnterScreen();
    EXPECT_FLOAT_EQ(s->Settings().zoom, HudRadar::kCornerZoom);
    Set(10, 1.0f);
    // Compared after every update, so a zoom that ran past the upper end and fell back would fail,
    // which the check after the loop alone would miss.
    float last = s->Settings().zoom;
    for (int i = 0; i < 400; ++i) {
        s->Update();
        EXPECT_GE(s->Settings().zoom, last);
        last = s->Settings().zoom;
    }
    EXPECT_FLOAT_EQ(s->Settings().zoom, 20.0f);
    HudMapState radar;
    radar.flags = 2;
    hud->GetRadar(0)->GetState(&radar);
    EXPECT_FLOAT_EQ(radar.zoom, 20.0f);
    Set(10, 0.0f);
    Set(11, 1.0f);
    for (int i = 0; i < 600; ++i) s->Update();
    EXPECT_FLOAT_EQ(s->Settings().zoom, 1.0f);
    Set(11, 0.0f);
    // Turning right from 0 wraps below 2 pi; turning left keeps within [0, 2 pi).
    for (int turn : {17, 16}) {
        Set(turn, 1.0f);
        for (int i = 0; i < 500; ++i) {
            s->Update();
            // Action 17 lowers the heading and is held first, so it passes from 0 to just below a
            // full turn; action 16 then raises it past the same border. An assertion ends the test
            // at the first bad heading.
            ASSERT_GE(s->View().heading, 0.0f);
            ASSERT_LT(s->View().heading, kTwoPi);
        }
        Set(turn, 0.0f);
    }
    // A channel reaches its target by 0.04 a step, without overshooting.
    Set(12, 0.1f);
    s->Update();
    s->Update();
    s->Update();
    // Action 12 feeds channel 4. Its value goes 0.04, 0.08 and then 0.1, where a full third step
    // would give 0.12.
    EXPECT_FLOAT_EQ(s->Channel(4).current, 0.1f);
}

TEST_F(PauseMenuTest, MenuDirectionsStepByTheZoomAndActionNineResetsTheView) {
    PauseScreenState* s = EnterScreen();
    // The step grows with the zoom: at 5 it would be 150 / 20 = 7.5, at the upper end of 20 it is
    // 150 / 5 = 30.
    const float k = 150.0f / (25.0f - HudRadar::kCornerZoom);
    const struct {
        const char* text;
        float dx, dz;
    } cases[] = {{"txt_pm_map_up", 0.0f, k}, {"txt_pm_map_down", 0.0f, -k}, {"txt_pm_map_left", k, 0.0f},
                 {"txt_pm_map_right", -k, 0.0f}};
    for (const auto& c : cases) {
        // A copy, because the view is read again after the post. The move is complete when Post
        // returns, so no Update comes in between.
        const HudBlip before = s->View();
        bus->Post(c.text);
        EXPECT_NEAR(s->View().x - before.x, c.dx, 1e-3f) << c.text;
        EXPECT_NEAR(s->View().z - before.z, c.dz, 1e-3f) << c.text;
        EXPECT_TRUE(s->MapMovedByMenu());
    }
    HudBlip radarView{1};
    hud->GetRadar(0)->GetView(&radarView);
    EXPECT_FLOAT_EQ(radarView.x, s->View().x);
    bus->Post("txt_pm_map_leave");
    bus->Post("txt_pm_map_leave");  // only after a move
    EXPECT_EQ(std::count(pages->log.begin(), pages->log.end(), "deselect 2"), 1);
    // Turned a quarter, "up" moves along x.
    Set(16, 1.0f);
    while (s->View().heading < kHalfPi - 0.02f) s->Update();
    Set(16, 0.0f);
    // The turn runs out after the release: at 0.04 a step a full channel needs 25 updates to come
    // back to 0, so after 30 the heading stands still.
    for (int i = 0; i < 30; ++i) s->Update();
    const HudBlip turned = s->View();
    // Zoom and heading are taken from the screen, since the turn stops only near a quarter. At
    // exactly a quarter, sine 1 and cosine 0 would put the whole step on x.
    const float step = 150.0f / (25.0f - s->Settings().zoom);
    bus->Post("txt_pm_map_up");
    EXPECT_NEAR(s->View().x - turned.x, step * SinApprox(turned.heading), 1e-2f);
    EXPECT_NEAR(s->View().z - turned.z, step * CosApprox(turned.heading), 1e-2f);
    // Action 9 puts the view back as it was on entry.
    Set(9, 1.0f);
    s->Update();
    EXPECT_FLOAT_EQ(s->View().x, s->ResetView().x);
    EXPECT_FLOAT_EQ(s->View().z, s->ResetView().z);
    EXPECT_FLOAT_EQ(s->View().heading, s->ResetView().heading);
}

TEST_F(PauseMenuTest, NextMarkerJumpsOnceAndHoldsTheViewWhileHeld) {
    // This blip is added first but reached second, so the order of visits is not the order of
    // adding.
    hud->GetRadar(0)->AddBlip(HudBlip{2, 40.0f, 0.0f, 30.0f, 1.0f, 0.0f, 0});
    hud->GetRadar(0)->AddBlip(HudBlip{5, -70.0f, 0.0f, 90.0f, 1.0f, 0.0f, 1});
    PauseScreenState* s = EnterScreen();
    Set(12, 1.0f);  // a move that the held marker action overrides
    Set(18, 1.0f);
    s->Update();    // polled down: the first marker of kind 2 or 5
    EXPECT_FLOAT_EQ(s->View().x, -70.0f);
    EXPECT_FLOAT_EQ(s->View().z, 90.0f);
    // Held for 30 updates: if each counted as a new press the view would jump on, and if the hold
    // did not win, action 12 would push it away.
    for (int i = 0; i < 30; ++i) s->Update();
    EXPECT_FLOAT_EQ(s->View().x, -70.0f);
    Set(18, 0.0f);
    // The release has to be polled by an update, otherwise the next Set(18, 1.0f) would look like
    // the same press going on.
    s->Update();
    Set(12, 0.0f);
    Set(18, 1.0f);
    s->Update();  // down again: the next, the player's fixed entry
    EXPECT_FLOAT_EQ(s->View().x, 40.0f);
    EXPECT_FLOAT_EQ(s->View().z, 30.0f);
}

TEST_F(PauseMenuTest, ControllerNoticeOnceAndTheLeaveActionLeavesOnce) {
    PauseScreenState* s = EnterScreen();
    Set(1, 1.0f);
    s->Update();
    s->Update();
    EXPECT_EQ(std::count(pages->log.begin(), pages->log.end(), "goto 2 NoController"), 1);
    EXPECT_TRUE(s->ControllerMissing());
    // Releasing action 1 does not close the notice; that takes the "ctrl_insert" message.
    Set(1, 0.0f);
    Set(19, 1.0f);
    s->Update();
    EXPECT_EQ(owner.advances, 0);  // nothing moves under the notice
    bus->Post("ctrl_insert");
    EXPECT_EQ(pages->log.back(), "back 2");
    EXPECT_FALSE(s->ControllerMissing());
    bus->Post("ctrl_insert");  // without the notice: nothing
    EXPECT_EQ(std::count(pages->log.begin(), pages->log.end(), "back 2"), 1);
    // Action 19 was held down under the notice, so it is released and polled once before the press
    // that counts.
    Set(19, 0.0f);
    s->Update();
    Set(19, 1.0f);
    s->Update();
    s->Update();
    // One more request, after the press and the update that still held it; the owner must have
    // been asked once all the same.
    bus->Post("exitMenu");
    EXPECT_EQ(owner.advances, 1);
    EXPECT_TRUE(s->Leaving());
    s->OnLeave();
}

TEST_F(PauseMenuTest, ChoicesAndTheirConfirmation) {
    PauseScreenState* s = EnterScreen();
    auto* options = CreateService<GameOptions>(S::GameOptions);
    auto* replay = CreateService<ReplayBuffer>(S::ReplayBuffer);
    auto* target = new PauseSavingTarget(recorder);
    ServiceTable::Set(S::ProfileAutosaveTarget, target);
    // The recorder keeps "pm_yes" itself too, so the list is emptied before a confirmation: index
    // 0 is then "pm_yes", and a message it causes comes at 1.
    recorder.commands.clear();
    bus->Post("pm_yes");  // no choice: nothing
    EXPECT_EQ(recorder.commands, (std::vector<std::string>{"pm_yes"}));
    EXPECT_FLOAT_EQ(State("stat_pmq_title1"), 2.0f);
    EXPECT_FLOAT_EQ(State("stat_pmq_friends"), 2.0f);
    EXPECT_FLOAT_EQ(State("stat_dev"), 2.0f);

    // A title answers 2 unless the choice is one of its own. Title 1 gives 1 for "pm_enter_fd" and
    // 0 for "pm_enter_rply", title 2 gives 1 for quit and 0 for restart, title 3 gives 0 for
    // friends. A null "posted" means that the confirmation sends nothing further.
    const struct {
        const char* enter;
        int32_t choice;
        const char* posted;
        const char* stat;
        int title1, title2, title3;
    } cases[] = {{"pm_enter_fd", 1, "fd", "stat_pmq_fd", 1, 2, 2},
                 {"pm_enter_friends", 2, nullptr, nullptr, 2, 2, 0},
                 {"pm_enter_quit", 3, "frontend", "stat_pmq_quit", 2, 1, 2},
                 {"pm_enter_restart", 4, "restart", "stat_pmq_restart", 2, 0, 2},
                 {"pm_enter_rply", 5, "replay", "stat_pmq_rply", 0, 2, 2}};
    for (const auto& c : cases) {
        bus->Post(c.enter);
        EXPECT_EQ(s->GetChoice(), c.choice);
        EXPECT_FLOAT_EQ(State("stat_pmq_title1"), float(c.title1)) << c.enter;
        EXPECT_FLOAT_EQ(State("stat_pmq_title2"), float(c.title2)) << c.enter;
        EXPECT_FLOAT_EQ(State("stat_pmq_title3"), float(c.title3)) << c.enter;
        if (c.stat) {
            EXPECT_FLOAT_EQ(State(c.stat), 0.0f);
        }
        // The chosen entry's query answers 0 and another's 1. The fd query serves as the other one
        // except in the first row, where fd is itself the choice.
        EXPECT_FLOAT_EQ(State(c.choice == 1 ? "stat_pmq_quit" : "stat_pmq_fd"), 1.0f);
        recorder.commands.clear();
        bus->Post("pm_yes");
        const size_t posted = c.posted ? 2u : 1u;
        ASSERT_EQ(recorder.commands.size(), posted) << c.enter;
        if (c.posted) {
            EXPECT_EQ(recorder.commands[1], c.posted);
        }
    }
    EXPECT_TRUE(target->savedAfter.empty());  // not in free ride
    // In free ride quit saves the profile first, restart too and takes the options again.
    setup->gameMode = 80;
    // The opposite of what the replay holds, so that taking over the options shows.
    const uint8_t flipped = replay->GetOptions()->invertLook ? 0 : 1;
    options->Block().gameplay.invertLook = flipped;
    for (const char* enter : {"pm_enter_quit", "pm_enter_restart"}) {
        // Checked in the second round too, which shows that quitting saved the profile without
        // handing the new options to the replay.
        EXPECT_NE(replay->GetOptions()->invertLook, flipped);
        bus->Post(enter);
        recorder.commands.clear();
        bus->Post("pm_yes");
        ASSERT_FALSE(target->savedAfter.empty());
        EXPECT_EQ(target->savedAfter.back(), 1);  // only "pm_yes" itself went before
        ASSERT_EQ(recorder.commands.size(), 2u);
    }
    EXPECT_EQ(target->savedAfter.size(), 2u);
    EXPECT_EQ(replay->GetOptions()->invertLook, flipped);

    bus->Post("pm_dropback");
    EXPECT_EQ(pages->log.back(), "back 2");
    ServiceTable::Destroy(S::ProfileAutosaveTarget);
    ServiceTable::Destroy(S::ReplayBuffer);
    ServiceTable::Destroy(S::GameOptions);
}

TEST_F(PauseMenuTest, OptionQueriesReadTheProfile) {
    EnterScreen();
    auto* options = CreateService<GameOptions>(S::GameOptions);
    ProfileBlock& block = options->Block();
    block.vibration = 1;
    block.effectsVolume = 70;
    block.musicVolume = 40;
    block.pressureSlowMotion = 1;
    block.singlePressSlowMotion = 0;
    block.motionBlur = 0.4f;
    FrontEndContext* context = GetFrontEndContext();
    // These answers run against the stored flags: 0 for an option that is on, 1 for one that is
    // off.
    EXPECT_FLOAT_EQ(State("Stat_Vib"), 0.0f);
    EXPECT_FLOAT_EQ(State("Stat_TC_Pressure_Slomo"), 0.0f);
    EXPECT_FLOAT_EQ(State("stat_tc_single_press"), 1.0f);
    EXPECT_FLOAT_EQ(State("stat_pause_nocontroller"), 0.0f);
    EXPECT_EQ(context->SendQueryForValues("Val_Volume")[0], 70u);
    EXPECT_EQ(context->SendQueryForValues("Val_Music")[0], 40u);
    EXPECT_EQ(context->SendQueryForValues("Val_TC_MotionBlur")[0], 4u);  // 0.4 x 10.05 = 4.02
    // Changed in the block with no call to announce it, so the query has to read the profile
    // afresh.
    block.vibration = 0;
    EXPECT_FLOAT_EQ(State("Stat_Vib"), 1.0f);
    ServiceTable::Destroy(S::GameOptions);
}

}  // namespace
