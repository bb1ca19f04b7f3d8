// The front end of the game's own start-up on the desktop backend (process entry, GameBootstrap,
// the real state tree, the kit's data folder, keys only), judged by the pixels of the presented
// picture: the front end's main page and the loading screen of mission 1.
#include <gtest/gtest.h>

#include <string>

#include "core/ServiceTable.h"
#include "frontend/GuiPageManager.h"
#include "frontend/LoadingScreen.h"
#include "frontend/kit/MissionOneGame.h"
#include "kit/PixelChecker.h"
#include "platform/Window.h"
#include "FrontEndCriteria.h"
#include "PresentedPicture.h"
#include "StartUpFixture.h"

namespace {

using testkit::Frame;
using testkit::PixelChecker;

// The clear colour alone, or any one colour the criteria look for, fails each of them.
TEST(FrontEndPixelCriteria, AFrameOfOneColourFailsEach) {
    const std::uint32_t colours[] = {
        0x000000,
        testkit::GamePageLayout::Colour("FRONT", testkit::GamePageLayout::kPanelSprite) & 0xFFFFFFu,
        testkit::KitColour(testkit::GameDataColours::kFont) & 0xFFFFFFu,
        testkit::GameDataColours::LoadingImage() & 0xFFFFFFu,
    };
    for (std::uint32_t colour : colours) {
        const Frame frame = frontend_pixels::Filled(colour);
        PixelChecker page(frame, "one colour page");
        frontend_pixels::JudgePage(page, "FRONT");
        frontend_pixels::JudgeLineLetters(page, frame);
        PixelChecker loading(frame, "one colour loading screen");
        frontend_pixels::JudgeLoadingScreen(loading);
        EXPECT_FALSE(page.Passed()) << std::hex << colour << "\n" << page.Report();
        EXPECT_FALSE(loading.Passed()) << std::hex << colour << "\n" << loading.Report();
    }
}

using FrontEndPixels = StartUpFixture;

// The front end's main page once it settled, and the loading screen a few frames into mission 1's
// load, as the window shows them.
TEST_F(FrontEndPixels, TheMainPageAndTheLoadingScreenShowTheirTextures) {
    // A page comes up over its first frames, and the harness answers it a few ticks after it
    // shows: a frame every tick, so that the page has been drawn a few times by then.
    testkit::SetMissionOneFrameEvery(1);
    testkit::MissionOnePlan plan;
    plan.folder = &folder;
    plan.driveTicks = 1;
    plan.quitMidMission = true;
    Frame page, loading;
    int pageTicks = 0;
    bool wasFrontEnd = false;
    plan.everyTick = [&] {
        if (frontend_pixels::ShownPage() == "FeMain") {
            wasFrontEnd = true;
            if (++pageTicks == 3) page = PresentedPicture(platform::MainWindow(), frontend_pixels::kWidth, frontend_pixels::kHeight);
        }
        // The picture presented is the frame drawn before: the screen has drawn a few of its own.
        auto* screen = ServiceTable::Get<LoadingScreen>(ServiceId::LoadingScreen);
        if (wasFrontEnd && loading.pixels.empty() && screen && screen->IsShown() && screen->IsLoaded() &&
            screen->FrameCounter() == 4)
            loading = PresentedPicture(platform::MainWindow(), frontend_pixels::kWidth, frontend_pixels::kHeight);
    };
    const testkit::MissionOneRun run = testkit::RunMissionOne(plan);
    for (const std::string& fault : run.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(run.inGameplay);

    PixelChecker pageCheck(page, "front end page FeMain");
    frontend_pixels::JudgePage(pageCheck, "FRONT");
    frontend_pixels::JudgeLineLetters(pageCheck, page);
    EXPECT_TRUE(pageCheck.Passed()) << pageCheck.Report() << pageCheck.KeepIfFailed();
    PixelChecker loadingCheck(loading, "mission 1 loading screen");
    frontend_pixels::JudgeLoadingScreen(loadingCheck);
    EXPECT_TRUE(loadingCheck.Passed()) << loadingCheck.Report() << loadingCheck.KeepIfFailed();
}

}  // namespace
