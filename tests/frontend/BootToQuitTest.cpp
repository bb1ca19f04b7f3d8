// The game from boot to quit through its real menus: the boot sequencer (its logo movies fail
// and are skipped), the language screen, the boot page and the memory-unit questions of a
// player without a profile, the front end's main page, MiniCity's mission 1 driven for 300
// ticks, the pause menu's quit confirmed, the front end again and its quit. Every page is
// answered with keys on the headless keyboard through the pages' own action maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/GameBootstrap.h"
#include "app/ProcessEntry.h"
#include "audio/AudioRoot.h"
#include "cameras/PlayerControlHook.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/ControlBindingDefaults.h"
#include "core/MessageBus.h"
#include "frontend/ControlBindings.h"
#include "frontend/GameFlowState.h"
#include "frontend/GameOptions.h"
#include "frontend/GuiPage.h"
#include "frontend/GuiPageManager.h"
#include "frontend/HudManager.h"
#include "frontend/LoadingState.h"
#include "frontend/MissionRootState.h"
#include "frontend/kit/HudLayoutWriter.h"
#include "frontend/kit/MecWriter.h"
#include "frontend/kit/MissionOneGame.h"
#include "frontend/kit/MissionOneParts.h"
#include "input/ControlSchemes.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCity.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Display.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "session/WorldSession.h"
#include "session/kit/DrivableLevelTest.h"
#include "session/kit/ServiceTrace.h"
#include "vehicles/PlayerDrivingController.h"
#include "vehicles/VehicleEntityBase.h"
#include "vehicles/VehicleManager.h"
#include "world/LevelSetup.h"
#include "world/MoodSettings.h"

namespace {

using S = ServiceId;

// The walk's own action texts, in the order posted (the bus hands commands on in lower case).
class BootToQuitPosts : public MessageListener {
public:
    void OnMessage(const char* command, const char*) override {
        static const char* const kWalk[] = {"lang_eng", "bu_continue", "mu_no",    "mu_yes",      "newgame",
                                            "pm_enter_quit", "pm_yes", "frontend", "fe_quitgame", "quit"};
        for (const char* text : kWalk)
            if (command && std::string(command) == text) posted.push_back(command);
    }
    std::vector<std::string> posted;
};

struct BootToQuitRun {
    bool started = false;
    std::vector<std::string> posted;
    bool inGameplay = false;
    // The pages answered with a key, in order (stored page names keep 7 characters).
    std::vector<std::string> answered;
    bool carMade = false;
    int drivenTicks = 0;
    Vec4 carStart{0, 0, 0, 1}, carEnd{0, 0, 0, 1};
    int framesDrawn = 0, framesHudDrawn = 0, framesRadarDrawn = 0;
    bool paused = false;
    bool unloaded = false;
    bool backAtFrontEnd = false;
    bool quitRequested = false;
    bool levelLeftLoaded = false;
    std::vector<std::string> destroyed;
    std::vector<int> slotsLeft;
    std::vector<std::string> faults;
    std::string log;
};

class BootToQuitTest : public DrivableLevelTest {
protected:
    void SetUp() override {
        DrivableLevelTest::SetUp();
        testkit::WriteMissionOneFiles(folder);
        WritePages();
        testkit::MissionOneLevelLoad::folder = &folder;
    }
    void TearDown() override {
        testkit::MissionOneLevelLoad::folder = nullptr;
        DrivableLevelTest::TearDown();
    }

