// "--report-player" as a program driving this one reads it: mission 1 of the test city started
// from the process entry with that option, its standard output a pipe, and frames that each run
// several game ticks (the machine drawing slower than the tick). Every line comes from the game's
// tick, 12 ticks after the one before, and reaches the pipe whole as the tick that wrote it ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/GameBootstrap.h"
#include "characters/Character.h"
#include "core/Factory.h"
#include "core/GameClock.h"
#include "frontend/kit/GameDataTest.h"
#include "frontend/kit/MissionOneGame.h"
#include "platform/Clock.h"
#include "platform/Debug.h"
#include "platform/Window.h"
#include "session/ControlStateMachine.h"
#include "session/MissionCharacter.h"

namespace {

// The program's standard output turned into a pipe this test reads without waiting.
class StdoutPipe {
public:
    StdoutPipe() {
        std::fflush(stdout);
        saved_ = dup(1);
        if (pipe(ends_) != 0) return;
        fcntl(ends_[0], F_SETFL, fcntl(ends_[0], F_GETFL) | O_NONBLOCK);
        dup2(ends_[1], 1);
        open_ = true;
    }
    ~StdoutPipe() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        if (!open_) return;
        close(ends_[0]);
        close(ends_[1]);
    }
    bool IsOpen() const { return open_; }
    // Everything that has reached the pipe so far.
    const std::string& Drain() {
        char block[4096];
        for (ssize_t n; (n = read(ends_[0], block, sizeof block)) > 0;) got_.append(block, std::size_t(n));
        return got_;
    }

private:
    int saved_ = -1;
    int ends_[2] = {-1, -1};
    bool open_ = false;
    std::string got_;
};

std::vector<int> ReportedTicks(const std::string& text) {
    std::vector<int> ticks;
    for (std::size_t at = 0; (at = text.find("velkor: tick ", at)) != std::string::npos; ++at) {
        int tick = 0;
        if (std::sscanf(text.c_str() + at, "velkor: tick %d player at", &tick) == 1) ticks.push_back(tick);
    }
    return ticks;
}

class PlayerReportEndToEndTest : public GameDataTest {
protected:
    void SetUp() override {
        GameDataTest::SetUp();
        platform::headless::SetWideCommandLine({u"velkor", u"--report-player"});
        platform::SetDebugEcho(true);
    }
    void TearDown() override {
        platform::SetDebugEcho(false);
        platform::headless::SetWideCommandLine({u"velkor"});
        GameDataTest::TearDown();
    }
};

TEST_F(PlayerReportEndToEndTest, EveryTwelfthTickIsReportedWholeThroughAPipeAsItEndsHoweverManyTicksAFrameRuns) {
    constexpr int kTicksPerFrame = 5;
    constexpr int kFrames = 200;
    const int64_t tickLength = int64_t(float(platform::PerformanceFrequency()) / GameBootstrap::kGameTickRate);
    const std::size_t written = platform::headless::StdoutLog().size();
    std::vector<int> frameTicks;
    // Ticks after which what the game had written had not all reached the pipe, and what it lacked.
    int behind = 0;
    std::string firstLack;
    std::string piped;
    {
        StdoutPipe out;
        ASSERT_TRUE(out.IsOpen());
        testkit::MissionOnePlan plan;
        plan.folder = &folder;
        plan.frameTimers = true;
        plan.everyTick = [&] {
            piped = out.Drain();
            const std::string said = platform::headless::StdoutLog().substr(written);
            if (piped == said) return;
            if (behind++ == 0) firstLack = said.substr(std::min(piped.size(), said.size()));
        };
        // On foot where he landed: each frame the clock moves on by several ticks before the
        // frame's timers run, as on a machine that draws slowly.
        plan.route = [&](const testkit::MissionOneRoute& game) {
            for (int frame = 0; frame < kFrames && game.inGameplay(); ++frame) {
                const auto* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
                const int before = clock ? clock->Ticks() : 0;
                platform::headless::AdvanceClock((kTicksPerFrame - 1) * tickLength);
                game.step();
                if (clock) frameTicks.push_back(clock->Ticks() - before);
            }
        };
        const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
        piped = out.Drain();
        ASSERT_TRUE(run.playerMade) << run.log;
    }
    ASSERT_EQ(frameTicks.size(), std::size_t(kFrames)) << "the route left play early";
    // The first frames of play wait on the level's last loads; from the first frame that runs the
    // whole step on, each runs it.
    std::size_t first = 0;
    while (first < frameTicks.size() && frameTicks[first] != kTicksPerFrame) ++first;
    ASSERT_LE(first, frameTicks.size() / 2) << "the frames ran too few ticks";
    for (std::size_t i = first; i < frameTicks.size(); ++i)
        ASSERT_EQ(frameTicks[i], kTicksPerFrame) << "frame " << i << " ran another number of ticks";
    const std::size_t steppedTicks = (frameTicks.size() - first) * kTicksPerFrame;

    EXPECT_EQ(behind, 0) << "ticks after which the pipe lacked what the game had written; first lacking:\n"
                         << firstLack;
    const std::vector<int> ticks = ReportedTicks(piped);
    EXPECT_GE(ticks.size(), steppedTicks / 12) << piped;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i] - ticks[i - 1], 12) << "line " << i << " after tick " << ticks[i - 1];
    EXPECT_NE(piped.find(" on foot\n"), std::string::npos) << piped;
}

// A dead player is reported "dead" wherever he lies, never "on foot": a program steering from
// the report must know the body from the man.
TEST_F(PlayerReportEndToEndTest, ADeadPlayerIsReportedDead) {
    std::string before, after;
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.route = [&](const testkit::MissionOneRoute& game) {
        const std::size_t from = platform::headless::StdoutLog().size();
        for (int n = 0; n < 120 && game.inGameplay(); ++n) game.step();
        before = platform::headless::StdoutLog().substr(from);
        ControlStateMachine* machine = game.player->GetControlContext();
        auto* character = machine ? static_cast<Character*>(machine->GetCharacter()) : nullptr;
        ASSERT_NE(character, nullptr);
        // His car's weight on him: the vehicles' own call.
        character->ApplyImpactDamage(1.0f, game.car);
        const std::size_t dead = platform::headless::StdoutLog().size();
        for (int n = 0; n < 120 && game.inGameplay(); ++n) game.step();
        after = platform::headless::StdoutLog().substr(dead);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    ASSERT_TRUE(run.playerMade) << run.log;
    EXPECT_NE(before.find(" on foot\n"), std::string::npos) << before;
    EXPECT_GE(ReportedTicks(after).size(), 9u) << after;
    EXPECT_NE(after.find(" dead\n"), std::string::npos) << after;
    EXPECT_EQ(after.find(" on foot\n"), std::string::npos) << after;
}

}  // namespace
