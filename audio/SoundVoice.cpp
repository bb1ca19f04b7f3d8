/*
 * Drives one voice through flag bits. Start claims it for a sample, and Play, Pause, SetPitch and
 * the like only store values and raise request bits. Update, called once per engine tick, finds a
 * hardware record when the voice is audible, sends what has changed and clears the bits. A voice
 * can release itself inside Update, when it ends or cannot be heard, so owners that keep a pointer
 * need the release callback.
 */
#include "audio/SoundVoice.h"

#include <cmath>

#include "core/WholeNumber.h"
#include "audio/HardwareBufferRecord.h"
#include "audio/SoundEngine.h"
#include "audio/SoundVolume.h"

namespace {
using namespace voice_flags;

const Vec4 kRestPoint(0.0f, 0.0f, 0.0f, 1.0f);
constexpr std::int32_t kPanHardLeft = -10000;
constexpr std::int32_t kPanHardRight = 10000;
}  // namespace

bool SoundVoice::Start(int mode, int bank, int sample) {
    SampleRecord* record = engine_ ? engine_->Sample(bank, sample) : nullptr;
    if (!record) return false;
    // Runs only once the sample is known to exist, and before the fields are overwritten, so the
    // previous owner's callback still fires.
    Release();
    switch (mode) {
        case kVoice3D:
            flags_ = kCategory1 | kPositional;
            break;
        case kVoiceCategory2:
            flags_ = kCategory2;
            break;
        case kVoiceCategory4:
            flags_ = kCategory4;
            break;
        default:
            flags_ = kCategory1;
            break;
    }
    // A positional voice begins out of range, so its first Update within range reports
    // kVoiceEnteredRange. Other voices count as in range throughout.
    inRange_ = mode != kVoice3D;
    bank_ = bank;
    sample_ = sample;
    sampleRecord_ = record;
    priority_ = record->priority;
    playFlags_ = record->loop | platform::sound_play::kTerminateByTime;
    rate_ = record->rate;
    pitch_ = 1.0f;
    volume_ = 1.0f;
    positionSource_ = nullptr;
    velocitySource_ = nullptr;
    position_ = kRestPoint;
    velocity_ = kRestPoint;
    callback_ = nullptr;
    user_ = nullptr;
    positionDirty_ = true;
    if (playFlags_ & platform::sound_play::kLooping) flags_ |= kLooping;
    pan_ = 0;
    if (record->flags & sample_flags::kFixedPan) {
        pan_ = (record->flags & sample_flags::kPanLeft)    ? kPanHardLeft
               : (record->flags & sample_flags::kPanRight) ? kPanHardRight
                                                           : 0;
        flags_ |= kPanChanged;
    }
    ++record->useCount;
    return true;
}

void SoundVoice::Play(float pitch, float volume) {
    // kStarted stays set until release, so a second Play is ignored; later changes go through
    // SetPitch and SetVolume.
    if (IsFree() || (flags_ & kStarted)) return;
    pitch_ = pitch;
    volume_ = volume;
    flags_ |= kStarted | kPlayRequested | kVolumeChanged | kPitchChanged;
}

void SoundVoice::PlayAt(float pitch, float volume, const Vec4* position, const Vec4* velocity) {
    if (IsFree() || (flags_ & kStarted)) return;
    // The pointers are kept and read again on every Update of a positional voice, so what they
    // point to must outlive the voice's use.
    positionSource_ = position;
    velocitySource_ = velocity;
    Play(pitch, volume);
}

void SoundVoice::SetVolume(float volume) {
    volume_ = volume;
    MarkVolumeDirty();
}

void SoundVoice::SetPitch(float pitch) {
    pitch_ = pitch;
    MarkPitchDirty();
}

void SoundVoice::MarkVolumeDirty() {
    // A bit raised on a free voice would make its flags non-zero, and Update would treat it as
    // taken.
    if (!IsFree()) flags_ |= kVolumeChanged;
}

void SoundVoice::MarkPitchDirty() {
    if (!IsFree()) flags_ |= kPitchChanged;
}