    // Each page a button per action the walk takes; Enter on it posts the action, Down moves
    // to the next button.
    void WritePage(const std::string& file, const std::vector<testkit::MecPage>& pages) {
        testkit::MecWriter mec;
        mec.pages = pages;
        folder.Write("TERRITORY/AMERICAS/GUI/" + file + ".MEC", mec.BuildFileText());
        folder.Write("TERRITORY/AMERICAS/LOCALE/ENGLISH/GUI/" + file + ".TXT", folder.Read(testkit::kHudTextFile));
    }
    static testkit::MecPage Page(const char* name, const std::vector<const char*>& actions) {
        testkit::MecPage page{.name = name};
        std::vector<testkit::MecItem> items;
        for (std::size_t i = 0; i < actions.size(); ++i) {
            testkit::MecItem button = testkit::MecItem::Button(0.1f, 0.1f + 0.1f * float(i)).Action(kAccept, actions[i]);
            if (i + 1 < actions.size()) button.Link(kDown, 0, int32_t(i + 1));
            if (i > 0) button.Link(kUp, 0, int32_t(i - 1));
            items.push_back(button);
        }
        page.groups = {items};
        return page;
    }
    void WritePages() {
        WritePage("LANGUAGE", {Page("Lang_EU", {"lang_eng"}), Page("Lang_US", {"lang_eng"})});
        WritePage("BOOTUP", {Page("Boot", {"bu_continue"})});
        WritePage("MUMAIN", {Page("Checking", {}), Page("NoSave", {"mu_no"}), Page("LSD1", {}), Page("LSD2", {}),
                             Page("EnterName", {}), Page("ASOffQ", {"mu_yes"})});
        WritePage("FRONT", {Page("FeMain", {"NewGame", "fe_quitgame"})});
        testkit::MecPage main = Page("MAIN", {"pm_enter_quit"});
        main.groups[0][0].Link(kAccept, 1, 1);
        WritePage("PAUSE", {main, Page("Quit", {"pm_yes"})});
    }

    static constexpr int kUp = 0, kDown = 1, kAccept = 4;

