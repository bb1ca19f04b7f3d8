#pragma once
// Writer of font files: a streamed "CHNK" container whose chunk 0 is an image holding the
// "FBNK" font description and the glyph pages as an "MDPC" render package.
//
//   testkit::FontWriter font = testkit::FontWriter::Latin();
//   folder.Write("FONT.BNK", font.BuildFontFile());
#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct GlyphSpec {
    char16_t code = 0;
    std::uint8_t width = 0;   // 0-63
    std::uint8_t height = 0;  // 0-63
    std::uint8_t page = 0;    // 0-15
    std::uint8_t u = 0, v = 0;
    std::uint8_t xOffset = 0;  // 0-31
    std::int8_t yOffset = 0;   // -31 to 31
    std::uint8_t layer = 0;    // 0 or 1
};

class FontWriter {
public:
    static constexpr std::uint32_t kMagic = 0x40218F3Eu;

    std::uint8_t lineHeight = 16;
    std::uint8_t cellWidth = 12;
    std::uint8_t spaceWidth = 6;
    std::uint8_t digitWidth = 9;
    std::uint8_t pageCount = 1;
    std::uint8_t layerCount = 1;
    std::uint32_t pageFormat = 21;  // the glyph pages' platform::display_format (A8R8G8B8)
    std::uint32_t pageSide = 4;     // the glyph pages' width and height in pixels
    // Not 0 (A8R8G8B8 pages only): every page is clear but for each glyph of it, drawn in this
    // colour (0xAARRGGBB) as its character of a 5 x 7 pixel font stretched over the glyph's cell
    // (letters of either case in capitals; a character the font lacks: the cell's outline and
    // its rising diagonal); the pages' materials are plain ones a game draws.
    std::uint32_t glyphColour = 0;

    FontWriter& AddGlyph(const GlyphSpec& glyph);
    // Kerning of current after previous (letters "A"-"Z", "a"-"z").
    FontWriter& SetKerning(char previous, char current, std::uint8_t value);

    // The "FBNK" payload, glyphs sorted by code.
    std::vector<std::uint8_t> BuildDescription(std::uint32_t magic = kMagic) const;
    // An "MDPC" package of no models whose texture block holds the glyph pages.
    std::vector<std::uint8_t> BuildGlyphPages() const;
    // The streamed font file; the description can be replaced (a broken one, say).
    std::vector<std::uint8_t> BuildFontFile() const;
    std::vector<std::uint8_t> BuildFontFile(const std::vector<std::uint8_t>& description) const;
    std::string BuildFontFileText() const;

    // Glyphs "A", "B", "C" only.
    static FontWriter ThreeGlyphs();
    // About 60 glyphs over two pages and two layers: "A"-"Z" and "a"-"z" (page 0), the digits
    // (page 1, "1" narrower), ".", ",", "É", U+2460 (page 0, layer 1) and 0xFFFE (page 1,
    // layer 1); "A" after "v" kerns by 3, "E" after "t" by 2.
    static FontWriter Latin();

    const std::vector<GlyphSpec>& Glyphs() const { return glyphs_; }

    // The 5 x 7 font's row (0 top to 6) of a character: bit 4 the left column; false when the font
    // has no such character ("A"-"Z", "a"-"z", "0"-"9", "." and "," it has).
    static bool PixelFontRow(char16_t code, int row, std::uint8_t* bits);

private:
    std::vector<GlyphSpec> glyphs_;
    std::vector<std::uint8_t> kerning_ = std::vector<std::uint8_t>(52 * 52, 0);
};

}  // namespace testkit
