#pragma once
// SoundEngine (ServiceFactory SoundEngine, slot 32): the process-wide sound service. It owns
// the opened sound device with its output and listener, the devices found at start, the
// table of loaded samples (128 banks of up to 32), 64 hardware buffer records and 150 voices,
// four volume levels, a global pitch scale and the listener reverb.
// Created by the root loading state (Init once, Shutdown when it leaves); the bank archive
// hands it bank data; callers ask it for voices and drive them. It answers "sound on|off" on
// the MessageBus and runs at 50 Hz as a FrameScheduler timer client. Main thread only.
#include <cstddef>
#include <cstdint>

#include "audio/EaxReverb.h"
#include "audio/HardwareBufferRecord.h"
#include "audio/SoundDevices.h"
#include "audio/SoundVoice.h"
#include "core/FrameScheduler.h"
#include "core/Matrix.h"
#include "core/MessageBus.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "platform/Sound.h"

constexpr int kSoundBankCount = 128;
constexpr int kSamplesPerBank = 32;
constexpr int kHardwareBufferCount = 64;
constexpr int kSoundVoiceCount = 150;
constexpr float kSoundTickRate = 50.0f;
constexpr std::uint32_t kDefaultSampleRate = 44100;

// Bank data as the archive delivers it.
struct BankHeader {
    std::uint32_t sampleCount;
    std::uint32_t dataOffset;  // of the sample data area, from the bank's start
    std::uint32_t unused;
};
static_assert(sizeof(BankHeader) == 12);
static_assert(offsetof(BankHeader, dataOffset) == 4);

struct BankSampleEntry {
    std::uint32_t offset;  // from the sample data area
    std::uint32_t length;  // bytes
    std::uint16_t rate;    // Hz
    std::uint8_t flags;    // sample_flags
    std::uint8_t priority;
    std::int32_t loop;  // 0 or more: loops
    std::uint32_t unused;
};
static_assert(sizeof(BankSampleEntry) == 20);
static_assert(offsetof(BankSampleEntry, length) == 4 && offsetof(BankSampleEntry, rate) == 8 &&
              offsetof(BankSampleEntry, flags) == 10 && offsetof(BankSampleEntry, priority) == 11 &&
              offsetof(BankSampleEntry, loop) == 12);

namespace sample_flags {
inline constexpr std::uint8_t kFixedPan = 0x1;
inline constexpr std::uint8_t kPanLeft = 0x2;
inline constexpr std::uint8_t kPanRight = 0x4;
inline constexpr std::uint8_t kStereo = 0x80;
}  // namespace sample_flags

struct SampleRecord {
    const std::uint8_t* bytes;  // into the bank data, which the archive owns
    std::uint32_t length;
    platform::SoundBuffer* master;
    std::uint32_t rate;
    std::uint32_t loop;  // 1 when the sample loops
    std::uint32_t flags;
    std::uint32_t priority;
    std::uint32_t useCount;
};

struct SoundBank {
    std::uint32_t sampleCount;
    SampleRecord samples[kSamplesPerBank];
};

// Volume level indices.
enum SoundLevel : int { kLevelCategory1 = 0, kLevelCategory2 = 1, kLevelCategory4 = 2, kLevelMaster = 3 };

class SoundEngine : public RootObject, public MessageListener, public TimerClient {
public:
    // Lists and tests the devices of the current sound system.
    SoundEngine();
    ~SoundEngine() override;

    virtual bool Init();
    virtual void Shutdown();
    // index < 0: sound off. Same device, rate and flag: nothing happens.
    virtual bool SelectDevice(int index, std::uint32_t rate, bool reverbAllowed);
    virtual bool OpenDevice();
    virtual void CloseDevice();

    virtual SoundVoice* PlaySample(int bank, int sample);
    virtual SoundVoice* PlaySample3D(int bank, int sample);
    virtual SoundVoice* PlaySampleCategory4(int bank, int sample);
    virtual SoundVoice* PlayOnVoiceZero(int bank, int sample, bool force);

