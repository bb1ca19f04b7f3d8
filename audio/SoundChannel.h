#pragma once
// A voice with its own copies of a position and a velocity: the owner moves the sound by
// writing them. Idle again (voice null) as soon as the voice is released for any reason.
// Voices come from the SoundEngine in its ServiceTable slot; without one nothing starts.
#include <cstdint>

#include "core/Vec4.h"

class SoundVoice;

struct SoundChannel {
    SoundVoice* voice = nullptr;
    Vec4 position{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 velocity{0.0f, 0.0f, 0.0f, 0.0f};

    // Positional voice at a fixed position (velocity 0) when idle.
    bool StartAt(int bank, int sample, float pitch, float volume, const Vec4& at);
    bool StartMoving(int bank, int sample, float pitch, float volume, const Vec4& at,
                     const Vec4& moving);
    // Category-1 voice without a position when idle.
    bool Start2D(int bank, int sample, float pitch, float volume);
    void Stop();
};
