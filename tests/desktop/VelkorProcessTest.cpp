// The real program as its own process on the X display, on a data folder the kit program wrote:
// real key events take it through the boot's pages, the front end's "NewGame", the walk to the
// car, the drive, Escape and the pause's quit back to the front end, whose quit ends it. Each
// step waits, up to a bound, for its screen to meet the pixel criteria it is judged by (a failing
// frame is kept as a PNG), and the program ends with exit status 0 and no leak. Each key is held
// for at least two of the frames the window shows, so that a slow frame cannot swallow it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ControlBindingDefaults.h"
#include "frontend/GuiPage.h"
#include "frontend/kit/GameDataWriter.h"
#include "input/ControlSchemes.h"
#include "kit/PixelChecker.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "kit/city/WaterWriters.h"
#include "platform/desktop/Desktop.h"
#include "FrontEndCriteria.h"
#include "MesaDriver.h"
#include "MissionFrameCriteria.h"
#include "XTestDriver.h"

namespace {

using Clock = std::chrono::steady_clock;
using testkit::Frame;
using testkit::PixelChecker;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint32_t KeyOf(int action, bool second = false) {
    const ControlBindingRow& row = FindBindingRow(action);
    return uint32_t(second ? row.second.keyCode : row.first.keyCode);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class VelkorProcess : public ::testing::Test {
protected:
    void SetUp() override {
        const char* wanted = std::getenv("VELKOR_DESKTOP_TESTS");
        if (!wanted || std::strcmp(wanted, "1") != 0) GTEST_SKIP() << "VELKOR_DESKTOP_TESTS=1 runs them";
        program_ = std::getenv("VELKOR_PROGRAM") ? std::getenv("VELKOR_PROGRAM") : "";
        testdata_ = std::getenv("VELKOR_TESTDATA") ? std::getenv("VELKOR_TESTDATA") : "";
        if (program_.empty() || testdata_.empty()) GTEST_SKIP() << "VELKOR_PROGRAM and VELKOR_TESTDATA name the programs";
        if (!std::getenv("DISPLAY")) FAIL() << "no display";
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The kit program writes the folder; the program is copied into it as a user places it.
    void WriteFolder(const std::string& variant) {
        const std::string command = "'" + testdata_ + "' '" + folder_.Path() + "' --variant " + variant +
                                    " >'" + folder_.At("testdata.log") + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << ReadAll(folder_.At("testdata.log"));
        std::filesystem::copy_file(program_, folder_.At("velkor"), std::filesystem::copy_options::overwrite_existing);
    }

    // Starts "./velkor" in the folder with the extra environment entries and arguments, its output
    // in files, whose report lines can be read while it runs.
    void Start(const std::vector<std::string>& environment, const std::vector<std::string>& arguments = {}) {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(folder_.Path().c_str()) != 0) _exit(127);
            for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
            const int out = open("velkor.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("velkor.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            // No line buffering forced from outside: the program writes each report line whole and
            // flushed, and the tests read them as they come.
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("./velkor"));
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            status_ = status;
            return false;
        }
        return true;
    }
    // The program's exit status once it ended within the time (-1: still running, then killed).
    int WaitExit(int seconds) {
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end; Sleep(100))
            if (!Running()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        return -1;
    }
    std::string Err() { return ReadAll(folder_.At("velkor.err")); }

    // The window's picture out of its bars, as the 640 x 480 picture the game drew.
    Frame Picture() {
        const Frame window = x_.Capture();
        Frame picture;
        picture.width = 640;
        picture.height = 480;
        picture.pixels.assign(640u * 480u, 0);
        if (window.width <= 0 || window.height <= 0) return picture;
        const platform::desktop::PresentRect fit = platform::desktop::FitPicture(640, 480, window.width, window.height);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const int wx = std::clamp(fit.x + x * fit.width / 640, 0, window.width - 1);
                const int wy = std::clamp(fit.y + y * fit.height / 480, 0, window.height - 1);
                picture.pixels[std::size_t(y) * 640 + std::size_t(x)] =
                    window.pixels[std::size_t(wy) * std::size_t(window.width) + std::size_t(wx)];
            }
        return picture;
    }
    // Polls the picture until the judge passes on two pictures in a row (a screen that has
    // finished appearing) or the bound runs out; the last picture in *out either way.
    bool WaitFor(const std::function<bool(const Frame&)>& judge, int seconds, Frame* out) {
        int passes = 0;
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Running(); Sleep(150)) {
            *out = Picture();
            passes = judge(*out) ? passes + 1 : 0;
            if (passes >= 2) return true;
        }
        return false;
    }

    // Whether the page's line (its name) differs between the pictures.
    static bool LineDiffers(const Frame& picture, const Frame& before) {
        const testkit::PixelRect line = frontend_pixels::Scaled(testkit::GamePageLayout::kLine);
        for (int y = line.y - 8; y < line.y + line.height; ++y)
            for (int x = line.x; x < line.x + line.width; ++x) {
                const std::size_t at = std::size_t(y) * 640 + std::size_t(x);
                if (picture.pixels[at] != before.pixels[at]) return true;
            }
        return false;
    }
    // The page of a page file, its line (the page's name) unlike the page before it.
    static bool PageShows(const Frame& picture, const std::string& name, const std::string& file, const Frame* before,
                          PixelChecker* check) {
        frontend_pixels::JudgePage(*check, file);
        if (before && !before->pixels.empty())
            check->Expect("the line shows " + name + ", not the page before", LineDiffers(picture, *before));
        return check->Passed();
    }
    // Waits for the page; a failure reports its criteria on the last picture.
    Frame WaitForPage(const std::string& name, const std::string& file, const Frame* before, int seconds) {
        Frame picture;
        const bool shown = WaitFor(
            [&](const Frame& now) {
                PixelChecker check(now, "page " + name);
                return PageShows(now, name, file, before, &check);
            },
            seconds, &picture);
        if (!shown) {
            PixelChecker check(picture, "page " + name);
            PageShows(picture, name, file, before, &check);
            ADD_FAILURE() << "page " << name << " not shown within " << seconds << " s\n"
                          << check.Report() << check.KeepIfFailed() << "\n" << Err();
        }
        return picture;
    }
    // Waits for the mission's criteria from the player's camera.
    Frame WaitForMission(const std::string& name, bool driving, int seconds) {
        Frame picture;
        const auto judge = [&](const Frame& now, PixelChecker& check) {
            JudgeMissionFrame(check, driving, [](testkit::PixelRect r) { return r; });
            (void)now;
            return check.Passed();
        };
        const bool shown = WaitFor(
            [&](const Frame& now) {
                PixelChecker check(now, name);
                return judge(now, check);
            },
            seconds, &picture);
        if (!shown) {
            PixelChecker check(picture, name);
            judge(picture, check);
            ADD_FAILURE() << name << " not shown within " << seconds << " s\n"
                          << check.Report() << check.KeepIfFailed() << "\n" << Err();
        }
        return picture;
    }
    // Until heldMs have gone by and the window has shown two frames since `from` (frames counted
    // then), within a bound: a frame begun before the key went down may not see it.
    void HoldFor(int heldMs, long from) {
        const auto start = Clock::now();
        const auto end = start + std::chrono::milliseconds(heldMs);
        for (auto bound = start + std::chrono::seconds(30); Clock::now() < bound && Running(); Sleep(5)) {
            const long frames = x_.Frames();
            if (Clock::now() >= end && (from < 0 || frames >= from + 2)) return;
        }
    }
    // A key down for as long as a player's press lasts (and at least two frames), then up.
    void Press(uint32_t code, int heldMs = 400) {
        const long from = x_.Frames();
        EXPECT_TRUE(x_.Key(code, true)) << "scan code " << code << " has no key on the display";
        HoldFor(heldMs, from);
        x_.Key(code, false);
    }
    // Waits until the picture differs from `before` (a page's highlight moved), within the bound.
    bool WaitForChange(const Frame& before, int seconds) {
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Running(); Sleep(100))
            if (Picture().pixels != before.pixels) return true;
        return false;
    }
    // The front end's "fe_quitgame": Down to it (the highlight moves), Enter; the program ends.
    void QuitFromTheFrontEnd() {
        const Frame before = Picture();
        Press(KeyOf(kGuiDown));
        EXPECT_TRUE(WaitForChange(before, 30)) << "Down moved nothing on the front end";
        Press(KeyOf(kGuiAccept));
        EXPECT_EQ(WaitExit(60), 0) << "standard error:\n" << Err();
    }
    // The share of the 3D picture (the radar left out) in pure black.
    static double BlackShare(const Frame& picture) {
        std::size_t black = 0, area = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                if (x >= 448 && x < 544 && y >= 48 && y < 144) continue;  // the radar
                ++area;
                black += picture.pixels[std::size_t(y) * 640 + std::size_t(x)] == 0 ? 1 : 0;
            }
        return double(black) / double(area);
    }
    // Once Escape went: the pause page, its quit, the question's yes, then the front end's quit.
    void QuitFromThePausePage(int seconds) {
        const Frame pause = WaitForPage("MAIN", "PAUSE", nullptr, seconds);
        Press(KeyOf(kGuiAccept));
        const Frame question = WaitForPage("Quit", "PAUSE", &pause, seconds);
        Press(KeyOf(kGuiAccept));
        WaitForPage("FeMain", "FRONT", &question, 60);
        ASSERT_TRUE(Running()) << "the program ended leaving the mission\n" << Err();
        QuitFromTheFrontEnd();
    }

    // The boot's language, title, no-save and autosave pages, then the front end's "NewGame":
    // five presses of Enter, each once its page shows; then mission 1 from the player's camera.
    // dayFrame: mission 1's first frame judged by its day colours (the long play's other variants
    // wait for the player's place instead).
    void ReachMissionOne(bool dayFrame = true) {
        bool shown = false;
        for (auto end = Clock::now() + std::chrono::seconds(30); !shown && Clock::now() < end && Running(); Sleep(200))
            shown = x_.FindWindow();
        ASSERT_TRUE(shown) << "no window\n" << Err();
        Frame before;
        for (const auto& [page, file] : std::vector<std::pair<std::string, std::string>>{
                 {"Lang_US", "LANGUAGE"}, {"Boot", "BOOTUP"}, {"NoSave", "MUMAIN"}, {"ASOffQ", "MUMAIN"}, {"FeMain", "FRONT"}}) {
            Frame frame = WaitForPage(page, file, before.pixels.empty() ? nullptr : &before, 60);
            ASSERT_FALSE(HasFailure()) << "the boot stopped before page " << page;
            // A page that has only just appeared on a busy machine may not take the press yet
            // (seen once in twenty boots): one whose line is still there half a minute later
            // is pressed again.
            for (int press = 0; press < 3; ++press) {
                Press(KeyOf(kGuiAccept));
                bool left = false;
                for (auto end = Clock::now() + std::chrono::seconds(30); !left && Clock::now() < end && Running();
                     Sleep(150))
                    left = LineDiffers(Picture(), frame);
                if (left) break;
            }
            before = std::move(frame);
        }
        // Mission 1 loads; its records put the player beside his car.
        if (dayFrame) WaitForMission("mission 1 on foot", false, 120);
        ASSERT_FALSE(HasFailure());
    }

    // The child's environment: no audio device, and leak checks on with Mesa's driver kept loaded
    // (preloaded libraries are never unloaded), so its leaks keep the names the suppressions give.
    static std::vector<std::string> ChildEnvironment(const std::string& audioDrivers) {
        std::vector<std::string> environment = {"ALSOFT_DRIVERS=" + audioDrivers,
                                                "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0"};
        const std::string driver = SoftwareDriverPath();
        if (!driver.empty()) environment.push_back("LD_PRELOAD=" + driver);
        return environment;
    }

    TempFolder folder_;
    XTestDriver x_;
    std::string program_, testdata_;
    pid_t pid_ = 0;
    int status_ = 0;
};

