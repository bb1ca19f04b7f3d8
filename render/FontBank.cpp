/*
 * Loads a font description, finds its glyphs and kerning, and carries text through formatting to
 * printing or measuring. The glyph and kerning tables are read in place from the loaded bytes.
 * Print and measure calls share one format buffer and one layout: text is formatted into the
 * buffer, laid out, drawn or measured, and the layout is then cleared. Colour, position, scale and
 * text bank are kept in members, so they must be set before the call that uses them.
 */
#include "render/FontBank.h"

#include <cstring>

#include "core/ChunkFile.h"
#include "core/Factory.h"
#include "core/PlatformInfo.h"
#include "core/TextManager.h"
#include "core/WholeNumber.h"
#include "platform/Debug.h"

VELKOR_REGISTER_OBJECT(FontBank, CreateOnHeap<FontBank>);

namespace {
constexpr std::uint32_t kFontTag = MakeTag("FBNK");

// 0-25 for "A"-"Z", 26-51 for "a"-"z", -1 otherwise.
int LetterIndex(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return 26 + (c - u'a');
    return -1;
}
}  // namespace

// Codes in the gaps, such as 198, 215, 223, 240 and 247, come back unchanged, so LetterIndex
// answers -1 for them and they get no kerning.
char16_t FoldAccentedLetter(char16_t c) {
    if (c >= 192 && c <= 197) return u'A';
    if (c == 199) return u'C';
    if (c >= 200 && c <= 203) return u'E';
    if (c >= 204 && c <= 207) return u'I';
    if (c == 208) return u'D';
    if (c == 209) return u'N';
    if ((c >= 210 && c <= 214) || c == 216) return u'O';
    if (c >= 217 && c <= 220) return u'U';
    if (c == 221) return u'Y';
    if (c >= 224 && c <= 229) return u'a';
    if (c == 231) return u'c';
    if (c >= 232 && c <= 235) return u'e';
    if (c >= 236 && c <= 239) return u'i';
    if (c == 241) return u'n';
    if ((c >= 242 && c <= 246) || c == 248) return u'o';
    if (c >= 249 && c <= 252) return u'u';
    if (c == 253 || c == 255) return u'y';
    return c;
}

std::uint32_t FontBank::Tag() const { return kFontTag; }

// Chunks with another tag are ignored. The key becomes the package id from which the batch texture
// is made.
void FontBank::LoadKeyed(std::uint32_t key, ChunkFile& file, int index) {
    if (file.GetChunkId(index) != kFontTag) return;
    LoadDescription(file.GetChunkData(index), file.GetChunkSize(index), key, file.Name());
}

void FontBank::Load(ChunkFile&, int) {}

// The glyph count and metrics keep their old values, so the lookups test the table pointers as
// well as the count.
void FontBank::Unload() {
    m_loaded = 0;
    m_glyphs = nullptr;
    m_kerning = nullptr;
}

// Every check comes before the first member is written, so a refused description changes nothing
// in the bank.
bool FontBank::LoadDescription(const std::uint8_t* data, std::uint32_t size, std::uint32_t packageId,
                               const char* source) {
    FontBankHeader header;
    if (!data || size < sizeof header) {
        platform::DebugPrintf("FontBank: \"FBNK\" chunk of %s refused: %u bytes, shorter than its header\n", source, size);
        return false;
    }
    // Copying the header out avoids relying on the alignment of the chunk's bytes.
    std::memcpy(&header, data, sizeof header);
    if (header.magic != kMagic) {
        platform::DebugPrintf("FontBank: \"FBNK\" chunk of %s refused: not a font description (magic)\n", source);
        return false;
    }
    // With 100 glyphs this is 16 + 800 + 2704 = 3520 bytes. A larger chunk is accepted and its
    // tail is not used.
    const std::uint64_t need = sizeof header + std::uint64_t{8} * header.glyphCount + kKerningBytes;
    if (header.glyphCount == 0 || need > size) {
        platform::DebugPrintf("FontBank: \"FBNK\" chunk of %s refused: %u glyphs do not fit %u bytes\n", source,
                              header.glyphCount, size);
        return false;
    }
    m_glyphCount = header.glyphCount;
    m_lineHeight = header.lineHeight;
    m_cellWidth = header.cellWidth;
    m_spaceWidth = header.spaceWidth;
    m_reserved = header.reserved;
    m_digitWidth = header.digitWidth;
    m_pageCount = header.pageCount;
    m_layerCount = header.layerCount;
    // Both pointers lead into the caller's bytes. With 100 glyphs the records start at byte 16 and
    // the kerning table at byte 816.
    m_glyphs = data + sizeof header;
    m_kerning = m_glyphs + std::size_t{8} * m_glyphCount;
    m_packageId = packageId;
    m_loaded = 1;
    m_batch.count = 0;
    // Starts the batch empty on page 0 of the package: id 40 gives 0x280000.
    m_batch.texture = packageId << 16;
    auto* info = ServiceTable::Get<PlatformInfo>(ServiceId::PlatformInfo);
    // Without the PlatformInfo service the aspect counts as 0, which keeps the scale at 1.0.
    const std::int32_t aspect = info ? info->GetDisplayAspect() : 0;
    m_aspectScale = (aspect == 2 || aspect == 3) ? kWideAspectScale : 1.0f;
    return true;
}

// An index out of range or an unloaded bank gives an all-zero glyph.
FontGlyph FontBank::Glyph(std::uint32_t index) const {
    FontGlyph glyph{};
    if (m_glyphs && index < m_glyphCount) std::memcpy(&glyph, m_glyphs + std::size_t{8} * index, sizeof glyph);
    return glyph;
}

