#pragma once
// One of the engine's 150 logical voices: the handle a play operation hands out. It holds no
// audio of its own; while audible it borrows one of the 64 hardware buffer records, and gives
// it back (keeping its state) when out of range, too quiet or outbid.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

class SoundEngine;
class HardwareBufferRecord;
struct SampleRecord;

// Completion callback: event 0 released (for any reason), 1 left range, 2 came into range.
using SoundVoiceCallback = void (*)(int event, void* user);
enum SoundVoiceEvent : int { kVoiceReleased = 0, kVoiceLeftRange = 1, kVoiceEnteredRange = 2 };

// Start modes.
enum SoundVoiceMode : int { kVoice2D = 0, kVoice3D = 1, kVoiceCategory2 = 2, kVoiceCategory4 = 3 };

namespace voice_flags {
inline constexpr std::uint32_t kCategory1 = 0x1;
inline constexpr std::uint32_t kCategory2 = 0x2;
inline constexpr std::uint32_t kCategory4 = 0x4;
inline constexpr std::uint32_t kPositional = 0x10;
inline constexpr std::uint32_t kPauseRequested = 0x20;
inline constexpr std::uint32_t kResumeRequested = 0x40;
inline constexpr std::uint32_t kPaused = 0x80;
inline constexpr std::uint32_t kPlayRequested = 0x100;
inline constexpr std::uint32_t kStarted = 0x200;
inline constexpr std::uint32_t kVolumeChanged = 0x800;
inline constexpr std::uint32_t kPitchChanged = 0x1000;
inline constexpr std::uint32_t kPanChanged = 0x2000;
inline constexpr std::uint32_t kLooping = 0x4000;
}  // namespace voice_flags

// Positional voices are heard within this distance (height ignored).
constexpr float kVoiceRange = 100.0f;
// Below this effective level a voice gives its buffer back.
constexpr float kAudibleLevel = 0.0001f;

class SoundVoice : public RootObject {
public:
    ~SoundVoice() override = default;

    void BindEngine(SoundEngine* engine) { engine_ = engine; }

    // Binds the voice to a sample; false (voice unchanged) when the sample is out of the bank
    // or has no master buffer.
    bool Start(int mode, int bank, int sample);
    void Play(float pitch, float volume);
    void PlayAt(float pitch, float volume, const Vec4* position, const Vec4* velocity);
    void SetVolume(float volume);
    void SetPitch(float pitch);
    // Another sample of the bank while looping; -1 (255) or the same sample changes nothing.
    bool SwitchSample(std::int8_t sample);
    void Pause();
    void Resume();
    void MarkVolumeDirty();
    void MarkPitchDirty();
    void SetCompletionCallback(SoundVoiceCallback callback, void* user);
    float EffectiveVolume() const;
    // The per-tick update.
    void Update(bool listenerRefreshed);
    // Tells the owner (event 0), gives everything back and frees the voice.
    SampleRecord* Release();

    std::uint32_t Flags() const { return flags_; }
    bool IsFree() const { return flags_ == 0; }
    std::uint32_t Priority() const { return priority_; }
    int Bank() const { return bank_; }
    int Sample() const { return sample_; }
    float Pitch() const { return pitch_; }
    float Volume() const { return volume_; }
    std::int32_t Pan() const { return pan_; }
    bool InRange() const { return inRange_; }
    HardwareBufferRecord* Record() const { return record_; }
    SampleRecord* SampleData() const { return sampleRecord_; }
    std::uint32_t PlayFlags() const { return playFlags_; }
    const Vec4& PositionCopy() const { return position_; }
    const Vec4& VelocityCopy() const { return velocity_; }

private:
    friend class HardwareBufferRecord;
    void Notify(int event);
    void ReleaseUnlessLooping();

    SoundEngine* engine_ = nullptr;
    HardwareBufferRecord* record_ = nullptr;
    SampleRecord* sampleRecord_ = nullptr;
    int bank_ = -1;
    int sample_ = -1;
    std::uint32_t priority_ = 0;
    std::uint32_t flags_ = 0;
    std::uint32_t playFlags_ = 0;
    std::uint32_t rate_ = 0;
    float pitch_ = 1.0f;
    float volume_ = 1.0f;
    std::int32_t pan_ = 0;
    const Vec4* positionSource_ = nullptr;
    const Vec4* velocitySource_ = nullptr;
    Vec4 position_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 velocity_{0.0f, 0.0f, 0.0f, 1.0f};
    SoundVoiceCallback callback_ = nullptr;
    void* user_ = nullptr;
    bool inRange_ = false;
    bool positionDirty_ = false;
};

// The callback that clears its owner's voice pointer (user: the SoundVoice* to clear) when
// the voice is released; range events are ignored.
void ClearVoiceOnRelease(int event, void* user);