TEST_F(VelkorProcess, PlaysMissionOneFromKeysAndQuitsWithStatusZero) {
    ASSERT_TRUE(x_.Fault().empty()) << x_.Fault();
    ASSERT_NO_FATAL_FAILURE(WriteFolder("day"));
    ASSERT_NO_FATAL_FAILURE(Start(ChildEnvironment("null")));
    const uint32_t escape = KeyOf(0);
    ASSERT_NO_FATAL_FAILURE(ReachMissionOne());
    // The walk to the driver's door on the forward key, the enter key, the throttle held until the
    // chase camera shows the car driven, the brake (the reverse key) and the leave key.
    Press(KeyOf(GameAction::kMoveX, true), 2500);
    Press(KeyOf(43), 300);
    const uint32_t throttle = KeyOf(GameAction::kAccelerate);
    EXPECT_TRUE(x_.Key(throttle, true));
    Frame driving;
    const bool drove = WaitFor(
        [&](const Frame& now) {
            PixelChecker check(now, "mission 1 driving");
            JudgeMissionFrame(check, true, [](testkit::PixelRect r) { return r; });
            return check.Passed();
        },
        30, &driving);
    x_.Key(throttle, false);
    if (!drove) {
        PixelChecker check(driving, "mission 1 driving");
        JudgeMissionFrame(check, true, [](testkit::PixelRect r) { return r; });
        ADD_FAILURE() << check.Report() << check.KeepIfFailed() << "\n" << Err();
    }
    Press(KeyOf(GameAction::kReverse), 2000);
    Press(KeyOf(GameAction::kLeaveVehicle), 400);
    ASSERT_TRUE(Running()) << "the program ended in the drive\n" << Err();

    // Escape opens the pause page, held 100 ms inside one long frame: the program, stopped across
    // the press, finds its down and its up in one input sample.
    ASSERT_EQ(kill(pid_, SIGSTOP), 0);
    x_.Key(escape, true);
    Sleep(100);
    x_.Key(escape, false);
    ASSERT_EQ(kill(pid_, SIGCONT), 0);
    QuitFromThePausePage(30);
    std::printf("frames: slowest %.0f ms apart\n", x_.SlowestFramePeriodMs());
}

