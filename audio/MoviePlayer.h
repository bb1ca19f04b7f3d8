#pragma once
// MoviePlayer (ObjectFactory MoviePlayer): plays one movie (".XMV" under "FMV\") with the
// sound track of the current audio language, decoding it frame by frame into a texture the
// display side draws, and reports its current frame. Created, driven each frame and
// destroyed by the movie and cut-scene states and the front end's menu movie, which hand it to
// DisplayDevice::CreateRenderTarget: the render target then gives it its texture services
// each frame, and its frames land in the render target's texture.
#include <cstdint>

#include "render/MovieTextureServices.h"
#include "core/RootObject.h"

namespace platform {
class Movie;
}

constexpr float kMovieTextureWidth = 1024.0f;
constexpr float kMovieTextureHeight = 512.0f;
constexpr int kMovieTrackCount = 5;

// Audio language 0-9 -> sound track; -1 outside 0-9.
int MovieTrackForLanguage(int language);

class MoviePlayer : public RootObject, public MovieTextureSource, public MovieFrameSource {
public:
    MoviePlayer() = default;
    ~MoviePlayer() override;

    virtual bool Init();
    // Language 0-9; false outside it or when not ready.
    virtual bool SelectSoundTrack(int language);
    // path carries a FileSystem prefix.
    virtual bool Open(const char* path);
    virtual bool Start(bool loop);
    // Per frame: false once the movie has ended (or nothing is open).
    virtual bool Update();
    virtual bool Close();
    virtual bool Shutdown();

    void UpdateTexture(MovieTextureServices* services) override;
    bool GetFrameInfo(MovieFrameInfo* info) override;

    bool IsReady() const { return ready_; }
    bool IsStarted() const { return started_; }
    bool IsOpen() const { return movie_ != nullptr; }
    int SoundTrack() const { return track_; }
    std::uint32_t TextureHandle() const { return handle_; }
    bool HasTexture() const { return texture_ != nullptr; }

private:
    void Reset();

    bool ready_ = false;
    bool started_ = false;
    bool loop_ = false;
    bool firstFrame_ = false;
    bool newFrame_ = false;
    int track_ = 0;
    platform::Movie* movie_ = nullptr;
    MovieTexture* texture_ = nullptr;
    std::uint32_t handle_ = kNoTextureHandle;
};
