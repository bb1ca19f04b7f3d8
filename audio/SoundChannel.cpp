/*
 * Starts engine voices on behalf of a channel that holds one at a time. A start fails while voice
 * is set; the completion callback gets the address of voice and clears it on release, which makes
 * the channel free again.
 */
#include "audio/SoundChannel.h"

#include "audio/SoundEngine.h"
#include "core/Factory.h"

namespace {
SoundEngine* SoundChannelEngine() { return ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine); }
}  // namespace

bool SoundChannel::StartMoving(int bank, int sample, float pitch, float volume, const Vec4& at,
                               const Vec4& moving) {
    SoundEngine* engine = SoundChannelEngine();
    if (voice || !engine) return false;
    voice = engine->PlaySample3D(bank, sample);
    if (!voice) return false;
    position = at;
    velocity = moving;
    voice->SetCompletionCallback(&ClearVoiceOnRelease, &voice);
    // The voice gets the addresses of the channel's own vectors, so they are filled before this
    // call and the channel must stay at the same address while it plays.
    voice->PlayAt(pitch, volume, &position, &velocity);
    return true;
}

bool SoundChannel::StartAt(int bank, int sample, float pitch, float volume, const Vec4& at) {
    return StartMoving(bank, sample, pitch, volume, at, Vec4(0.0f, 0.0f, 0.0f, 0.0f));
}

bool SoundChannel::Start2D(int bank, int sample, float pitch, float volume) {
    SoundEngine* engine = SoundChannelEngine();
    if (voice || !engine) return false;
    voice = engine->PlaySample(bank, sample);
    if (!voice) return false;
    position = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    velocity = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    voice->SetCompletionCallback(&ClearVoiceOnRelease, &voice);
    voice->Play(pitch, volume);
    return true;
}

void SoundChannel::Stop() {
    // Nothing is cleared here: the callback set at the start does that.
    if (voice) voice->Release();
}
