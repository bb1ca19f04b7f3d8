// A second car in the real program: keys take it to mission 1, the player into his car and out
// again, then on foot east beside the main street past crossing B's stop line, north round the
// building and on to the attractor points, where parked cars stand, pressing E at each until he
// sits in a car not his own. The chase camera then follows that car as it followed his
// own: its colour over the middle below the horizon, over a share of the picture like his own
// car's (a camera off at its far default shows the car a few pixels). The keys are chosen from
// the place the program reports ("--report-player") on the fixed step.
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
#include "platform/desktop/Desktop.h"
#include "FrontEndCriteria.h"
#include "MesaDriver.h"
#include "XTestDriver.h"

namespace second_car {

using Clock = std::chrono::steady_clock;
using testkit::Frame;
using testkit::PixelChecker;

// The program's reported place of the player.
struct Report {
    int tick = -1;
    float x = 0, y = 0, z = 0, facingX = 0, facingZ = 1;
    std::string state;
};

uint32_t Key(int action, bool second = false) {
    const ControlBindingRow& row = FindBindingRow(action);
    return uint32_t(second ? row.second.keyCode : row.first.keyCode);
}

// On foot: forward, and the turn's two keys (the arrows); E gets in, the leave key out.
constexpr int kFootForward = 41, kFootTurn = 44, kEnter = 43;

// The share of the rectangle's pixels within the car's lit colour (the chase camera's criterion).
double CarShare(const Frame& picture, testkit::PixelRect r) {
    size_t car = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) car += testkit::NearColour(picture.At(x, y), MiniCity::kCarColour, 96);
    return double(car) / double(r.width * r.height);
}
constexpr testkit::PixelRect kCentre{280, 200, 80, 60}, kWhole{0, 0, 640, 480};

