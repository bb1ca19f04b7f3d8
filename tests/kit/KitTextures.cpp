/*
 * Floods every uncompressed 32-bit DDS image found in a byte buffer with one flat colour, taking
 * the next colour from the caller's KitColours for each image. It works in place, keeps headers
 * and sizes, and returns how many images it painted.
 */
#include "kit/KitTextures.h"

#include <cstring>

namespace testkit {

uint32_t KitColour(uint32_t index) {
    const uint32_t r = 32 + (index & 7) * 24, g = 32 + ((index >> 3) & 7) * 24, b = 32 + ((index >> 6) & 7) * 24;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

int PaintKitTextures(std::vector<uint8_t>& bytes, KitColours& colours) {
    constexpr size_t kHeader = 128;
    int painted = 0;
    auto word = [&bytes](size_t at) {
        uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    for (size_t at = 0; at + kHeader <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, "DDS ", 4) != 0 || word(at + 4) != 124) continue;
        // Pixel format: RGB (0x40) with 32 bits a pixel.
        if (!(word(at + 80) & 0x40u) || word(at + 88) != 32) continue;
        const uint32_t height = word(at + 12), width = word(at + 16);
        const uint32_t levels = word(at + 28) ? word(at + 28) : 1;
        // The whole mip chain is filled, each side halving but never below 1: 8 x 2 with 3 levels
        // is 16 + 4 + 2 = 22 pixels.
        size_t pixels = 0;
        for (uint32_t level = 0; level < levels; ++level) {
            const size_t w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
            pixels += w * h;
        }
        if (at + kHeader + pixels * 4 > bytes.size()) continue;
        const uint32_t colour = colours.Next();
        for (size_t p = 0; p < pixels; ++p) std::memcpy(bytes.data() + at + kHeader + p * 4, &colour, 4);
        ++painted;
        // One short of the image's end, as the loop's ++at adds the last byte.
        at += kHeader + pixels * 4 - 1;
    }
    return painted;
}

}  // namespace testkit
