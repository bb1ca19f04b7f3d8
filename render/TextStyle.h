#pragma once
// What every print and measure call passes: colour, font slot, text bank, placement in
// fractions of the 640 x 480 screen, scale, alignment and flags.
#include <cstdint>

struct TextStyle {
    float red, green, blue, alpha;
    std::int32_t fontSlot;
    std::int32_t textBank;
    float x, y;
    // Fraction of 640; zero or less means 1.0.
    float wrapWidth;
    float scaleX, scaleY;
    // 0 left, 1 right, 2 centred.
    std::int32_t alignment;
    // Bit 0 fixed cells for every glyph, bit 1 tabular digits.
    std::uint32_t flags;
};
static_assert(sizeof(TextStyle) == 13 * 4);
