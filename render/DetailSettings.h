#pragma once
// The game options' process-wide detail settings: the options code applies its quality
// switches and the brightness through it. Created on first use.
#include <cstdint>

class DetailSettings {
public:
    static DetailSettings& Instance();

    void SetParticlesEnabled(std::uint8_t flag);
    void SetShadowsEnabled(std::uint8_t flag);
    void SetAdvancedShaders(std::uint8_t flag);
    // Builds and sets the gamma ramp on the display device, when there is one.
    void ApplyGamma(float brightness);
};
