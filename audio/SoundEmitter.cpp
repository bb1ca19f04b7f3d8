/*
 * Keeps one positional voice in step with its owner's values. SelectSample obtains the voice,
 * Start plays it, and Update then copies the sources, pitch, volume and any requested sample
 * change to it.
 */
#include "audio/SoundEmitter.h"

#include "audio/SoundEngine.h"
#include "core/Factory.h"

bool SoundEmitter::SelectSample(int bank, int sample) {
    if (voice) voice->Release();
    SoundEngine* engine = ServiceTable::Get<SoundEngine>(ServiceId::SoundEngine);
    voice = engine ? engine->PlaySample3D(bank, sample) : nullptr;
    currentSample = static_cast<std::uint8_t>(sample);
    // Made equal so that the next Update sees no change to carry out.
    requestedSample = currentSample;
    return voice != nullptr;
}

void SoundEmitter::Start(float startPitch, float startVolume, const Vec4* positionFrom, const Vec4* velocityFrom) {
    if (!voice) return;
    // A null source leaves the emitter's own vector as it was, and Update will not overwrite it
    // either.
    if (positionFrom) position = *positionFrom;
    if (velocityFrom) velocity = *velocityFrom;
    positionSource = positionFrom;
    velocitySource = velocityFrom;
    pitch = startPitch;
    volume = startVolume;
    voice->SetCompletionCallback(&ClearVoiceOnRelease, &voice);
    voice->PlayAt(pitch, volume, &position, &velocity);
}

void SoundEmitter::Update() {
    if (!voice) return;
    if (positionSource) position = *positionSource;
    if (velocitySource) velocity = *velocitySource;
    if (requestedSample != currentSample) {
        if (!voice->SwitchSample(static_cast<std::int8_t>(requestedSample))) {
            voice->SetPitch(0.0f);
            voice->SetVolume(0.0f);
            // The failed voice is silenced but kept. Setting both fields alike stops Update from
            // retrying until another sample is requested.
            currentSample = kNoEmitterSample;
            requestedSample = kNoEmitterSample;
            return;
        }
        currentSample = requestedSample;
    }
    if (currentSample >= 128) return;
    voice->SetPitch(pitch);
    voice->SetVolume(volume);
}
