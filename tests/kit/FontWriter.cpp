/*
 * Builds the bytes of a font file from a list of glyphs, a kerning table and the public size and
 * page settings. The description and the glyph pages are made separately from the same glyph list,
 * then packed as two chunks into an inner container that is nested in the streamed file.
 * Everything is read at build time, so settings and glyphs have to be in place before a build
 * method is called. The two presets at the end return writers that can still be changed.
 */
#include "kit/FontWriter.h"

#include <algorithm>
#include <cstring>

#include "kit/ChunkWriter.h"
#include "render/kit/TextureBlockWriter.h"

namespace testkit {

namespace {

// Writes the low byte first and drops whatever lies above 16 bits.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}
// Overwrites four bytes that must already exist. It does not grow the buffer.
void Set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Capitals A-Z, then the digits 0-9, seven rows each, bit 4 the left column.
constexpr std::uint8_t kPixelFont[36][7] = {
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
constexpr std::uint8_t kFullStop[7] = {0, 0, 0, 0, 0, 0x0C, 0x0C};
constexpr std::uint8_t kComma[7] = {0, 0, 0, 0, 0x0C, 0x04, 0x08};

// Numbers the 52 unaccented letters, capitals from 0 and small letters from 26, to index the
// kerning table. Other characters give -1.
int Letter(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return 26 + (c - 'a');
    return -1;
}

}  // namespace

FontWriter& FontWriter::AddGlyph(const GlyphSpec& glyph) {
    glyphs_.push_back(glyph);
    return *this;
}

FontWriter& FontWriter::SetKerning(char previous, char current, std::uint8_t value) {
    // Both characters have to be letters, since -1 would point at a wrong cell. Each previous
    // letter owns a row of 52: for 'v' before 'A' the cell is 0 + 52 * 47 = 2444.
    kerning_[static_cast<std::size_t>(Letter(current) + 52 * Letter(previous))] = value;
    return *this;
}

// The layout is a 16-byte header, 8 bytes for each glyph and then the whole kerning table, so with
// three glyphs the table starts at byte 40.
std::vector<std::uint8_t> FontWriter::BuildDescription(std::uint32_t magic) const {
    std::vector<GlyphSpec> sorted = glyphs_;
    // Records are written in ascending code order whatever order they were added in. Glyphs
    // sharing a code keep their order of adding. The sort works on a copy, so the writer's own
    // list is unchanged.
    std::stable_sort(sorted.begin(), sorted.end(), [](const GlyphSpec& a, const GlyphSpec& b) { return a.code < b.code; });
    std::vector<std::uint8_t> out;
    Put32(out, magic);
    Put16(out, static_cast<std::uint32_t>(sorted.size()));
    out.push_back(lineHeight);
    out.push_back(cellWidth);
    out.push_back(spaceWidth);
    out.push_back(0);
    out.push_back(digitWidth);
    out.push_back(pageCount);
    out.push_back(layerCount);
    // Three zero bytes bring the header from 13 to 16 bytes.
    out.insert(out.end(), 3, 0);
    for (const GlyphSpec& g : sorted) {
        Put16(out, g.code);
        // Width takes bits 0 to 5, height bits 6 to 11 and page bits 12 to 15, so a width of 9 and
        // a height of 12 on page 0 give 0x0309. Larger values lose their upper bits: a width of 64
        // would be stored as 0.
        Put16(out, (g.width & 0x3Fu) | ((g.height & 0x3Fu) << 6) | ((g.page & 0xFu) << 12));
        // The signed offset is split into two unsigned 5-bit fields, of which at least one is
        // zero. An offset of -5 gives up 0 and down 5, stored as 5 << 26.
        const std::uint32_t up = g.yOffset > 0 ? static_cast<std::uint32_t>(g.yOffset) : 0;
        const std::uint32_t down = g.yOffset < 0 ? static_cast<std::uint32_t>(-g.yOffset) : 0;
        Put32(out, std::uint32_t{g.u} | (std::uint32_t{g.v} << 8) | ((g.xOffset & 0x1Fu) << 16) | ((up & 0x1Fu) << 21) |
                       ((down & 0x1Fu) << 26) | (std::uint32_t{g.layer & 1u} << 31));
    }
    out.insert(out.end(), kerning_.begin(), kerning_.end());
    return out;
}

std::vector<std::uint8_t> FontWriter::BuildGlyphPages() const {
    // Header of 0x44 bytes: container -1, no models or sub-records, the texture block at 0x44.
    std::vector<std::uint8_t> out(0x44, 0);
    Set32(out, 0x04, 0xFFFFFFFFu);
    Set32(out, 0x2C, 0x44);
    // A page count of zero still produces one page here, while the description keeps the zero.
    const std::uint32_t pages = pageCount ? pageCount : 1;
    render_kit::TextureBlockLayout layout = render_kit::SimpleTextureBlock(pages, pages);
    for (render_kit::ImageLayout& page : layout.textures) {
        page.format = pageFormat;
        page.width = page.height = pageSide;
        // With a glyph colour set, the page starts out as zeros, so only the texels drawn below
        // carry the colour.
        if (glyphColour != 0) page.fill = 0;
    }
    // Pages a game draws: plain materials (kind 1), the clear texels left out by the alpha test.
    if (glyphColour != 0)
        for (render_kit::TextureBlockLayout::Material& material : layout.materials) material = {.word = 2, .textures = material.textures};
    const render_kit::TextureBlockBytes block = render_kit::WriteTextureBlock(layout);
    const std::size_t blockAt = out.size();
    out.insert(out.end(), block.bytes.begin(), block.bytes.end());
    // The drawing below writes four bytes for each texel straight into the images, so pages of
    // another format, or without a colour, keep what the texture block writer gave them.
    if (glyphColour == 0 || pageFormat != 21) return out;
    // The pages' images follow the block in page order, each its 128-byte header and pixels.
    std::size_t imageAt = blockAt + block.blockSize;
    // The step must match the size of one stored image: a side of 256 gives 128 + 262144 = 262272
    // bytes.
    for (std::uint32_t page = 0; page < pages; ++page, imageAt += 128 + std::size_t(pageSide) * pageSide * 4) {
        auto put = [&](std::uint32_t x, std::uint32_t y) {
            // Texels past the right or bottom edge are dropped. Without this they would run into
            // the next row or the following image.
            if (x >= pageSide || y >= pageSide) return;
            std::memcpy(out.data() + imageAt + 128 + (std::size_t(y) * pageSide + x) * 4, &glyphColour, 4);
        };
        for (const GlyphSpec& g : glyphs_) {
            // Glyphs naming a page beyond the last are never drawn. Empty cells are skipped
            // because a height of 0 would put the box's lower line one row above the cell.
            if (g.page != page || g.width == 0 || g.height == 0) continue;
            std::uint8_t rows[7];
            bool known = true;
            // The loop stops at the first refused row, so the rows are used only when all seven
            // were filled.
            for (int r = 0; r < 7 && known; ++r) known = PixelFontRow(g.code, r, &rows[r]);
            // In a cell 10 wide and 12 high, column 4 reads font column 4 * 5 / 10 = 2, mask 0x04,
            // and row 6 reads font row 6 * 7 / 12 = 3.
            if (known) {
                // Each texel of the cell takes the font pixel it falls in.
                for (std::uint32_t j = 0; j < g.height; ++j)
                    for (std::uint32_t i = 0; i < g.width; ++i)
                        if (rows[j * 7 / g.height] & (0x10 >> (i * 5 / g.width))) put(g.u + i, g.v + j);
                continue;
            }
            // A code without a pixel shape gets an outlined box instead, so that it still shows on
            // the page.
            for (std::uint32_t i = 0; i < g.width; ++i) {
                put(g.u + i, g.v);
                put(g.u + i, g.v + g.height - 1u);
            }
            // Besides the two sides this draws a diagonal from the lower left to the upper right.
            // The scaling keeps it inside the cell: with width 10 and height 15 the last step is
            // 14 * 10 / 15 = 9, the last column.
            for (std::uint32_t j = 0; j < g.height; ++j) {
                put(g.u, g.v + j);
                put(g.u + g.width - 1u, g.v + j);
                put(g.u + j * g.width / g.height, g.v + g.height - 1u - j);
            }
        }
    }
    return out;
}

// Small letters share the shapes of the capitals, and digits follow the 26 letters, so '3' is
// entry 29. On failure the output is left untouched.
bool FontWriter::PixelFontRow(char16_t code, int row, std::uint8_t* bits) {
    if (row < 0 || row >= 7) return false;
    const std::uint8_t* rows = nullptr;
    if (code >= u'A' && code <= u'Z') rows = kPixelFont[code - u'A'];
    else if (code >= u'a' && code <= u'z') rows = kPixelFont[code - u'a'];
    else if (code >= u'0' && code <= u'9') rows = kPixelFont[26 + (code - u'0')];
    else if (code == u'.') rows = kFullStop;
    else if (code == u',') rows = kComma;
    if (!rows) return false;
    *bits = rows[row];
    return true;
}

std::vector<std::uint8_t> FontWriter::BuildFontFile() const { return BuildFontFile(BuildDescription()); }

// Takes a ready description, so its bytes can differ from what this writer would build, while the
// glyph pages still come from the writer.
std::vector<std::uint8_t> FontWriter::BuildFontFile(const std::vector<std::uint8_t>& description) const {
    ChunkWriter inner;
    inner.Add("FBNK", description);
    inner.Add("MDPC", BuildGlyphPages(), 6);
    ChunkWriter file;
    file.AddContainer("FONT", inner);
    return file.BuildStreamed();
}

std::string FontWriter::BuildFontFileText() const {
    const std::vector<std::uint8_t> bytes = BuildFontFile();
    // Built from a range, not from a C string, so zero bytes in the file do not cut the text
    // short.
    return std::string(bytes.begin(), bytes.end());
}

// The glyphs are added out of code order on purpose of the sort: the description lists A, B, C.
FontWriter FontWriter::ThreeGlyphs() {
    FontWriter w;
    w.AddGlyph({u'C', 9, 12, 0, 20, 0, 1, 0, 0});
    w.AddGlyph({u'A', 9, 12, 0, 0, 0, 1, 0, 0});
    w.AddGlyph({u'B', 9, 12, 0, 10, 0, 1, 0, 0});
    return w;
}

FontWriter FontWriter::Latin() {
    FontWriter w;
    w.pageCount = 2;
    w.layerCount = 2;
    for (int i = 0; i < 26; ++i) {
        // Cells stand ten texels apart, twenty to a row. Letter 20, the 'U', therefore wraps to
        // column 0 of the row at 16, and the small 'u' likewise to the row at 48.
        w.AddGlyph({static_cast<char16_t>(u'A' + i), 10, 12, 0, static_cast<std::uint8_t>(10 * (i % 20)),
                    static_cast<std::uint8_t>(16 * (i / 20)), 1, -2, 0});
        w.AddGlyph({static_cast<char16_t>(u'a' + i), 8, 10, 0, static_cast<std::uint8_t>(10 * (i % 20)),
                    static_cast<std::uint8_t>(32 + 16 * (i / 20)), 1, 0, 0});
    }
    for (int i = 0; i < 10; ++i) {
        w.AddGlyph({static_cast<char16_t>(u'0' + i), static_cast<std::uint8_t>(i == 1 ? 4 : 8), 12, 1,
                    static_cast<std::uint8_t>(10 * i), 0, 1, 0, 0});
    }
    w.AddGlyph({u'.', 3, 3, 0, 0, 100, 0, 9, 0});
    w.AddGlyph({u',', 3, 4, 0, 4, 100, 0, 9, 0});
    // The pixel font has no shape for this code or the next two, so drawn pages show them as boxes
    // with a diagonal.
    w.AddGlyph({char16_t{0xC9}, 10, 15, 0, 10, 100, 1, -5, 0});  // "É"
    w.AddGlyph({char16_t{0x2460}, 12, 12, 0, 30, 100, 0, 0, 1});
    w.AddGlyph({char16_t{0xFFFE}, 7, 12, 1, 200, 200, 0, 0, 1});
    w.SetKerning('v', 'A', 3).SetKerning('t', 'E', 2);
    return w;
}

}  // namespace testkit
