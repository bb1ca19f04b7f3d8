/*
 * Drives a mission timer from a hand-set game clock and checks that its value is worked out from
 * elapsed ticks, not from how often it is read. The fixture puts its clock in the service table
 * and sets it to 600 ticks before Init, because the timer takes its first value from that time.
 * After that, time passes only through Advance. TearDown takes the clock out of the table, since
 * it dies with the fixture.
 */
#include <gtest/gtest.h>

#include "core/Factory.h"
#include "core/GameClock.h"
#include "session/MissionTimer.h"

namespace {

class MissionTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceTable::Set(ServiceId::GameClock, &clock);
        clock.SetTicks(600);
        timer.Init();
    }
    void TearDown() override { ServiceTable::Clear(ServiceId::GameClock); }
    void Advance(int ticks) { clock.SetTicks(clock.Ticks() + ticks); }

    GameClock clock;
    MissionTimer timer;
};

// 600 ticks read as 5.0, so 120 ticks make one second. The 240 ticks that follow add nothing,
// because the timer stays paused until SetPaused(false).
TEST_F(MissionTimerTest, StartsFrozenAtTheGameTimeOfInit) {
    EXPECT_FLOAT_EQ(timer.GetValue(), 5.0f);
    Advance(240);
    EXPECT_FLOAT_EQ(timer.GetValue(), 5.0f);
    EXPECT_FALSE(timer.IsVisible());
    EXPECT_FALSE(timer.IsStored());
}

TEST_F(MissionTimerTest, CountsDownFromSetValue) {
    timer.SetPaused(false);
    timer.SetValue(60.0f);
    Advance(120);
    EXPECT_NEAR(timer.GetValue(), 59.0f, 1e-4f);
    // Read as often as wanted: the value only follows the clock.
    EXPECT_NEAR(timer.GetValue(), 59.0f, 1e-4f);
    EXPECT_NEAR(timer.ValueAt(MissionTimer::Now() + 10.0f), 49.0f, 1e-4f);
    EXPECT_NEAR(timer.GetValue(), 59.0f, 1e-4f);
}

TEST_F(MissionTimerTest, TurningUpContinuesFromTheValueWithoutAJump) {
    timer.SetPaused(false);
    timer.SetValue(30.0f);
    timer.SetCountingUp(true);
    EXPECT_NEAR(timer.GetValue(), 30.0f, 1e-4f);
    Advance(240);
    EXPECT_NEAR(timer.GetValue(), 32.0f, 1e-4f);
    // Two seconds up gave 30 + 240/120 = 32. Turning down continues from there, so one second
    // later it reads 31.
    timer.SetCountingUp(false);
    Advance(120);
    EXPECT_NEAR(timer.GetValue(), 31.0f, 1e-4f);
}

TEST_F(MissionTimerTest, PauseFreezesAndResumeGoesOnFromTheFrozenValue) {
    timer.SetPaused(false);
    timer.SetValue(20.0f);
    Advance(120);
    timer.SetPaused(true);
    Advance(1200);
    EXPECT_NEAR(timer.GetValue(), 19.0f, 1e-4f);
    // A direction change while paused keeps the value.
    timer.SetCountingUp(true);
    EXPECT_NEAR(timer.GetValue(), 19.0f, 1e-4f);
    timer.SetPaused(false);
    Advance(120);
    EXPECT_NEAR(timer.GetValue(), 20.0f, 1e-4f);
}

TEST_F(MissionTimerTest, ExpiryIsReportedOnceWhileVisibleUntilTheValueIsSetAgain) {
    timer.SetPaused(false);
    timer.SetValue(1.0f);
    timer.SetVisible(true);
    EXPECT_FALSE(timer.CheckExpired());
    // One tick past the 120 that use up 1.0, so the value lies just below zero.
    Advance(121);
    EXPECT_TRUE(timer.CheckExpired());
    EXPECT_FALSE(timer.CheckExpired());
    // Setting a value arms the report again, and exactly zero already counts as expired.
    timer.SetValue(0.0f);
    EXPECT_TRUE(timer.CheckExpired());
}

TEST(MissionTimerService, IsMadeByItsFactoryAndClearsItsSlot) {
    auto* timer = CreateService<MissionTimer>(ServiceId::MissionTimer);
    ASSERT_NE(timer, nullptr);
    ServiceTable::Destroy(ServiceId::MissionTimer);
    EXPECT_EQ(ServiceTable::Get(ServiceId::MissionTimer), nullptr);
}

}  // namespace