    // data holds size bytes and stays with the caller until UnloadBank.
    virtual bool LoadBank(int bank, const std::uint8_t* data, std::uint32_t size);
    virtual void UnloadBank(int bank);

    virtual void SetCategoryVolume(int index, float level);
    virtual float GetCategoryVolume(int index) const;
    virtual void SetGlobalPitch(float scale);
    virtual void PauseAll();
    virtual void ResumeAll();
    virtual void ReleaseAll();
    virtual void SetListener(const Mat44* matrix, const Vec4* velocity);
    virtual bool SetReverb(int preset, float level);
    // Forces a listener refresh on the next tick (0) or sets the countdown.
    void SetListenerCountdown(std::int32_t countdown) { listenerCountdown_ = countdown; }

    int GetDeviceCount() const { return devices_.count; }
    const char16_t* GetDeviceName(int index) const { return SoundDeviceName(devices_, index); }
    platform::SoundDevice* GetDirectSound() const { return device_; }

    void OnMessage(const char* command, const char* argument) override;
    void OnTimer() override { Tick(); }
    void SetInterpolation(float) override {}
    virtual void Tick();

    // Used by the voices and buffer records.
    HardwareBufferRecord* AcquireBuffer(SoundVoice* voice);
    // A record was bound, freed, paused or resumed, or a voice unpaused: the next acquisition
    // looks at the records again.
    void RecordsChanged() { recordsKnown_ = false; }
    SampleRecord* Sample(int bank, int sample);
    const SoundBank& Bank(int bank) const { return banks_[bank]; }
    const SoundDeviceRecord* CurrentDevice() const { return current_; }
    bool IsDeviceOpen() const { return current_ != nullptr; }
    bool IsInitialised() const { return initialised_; }
    bool IsReverbOpen() const { return reverb_.IsOpen(); }
    bool IsReverbAvailable() const { return reverbAvailable_; }
    float GlobalPitch() const { return globalPitch_; }
    float Level(int index) const { return levels_[index]; }
    const Vec4& ListenerPosition() const { return listenerPosition_; }
    std::int32_t ListenerCountdown() const { return listenerCountdown_; }
    std::uint32_t SpeakerConfig() const { return speakerConfig_; }
    std::uint32_t SampleRate() const { return rate_; }
    SoundVoice* Voice(int index) { return voices_ ? &voices_[index] : nullptr; }
    HardwareBufferRecord* BufferRecord(int index) { return records_ ? &records_[index] : nullptr; }
    const EaxReverb& Reverb() const { return reverb_; }

private:
    SoundVoice* Allocate(int mode, int bank, int sample);
    bool MakeMasterBuffer(SampleRecord* record);

    bool initialised_ = false;
    SoundDeviceList devices_{};
    const SoundDeviceRecord* current_ = nullptr;
    std::uint32_t rate_ = kDefaultSampleRate;
    bool reverbAllowed_ = true;
    platform::SoundSystem* system_ = nullptr;
    platform::SoundDevice* device_ = nullptr;
    bool outputOpen_ = false;
    bool listenerOpen_ = false;
    std::uint32_t speakerConfig_ = platform::speaker_config::kStereo;
    SoundBank banks_[kSoundBankCount] = {};
    HardwareBufferRecord* records_ = nullptr;
    SoundVoice* voices_ = nullptr;
    float levels_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Vec4 listenerPosition_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 listenerVelocity_{0.0f, 0.0f, 0.0f, 1.0f};
    Mat44 listenerMatrix_ = Mat44::Identity();
    float globalPitch_ = 1.0f;
    std::int32_t listenerCountdown_ = 0;
    bool reverbAvailable_ = false;
    EaxReverb reverb_;
    // What an acquisition would find, kept while no record changes: whether one is free, and
    // the first record with the lowest priority among unpaused holders (-1: none).
    bool recordsKnown_ = false;
    bool anyFreeRecord_ = false;
    int lowestRecord_ = -1;
};
