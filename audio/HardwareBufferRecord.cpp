/*
 * Lends a duplicate of a sample's master buffer to one voice and takes it back. Setup supplies the
 * engine, Bind ties voice and record to each other, and the setters, Play, Pause and Resume then
 * work on the duplicate until Free undoes both links. Gaining or losing a voice is reported to the
 * engine through RecordsChanged.
 */
#include "audio/HardwareBufferRecord.h"

#include "audio/SoundEngine.h"
#include "audio/SoundVoice.h"

namespace {
using namespace platform;
constexpr float kMinDistance = 5.0f;
constexpr float kMaxDistance = 100.0f;
}  // namespace

void HardwareBufferRecord::Setup(SoundEngine* engine, bool softwareMixing) {
    engine_ = engine;
    softwareMixing_ = softwareMixing;
}

bool HardwareBufferRecord::Bind(SoundVoice* voice) {
    Free();
    if (!engine_ || !engine_->GetDirectSound()) return false;
    SampleRecord* sample = engine_->Sample(voice->bank_, voice->sample_);
    if (!sample) return false;
    SoundDevice* device = engine_->GetDirectSound();
    SoundBuffer* duplicate = nullptr;
    SoundResult result = device->DuplicateBuffer(sample->master, &duplicate);
    // A lost master is rewritten from the sample's bytes and duplicated once more; a second
    // failure gives up. The sample is passed in because sample_ does not name it yet.
    if (result == kSoundBufferLost) {
        Refill(sample->master, sample);
        result = device->DuplicateBuffer(sample->master, &duplicate);
    }
    if (result != kSoundOk || !duplicate) return false;
    buffer_ = duplicate;
    // Both links are made before the steps that can fail, so that Free can undo them.
    voice_ = voice;
    voice->record_ = this;
    if ((voice->flags_ & voice_flags::kPositional) && !Make3D()) {
        Free();
        return false;
    }
    if (!AcquireResources()) {
        Free();
        return false;
    }
    engine_->RecordsChanged();
    sample_ = sample;
    // The caches start at the values the duplicate is taken to have, so a first SetVolume(0), or
    // SetFrequency at the sample's own rate, sends nothing.
    lastFrequency_ = sample->rate;
    lastVolume_ = 0;
    lastPan_ = 0;
    playing_ = false;
    paused_ = false;
    return true;
}

void HardwareBufferRecord::Free() {
    if (buffer_) {
        buffer_->Stop();
        if (reverbSend_) buffer_->ReleaseReverbSend();
        buffer_->Release();
    }
    buffer_ = nullptr;
    has3D_ = false;
    reverbSend_ = false;
    if (voice_) voice_->record_ = nullptr;
    if (voice_ && engine_) engine_->RecordsChanged();
    voice_ = nullptr;
    playing_ = false;
    paused_ = false;
}

void HardwareBufferRecord::Unbind() {
    Free();
    engine_ = nullptr;
}

void HardwareBufferRecord::SetPosition(float x, float y, float z) {
    if (has3D_) buffer_->SetPosition(x, y, z);
}

void HardwareBufferRecord::SetVelocity(float x, float y, float z) {
    if (has3D_) buffer_->SetVelocity(x, y, z);
}

// The cache moves only on success, so a refused value is tried again at the next call. Volume and
// pan work the same way.
void HardwareBufferRecord::SetFrequency(std::uint32_t hz) {
    if (buffer_ && hz != lastFrequency_ && buffer_->SetFrequency(hz) == kSoundOk) lastFrequency_ = hz;
}

void HardwareBufferRecord::SetVolume(std::int32_t volume) {
    if (buffer_ && volume != lastVolume_ && buffer_->SetVolume(volume) == kSoundOk) lastVolume_ = volume;
}

void HardwareBufferRecord::SetPan(std::int32_t pan) {
    if (buffer_ && pan != lastPan_ && buffer_->SetPan(pan) == kSoundOk) lastPan_ = pan;
}

void HardwareBufferRecord::Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) {
    if (!buffer_) return;
    lastPlay_[0] = reserved;
    lastPlay_[1] = priority;
    lastPlay_[2] = flags;
    if (buffer_->Play(priority, flags) == kSoundOk) playing_ = true;
}

void HardwareBufferRecord::Pause() {
    if (buffer_ && playing_ && !paused_) {
        buffer_->Stop();
        paused_ = true;
    }
    engine_->RecordsChanged();
}

void HardwareBufferRecord::Resume() {
    if (!buffer_ || !playing_ || !paused_) return;
    paused_ = false;
    // Resources are requested again before playing. If none can be had, Free also takes the record
    // away from the voice, so callers must expect it to be unbound after Resume.
    if (!AcquireResources()) {
        Free();
        return;
    }
    buffer_->Play(lastPlay_[1], lastPlay_[2]);
}

std::uint32_t HardwareBufferRecord::GetStatus() {
    std::uint32_t status = 0;
    if (buffer_ && buffer_->GetStatus(&status) != kSoundOk) status = 0;
    return status;
}

void HardwareBufferRecord::Refill(SoundBuffer* buffer, const SampleRecord* sample) {
    if (!buffer) buffer = buffer_;
    if (!sample) sample = sample_;
    if (!buffer || !sample || !sample->bytes) return;
    buffer->Restore();
    buffer->Write(0, sample->bytes, sample->length);
}

// Hardware is tried first unless Setup asked for software mixing; software is the fallback.
// buffer_ must be set.
bool HardwareBufferRecord::AcquireResources() {
    if (!softwareMixing_ && buffer_->AcquireResources(sound_play::kLocHardware) == kSoundOk) return true;
    return buffer_->AcquireResources(sound_play::kLocSoftware) == kSoundOk;
}

bool HardwareBufferRecord::Make3D() {
    if (buffer_->Query3D() != kSoundOk) return false;
    has3D_ = true;
    buffer_->Set3DParameters(kSound3DNormal, kMinDistance, kMaxDistance);
    // The reverb send is optional: without it the buffer still counts as 3D. The flag lets Free
    // release only a send that was obtained.
    reverbSend_ = engine_->IsReverbOpen() && buffer_->QueryReverbSend() == kSoundOk;
    return true;
}
