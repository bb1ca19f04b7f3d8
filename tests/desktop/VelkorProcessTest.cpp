// The real program as its own process on the X display, on a data folder the kit program wrote:
// real key events take it through the boot's pages, the front end's "NewGame", the walk to the
// car, the drive, Escape and the pause's quit back to the front end, whose quit ends it. Each
// step's screen is judged by the pixel checker (a failing frame is kept as a PNG) and the
// program ends with exit status 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/ControlBindingDefaults.h"
#include "frontend/GuiPage.h"
#include "input/ControlSchemes.h"
#include "kit/PixelChecker.h"
#include "kit/TempFolder.h"
#include "kit/city/MiniCity.h"
#include "platform/desktop/Desktop.h"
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

    // Starts "./velkor" in the folder with the extra environment entries, its output in files.
    void Start(const std::vector<std::string>& environment) {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            if (chdir(folder_.Path().c_str()) != 0) _exit(127);
            for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
            const int out = open("velkor.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open("velkor.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execl("./velkor", "./velkor", static_cast<char*>(nullptr));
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

    // The screen once it has held still for a second (a page settled, the next one shown) and
    // differs from before (and, with drawn, holds more than one colour: a page, not the clear
    // colour before the first one), or what it shows when the time runs out.
    Frame Settled(const Frame* before, int seconds, bool drawn = false) {
        Frame last = x_.Capture();
        auto stillSince = Clock::now();
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Running();) {
            Sleep(250);
            Frame now = x_.Capture();
            if (now.pixels != last.pixels) {
                last = std::move(now);
                stillSince = Clock::now();
                continue;
            }
            const bool changed = !before || last.pixels != before->pixels;
            const bool blank = std::all_of(last.pixels.begin(), last.pixels.end(),
                                           [&](uint32_t pixel) { return pixel == last.pixels.front(); });
            if (changed && !(drawn && blank) && Clock::now() - stillSince > std::chrono::milliseconds(1200)) break;
        }
        return last;
    }
    // A key down for as long as a player's press lasts, then up.
    void Press(uint32_t code, int heldMs = 400) {
        EXPECT_TRUE(x_.Key(code, true)) << "scan code " << code << " has no key on the display";
        Sleep(heldMs);
        x_.Key(code, false);
    }

    // A page judged: the only criterion a page of the kit's data allows is that it is drawn.
    void JudgePage(const Frame& frame, const std::string& name) {
        PixelChecker check(frame, name);
        check.NotOneColour("the page is drawn");
        EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
    }
    // The mission judged as the start-up's pixel test judges it from the player's camera (its
    // rectangles are given on a 640 x 480 picture and placed where the window shows it, out of
    // its bars); on foot the camera follows the player, so only the drive puts the car mid-frame.
    void JudgeMission(const Frame& frame, const std::string& name, bool driving) {
        const platform::desktop::PresentRect fit = platform::desktop::FitPicture(640, 480, frame.width, frame.height);
        PixelChecker check(frame, name);
        JudgeMissionFrame(check, driving, [&](testkit::PixelRect r) {
            return testkit::PixelRect{fit.x + r.x * fit.width / 640, fit.y + r.y * fit.height / 480,
                                      r.width * fit.width / 640, r.height * fit.height / 480};
        });
        EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
    }

    TempFolder folder_;
    XTestDriver x_;
    std::string program_, testdata_;
    pid_t pid_ = 0;
    int status_ = 0;
};

// The sanitizer build's leak check stays off in the program's own process: at its exit LSan
// reports allocations inside a system library (Mesa, X) already unloaded, whose frames no
// suppression can name.
TEST_F(VelkorProcess, PlaysMissionOneFromKeysAndQuitsWithStatusZero) {
    ASSERT_TRUE(x_.Fault().empty()) << x_.Fault();
    ASSERT_NO_FATAL_FAILURE(WriteFolder("day"));
    ASSERT_NO_FATAL_FAILURE(Start({"ALSOFT_DRIVERS=null", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"}));
    bool shown = false;
    for (auto end = Clock::now() + std::chrono::seconds(30); !shown && Clock::now() < end && Running(); Sleep(200))
        shown = x_.FindWindow();
    ASSERT_TRUE(shown) << "no window\n" << Err();

    const uint32_t enter = KeyOf(kGuiAccept), down = KeyOf(kGuiDown), escape = KeyOf(0);
    // The boot's language, title, no-save and autosave pages, then the front end's "NewGame".
    Frame before;
    for (const char* page : {"Lang_US", "Boot", "NoSave", "ASOffQ", "FeMain"}) {
        Frame frame = Settled(before.pixels.empty() ? nullptr : &before, 12, true);
        ASSERT_TRUE(Running()) << "the program ended on page " << page << "\n" << Err();
        JudgePage(frame, std::string("page ") + page);
        Press(enter);
        before = std::move(frame);
    }

    // Mission 1 loads; its records put the player beside his car.
    Frame mission = Settled(&before, 30);
    ASSERT_TRUE(Running()) << "the program ended loading mission 1\n" << Err();
    JudgeMission(mission, "mission 1 on foot", false);
    // The walk to the driver's door on the forward key, the enter key, the throttle held, the
    // brake (the reverse key) and the leave key.
    Press(KeyOf(GameAction::kMoveX, true), 2500);
    Sleep(500);
    Press(KeyOf(43), 300);
    Sleep(3000);
    Press(KeyOf(GameAction::kAccelerate), 4000);
    JudgeMission(x_.Capture(), "mission 1 driving", true);
    Press(KeyOf(GameAction::kReverse), 2000);
    Press(KeyOf(GameAction::kLeaveVehicle), 400);
    Sleep(2000);
    ASSERT_TRUE(Running()) << "the program ended in the drive\n" << Err();
    Frame played = x_.Capture();

    // Escape opens the pause page; its quit and the question's yes take the game to the front end.
    Press(escape, 100);
    Frame pause = Settled(&played, 12);
    JudgePage(pause, "page MAIN");
    Press(enter);
    Frame question = Settled(&pause, 12);
    JudgePage(question, "page Quit");
    Press(enter);
    Frame frontEnd = Settled(&question, 20);
    ASSERT_TRUE(Running()) << "the program ended leaving the mission\n" << Err();
    JudgePage(frontEnd, "page FeMain again");
    // The front end's "fe_quitgame": Down to it, Enter.
    Press(down);
    Sleep(500);
    Press(enter);
    const int status = WaitExit(30);
    EXPECT_EQ(status, 0) << "standard error:\n" << Err();
}

// With no audio device OpenAL can open (no driver it knows), the program says so once on
// standard error and carries on: its window stays up until the quit signal.
TEST_F(VelkorProcess, WithoutAnAudioDeviceSaysSoOnceAndCarriesOn) {
    ASSERT_TRUE(x_.Fault().empty()) << x_.Fault();
    ASSERT_NO_FATAL_FAILURE(WriteFolder("day"));
    ASSERT_NO_FATAL_FAILURE(Start({"ALSOFT_DRIVERS=no-such-driver"}));
    bool shown = false;
    for (auto end = Clock::now() + std::chrono::seconds(30); !shown && Clock::now() < end && Running(); Sleep(200))
        shown = x_.FindWindow();
    ASSERT_TRUE(shown) << "no window\n" << Err();
    Sleep(8000);
    ASSERT_TRUE(Running()) << Err();
    kill(pid_, SIGTERM);
    WaitExit(30);
    const std::string err = Err();
    const std::string said = "the game runs without sound";
    const std::size_t first = err.find(said);
    EXPECT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(said, first + 1), std::string::npos) << "said more than once:\n" << err;
}

}  // namespace
