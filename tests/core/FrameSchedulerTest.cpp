#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/FrameScheduler.h"
#include "core/GameClock.h"
#include "core/MessageBus.h"
#include "platform/Clock.h"
#include "platform/Debug.h"

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_schedulerJournal;

class Client : public TimerClient {
public:
    explicit Client(std::string name) : m_name(std::move(name)) {}
    void OnTimer() override {
        ++runs;
        g_schedulerJournal.push_back(m_name);
        if (onTimer) onTimer();
    }
    void SetInterpolation(float fraction) override {
        ++fractions;
        lastFraction = fraction;
    }
    int runs = 0;
    int fractions = 0;
    float lastFraction = -1.0f;
    std::function<void()> onTimer;

private:
    std::string m_name;
};

class Replies : public MessageListener {
public:
    void OnMessage(const char* command, const char* argument) override {
        if (std::string(command) == "message") texts.push_back(argument);
    }
    std::vector<std::string> texts;
};

// A started scheduler on a hand-driven counter, with a MessageBus in its slot.
class FrameSchedulerTest : public testing::Test {
protected:
    void SetUp() override {
        g_schedulerJournal.clear();
        platform::headless::ClearDebugLog();
        platform::headless::SetClock(0);
        ServiceTable::Set(ServiceId::MessageBus, &bus);
        bus.Subscribe(&replies);
        scheduler.Start();
    }
    void TearDown() override {
        bus.Unsubscribe(&replies);
        ServiceTable::Clear(ServiceId::MessageBus);
        platform::headless::SetClock(0);
    }
    // One period of a 120 Hz timer as the scheduler computes it.
    static std::int64_t Period120() { return static_cast<std::int64_t>(CounterFrequency() * (1.0f / 120.0f)); }
    static std::int64_t Ms(int ms) { return static_cast<std::int64_t>(CounterFrequency()) / 1000 * ms; }
    void TickAt(std::int64_t counter) {
        platform::headless::SetClock(counter);
        scheduler.Tick();
    }

    MessageBus bus;
    Replies replies;
    FrameScheduler scheduler;
};

TEST_F(FrameSchedulerTest, StartTakesTheDefaultRates) {
    EXPECT_TRUE(scheduler.IsStarted());
    EXPECT_EQ(scheduler.MinFps(), 10);
    EXPECT_EQ(scheduler.MaxFps(), 1000);
    EXPECT_EQ(scheduler.MaxFrameTime(), Ms(100));
    EXPECT_EQ(scheduler.MinFrameTime(), Ms(1));
    EXPECT_EQ(bus.ListenerCount(), 2);
}

TEST_F(FrameSchedulerTest, NewClientRunsThreeTimesThenOncePerElapsedPeriod) {
    Client game("game");
    ASSERT_TRUE(scheduler.AddTimer(&game, 120.0f));
    std::int64_t due = 0, period = 0;
    ASSERT_TRUE(scheduler.TimerOf(&game, &due, &period));
    EXPECT_EQ(period, Period120());
    EXPECT_EQ(due, -static_cast<std::int64_t>(CounterFrequency() * (1.0f / 120.0f) * 2.0f));

    TickAt(0);
    EXPECT_EQ(game.runs, 3);
    TickAt(Period120() - 1);
    EXPECT_EQ(game.runs, 3);
    TickAt(Period120());
    EXPECT_EQ(game.runs, 4);
    // A lone timer stays at the head and runs every period that has passed.
    TickAt(Period120() * 4);
    EXPECT_EQ(game.runs, 7);
    EXPECT_EQ(scheduler.RunCount(&game), 7);
}

TEST_F(FrameSchedulerTest, FirstDueTimeFollowsTheLastAdvanceNotTheCounter) {
    TickAt(Ms(50));
    platform::headless::SetClock(Ms(500));  // not yet advanced to
    Client late("late");
    scheduler.AddTimer(&late, 120.0f);
    std::int64_t due = 0;
    scheduler.TimerOf(&late, &due, nullptr);
    EXPECT_EQ(due, Ms(50) - static_cast<std::int64_t>(CounterFrequency() * (1.0f / 120.0f) * 2.0f));
}