// Where the program says its player is ("--report-player": a line every 12 game ticks).
struct Place {
    int tick = 0;
    float x = 0, y = 0, z = 0, facingX = 1, facingZ = 0;
    std::string state;
};

// Minutes of play from keys alone on a variant of the test city, on the fixed step
// ("--fixed-fps 10": every frame runs 100 ms of game time, however slowly a busy machine draws
// it), as a player's first drive goes: to the car and in, east along the main street beside
// its eastbound lane, stopped on the street, out and back in, on along the causeway to its end,
// out and back in there; on the day's folder then off its end into the sea, where he drowns and
// the mission fails, its restart, the walk to the car and a drive again (the in-process death
// plays drown him on every variant); then the pause and the quit. The keys are chosen from the
// place and heading the program reports every frame (the steering closes on the line, the
// speed falls as each stop nears), the program stopped meanwhile, and each is held at least two
// frames. A capture every game second: the picture is drawn (neither
// one colour nor the clear colour), no pure-black area (no kit texture is black) covers more than 0.5% of the 3D
// picture, and the ground under the player is seen in all but a few frames, never kGroundlessRun
// in a row: over land (the city's ground or the country round it) its colour (green well over
// red, blue not far over it: lit by day, by night or under a street light) covers a third of the
// lower picture's sides; on the causeway, half of the lower picture either side of its middle,
// where the causeway runs under the car (the sea shows beyond its edges).
class VelkorLongPlay : public VelkorProcess {
protected:
    // The line driven, on the street and the causeway alike: midway between the eastbound lane's
    // cars (z -2, a car 2 wide) and the pavement's walkers (z -7), 3.2 from the causeway's edge.
    static constexpr float kLineZ = -4.8f;
    // A line driven: through (x, z) on the heading (radians from +x towards +z).
    struct Line {
        float x, z, heading;
    };
    static constexpr Line kEastLine = {0.0f, kLineZ, 0.0f};
    // Under the speed the police take for speeding, in units per game second.
    static constexpr float kCruise = 13.0f;
    // The car's height over a road it rides up on something from (it stands at 0.04).
    static constexpr float kRidingUp = 0.4f;
    // The heading off east (radians) past which the car slows.
    static constexpr float kTurnedOff = 0.2f;
    // Where the car stops on the street, and at the causeway's end: short of its edge, where the
    // sea begins, by the car's length and a push (a police car that follows the player may run
    // into it as it stops, 6 units on in one run).
    static constexpr float kStreetStopX = 230.0f;
    static constexpr float kEndX = citykit::Harbour::kCausewayEnd - 12.0f;
    // A frame of 12 ticks for each place reported (every 12 ticks): the program draws no frame
    // the keys cannot act on.
    static constexpr int kFps = 10;
    // A key is held at least two frames.
    static constexpr int kHoldTicks = 2 * 120 / kFps;

