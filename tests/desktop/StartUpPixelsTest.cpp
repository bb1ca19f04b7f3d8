// The game's own start-up on the desktop backend judged by the pixels of the presented picture
// (mission 1 of MiniCity played from the process entry, frames read back from the window), and
// the pixel checker those judgements go through.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "kit/TempFolder.h"
#include "platform/Window.h"
#include "MesaDriver.h"
#include "MissionFrameCriteria.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using testkit::Frame;
using testkit::DominantColour;
using testkit::PixelChecker;

Frame Filled(int width, int height, std::uint32_t colour) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(static_cast<std::size_t>(width) * height, colour);
    return frame;
}

// A frame in, a pass or fail per criterion out; a failing frame is kept as a PNG.
TEST(PixelCheckerTest, JudgesEachCriterionAndKeepsAFailingFrame) {
    Frame panel = Filled(64, 48, 0x2050A0);
    for (int x = 20; x < 30; ++x) panel.pixels[static_cast<std::size_t>(10) * 64 + x] = 0xE0C020;  // a glyph row
    PixelChecker good(panel, "panel");
    EXPECT_TRUE(good.NotOneColour("drawn"));
    EXPECT_TRUE(good.ShowsColours("panel colour", {0, 0, 64, 48}, {0x2252A2}, 0.9));
    EXPECT_TRUE(good.DiffersFrom("glyphs over the panel", {16, 8, 20, 4}, 0x2050A0, 0.1));
    EXPECT_FALSE(good.DiffersFrom("nothing below the glyphs", {0, 20, 64, 28}, 0x2050A0, 0.01));
    EXPECT_FALSE(good.ShowsColours("off the frame", {100, 100, 5, 5}, {0x2050A0}, 0.5));
    EXPECT_FALSE(good.Passed());
    EXPECT_NE(good.Report().find("panel: pass panel colour"), std::string::npos) << good.Report();
    EXPECT_NE(good.Report().find("panel: FAIL nothing below the glyphs"), std::string::npos) << good.Report();

    // The clear colour alone fails; the kept PNG holds the frame's size.
    TempFolder folder;
    const Frame black = Filled(7, 5, 0x000000);
    PixelChecker clear(black, "clear frame");
    EXPECT_FALSE(clear.NotOneColour("drawn"));
    const std::string kept = clear.KeepIfFailed(folder.Path());
    ASSERT_EQ(kept, folder.Path() + "/clear_frame.png");
    const std::string png = folder.Read("clear_frame.png");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 7u) << "width";
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 5u) << "height";
    PixelChecker passing(panel, "passing");
    passing.NotOneColour("drawn");
    EXPECT_EQ(passing.KeepIfFailed(folder.Path()), "") << "a passing frame is not kept";
}

using StartUpPixels = StartUpFixture;

// Mission 1 from the player's camera, in the drive: the sky box past the fog's end takes the
// mood's fog colour in the top rows, and the car, which the chase camera follows 6 behind and 2
// above its marker, covers the middle of the picture below the horizon in its texture's colour
// (lit); the city's ground covers the rest below the horizon and, this early in the drive, the
// building stands ahead right of the car. The clear colour alone, or one colour over the whole
// picture, fails.
TEST_F(StartUpPixels, MissionOneFromThePlayersCamera) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 120;
    plan.quitMidMission = true;
    Frame mission;
    plan.afterFrame = [&](int tick) {
        if (tick >= 110 && mission.pixels.empty()) mission = PresentedPicture(platform::MainWindow(), 640, 480);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.inGameplay);
    PixelChecker check(mission, "mission 1");
    JudgeMissionFrame(check, true, [](testkit::PixelRect r) { return r; }, true);
    // The picture's commonest colour is the sky's or the ground's.
    const uint32_t commonest = DominantColour(mission, {0, 0, 640, 480});
    check.Expect("the car covers no more than its region",
                 commonest == DominantColour(mission, {32, 24, 576, 24}) ||
                     commonest == DominantColour(mission, {32, 380, 576, 60}));
    EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
}

}  // namespace
