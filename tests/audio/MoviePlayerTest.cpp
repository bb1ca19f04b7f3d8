/*
 * Plays fake movies on a clock the tests move by hand and checks the player's calls from the
 * recorded trace. Open picks a sound track, Start takes the first frame, Update decodes a frame
 * once it is due, and UpdateTexture creates the texture and publishes new frames. Decoding waits
 * until that texture exists, so the order of Update and UpdateTexture matters. The later fixture
 * runs the same player as the source of a display device's render target and reads the texels
 * back.
 */
#include <gtest/gtest.h>

#include <array>

#include "audio/MoviePlayer.h"
#include "audio/SoundEngine.h"
#include "audio/kit/MovieKit.h"
#include "audio/kit/SoundKit.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/kit/FileServices.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/Movie.h"
#include "render/DisplayDevice.h"
#include "render/RenderTargetTexture.h"
#include "render/TextureRecord.h"
#include "render/kit/HeadlessDisplay.h"

namespace {
namespace hl = platform::headless;
using hl::MovieCall;

constexpr const char* kPath = "FMV\\INTRO.XMV";

// Tests may change the movie member until OpenAndStart registers it; later changes have no effect
// on the movie already added. Texture services belong to the fixture, so recorded requests and
// textures outlive a player that is replaced during a test.
class MoviePlayerTest : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write("GAME.INI", "[EUROPE]\r\n");
        StartServices();
        // 29 is the length of the text and must change with it. Listing three languages lets tests
        // switch to French and Japanese as well as English.
        info->ApplyGameConfig("AUDIO=ENG AUDIO=FRE AUDIO=JAP", 29);
        bed = std::make_unique<soundkit::SoundBed>();
        hl::ResetMovies();
        hl::SetClock(0);
        char resolved[FileSystem::kPathCapacity];
        // The fake movie is registered under the resolved path, because the player is given the
        // unresolved one and has to arrive at the same name.
        ASSERT_TRUE(files->ResolvePath(kPath, resolved));
        movie.path = resolved;
        movie.width = 48;
        movie.height = 20;
        movie.frames = 4;
    }
    void TearDown() override {
        // The player goes first, while the movie platform and the sound engine it plays through
        // still exist.
        player.reset();
        hl::ResetMovies();
        bed.reset();
        FileServicesTest::TearDown();
    }
    // The track and device flag of the last open that worked.
    std::vector<hl::MovieCallRecord> Calls(MovieCall call) {
        std::vector<hl::MovieCallRecord> out;
        for (const hl::MovieCallRecord& r : hl::MovieTrace())
            if (r.call == call) out.push_back(r);
        return out;
    }
    // Returns false as soon as a step fails; Start is not tried after a failed Open.
    bool OpenAndStart(bool loop = false) {
        hl::AddFakeMovie(movie);
        player = std::make_unique<MoviePlayer>();
        player->Init();
        return player->Open(kPath) && player->Start(loop);
    }
    // 40 ms is one frame of the fake movie, so a single call makes exactly the next frame due.
    void NextFrameTime() { hl::AdvanceClockMs(40); }

    hl::FakeMovie movie;
    std::unique_ptr<soundkit::SoundBed> bed;
    std::unique_ptr<MoviePlayer> player;
    moviekit::RecordingTextureServices services;
};

TEST(MovieTracks, LanguagesMapToTracks) {
    // Languages 0 to 4 have their own tracks, and 5 to 9 share track 0. Numbers outside that range
    // give -1, which SelectSoundTrack refuses.
    const int expected[] = {0, 1, 2, 3, 4, 0, 0, 0, 0, 0};
    for (int language = 0; language < 10; ++language)
        EXPECT_EQ(MovieTrackForLanguage(language), expected[language]) << language;
    EXPECT_EQ(MovieTrackForLanguage(10), -1);
    EXPECT_EQ(MovieTrackForLanguage(-1), -1);
    MoviePlayer p;
    EXPECT_FALSE(p.SelectSoundTrack(1));  // not ready
    p.Init();
    EXPECT_TRUE(p.SelectSoundTrack(3));
    EXPECT_EQ(p.SoundTrack(), 3);
    EXPECT_TRUE(p.SelectSoundTrack(7));
    EXPECT_EQ(p.SoundTrack(), 0);
    EXPECT_FALSE(p.SelectSoundTrack(10));
    EXPECT_EQ(p.SoundTrack(), 0);
}

