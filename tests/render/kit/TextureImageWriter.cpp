/*
 * Builds a DDS image in memory: a zeroed 128-byte head is filled at fixed offsets, then the levels
 * are appended from largest to smallest. A level holds either colour texels, optionally passed
 * through the radial ramp, or one repeated byte that tells the levels apart.
 */
#include "render/kit/TextureImageWriter.h"

#include <cmath>
#include <cstring>

#include "platform/Display.h"

namespace render_kit {
namespace {
void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The colour at texel (x, y) of a w x h level, scaled by the radial ramp.
std::uint32_t Ramped(const ImageLayout& layout, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    // Measured at texel centres and mapped to -1..1: for a width of 4 the columns lie at -0.75,
    // -0.25, 0.25 and 0.75.
    const float dx = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f, dy = (float(y) + 0.5f) / float(h) * 2.0f - 1.0f;
    // Corners lie more than 1 from the centre, so the clamp keeps the factor from going negative.
    // In a 4 x 4 level the corner gets 0 and an inner texel about 0.65.
    const float f = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
    std::uint32_t texel = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t c = (layout.colour >> shift) & 0xFFu;
        const bool scaled = shift == 24 || layout.ramp == ImageLayout::kRampAll;
        // Adding 0.5 before the cast rounds to the nearest value instead of down.
        texel |= (scaled ? static_cast<std::uint32_t>(float(c) * f + 0.5f) : c) << shift;
    }
    return texel;
}
}  // namespace

std::vector<std::uint8_t> WriteTextureImage(const ImageLayout& layout) {
    namespace fmt = platform::display_format;
    std::vector<std::uint8_t> bytes(128, 0);
    Put(bytes, 0, 0x20534444u);  // "DDS "
    Put(bytes, 4, 124);
    Put(bytes, 8, 0x1007u | (layout.levels > 1 ? 0x20000u : 0u));
    Put(bytes, 12, layout.height);
    Put(bytes, 16, layout.width);
    Put(bytes, 28, layout.levels > 1 ? layout.levels : 0);
    Put(bytes, 76, 32);
    switch (layout.format) {
        case fmt::kDxt1:
        case fmt::kDxt2:
        case fmt::kDxt3:
        case fmt::kDxt4:
        case fmt::kDxt5:
            Put(bytes, 80, 0x4);
            Put(bytes, 84, layout.format);
            break;
        case fmt::kA8:
            Put(bytes, 80, 0x2);
            Put(bytes, 88, 8);
            Put(bytes, 104, 0xFF);
            break;
        case fmt::kL8:
            Put(bytes, 80, 0x20000);
            Put(bytes, 88, 8);
            Put(bytes, 92, 0xFF);
            break;
        case fmt::kR5G6B5:
            Put(bytes, 80, 0x40);
            Put(bytes, 88, 16);
            Put(bytes, 92, 0xF800);
            Put(bytes, 96, 0x07E0);
            Put(bytes, 100, 0x001F);
            break;
        default:  // X8R8G8B8, A8R8G8B8
            // Both 32-bit formats share the colour masks; only this flag's lowest bit and the
            // alpha mask tell them apart.
            Put(bytes, 80, layout.format == fmt::kA8R8G8B8 ? 0x41u : 0x40u);
            Put(bytes, 88, 32);
            Put(bytes, 92, 0xFF0000);
            Put(bytes, 96, 0xFF00);
            Put(bytes, 100, 0xFF);
            Put(bytes, 104, layout.format == fmt::kA8R8G8B8 ? 0xFF000000u : 0u);
            break;
    }
    Put(bytes, 108, 0x1000u);
    for (std::uint32_t level = 0; level < (layout.levels ? layout.levels : 1); ++level) {
        // A side stops at 1 when the shift empties it, so 4 x 1 goes on as 2 x 1 and 1 x 1. The
        // level count must stay below 33, as a shift by 32 is undefined.
        const std::uint32_t w = layout.width >> level ? layout.width >> level : 1;
        const std::uint32_t h = layout.height >> level ? layout.height >> level : 1;
        const std::uint32_t size = platform::TextureLevelSize(layout.format, w, h);
        const bool wide = layout.format == fmt::kA8R8G8B8 || layout.format == fmt::kX8R8G8B8;
        if (layout.colour != 0 && wide) {
            for (std::uint32_t at = 0; at + 4 <= size; at += 4) {
                std::uint32_t texel = layout.colour;
                // Texels are packed row by row without padding, so texel 5 of a level 4 wide is x
                // 1, y 1.
                if (layout.ramp != ImageLayout::kFlat) texel = Ramped(layout, at / 4 % w, at / 4 / w, w, h);
                // Lowest byte first on any host, which puts blue first and alpha last.
                for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(texel >> shift));
            }
        } else {
            // Also taken when a colour is set on a format that is not 32-bit; the colour then has
            // no effect. The sum wraps at 256.
            bytes.insert(bytes.end(), size, static_cast<std::uint8_t>(layout.fill + level));
        }
    }
    return bytes;
}

}  // namespace render_kit