TEST_F(FrameSchedulerTest, ClientRemovingItselfIsNotReArmedAndTheOthersGoOn) {
    Client quitter("quitter"), stayer("stayer");
    scheduler.AddTimer(&quitter, 120.0f);
    scheduler.AddTimer(&stayer, 120.0f);
    quitter.onTimer = [&] { scheduler.RemoveTimer(&quitter); };
    TickAt(0);
    EXPECT_EQ(quitter.runs, 1);
    EXPECT_EQ(stayer.runs, 3);
    EXPECT_EQ(scheduler.TimerCount(), 1);
    EXPECT_FALSE(scheduler.TimerOf(&quitter, nullptr, nullptr));
    EXPECT_EQ(quitter.fractions, 0);

    // A lone timer removing itself ends the run as well.
    stayer.onTimer = [&] { scheduler.RemoveTimer(&stayer); };
    TickAt(Period120() * 5);
    EXPECT_EQ(stayer.runs, 4);
    EXPECT_EQ(scheduler.TimerCount(), 0);
}

TEST_F(FrameSchedulerTest, EqualDueTimesRunInInsertionOrderAndReArmedGoesLast) {
    Client a("a"), b("b"), c("c");
    scheduler.AddTimer(&a, 120.0f);
    scheduler.AddTimer(&b, 120.0f);
    scheduler.AddTimer(&c, 120.0f);
    TickAt(0);
    EXPECT_EQ(g_schedulerJournal, (std::vector<std::string>{"a", "b", "c", "a", "b", "c", "a", "b", "c"}));

    // d is re-armed onto the due time a already has: it runs after a.
    Client d("d");
    scheduler.RemoveTimer(&b);
    scheduler.RemoveTimer(&c);
    TickAt(Period120());  // a: due 2P
    scheduler.AddTimer(&d, 120.0f);  // d: due -P, re-armed to 0, P, then 2P
    TickAt(Period120());
    g_schedulerJournal.clear();
    TickAt(Period120() * 2);
    EXPECT_EQ(g_schedulerJournal, (std::vector<std::string>{"a", "d"}));
}

TEST_F(FrameSchedulerTest, FifthTimerIsRefusedWithADebugMessage) {
    Client clients[5] = {Client("0"), Client("1"), Client("2"), Client("3"), Client("4")};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(scheduler.AddTimer(&clients[i], 50.0f));
    EXPECT_FALSE(scheduler.AddTimer(&clients[4], 50.0f));
    EXPECT_NE(platform::headless::DebugLog().find("timer refused"), std::string::npos);
    TickAt(0);
    EXPECT_EQ(clients[4].runs, 0);
    EXPECT_EQ(clients[3].runs, 3);
    // A freed slot takes a new timer.
    scheduler.RemoveTimer(&clients[0]);
    EXPECT_TRUE(scheduler.AddTimer(&clients[4], 50.0f));
}

TEST_F(FrameSchedulerTest, OverrunBeyondTheMaximumFrameTimeIsNotCaughtUp) {
    Client game("game");
    scheduler.AddTimer(&game, 120.0f);
    bool slow = true;
    game.onTimer = [&] {
        if (slow) platform::headless::SetClock(Ms(150));  // the first run takes 150 ms
        slow = false;
    };
    TickAt(0);
    EXPECT_EQ(game.runs, 3);
    EXPECT_EQ(scheduler.Now(), Ms(150));
    EXPECT_EQ(scheduler.AverageRuns(), 1);
    // One more period of real time: one run, not the eighteen periods of the overrun.
    TickAt(Ms(150) + Period120());
    EXPECT_EQ(game.runs, 4);
}

TEST_F(FrameSchedulerTest, OverrunWithinTheMaximumFrameTimeIsCaughtUp) {
    Client game("game");
    scheduler.AddTimer(&game, 120.0f);
    bool slow = true;
    game.onTimer = [&] {
        if (slow) platform::headless::SetClock(Ms(100));  // exactly the maximum: not an overrun
        slow = false;
    };
    TickAt(0);
    EXPECT_EQ(scheduler.Now(), 0);
    TickAt(Ms(100));
    EXPECT_EQ(game.runs, 3 + 12);
}