bool SoundVoice::SwitchSample(std::int8_t sample) {
    // -1 asks for no change and counts as success. Only a looping voice can really switch.
    if (sample == sample_ || sample == -1) return true;
    if (!(flags_ & kLooping)) return false;
    SampleRecord* next = engine_->Sample(bank_, sample);
    if (!next) return false;
    // The record holds the old sample's buffer, so it is given up here and the next Update
    // acquires one for the new sample. Priority and pan stay as Start set them.
    if (record_) record_->Free();
    if (sampleRecord_ && sampleRecord_->useCount > 0) --sampleRecord_->useCount;
    ++next->useCount;
    sampleRecord_ = next;
    sample_ = sample;
    playFlags_ = next->loop | platform::sound_play::kTerminateByTime;
    rate_ = next->rate;
    if ((flags_ & kStarted) && !(flags_ & (kPaused | kPauseRequested))) flags_ |= kPlayRequested;
    flags_ |= kVolumeChanged | kPitchChanged;
    return true;
}

void SoundVoice::Pause() {
    if ((flags_ & kStarted) && !(flags_ & (kPaused | kPauseRequested))) flags_ |= kPauseRequested;
}

void SoundVoice::Resume() {
    if (!(flags_ & (kPaused | kPauseRequested))) return;
    // A pause still waiting for Update is simply cancelled; only one already carried out needs a
    // resume on the record.
    if (flags_ & kPaused) flags_ |= kResumeRequested;
    flags_ &= ~(kPaused | kPauseRequested);
    // The engine's scan skips paused holders, so its cached result is out of date once this voice
    // can be outbid again.
    if (engine_) engine_->RecordsChanged();
}

void SoundVoice::SetCompletionCallback(SoundVoiceCallback callback, void* user) {
    callback_ = callback;
    user_ = user;
}

float SoundVoice::EffectiveVolume() const {
    const float master = engine_->Level(kLevelMaster);
    if (flags_ & kCategory1) return master * engine_->Level(kLevelCategory1);
    if (flags_ & kCategory2) return master * engine_->Level(kLevelCategory2);
    if (flags_ & kCategory4) return master * engine_->Level(kLevelCategory4);
    return master;
}

void SoundVoice::Notify(int event) {
    if (callback_) callback_(event, user_);
}

void SoundVoice::ReleaseUnlessLooping() {
    if (!(flags_ & kLooping)) Release();
}

SampleRecord* SoundVoice::Release() {
    SampleRecord* sample = sampleRecord_;
    SoundVoiceCallback callback = callback_;
    void* user = user_;
    // Cleared before the call, so a callback that releases the voice again is not called twice. It
    // runs while the record and sample are still attached.
    callback_ = nullptr;
    user_ = nullptr;
    if (callback) callback(kVoiceReleased, user);
    if (record_) record_->Free();
    if (sampleRecord_ && sampleRecord_->useCount > 0) --sampleRecord_->useCount;
    sampleRecord_ = nullptr;
    flags_ = 0;
    return sample;
}

