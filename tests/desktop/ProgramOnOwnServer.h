#pragma once
// The real program as its own process on an X server of the test's own (Xvfb), on the test
// city's folder the kit program writes: started with its arguments, driven by keys through the
// boot's pages into mission 1, its screens judged by their pixels and its player's place read
// from its report lines (--report-player). Each wait has a bound.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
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
#include "frontend/kit/GameDataWriter.h"
#include "input/ControlSchemes.h"
#include "kit/PixelChecker.h"
#include "kit/TempFolder.h"
#include "kit/city/WaterWriters.h"
#include "FrontEndCriteria.h"
#include "MesaDriver.h"
#include "MissionFrameCriteria.h"
#include "XTestDriver.h"

namespace own_server {

using Clock = std::chrono::steady_clock;

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline std::uint32_t KeyOf(int action, bool second = false) {
    const ControlBindingRow& row = FindBindingRow(action);
    return std::uint32_t(second ? row.second.keyCode : row.first.keyCode);
}

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process: the program's argument list, the extra environment, its output files.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                   const std::string& dir, const std::string& out, const std::string& err, int keepFd) {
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
inline int WaitExit(pid_t pid, int seconds) {
    int status = 0;
    for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return -1;
}

class ProgramOnOwnServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before any skip: TearDown puts it back, and the tests after a skipped one need it.
        const char* display = std::getenv("DISPLAY");
        if (display) outerDisplay_ = display;
        const char* wanted = std::getenv("VELKOR_DESKTOP_TESTS");
        if (!wanted || std::strcmp(wanted, "1") != 0) GTEST_SKIP() << "VELKOR_DESKTOP_TESTS=1 runs them";
        program_ = std::getenv("VELKOR_PROGRAM") ? std::getenv("VELKOR_PROGRAM") : "";
        testdata_ = std::getenv("VELKOR_TESTDATA") ? std::getenv("VELKOR_TESTDATA") : "";
        if (program_.empty() || testdata_.empty()) GTEST_SKIP() << "VELKOR_PROGRAM and VELKOR_TESTDATA name the programs";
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
    void StartProgram(const std::string& err, const std::vector<std::string>& arguments = {}) {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        std::vector<std::string> environment = {
            "DISPLAY=" + display_, "ALSOFT_DRIVERS=null",
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0"};
        const std::string driver = SoftwareDriverPath();
        if (!driver.empty()) environment.push_back("LD_PRELOAD=" + driver);
        err_ = err;
        out_ = err.substr(0, err.size() - 4) + ".out";
        std::vector<std::string> args = {"./velkor"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        program_pid_ = Spawn(args, environment, data_, out_, err_, -1);
        ASSERT_GT(program_pid_, 0);
        setenv("DISPLAY", display_.c_str(), 1);
    }
    // Whether the program still runs (an ended one is left for WaitExit to collect).
    bool Running() {
        siginfo_t info{};
        return program_pid_ > 0 && waitid(P_PID, id_t(program_pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // Polls until the judge passes on two pictures in a row (a screen done appearing); the last
    // picture in *picture either way.
    template <typename Judge>
    bool WaitFor(XTestDriver& x, const std::string& when, const std::string& what, int seconds, Judge judge,
                 testkit::Frame* picture) {
        int passes = 0;
        for (auto end = Clock::now() + std::chrono::seconds(seconds); passes < 2 && Running() && Clock::now() < end;
             Sleep(150)) {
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
    }
    // The page of a page file, its line (the page's name) unlike the page before it.
    bool WaitForPage(XTestDriver& x, const std::string& when, const std::string& page, const std::string& file,
                     const testkit::Frame& before, int seconds, testkit::Frame* shown) {
        const auto judge = [&](const testkit::Frame& now, testkit::PixelChecker& check) {
            frontend_pixels::JudgePage(check, file);
            if (!before.pixels.empty())
                check.Expect("the line shows " + page + ", not the page before",
                             frontend_pixels::LineDiffers(now, before));
            return check.Passed();
        };
        return WaitFor(x, when, "page " + page, seconds, judge, shown);
    }
    // A key down for at least two of the frames the window shows (a slow frame cannot swallow
    // it), then up.
    void Press(XTestDriver& x, std::uint32_t key, int heldMs = 200) {
        const long from = x.Frames();
        ASSERT_TRUE(x.Key(key, true)) << "scan code " << key << " has no key on the display";
        for (auto end = Clock::now() + std::chrono::seconds(10);
             Clock::now() < end && (from >= 0 && x.Frames() < from + 2);)
            Sleep(10);
        Sleep(heldMs);
        x.Key(key, false);
    }
    // A key pressed on a page until the page's line changes (a page only just shown on a busy
    // machine may not take the press yet), at most three times.
    bool PressOn(XTestDriver& x, std::uint32_t key, const testkit::Frame& shownPage) {
        for (int press = 0; press < 3; ++press) {
            Press(x, key);
            for (auto end = Clock::now() + std::chrono::seconds(30); Running() && Clock::now() < end; Sleep(150))
                if (frontend_pixels::LineDiffers(x.Picture(640, 480), shownPage)) return true;
        }
        return false;
    }
    // The boot's pages, each shown and then pressed on with Enter, up to the page `last`
    // (0 language, 1 title, 2 no save, 3 the autosave question, 4 the front end; 5 or more: on
    // into mission 1, shown from the player's camera). False (with the failure added) when a
    // screen did not show.
    bool ThroughTheBoot(XTestDriver& x, const std::string& when, int last, testkit::Frame* shown) {
        const auto accept = std::uint32_t(FindBindingRow(kGuiAccept).first.keyCode);
        bool window = false;
        for (auto end = Clock::now() + std::chrono::seconds(60); !window && Running() && Clock::now() < end; Sleep(200))
            window = x.FindWindow();
        if (!window) {
            ADD_FAILURE() << when << ": no window\n" << ReadAll(err_);
            return false;
        }
        testkit::Frame before;
        const std::vector<std::pair<std::string, std::string>> pages = {
            {"Lang_US", "LANGUAGE"}, {"Boot", "BOOTUP"}, {"NoSave", "MUMAIN"},
            {"ASOffQ", "MUMAIN"},    {"FeMain", "FRONT"}};
        for (int i = 0; i < int(pages.size()); ++i) {
            if (!WaitForPage(x, when, pages[i].first, pages[i].second, before, 60, shown)) return false;
            if (i == last) return true;
            if (!PressOn(x, accept, *shown)) {
                ADD_FAILURE() << when << ": Enter did not leave page " << pages[i].first << "\n" << ReadAll(err_);
                return false;
            }
            before = *shown;
        }
        const auto judgeMission = [](const testkit::Frame&, testkit::PixelChecker& check) {
            JudgeMissionFrame(check, false, [](testkit::PixelRect r) { return r; });
            return check.Passed();
        };
        return WaitFor(x, when, "mission 1 on foot", 120, judgeMission, shown);
    }

    // Where the program last said its player is (--report-player).
    struct Place {
        int tick = -1;
        float x = 0, y = 0, z = 0, heading = 0;
        std::string state;
    };
    // The newest line the program wrote since the last read, if any.
    bool ReadPlace(Place* place) {
        std::ifstream in(out_, std::ios::binary);
        in.seekg(std::streamoff(outRead_));
        std::string line;
        bool read = false;
        while (std::getline(in, line)) {
            if (in.eof()) break;  // a line still being written
            outRead_ += line.size() + 1;
            Place at;
            float fx = 0, fz = 0;
            char state[32] = {};
            if (std::sscanf(line.c_str(), "velkor: tick %d player at %f %f %f facing %f %f %31[^\n]", &at.tick, &at.x,
                            &at.y, &at.z, &fx, &fz, state) != 7)
                continue;
            at.heading = std::atan2(fz, fx);
            at.state = state;
            *place = at;
            read = true;
        }
        return read;
    }
    static float Wrap(float angle) { return std::remainder(angle, 2.0f * float(M_PI)); }
    // Mission 1 on foot, from keys: east along the main street (numpad 4 and 6 keeping him on
    // the line, the forward key held), onto the causeway past the quay, south off its edge into
    // the sea, and no key until he drowns. The report says "dead" within the bound, or the
    // failure is added.
    bool WalkIntoTheSea(XTestDriver& x, const std::string& when) {
        const std::uint32_t forward = KeyOf(GameAction::kMoveX, true);
        std::uint32_t toLeft = 0x4B, toRight = 0x4D;  // numpad 4, 6: which way each turns is learnt
        Place at;
        for (auto end = Clock::now() + std::chrono::seconds(120); at.tick < 0 && Running() && Clock::now() < end;
             Sleep(20))
            ReadPlace(&at);
        if (at.tick < 0) {
            ADD_FAILURE() << when << ": the program reported no place of the player\n" << ReadAll(err_);
            return false;
        }
        constexpr float kLineZ = -5.0f;
        const float offTheQuayX = citykit::Harbour::kQuayX + 8.0f;
        bool learnt = false, forwardDown = false;
        std::uint32_t turning = 0;
        const float learnFrom = at.heading;
        const auto hold = [&](std::uint32_t key, bool down, std::uint32_t* current) {
            if (*current == (down ? key : 0)) return;
            if (*current) x.Key(*current, false);
            if (down) x.Key(key, true);
            *current = down ? key : 0;
        };
        const auto holdForward = [&](bool down) {
            if (forwardDown != down) x.Key(forward, down);
            forwardDown = down;
        };
        bool inTheSea = false;
        for (auto end = Clock::now() + std::chrono::seconds(300); !inTheSea && Running() && Clock::now() < end;
             Sleep(10)) {
            if (!ReadPlace(&at)) continue;
            if (at.state == "dead") break;
            if (!learnt) {
                // Numpad 6 held until the heading moves: the way it went names the keys.
                hold(toRight, true, &turning);
                const float moved = Wrap(at.heading - learnFrom);
                if (std::fabs(moved) < 0.05f) continue;
                if (moved > 0) std::swap(toLeft, toRight);  // toRight lowers the heading
                learnt = true;
            }
            // East on the line, then south off the causeway's edge.
            const bool south = at.x >= offTheQuayX;
            const float wanted = south ? -float(M_PI) / 2.0f : std::clamp((kLineZ - at.z) * 0.05f, -0.3f, 0.3f);
            const float error = Wrap(wanted - at.heading);
            if (std::fabs(error) > 0.05f)
                hold(error > 0 ? toLeft : toRight, true, &turning);
            else if (std::fabs(error) < 0.02f)
                hold(0, false, &turning);
            holdForward(std::fabs(error) < 0.4f);
            inTheSea = south && at.y < citykit::Harbour::kHeight + 0.5f;
        }
        hold(0, false, &turning);
        holdForward(false);
        for (auto end = Clock::now() + std::chrono::seconds(240); at.state != "dead" && Running() && Clock::now() < end;
             Sleep(50))
            ReadPlace(&at);
        if (at.state != "dead")
            ADD_FAILURE() << when << ": not drowned; last place (" << at.x << ", " << at.y << ", " << at.z << ") "
                          << at.state << " tick " << at.tick << "\n" << ReadAll(err_);
        return at.state == "dead";
    }

    std::string program_, testdata_, outerDisplay_, display_, data_, err_, out_;
    std::size_t outRead_ = 0;
    TempFolder folder_;
    pid_t server_ = 0, program_pid_ = 0;
};

}  // namespace own_server