TEST_F(MoviePlayerTest, OpensTheLanguageTrackOrTrackZero) {
    ASSERT_TRUE(info->SetAudioLanguage(1));  // French
    struct Case {
        int tracks;
        int expected;
    };
    // French wants track 1. A movie with one track has only track 0, so the player falls back to
    // it; with two or five tracks it gets track 1.
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{5, 1}}) {
        player.reset();
        hl::ResetMovies();
        movie.tracks = c.tracks;
        ASSERT_TRUE(OpenAndStart());
        EXPECT_EQ(player->SoundTrack(), c.expected);
        const auto opens = Calls(MovieCall::Open);
        // The first open only learns the track count and must be closed again, which is why two
        // opens leave a single open movie.
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_EQ(opens[0].args[0], -1);  // the track count is read first, without sound
        EXPECT_EQ(opens[1].args[0], c.expected);
        EXPECT_EQ(opens[1].args[1], 1);  // through the engine's device
        EXPECT_EQ(hl::OpenMovies(), 1);
    }
    // Japanese maps to track 0 even though the movie has five tracks, so this is the language
    // mapping and not the fallback.
    ASSERT_TRUE(info->SetAudioLanguage(5));  // Japanese
    player.reset();
    hl::ResetMovies();
    movie.tracks = 5;
    ASSERT_TRUE(OpenAndStart());
    EXPECT_EQ(player->SoundTrack(), 0);
}

TEST_F(MoviePlayerTest, TrackVolumeFollowsLevelZeroAndMaster) {
    bed->engine->SetCategoryVolume(kLevelCategory1, 0.5f);
    ASSERT_TRUE(OpenAndStart());
    const auto volumes = Calls(MovieCall::SetTrackVolume);
    ASSERT_EQ(volumes.size(), 1u);
    // 16384 is half of 32768, matching the category volume of 0.5 with the master left unchanged.
    EXPECT_EQ(volumes[0].args[1], 16384);
}

