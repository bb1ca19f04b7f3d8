// The FFmpeg movie system on a stand-in movie made with FFmpeg's encoders.
#if VELKOR_HAVE_FFMPEG
#include <gtest/gtest.h>

#include <cstring>

#include "audio/MoviePlayer.h"
#include "audio/kit/MovieKit.h"
#include "audio/kit/SoundKit.h"
#include "audio/kit/StandInMovie.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/kit/FileServices.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Movie.h"
#include "platform/desktop/FfmpegMovie.h"

namespace {
namespace hl = platform::headless;

// Runs the real FFmpeg movie system on files the tests write, with a hand-driven clock and
// recorded textures and sound streams.
class FfmpegMovie : public FileServicesTest {
protected:
    void SetUp() override {
        FileServicesTest::SetUp();
        folder.Write("GAME.INI", "[EUROPE]\r\n");
        folder.MakeFolder("FMV");
        system = platform::FindMovieSystem("ffmpeg");
        ASSERT_NE(system, nullptr);
        platform::UseMovieSystem(system);
        hl::SetClock(0);
    }
    void TearDown() override {
        // The player goes first, while the movie system, the sound bed and the file services it
        // may use are still there. Left to member destruction, it would outlive the base TearDown.
        player.reset();
        platform::UseMovieSystem(nullptr);
        bed.reset();
        FileServicesTest::TearDown();
    }
    // Turns a game path into the platform path that the movie system's Open takes;
    // MoviePlayer::Open is given the game path instead. The result is copied into a string because
    // the buffer is local.
    std::string Resolved(const char* path) {
        char out[FileSystem::kPathCapacity];
        EXPECT_TRUE(files->ResolvePath(path, out));
        return out;
    }

    platform::MovieSystem* system = nullptr;
    std::unique_ptr<soundkit::SoundBed> bed;
    std::unique_ptr<MoviePlayer> player;
    moviekit::RecordingTextureServices services;
};

TEST(FfmpegSupport, DecodesBink) { EXPECT_TRUE(platform::ffmpeg::HasBinkSupport()); }

TEST_F(FfmpegMovie, StandInShowsTwoTracksAndFrameFourCopiesPixelExact) {
    moviekit::StandIn standIn;
    ASSERT_TRUE(moviekit::WriteStandInMovie(folder.At("FMV/STANDIN.XMV"), standIn));
    StartServices();
    // The length 19 is two entries of nine characters and a space. Language 1 is the second entry,
    // FRE, which is why the player is expected to pick track 1.
    info->ApplyGameConfig("AUDIO=ENG AUDIO=FRE", 19);
    ASSERT_TRUE(info->SetAudioLanguage(1));
    bed = std::make_unique<soundkit::SoundBed>();

    platform::Movie* probe = system->Open(Resolved("FMV\\STANDIN.XMV").c_str(), -1, nullptr);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->TrackCount(), 2);
    EXPECT_EQ(probe->Width(), 40u);
    EXPECT_EQ(probe->Height(), 24u);
    EXPECT_EQ(probe->FrameCount(), 6u);
    // Frames count from 1, so a newly opened movie already stands on its first frame.
    EXPECT_EQ(probe->CurrentFrame(), 1u);
    probe->Close();

    player = std::make_unique<MoviePlayer>();
    player->Init();
    ASSERT_TRUE(player->Open("FMV\\STANDIN.XMV"));
    EXPECT_EQ(player->SoundTrack(), 1);
    ASSERT_TRUE(player->Start(false));
    // One call creates the texture; the Update calls below then fill it with new frames.
    player->UpdateTexture(&services);
    ASSERT_EQ(services.textures.size(), 1u);
    moviekit::MemoryTexture& texture = *services.textures[0];
    // At 40 ms a frame, the clock reaches 120 ms and frame 4 after three steps.
    for (int frame = 2; frame <= 4; ++frame) {
        hl::AdvanceClockMs(40);
        ASSERT_TRUE(player->Update());
    }
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            // Rows are pitch bytes apart, which may be more than 40 * 4 = 160. Within a pixel the
            // order is blue, green, red; the fourth byte is not checked.
            const std::uint8_t* p = texture.pixels.data() + y * texture.pitch + x * 4;
            ASSERT_EQ(p[0], moviekit::StandInBlue(x, 4)) << x << "," << y;
            ASSERT_EQ(p[1], moviekit::StandInGreen(y)) << x << "," << y;
            ASSERT_EQ(p[2], moviekit::StandInRed(4)) << x << "," << y;
        }
    for (int frame = 5; frame <= 5; ++frame) {
        hl::AdvanceClockMs(40);
        EXPECT_TRUE(player->Update());
    }
    hl::AdvanceClockMs(40);
    EXPECT_FALSE(player->Update());  // frame 6 of 6: ended

    // The French track (level 2000) went into the stream buffer.
    ASSERT_GE(hl::SoundStreamCount(), 1);
    // Streams are numbered from 1, so the count is also the number of the newest one.
    const std::vector<std::uint8_t> bytes = hl::SoundStreamBytes(hl::SoundStreamCount());
    std::int16_t first;
    // Byte 400 is the start of 16-bit sample 200; memcpy reads it without alignment concerns.
    std::memcpy(&first, bytes.data() + 400, 2);
    EXPECT_EQ(first, 2000);
    EXPECT_TRUE(hl::GetSoundStreamState(hl::SoundStreamCount()).playing);
    player->Close();
    EXPECT_FALSE(hl::GetSoundStreamState(1).live);
}

TEST_F(FfmpegMovie, RefusesMoviesWithoutVideoOrTooLarge) {
    moviekit::StandIn audioOnly;
    audioOnly.width = 0;
    ASSERT_TRUE(moviekit::WriteStandInMovie(folder.At("FMV/SOUND.XMV"), audioOnly));
    moviekit::StandIn wide;
    // One pixel past the accepted width of 1024, as the next file is one past the height of 512.
    // The other side stays small, so a single limit is tested at a time.
    wide.width = 1025;
    wide.height = 8;
    wide.frames = 1;
    ASSERT_TRUE(moviekit::WriteStandInMovie(folder.At("FMV/WIDE.XMV"), wide));
    moviekit::StandIn tall;
    tall.width = 8;
    tall.height = 513;
    tall.frames = 1;
    ASSERT_TRUE(moviekit::WriteStandInMovie(folder.At("FMV/TALL.XMV"), tall));
    folder.Write("FMV/JUNK.XMV", std::string(4096, 'x'));
    StartServices();
    for (const char* name : {"FMV\\SOUND.XMV", "FMV\\WIDE.XMV", "FMV\\TALL.XMV", "FMV\\JUNK.XMV", "FMV\\NONE.XMV"})
        EXPECT_EQ(system->Open(Resolved(name).c_str(), -1, nullptr), nullptr) << name;
    // A refused movie has to close the file it had opened.
    EXPECT_EQ(hl::OpenFileCount(), 0);
    // Exactly at both limits and without sound: it has to open, even though track 0 is asked for
    // and there is none.
    moviekit::StandIn edge;
    edge.width = 1024;
    edge.height = 512;
    edge.frames = 1;
    edge.tracks = 0;
    ASSERT_TRUE(moviekit::WriteStandInMovie(folder.At("FMV/EDGE.XMV"), edge));
    platform::Movie* movie = system->Open(Resolved("FMV\\EDGE.XMV").c_str(), 0, nullptr);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->TrackCount(), 0);
    movie->Close();
}

}  // namespace
#endif