    // The program on the variant's folder through the boot to mission 1, stepped, the judging on
    // once the world shows, then the walk to the car and in.
    void StartAndGetIn(const std::string& variant) {
        ASSERT_TRUE(x_.Fault().empty()) << x_.Fault();
        ASSERT_NO_FATAL_FAILURE(WriteFolder(variant));
        ASSERT_NO_FATAL_FAILURE(Start(ChildEnvironment("null"), {"--report-player", "--fixed-fps", std::to_string(kFps)}));
        ASSERT_NO_FATAL_FAILURE(ReachMissionOne(false));
        stepping_ = true;
        ASSERT_TRUE(WaitForState("on foot", 180)) << "no place of the player on foot reported\n" << Err();
        // The judging starts once the loading screen has given way to the world.
        bool shown = false;
        for (auto end = Clock::now() + std::chrono::seconds(120); !shown && Clock::now() < end && NextReport();)
            shown = BlackShare(Picture()) <= 0.005;
        ASSERT_TRUE(shown) << "the world never showed\n" << Err();
        judging_ = true;
        start_ = place_;
        playStart_ = Clock::now();
        // He faces the car's door (+z): forward until he stands at it.
        const bool atTheDoor = WalkTo(start_.z + testkit::MissionOneActors::kPlayerAside - 2.0f, 60);
        const bool seated = GetIn();
        ASSERT_TRUE(seated) << "E did not get him into his car (walked to the door: " << atTheDoor << "); last place "
                            << Describe(place_) << "\n" << Err();
    }
    // Every key up, the program running on, then the pause and out through the front end; a failed
    // run keeps every place the program reported beside its frames.
    void PauseAndQuit(const std::string& run) {
        ReleaseAll();
        Resume();
        stepping_ = false;
        ASSERT_TRUE(Running()) << "the program ended in play\n" << Err();
        Press(KeyOf(0));
        QuitFromThePausePage(60);
        if (HasFailure())
            std::filesystem::copy_file(folder_.At("velkor.out"), run + "_velkor.out",
                                       std::filesystem::copy_options::overwrite_existing);
    }

    void PlayAndJudge(const std::string& variant, bool drown) {
        ASSERT_NO_FATAL_FAILURE(StartAndGetIn(variant));
        const Place start = start_;
        const auto playStart = playStart_;
        const bool onTheStreet = DriveEast(kStreetStopX, 240);
        Stop();
        const float streetX = place_.x;
        const bool outAndIn = onTheStreet && GetOut() && GetIn();
        const bool reached = outAndIn && DriveEast(kEndX, 400);
        Stop();
        const float endX = place_.x;
        const bool outAndInAtTheEnd = reached && GetOut() && GetIn();
        ReleaseAll();
        const int routeTicks = place_.tick - start.tick;
        const std::string death = !drown            ? ""
                                  : outAndInAtTheEnd ? DrownAndPlayAgain(variant)
                                                     : "not tried: the causeway's end not reached";
        std::printf("long play (%s): %d game ticks to the causeway's end, %.0f s in all, %d frames judged (over the city's "
                    "ground %d, the country %d, the causeway %d; %d of them without its ground), darkest black share "
                    "%.3f%%, stopped on the street at x %.1f, at the causeway's end at x %.1f, furthest x %.1f, at "
                    "most %.1f off the line driven, %d ways round\n",
                    variant.c_str(), routeTicks,
                    std::chrono::duration<double>(Clock::now() - playStart).count(), judged_, over_[kCity],
                    over_[kCountry], over_[kCauseway], groundless_, darkest_ * 100.0, streetX, endX, furthestX_, widest_,
                    detours_);
        EXPECT_GE(judged_, 40) << "frames judged";
        EXPECT_GE(over_[kCity], 15) << "frames judged over the city's ground";
        EXPECT_GE(over_[kCauseway], 15) << "frames judged over the causeway";
        ExpectGroundHeld();
        if (detours_ > 0) std::printf("long play (%s): backed off at %s\n", variant.c_str(), detourAt_.c_str());
        EXPECT_TRUE(outAndIn) << "E out and back in on the street at x " << streetX << "; " << stopped_;
        EXPECT_TRUE(reached) << "the causeway's end (x " << kEndX << " of its " << citykit::Harbour::kCausewayEnd
                             << ") not reached; " << stopped_;
        EXPECT_TRUE(outAndInAtTheEnd) << "E out and back in at the causeway's end; " << stopped_;
        EXPECT_EQ(death, "") << "off the causeway's end, drowned, the mission failed and played again";
        PauseAndQuit("long_play_" + variant);
    }

    // Off the streets into the country: east along the main street a little, north off it over
    // the city's ground and on past its north edge, then west past its west edge, and a stop
    // there. Every frame judged over the country shows its ground; the last, stopped, is kept.
    static constexpr float kNorthLineX = 75.0f, kNorthZ = 150.0f, kWestX = -150.0f;
    void DriveIntoTheCountry(const std::string& variant) {
        ASSERT_NO_FATAL_FAILURE(StartAndGetIn(variant));
        const bool offTheStreet = DriveEast(kNorthLineX - 5.0f, 120);
        const bool north = offTheStreet && DriveAlong({kNorthLineX, 0.0f, float(M_PI) / 2.0f}, kNorthZ, 240);
        const bool west = north && DriveAlong({0.0f, kNorthZ, float(M_PI)}, -kWestX, 240);
        Stop();
        const Place stopped = place_;
        // The stopped car's frame: the ground's share of the picture's lower half and the sky's
        // (the fog's colour) of its top rows.
        const Frame picture = Picture();
        const double ground = GroundShare(picture, {{0, 240, 640, 240}});
        std::size_t fog = 0;
        for (int y = 24; y < 48; ++y)
            for (int x = 32; x < 608; ++x)
                fog += testkit::WithinTolerance(picture.pixels[std::size_t(y) * 640 + std::size_t(x)],
                                                MiniCity::kFogColour, 8);
        const std::string kept = "country_" + variant + ".png";
        testkit::WritePng(picture, kept);
        std::printf("country (%s): stopped at %s after %d game ticks, %d frames judged (over the city's ground %d, the "
                    "country %d: %d north of the city, %d west of it), the stopped frame (%s): the ground's colour on "
                    "%.0f%% of its lower half, the fog's on %.0f%% of its top rows, %d ways round\n",
                    variant.c_str(), Describe(stopped).c_str(), place_.tick - start_.tick, judged_, over_[kCity],
                    over_[kCountry], northOfTheCity_, westOfTheCity_, kept.c_str(), ground * 100.0,
                    100.0 * double(fog) / double(24 * 576), detours_);
        EXPECT_TRUE(west) << "the drive north (reached: " << north << ") and west; " << stopped_;
        EXPECT_GE(northOfTheCity_, 5) << "frames judged over the country north of the city";
        EXPECT_GE(westOfTheCity_, 5) << "frames judged over the country west of the city";
        EXPECT_EQ(groundlessOver_[kCountry], 0) << "frames over the country without its ground; the first:\n"
                                                << groundlessReports_;
        ExpectGroundHeld();
        EXPECT_GE(ground, 0.5) << "the stopped frame's lower half in the ground's colour (" << kept << ")";
        PauseAndQuit("country_" + variant);
    }

