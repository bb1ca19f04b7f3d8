/*
 * Drives the player's viewport service through a fake car, walker, input and stream focus, and
 * checks what happens to the thrill camera, the overlay and the display's load mode. Commands
 * travel as text over the message bus, while held input is picked up when a test calls Update or
 * OnFrame. The thrill camera sits at camera level 2 of the world session, so the tests read that
 * level and the shared log to see who is in control. The fixture builds its services in a fixed
 * order and takes them down in its destructor, because service slots and implementation switches
 * outlive a single test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cameras/CameraView.h"
#include "cameras/TargetCameras.h"
#include "cameras/kit/CameraSubjectKit.h"
#include "core/Factory.h"
#include "core/ImplementationSwitch.h"
#include "core/MessageBus.h"
#include "kit/TempFolder.h"
#include "render/DisplayDevice.h"
#include "render/kit/HeadlessDisplay.h"
#include "session/PlayerViewports.h"
#include "session/ViewportService.h"
#include "session/WorldSession.h"
#include "session/kit/ViewKit.h"

namespace {

using viewkit::KitPlayerHook;
using viewkit::LoggedCamera;

// The log line written for one flash. Tests count it to learn how many camera cuts were covered.
const char kFlash[] = "OverlayTaskList.flash 1 1 1 1 0.5 0 1";

// Switches LC_NUMERIC to a locale whose decimal point is a comma for its lifetime: an installed
// one, else one built with localedef into a temporary folder. Active() is false when neither
// is possible.
class CommaLocale {
public:
    CommaLocale() {
        // A null name only asks for the current locale. The answer is copied into a string because
        // a later setlocale call may overwrite the returned buffer.
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"})
            if (Try(name)) return;
        // Reached only when no installed locale fits. Both statics make localedef run at most once
        // per process, and the folder stays until the program ends, so later instances can load
        // from it again.
        static TempFolder folder;
        static const bool built =
            std::system(("localedef -i de_DE -f UTF-8 " + folder.At("de_DE.UTF-8") + " >/dev/null 2>&1").c_str()) == 0;
        if (!built) return;
        // LOCPATH tells the C library where to look for compiled locales, so it must be set before
        // the next Try. It is removed again if that attempt fails.
        setenv("LOCPATH", folder.Path().c_str(), 1);
        if (Try("de_DE.UTF-8")) return;
        unsetenv("LOCPATH");
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        unsetenv("LOCPATH");
    }
    bool Active() const { return active_; }

private:
    // An accepted name is not enough: 0.5 is printed and must come out as "0,5". On any other
    // result the saved locale is put back, so a failed attempt leaves nothing changed.
    bool Try(const char* name) {
        if (!std::setlocale(LC_NUMERIC, name)) return false;
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 0.5);
        active_ = std::string(text) == "0,5";
        if (!active_) std::setlocale(LC_NUMERIC, saved_.c_str());
        return active_;
    }
    std::string saved_;
    bool active_ = false;
};

class PlayerViewportsTest : public testing::Test {
protected:
    // Order matters: the display and both switches are set before the services are created, and
    // the player is attached to the session before the viewports are created. The player starts in
    // the car because a thrill camera does not start on foot.
    PlayerViewportsTest() : look(ObjectId::LookControlScheme), thrill(ObjectId::ThrillCameraControlScheme) {
        // These two lens settings feed the expected values of the pressure cases, such as blur 0.5
        // x pressure 0.5 = 0.25.
        lens.slowMotion = 1;
        lens.blur = 0.5f;
        device = display.Start();
        ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
        ImplementationSwitch::Select(GetViewportSwitchSlot(), 1);
        overlay = CreateService<ViewportService>(ServiceId::ViewportService);
        session = CreateService<WorldSession>(ServiceId::WorldSession);
        session->Start();
        // After Start, which refreshes the real scheduler's proximity through this slot.
        ServiceTable::Set(ServiceId::StreamScheduler, &focus);
        focus.present = true;
        context.character = &walker;
        EnterCar();
        player.context = &context;
        player.subject = &walker;
        session->AttachPlayer(&player);
        viewports = CreateService<PlayerViewports>(ServiceId::PlayerViewportService);
        if (viewports) viewports->Init(0, false);
    }
    // Viewports go first, while the session and display still exist. The focus is a member of the
    // fixture, so its slot is cleared instead of destroyed. The global switch returns to 0 because
    // a test may have left another play mode selected.
    ~PlayerViewportsTest() override {
        ServiceTable::Destroy(ServiceId::PlayerViewportService);
        session->DetachPlayer();
        ServiceTable::Clear(ServiceId::StreamScheduler);
        ServiceTable::Destroy(ServiceId::WorldSession);
        ServiceTable::Destroy(ServiceId::ViewportService);
        display.Stop();
        ImplementationSwitch::Select(GetGlobalSwitchId(), 0);
    }
    void EnterCar() {
        context.vehicle = &car;
        context.inVehicle = true;
    }
    void WalkAway() {
        context.vehicle = nullptr;
        context.inVehicle = false;
    }
    void Post(const std::string& text) { ServiceTable::Get<MessageBus>(ServiceId::MessageBus)->Post(text.c_str()); }

    // Members are built in declaration order: n comes before player, which takes a pointer to its
    // log, and scene and models come before car, which uses both. Keep that order when adding
    // members.
    viewkit::SessionNeighbours n;
    LentCameraScheme look;
    LentCameraScheme thrill;
    KitLensSettings lens;
    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
    ViewportService* overlay = nullptr;
    WorldSession* session = nullptr;
    KitFocus focus;
    CameraScene scene;
    KitCameraModels models;
    KitCameraVehicle car{models.Add(7, KitCarPoints()), &scene, Vec4(10, 0, 10, 1)};
    KitCharacter walker{Vec4(10, 0, 12, 1)};
    KitControlContext context;
    KitPlayerHook player{&n.log};
    PlayerViewports* viewports = nullptr;
};

// Each argument is tried under the default locale and then under one with a decimal comma, and
// both runs must agree. For "+0.25" the time target is 1 - 0.8 x 0.25 = 0.8 and the blur 0.5 x
// 0.25 = 0.125.
TEST_F(PlayerViewportsTest, ThrillcamArgumentsStartOrStopInAnyLocale) {
    ASSERT_NE(viewports, nullptr);
    struct Case {
        const char* argument;
        bool running;
        float time, blur;  // the lens camera's targets when running
    };
    const Case cases[] = {
        {"0.5", true, 0.6f, 0.25f},  // pressure 0.5 with pressure slow motion: 1 - 0.8 p, blur level x p
        {"0.5 2", true, 0.5f, 2.0f}, // fixed time scale and blur
        {" 0.5\t2", true, 0.5f, 2.0f},
        {"+0.25", true, 0.8f, 0.125f},
        {"", false, 0, 0},
        {"fast", false, 0, 0},
        {"0", false, 0, 0},
        {"0,5", false, 0, 0},  // "%f" reads 0 and stops at the comma: value 0 stops
    };
    auto run = [&](const char* locale) {
        for (const Case& c : cases) {
            // A bare command stops the camera, so a case that expects no camera can't pass or fail
            // on what the previous case left running.
            Post("thrillcam");
            Post(std::string("thrillcam ") + c.argument);
            EXPECT_EQ(viewports->ThrillRunning(), c.running) << locale << " '" << c.argument << "'";
            if (!c.running || !viewports->ThrillCamera()) continue;
            EXPECT_FLOAT_EQ(viewports->ThrillCamera()->targetTime, c.time) << locale << " " << c.argument;
            EXPECT_FLOAT_EQ(viewports->ThrillCamera()->targetBlur, c.blur) << locale << " " << c.argument;
            EXPECT_TRUE(session->IsCameraLevelInControl(2));
        }
    };
    run("C");
    // Created after the first run, so the skip below gives up only the comma half when no such
    // locale can be made.
    CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no comma-decimal locale could be made";
    run("comma");
}

// The expected values are the same in either locale, so the test needs no check that the comma
// locale is active. In "-1.5e1 .25x" the numbers are -15 and 0.25 and reading ends at the x; in
// "0,5" the comma ends it after a single 0.
TEST_F(PlayerViewportsTest, ParsingReadsNumbersAsTheCLocaleWrites) {
    struct Case {
        const char* text;
        int count;
        float first, second;
    };
    CommaLocale comma;
    for (const Case& c : {Case{"0.5", 1, 0.5f, 0}, Case{"0.5 2", 2, 0.5f, 2.0f}, Case{"-1.5e1 .25x", 2, -15.0f, 0.25f},
                          Case{"", 0, 0, 0}, Case{"  ", 0, 0, 0}, Case{"x 1", 0, 0, 0}, Case{"3 y", 1, 3.0f, 0},
                          Case{"0,5", 1, 0.0f, 0}, Case{"--1", 0, 0, 0}}) {
        float first = 0, second = 0;
        EXPECT_EQ(ParseThrillArguments(c.text, &first, &second), c.count) << c.text;
        // Outputs are compared only as far as the count says they were read.
        if (c.count >= 1) {
            EXPECT_FLOAT_EQ(first, c.first) << c.text;
        }
        if (c.count == 2) {
            EXPECT_FLOAT_EQ(second, c.second) << c.text;
        }
    }
    EXPECT_EQ(ParseThrillArguments(nullptr, nullptr, nullptr), 0);
}

// Without a vehicle the command leaves level 2 unset and causes no flash.
TEST_F(PlayerViewportsTest, OnFootThrillcamStartsNothing) {
    WalkAway();
    Post("thrillcam 0.5");
    EXPECT_FALSE(viewports->ThrillRunning());
    EXPECT_FALSE(session->IsCameraLevelSet(2));
    EXPECT_EQ(n.log.Count(kFlash), 0);
}

TEST_F(PlayerViewportsTest, CutsFlashOnlyWhileThePlayerCameraIsInControl) {
    n.log.Clear();
    Post("thrillcam 0.5");
    Post("thrillcam");
    EXPECT_EQ(n.log.Count(kFlash), 2) << "start and stop";
    // Level 3 outranks the thrill camera's level 2. The thrill camera still starts and stops below
    // it, but the picture doesn't cut, so no flash may be logged.
    session->SetCameraLevel(3, new LoggedCamera("scripted", &n.log));
    n.log.Clear();
    Post("thrillcam 0.5");
    EXPECT_TRUE(viewports->ThrillRunning());
    Post("thrillcam");
    EXPECT_FALSE(viewports->ThrillRunning());
    EXPECT_EQ(n.log.Count(kFlash), 0);
    for (bool keepOthers : n.flashes) EXPECT_FALSE(keepOthers);
}

TEST_F(PlayerViewportsTest, SuspendVisualsFalseHidesTheViewAndTheMessageOverlay) {
    struct Case {
        const char* text;
        bool shown;
    };
    // Only the exact lower-case word "false" hides; "FALSE" and a missing argument both show. A
    // hiding case precedes each showing one, so a command that did nothing would be noticed.
    for (const Case& c : {Case{"suspendvisuals false", false}, Case{"suspendvisuals true", true},
                          Case{"suspendvisuals false", false}, Case{"suspendvisuals FALSE", true},
                          Case{"suspendvisuals false", false}, Case{"suspendvisuals", true}}) {
        Post(c.text);
        EXPECT_EQ(viewports->View()->GetFrameListener() != nullptr, c.shown) << c.text;
        EXPECT_EQ(overlay->Suspended(0), !c.shown) << c.text;
    }
    // The last case left everything shown, so the two checks below see a real change made by
    // SetEnabled.
    viewports->SetEnabled(false);
    EXPECT_EQ(viewports->View()->GetFrameListener(), nullptr);
    EXPECT_TRUE(overlay->Suspended(0));
}

TEST_F(PlayerViewportsTest, TheFourthFrameEndsSynchronousLoading) {
    ASSERT_NE(device, nullptr);
    const int32_t loading = device->LoadMode();
    // With a load mode of 0 from the start, the loop below could not tell the first three frames
    // from the later ones.
    ASSERT_NE(loading, 0);
    EXPECT_FALSE(device->PresentingEnabled()) << "load mode 4 at creation";
    // Frames 1 to 3 keep the load mode and frame 4 sets it to 0. Two more frames run to show that
    // the mode stays 0 and the start counter stops at 4.
    for (int frame = 1; frame <= 6; ++frame) {
        viewports->OnFrame(viewports->View());
        EXPECT_EQ(device->LoadMode(), frame < 4 ? loading : 0) << "frame " << frame;
    }
    EXPECT_EQ(viewports->StartFrames(), 4);
}

// The camera is started by message while action 21 reads 0, meaning released. With the menu open a
// frame ignores that and the camera survives; the first frame after the menu closes reads it and
// stops the camera. Entering the menu also resets the view's fade.
TEST_F(PlayerViewportsTest, WhileTheMenuIsOpenTheThrillActionIsNotRead) {
    Post("thrillcam 0.5");
    SetKitInput(21, 0.0f);
    viewports->View()->SetFadeAmount(0.7f);
    Post("ingamemenu_enter");
    EXPECT_FLOAT_EQ(viewports->View()->FadeAmount(), 0.0f);
    viewports->OnFrame(viewports->View());
    EXPECT_TRUE(viewports->ThrillRunning());
    Post("ingamemenu_leave");
    viewports->OnFrame(viewports->View());
    EXPECT_FALSE(viewports->ThrillRunning()) << "released action stops it";
}

TEST_F(PlayerViewportsTest, HeldPressureSteersTheRunningThrillCamera) {
    SetKitInput(21, 0.5f);
    viewports->Update();
    ASSERT_TRUE(viewports->ThrillRunning());
    // Full pressure on the running camera gives 1 - 0.8 x 1 = 0.2, so the target follows the input
    // without a restart.
    SetKitInput(21, 1.0f);
    viewports->OnFrame(viewports->View());
    EXPECT_FLOAT_EQ(viewports->ThrillCamera()->targetTime, 0.2f);
}

TEST_F(PlayerViewportsTest, MoreThan160FromTheFocusStopsTheThrillCamera) {
    Post("thrillcam 0.5");
    // The focus starts on the car's own spot, x 10 and z 10. Moving it to x 400 puts it 390 away,
    // beyond the 160 limit.
    focus.x = 10;
    focus.z = 10;
    viewports->Update();
    EXPECT_TRUE(viewports->ThrillRunning());
    focus.x = 400;
    viewports->Update();
    EXPECT_FALSE(viewports->ThrillRunning());
    EXPECT_FALSE(session->IsCameraLevelSet(2));
}

TEST_F(PlayerViewportsTest, TheHeldActionStartsItOnlyInLivePlayInAVehicle) {
    struct Case {
        uint32_t playMode;
        bool inVehicle;
        float action;
        bool starts;
    };
    for (const Case& c : {Case{0, true, 0.7f, true}, Case{2, true, 0.7f, false}, Case{1, true, 0.7f, false},
                          Case{0, false, 0.7f, false}, Case{0, true, 0.0f, false}}) {
        // Stops the camera the previous case may have started, before the play mode changes.
        Post("thrillcam");
        ImplementationSwitch::Select(GetGlobalSwitchId(), c.playMode);
        if (c.inVehicle)
            EnterCar();
        else
            WalkAway();
        SetKitInput(21, c.action);
        viewports->Update();
        EXPECT_EQ(viewports->ThrillRunning(), c.starts) << c.playMode << " " << c.inVehicle << " " << c.action;
    }
}

// When a script takes over level 2, the viewports must forget their camera without clearing the
// level. The player's list of gone handlers is then empty, and a later stop command leaves the
// script's camera in place.
TEST_F(PlayerViewportsTest, AThrillCameraReplacedByAScriptIsLetGoWithoutBeingTouched) {
    Post("thrillcam 0.5");
    ASSERT_TRUE(viewports->ThrillRunning());
    LoggedCamera* scripted = new LoggedCamera("scripted", &n.log);
    session->SetCameraLevel(2, scripted);
    viewports->Update();
    viewports->OnFrame(viewports->View());
    EXPECT_FALSE(viewports->ThrillRunning());
    EXPECT_TRUE(player.gone.empty());
    Post("thrillcam");
    EXPECT_EQ(session->GetCameraLevel(1)->Override(), scripted) << "the script's camera stays";
}

TEST_F(PlayerViewportsTest, TheSubjectGoingAwayStopsTheThrillCamera) {
    Post("thrillcam 0.5 1");
    ASSERT_TRUE(viewports->ThrillRunning());
    // A running thrill camera holds one registration with the player, which is how it hears that
    // its subject is going away. After GoAway both the camera and the registration are gone.
    ASSERT_EQ(player.gone.size(), 1u);
    player.GoAway();
    EXPECT_FALSE(viewports->ThrillRunning());
    EXPECT_TRUE(player.gone.empty());
}

}  // namespace
