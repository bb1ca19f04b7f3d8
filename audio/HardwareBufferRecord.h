#pragma once
// One of the engine's 64 playing buffers: a duplicate of a sample's master buffer lent to a
// voice while it is audible. Frequency, volume and pan are sent only when they change.
#include <cstdint>

#include "platform/Sound.h"

class SoundEngine;
class SoundVoice;
struct SampleRecord;

class HardwareBufferRecord {
public:
    void Setup(SoundEngine* engine, bool softwareMixing);
    bool Bind(SoundVoice* voice);
    // Stops and drops the buffer; the voice loses its record.
    void Free();
    void Unbind();
    void SetPosition(float x, float y, float z);
    void SetVelocity(float x, float y, float z);
    void SetFrequency(std::uint32_t hz);
    void SetVolume(std::int32_t volume);
    void SetPan(std::int32_t pan);
    void Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags);
    void Pause();
    void Resume();
    std::uint32_t GetStatus();
    // Writes the sample back into a lost buffer (the record's own by default).
    void Refill(platform::SoundBuffer* buffer = nullptr, const SampleRecord* sample = nullptr);
    bool AcquireResources();
    bool Make3D();

    bool IsFree() const { return voice_ == nullptr; }
    SoundVoice* Voice() const { return voice_; }
    SoundEngine* Engine() const { return engine_; }
    platform::SoundBuffer* Buffer() const { return buffer_; }

private:
    SoundEngine* engine_ = nullptr;
    platform::SoundBuffer* buffer_ = nullptr;
    bool has3D_ = false;
    SoundVoice* voice_ = nullptr;
    const SampleRecord* sample_ = nullptr;
    std::uint32_t lastFrequency_ = 0;
    std::int32_t lastVolume_ = 0;
    std::int32_t lastPan_ = 0;
    std::uint32_t lastPlay_[3] = {};
    bool softwareMixing_ = false;
    bool playing_ = false;
    bool paused_ = false;
    bool reverbSend_ = false;
};
