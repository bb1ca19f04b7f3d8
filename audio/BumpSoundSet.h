#pragma once
// A vehicle's bump one-shots: two channels, each fed by the rise of two of the snapshot's bump
// values since the last update (channel i: values i and 2 + i), with a light, medium or heavy
// sample by the description's thresholds.
#include "audio/SoundChannel.h"
#include "audio/VehicleSoundLayout.h"
#include "core/Vec4.h"

struct VehicleSoundSnapshot;

class BumpSoundSet {
public:
    ~BumpSoundSet() { Stop(); }

    void Init(const vsb::BumpSet& bumps, const VehicleSoundSnapshot& s);
    void Update(const VehicleSoundSnapshot& s, const VehicleSoundSnapshot& previous);
    // Releases both channels; the set keeps its description.
    void Stop();
    // Stops and forgets the description: nothing plays until the next Init.
    void Reset();

    // The sample a rise g plays (bit 7 set: none).
    std::uint8_t SampleFor(float rise) const;
    const SoundChannel& Channel(int i) const { return channels_[i]; }

private:
    bool ready_ = false;
    vsb::BumpSet bumps_{};
    SoundChannel channels_[2];
    Vec4 position_{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 velocity_{0.0f, 0.0f, 0.0f, 0.0f};
};
