/*
 * Runs the menu movie player against fake movies and a headless display, one update at a time, and
 * checks the states it passes through. The fixture brings up file services, display and fake
 * movies before it creates the player, and takes them down in the opposite order. Tests name a
 * movie, step the player and compare states, the movie's name and the device's render target,
 * which is set while a movie plays and null once the player has let go. The last test hands the
 * shutdown to a release task instead of calling the player.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/FileSystem.h"
#include "core/Factory.h"
#include "core/kit/FileServices.h"
#include "frontend/FrontEndContext.h"
#include "platform/Movie.h"
#include "render/DisplayDevice.h"
#include "render/WorldRenderer.h"
#include "render/kit/HeadlessDisplay.h"

namespace {

using S = ServiceId;
namespace hl = platform::headless;

class MenuMovieTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        hl::ResetMovies();
        device = display.Start();
        ASSERT_NE(device, nullptr);
        for (const char* name : {"FMV\\ONE.XMV", "FMV\\TWO.XMV"}) {
            char resolved[FileSystem::kPathCapacity];
            ASSERT_TRUE(files->ResolvePath(name, resolved));
            hl::FakeMovie movie;
            // The fake is registered under the resolved path, while the tests pass the game's own
            // name to SetMovie.
            movie.path = resolved;
            movie.frames = 3;
            hl::AddFakeMovie(movie);
        }
        movie = CreateService<MenuMoviePlayer>(S::MenuMoviePlayer);
        ASSERT_NE(movie, nullptr);
        movie->Init();
    }
    void TearDown() override {
        ServiceTable::Destroy(S::MenuMoviePlayer);
        display.Stop();
        hl::ResetMovies();
        StopServices();
        FileServicesTest::TearDown();
    }
    // One update; frames pass so that the device accepts load mode 0 at once.
    MenuMoviePlayer::State Step() {
        for (int i = 0; i < 4; ++i) WorldRenderer::Instance().RenderViews();
        movie->Update();
        return movie->GetState();
    }
    std::vector<int> Steps(int n) {
        std::vector<int> states;
        for (int i = 0; i < n; ++i) states.push_back(Step());
        return states;
    }

    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
    // Owned by the service table, so it is freed through ServiceTable::Destroy and not deleted
    // here.
    MenuMoviePlayer* movie = nullptr;
};

TEST_F(MenuMovieTest, AnotherNameStopsReleasesAndPlaysAfterSixUpdates) {
    movie->SetMovie("FMV\\ONE.XMV");
    EXPECT_EQ(Steps(4), (std::vector<int>{1, 2, 3, 3}));
    MovieFrameInfo info{};
    EXPECT_TRUE(movie->GetFrame(&info));
    movie->SetMovie("fmv\\one.xmv");  // the same name in any case
    EXPECT_EQ(Step(), MenuMoviePlayer::kPlaying);
    movie->SetMovie("FMV\\TWO.XMV");
    // The device takes load mode 0 three drawn frames after it was first asked: the release
    // may wait one update.
    std::vector<int> states = Steps(7);
    // Collapses neighbouring repeats so that the one optional wait does not matter: 4, 5, 5, 0, 1,
    // 2, 3 and 4, 5, 0, 1, 2, 3, 3 both become the six expected states.
    states.erase(std::unique(states.begin(), states.end()), states.end());
    EXPECT_EQ(states, (std::vector<int>{4, 5, 0, 1, 2, 3}));
    EXPECT_STREQ(movie->Name(), "FMV\\TWO.XMV");
    EXPECT_NE(device->RenderTarget(), nullptr);
}

TEST_F(MenuMovieTest, AMovieKeepsPlayingAndAFailedOpenIdles) {
    movie->SetMovie("FMV\\ONE.XMV");
    std::vector<int> states = Steps(40);
    EXPECT_EQ(states.back(), MenuMoviePlayer::kPlaying);  // past its 3 frames: looped or reopened

    movie->SetMovie("FMV\\NONE.XMV");
    // Twelve updates are more than the seven a full change of movie takes above, so the player has
    // settled by the time it is checked.
    for (int i = 0; i < 12; ++i) Step();
    EXPECT_EQ(movie->GetState(), MenuMoviePlayer::kIdle);
    EXPECT_STREQ(movie->Name(), "");  // no retry
    EXPECT_EQ(device->RenderTarget(), nullptr);
    MovieFrameInfo info{};
    EXPECT_FALSE(movie->GetFrame(&info));
}

TEST_F(MenuMovieTest, TheReleaseTaskStopsThePlayerBeforeItGoes) {
    movie->SetMovie("FMV\\ONE.XMV");
    // Three updates give the states 1, 2 and 3, the last of which is kPlaying.
    Steps(3);
    ASSERT_EQ(movie->GetState(), MenuMoviePlayer::kPlaying);
    auto* task = static_cast<MenuMovieReleaseTask*>(ObjectFactory::Create(ObjectId::MenuMovieReleaseTask));
    ASSERT_NE(task, nullptr);
    bool done = false;
    // Only the task moves things on here, as nobody calls the player's Update. The limit of ten
    // runs turns a task that never finishes into a failed test instead of a hang. Once it is done
    // the player is gone from the service table, so the movie pointer must not be used any more.
    for (int i = 0; i < 10 && !done; ++i) {
        for (int f = 0; f < 4; ++f) WorldRenderer::Instance().RenderViews();
        done = task->Run();
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(ServiceTable::Get(S::MenuMoviePlayer), nullptr);
    EXPECT_EQ(device->RenderTarget(), nullptr);
    EXPECT_EQ(hl::OpenMovies(), 0);
    // The test took the task from the factory and owns it, so it has to delete it.
    delete task;
}

}  // namespace
