#pragma once
// MusicStream (ServiceFactory MusicStream, slot 33): plays one music file (".XA") at a time
// through a four-quarter looping stream buffer. A worker thread refills each quarter once the
// play cursor has passed it, copying 16-bit stereo PCM or decoding IMA ADPCM blocks; the file
// has two sections and the player switches between them on request, on its 15 Hz tick.
// Created by the root loading state (Init starts the worker, Shutdown ends it); opened and
// driven by the music manager, paused by the pause and movie states.
#include <cstddef>
#include <cstdint>

#include "core/FrameScheduler.h"
#include "core/RootObject.h"
#include "platform/File.h"
#include "platform/Sound.h"
#include "platform/Thread.h"

class SoundEngine;

constexpr std::uint32_t kMusicMagic = 0x92783465u;
constexpr std::uint32_t kMusicHeaderSize = 2048;
constexpr std::uint32_t kMusicEncodingAdpcm = 1;
constexpr int kMusicQuarters = 4;
constexpr float kMusicTickRate = 15.0f;
constexpr std::uint32_t kMusicWorkerStack = 0x10000;
constexpr std::uint32_t kMusicLockSpin = 0x80000400u;

// The head of the 2048-byte file header.
struct MusicFileHeader {
    std::uint32_t magic;
    std::uint32_t quarterSeconds;
    std::uint32_t rate;      // Hz; the output is 16-bit stereo
    std::uint32_t encoding;  // kMusicEncodingAdpcm, anything else PCM
    std::uint32_t sectionStart[2];
    std::uint32_t sectionLength[2];
    std::uint32_t readSize;  // file bytes per quarter
    std::uint32_t blockSize;  // ADPCM
};
static_assert(sizeof(MusicFileHeader) == 40);
static_assert(offsetof(MusicFileHeader, sectionStart) == 16 && offsetof(MusicFileHeader, sectionLength) == 24 &&
              offsetof(MusicFileHeader, readSize) == 32 && offsetof(MusicFileHeader, blockSize) == 36);

// Quarter size in bytes for a header, or 0 when the header cannot be played safely: the
// quarter, the rate and four quarters within 31 bits, a PCM read of at least one quarter (and
// at most four), ADPCM blocks of 8 bytes or more with an even code area whose whole blocks in
// one read decode to at most a quarter.
std::uint32_t MusicQuarterBytes(const MusicFileHeader& header);

class MusicStream : public RootObject, public TimerClient {
public:
    MusicStream() = default;
    ~MusicStream() override;

    // Once: the lock, the four quarter events and the worker; binds the engine; full volume;
    // registers at 15 Hz. False only when the lock cannot be made.
    virtual bool Init();
    virtual void Shutdown();
    // path carries a FileSystem prefix. Fails when not initialised, a file is open, the
    // file is missing, its header is short, wrong or unsafe, or there is no sound device.
    virtual bool Open(const char* path);
    virtual void Close();
    virtual void Stop();
    virtual void Play();
    virtual void Pause();
    virtual void Resume();
    virtual void SetVolume(float level);
    virtual void SelectSection(int section);
    virtual void Tick();

    void OnTimer() override { Tick(); }
    void SetInterpolation(float) override {}

    // Refills every quarter whose event is set, on the calling thread (the worker does the
    // same); lets tests and fuzzing run refills where they choose.
    void RefillPending();

    bool IsInitialised() const { return initialised_; }
    bool IsOpen() const { return file_ != platform::kInvalidFile; }
    bool HasBuffer() const { return stream_ != nullptr; }
    bool IsPlaying() const { return playing_; }
    bool IsPaused() const { return paused_; }
    bool IsSwitchPending() const { return switchPending_; }
    bool IsRestartPending() const { return restartPending_; }
    int Section() const { return section_; }
    float Volume() const { return volume_; }
    std::uint32_t QuarterBytes() const { return quarter_; }
    std::uint32_t ReadPosition() const { return readPosition_; }
    const MusicFileHeader& Header() const { return header_; }
    bool IsQuarterSignalled(int quarter) const { return events_[quarter].IsSet(); }
    // The lock the worker holds for a refill.
    platform::CriticalSection& Lock() { return lock_; }

private:
    static std::uint32_t WorkerMain(platform::Thread& self, void* argument);
    // Under the lock: refills the lowest signalled quarter; false when none is signalled.
    bool RefillNextQuarter();
    void Refill(std::uint32_t offset, std::uint32_t bytes);
    void ApplyVolume();
    void SignalAll();
    void ClearAll();

    bool initialised_ = false;
    SoundEngine* engine_ = nullptr;
    platform::SoundStream* stream_ = nullptr;
    platform::CriticalSection lock_;
    platform::Thread worker_;
    platform::Event events_[kMusicQuarters];
    platform::FileHandle file_ = platform::kInvalidFile;
    MusicFileHeader header_{};
    std::uint32_t sectionStart_ = 0;
    std::uint32_t sectionLength_ = 0;
    std::uint32_t readPosition_ = 0;
    std::uint8_t* readBuffer_ = nullptr;
    std::uint32_t quarter_ = 0;
    int section_ = 0;
    bool playing_ = false;
    bool paused_ = false;
    bool switchPending_ = false;
    bool restartPending_ = false;
    float volume_ = 1.0f;
};
