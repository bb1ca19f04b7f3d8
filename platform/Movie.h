#pragma once
// Movies: one file decoded frame by frame into 32-bit BGRX pixels, with one of its audio
// tracks played through a sound device.
//
// Units: sizes in pixels; frames counted from 1; the current frame is the next one to
// decode; pitches in bytes; track volume 0 (silent) .. 32768 (full); frame timing on the
// platform clock (PerformanceCounter).
//
// Several systems may be built in; one is current. The headless system is always there: it
// plays scripted fake movies, traces every call and can fail any of them.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class SoundDevice;

class Movie {
public:
    // Stops its sound and frees it.
    virtual void Close() = 0;
    // Audio tracks in the file.
    virtual int TrackCount() const = 0;
    virtual std::uint32_t Width() const = 0;
    virtual std::uint32_t Height() const = 0;
    virtual std::uint32_t FrameCount() const = 0;
    virtual std::uint32_t CurrentFrame() const = 0;
    // True once the current frame's time has come (timing starts with the first decode).
    virtual bool IsFrameDue() = 0;
    // Decodes the current frame; false when it cannot be decoded (the last picture stays).
    virtual bool DecodeFrame() = 0;
    // Copies rows [0, rows) of the decoded picture as BGRX into dest (pitch bytes a row).
    // whole: every pixel, else only what changed since the last copy (a decoder may copy all).
    virtual bool CopyFrame(void* dest, std::uint32_t pitch, std::uint32_t rows, bool whole) = 0;
    // Moves to the next frame; after the last one back to frame 1.
    virtual void NextFrame() = 0;
    virtual void SetTrackVolume(int track, std::uint32_t volume) = 0;

protected:
    ~Movie() = default;
};

class MovieSystem {
public:
    virtual const char* Name() const = 0;
    // Opens a movie (a resolved path). track < 0: no sound (to learn the track count);
    // otherwise that one audio track plays through device (none: silent). Null on failure.
    virtual Movie* Open(const char* path, int track, SoundDevice* device) = 0;

protected:
    ~MovieSystem() = default;
};

// The system the game uses: the headless one until another is chosen.
MovieSystem& CurrentMovieSystem();
// null goes back to the headless system.
void UseMovieSystem(MovieSystem* system);
// A system built in under this name ("headless", "ffmpeg"), or null.
MovieSystem* FindMovieSystem(const char* name);
void RegisterMovieSystem(MovieSystem* system);

// ---- Headless backend -----------------------------------------------------------------------
namespace headless {

enum class MovieCall : std::uint8_t { Open, Close, IsFrameDue, DecodeFrame, CopyFrame, NextFrame, SetTrackVolume, Count };

// A traced call: the movie's number (from 1 in open order; 0 for a refused open) and its
// arguments: Open (track, has device), CopyFrame (pitch, rows, whole, current frame),
// DecodeFrame (current frame), SetTrackVolume (track, volume).
struct MovieCallRecord {
    MovieCall call;
    int movie;
    std::int64_t args[4];
    bool result;
};

// Pixel (x, y) of frame n in a fake movie: blue x, green y, red n (low bytes), X 0xFF.
struct FakeMovie {
    std::string path;  // as Open receives it
    std::uint32_t width = 64;
    std::uint32_t height = 32;
    std::uint32_t frames = 10;
    int tracks = 1;
    std::uint32_t framesPerSecond = 25;
};

// Forgets every fake movie, open movie, trace and failure.
void ResetMovies();
void AddFakeMovie(const FakeMovie& movie);
// The next count calls of this kind after skipping skip fail.
void FailMovieCall(MovieCall call, int skip = 0, int count = 1);
const std::vector<MovieCallRecord>& MovieTrace();
int OpenMovies();

}  // namespace headless

}  // namespace platform