    // Off the causeway's end into the sea, out of the sinking car, and no key while he floats
    // until he drowns (the report says "dead"); a game second on, the failure's text in the
    // font's colour across the picture's upper part (the frame kept as drowned_<variant>.png);
    // then the failed mission's page, its restart and the question's yes: the mission loads
    // again, he stands beside his car, gets in and drives off. "" when all of it came; else
    // what did not.
    std::string DrownAndPlayAgain(const std::string& variant) {
        DriveAlong(kEastLine, citykit::Harbour::kCausewayEnd + 100.0f, 120);
        ReleaseAll();
        // Going under, or put out of the car as it goes.
        if (place_.x < citykit::Harbour::kCausewayEnd)
            return "the car did not go off the causeway's end into the sea: " + stopped_;
        // The sinking car puts him out; E once it has settled, if not.
        const bool out = WaitForState("on foot", 60) || GetOut();
        if (!out) return "not out of the sunk car: " + Describe(place_);
        const Place swimming = place_;
        // A minute before the water takes his breath, half a minute more before his health is gone.
        if (!WaitForState("dead", 600)) return "not drowned after " + Describe(swimming) + ": " + Describe(place_);
        const Place drowned = place_;
        while (place_.tick < drowned.tick + 120 && NextReport()) {
        }
        const Frame outcome = Picture();
        testkit::WritePng(outcome, "drowned_" + variant + ".png");
        PixelChecker text(outcome, "the failure's text");
        // Centred on the screen's width at a quarter of its height.
        text.ShowsColours("the failure's text shows the font's colour", {64, 108, 512, 48},
                          {testkit::KitColour(testkit::GameDataColours::kFont) & 0xFFFFFFu}, 0.01, 8);
        std::string missing;
        if (!text.Passed()) missing += text.Report() + text.KeepIfFailed() + "\n";
        // The end of the mission stops the game's reports: its pages from the picture.
        Resume();
        stepping_ = judging_ = false;
        const Frame failed = WaitForPage(testkit::MissionEndPages::kFailed, "PAUSE", nullptr, 60);
        if (HasFailure()) return missing + "no failed mission's page";
        Press(KeyOf(kGuiAccept));
        const Frame question = WaitForPage(testkit::MissionEndPages::kQuestion, "PAUSE", &failed, 30);
        if (HasFailure()) return missing + "no question after the restart";
        Press(KeyOf(kGuiAccept));
        stepping_ = true;
        havePlace_ = false;
        if (!WaitForState("on foot", 180)) return missing + "the mission not played again: " + Describe(place_);
        const Place again = place_;
        bool shown = false;
        for (auto end = Clock::now() + std::chrono::seconds(120); !shown && Clock::now() < end && NextReport();)
            shown = BlackShare(Picture()) <= 0.005;
        if (!shown) return missing + "the world did not show again";
        judging_ = true;
        if (std::hypot(again.x - start_.x, again.z - start_.z) > 1.0f)
            missing += "played again at " + Describe(again) + ", not where he began " + Describe(start_) + "\n";
        WalkTo(again.z + testkit::MissionOneActors::kPlayerAside - 2.0f, 60);
        if (!GetIn()) return missing + "E did not get him into his car again: " + Describe(place_);
        if (!DriveEast(again.x + 60.0f, 120)) missing += "no drive after the restart: " + stopped_ + "\n";
        Stop();
        std::printf("long play (%s): drowned at %s after going under at %s, played again from %s and drove to x %.1f\n",
                    variant.c_str(), Describe(drowned).c_str(), Describe(swimming).c_str(), Describe(again).c_str(),
                    place_.x);
        return missing;
    }

private:
    static float Heading(const Place& at) { return std::atan2(at.facingZ, at.facingX); }
    static float Wrap(float angle) { return std::remainder(angle, 2.0f * float(M_PI)); }
    static std::string Describe(const Place& at) {
        char text[160];
        std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f) %s tick %d", at.x, at.y, at.z, at.state.c_str(), at.tick);
        return text;
    }
    // Reads the lines the program printed since the last read.
    void ReadPlace() {
        // Only what came since the last read: the whole file grows over the run.
        std::ifstream in(folder_.At("velkor.out"), std::ios::binary);
        in.seekg(std::streamoff(read_));
        std::stringstream text;
        text << in.rdbuf();
        const std::string out = text.str();
        std::size_t at0 = 0;
        while (at0 < out.size()) {
            const std::size_t end = out.find('\n', at0);
            if (end == std::string::npos) break;
            const std::string line = out.substr(at0, end - at0);
            read_ += end + 1 - at0;
            at0 = end + 1;
            Place at;
            char state[32] = {};
            if (std::sscanf(line.c_str(), "velkor: tick %d player at %f %f %f facing %f %f %31[^\n]", &at.tick, &at.x,
                            &at.y, &at.z, &at.facingX, &at.facingZ, state) != 7)
                continue;
            at.state = state;
            if (havePlace_ && at.tick > place_.tick) {
                const float seconds = float(at.tick - place_.tick) / 120.0f, dx = at.x - place_.x, dz = at.z - place_.z;
                speed_ = std::hypot(dx, dz) / seconds;
                forwardSpeed_ = (dx * at.facingX + dz * at.facingZ) / seconds;
                yawPerTick_ = Wrap(Heading(at) - Heading(place_)) / float(at.tick - place_.tick);
            }
            if (!havePlace_ || at.tick >= trailTick_ + 120) {
                trailTick_ = at.tick;
                trail_.push_back(Describe(at));
                if (trail_.size() > 16) trail_.erase(trail_.begin());
            }
            place_ = at;
            havePlace_ = true;
            ++reports_;
            if (at.state == "driving") furthestX_ = std::max(furthestX_, at.x);
        }
    }
    // The places read; false once the program ended.
    bool Poll() {
        ReadPlace();
        Sleep(2);
        return Running();
    }
    // The program stopped (SIGSTOP) at each place it reports while the keys are chosen and the
    // picture judged, as a frame that lasts that long: the game time a key acts late by does not
    // grow with the time this process takes to see the place.
    void Halt() {
        if (stepping_ && !halted_ && pid_ > 0 && kill(pid_, SIGSTOP) == 0) halted_ = true;
    }
    void Resume() {
        if (halted_ && pid_ > 0) kill(pid_, SIGCONT);
        halted_ = false;
    }
    void Judge() {
        const Frame picture = Picture();
        PixelChecker check(picture, "play " + std::to_string(judged_));
        check.NotOneColour("the world is drawn");
        const double share = BlackShare(picture);
        darkest_ = std::max(darkest_, share);
        check.Expect("no pure-black area over 0.5% of the picture", share <= 0.005, std::to_string(share * 100) + "%");
        const Under under = UnderThePlayer();
        if (under != kNothing) {
            ++over_[under];
            if (under == kCountry && place_.z > MiniCityGrid::kNorthEnd + 10.0f) ++northOfTheCity_;
            if (under == kCountry && place_.x < MiniCityGrid::kWestEnd - 10.0f) ++westOfTheCity_;
            // Over land, either side of the lower picture (the car and the player stand over its
            // middle); on the causeway, low down either side of the middle, short of its edges.
            const std::vector<testkit::PixelRect> regions =
                under == kCauseway ? std::vector<testkit::PixelRect>{{160, 420, 100, 50}, {380, 420, 100, 50}}
                                   : std::vector<testkit::PixelRect>{{16, 360, 128, 100}, {496, 360, 128, 100}};
            const double greenShare = GroundShare(picture, regions);
            const double least = under == kCauseway ? 0.5 : 0.35;
            // A car of the traffic alongside may fill the chase camera's view for a moment.
            PixelChecker ground(picture, "play " + std::to_string(judged_));
            ground.Expect(std::string(kUnderNames[under]) + " (green well over red) over " +
                              (under == kCauseway ? "half the lower picture either side of its middle"
                                                  : "a third of the lower picture's sides") +
                              " at " + Describe(place_),
                          greenShare >= least, std::to_string(greenShare * 100) + "%");
            if (ground.Passed()) {
                groundlessRun_ = 0;
            } else {
                ++groundless_;
                ++groundlessOver_[under];
                longestGroundlessRun_ = std::max(longestGroundlessRun_, ++groundlessRun_);
                if (groundlessKept_++ < 3) groundlessReports_ += ground.Report() + ground.KeepIfFailed() + "\n";
            }
        }
        ++judged_;
        if (!check.Passed() && failed_++ < 3) ADD_FAILURE() << check.Report() << check.KeepIfFailed();
    }
    // What the player stands or drives over, judged by what the picture shows below the horizon:
    // land (the city's ground, away from its edges, or the country past them) west of the quay
    // and clear of its edge, or the causeway, short of its end and clear of the quay; nothing
    // judged elsewhere, nor in the water.
    enum Under { kNothing, kCity, kCountry, kCauseway, kUnders };
    static constexpr const char* kUnderNames[kUnders] = {"nothing", "the city's ground", "the country's ground",
                                                         "the causeway"};
    Under UnderThePlayer() const {
        if (!havePlace_ || (place_.state != "driving" && place_.state != "on foot") || place_.y <= -2.0f) return kNothing;
        using citykit::Harbour;
        if (place_.x > Harbour::kQuayX + 10.0f && place_.x < Harbour::kCausewayEnd - 4.0f &&
            std::fabs(place_.z) < Harbour::kCausewayHalfWidth)
            return kCauseway;
        if (place_.x >= Harbour::kQuayX - 30.0f) return kNothing;
        const bool city = place_.x > MiniCityGrid::kWestEnd + 10.0f && place_.z > MiniCityGrid::kSouthEnd + 10.0f &&
                          place_.z < MiniCityGrid::kNorthEnd - 10.0f;
        return city ? kCity : kCountry;
    }
    // The share of the regions in the ground's colour: green well over red, blue under one and a
    // half times green (the night's bluish light tints it; the sky and the fog are grey or navy,
    // the sea blue).
    static double GroundShare(const Frame& picture, const std::vector<testkit::PixelRect>& regions) {
        std::size_t green = 0, counted = 0;
        for (const testkit::PixelRect& r : regions)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) {
                    const uint32_t c = picture.pixels[std::size_t(y) * 640 + std::size_t(x)];
                    const int red = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
                    ++counted;
                    green += (g * 10 > red * 13 + 60 && b * 10 < g * 15) ? 1 : 0;
                }
        return counted ? double(green) / double(counted) : 0.0;
    }
    int OverGround() const { return over_[kCity] + over_[kCountry] + over_[kCauseway]; }
    static constexpr int kGroundlessRun = 3;
    static constexpr double kGroundlessShare = 0.1;
    // The ground seen under him in all but a few frames, none of them kGroundlessRun in a row.
    void ExpectGroundHeld() {
        EXPECT_TRUE(longestGroundlessRun_ < kGroundlessRun && groundless_ <= kGroundlessShare * OverGround() + 1)
            << groundless_ << " of " << OverGround() << " frames over the ground without it (over the city's ground "
            << groundlessOver_[kCity] << " of " << over_[kCity] << ", the country " << groundlessOver_[kCountry]
            << " of " << over_[kCountry] << ", the causeway " << groundlessOver_[kCauseway] << " of "
            << over_[kCauseway] << "), at most " << longestGroundlessRun_ << " in a row; the first:\n"
            << groundlessReports_;
    }

    // A key down or up; a key goes up only once the game has run two frames since the place
    // reported when it went down. False while a release waits for that.
    bool Hold(uint32_t key, bool down) {
        const std::size_t k = key & 0xFF;
        if (held_[k] == down) return true;
        if (!down && place_.tick < downAt_[k] + kHoldTicks) return false;
        held_[k] = down;
        downAt_[k] = place_.tick;
        x_.Key(key, down);
        return true;
    }
    // Every key up, waiting the frames a key just pressed is still held.
    void ReleaseAll() {
        const uint32_t keys[] = {KeyOf(GameAction::kAccelerate),  KeyOf(GameAction::kReverse),
                                 KeyOf(GameAction::kSteerFirst),  KeyOf(GameAction::kSteerSecond),
                                 KeyOf(GameAction::kMoveX, true), KeyOf(43),
                                 KeyOf(GameAction::kLeaveVehicle)};
        for (int frame = 0; frame < 8; ++frame) {
            bool all = true;
            for (uint32_t key : keys) all = Hold(key, false) && all;
            if (all || !NextReport()) return;
        }
    }
    // Waits, judging, for the next place the program reports, within the bound; false when none came.
    // The picture is judged once a game second, on the frame of the place.
    bool NextReport(int seconds = 60) {
        const long seen = reports_;
        Resume();
        for (auto bound = Clock::now() + std::chrono::seconds(seconds); Clock::now() < bound && Poll();) {
            if (reports_ == seen) continue;
            Halt();
            // The program may have reported once more before it stopped.
            ReadPlace();
            if (judging_ && place_.tick >= nextJudgeTick_) {
                nextJudgeTick_ = place_.tick + 120;
                Judge();
            }
            return true;
        }
        return false;
    }
    // Waits, judging, until the program reports the state, within the bound.
    bool WaitForState(const std::string& state, int seconds) {
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && NextReport(seconds);)
            if (place_.state == state) return true;
        return false;
    }
    // On foot: the forward key until he has walked to z (he faces +z), within the frames.
    bool WalkTo(float z, int frames) {
        const uint32_t forward = KeyOf(GameAction::kMoveX, true);
        bool there = false;
        for (int frame = 0; frame < frames && !there && NextReport(); ++frame) {
            there = place_.z >= z;
            Hold(forward, !there);
        }
        ReleaseAll();
        return there;
    }
    // The key held two frames, then up, until the program reports the state: a press that
    // changed nothing in three game seconds (the state it was pressed in still reported) is
    // made again, within the bound.
    bool PressUntil(uint32_t key, const std::string& state, int seconds) {
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Running();) {
            const std::string from = havePlace_ ? place_.state : "";
            Hold(key, true);
            const int pressed = place_.tick;
            while (!Hold(key, false) && NextReport()) {
            }
            while (Clock::now() < end && NextReport()) {
                if (place_.state == state) return true;
                if (place_.state == from && place_.tick > pressed + 360) break;
            }
        }
        return havePlace_ && place_.state == state;
    }
    bool GetIn() { return PressUntil(KeyOf(43), "driving", 90); }
    bool GetOut() { return PressUntil(KeyOf(GameAction::kLeaveVehicle), "on foot", 90); }
    // Until the car stands, within the game time: the reverse key while it rolls forward (it
    // brakes, then reverses), the throttle while it rolls back (a brake held a frame too long
    // has it reversing), neither while it nearly stands.
    void Stop() {
        const uint32_t throttle = KeyOf(GameAction::kAccelerate), brake = KeyOf(GameAction::kReverse);
        const int from = place_.tick;
        while (NextReport() && place_.state == "driving" && place_.tick < from + 20 * 120) {
            Hold(KeyOf(GameAction::kSteerFirst), false);
            Hold(KeyOf(GameAction::kSteerSecond), false);
            Hold(brake, forwardSpeed_ > 0.8f);
            Hold(throttle, forwardSpeed_ < -0.8f);
            if (std::fabs(forwardSpeed_) < 0.3f && !held_[brake & 0xFF] && !held_[throttle & 0xFF]) break;
        }
        ReleaseAll();
    }
    // The speed asked for `left` short of where the drive stops: the cruise, slowing as it nears.
    static float WantedSpeed(float left) { return std::clamp(left * 0.6f, 3.0f, kCruise); }
    // How far the player is along line_ from its point, and left of it (towards +z of an east line).
    float Along() const {
        return (place_.x - line_.x) * std::cos(line_.heading) + (place_.z - line_.z) * std::sin(line_.heading);
    }
    float LeftOfTheLine() const {
        return (place_.z - line_.z) * std::cos(line_.heading) - (place_.x - line_.x) * std::sin(line_.heading);
    }
    // The steering keys for the line: the heading wanted closes on the line gently (never across
    // it at more than kMostAngle); a key taps towards it while the heading, as it will be once the
    // present turn has run on for two reports, is off it. A tap is one report's hold and the next
    // report rests: the car's steering follows its keys a little each frame and comes back twice
    // as fast, so a tap turns the wheels a little and the car neither sways nor loses its tyres'
    // grip (a skid the police see is an offence, and a pursuit's cars close in on the causeway).
    // Off it by more than kFarOff (a knock turning the car, or a new line) the key is held.
    void SteerAlongTheLine() {
        constexpr float kMostAngle = 0.12f, kDeadBand = 0.02f, kFarOff = 0.1f;
        const uint32_t turnLeft = KeyOf(GameAction::kSteerSecond), turnRight = KeyOf(GameAction::kSteerFirst);
        const float wanted = std::clamp(-LeftOfTheLine() * 0.1f, -kMostAngle, kMostAngle);
        const float error = Wrap(line_.heading + wanted - Heading(place_) - yawPerTick_ * float(2 * 12));
        const bool tapped = held_[turnLeft & 0xFF] || held_[turnRight & 0xFF];
        const bool steer = std::fabs(error) > kFarOff || (!tapped && std::fabs(error) > kDeadBand);
        Hold(turnLeft, steer && error > 0.0f);
        Hold(turnRight, steer && error < 0.0f);
    }
    bool DriveEast(float untilX, int seconds) { return DriveAlong(kEastLine, untilX, seconds); }
    // Drives along the line until the player is `until` along it, within the bound. The keys are
    // chosen once per place the program reports. A car held against something (a knock, a car
    // across its way, riding up on something) backs off and goes on. False, with stopped_ saying
    // why, when the bound ran out, the player left the car or the car went into the sea.
    bool DriveAlong(const Line& line, float until, int seconds) {
        const uint32_t throttle = KeyOf(GameAction::kAccelerate), brake = KeyOf(GameAction::kReverse);
        line_ = line;
        float progress = Along();
        progressAt_ = place_;
        progressTick_ = place_.tick;
        bool onTheLine = false;
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && NextReport();) {
            if (place_.state != "driving" || place_.y < citykit::Harbour::kHeight - 1.0f) {
                stopped_ = (place_.state != "driving" ? "the player left the car at " : "the car went into the sea at ") +
                           Describe(place_) + "; the places before:" + Trail();
                ReleaseAll();
                return false;
            }
            const float along = Along();
            if (along >= until) return true;
            // Once on the line, how far the car strays from it.
            onTheLine = onTheLine || std::fabs(LeftOfTheLine()) < 0.5f;
            if (onTheLine) widest_ = std::max(widest_, std::fabs(LeftOfTheLine()));
            SteerAlongTheLine();
            float want = WantedSpeed(until - along);
            // Turned well off the line's way (a knock, or a corner onto it): slow, so that it comes
            // back to the line before it reaches the causeway's edge.
            const bool turnedOff = std::fabs(Wrap(Heading(place_) - line_.heading)) > kTurnedOff;
            if (turnedOff) want = 3.0f;
            Hold(throttle, forwardSpeed_ < want);
            Hold(brake, forwardSpeed_ > want + 2.0f);
            // Held: less than a unit on in a game second (turning onto the line, a unit any way),
            // or riding up on something.
            const bool moved = turnedOff && std::hypot(place_.x - progressAt_.x, place_.z - progressAt_.z) > 1.0f;
            if (along > progress + 1.0f || moved || place_.tick < progressTick_) {
                progress = along;
                progressAt_ = place_;
                progressTick_ = place_.tick;
            }
            if (place_.tick < progressTick_ + 120 && place_.y < kRidingUp) continue;
            // Off it: the brake until it stands, straight back a game second, then on.
            ++detours_;
            detourAt_ += (detourAt_.empty() ? "" : ", ") + Describe(place_);
            Stop();
            const int from = place_.tick;
            while (NextReport() && place_.state == "driving" && place_.tick < from + 120) Hold(brake, true);
            Stop();
            progress = Along();
            progressAt_ = place_;
            progressTick_ = place_.tick;
        }
        ReleaseAll();
        stopped_ = "the time ran out at " + Describe(place_) + "; the places before:" + Trail();
        return false;
    }

    Place place_;
    bool havePlace_ = false;
    // Over the ground and along the car's heading (negative backwards), in units per game second.
    float speed_ = 0.0f, forwardSpeed_ = 0.0f, furthestX_ = -1e9f;
    // The heading's change per game tick (radians, towards +z positive).
    float yawPerTick_ = 0.0f;
    std::size_t read_ = 0;
    long reports_ = 0;
    int detours_ = 0;
    std::string detourAt_;
    float widest_ = 0.0f;
    Line line_ = kEastLine;
    Place progressAt_;
    int progressTick_ = 0;
    // A place every game second in the last seconds, for a failure's message.
    std::vector<std::string> trail_;
    int trailTick_ = 0;
    std::string Trail() const {
        std::string text;
        for (const std::string& at : trail_) text += "\n  " + at;
        return text;
    }
    bool held_[256] = {};
    int downAt_[256] = {};
    int judged_ = 0, failed_ = 0;
    int over_[kUnders] = {}, groundlessOver_[kUnders] = {};
    int northOfTheCity_ = 0, westOfTheCity_ = 0;
    Place start_;
    Clock::time_point playStart_;
    int groundless_ = 0, groundlessRun_ = 0, longestGroundlessRun_ = 0, groundlessKept_ = 0;
    std::string groundlessReports_;
    double darkest_ = 0.0;
    bool judging_ = false;
    int nextJudgeTick_ = 0;
    bool stepping_ = false, halted_ = false;
    std::string stopped_ = "nothing stopped it";
};

