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
// Runs a program with its standard output flushed at each line.
constexpr const char* kStdbuf = "/usr/bin/stdbuf";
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
    // in files; standard output line by line, so that its lines can be read while it runs.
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
            std::vector<char*> argv;
            const bool lines = access(kStdbuf, X_OK) == 0;
            if (lines) {
                argv.push_back(const_cast<char*>(kStdbuf));
                argv.push_back(const_cast<char*>("-oL"));
            }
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

    // The page of a page file, its line (the page's name) unlike the page before it.
    static bool PageShows(const Frame& picture, const std::string& name, const std::string& file, const Frame* before,
                          PixelChecker* check) {
        frontend_pixels::JudgePage(*check, file);
        if (before && !before->pixels.empty()) {
            const testkit::PixelRect line = frontend_pixels::Scaled(testkit::GamePageLayout::kLine);
            int differ = 0;
            for (int y = line.y - 8; y < line.y + line.height; ++y)
                for (int x = line.x; x < line.x + line.width; ++x) {
                    const std::size_t at = std::size_t(y) * 640 + std::size_t(x);
                    differ += picture.pixels[at] != before->pixels[at] ? 1 : 0;
                }
            check->Expect("the line shows " + name + ", not the page before", differ > 0);
        }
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
            Press(KeyOf(kGuiAccept));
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
    const uint32_t enter = KeyOf(kGuiAccept), escape = KeyOf(0);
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
    const Frame pause = WaitForPage("MAIN", "PAUSE", nullptr, 30);
    Press(enter);
    const Frame question = WaitForPage("Quit", "PAUSE", &pause, 30);
    Press(enter);
    WaitForPage("FeMain", "FRONT", &question, 60);
    ASSERT_TRUE(Running()) << "the program ended leaving the mission\n" << Err();
    QuitFromTheFrontEnd();
    std::printf("frames: slowest %.0f ms apart\n", x_.SlowestFramePeriodMs());
}

// Minutes of play from keys alone, as a player's first drive goes: in, a drive through the
// streets steering now and then, hard braking, reversing, out and back in, on out along the
// causeway. A capture every second: the picture is drawn (neither one colour nor the clear
// colour) and, by day, no pure-black area (no kit texture is black and daylight makes none)
// covers more than 0.5% of the 3D picture.
TEST_F(VelkorProcess, KeepsItsWorldDrawnThroughMinutesOfPlay) {
    ASSERT_TRUE(x_.Fault().empty()) << x_.Fault();
    ASSERT_NO_FATAL_FAILURE(WriteFolder("day"));
    ASSERT_NO_FATAL_FAILURE(Start(ChildEnvironment("null")));
    ASSERT_NO_FATAL_FAILURE(ReachMissionOne());

    int judged = 0, failed = 0;
    double darkest = 0.0;
    auto lastCapture = Clock::now();
    const auto judge = [&] {
        if (Clock::now() - lastCapture < std::chrono::seconds(1)) return;
        lastCapture = Clock::now();
        const Frame picture = Picture();
        PixelChecker check(picture, "play " + std::to_string(judged));
        check.NotOneColour("the world is drawn");
        std::size_t black = 0, area = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                if (x >= 448 && x < 544 && y >= 48 && y < 144) continue;  // the radar
                ++area;
                black += picture.pixels[std::size_t(y) * 640 + std::size_t(x)] == 0 ? 1 : 0;
            }
        const double share = double(black) / double(area);
        darkest = std::max(darkest, share);
        check.Expect("no pure-black area over 0.5% of the picture", share <= 0.005, std::to_string(share * 100) + "%");
        ++judged;
        if (!check.Passed() && failed++ < 3) ADD_FAILURE() << check.Report() << check.KeepIfFailed();
    };
    // Holds a key for the time while judging the picture every second.
    const auto hold = [&](uint32_t code, int ms) {
        x_.Key(code, true);
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end && Running(); Sleep(50)) judge();
        x_.Key(code, false);
    };
    const auto idle = [&](int ms) {
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end && Running(); Sleep(50)) judge();
    };
    const uint32_t forward = KeyOf(GameAction::kMoveX, true), back = KeyOf(GameAction::kMoveX);
    const uint32_t enterCar = KeyOf(43), leave = KeyOf(GameAction::kLeaveVehicle);
    // The reverse key brakes while the car rolls forward, then reverses.
    const uint32_t throttle = KeyOf(GameAction::kAccelerate), reverse = KeyOf(GameAction::kReverse);
    const uint32_t left = KeyOf(GameAction::kSteerFirst), right = KeyOf(GameAction::kSteerSecond);

    hold(forward, 2500);
    hold(enterCar, 300);
    idle(2500);
    // Through the streets: throttle with a short steer either way every few seconds, four times round.
    for (int lap = 0; lap < 4; ++lap) {
        for (int turn = 0; turn < 6; ++turn) {
            hold(throttle, 3000);
            x_.Key(throttle, true);
            hold(turn % 2 ? right : left, 500);
            x_.Key(throttle, false);
        }
        hold(reverse, 5500);
        hold(throttle, 800);
    }
    // Out, a few steps back and forth, and in again.
    hold(leave, 300);
    idle(2500);
    hold(back, 800);
    hold(forward, 800);
    hold(enterCar, 300);
    idle(2500);
    // On along the street and the causeway, then standing.
    hold(throttle, 25000);
    hold(reverse, 3000);
    idle(5000);
    ASSERT_TRUE(Running()) << "the program ended in play\n" << Err();
    EXPECT_GE(judged, 150) << "frames judged";
    std::printf("long play: %d frames judged, darkest black share %.3f%%\n", judged, darkest * 100.0);

    // Pause, the pause's quit, the question's yes, the front end's quit.
    Press(KeyOf(0), 100);
    const Frame pause = WaitForPage("MAIN", "PAUSE", nullptr, 30);
    Press(KeyOf(kGuiAccept));
    const Frame question = WaitForPage("Quit", "PAUSE", &pause, 30);
    Press(KeyOf(kGuiAccept));
    WaitForPage("FeMain", "FRONT", &question, 60);
    QuitFromTheFrontEnd();
}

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