TEST_F(MoviePlayerTest, FramesReachOneTextureAndTheMovieEndsAtItsLastFrame) {
    MovieFrameInfo info{};
    hl::AddFakeMovie(movie);
    player = std::make_unique<MoviePlayer>();
    player->Init();
    ASSERT_TRUE(player->Open(kPath));
    EXPECT_FALSE(player->GetFrameInfo(&info));  // not started
    player->UpdateTexture(&services);
    EXPECT_TRUE(services.requests.empty());
    ASSERT_TRUE(player->Start(false));
    EXPECT_FALSE(player->Start(false));
    ASSERT_TRUE(player->GetFrameInfo(&info));
    // Start has already decoded frame 1 and moved on, so the frame now waiting is 2.
    EXPECT_EQ(info.frame, 2);
    EXPECT_EQ(info.width, 48.0f);
    EXPECT_EQ(info.height, 20.0f);
    EXPECT_EQ(info.textureWidth, 1024.0f);
    EXPECT_EQ(info.textureHeight, 512.0f);
    EXPECT_EQ(info.scaleU, 1.0f);
    EXPECT_EQ(info.scaleV, 1.0f);
    EXPECT_EQ(info.textureHandle, kNoTextureHandle);

    EXPECT_TRUE(player->Update());  // no texture yet: nothing decoded
    // The one decode counted here is the one from Start. Without a texture, Update reports that
    // the movie goes on but leaves the frame waiting.
    EXPECT_EQ(Calls(MovieCall::DecodeFrame).size(), 1u);
    // Repeated calls must reuse the texture: three calls, one request.
    for (int i = 0; i < 3; ++i) player->UpdateTexture(&services);
    ASSERT_EQ(services.requests.size(), 1u);
    const moviekit::TextureRequest r = services.requests[0];
    EXPECT_EQ(r.width, 48u);
    EXPECT_EQ(r.height, 20u);
    EXPECT_EQ(r.bits, 32u);
    EXPECT_EQ(r.levels, 1u);
    EXPECT_EQ(r.bytes, 48u * 20u * 4u);
    EXPECT_EQ(services.published, 0);  // no new frame yet

    // The texture exists now, but the clock has not moved, so there is still nothing to decode.
    EXPECT_TRUE(player->Update());  // frame 2 not due yet
    EXPECT_EQ(Calls(MovieCall::DecodeFrame).size(), 1u);
    NextFrameTime();
    EXPECT_TRUE(player->Update());
    player->UpdateTexture(&services);
    EXPECT_EQ(services.published, 1);
    EXPECT_EQ(player->TextureHandle(), 0x1001u);
    moviekit::MemoryTexture& texture = *services.textures[0];
    // The fake movie paints its coordinates and frame number into each pixel. Row 5 starts at 5 x
    // pitch, and column 7 lies 7 x 4 = 28 bytes into it; pitch may differ from width x 4.
    EXPECT_EQ(texture.pixels[5 * texture.pitch + 7 * 4 + 0], 7);  // blue = x
    EXPECT_EQ(texture.pixels[5 * texture.pitch + 7 * 4 + 1], 5);  // green = y
    EXPECT_EQ(texture.pixels[5 * texture.pitch + 7 * 4 + 2], 2);  // red = frame
    NextFrameTime();
    EXPECT_TRUE(player->Update());
    NextFrameTime();
    // The call that decodes the last frame is the one that returns false, and it lets go of the
    // texture. The movie itself stays open until Close.
    EXPECT_FALSE(player->Update());  // frame 4 of 4 decoded: ended
    EXPECT_FALSE(player->HasTexture());
    const auto copies = Calls(MovieCall::CopyFrame);
    // Frames 2, 3 and 4 were copied. The last one is copied too, although the same call ends the
    // movie.
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0].args[2], 1);  // the first copy is whole
    EXPECT_EQ(copies[1].args[2], 0);
    EXPECT_EQ(copies[0].args[0], texture.pitch);
    EXPECT_EQ(copies[0].args[1], 20);
    EXPECT_TRUE(player->Close());
    EXPECT_FALSE(player->IsOpen());
    EXPECT_FALSE(player->Update());
}

TEST_F(MoviePlayerTest, LoopingMovieWrapsAndAFailedLockSkipsOnlyThatCopy) {
    ASSERT_TRUE(OpenAndStart(true));
    player->UpdateTexture(&services);
    // The texture has to exist before its next lock can be made to fail.
    services.textures[0]->failLocks = 1;
    for (int i = 0; i < 10; ++i) {
        NextFrameTime();
        ASSERT_TRUE(player->Update()) << i;
    }
    const auto copies = Calls(MovieCall::CopyFrame);
    // Ten frames give nine copies because one lock failed. The whole-frame flag must carry over to
    // the next copy, since the texture has not yet received a complete picture.
    ASSERT_EQ(copies.size(), 9u);
    EXPECT_EQ(copies[0].args[2], 1);  // the first copy that happens is whole
    EXPECT_EQ(copies[1].args[2], 0);
    const auto nexts = Calls(MovieCall::NextFrame);
    EXPECT_EQ(nexts[3].args[0], 1);  // 2, 3, 4, then back to 1
}

TEST_F(MoviePlayerTest, OpenFailuresLeaveNothingOpen) {
    player = std::make_unique<MoviePlayer>();
    EXPECT_FALSE(player->Open(kPath));  // not ready
    player->Init();
    EXPECT_FALSE(player->Open(kPath));  // no such movie
    hl::AddFakeMovie(movie);
    hl::FailMovieCall(MovieCall::Open, 1);  // the track open fails
    // A failed open must release whatever it had opened and leave the player ready, so that the
    // same Open succeeds right after.
    EXPECT_FALSE(player->Open(kPath));
    EXPECT_FALSE(player->IsOpen());
    EXPECT_EQ(hl::OpenMovies(), 0);
    ASSERT_TRUE(player->Open(kPath));
    EXPECT_FALSE(player->Open(kPath));  // one at a time
    // Shutdown closes the open movie itself. Afterwards both Close and a second Shutdown report
    // that there was nothing to do.
    EXPECT_TRUE(player->Shutdown());
    EXPECT_EQ(hl::OpenMovies(), 0);
    EXPECT_FALSE(player->IsReady());
    EXPECT_FALSE(player->Close());
    EXPECT_FALSE(player->Shutdown());
}