TEST_F(VelkorLongPlay, DrivesTheRouteWithTheCityDrawnDay) { PlayAndJudge("day", true); }
TEST_F(VelkorLongPlay, DrivesTheRouteWithTheCityDrawnNightRain) { PlayAndJudge("night-rain", false); }
TEST_F(VelkorLongPlay, DrivesTheRouteWithTheCityDrawnFullLoad) { PlayAndJudge("full-load", false); }
TEST_F(VelkorLongPlay, DrivesNorthAndWestOfTheCityOverTheCountry) { DriveIntoTheCountry("day"); }

// With no audio device OpenAL can open (no driver it knows), the program says so once on
// standard error and carries on: its window stays up until the quit signal.
TEST_F(VelkorProcess, WithoutAnAudioDeviceSaysSoOnceAndCarriesOn) {
    ASSERT_TRUE(x_.Fault().empty()) << x_.Fault();
    ASSERT_NO_FATAL_FAILURE(WriteFolder("day"));
    ASSERT_NO_FATAL_FAILURE(Start(ChildEnvironment("no-such-driver")));
    bool shown = false;
    for (auto end = Clock::now() + std::chrono::seconds(30); !shown && Clock::now() < end && Running(); Sleep(200))
        shown = x_.FindWindow();
    ASSERT_TRUE(shown) << "no window\n" << Err();
    // It carries on: the boot's first page comes up.
    WaitForPage("Lang_US", "LANGUAGE", nullptr, 60);
    ASSERT_TRUE(Running()) << Err();
    kill(pid_, SIGTERM);
    EXPECT_EQ(WaitExit(60), 0) << "the quit signal ends the program cleanly\n" << Err();
    const std::string err = Err();
    const std::string said = "the game runs without sound";
    const std::size_t first = err.find(said);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(said, first + 1), std::string::npos) << "said more than once:\n" << err;
}

}  // namespace
