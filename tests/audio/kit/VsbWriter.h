#pragma once
// Vehicle sound descriptions for ".VSB" fixtures: every field of the 288-byte description,
// written byte by byte at its stored offset (not through the game's declarations), and a whole
// file of them with its bank list. Banks and samples default to "none" (0x80), so a test names
// only the sounds it plays.
#include <cstdint>
#include <string>
#include <vector>

namespace soundkit {

constexpr std::uint8_t kNoSound = 0x80;

struct SoundRecord {
    std::uint8_t bank = kNoSound, sample = kNoSound;
    std::int8_t volume = 100;
};

struct EnvelopeRecord {
    float reference = 1000.0f;
    float a = 0.0f, b = 1000.0f, c = 2000.0f, d = 3000.0f;
};

struct LayerSetRecord {
    std::uint8_t bank = kNoSound;
    std::uint8_t samples[4] = {kNoSound, kNoSound, kNoSound, kNoSound};
    std::int8_t volume = 100;
    EnvelopeRecord envelopes[4];
};

struct VehicleSoundsRecord {
    std::int32_t key = -1;
    LayerSetRecord layersA, layersB;
    SoundRecord damageLoop;
    std::uint8_t damageMode = 1;
    SoundRecord idle;
    std::uint8_t idleFixedPitch = 0;
    float idlePitchFactor = 1.0f;
    EnvelopeRecord idleEnvelope;
    SoundRecord shift, engineStart, getIn, getOut, trigger, strainLoop, wheelEvent, rainLoop, speedLoop, travel,
        event2, event1;
    // Swing: opening and closing samples; door: the samples for 1 and for 0.
    std::uint8_t swingBank = kNoSound, swingOpening = kNoSound, swingClosing = kNoSound;
    std::int8_t swingVolume = 100;
    std::uint8_t doorBank = kNoSound, doorFor1 = kNoSound, doorFor0 = kNoSound;
    std::int8_t doorVolume = 100;
    std::uint8_t bumpBank = kNoSound, bumpLight = kNoSound, bumpMedium = kNoSound, bumpHeavy = kNoSound;
    std::int8_t bumpVolume = 100;
    float bumpLightThreshold = 1.0f, bumpMediumThreshold = 2.0f, bumpHeavyThreshold = 3.0f;
    std::uint32_t vehicleKinds = 0xFF;
};

// The 288 bytes of one description.
std::string WriteVehicleSounds(const VehicleSoundsRecord& record);
// A ".VSB" file ("81SV") holding the descriptions in order, then the bank list.
std::string WriteVsbFile(const std::vector<VehicleSoundsRecord>& descriptions, const std::vector<std::uint8_t>& banks);

}  // namespace soundkit
