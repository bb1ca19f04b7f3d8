// The real program loses its display: an X server of the test's own (Xvfb) is killed under it
// while it shows its first page, and while it plays mission 1 (reached from keys, its level
// loaded, so the quit unloads the level as frames go on being drawn). The program must take that
// as a quit, say so in one line on standard error, shut down in order and end with status 0
// within a bound: not hang in exit, nor end from inside Xlib or the GL driver.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ControlBindingDefaults.h"
#include "frontend/GuiPage.h"
#include "kit/PixelChecker.h"
#include "kit/TempFolder.h"
#include "FrontEndCriteria.h"
#include "MesaDriver.h"
#include "MissionFrameCriteria.h"
#include "XTestDriver.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process: the program's argument list, the extra environment, its output files.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& dir,
            const std::string& out, const std::string& err, int keepFd) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // Only the pipe the child writes to stays open past exec.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd) close(fd);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// The exit status once the child ended within the bound: 128 + signal when a signal ended it, -1
// while it still runs.
int WaitExit(pid_t pid, int seconds) {
    int status = 0;
    for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return -1;
}

class DisplayLoss : public ::testing::Test {
protected:
    void SetUp() override {
        const char* wanted = std::getenv("VELKOR_DESKTOP_TESTS");
        if (!wanted || std::strcmp(wanted, "1") != 0) GTEST_SKIP() << "VELKOR_DESKTOP_TESTS=1 runs them";
        program_ = std::getenv("VELKOR_PROGRAM") ? std::getenv("VELKOR_PROGRAM") : "";
        testdata_ = std::getenv("VELKOR_TESTDATA") ? std::getenv("VELKOR_TESTDATA") : "";
        if (program_.empty() || testdata_.empty()) GTEST_SKIP() << "VELKOR_PROGRAM and VELKOR_TESTDATA name the programs";
        const char* display = std::getenv("DISPLAY");
        if (display) outerDisplay_ = display;
    }
    void TearDown() override {
        for (pid_t* pid : {&program_pid_, &server_}) {
            if (*pid > 0) {
                kill(*pid, SIGKILL);
                waitpid(*pid, nullptr, 0);
                *pid = 0;
            }
        }
        if (outerDisplay_.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", outerDisplay_.c_str(), 1);
    }

    // An X server of the test's own on a display number it picks as free; its number once it
    // takes connections.
    void StartServer() {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        server_ = Spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                         "tcp"},
                        {}, "", folder_.At("xvfb.out"), folder_.At("xvfb.err"), ready[1]);
        close(ready[1]);
        ASSERT_GT(server_, 0);
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (poll(&wait, 1, left > 0 ? left : 0) <= 0) break;
            char c = 0;
            if (read(ready[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(ready[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display number\n" << ReadAll(folder_.At("xvfb.err"));
        display_ = ":" + number;
    }

    // The kit program writes the test city's folder; the program is copied into it as a user places it.
    void WriteFolder() {
        data_ = folder_.At("city");
        const std::string write = "'" + testdata_ + "' '" + data_ + "' >'" + folder_.At("testdata.log") + "' 2>&1";
        ASSERT_EQ(std::system(write.c_str()), 0) << ReadAll(folder_.At("testdata.log"));
        std::filesystem::copy_file(program_, data_ + "/velkor", std::filesystem::copy_options::overwrite_existing);
    }

    // A server of its own, then the program on it; its standard error in `err`.
    void StartProgram(const std::string& err) {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        std::vector<std::string> environment = {
            "DISPLAY=" + display_, "ALSOFT_DRIVERS=null",
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0"};
        const std::string driver = SoftwareDriverPath();
        if (!driver.empty()) environment.push_back("LD_PRELOAD=" + driver);
        err_ = err;
        program_pid_ = Spawn({"./velkor"}, environment, data_, folder_.At("velkor.out"), err_, -1);
        ASSERT_GT(program_pid_, 0);
        setenv("DISPLAY", display_.c_str(), 1);
    }
    // Whether the program still runs (an ended one is left for WaitExit to collect).
    bool Running() {
        siginfo_t info{};
        return program_pid_ > 0 && waitid(P_PID, id_t(program_pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // The server killed under the program: the program ends with status 0 within 30 s, having
    // said once that the display went, and not through Xlib's own exit.
    void LoseTheServer(const std::string& when) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        server_ = 0;
        const int status = WaitExit(program_pid_, 30);
        if (status >= 0) program_pid_ = 0;
        const std::string said = ReadAll(err_);
        std::printf("%s: status %d once the display went\n", when.c_str(), status);
        ASSERT_NE(status, -1) << when << ": the program still runs 30 s after its display went\n" << said;
        EXPECT_EQ(status, 0) << when << "\n" << said;
        int lines = 0;
        for (std::size_t at = said.find("display connection was lost"); at != std::string::npos;
             at = said.find("display connection was lost", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1) << when << "\n" << said;
        EXPECT_EQ(said.find("XIO:"), std::string::npos) << when << ": Xlib's own message, from its exit path\n" << said;
    }

    std::string program_, testdata_, outerDisplay_, display_, data_, err_;
    TempFolder folder_;
    pid_t server_ = 0, program_pid_ = 0;
};

TEST_F(DisplayLoss, TheProgramQuitsInOrderWhenItsXServerGoes) {
    ASSERT_NO_FATAL_FAILURE(WriteFolder());
    ASSERT_NO_FATAL_FAILURE(StartProgram(folder_.At("velkor.err")));
    // The first page drawn in its window: the game's loop, its music and sound run by then.
    {
        XTestDriver x;
        ASSERT_TRUE(x.Fault().empty()) << x.Fault();
        bool drawn = false;
        for (auto end = Clock::now() + std::chrono::seconds(90); !drawn && Clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
            ASSERT_TRUE(Running()) << "the program ended before it drew\n" << ReadAll(err_);
            if (!x.FindWindow()) continue;
            const testkit::Frame picture = x.Capture();
            testkit::PixelChecker check(picture, "first page");
            check.NotOneColour("a page is drawn");
            drawn = !picture.pixels.empty() && check.Passed();
        }
        ASSERT_TRUE(drawn) << "no page drawn within 90 s\n" << ReadAll(err_);
    }  // the test's own connection closes before the server goes
    LoseTheServer("on the first page");
}

// Five times, each on a server of its own: the boot's pages, each pressed on with Enter once it
// shows, then mission 1 from the player's camera (its level loaded), then the server killed.
TEST_F(DisplayLoss, TheProgramQuitsInOrderWhenItsXServerGoesDuringAMission) {
    ASSERT_NO_FATAL_FAILURE(WriteFolder());
    const auto accept = std::uint32_t(FindBindingRow(kGuiAccept).first.keyCode);
    for (int run = 1; run <= 5; ++run) {
        const std::string when = "run " + std::to_string(run);
        ASSERT_NO_FATAL_FAILURE(StartProgram(folder_.At("velkor" + std::to_string(run) + ".err")));
        {
            XTestDriver x;
            ASSERT_TRUE(x.Fault().empty()) << x.Fault();
            bool shown = false;
            for (auto end = Clock::now() + std::chrono::seconds(60); !shown && Running() && Clock::now() < end;
                 std::this_thread::sleep_for(std::chrono::milliseconds(200)))
                shown = x.FindWindow();
            ASSERT_TRUE(shown) << when << ": no window\n" << ReadAll(err_);
            // Polls until the judge passes on two pictures in a row (a screen done appearing); the
            // last picture in *picture either way.
            const auto waitFor = [&](const std::string& what, int seconds, auto judge, testkit::Frame* picture) {
                int passes = 0;
                for (auto end = Clock::now() + std::chrono::seconds(seconds);
                     passes < 2 && Running() && Clock::now() < end;
                     std::this_thread::sleep_for(std::chrono::milliseconds(150))) {
                    *picture = x.Picture(640, 480);
                    testkit::PixelChecker check(*picture, what);
                    passes = judge(*picture, check) ? passes + 1 : 0;
                }
                if (passes < 2) {
                    testkit::PixelChecker check(*picture, what);
                    judge(*picture, check);
                    ADD_FAILURE() << when << ": " << what << " not shown within " << seconds << " s\n"
                                  << check.Report() << check.KeepIfFailed() << "\n" << ReadAll(err_);
                }
                return passes >= 2;
            };
            testkit::Frame before;
            for (const auto& [page, file] : std::vector<std::pair<std::string, std::string>>{
                     {"Lang_US", "LANGUAGE"}, {"Boot", "BOOTUP"}, {"NoSave", "MUMAIN"}, {"ASOffQ", "MUMAIN"},
                     {"FeMain", "FRONT"}}) {
                testkit::Frame shownPage;
                const auto judgePage = [&](const testkit::Frame& now, testkit::PixelChecker& check) {
                    frontend_pixels::JudgePage(check, file);
                    if (!before.pixels.empty())
                        check.Expect("the line shows " + page + ", not the page before",
                                     frontend_pixels::LineDiffers(now, before));
                    return check.Passed();
                };
                ASSERT_TRUE(waitFor("page " + page, 60, judgePage, &shownPage))
                    << when << ": the boot stopped before page " << page;
                // A page only just shown on a busy machine may not take the press yet: pressed
                // again while its line stays.
                bool left = false;
                for (int press = 0; press < 3 && !left; ++press) {
                    const long from = x.Frames();
                    ASSERT_TRUE(x.Key(accept, true)) << "Enter has no key on the display";
                    for (auto end = Clock::now() + std::chrono::seconds(10);
                         Clock::now() < end && (from >= 0 && x.Frames() < from + 2);)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    x.Key(accept, false);
                    for (auto end = Clock::now() + std::chrono::seconds(30); !left && Running() && Clock::now() < end;
                         std::this_thread::sleep_for(std::chrono::milliseconds(150)))
                        left = frontend_pixels::LineDiffers(x.Picture(640, 480), shownPage);
                }
                before = shownPage;
            }
            const auto judgeMission = [](const testkit::Frame&, testkit::PixelChecker& check) {
                JudgeMissionFrame(check, false, [](testkit::PixelRect r) { return r; });
                return check.Passed();
            };
            testkit::Frame mission;
            ASSERT_TRUE(waitFor("mission 1 on foot", 120, judgeMission, &mission)) << when << ": mission 1 not reached";
        }  // the test's own connection closes before the server goes
        ASSERT_NO_FATAL_FAILURE(LoseTheServer(when));
    }
}

}  // namespace