// The player as the display device's render-target source on the headless display: the frames
// it decodes land in the render target's texture.
class MovieOnRenderTarget : public MoviePlayerTest {
protected:
    void SetUp() override {
        MoviePlayerTest::SetUp();
        device = display.Start();
        ASSERT_NE(device, nullptr);
    }
    // The target is released before the display stops and before the base class destroys the
    // player that feeds it. The object count is taken once the display is down, so anything left
    // over is a leak. The null checks cover a SetUp that failed early.
    void TearDown() override {
        if (device && target) device->ReleaseRenderTarget(&target);
        display.Stop();
        EXPECT_EQ(platform::headless::LiveDisplayObjects(), 0);
        MoviePlayerTest::TearDown();
    }
    // Blue, green, red of texel (x, y) of the render target's texture.
    std::array<int, 3> TargetTexel(int x, int y) const {
        const auto& bytes = platform::headless::TextureLevelBytes(target->Record()->resource->Texture(), 0, 0);
        // Rows are as long as the render target, not the movie, so the row step uses the target's
        // width.
        const std::size_t at = (static_cast<std::size_t>(y) * RenderTargetTexture::kWidth + x) * 4;
        return {bytes[at], bytes[at + 1], bytes[at + 2]};
    }

    render_kit::HeadlessDisplay display;
    DisplayDevice* device = nullptr;
    RenderTargetTexture* target = nullptr;
};

TEST_F(MovieOnRenderTarget, DecodedFramesLandInTheRenderTargetTexture) {
    ASSERT_TRUE(OpenAndStart());
    device->CreateRenderTarget(&target, player.get());
    ASSERT_NE(target, nullptr);
    device->DrawFrame();  // load mode 6: the target is not fed
    EXPECT_FALSE(player->HasTexture());
    ASSERT_TRUE(device->SetLoadMode(1));
    // This draw only creates the texture. No handle is published until a frame decoded after it
    // has been copied.
    device->DrawFrame();  // the player makes its texture through the target
    ASSERT_TRUE(player->HasTexture());
    ASSERT_NE(target->Frame(), nullptr);
    EXPECT_EQ(target->Frame()->Width(), 48u);
    EXPECT_EQ(target->Frame()->Height(), 20u);
    MovieFrameInfo info{};
    ASSERT_TRUE(player->GetFrameInfo(&info));
    EXPECT_EQ(info.textureHandle, kNoTextureHandle);  // nothing published yet

    // Frame 1 was used up by Start, and decoding frame 4 would end the movie and make Update
    // return false, so the loop covers 2 and 3.
    for (int frame = 2; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        NextFrameTime();
        ASSERT_TRUE(player->Update());
        device->DrawFrame();
        ASSERT_TRUE(player->GetFrameInfo(&info));
        EXPECT_EQ(info.textureHandle, RenderTargetTexture::kHandle);
        EXPECT_EQ(TargetTexel(7, 5), (std::array<int, 3>{7, 5, frame}));
        // (47, 19) is the last texel of the 48 by 20 picture. The two checks after it look just
        // past its right and bottom edges, where the target must stay black.
        EXPECT_EQ(TargetTexel(47, 19), (std::array<int, 3>{47, 19, frame}));
        EXPECT_EQ(TargetTexel(48, 5), (std::array<int, 3>{0, 0, 0}));  // beside the movie
        EXPECT_EQ(TargetTexel(7, 20), (std::array<int, 3>{0, 0, 0}));   // below it
    }
    device->ReleaseRenderTarget(&target);
    EXPECT_EQ(target, nullptr);
}

}  // namespace
