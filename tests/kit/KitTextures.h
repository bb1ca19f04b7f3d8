#pragma once
// Colours for the textures the kit writes into a game data folder: each texture a colour of its
// own, never black or white, so that a look at the screen can tell which texture it shows.
#include <cstdint>
#include <vector>

namespace testkit {

// The index's colour as 0xAARRGGBB (alpha 0xFF): components 32-200 in steps of 24, 512 colours.
uint32_t KitColour(uint32_t index);

// Hands out the colours in turn; Reset starts again at the first.
class KitColours {
public:
    uint32_t Next() { return KitColour(next_++); }
    void Reset() { next_ = 0; }
    uint32_t Count() const { return next_; }

private:
    uint32_t next_ = 0;
};

// Paints every 32-bit ("DDS ", 32 bits a pixel) texture image found in bytes one solid colour
// of its own from colours, every mip level; answers how many it painted.
int PaintKitTextures(std::vector<uint8_t>& bytes, KitColours& colours);

}  // namespace testkit
