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

// Where the program says its player is ("--report-player": a line every 100 ms).
struct Place {
    int tick = 0;
    float x = 0, y = 0, z = 0, facingX = 1, facingZ = 0;
    std::string state;
};

// Minutes of play from keys alone on a variant of the test city, as a player's first drive goes:
// in, round the grid's four crossings, out and back in, east along the main street and the
// causeway to its end, out and back in there, on off its end into the sea, then the pause and the
// quit. The keys are chosen from the place the program reports. A capture every second: the
// picture is drawn (neither one colour nor the clear colour), no pure-black area (no kit texture
// is black) covers more than 0.5% of the 3D picture, and while the player is over the city's
// ground its colour (green over red, not under blue: lit by day, by night or under a street
// light) covers a third of the lower picture's sides.
class VelkorLongPlay : public VelkorProcess {
protected:
    void PlayAndJudge(const std::string& variant) {
        ASSERT_TRUE(x_.Fault().empty()) << x_.Fault();
        ASSERT_NO_FATAL_FAILURE(WriteFolder(variant));
        ASSERT_NO_FATAL_FAILURE(Start(ChildEnvironment("null"), {"--report-player"}));
        ASSERT_NO_FATAL_FAILURE(ReachMissionOne(variant == "day"));
        ASSERT_TRUE(WaitForState("on foot", 120)) << "no place of the player on foot reported\n" << Err();
        // The judging starts once the loading screen has given way to the world.
        bool shown = false;
        for (auto end = Clock::now() + std::chrono::seconds(120); !shown && Clock::now() < end && Running(); Sleep(200))
            shown = BlackShare(Picture()) <= 0.005;
        ASSERT_TRUE(shown) << "the world never showed\n" << Err();
        judging_ = true;

        // In at the driver's door.
        HoldJudging(KeyOf(GameAction::kMoveX, true), 2500);
        const bool seated = GetIn();
        ASSERT_TRUE(seated) << "E did not get him into his car; last place " << Describe(place_) << "\n" << Err();
        // Round the grid's crossings: B, D, C, A.
        const float loop[][2] = {{MiniCityGrid::kEastX, 0.0f},
                                 {MiniCityGrid::kEastX, MiniCityGrid::kSouthZ},
                                 {MiniCityGrid::kWestX, MiniCityGrid::kSouthZ},
                                 {MiniCityGrid::kWestX, 0.0f}};
        int crossings = 0;
        for (const auto& crossing : loop) crossings += DriveTo(crossing[0], crossing[1], 12.0f, 6.0f, false, 90) ? 1 : 0;
        Stop();
        const bool outAndIn = GetOut() && Step(KeyOf(GameAction::kMoveX), 800) &&
                              Step(KeyOf(GameAction::kMoveX, true), 800) && GetIn();
        // East along the main street and the causeway to its end.
        const bool reached = DriveTo(citykit::Harbour::kCausewayRoadEnd + 5.0f, 0.0f, 3.0f, 7.0f, true, 240);
        Stop();
        const float endX = place_.x;
        const bool outAndInAtTheEnd = GetOut() && GetIn();
        // On off its end into the sea, and out there.
        DriveTo(citykit::Harbour::kCausewayEnd + 30.0f, 0.0f, 3.0f, 7.0f, true, 60);
        ReleaseAll();
        GetOut();
        IdleJudging(3000);
        ASSERT_TRUE(Running()) << "the program ended in play\n" << Err();
        std::printf("long play (%s): %d frames judged (%d over the city's ground), darkest black share %.3f%%, "
                    "crossings %d, causeway end reached at x %.1f, furthest x %.1f, frames in play at most %.0f ms apart, "
                    "%d game ticks\n",
                    variant.c_str(), judged_, overGround_, darkest_ * 100.0, crossings, endX, furthestX_, playFrameMs_,
                    place_.tick);
        EXPECT_GE(judged_, 60) << "frames judged";
        EXPECT_GE(overGround_, 20) << "frames judged over the city's ground";
        EXPECT_GE(crossings, 3) << "crossings reached of 4";
        EXPECT_TRUE(outAndIn) << "E out and back in on the street";
        EXPECT_TRUE(reached) << "the causeway's end (x " << citykit::Harbour::kCausewayRoadEnd << ") not reached; "
                             << stopped_;
        EXPECT_TRUE(outAndInAtTheEnd) << "E out and back in at the causeway's end";

        // Pause, the pause's quit, the question's yes, the front end's quit.
        Press(KeyOf(0));
        const Frame pause = WaitForPage("MAIN", "PAUSE", nullptr, 60);
        Press(KeyOf(kGuiAccept));
        const Frame question = WaitForPage("Quit", "PAUSE", &pause, 60);
        Press(KeyOf(kGuiAccept));
        WaitForPage("FeMain", "FRONT", &question, 60);
        QuitFromTheFrontEnd();
        // A failed run keeps every place the program reported beside its frames.
        if (HasFailure())
            std::filesystem::copy_file(folder_.At("velkor.out"), "long_play_" + variant + "_velkor.out",
                                       std::filesystem::copy_options::overwrite_existing);
    }

private:
    static std::string Describe(const Place& at) {
        char text[160];
        std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f) %s", at.x, at.y, at.z, at.state.c_str());
        return text;
    }
    // Reads the lines the program printed since the last read; true when a new place came.
    bool ReadPlace() {
        const std::string out = ReadAll(folder_.At("velkor.out"));
        bool fresh = false;
        while (read_ < out.size()) {
            const std::size_t end = out.find('\n', read_);
            if (end == std::string::npos) break;
            const std::string line = out.substr(read_, end - read_);
            read_ = end + 1;
            Place at;
            char state[32] = {};
            if (std::sscanf(line.c_str(), "velkor: tick %d player at %f %f %f facing %f %f %31[^\n]", &at.tick, &at.x,
                            &at.y, &at.z, &at.facingX, &at.facingZ, state) != 7)
                continue;
            at.state = state;
            // Game seconds: a busy machine runs the game slower than the clock on the wall.
            if (havePlace_ && at.tick > place_.tick) {
                const float seconds = float(at.tick - place_.tick) / 120.0f, dx = at.x - place_.x, dz = at.z - place_.z;
                speed_ = std::hypot(dx, dz) / seconds;
                forwardSpeed_ = (dx * at.facingX + dz * at.facingZ) / seconds;
            }
            if (!havePlace_ || at.tick >= trailTick_ + 120) {
                trailTick_ = at.tick;
                trail_.push_back(Describe(at) + " tick " + std::to_string(at.tick));
                if (trail_.size() > 24) trail_.erase(trail_.begin());
            }
            place_ = at;
            havePlace_ = fresh = true;
            if (at.state == "driving") furthestX_ = std::max(furthestX_, at.x);
        }
        return fresh;
    }
    // The capture of the second, judged; the place read; the program still running.
    bool Tick() {
        ReadPlace();
        x_.Frames();
        if (havePlace_) playFrameMs_ = std::max(playFrameMs_, x_.FramePeriodMs());
        if (judging_ && Clock::now() - lastCapture_ >= std::chrono::seconds(1)) {
            lastCapture_ = Clock::now();
            Judge();
        }
        Sleep(20);
        return Running();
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
    void Judge() {
        const Frame picture = Picture();
        PixelChecker check(picture, "play " + std::to_string(judged_));
        check.NotOneColour("the world is drawn");
        const double share = BlackShare(picture);
        darkest_ = std::max(darkest_, share);
        check.Expect("no pure-black area over 0.5% of the picture", share <= 0.005, std::to_string(share * 100) + "%");
        // Over the city's ground, away from its edges, the camera behind the player looks down on it.
        const bool overGround = havePlace_ && (place_.state == "driving" || place_.state == "on foot") &&
                                place_.x > MiniCityGrid::kWestEnd + 10.0f && place_.x < citykit::Harbour::kQuayX - 30.0f &&
                                place_.z > MiniCityGrid::kSouthEnd + 10.0f && place_.z < MiniCityGrid::kNorthEnd - 10.0f &&
                                place_.y > -2.0f;
        if (overGround) {
            // Either side of the lower picture: the car and the player stand over its middle.
            ++overGround_;
            std::size_t green = 0, counted = 0;
            for (int y = 360; y < 460; ++y)
                for (int x : {16, 496})
                    for (int column = x; column < x + 128; ++column) {
                        const uint32_t c = picture.pixels[std::size_t(y) * 640 + std::size_t(column)];
                        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
                        ++counted;
                        green += (g * 10 > r * 11 + 40 && g * 20 > b * 19) ? 1 : 0;
                    }
            const double greenShare = double(green) / double(counted);
            check.Expect("the city's ground (green over red and blue) over a third of the lower picture's sides at " +
                             Describe(place_),
                         greenShare >= 0.35, std::to_string(greenShare * 100) + "%");
        }
        ++judged_;
        if (!check.Passed() && failed_++ < 3) ADD_FAILURE() << check.Report() << check.KeepIfFailed();
    }

    void Hold(uint32_t key, bool down) {
        if (held_[key & 0xFF] == down) return;
        held_[key & 0xFF] = down;
        x_.Key(key, down);
    }
    void ReleaseAll() {
        for (int action : {GameAction::kAccelerate, GameAction::kReverse, GameAction::kSteerFirst,
                           GameAction::kSteerSecond, GameAction::kMoveX})
            Hold(KeyOf(action), false);
        Hold(KeyOf(GameAction::kMoveX, true), false);
    }
    // A key held for the time (and two frames), judging meanwhile.
    void HoldJudging(uint32_t key, int ms) {
        const long from = x_.Frames();
        x_.Key(key, true);
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (auto bound = end + std::chrono::seconds(30); Clock::now() < bound && Tick();) {
            const long frames = x_.Frames();
            if (Clock::now() >= end && (from < 0 || frames >= from + 2)) break;
        }
        x_.Key(key, false);
    }
    bool Step(uint32_t key, int ms) {
        HoldJudging(key, ms);
        return Running();
    }
    void IdleJudging(int ms) {
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end && Tick();) {
        }
    }
    // Waits, judging, until the program reports the state, within the bound.
    bool WaitForState(const std::string& state, int seconds) {
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Tick();)
            if (havePlace_ && place_.state == state) return true;
        return false;
    }
    bool GetIn() {
        HoldJudging(KeyOf(43), 300);
        return WaitForState("driving", 60);
    }
    bool GetOut() {
        HoldJudging(KeyOf(GameAction::kLeaveVehicle), 300);
        return WaitForState("on foot", 60);
    }
    // The brake (the reverse key while rolling forward) until the car stands.
    void Stop() {
        ReleaseAll();
        Hold(KeyOf(GameAction::kReverse), true);
        for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && Tick();)
            if (forwardSpeed_ < 0.5f) break;
        ReleaseAll();
    }
    // Drives towards (x, z) until within `near` of it (or, along the causeway, past its x),
    // steering at a point 12 ahead on the line z when `alongZ`. The reports come every 100 ms and
    // a frame may take longer: the speed is kept low and the steering keys act on the angle with a
    // dead band. A car held against something reverses out. False, with stopped_ saying why, when
    // the bound ran out or the player left the car.
    bool DriveTo(float x, float z, float near, float want, bool alongZ, int seconds) {
        const uint32_t right = KeyOf(GameAction::kSteerSecond), left = KeyOf(GameAction::kSteerFirst);
        auto slowSince = Clock::now();
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Tick();) {
            if (!havePlace_) continue;
            if (place_.state != "driving" || place_.y < citykit::Harbour::kHeight - 1.0f) {
                stopped_ = (place_.state != "driving" ? "the player left the car at " : "the car went into the sea at ") +
                           Describe(place_) + "; the places before:" + Trail();
                ReleaseAll();
                return false;
            }
            const float dx = x - place_.x, dz = z - place_.z;
            if (std::hypot(dx, dz) < near || (alongZ && place_.x > x)) {
                ReleaseAll();
                return true;
            }
            // Far enough ahead that a correction a frame late does not overshoot.
            const float aimX = alongZ ? std::min(place_.x + 30.0f, x) : x;
            const float ax = aimX - place_.x, az = z - place_.z;
            const float cross = place_.facingZ * ax - place_.facingX * az;
            const float dot = place_.facingX * ax + place_.facingZ * az;
            const float angle = std::atan2(cross, dot);
            const float speedWanted = std::fabs(angle) > 0.5f ? 4.0f : want;
            Hold(KeyOf(GameAction::kAccelerate), forwardSpeed_ < speedWanted);
            Hold(KeyOf(GameAction::kReverse), forwardSpeed_ > speedWanted + 4.0f);
            if (std::fabs(angle) > 0.12f) {
                // A frame may last a second: steer in a pulse as long as the angle asks (and at
                // least a frame), then look again once the program has run on half a second.
                const long from = x_.Frames();
                const int pulseMs = int(std::clamp(std::fabs(angle) * 500.0f, 80.0f, 400.0f));
                const auto until = Clock::now() + std::chrono::milliseconds(pulseMs);
                Hold(angle < 0.0f ? right : left, true);
                for (auto bound = Clock::now() + std::chrono::seconds(10);
                     Clock::now() < bound && Tick() && (Clock::now() < until || (from >= 0 && x_.Frames() < from + 1));) {
                }
                Hold(right, false);
                Hold(left, false);
                const int seen = place_.tick;
                for (auto bound = Clock::now() + std::chrono::seconds(10);
                     Clock::now() < bound && Tick() && place_.tick < seen + 60;) {
                }
            }
            if (speed_ > 1.0f) slowSince = Clock::now();
            if (Clock::now() - slowSince > std::chrono::seconds(4)) {
                // Held against something: back out, steering the other way.
                ReleaseAll();
                Hold(angle > 0.0f ? right : left, true);
                Hold(KeyOf(GameAction::kReverse), true);
                IdleJudging(1500);
                ReleaseAll();
                slowSince = Clock::now();
            }
        }
        ReleaseAll();
        stopped_ = "the time ran out at " + Describe(place_) + "; the places before:" + Trail();
        return false;
    }

    Place place_;
    bool havePlace_ = false;
    // Over the ground and along the car's heading (negative backwards), in units per game second.
    float speed_ = 0.0f, forwardSpeed_ = 0.0f, furthestX_ = -1e9f;
    std::size_t read_ = 0;
    // Every second place reported in the last game minutes, for a failure's message.
    std::vector<std::string> trail_;
    int trailTick_ = 0;
    std::string Trail() const {
        std::string text;
        for (const std::string& at : trail_) text += "\n  " + at;
        return text;
    }
    bool held_[256] = {};
    int judged_ = 0, failed_ = 0, overGround_ = 0;
    double darkest_ = 0.0;
    bool judging_ = false;
    // The longest mean time between the window's frames in play (over 8 frames).
    double playFrameMs_ = 0.0;
    Clock::time_point lastCapture_ = Clock::now();
    std::string stopped_ = "nothing stopped it";
};

TEST_F(VelkorLongPlay, KeepsItsWorldDrawnThroughMinutesOfPlayDay) { PlayAndJudge("day"); }
TEST_F(VelkorLongPlay, KeepsItsWorldDrawnThroughMinutesOfPlayNightRain) { PlayAndJudge("night-rain"); }
TEST_F(VelkorLongPlay, KeepsItsWorldDrawnThroughMinutesOfPlayFullLoad) { PlayAndJudge("full-load"); }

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