// Needs the records sorted by code. Halving steps bring the index close, then the two walks finish
// the search, because the rounded steps can stop short. With 7 glyphs the search starts at 3,
// moves once to 2 or 4, and a code at index 6 is reached by walking up from 4. The steps add up to
// less than n / 2, so the index stays inside the table.
std::uint16_t FontBank::FindGlyph(char16_t code) const {
    if (!m_glyphs || m_glyphCount == 0) return kNoGlyph;
    const std::uint32_t n = m_glyphCount;
    auto codeAt = [this](std::uint32_t i) {
        std::uint16_t c;
        std::memcpy(&c, m_glyphs + std::size_t{8} * i, 2);
        return c;
    };
    std::uint32_t i = n / 2;
    std::uint32_t step = i / 2;
    while (step != 0) {
        const std::uint16_t c = codeAt(i);
        if (c == code) return static_cast<std::uint16_t>(i);
        i = c < code ? i + step : i - step;
        step /= 2;
    }
    while (codeAt(i) < code && i < n - 1) ++i;
    while (codeAt(i) > code && i > 0) --i;
    return codeAt(i) == code ? static_cast<std::uint16_t>(i) : kNoGlyph;
}

// The previous letter picks the row and the current one the column: "a" after "V" reads 26 + 52 *
// 21 = 1118. The highest index is 51 + 52 * 51 = 2703, the table's last byte. Entries are
// unsigned, so the result is never negative.
float FontBank::Kerning(char16_t current, char16_t previous) const {
    const int c = LetterIndex(FoldAccentedLetter(current));
    const int p = LetterIndex(FoldAccentedLetter(previous));
    if (c < 0 || p < 0 || !m_kerning) return 0.0f;
    return static_cast<float>(m_kerning[c + 52 * p]);
}

void FontBank::SetColour(float red, float green, float blue, float alpha) {
    m_red = red;
    m_green = green;
    m_blue = blue;
    m_alpha = alpha;
}

void FontBank::SetPosition(float x, float y, float wrapWidth) {
    // Written as a negated test so that a NaN width also becomes 1.0.
    if (!(wrapWidth > 0.0f)) wrapWidth = 1.0f;
    // A place or width beyond the whole numbers takes the screen's corner and width.
    m_x = WholePartOr<std::int32_t>(x * kScreenWidth, 0);
    m_y = WholePartOr<std::int32_t>(y * kScreenHeight, 0);
    m_wrapWidth = WholePartOr<std::int32_t>(wrapWidth * kScreenWidth, 640);
    // The float copies are taken from the whole numbers, so fractions of a pixel are dropped: x =
    // 0.127 gives 81.28, then 81.0.
    m_xFloat = static_cast<float>(m_x);
    m_yFloat = static_cast<float>(m_y);
}

void FontBank::SetScale(float x, float y) {
    m_scaleX = x;
    m_scaleY = y;
}

TextSource FontBank::Texts() const {
    return TextSource{ServiceTable::Get<TextManager>(ServiceId::TextManager), m_textBank};
}

// Gives null when there is no TextManager, and the callers hand that on to FormatWideText as the
// format.
const char16_t* FontBank::TextOf(std::int32_t textId) const {
    const TextManager* texts = ServiceTable::Get<TextManager>(ServiceId::TextManager);
    return texts ? texts->GetText(m_textBank, textId) : nullptr;
}

// The layout is cleared even when the bank is not loaded, so nothing carries over into the next
// print.
void FontBank::PrintFormatted(SpriteBatchTarget* target) {
    if (m_loaded) {
        LayoutText(m_formatBuffer);
        DrawLayout(target);
    }
    ClearLayout();
}

// The sizes are read after ClearLayout, so that call must leave m_measuredWidth and
// m_measuredHeight alone. Either output pointer may be null.
void FontBank::MeasureFormatted(float* width, float* height) {
    LayoutText(m_formatBuffer);
    ClearLayout();
    if (width) *width = m_measuredWidth;
    if (height) *height = m_measuredHeight;
}

void FontBank::PrintWide(SpriteBatchTarget* target, const char16_t* format, const TextArgs& args) {
    FormatWideText(m_formatBuffer, kFormatCapacity, format, args, Texts());
    PrintFormatted(target);
}

void FontBank::PrintNarrow(SpriteBatchTarget* target, const char* format, const TextArgs& args) {
    FormatNarrowText(m_formatBuffer, kFormatCapacity, format, args, Texts());
    PrintFormatted(target);
}

void FontBank::PrintTextId(SpriteBatchTarget* target, std::int32_t textId, const TextArgs& args) {
    FormatWideText(m_formatBuffer, kFormatCapacity, TextOf(textId), args, Texts());
    PrintFormatted(target);
}

void FontBank::MeasureWide(float* width, float* height, const char16_t* format, const TextArgs& args) {
    FormatWideText(m_formatBuffer, kFormatCapacity, format, args, Texts());
    MeasureFormatted(width, height);
}

void FontBank::MeasureNarrow(float* width, float* height, const char* format, const TextArgs& args) {
    FormatNarrowText(m_formatBuffer, kFormatCapacity, format, args, Texts());
    MeasureFormatted(width, height);
}

void FontBank::MeasureTextId(float* width, float* height, std::int32_t textId, const TextArgs& args) {
    FormatWideText(m_formatBuffer, kFormatCapacity, TextOf(textId), args, Texts());
    MeasureFormatted(width, height);
}
