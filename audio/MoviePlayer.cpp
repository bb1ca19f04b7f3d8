/*
 * Plays one movie at a time, passing its frames to a texture that the display side supplies. Init
 * has to come first, then Open and Start; until Init the other calls change nothing. UpdateTexture
 * creates the texture, Update copies each due frame into it and sets newFrame_, and the next
 * UpdateTexture publishes it and stores the handle that GetFrameInfo reports. Close returns the
 * player to idle, ready for another Open.
 */
#include "audio/MoviePlayer.h"

#include "audio/SoundEngine.h"
#include "core/Factory.h"
#include "core/FileSystem.h"
#include "core/PlatformInfo.h"
#include "core/WholeNumber.h"
#include "platform/Movie.h"

VELKOR_REGISTER_OBJECT(MoviePlayer, CreateOnHeap<MoviePlayer>);

// Languages 0-4 have a track of their own and 5-9 share track 0: 3 gives 3, 7 gives 0, 10 gives
// -1.
int MovieTrackForLanguage(int language) {
    if (language < 0 || language > 9) return -1;
    return language < kMovieTrackCount ? language : 0;
}

namespace {
int AudioLanguageTrack() {
    const PlatformInfo* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    const int track = MovieTrackForLanguage(info ? info->GetAudioLanguage() : 0);
    return track < 0 ? 0 : track;
}
}  // namespace

MoviePlayer::~MoviePlayer() { Shutdown(); }

// Forgets the movie without closing it, so an open one must be closed first, as Close does.
void MoviePlayer::Reset() {
    movie_ = nullptr;
    started_ = false;
    loop_ = false;
    firstFrame_ = false;
    newFrame_ = false;
    texture_ = nullptr;
    handle_ = kNoTextureHandle;
    track_ = AudioLanguageTrack();
}

bool MoviePlayer::Init() {
    if (!ready_) {
        ready_ = true;
        Reset();
    }
    return true;
}

bool MoviePlayer::SelectSoundTrack(int language) {
    const int track = MovieTrackForLanguage(language);
    if (!ready_ || track < 0) return false;
    track_ = track;
    return true;
}

bool MoviePlayer::Open(const char* path) {
    if (!ready_ || movie_ || started_) return false;
    Reset();
    FileSystem* files = ServiceTable::Get<FileSystem>(ServiceId::FileSystem);
    char resolved[FileSystem::kPathCapacity];
    if (!files || !path || !files->ResolvePath(path, resolved)) return false;
    platform::MovieSystem& movies = platform::CurrentMovieSystem();
    // The track has to be named when the movie is opened, so a first open with track -1 only
    // counts the tracks. Track 3 in a movie with two tracks falls back to 0.
    platform::Movie* probe = movies.Open(resolved, -1, nullptr);
    if (!probe) return false;
    if (track_ >= probe->TrackCount()) track_ = 0;
    probe->Close();
    SoundEngine* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    movie_ = movies.Open(resolved, track_, engine ? engine->GetDirectSound() : nullptr);
    if (!movie_) return false;
    const float level = engine ? engine->Level(kLevelCategory1) * engine->Level(kLevelMaster) : 1.0f;
    // Full level is 32768, so a level of 0.5 sets 16384.
    movie_->SetTrackVolume(track_, WholePartOr<std::uint32_t>(level * 32768.0f, 0u));
    started_ = false;
    loop_ = false;
    firstFrame_ = false;
    return true;
}

bool MoviePlayer::Start(bool loop) {
    if (!ready_ || !movie_ || started_) return false;
    loop_ = loop;
    started_ = true;
    firstFrame_ = true;
    movie_->DecodeFrame();
    movie_->NextFrame();
    return true;
}

bool MoviePlayer::Update() {
    if (!ready_ || !movie_) return false;
    // Without a texture nothing is decoded, yet the answer is true: the movie is waiting, not
    // over.
    if (!texture_ || !movie_->IsFrameDue()) return true;
    movie_->DecodeFrame();
    std::uint32_t pitch = 0;
    void* bits = nullptr;
    // A failed lock skips the copy and leaves firstFrame_ set for the next one.
    if (texture_->Lock(0, &pitch, &bits) == 0) {
        movie_->CopyFrame(bits, pitch, movie_->Height(), firstFrame_);
        firstFrame_ = false;
        texture_->Unlock(0);
    }
    if (movie_->CurrentFrame() == movie_->FrameCount() && !loop_) {
        texture_ = nullptr;
        return false;
    }
    movie_->NextFrame();
    newFrame_ = true;
    return true;
}

void MoviePlayer::UpdateTexture(MovieTextureServices* services) {
    if (!ready_ || !movie_ || !started_ || !services) return;
    if (!texture_) {
        const std::uint32_t w = movie_->Width();
        const std::uint32_t h = movie_->Height();
        texture_ = services->CreateTexture(w, h, 32, 1, w * h * 4);
    }
    // Each copied frame is published once; between frames handle_ keeps its last value.
    if (texture_ && newFrame_) {
        handle_ = services->PublishTexture(texture_);
        newFrame_ = false;
    }
}

bool MoviePlayer::GetFrameInfo(MovieFrameInfo* info) {
    if (!ready_ || !movie_ || !started_) return false;
    info->frame = static_cast<std::int32_t>(movie_->CurrentFrame());
    info->width = static_cast<float>(movie_->Width());
    info->height = static_cast<float>(movie_->Height());
    info->textureWidth = kMovieTextureWidth;
    info->textureHeight = kMovieTextureHeight;
    info->scaleU = 1.0f;
    info->scaleV = 1.0f;
    info->textureHandle = handle_;
    return true;
}

bool MoviePlayer::Close() {
    if (!ready_) return false;
    if (movie_) movie_->Close();
    Reset();
    return true;
}

// A second call answers false and does nothing, so the destructor may follow an explicit shutdown.
bool MoviePlayer::Shutdown() {
    if (!ready_) return false;
    Close();
    ready_ = false;
    return true;
}
