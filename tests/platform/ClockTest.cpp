/*
 * Checks the platform clock in scripted and in real mode, and the critical section. In scripted
 * mode the performance counter, the tick count and local time move together when a test advances
 * the clock or sleeps, so exact values can be expected. The mode is global, so each clock test
 * leaves scripted time switched on for the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

class ScriptedClockTest : public ::testing::Test {
protected:
    // Switching to scripted time also sets the counter back to 0, which the tests count on for
    // their exact ticks.
    void SetUp() override { platform::headless::UseRealClock(false); }
    void TearDown() override { platform::headless::UseRealClock(false); }
};

TEST_F(ScriptedClockTest, StandsStillUntilMoved) {
    EXPECT_EQ(platform::PerformanceCounter(), 0);
    EXPECT_EQ(platform::PerformanceCounter(), 0);
    EXPECT_EQ(platform::TickCount(), 0u);
    const std::int64_t frequency = platform::PerformanceFrequency();
    EXPECT_GT(frequency, 1000);

    platform::headless::AdvanceClockMs(1500);
    EXPECT_EQ(platform::PerformanceCounter(), frequency * 3 / 2);
    EXPECT_EQ(platform::TickCount(), 1500u);
    platform::headless::AdvanceClock(frequency);
    EXPECT_EQ(platform::TickCount(), 2500u);
    platform::headless::SetClock(frequency / 4);
    EXPECT_EQ(platform::TickCount(), 250u);
}

TEST_F(ScriptedClockTest, LocalTimeFollowsTheScriptedCounter) {
    platform::LocalTime start = platform::GetLocalTime();
    EXPECT_EQ(start.year, 2005);
    EXPECT_EQ(start.month, 6);
    EXPECT_EQ(start.day, 24);
    EXPECT_EQ(start.hour, 12);

    platform::headless::SetLocalTime(platform::LocalTime{2004, 2, 28, 23, 59, 58, 500});
    // One day on from 28 February 23:59:58.500 is the same time on the 29th, and 1.7 s more gives
    // 1 March 00:00:00.200.
    platform::headless::AdvanceClockMs(86400 * 1000 + 1700);  // one day and 1.7 s on
    platform::LocalTime now = platform::GetLocalTime();
    EXPECT_EQ(now.year, 2004);
    EXPECT_EQ(now.month, 3);
    EXPECT_EQ(now.day, 1);  // 2004 is a leap year: 29 February passed
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.minute, 0);
    EXPECT_EQ(now.second, 0);
    EXPECT_EQ(now.millisecond, 200);
}

TEST_F(ScriptedClockTest, SleepMovesScriptedTimeAndIsCounted) {
    platform::headless::ResetSleepCount();
    platform::Sleep(0);
    platform::Sleep(20);
    // Sleep(0) is counted although it moves no time, hence two sleeps but 20 ticks.
    EXPECT_EQ(platform::headless::SleepCount(), 2);
    EXPECT_EQ(platform::TickCount(), 20u);
}

TEST(RealClock, MovesForward) {
    platform::headless::UseRealClock(true);
    EXPECT_FALSE(platform::headless::IsClockScripted());
    std::int64_t before = platform::PerformanceCounter();
    platform::Sleep(2);
    std::int64_t after = platform::PerformanceCounter();
    EXPECT_GT(after, before);
    EXPECT_GE(platform::GetLocalTime().year, 2020);
    platform::headless::UseRealClock(false);
    EXPECT_TRUE(platform::headless::IsClockScripted());
    EXPECT_EQ(platform::PerformanceCounter(), 0);
}

TEST(CriticalSection, RecursiveForItsOwnerAndExclusiveForOthers) {
    platform::CriticalSection lock;
    EXPECT_FALSE(lock.IsInitialised());
    // Fails just the next Init; the one after it succeeds.
    platform::headless::FailLockInit();
    EXPECT_FALSE(lock.Init(1024));
    ASSERT_TRUE(lock.Init(1024));
    lock.Enter();
    EXPECT_TRUE(lock.TryEnter());  // the owner may enter again
    std::atomic<bool> otherGotIt{true};
    // Tried from another thread because the owner itself would get in.
    std::thread other([&] { otherGotIt = lock.TryEnter(); });
    other.join();
    EXPECT_FALSE(otherGotIt);
    // Two leaves match the two entries. With one fewer, the next thread would block and its join
    // would never return.
    lock.Leave();
    lock.Leave();
    std::thread again([&] {
        platform::ScopedLock hold(lock);
        otherGotIt = true;
    });
    again.join();
    EXPECT_TRUE(otherGotIt);
    lock.Delete();
    EXPECT_FALSE(lock.IsInitialised());
}

}  // namespace