class VelkorSecondCar : public ::testing::Test {
protected:
    void SetUp() override {
        const char* wanted = std::getenv("VELKOR_DESKTOP_TESTS");
        if (!wanted || std::strcmp(wanted, "1") != 0) GTEST_SKIP() << "VELKOR_DESKTOP_TESTS=1 runs them";
        program_ = std::getenv("VELKOR_PROGRAM") ? std::getenv("VELKOR_PROGRAM") : "";
        const std::string testdata = std::getenv("VELKOR_TESTDATA") ? std::getenv("VELKOR_TESTDATA") : "";
        if (program_.empty() || testdata.empty()) GTEST_SKIP() << "VELKOR_PROGRAM and VELKOR_TESTDATA name the programs";
        ASSERT_TRUE(std::getenv("DISPLAY")) << "no display";
        ASSERT_TRUE(x_.Fault().empty()) << x_.Fault();
        const std::string write = "'" + testdata + "' '" + folder_.Path() + "' --variant day >'" +
                                  folder_.At("testdata.log") + "' 2>&1";
        ASSERT_EQ(std::system(write.c_str()), 0) << folder_.Read("testdata.log");
        std::filesystem::copy_file(program_, folder_.At("velkor"));
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // "./velkor" in the folder on the fixed step, reporting the player into a file, each line
    // readable as it comes (the program flushes every report line).
    void Start() {
        const std::string driver = SoftwareDriverPath();
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ != 0) return;
        if (chdir(folder_.Path().c_str()) != 0) _exit(127);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
        if (!driver.empty()) setenv("LD_PRELOAD", driver.c_str(), 1);
        dup2(open("velkor.out", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open("velkor.err", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execl("./velkor", "velkor", "--report-player", "--fixed-fps", "20", nullptr);
        _exit(127);
    }
    bool Running() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = 0;
        return pid_ > 0;
    }
    std::string Err() const { return folder_.Read("velkor.err").substr(0, 4000); }

    // The window's picture as the 640 x 480 picture the game drew (out of its bars).
    Frame Picture() {
        const Frame window = x_.Capture();
        Frame picture{640, 480, std::vector<uint32_t>(640u * 480u, 0)};
        if (window.width <= 0 || window.height <= 0) return picture;
        const platform::desktop::PresentRect fit = platform::desktop::FitPicture(640, 480, window.width, window.height);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                picture.pixels[size_t(y) * 640 + size_t(x)] =
                    window.At(std::clamp(fit.x + x * fit.width / 640, 0, window.width - 1),
                              std::clamp(fit.y + y * fit.height / 480, 0, window.height - 1));
        return picture;
    }
    // Polls the picture until the judge passes on two in a row, within the bound; the last one in *out.
    bool WaitFor(const std::function<bool(const Frame&)>& judge, int seconds, Frame* out) {
        int passes = 0;
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Running();) {
            *out = Picture();
            passes = judge(*out) ? passes + 1 : 0;
            if (passes >= 2) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return false;
    }
    // A key down (or up) for at least two of the frames the window shows.
    void Hold(uint32_t key, bool down) {
        if (held_[key & 0xFF] == down) return;
        if (!down) {
            const long from = pressedAt_[key & 0xFF];
            for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && Running() && x_.Frames() < from + 2;)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        held_[key & 0xFF] = down;
        pressedAt_[key & 0xFF] = x_.Frames();
        x_.Key(key, down);
    }
    void Tap(uint32_t key) {
        Hold(key, true);
        Hold(key, false);
    }

    // The next place the program reports, within the bound; false when none came.
    bool Next(int seconds = 60) {
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Running();) {
            // Only what came since the last read: the file grows over the run.
            std::ifstream in(folder_.At("velkor.out"), std::ios::binary);
            in.seekg(std::streamoff(read_));
            std::stringstream text;
            text << in.rdbuf();
            const std::string out = text.str();
            bool got = false;
            for (size_t from = 0, end = out.find('\n'); end != std::string::npos; from = end + 1, end = out.find('\n', from)) {
                const std::string line = out.substr(from, end - from);
                read_ += end + 1 - from;
                Report r;
                char state[32] = {};
                if (std::sscanf(line.c_str(), "velkor: tick %d player at %f %f %f facing %f %f %31[^\n]", &r.tick, &r.x, &r.y,
                                &r.z, &r.facingX, &r.facingZ, state) != 7)
                    continue;
                r.state = state;
                at_ = r;
                got = true;
            }
            if (got) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::string Where() const {
        char text[128];
        std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f) facing (%.2f, %.2f) %s tick %d", at_.x, at_.y, at_.z, at_.facingX,
                      at_.facingZ, at_.state.c_str(), at_.tick);
        return text;
    }
    // The key, pressed again every three game seconds, until the program reports the state.
    bool PressUntil(uint32_t key, const std::string& state, int seconds) {
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Next();) {
            if (at_.state == state) return true;
            Tap(key);
            for (const int from = at_.tick; at_.tick < from + 360 && at_.state != state && Next();) {
            }
            if (at_.state == state) return true;
        }
        return false;
    }
    // On foot to (x, z): the arrows turn him towards it (which way each turns is learnt from the
    // reports), the forward key walks once he faces it; within the bound.
    bool WalkTo(float x, float z, float within, int seconds) {
        const uint32_t forward = Key(kFootForward, true), turns[2] = {Key(kFootTurn), Key(kFootTurn, true)};
        int turnKey = 1;  // the key believed to turn him towards -angle (clockwise from above)
        float lastError = 0.0f;
        int turning = 0;
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end && Next();) {
            if (at_.state != "on foot") break;
            const float dx = x - at_.x, dz = z - at_.z;
            if (std::hypot(dx, dz) <= within) {
                for (uint32_t k : {forward, turns[0], turns[1]}) Hold(k, false);
                return true;
            }
            const float error = std::remainder(std::atan2(dz, dx) - std::atan2(at_.facingZ, at_.facingX), 2.0f * float(M_PI));
            // Turning the wrong way: the error grew over two reports of one key.
            if (turning != 0 && std::fabs(error) > std::fabs(lastError) + 0.02f && ++wrongWay_ >= 2) {
                turnKey = 1 - turnKey;
                wrongWay_ = 0;
            }
            lastError = error;
            const int want = std::fabs(error) < 0.15f ? 0 : (error < 0.0f ? 1 : -1);
            const uint32_t key = want == 1 ? turns[turnKey] : turns[1 - turnKey];
            Hold(turns[0], want != 0 && key == turns[0]);
            Hold(turns[1], want != 0 && key == turns[1]);
            turning = want;
            Hold(forward, std::fabs(error) < 0.5f);
        }
        for (uint32_t k : {forward, turns[0], turns[1]}) Hold(k, false);
        return false;
    }

    // The boot's pages and the front end's "NewGame", each Enter once its page shows.
    void ReachMissionOne() {
        bool shown = false;
        for (auto end = Clock::now() + std::chrono::seconds(30); !shown && Clock::now() < end && Running();)
            shown = x_.FindWindow() || (std::this_thread::sleep_for(std::chrono::milliseconds(200)), false);
        ASSERT_TRUE(shown) << "no window\n" << Err();
        const testkit::PixelRect line = frontend_pixels::Scaled(testkit::GamePageLayout::kLine);
        Frame before;
        for (const auto& [page, file] : std::vector<std::pair<std::string, std::string>>{
                 {"Lang_US", "LANGUAGE"}, {"Boot", "BOOTUP"}, {"NoSave", "MUMAIN"}, {"ASOffQ", "MUMAIN"}, {"FeMain", "FRONT"}}) {
            // The page's line (its name) differs from the page before's.
            const auto lineMoved = [&](const Frame& a, const Frame& b) {
                if (b.pixels.empty()) return true;
                for (int y = line.y - 8; y < line.y + line.height; ++y)
                    for (int x = line.x; x < line.x + line.width; ++x)
                        if (a.At(x, y) != b.At(x, y)) return true;
                return false;
            };
            Frame frame;
            const auto judge = [&](const Frame& now) {
                PixelChecker check(now, "page " + page);
                frontend_pixels::JudgePage(check, file);
                return check.Passed() && lineMoved(now, before);
            };
            ASSERT_TRUE(WaitFor(judge, 60, &frame)) << "page " << page << " not shown\n" << Err();
            Hold(Key(kGuiAccept), true);
            Hold(Key(kGuiAccept), false);
            Frame after;
            if (!WaitFor([&](const Frame& now) { return lineMoved(now, frame); }, 30, &after)) Tap(Key(kGuiAccept));
            before = frame;
        }
    }

    // The chase camera's picture of the car he sits in, once it holds still: its colour over the
    // middle below the horizon; the share of the whole picture it covers in *share.
    bool CarInView(const std::string& name, Frame* frame, double* share) {
        const bool seen = WaitFor([](const Frame& now) { return CarShare(now, kCentre) >= 0.5; }, 60, frame);
        *share = CarShare(*frame, kWhole);
        PixelChecker check(*frame, name);
        check.ShowsColours("the car over the middle below the horizon", kCentre, {MiniCity::kCarColour}, 0.5, 96);
        if (!seen) ADD_FAILURE() << check.Report() << check.KeepIfFailed() << "\n" << Where();
        return seen;
    }

    TempFolder folder_;
    XTestDriver x_;
    std::string program_;
    pid_t pid_ = 0;
    size_t read_ = 0;
    Report at_;
    bool held_[256] = {};
    long pressedAt_[256] = {};
    int wrongWay_ = 0;
};