    BootToQuitRun Run(bool quitMidMission);
};

bool BootToQuitInGameplay() {
    MissionRootState* mission = MissionRootState::Live();
    GameFlowState* flow = GameFlowState::Live();
    return mission && flow && flow->CurrentId() == S::MissionRootState && mission->CurrentId() == S::GameplayState;
}

bool BootToQuitAtFrontEnd() {
    GameFlowState* flow = GameFlowState::Live();
    return flow && flow->CurrentId() == S::FrontEndState173;
}

// The page shown, "" when none.
std::string BootToQuitShownPage() {
    auto* pages = ServiceTable::Get<GuiPageManager>(S::GuiPageManager);
    if (!pages || pages->ShownLayer() == 0) return "";
    const char* name = pages->CurrentScreen(pages->ShownLayer());
    return name ? name : "";
}

uint32_t BootToQuitKey(int action) { return uint32_t(FindBindingRow(action).first.keyCode); }

BootToQuitRun BootToQuitTest::Run(bool quitMidMission) {
    BootToQuitRun run;
    std::vector<int> filledBefore;
    for (int id = 0; id < ServiceTable::kCount; ++id)
        if (ServiceTable::Get(ServiceId(id))) filledBefore.push_back(id);
    const std::size_t logAtStart = platform::headless::DebugLog().size();
    std::size_t logBeforeExit = logAtStart;
    {
        testkit::ServiceTrace trace;
        trace.Custom(S::LevelLoadState, &CreateOnHeap<testkit::MissionOneLevelLoad>);
        trace.Real<HudManager, S::HudManager>();
        trace.Real<AudioRoot, S::AudioRoot>();
        trace.Real<GameOptions, S::GameOptions>();
        trace.Real<ControlBindings, S::ControlBindings>();
        platform::headless::ResetInput();
        ProcessStart process;
        run.started = StartProcess(&process) && process.application->StartGame();
        LoadingState* root = LoadingState::Live();
        Application* app = process.application;
        const int64_t tickLength = int64_t(float(platform::PerformanceFrequency()) / GameBootstrap::kGameTickRate);
        BootToQuitPosts posts;
        MessageBus* bus = ServiceTable::Get<MessageBus>(S::MessageBus);
        if (bus) bus->Subscribe(&posts);
        auto step = [&] {
            platform::headless::AdvanceClock(tickLength);
            root->OnTimer();
            app->PresentFrame();
            if (MissionRootState* mission = MissionRootState::Live())
                run.unloaded = run.unloaded || mission->CurrentId() == S::LevelUnloadState;
        };
        // A key down for heldTicks, as long as a player's press lasts, then up: each page acts
        // once, on the press; a page shown while the key is still down does not take it.
        auto press = [&](uint32_t key, int heldTicks = 12) {
            platform::headless::PushKeyEvent(key, true);
            for (int i = 0; i < heldTicks; ++i) step();
            platform::headless::PushKeyEvent(key, false);
            step();
        };
        const uint32_t enter = BootToQuitKey(kGuiAccept), down = BootToQuitKey(kGuiDown), escape = BootToQuitKey(0);
        // Answers each page of names once per showing with Enter (Down first for downFirst)
        // until done holds.
        auto walk = [&](const std::vector<std::string>& names, const std::string& downFirst, auto done) {
            std::string last;
            for (int n = 0; n < 6000 && !done() && !app->IsQuitRequested(); ++n) {
                const std::string shown = BootToQuitShownPage();
                if (shown != last && std::find(names.begin(), names.end(), shown) != names.end()) {
                    // The page settles a few ticks before it takes keys.
                    for (int i = 0; i < 4; ++i) step();
                    if (shown == downFirst) press(down);
                    press(enter);
                    run.answered.push_back(shown);
                    last = shown;
                    continue;
                }
                if (shown != last) last = "";
                step();
            }
        };
        if (run.started && root) {
            walk({"Lang_US", "Boot", "NoSave", "ASOffQ", "FeMain"}, "", [] { return BootToQuitInGameplay(); });
            run.inGameplay = BootToQuitInGameplay();
        }
        if (run.inGameplay) {
            VehicleEntityBase* car = nullptr;
            auto* level = ServiceTable::Get<LevelSetup>(S::LevelSetup);
            for (int n = 0; n < 3000 && !car && BootToQuitInGameplay(); ++n) {
                auto* vehicles = ServiceTable::Get<VehicleManager>(S::VehicleManager);
                if (vehicles && level && vehicles->RequestModel(3, MiniCity::kCarModel)) {
                    Vec4 start;
                    level->StartPosition(&start);
                    car = vehicles->CreateVehicleAt(MiniCity::kCarModel, start, 1.5707964f, 1, 1);
                }
                if (!car) step();
            }
            run.carMade = car != nullptr;
            testkit::MissionOneSeat* seat = nullptr;
            WorldSession* session = WorldSession::Live();
            if (car && session) {
                seat = new testkit::MissionOneSeat(car);
                if (!seat->Drive()) run.faults.push_back("the player could not drive the car");
                session->AttachPlayer(seat);
                car->GetPosition(&run.carStart);
            }
            const uint32_t throttle = uint32_t(FindBindingRow(GameAction::kAccelerate).first.keyCode);
            platform::headless::PushKeyEvent(throttle, true);
            for (int n = 0; n < 300 && BootToQuitInGameplay() && seat; ++n, ++run.drivenTicks) {
                using platform::headless::CountDisplayCalls;
                using platform::headless::DisplayCall;
                const int scenesBefore = CountDisplayCalls(DisplayCall::BeginScene);
                const int unindexedBefore = CountDisplayCalls(DisplayCall::DrawPrimitive);
                step();
                HudManager* hud = HudManager::Of(ServiceTable::Get(S::HudManager));
                if (CountDisplayCalls(DisplayCall::BeginScene) == scenesBefore) continue;
                ++run.framesDrawn;
                if (hud && hud->Visible() && CountDisplayCalls(DisplayCall::DrawPrimitive) > unindexedBefore)
                    ++run.framesHudDrawn;
                if (HudRadar* radar = hud ? hud->GetRadar(0) : nullptr; radar && radar->DrawnCount() > 0)
                    ++run.framesRadarDrawn;
            }
            platform::headless::PushKeyEvent(throttle, false);
            if (car) car->GetPosition(&run.carEnd);
            if (seat && WorldSession::Live() == session) session->DetachPlayer();
            delete seat;

            if (quitMidMission) {
                // Nothing in play quits the program by a key: the signal handler's post.
                if (bus) bus->Post("quit");
                for (int n = 0; n < 4000 && !app->IsQuitRequested(); ++n) step();
            } else {
                press(escape, 3);
                for (int n = 0; n < 600 && BootToQuitShownPage() != "MAIN"; ++n) step();
                run.paused = BootToQuitShownPage() == "MAIN";
                walk({"MAIN", "Quit"}, "", [] { return !BootToQuitInGameplay() && !MissionRootState::Live(); });
                for (int n = 0; n < 4000 && !BootToQuitAtFrontEnd(); ++n) step();
                run.backAtFrontEnd = BootToQuitAtFrontEnd();
                walk({"FeMain"}, "FeMain", [] { return false; });
            }
            run.quitRequested = app->IsQuitRequested();
            logBeforeExit = platform::headless::DebugLog().size();
        }
        if (bus && ServiceTable::Get<MessageBus>(S::MessageBus) == bus) bus->Unsubscribe(&posts);
        run.posted = posts.posted;
        if (app) app->StopGame();
        run.levelLeftLoaded =
            platform::headless::DebugLog().find("did not unload before the exit", logBeforeExit) != std::string::npos;
        platform::DestroyWindow(process.window);
        StopProcess(&process);
        platform::headless::ResetInput();
        for (const std::string& line : trace.Matching("destroy ")) run.destroyed.push_back(line);
    }
    run.log = platform::headless::DebugLog().substr(std::min(logAtStart, platform::headless::DebugLog().size()));
    for (int id = 0; id < ServiceTable::kCount; ++id)
        if (std::find(filledBefore.begin(), filledBefore.end(), id) == filledBefore.end() && ServiceTable::Get(ServiceId(id)))
            run.slotsLeft.push_back(id);
    return run;
}

int BootToQuitPosition(const BootToQuitRun& run, const std::string& line) {
    auto it = std::find(run.destroyed.begin(), run.destroyed.end(), line);
    return it == run.destroyed.end() ? -1 : int(it - run.destroyed.begin());
}

TEST_F(BootToQuitTest, KeysTakeTheGameFromBootThroughMissionOneAndThePauseQuitToTheFrontEndsQuit) {
    const BootToQuitRun run = Run(false);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.inGameplay) << run.log;
    ASSERT_TRUE(run.carMade);
    EXPECT_EQ(run.drivenTicks, 300);
    const float dx = run.carEnd.x - run.carStart.x, dz = run.carEnd.z - run.carStart.z;
    EXPECT_GT(std::sqrt(dx * dx + dz * dz), 5.0f) << "the throttle key moves the car";
    EXPECT_GE(run.framesDrawn, run.drivenTicks * 9 / 10);
    EXPECT_EQ(run.framesHudDrawn, run.framesDrawn);
    EXPECT_EQ(run.framesRadarDrawn, run.framesDrawn);
    EXPECT_TRUE(run.paused) << "Escape opens the pause page";
    // Each page's key posted its button's action; the pause's quit and the front end's posted
    // theirs in turn.
    EXPECT_EQ(run.posted, (std::vector<std::string>{"lang_eng", "bu_continue", "mu_no", "mu_yes", "newgame", "pm_enter_quit",
                                                    "pm_yes", "frontend", "fe_quitgame", "quit"}));
    EXPECT_EQ(run.answered, (std::vector<std::string>{"Lang_US", "Boot", "NoSave", "ASOffQ", "FeMain", "MAIN", "Quit", "FeMain"}));
    EXPECT_TRUE(run.unloaded);
    EXPECT_TRUE(run.backAtFrontEnd);
    EXPECT_TRUE(run.quitRequested) << "\"fe_quitgame\" ends the loop";
    EXPECT_FALSE(run.levelLeftLoaded);
    EXPECT_LT(BootToQuitPosition(run, "166"), BootToQuitPosition(run, "216"));
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

TEST_F(BootToQuitTest, QuittingMidMissionUnloadsTheLevelBeforeTheServices) {
    const BootToQuitRun run = Run(true);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.inGameplay) << run.log;
    EXPECT_EQ(run.answered, (std::vector<std::string>{"Lang_US", "Boot", "NoSave", "ASOffQ", "FeMain"}));
    EXPECT_EQ(run.posted, (std::vector<std::string>{"lang_eng", "bu_continue", "mu_no", "mu_yes", "newgame", "quit"}));
    EXPECT_EQ(run.drivenTicks, 300);
    EXPECT_TRUE(run.quitRequested);
    EXPECT_FALSE(run.levelLeftLoaded);
    const int hud = BootToQuitPosition(run, "166"), audio = BootToQuitPosition(run, "141");
    const int bindings = BootToQuitPosition(run, "216"), options = BootToQuitPosition(run, "215");
    EXPECT_GE(hud, 0);
    EXPECT_GE(audio, 0);
    EXPECT_LT(hud, bindings);
    EXPECT_LT(audio, bindings);
    EXPECT_LT(hud, options);
    EXPECT_LT(audio, options);
    for (int id : run.slotsLeft) ADD_FAILURE() << "slot " << id << " left filled";
}

}  // namespace
