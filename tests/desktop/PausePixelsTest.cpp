// Mission 1 paused on the desktop backend (the game's own start-up, the kit's data folder, keys
// only): the pause page is drawn over the picture the pause captured, dimmed.
#include <gtest/gtest.h>

#include <string>

#include "core/ServiceTable.h"
#include "frontend/GuiPageManager.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"
#include "platform/Window.h"
#include "FrontEndCriteria.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using testkit::Frame;
using testkit::PixelChecker;

// A frame of one colour fails: the clear colour, the page's panel, the sky as played or dimmed,
// the pointer cursor's.
TEST(PausePixelCriteria, AFrameOfOneColourFails) {
    const std::uint32_t panel = testkit::GamePageLayout::Colour("PAUSE", testkit::GamePageLayout::kPanelSprite) & 0xFFFFFFu;
    for (std::uint32_t colour :
         {0x000000u, panel, MiniCity::kFogColour, (MiniCity::kFogColour >> 2) & 0x3F3F3Fu, MiniCity::MarkerColour(4)}) {
        const Frame frame = frontend_pixels::Filled(colour);
        PixelChecker check(frame, "one colour pause");
        frontend_pixels::JudgePausePage(check, frame, MiniCity::kFogColour);
        EXPECT_FALSE(check.Passed()) << std::hex << colour << "\n" << check.Report();
    }
    // The panel over the game as played (not dimmed) fails; over the dimmed sky it passes.
    for (bool dimmed : {false, true}) {
        Frame frame = frontend_pixels::Filled(dimmed ? (MiniCity::kFogColour >> 2) & 0x3F3F3Fu : MiniCity::kFogColour);
        const testkit::PixelRect area = frontend_pixels::Scaled(testkit::GamePageLayout::kPanel);
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x) frame.pixels[std::size_t(y) * frame.width + x] = panel;
        // The pointer cursor at the top left.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) frame.pixels[std::size_t(y) * frame.width + x] = MiniCity::MarkerColour(4);
        PixelChecker check(frame, "panel over the game");
        frontend_pixels::JudgePausePage(check, frame, MiniCity::kFogColour);
        EXPECT_EQ(check.Passed(), dimmed) << check.Report();
    }
}

using PausePixels = StartUpFixture;

// Escape in the drive: once the pause's page shows, its panel in its texture's colour and, above
// it, the sky of the captured picture dimmed.
TEST_F(PausePixels, ThePausePageOverTheDimmedGame) {
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 120;
    Frame paused;
    int pausedTicks = 0;
    plan.everyTick = [&] {
        // The page settles a few ticks before the harness answers it.
        if (frontend_pixels::ShownPage() == "MAIN" && ++pausedTicks == 4)
            paused = PresentedPicture(platform::MainWindow(), frontend_pixels::kWidth, frontend_pixels::kHeight);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.paused);
    ASSERT_FALSE(paused.pixels.empty());
    PixelChecker check(paused, "mission 1 paused");
    frontend_pixels::JudgePausePage(check, paused, MiniCity::kFogColour);
    EXPECT_TRUE(check.Passed()) << check.Report() << check.KeepIfFailed();
}

}  // namespace