TEST_F(VelkorSecondCar, ATrafficCarTakenFromKeysIsChasedLikeHisOwn) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(ReachMissionOne());
    bool onFoot = false;
    for (auto end = Clock::now() + std::chrono::seconds(180); !onFoot && Clock::now() < end && Next();)
        onFoot = at_.state == "on foot";
    ASSERT_TRUE(onFoot) << "no place of the player on foot reported\n" << Err();

    // Into his own car (he faces its door, kPlayerAside off), its picture, and out again.
    const Report start = at_;
    ASSERT_TRUE(WalkTo(start.x, start.z + testkit::MissionOneActors::kPlayerAside - 2.0f, 1.0f, 60)) << Where();
    ASSERT_TRUE(PressUntil(Key(kEnter), "driving", 90)) << "E did not get him into his car at " << Where();
    const Report own = at_;
    Frame ownFrame;
    double ownShare = 0;
    ASSERT_TRUE(CarInView("his own car", &ownFrame, &ownShare));
    ASSERT_TRUE(PressUntil(Key(GameAction::kLeaveVehicle), "on foot", 90)) << Where();

    // East on the south pavement to crossing B's stop line, north past the building, then round
    // the attractor points north of the main street, where the attractor categories park their
    // cars: E at each until he sits in a car not his own. (E on the pavement beside the queue at
    // the stop line, a lane away, seated him in none in 40 s of presses.)
    const float pavementZ = -MiniCity::kPavementLateral + 1.5f;
    std::vector<std::pair<float, float>> places = {{MiniCityGrid::kEastX - MiniCityGrid::kStopLine - 2.0f, pavementZ},
                                                   {MiniCityGrid::kEastX - 8.0f, 10.0f}};
    for (const auto& point : MiniCityGrid::kAttractorAt) places.push_back({point[0], point[1] - 3.0f});
    ASSERT_TRUE(WalkTo(own.x + 4.0f, pavementZ, 1.0f, 60)) << "to the pavement: " << Where();
    bool inAnother = false;
    for (size_t p = 0; p < places.size() && !inAnother; ++p) {
        if (!WalkTo(places[p].first, places[p].second, 1.5f, 90)) {
            std::printf("did not reach (%.0f, %.0f): %s\n", places[p].first, places[p].second, Where().c_str());
            continue;
        }
        // The way to the attractor points takes no press.
        const int seconds = p < 2 ? 0 : 10;
        for (auto end = Clock::now() + std::chrono::seconds(seconds); !inAnother && Clock::now() < end && Running();) {
            if (!PressUntil(Key(kEnter), "driving", 8)) continue;
            inAnother = std::hypot(at_.x - own.x, at_.z - own.z) > 5.0f;
            if (!inAnother) {
                ASSERT_TRUE(PressUntil(Key(GameAction::kLeaveVehicle), "on foot", 60)) << Where();
            }
        }
    }
    ASSERT_TRUE(inAnother) << "no traffic car taken at the attractor points; " << Where() << "\n" << Err();

    Frame trafficFrame;
    double trafficShare = 0;
    CarInView("a traffic car", &trafficFrame, &trafficShare);
    PixelChecker check(trafficFrame, "a traffic car");
    check.Expect("the car covers a share of the picture like his own car's",
                 trafficShare >= 0.5 * ownShare && trafficShare <= 2.0 * ownShare,
                 std::to_string(trafficShare * 100) + "% against " + std::to_string(ownShare * 100) + "%");
    if (!check.Passed()) ADD_FAILURE() << check.Report() << check.KeepIfFailed() << "\n" << Where();
    std::printf("his own car covers %.1f%% of the picture (%.1f%% of the middle), a traffic car %.1f%% (%.1f%%) at %s\n",
                ownShare * 100, CarShare(ownFrame, kCentre) * 100, trafficShare * 100, CarShare(trafficFrame, kCentre) * 100,
                Where().c_str());
}

}  // namespace second_car
