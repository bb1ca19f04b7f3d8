// The real program loses its display: an X server of the test's own (Xvfb) is killed under it
// while it shows its first page. The program must take that as a quit, say so in one line on
// standard error, shut down in order and end with status 0 within a bound: not hang in exit, nor
// end from inside Xlib.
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
#include <vector>

#include "kit/PixelChecker.h"
#include "kit/TempFolder.h"
#include "MesaDriver.h"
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

    std::string program_, testdata_, outerDisplay_, display_;
    TempFolder folder_;
    pid_t server_ = 0, program_pid_ = 0;
};

TEST_F(DisplayLoss, TheProgramQuitsInOrderWhenItsXServerGoes) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const std::string data = folder_.At("city");
    const std::string write = "'" + testdata_ + "' '" + data + "' >'" + folder_.At("testdata.log") + "' 2>&1";
    ASSERT_EQ(std::system(write.c_str()), 0) << ReadAll(folder_.At("testdata.log"));
    std::filesystem::copy_file(program_, data + "/velkor", std::filesystem::copy_options::overwrite_existing);

    std::vector<std::string> environment = {"DISPLAY=" + display_, "ALSOFT_DRIVERS=null",
                                            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0"};
    const std::string driver = SoftwareDriverPath();
    if (!driver.empty()) environment.push_back("LD_PRELOAD=" + driver);
    const std::string err = folder_.At("velkor.err");
    program_pid_ = Spawn({"./velkor"}, environment, data, folder_.At("velkor.out"), err, -1);
    ASSERT_GT(program_pid_, 0);

    // The first page drawn in its window: the game's loop, its music and sound run by then.
    {
        setenv("DISPLAY", display_.c_str(), 1);
        XTestDriver x;
        ASSERT_TRUE(x.Fault().empty()) << x.Fault();
        bool drawn = false;
        for (auto end = Clock::now() + std::chrono::seconds(90); !drawn && Clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
            ASSERT_EQ(waitpid(program_pid_, nullptr, WNOHANG), 0) << "the program ended before it drew\n" << ReadAll(err);
            if (!x.FindWindow()) continue;
            const testkit::Frame picture = x.Capture();
            testkit::PixelChecker check(picture, "first page");
            check.NotOneColour("a page is drawn");
            drawn = !picture.pixels.empty() && check.Passed();
        }
        ASSERT_TRUE(drawn) << "no page drawn within 90 s\n" << ReadAll(err);
    }  // the test's own connection closes before the server goes

    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    server_ = 0;

    const int status = WaitExit(program_pid_, 30);
    if (status >= 0) program_pid_ = 0;
    const std::string said = ReadAll(err);
    ASSERT_NE(status, -1) << "the program still runs 30 s after its display went\n" << said;
    EXPECT_EQ(status, 0) << said;
    int lines = 0;
    for (std::size_t at = said.find("display connection was lost"); at != std::string::npos;
         at = said.find("display connection was lost", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1) << said;
    EXPECT_EQ(said.find("XIO:"), std::string::npos) << "Xlib's own message, from its exit path\n" << said;
}

}  // namespace
