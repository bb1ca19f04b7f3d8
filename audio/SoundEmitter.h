#pragma once
// A positional voice that follows a position and a velocity held by the object it belongs
// to, and can change to another sample of its bank while it loops. Voices come from the
// SoundEngine in its ServiceTable slot.
#include <cstdint>

#include "core/Vec4.h"

class SoundVoice;

constexpr std::uint8_t kNoEmitterSample = 255;

struct SoundEmitter {
    SoundVoice* voice = nullptr;
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 velocity{0.0f, 0.0f, 0.0f, 1.0f};
    const Vec4* positionSource = nullptr;
    const Vec4* velocitySource = nullptr;
    float pitch = 1.0f;
    float volume = 1.0f;
    std::uint8_t currentSample = kNoEmitterSample;
    std::uint8_t requestedSample = kNoEmitterSample;

    // Drops the current voice and takes a positional one for the pair (not yet playing).
    bool SelectSample(int bank, int sample);
    void Start(float startPitch, float startVolume, const Vec4* positionFrom, const Vec4* velocityFrom);
    // Follows the sources, switches to the requested sample, applies pitch and volume.
    void Update();
};
