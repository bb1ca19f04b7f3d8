#pragma once
// MusicTrack (ServiceFactory MusicTrack, slot 152): the jukebox, a source of the player's own
// music that the options can switch on and step through and that the music manager would
// play instead of the level music. Nothing here supplies such tracks, so it always reports
// itself unavailable; a platform offering user music would set the available flag and hand
// out tracks through GetTrack. Created and initialised by the root loading state.
#include <cstdint>

#include "core/RootObject.h"

class MusicStream;

class MusicTrack : public RootObject {
public:
    // Binds the stream; clears everything.
    virtual void Init(MusicStream* stream);
    // Clearing a set flag while available stops the stream.
    virtual void SetPlaying(bool play);
    virtual bool IsAvailable() const { return play_ && available_; }
    // The current track and its reference; false unless available.
    virtual bool GetTrack(std::int32_t* track, const void** reference) const;
    // While playing and available, restarts the stream.
    virtual void Update();
    // Stops the stream; not playing.
    virtual void Reset();

    void SetModeWord(std::uint32_t mode) { mode_ = mode; }
    std::uint32_t ModeWord() const { return mode_; }
    bool PlayFlag() const { return play_; }
    bool IsPlaying() const { return playing_; }

private:
    MusicStream* stream_ = nullptr;
    std::uint32_t mode_ = 0;
    bool available_ = false;
    std::int32_t track_ = 0;
    const void* reference_ = nullptr;
    std::uint32_t unused_ = 0;
    bool play_ = false;
    bool playing_ = false;
    bool second_ = false;
};