TEST_F(FrameSchedulerTest, InterpolationFractionIsTheShareOfTheNextPeriodElapsed) {
    Client game("game"), sound("sound");
    scheduler.AddTimer(&game, 120.0f);
    scheduler.AddTimer(&sound, 50.0f);
    TickAt(0);
    EXPECT_FLOAT_EQ(game.lastFraction, 0.0f);
    std::int64_t now = Period120() / 4;
    TickAt(now);
    std::int64_t due = 0, period = 0;
    scheduler.TimerOf(&game, &due, &period);
    long double f = CounterFrequency();
    float expected = static_cast<float>(1.0L - ((due - now) / f) / (period / f));
    EXPECT_EQ(game.lastFraction, expected);
    EXPECT_NEAR(game.lastFraction, 0.25f, 1e-4f);
    EXPECT_NEAR(sound.lastFraction, static_cast<float>(now) / (CounterFrequency() / 50.0f), 1e-4f);
    EXPECT_EQ(game.fractions, 2);
}

TEST_F(FrameSchedulerTest, PresentsAfterTheMinimumFrameTimeOnceTheAverageRunsHappened) {
    // Every present goes to the presenter the application installed.
    struct CountingPresenter : FramePresenter {
        void PresentFrame() override { ++frames; }
        int frames = 0;
    } presenter;
    scheduler.SetPresenter(&presenter);
    // Without timers: whenever more than the minimum frame time has passed.
    TickAt(Ms(1));
    EXPECT_EQ(scheduler.PresentCount(), 0);
    TickAt(Ms(1) + 1);
    EXPECT_EQ(scheduler.PresentCount(), 1);
    TickAt(Ms(2));
    EXPECT_EQ(scheduler.PresentCount(), 1);

    // With a game tick (due 20000 - 2P): presents wait until the average of runs per advance
    // has happened since the last one.
    Client game("game");
    scheduler.AddTimer(&game, 120.0f);
    TickAt(100000);  // three runs, average 1
    EXPECT_EQ(scheduler.PresentCount(), 2);
    TickAt(270000);  // three runs, average 2
    EXPECT_EQ(scheduler.AverageRuns(), 2);
    EXPECT_EQ(scheduler.PresentCount(), 3);
    TickAt(290000);  // no run, average 1: held back although 2 ms have passed
    EXPECT_EQ(scheduler.AverageRuns(), 1);
    EXPECT_EQ(scheduler.PresentCount(), 3);
    TickAt(353332);  // one run
    EXPECT_EQ(game.runs, 7);
    EXPECT_EQ(scheduler.PresentCount(), 4);
    EXPECT_EQ(presenter.frames, 4);
    scheduler.SetPresenter(nullptr);
}

TEST_F(FrameSchedulerTest, AdvanceBeforeStartOnlyPresents) {
    FrameScheduler idle;
    Client game("game");
    idle.AddTimer(&game, 120.0f);
    idle.Tick();
    EXPECT_EQ(game.runs, 0);
    EXPECT_EQ(idle.PresentCount(), 1);
}

TEST_F(FrameSchedulerTest, RebaseMovesEveryDueTimeButNotTheLastPresent) {
    Client game("game");
    scheduler.AddTimer(&game, 120.0f);
    TickAt(0);
    std::int64_t before = 0;
    scheduler.TimerOf(&game, &before, nullptr);
    platform::headless::SetClock(Ms(700));
    scheduler.RebaseNow();
    std::int64_t after = 0;
    scheduler.TimerOf(&game, &after, nullptr);
    EXPECT_EQ(after - before, Ms(700));
    EXPECT_EQ(scheduler.Now(), Ms(700));
    TickAt(Ms(700));
    EXPECT_EQ(game.runs, 3);
}

TEST_F(FrameSchedulerTest, EqualMinAndMaxFpsStepSimulatedTimeByOneFrame) {
    Client game("game");
    scheduler.AddTimer(&game, 120.0f);
    bus.Post("maxfps 30");
    bus.Post("minfps 30");
    EXPECT_TRUE(replies.texts.empty());
    ASSERT_EQ(scheduler.MinFps(), 30);
    ASSERT_EQ(scheduler.MaxFps(), 30);

    // Real time stands still, yet every advance presents and moves simulated time by 1/30 s.
    TickAt(0);
    EXPECT_EQ(game.runs, 3);
    EXPECT_EQ(scheduler.PresentCount(), 1);
    for (int i = 0; i < 3; ++i) scheduler.Tick();
    EXPECT_EQ(scheduler.PresentCount(), 4);
    EXPECT_EQ(game.runs, 3 + 12);
    EXPECT_EQ(game.fractions, 0);

    // Back to variable mode, then fixed again: simulated time restarts at the counter.
    bus.Post("minfps 10");
    TickAt(Ms(1000));
    int before = game.runs;
    bus.Post("minfps 30");
    scheduler.Tick();
    EXPECT_EQ(game.runs, before);
    scheduler.Tick();
    EXPECT_EQ(game.runs, before + 4);
}

