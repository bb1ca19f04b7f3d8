#pragma once
// Writes texture images as content stores them (a DDS file image) for the decoder, the
// texture creation and the texture-block fixtures.
#include <cstdint>
#include <vector>

namespace render_kit {

struct ImageLayout {
    std::uint32_t width = 4;
    std::uint32_t height = 4;
    std::uint32_t format = 21;  // a platform::display_format value
    std::uint32_t levels = 1;   // written with the mip-count flag when above 1
    std::uint8_t fill = 0;      // level n's bytes are fill + n
    // Not 0, for the 32-bit formats: every texel of every level is this A8R8G8B8 colour.
    std::uint32_t colour = 0;
    // With colour: the texels fall off from the colour at the centre to nothing at the edge
    // (1 - the distance from the centre in half sides, at least 0): kRampAlpha scales the alpha
    // alone, kRampAll the colour too (a light added to what lies behind fades even where the
    // device adds it whole).
    enum Ramp : std::uint8_t { kFlat = 0, kRampAlpha = 1, kRampAll = 2 };
    Ramp ramp = kFlat;
};

// The image: "DDS ", the 124-byte header, then every level.
std::vector<std::uint8_t> WriteTextureImage(const ImageLayout& layout);

}  // namespace render_kit
