// The real program loses its display: an X server of the test's own (Xvfb) is killed under it
// while it shows its first page, while it plays mission 1 (reached from keys, its level loaded,
// so the quit unloads the level as frames go on being drawn), and on every other kind of page:
// the boot's question, the front end, the pause page and its question, the failed mission's page
// and its question. The program must take that as a quit, say so in one line on standard error,
// shut down in order and end with status 0 within a bound: not hang in exit (waiting on the dead
// connection), nor end from inside Xlib or the GL driver.
#include "ProgramOnOwnServer.h"

namespace {

using namespace own_server;

class DisplayLoss : public ProgramOnOwnServer {
protected:
    // The server killed under the program: the program ends with status 0 within 30 s, having
    // said once that the display went, and not through Xlib's own exit.
    void LoseTheServer(const std::string& when) {
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        server_ = 0;
        const int status = WaitExit(program_pid_, 30);
        if (status >= 0) program_pid_ = 0;
        const std::string said = ReadAll(err_);
        std::printf("%s: status %d once the display went\n", when.c_str(), status);
        ASSERT_NE(status, -1) << when << ": the program still runs 30 s after its display went\n" << said;
        EXPECT_EQ(status, 0) << when << "\n" << said;
        int lines = 0;
        for (std::size_t at = said.find("display connection was lost"); at != std::string::npos;
             at = said.find("display connection was lost", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1) << when << "\n" << said;
        EXPECT_EQ(said.find("XIO:"), std::string::npos) << when << ": Xlib's own message, from its exit path\n" << said;
    }
};

TEST_F(DisplayLoss, TheProgramQuitsInOrderWhenItsXServerGoes) {
    ASSERT_NO_FATAL_FAILURE(WriteFolder());
    ASSERT_NO_FATAL_FAILURE(StartProgram(folder_.At("velkor.err")));
    // The first page drawn in its window: the game's loop, its music and sound run by then.
    {
        XTestDriver x;
        ASSERT_TRUE(x.Fault().empty()) << x.Fault();
        bool drawn = false;
        for (auto end = Clock::now() + std::chrono::seconds(90); !drawn && Clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
            ASSERT_TRUE(Running()) << "the program ended before it drew\n" << ReadAll(err_);
            if (!x.FindWindow()) continue;
            const testkit::Frame picture = x.Capture();
            testkit::PixelChecker check(picture, "first page");
            check.NotOneColour("a page is drawn");
            drawn = !picture.pixels.empty() && check.Passed();
        }
        ASSERT_TRUE(drawn) << "no page drawn within 90 s\n" << ReadAll(err_);
    }  // the test's own connection closes before the server goes
    LoseTheServer("on the first page");
}

// Five times, each on a server of its own: the boot's pages, each pressed on with Enter once it
// shows, then mission 1 from the player's camera (its level loaded), then the server killed.
TEST_F(DisplayLoss, TheProgramQuitsInOrderWhenItsXServerGoesDuringAMission) {
    ASSERT_NO_FATAL_FAILURE(WriteFolder());
    for (int run = 1; run <= 5; ++run) {
        const std::string when = "run " + std::to_string(run);
        ASSERT_NO_FATAL_FAILURE(StartProgram(folder_.At("velkor" + std::to_string(run) + ".err")));
        {
            XTestDriver x;
            ASSERT_TRUE(x.Fault().empty()) << x.Fault();
            testkit::Frame mission;
            ASSERT_TRUE(ThroughTheBoot(x, when, 5, &mission)) << when << ": mission 1 not reached";
        }  // the test's own connection closes before the server goes
        ASSERT_NO_FATAL_FAILURE(LoseTheServer(when));
    }
}

// The screen the server is killed under: the boot's page reached (3 the autosave question, 4 the
// front end, 5 on into mission 1), then in the mission the pause page or the failed mission's
// page, and the question each asks after Enter.
struct LossScreen {
    const char* when;
    int bootPage;
    enum { kPlay, kPause, kFailed } page;
    bool question;
};

class DisplayLossOnPage : public DisplayLoss, public ::testing::WithParamInterface<LossScreen> {};

// Each on a program and a server of their own, reached from keys alone; the failed mission's
// page after he has walked into the sea and drowned, on the fixed step ("--fixed-fps 5": every
// frame runs 200 ms of game time), so that the walk and the drowning (90 s of game time in the
// water) take no longer than the machine needs to draw them; the walk's turns settle within it.
TEST_P(DisplayLossOnPage, TheProgramQuitsInOrderWhenItsXServerGoes) {
    const LossScreen screen = GetParam();
    const std::uint32_t accept = KeyOf(kGuiAccept);
    ASSERT_NO_FATAL_FAILURE(WriteFolder());
    std::vector<std::string> arguments = {"--report-player"};
    if (screen.page == LossScreen::kFailed) arguments.insert(arguments.end(), {"--fixed-fps", "5"});
    ASSERT_NO_FATAL_FAILURE(StartProgram(folder_.At("velkor.err"), arguments));
    {
        XTestDriver x;
        ASSERT_TRUE(x.Fault().empty()) << x.Fault();
        testkit::Frame shown;
        ASSERT_TRUE(ThroughTheBoot(x, screen.when, screen.bootPage, &shown));
        if (screen.page == LossScreen::kPause) {
            Press(x, KeyOf(0));
            ASSERT_TRUE(WaitForPage(x, screen.when, "MAIN", "PAUSE", {}, 60, &shown));
        } else if (screen.page == LossScreen::kFailed) {
            ASSERT_TRUE(WalkIntoTheSea(x, screen.when));
            ASSERT_TRUE(WaitForPage(x, screen.when, testkit::MissionEndPages::kFailed, "PAUSE", {}, 90, &shown));
        }
        if (screen.question) {
            const std::string page = screen.page == LossScreen::kPause ? "Quit" : testkit::MissionEndPages::kQuestion;
            const testkit::Frame asked = shown;
            ASSERT_TRUE(PressOn(x, accept, asked)) << screen.when << ": Enter asked nothing";
            ASSERT_TRUE(WaitForPage(x, screen.when, page, "PAUSE", asked, 30, &shown));
        }
    }  // the test's own connection closes before the server goes
    LoseTheServer(screen.when);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, DisplayLossOnPage,
    ::testing::Values(LossScreen{"on the autosave question", 3, LossScreen::kPlay, false},
                      LossScreen{"on the front end", 4, LossScreen::kPlay, false},
                      LossScreen{"on the pause page", 5, LossScreen::kPause, false},
                      LossScreen{"on the pause page's question", 5, LossScreen::kPause, true},
                      LossScreen{"on the failed mission's page", 5, LossScreen::kFailed, false},
                      LossScreen{"on the failed mission's question", 5, LossScreen::kFailed, true}),
    [](const ::testing::TestParamInfo<LossScreen>& info) {
        std::string name;
        for (const char* c = info.param.when + 3; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

}  // namespace
