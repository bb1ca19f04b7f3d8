// The mouse in the real program, moved as a player moves it (relative motion through XTest): in
// play the game holds the pointer, so turning goes on however far the mouse goes past the
// window's edge and the pointer stays hidden in the window; the pages (the front end before the
// mission, the pause page in it) keep the system's pointer, which leaves the window freely.
#include "ProgramOnOwnServer.h"
#include "kit/city/MiniCity.h"

namespace {

using namespace own_server;

class PointerHold : public ProgramOnOwnServer {
protected:
    // How far he turned (radians, summed report by report) and in how many reports his heading moved.
    struct Turn {
        float radians = 0.0f;
        int reports = 0;
    };
    // The pointer moved right by `distance` in steps a mouse makes; where it ends. With `at`, the
    // turn the reports show meanwhile is added to *turn.
    XTestDriver::Pointer MoveRight(XTestDriver& x, int distance, Place* at = nullptr, Turn* turn = nullptr) {
        constexpr int kStep = 8;
        for (int moved = 0; moved < distance && Running(); moved += kStep) {
            x.MovePointer(kStep, 0);
            Sleep(10);
            if (at) Follow(at, turn);
        }
        return x.PointerAt();
    }
    // The heading of the latest report into *at, the turn since the last one added to *turn.
    void Follow(Place* at, Turn* turn) {
        Place now = *at;
        if (!ReadPlace(&now)) return;
        const float step = Wrap(now.heading - at->heading);
        turn->radians += step;
        turn->reports += std::fabs(step) > 0.001f ? 1 : 0;
        *at = now;
    }
    // Until no report has moved his heading for half a second, within the bound.
    void Settle(Place* at, Turn* turn, int seconds) {
        auto still = Clock::now();
        for (auto end = Clock::now() + std::chrono::seconds(seconds);
             Running() && Clock::now() < end && Clock::now() - still < std::chrono::milliseconds(500); Sleep(20)) {
            const int before = turn->reports;
            Follow(at, turn);
            if (turn->reports != before) still = Clock::now();
        }
    }
    // The page shows the system's pointer, which the mouse moves out of the window.
    void ExpectThePointerFree(XTestDriver& x, const std::string& page) {
        ASSERT_TRUE(x.PointerToWindowCentre());
        Sleep(300);
        const XTestDriver::Pointer inside = x.PointerAt();
        EXPECT_TRUE(inside.inWindow) << page << ": the pointer not put in the window";
        // The page draws its own pointer (the system's stays hidden over the window).
        const testkit::Frame picture = x.Picture(640, 480);
        testkit::PixelChecker check(picture, page);
        check.ShowsColours("the page's pointer in its texture's colour", {0, 0, 640, 480}, {MiniCity::MarkerColour(4)},
                           0.0005, 8);
        EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
        const XTestDriver::Pointer out = MoveRight(x, 800);
        EXPECT_FALSE(out.inWindow) << page << ": the pointer kept in the window at (" << out.x << ", " << out.y << ")";
    }
};

TEST_F(PointerHold, TurningGoesOnPastTheWindowsEdgeInPlayAndPagesKeepThePointer) {
    ASSERT_NO_FATAL_FAILURE(WriteFolder());
    ASSERT_NO_FATAL_FAILURE(StartProgram(folder_.At("velkor.err"), {"--report-player"}));
    XTestDriver x;
    ASSERT_TRUE(x.Fault().empty()) << x.Fault();
    testkit::Frame shown;
    ASSERT_TRUE(ThroughTheBoot(x, "the front end", 4, &shown));
    ExpectThePointerFree(x, "the front end");
    ASSERT_TRUE(PressOn(x, KeyOf(kGuiAccept), shown)) << "Enter on the front end started nothing";
    testkit::Frame mission;
    const auto judgeMission = [](const testkit::Frame&, testkit::PixelChecker& check) {
        JudgeMissionFrame(check, false, [](testkit::PixelRect r) { return r; });
        return check.Passed();
    };
    ASSERT_TRUE(WaitFor(x, "play", "mission 1 on foot", 120, judgeMission, &mission));
    Place at;
    for (auto end = Clock::now() + std::chrono::seconds(60); at.state != "on foot" && Running() && Clock::now() < end;
         Sleep(20))
        ReadPlace(&at);
    ASSERT_EQ(at.state, "on foot") << ReadAll(err_);

    // The window is 640 wide: the first moves stay inside it either way; the next go past its
    // edge, the last past the screen's (1280 wide) too, where a free pointer sends nothing.
    // Put at the centre from wherever the front end left it: a jump the game may take as a turn.
    x.PointerToWindowCentre();
    Turn ignored, inside, across, past;
    Settle(&at, &ignored, 5);
    MoveRight(x, 240, &at, &inside);
    Settle(&at, &inside, 10);
    MoveRight(x, 800, &at, &across);
    Settle(&at, &across, 10);
    const XTestDriver::Pointer held = MoveRight(x, 800, &at, &past);
    Settle(&at, &past, 10);
    std::printf("in play: turned %.2f rad in %d reports over 240 counts in the window, %.2f in %d over the next 800 "
                "and %.2f in %d over the last 800; the pointer at (%d, %d)\n",
                inside.radians, inside.reports, across.radians, across.reports, past.radians, past.reports, held.x,
                held.y);
    // The game samples the mouse at its own pace, so how far a count turns him varies with the
    // machine's load: judged by the reports in which he turned.
    EXPECT_GE(inside.reports, 1) << "the mouse did not turn him";
    EXPECT_GE(past.reports, 3) << "turning stopped at the window's edge";
    EXPECT_TRUE(held.inWindow) << "the pointer left the window in play";
    EXPECT_NE(x.PointerShown(), 1) << "the system's pointer shows in play";

    // Escape: the pause page gives the pointer back.
    Press(x, KeyOf(0));
    ASSERT_TRUE(WaitForPage(x, "the pause page", "MAIN", "PAUSE", {}, 60, &shown));
    ExpectThePointerFree(x, "the pause page");
}

}  // namespace
