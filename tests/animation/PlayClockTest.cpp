/*
 * Checks how a clip's play time turns into phase, state and fade-out amount, by setting the public
 * fields of a PlayClock directly and calling one step at a time. Clock() supplies a fresh clock
 * per case, built from a length, a fade length and a window type. Init fixes the markers and the
 * fade window, Advance and Update move the time, and FadeOut, Phase and Segment read it back.
 * Exact comparisons are used where the inputs are binary fractions, and a tolerance where decimal
 * steps such as 0.3 round.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "animation/PlayClock.h"

namespace {
PlayClock Clock(float length, float fade, int32_t window) {
    PlayClock c;
    c.Init(length, fade, window);
    return c;
}
}  // namespace

TEST(PlayClock, InitSetsMarkersAndTheFadeWindowOfEachType) {
    // With length 3 and fade 0.5, type 0 centres the window on the clip's end (3 - 0.25 to 3 +
    // 0.25), type 1 finishes on it and type 2 starts on it. The backward window mirrors this
    // around time 0, so its end is the smaller number.
    const struct {
        int32_t window;
        float forwardStart, forwardEnd, backwardStart, backwardEnd;
    } cases[] = {{0, 2.75f, 3.25f, 0.25f, -0.25f}, {1, 2.5f, 3.0f, 0.5f, 0.0f}, {2, 3.0f, 3.5f, 0.0f, -0.5f}};
    for (const auto& c : cases) {
        const PlayClock clock = Clock(3.0f, 0.5f, c.window);
        EXPECT_EQ(clock.forwardStart, c.forwardStart) << c.window;
        EXPECT_EQ(clock.forwardEnd, c.forwardEnd) << c.window;
        EXPECT_EQ(clock.backwardStart, c.backwardStart) << c.window;
        EXPECT_EQ(clock.backwardEnd, c.backwardEnd) << c.window;
        EXPECT_EQ(clock.marker2.time, 1.5f);
        EXPECT_EQ(clock.marker3.time, 3.0f);
        EXPECT_EQ(clock.playLimit, 1u);
        EXPECT_EQ(clock.active, 1);
        EXPECT_EQ(clock.speed, 1.0f);
    }
}

TEST(PlayClock, FadeOutFollowsTheWindowForwardAndBackward) {
    PlayClock clock = Clock(3.0f, 0.5f, 1);
    const struct {
        float time, fade;
    } forward[] = {{0.0f, 0.0f}, {2.5f, 0.0f}, {2.75f, 0.5f}, {3.0f, 1.0f}, {3.5f, 1.0f}};
    // The fade is the share of the window already passed, held to 0..1: at 2.75 it is (2.75 - 2.5)
    // / 0.5 = 0.5, and past the end it stays 1.
    for (const auto& f : forward) {
        clock.time = f.time;
        EXPECT_EQ(clock.FadeOut(), f.fade) << f.time;
    }
    clock.forward = 0;
    const struct {
        float time, fade;
    } backward[] = {{3.0f, 0.0f}, {0.5f, 0.0f}, {0.25f, 0.5f}, {0.0f, 1.0f}, {-1.0f, 1.0f}};
    // Backward the share is counted downwards from backwardStart: at 0.25 it is (0.5 - 0.25) / 0.5
    // = 0.5.
    for (const auto& b : backward) {
        clock.time = b.time;
        EXPECT_EQ(clock.FadeOut(), b.fade) << b.time;
    }
    // More plays to come, or an inactive clock: no fade.
    clock.playLimit = 2;
    EXPECT_EQ(clock.FadeOut(), 0.0f);
    clock.playLimit = 1;
    clock.active = 0;
    EXPECT_EQ(clock.FadeOut(), 0.0f);
}

TEST(PlayClock, ARepeatingClockFadesOnlyAfterStartFadeNow) {
    PlayClock clock = Clock(3.0f, 0.5f, 1);
    clock.repeat = 1;
    clock.time = 2.9f;
    EXPECT_EQ(clock.FadeOut(), 0.0f);
    EXPECT_FALSE(clock.WillFadeWithin(1.0f));
    // 2.9 + 0.3 = 3.2 passes the length of 3, so the time wraps to 0.2 and one play is counted,
    // even though nothing follows the clock.
    clock.Advance(0.3f, false);
    EXPECT_NEAR(clock.time, 0.2f, 1e-5f);
    EXPECT_EQ(clock.playsDone, 1u);
    // The new window opens at the current time, 0.2, and is 0.4 long. The fade is therefore 0 now
    // and 0.5 after another 0.2.
    clock.StartFadeNow(0.4f);
    EXPECT_EQ(clock.repeat, 0);
    // The plays reached the limit meanwhile: one play is left.
    EXPECT_EQ(clock.playsDone, 0u);
    EXPECT_EQ(clock.FadeOut(), 0.0f);
    clock.time += 0.2f;
    EXPECT_NEAR(clock.FadeOut(), 0.5f, 1e-5f);
    EXPECT_TRUE(clock.WillFadeWithin(0.0f));
}

TEST(PlayClock, AdvanceWrapsWhilePlaysRemain) {
    PlayClock clock = Clock(3.0f, 0.5f, 1);
    clock.playLimit = 3;
    clock.time = 2.8f;
    // 2.8 + 0.5 - 3 = 0.3. Plays that remain come before the hold that the false argument would
    // otherwise bring.
    clock.Advance(0.5f, false);
    EXPECT_NEAR(clock.time, 0.3f, 1e-5f);
    EXPECT_EQ(clock.playsDone, 1u);

    PlayClock back = Clock(3.0f, 0.5f, 1);
    back.playLimit = 2;
    back.forward = 0;
    back.time = 0.2f;
    back.Advance(0.5f, true);
    EXPECT_NEAR(back.time, 2.7f, 1e-5f);
    EXPECT_EQ(back.playsDone, 1u);
    // One of two plays is done, so this is the last one and it does not wrap: 2.7 - 3 runs on to
    // -0.3 and the count stays at 1.
    back.Advance(3.0f, true);
    EXPECT_NEAR(back.time, -0.3f, 1e-5f);
    EXPECT_EQ(back.playsDone, 1u);
}

TEST(PlayClock, AClockNothingFollowsHoldsJustBeforeItsWindow) {
    PlayClock clock = Clock(3.0f, 0.5f, 1);
    // With false the clock stops kHoldMargin short of forwardStart, which keeps the fade at 0
    // however large the step. With true the same step goes through in full.
    clock.Advance(10.0f, false);
    EXPECT_EQ(clock.time, 2.5f - PlayClock::kHoldMargin);
    EXPECT_EQ(clock.FadeOut(), 0.0f);
    clock.Advance(10.0f, true);
    EXPECT_EQ(clock.time, 2.5f - PlayClock::kHoldMargin + 10.0f);
    PlayClock back = Clock(3.0f, 0.5f, 1);
    back.forward = 0;
    back.time = 3.0f;
    back.Advance(10.0f, false);
    EXPECT_EQ(back.time, 0.5f + PlayClock::kHoldMargin);
}

TEST(PlayClock, PingPongRunsThePhaseUpAndDownOverTwiceTheLength) {
    PlayClock clock = Clock(2.0f, 0.5f, 1);
    clock.PingPong();
    EXPECT_EQ(clock.pingPong, 1u);
    EXPECT_EQ(clock.marker3.time, 4.0f);
    clock.time = 1.0f;
    EXPECT_EQ(clock.Phase(), 0.5f);
    // 3.0 / 2.0 = 1.5 lengths, and on the way down the phase is 2 - 1.5 = 0.5. At 3.2 it is 2 -
    // 1.6 = 0.4, hence the smaller value expected below.
    clock.time = 3.0f;  // 1.5 lengths
    EXPECT_EQ(clock.Phase(), 0.5f);
    const float atOneAndAHalf = clock.Phase();
    clock.time = 3.2f;
    EXPECT_LT(clock.Phase(), atOneAndAHalf);
    EXPECT_GE(clock.Segment(), 2);
    // Alone it still holds before the window it was given at Init.
    PlayClock alone = Clock(2.0f, 0.5f, 1);
    alone.PingPong();
    alone.Advance(5.0f, false);
    // The window start stays at 2.0 - 0.5 = 1.5; doubling the running time to 4.0 does not move
    // it.
    EXPECT_EQ(alone.time, 1.5f - PlayClock::kHoldMargin);
    // Only once, and only before the clock has started.
    PlayClock started = Clock(2.0f, 0.5f, 1);
    started.state = PlayClock::kPlaying;
    started.PingPong();
    EXPECT_EQ(started.pingPong, 0u);
    EXPECT_EQ(started.marker3.time, 2.0f);
}

TEST(PlayClock, AClipOfNoLengthOrAHugeStepNeverLoopsForEver) {
    PlayClock still = Clock(0.0f, 0.0f, 1);
    still.repeat = 1;
    // With length 0 a wrap would take nothing off the time, so even a repeating clock just adds
    // the step and counts no play.
    still.Advance(0.25f, true);
    EXPECT_EQ(still.time, 0.25f);
    EXPECT_EQ(still.playsDone, 0u);

    PlayClock fast = Clock(1.0f, 0.2f, 1);
    fast.repeat = 1;
    // Floats of this size are 1 apart, so the added half is rounded away and the step is exactly
    // 10000000. Only the range of the time is checked, together with the full count of wraps.
    fast.Advance(1.0e7f + 0.5f, true);
    EXPECT_GE(fast.time, 0.0f);
    EXPECT_LT(fast.time, 1.0f);
    EXPECT_EQ(fast.playsDone, 10000000u);

    PlayClock limited = Clock(1.0f, 0.2f, 1);
    limited.playLimit = 1000;
    // The limit of 1000 allows 999 wraps. The last play keeps the rest of the step, so the time
    // ends at or past the length.
    limited.Advance(5000.5f, true);
    EXPECT_EQ(limited.playsDone, 999u);
    EXPECT_GE(limited.time, 1.0f);

    PlayClock endless = Clock(1.0f, 0.2f, 1);
    endless.repeat = 1;
    endless.Advance(std::numeric_limits<float>::infinity(), true);
    EXPECT_TRUE(std::isfinite(endless.time));
    endless.forward = 0;
    endless.Advance(std::numeric_limits<float>::infinity(), true);
    EXPECT_TRUE(std::isfinite(endless.time));
}

TEST(PlayClock, UpdateStepsTheStateThroughTheSegments) {
    // The clip is so short that three updates reach kEnded. A negative second argument leaves the
    // time alone; zero or more sets it before the step is added.
    PlayClock clock = Clock(0.05f, 0.0f, 2);
    EXPECT_EQ(clock.state, PlayClock::kNotStarted);
    clock.Update(true, -1.0f);
    EXPECT_EQ(clock.state, PlayClock::kPlaying);
    EXPECT_EQ(clock.previousPhase, 0.0f);
    clock.Update(true, -1.0f);
    clock.Update(true, -1.0f);
    EXPECT_EQ(clock.state, PlayClock::kEnded);
    // A start offset puts the time back first.
    clock.Update(true, 0.0f);
    EXPECT_EQ(clock.time, PlayClock::kUpdateStep);
    EXPECT_EQ(clock.state, PlayClock::kPlaying);
    // Frozen: nothing; held by hand: time moves but the state stays.
    clock.state = PlayClock::kFrozen;
    clock.Update(true, -1.0f);
    EXPECT_EQ(clock.time, PlayClock::kUpdateStep);
    clock.state = PlayClock::kManual;
    clock.Update(true, 1.0f);
    EXPECT_EQ(clock.state, PlayClock::kManual);
    // Backward past the start: not started again.
    PlayClock back = Clock(1.0f, 0.0f, 2);
    back.forward = 0;
    back.time = 0.01f;
    back.Update(true, -1.0f);
    EXPECT_EQ(back.Segment(), -1);
    EXPECT_EQ(back.state, PlayClock::kNotStarted);
}

TEST(PlayClock, UpdateBlendOutHandsOverByMode) {
    PlayClock now = Clock(3.0f, 0.5f, 1);
    now.time = 1.0f;
    // Mode 1 opens the window at the current time: 1.0 to 1.0 + 0.5 forward, and down to 1.0 - 0.5
    // backward. The second call, at 1.5, finds the fade complete.
    now.UpdateBlendOut(1);
    EXPECT_EQ(now.blendOutState, PlayClock::kFadingOut);
    EXPECT_EQ(now.forwardStart, 1.0f);
    EXPECT_EQ(now.forwardEnd, 1.5f);
    EXPECT_EQ(now.backwardEnd, 0.5f);
    now.time = 1.5f;
    now.UpdateBlendOut(1);
    EXPECT_EQ(now.blendOutState, PlayClock::kFadedOut);

    PlayClock markers = Clock(3.0f, 0.5f, 1);
    markers.repeat = 1;
    // Mode 3 ends the repeat and leaves an empty forward window at 0 without entering a fading
    // state.
    markers.UpdateBlendOut(3);
    EXPECT_EQ(markers.blendOutState, PlayClock::kNotHandingOver);
    EXPECT_EQ(markers.repeat, 0);
    EXPECT_EQ(markers.forwardStart, 0.0f);
    EXPECT_EQ(markers.forwardEnd, 0.0f);
    EXPECT_EQ(markers.backwardStart, 3.0f);

    PlayClock untouched = Clock(3.0f, 0.5f, 1);
    untouched.UpdateBlendOut(0);
    EXPECT_EQ(untouched.forwardStart, 2.5f);
    untouched.state = PlayClock::kManual;
    untouched.UpdateBlendOut(1);
    EXPECT_EQ(untouched.blendOutState, PlayClock::kNotHandingOver);
}

TEST(PlayClock, MarkersManualPhaseAndReverse) {
    PlayClock clock = Clock(4.0f, 0.5f, 1);
    const struct {
        int32_t k;
        float time;
    } markers[] = {{0, 0.0f}, {1, 0.0f}, {2, 2.0f}, {3, 4.0f}, {4, 4.0f}, {5, 0.0f}, {-1, 0.0f}};
    // Markers outside 0..4 read as time 0, as the entries for 5 and -1 show.
    clock.SetMarker(1, 0.0f, 0.0f);
    for (const auto& m : markers) EXPECT_EQ(clock.MarkerTime(m.k), m.time) << m.k;
    clock.SetTimeAtMarker(2, 0.5f);
    EXPECT_EQ(clock.time, 2.5f);
    // This marker lies on the line phase = time / 4, so 0.5 gives 0.125, and leaving manual
    // control at phase 0.75 gives time 3.0.
    clock.SetMarker(2, 1.0f, 0.25f);
    clock.time = 0.5f;
    EXPECT_EQ(clock.Phase(), 0.125f);

    clock.SetManualPhase(0.75f);
    clock.EnterManual();
    EXPECT_EQ(clock.Phase(), 0.75f);
    clock.manualDuration = 2.0f;
    // Under manual control only manualTime moves, and the fade is its share of manualDuration: 0.5
    // / 2.0 = 0.25.
    clock.Advance(0.5f, false);
    EXPECT_EQ(clock.manualTime, 0.5f);
    EXPECT_EQ(clock.time, 0.5f);
    EXPECT_EQ(clock.FadeOut(), 0.25f);
    clock.LeaveManual();
    EXPECT_EQ(clock.time, 3.0f);

    PlayClock reverse = Clock(4.0f, 0.5f, 1);
    // Turning backward at time 0 jumps to the end, since no clip would be left to play. In
    // mid-clip the time is kept.
    reverse.Reverse();
    EXPECT_EQ(reverse.forward, 0);
    EXPECT_EQ(reverse.time, 4.0f);
    reverse.time = 1.0f;
    reverse.Reverse();
    EXPECT_EQ(reverse.time, 1.0f);

    PlayClock window = Clock(4.0f, 0.5f, 1);
    window.SetFadeWindow(2.0f, 1.0f, 0);
    EXPECT_EQ(window.fadeLength, 1.0f);
    EXPECT_EQ(window.forwardStart, 3.5f);
}