void SoundVoice::Update(bool listenerRefreshed) {
    // A paused voice keeps its buffer, and changes made meanwhile wait in the flags until it is
    // resumed.
    if (flags_ == 0 || (flags_ & kPaused)) return;

    if (flags_ & kPositional) {
        if (positionSource_) {
            position_ = *positionSource_;
            velocity_ = velocitySource_ ? *velocitySource_ : kRestPoint;
        } else {
            position_ = kRestPoint;
            velocity_ = kRestPoint;
        }
        const Vec4& listener = engine_->ListenerPosition();
        const float dx = position_.x - listener.x;
        const float dz = position_.z - listener.z;
        const float dw = position_.w - listener.w;
        const float distance = std::sqrt(dx * dx + dz * dz + dw * dw);
        // Written as a negation so that a NaN distance counts as out of range.
        if (!(distance <= kVoiceRange)) {
            if (inRange_) {
                inRange_ = false;
                Notify(kVoiceLeftRange);
            }
        } else if (!inRange_) {
            inRange_ = true;
            Notify(kVoiceEnteredRange);
        }
        if (flags_ == 0) return;  // the owner let it go
    }

    // An unheard voice gives its buffer to others. A loop lives on and tries again on later ticks,
    // while a one-shot ends here.
    if (!inRange_ || EffectiveVolume() * volume_ < kAudibleLevel) {
        if (record_) record_->Free();
        ReleaseUnlessLooping();
        return;
    }

    if (!record_) {
        if (engine_->AcquireBuffer(this)) {
            positionDirty_ = true;
            // A new buffer knows none of the values sent before; the pan is sent only when not 0.
            if (flags_ & kStarted) flags_ |= kPlayRequested | kVolumeChanged | kPitchChanged | kPanChanged;
            if (flags_ & kPaused) flags_ |= kPauseRequested;
        } else {
            // A one-shot that gets no buffer is dropped rather than started late; a loop asks
            // again next tick.
            ReleaseUnlessLooping();
        }
        if (!record_) return;
    }

    // Without a new buffer, movement reaches the hardware only on ticks that refresh the listener.
    if ((flags_ & kPositional) && (positionDirty_ || listenerRefreshed)) {
        record_->SetPosition(position_.x, position_.y, position_.z);
        record_->SetVelocity(velocity_.x, velocity_.y, velocity_.z);
        positionDirty_ = false;
    }

    // Pitch goes before volume because a frequency below the device's minimum lowers volume_ and
    // raises kVolumeChanged for the next block.
    if (flags_ & kPitchChanged) {
        const platform::SoundCaps& caps = engine_->CurrentDevice()->caps;
        const float frequency = static_cast<float>(rate_) * engine_->GlobalPitch() * pitch_;
        std::uint32_t hz;
        if (!(frequency >= static_cast<float>(caps.minSecondaryRate))) {
            // Too low to play: the lowest rate, quieter by the same ratio (NaN: silent).
            hz = caps.minSecondaryRate;
            // With a minimum of 100 Hz, a wanted 44.1 Hz is cut to 44 and plays at 100 Hz with
            // 0.44 of the volume.
            const float truncated = std::trunc(frequency);
            const float factor = truncated == truncated ? truncated / static_cast<float>(hz) : 0.0f;
            volume_ *= factor;
            flags_ |= kVolumeChanged;
        } else if (frequency > static_cast<float>(caps.maxSecondaryRate)) {
            hz = caps.maxSecondaryRate;
        } else {
            hz = WholePartOr<std::uint32_t>(frequency, caps.minSecondaryRate);
        }
        record_->SetFrequency(hz);
        flags_ &= ~kPitchChanged;
    }
    if (flags_ & kVolumeChanged) {
        record_->SetVolume(LinearToSoundVolume(EffectiveVolume() * volume_));
        flags_ &= ~kVolumeChanged;
    }
    if (flags_ & kPanChanged) {
        record_->SetPan(pan_);
        flags_ &= ~kPanChanged;
    }
    // Follows the settings above so that the sound starts with the right pitch, volume and pan. A
    // pause requested in the same tick is applied after it.
    if (flags_ & kPlayRequested) {
        record_->Play(0, priority_, playFlags_);
        flags_ &= ~kPlayRequested;
    }
    if (flags_ & kPauseRequested) {
        record_->Pause();
        flags_ = (flags_ & ~kPauseRequested) | kPaused;
    }
    if (flags_ & kResumeRequested) {
        record_->Resume();
        flags_ &= ~kResumeRequested;
    }
    // The end of a one-shot is found by polling the buffer. If its memory was lost, the data is
    // written again and playback is requested for the next Update.
    if ((flags_ & kStarted) && !(flags_ & (kPaused | kLooping)) && record_) {
        const std::uint32_t status = record_->GetStatus();
        if (status & platform::sound_status::kBufferLost) {
            record_->Refill();
            flags_ |= kPlayRequested;
        } else if (!(status & platform::sound_status::kPlaying)) {
            Release();
        }
    }
}

// Pass this as the callback with the address of the owner's voice pointer as user; the pointer
// becomes null when the voice is released. That address must stay valid until then.
void ClearVoiceOnRelease(int event, void* user) {
    if (event == kVoiceReleased && user) *static_cast<SoundVoice**>(user) = nullptr;
}