// A rebase in the fixed step (a load's time, a window message) skips that time as in the
// variable mode: the next advance still runs one frame's game time, not none until the fixed
// steps have made up the skipped seconds.
TEST_F(FrameSchedulerTest, RebaseInTheFixedStepKeepsOneFramesGameTimePerAdvance) {
    Client game("game");
    scheduler.AddTimer(&game, 120.0f);
    scheduler.SetMaxFps(10);
    scheduler.SetMinFps(10);
    TickAt(0);
    TickAt(0);
    const int before = game.runs;
    platform::headless::SetClock(Ms(5000));
    scheduler.RebaseNow();
    for (int frame = 1; frame <= 3; ++frame) {
        scheduler.Tick();
        EXPECT_NEAR(game.runs - before, 12 * frame, 1) << "advance " << frame << " after the rebase";
    }
}

TEST_F(FrameSchedulerTest, ConsoleCommandsReplyWithTheExactTexts) {
    struct Case {
        const char* command;
        const char* reply;  // null: accepted
        int minFps, maxFps;
    };
    const Case cases[] = {
        {"minfps 61", "syntax: minfps <1-60>", 10, 1000},
        {"minfps 0", "syntax: minfps <1-60>", 10, 1000},
        {"minfps", "syntax: minfps <1-60>", 10, 1000},
        {"minfps fast", "syntax: minfps <1-60>", 10, 1000},
        {"maxfps 1001", "syntax: maxfps <1-1000>", 10, 1000},
        {"maxfps 0", "syntax: maxfps <1-1000>", 10, 1000},
        {"maxfps 9", "maxfps must be greater than minfps", 10, 1000},
        {"MAXFPS 10", nullptr, 10, 10},
        {"minfps 20", "minfps must be less than maxfps", 10, 10},
        {"maxfps 60", nullptr, 10, 60},
        {"minfps 60", nullptr, 60, 60},
        {"minfps 1", nullptr, 1, 60},
        {"maxfps 1000", nullptr, 1, 1000},
        {"framerate 5", nullptr, 1, 1000},
    };
    for (const Case& c : cases) {
        replies.texts.clear();
        bus.Post(c.command);
        if (c.reply) {
            ASSERT_EQ(replies.texts.size(), 1u) << c.command;
            EXPECT_EQ(replies.texts[0], c.reply) << c.command;
        } else {
            EXPECT_TRUE(replies.texts.empty()) << c.command;
        }
        EXPECT_EQ(scheduler.MinFps(), c.minFps) << c.command;
        EXPECT_EQ(scheduler.MaxFps(), c.maxFps) << c.command;
    }
    EXPECT_EQ(scheduler.MaxFrameTime(), static_cast<std::int64_t>(CounterFrequency() / 1.0f));
    EXPECT_EQ(scheduler.MinFrameTime(), Ms(1));
}

TEST_F(FrameSchedulerTest, DestructionUnsubscribes) {
    {
        FrameScheduler second;
        second.Start();
        EXPECT_EQ(bus.ListenerCount(), 3);
    }
    EXPECT_EQ(bus.ListenerCount(), 2);
}

TEST(GameClock, CountsTicksAndKeepsTheFraction) {
    GameClock clock;
    for (int i = 0; i < 240; ++i) clock.AddTick();
    clock.SetInterpolation(0.5f);
    EXPECT_EQ(clock.Ticks(), 240);
    EXPECT_FLOAT_EQ(clock.Seconds(), 2.0f);
    EXPECT_EQ(clock.Interpolation(), 0.5f);
    clock.Reset();
    EXPECT_EQ(clock.Ticks(), 0);
    EXPECT_EQ(clock.Interpolation(), 0.0f);
}

}  // namespace
