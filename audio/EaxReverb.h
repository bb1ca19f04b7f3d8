#pragma once
// The listener reverb: a probe buffer whose reverb send carries the listener reverb record,
// and the 16 environment presets. Opened only on hardware-mixing devices.
#include <cstdint>

#include "platform/Sound.h"

constexpr int kReverbPresetCount = 16;

// Preset n's parameter record as stored (its reverb field is replaced when applied).
const platform::ReverbParameters& ReverbPreset(int preset);

class EaxReverb {
public:
    // Makes the probe and checks that the reverb can be read and written; false leaves nothing.
    bool Open(platform::SoundDevice* device);
    void Close();
    bool IsOpen() const { return open_; }
    // Preset -1 (off) or 0-15 at a linear level; unchanged settings send nothing.
    void Set(int preset, float level);
    int CurrentPreset() const { return preset_; }
    float CurrentLevel() const { return level_; }

private:
    void Apply();

    bool open_ = false;
    platform::SoundBuffer* probe_ = nullptr;
    int preset_ = -1;
    float level_ = 0.0f;
};
