// FontBank's layout of a formatted text into lines of positioned glyphs, and its drawing as
// glyph sprites.
#include "render/FontBank.h"
#include "platform/Debug.h"

namespace {

// HardBreak ends the line, Space moves the pen and offers a place to wrap, NoBreakSpace only moves
// the pen, ZeroWidth is dropped, and Glyph is looked up in the font and placed.
enum class CharClass { HardBreak, Space, NoBreakSpace, ZeroWidth, Glyph };

bool IsHardBreak(char16_t c) { return c == 13 || c == 10 || c == 11 || c == 12 || c == 0x2028 || c == 0x2029; }

// Advance of a breaking space in space widths (U+200A is one pixel: answered as -1).
float SpaceAdvance(char16_t c) {
    switch (c) {
    case 32:
    case 0x115F:
    case 0x1160:
    case 0x2001:
    case 0x2003:
    case 0x2004:
    case 0x2005:
    case 0x2007:
    case 0x3000:
    case 0x3164:
    case 0xFFA0:
        return 1.0f;
    case 0x2000:
        return 2.0f;
    case 0x2002:
    case 0x2006:
    case 0x2008:
    case 0x202F:
        return 0.5f;
    case 0x2009:
        return 0.25f;
    case 0x200A:
        return -1.0f;
    default:
        return 0.0f;
    }
}

// Spaces are recognised by a nonzero advance, so the -1 answered for U+200A counts as one too. A
// code added to SpaceAdvance becomes a wrap point without any change here.
CharClass Classify(char16_t c) {
    if (IsHardBreak(c)) return CharClass::HardBreak;
    if (SpaceAdvance(c) != 0.0f) return CharClass::Space;
    if (c == 0x00A0) return CharClass::NoBreakSpace;
    if (c == 0x0F0B || c == 0x0F0C || (c >= 0x200B && c <= 0x200F) || c == 0x2027 || (c >= 0x202A && c <= 0x202E) ||
        c == 0xFEFF || c == 0xFFF9 || c == 0xFFFA || c == 0xFFFB)
        return CharClass::ZeroWidth;
    return CharClass::Glyph;
}

}  // namespace

void FontBank::ClearLayout() {
    m_laidOutCount = 0;
    m_lineCount = 0;
}

// Answers false and stores nothing once the line table is full; LayoutText takes that as the
// signal to stop.
bool FontBank::AppendLine(std::uint32_t first, std::uint32_t count, float width, float y) {
    if (m_lineCount >= kMaxLines) return false;
    m_lines[m_lineCount++] = Line{first, count, width, y};
    return true;
}

// Walks the text once with a pen that restarts at 0 on each line. When the pen passes the wrap
// width, the line is closed at its last space and the glyphs after that space are moved to the
// next line. Glyph x values are therefore relative to their line, and DrawLayout adds the
// placement and alignment; line y values already include the start position.
void FontBank::LayoutText(const char16_t* text) {
    // Font metrics stay unscaled in advance, pad and offset, and are multiplied by k only when
    // added to the pen or the word width.
    const float k = m_scaleX * m_aspectScale;
    const float lineStep = static_cast<float>(m_lineHeight) * m_aspectScale * m_scaleY;
    m_laidOutCount = 0;
    m_lineCount = 0;
    float widest = 0.0f;
    float totalHeight = 0.0f;
    float y = m_yFloat;
    float penX = 0.0f;
    // Width since the last space, which becomes the pen position of the next line when this word
    // is carried over. breakCount and breakWidth describe the line up to that space; a breakWidth
    // of 0 means there is no usable break yet.
    float wordWidth = 0.0f;
    std::uint32_t breakCount = 0;
    float breakWidth = 0.0f;
    std::uint32_t lineStart = 0;
    char16_t previous = 0;
    // Stores the line at the current y, so callers must advance y after this call, not before.
    auto append = [&](std::uint32_t first, std::uint32_t count, float width) {
        if (!AppendLine(first, count, width, y)) return false;
        if (width > widest) widest = width;
        return true;
    };
    // Past 512 glyphs the text is cut; past 20 lines the rest is dropped, last line included.
    bool full = false;
    bool linesFull = false;
    for (const char16_t* p = text; p && *p && !full; ++p) {
        const char16_t c = *p;
        float advance = 0.0f;
        switch (Classify(c)) {
        case CharClass::HardBreak:
            // CR followed by LF counts as one break. Looking at p[1] stays inside the text, since
            // at worst it is the terminator.
            if (c == 13 && p[1] == 10) ++p;
            if (!append(lineStart, m_laidOutCount - lineStart, penX)) {
                full = linesFull = true;
                // This continue belongs to the for loop: it skips the wrap test below, and the
                // loop then ends on full.
                continue;
            }
            lineStart = m_laidOutCount;
            y += lineStep;
            totalHeight += lineStep;
            penX = wordWidth = breakWidth = 0.0f;
            breakCount = 0;
            break;
        case CharClass::Space: {
            // Recorded before the space is added, so the space at a wrap does not count in the
            // width of the closed line, which right and centred alignment rely on.
            breakCount = m_laidOutCount - lineStart;
            breakWidth = penX;
            const float spaces = SpaceAdvance(c);
            advance = spaces < 0.0f ? 1.0f : spaces * static_cast<float>(m_spaceWidth);
            penX += advance * k;
            wordWidth = 0.0f;
            advance = 0.0f;  // already added
            break;
        }
        case CharClass::NoBreakSpace:
            // The advance goes into the word width as well, so the words on both sides wrap as
            // one.
            advance = static_cast<float>(m_spaceWidth);
            break;
        case CharClass::ZeroWidth:
            break;
        case CharClass::Glyph: {
            std::uint16_t index = FindGlyph(c);
            if (index == kNoGlyph) index = FindGlyph(kMissingGlyphCode);
            // With neither the glyph nor the substitute in the font, the character takes no room
            // and no slot.
            if (index == kNoGlyph) break;
            if (m_laidOutCount >= kMaxGlyphs) {
                full = true;
                continue;
            }
            const FontGlyph glyph = Glyph(index);
            float offset = 0.0f;
            // Tested first, so tabular digits win over fixed cells when both flags are set; they
            // get neither centring nor kerning.
            if ((m_flags & 2u) && c >= u'0' && c <= u'9') {
                advance = static_cast<float>(m_digitWidth);
            } else if ((m_flags & 1u) || (c >= 0xFF01 && c <= 0xFF5E)) {
                // Centres the glyph in its cell. With a cell of 24 and a width of 10, pad is 7,
                // the glyph sits at pen + 7 and the remaining advance is 17, so the pen moves 24
                // in total.
                const float pad = (static_cast<float>(m_cellWidth) - static_cast<float>(glyph.Width())) * 0.5f;
                penX += pad * k;
                wordWidth += pad * k;
                advance = static_cast<float>(m_cellWidth) - pad;
            } else {
                // Kerning is subtracted, so a positive value pulls the glyph towards the character
                // before it.
                offset = -Kerning(c, previous);
                advance = static_cast<float>(glyph.XOffset()) + static_cast<float>(glyph.Width()) - 1.0f;
            }
            penX += offset * k;
            wordWidth += offset * k;
            m_laidOut[m_laidOutCount++] = LaidOutGlyph{index, penX};
            break;
        }
        }
        penX += advance * k;
        wordWidth += advance * k;
        if (penX > static_cast<float>(m_wrapWidth)) {
            // A word with no break before it is cut here: all glyphs so far, including the one
            // that crossed the edge, stay on this line and the next starts empty.
            if (breakWidth == 0.0f) {
                breakCount = m_laidOutCount - lineStart;
                breakWidth = wordWidth;
                wordWidth = 0.0f;
            }
            if (!append(lineStart, breakCount, breakWidth)) {
                full = linesFull = true;
                continue;
            }
            lineStart += breakCount;
            if (lineStart < m_laidOutCount) {
                // Moves the carried word to the line start. With wrap 100, a break at 60, a word
                // starting at 70 and a pen at 105, the line closes 60 wide, the word shifts back
                // by 70 and, kerning aside, the pen resumes at 35.
                const float shift = m_laidOut[lineStart].x;
                for (std::uint32_t g = m_laidOutCount; g-- > lineStart;) m_laidOut[g].x -= shift;
            }
            penX = wordWidth;
            y += lineStep;
            totalHeight += lineStep;
            breakCount = 0;
            breakWidth = 0.0f;
        }
        previous = c;
    }
    // Closes the last line, also when the glyph limit cut the text, so glyphs already placed are
    // kept. An empty or null text yields one empty line.
    if (!linesFull && !append(lineStart, m_laidOutCount - lineStart, penX)) linesFull = true;
    if (full || linesFull) {
        platform::DebugPrintf("FontBank: text truncated at %u lines, %u glyphs\n", m_lineCount, m_laidOutCount);
    }
    m_measuredWidth = widest / kScreenWidth;
    // totalHeight holds only the steps between lines, so the last line's own is added: three lines
    // of 16 give 48, or 0.1 of a 480-high screen.
    m_measuredHeight = (totalHeight + lineStep) / kScreenHeight;
}

// The count is reset even without a target, so the sprites are dropped and the batch can be filled
// again.
void FontBank::FlushBatch(SpriteBatchTarget* target) {
    if (m_batch.count == 0) return;
    if (target) target->DrawSpriteBatch(m_batch);
    m_batch.count = 0;
}

void FontBank::DrawLayout(SpriteBatchTarget* target) {
    const float x = static_cast<float>(m_x);
    const float wrap = static_cast<float>(m_wrapWidth);
    for (std::uint32_t i = 0; i < m_lineCount; ++i) {
        const Line& line = m_lines[i];
        float lineX = x;
        if (m_alignment == 1) {
            lineX = x + wrap - line.width;
        } else if (m_alignment == 2) {
            lineX = (wrap - line.width) * 0.5f + x;
        }
        EmitGlyphSprites(target, line.firstGlyph, line.glyphCount, lineX, line.y);
    }
    FlushBatch(target);
}

void FontBank::EmitGlyphSprites(SpriteBatchTarget* target, std::uint32_t first, std::uint32_t count, float x, float y) {
    // Must precede the subtraction below, which is unsigned and would wrap for a first beyond the
    // glyph count.
    if (first > m_laidOutCount) return;
    if (count > m_laidOutCount - first) count = m_laidOutCount - first;
    const float aspect = m_aspectScale;
    // A batch has one texture, so the glyphs are scanned again for each page and layer and only
    // the matching ones are emitted. The flush after each layer has to come before the texture or
    // m_currentLayer changes.
    for (std::int32_t page = 0; page < m_pageCount; ++page) {
        m_batch.texture = (m_packageId << 16) | static_cast<std::uint32_t>(page);
        for (std::int32_t layer = 0; layer < m_layerCount; ++layer) {
            m_currentLayer = static_cast<std::uint32_t>(layer);
            for (std::uint32_t g = first; g < first + count; ++g) {
                const FontGlyph glyph = Glyph(m_laidOut[g].glyph);
                if (glyph.Page() != static_cast<std::uint32_t>(page) || glyph.Layer() != m_currentLayer) continue;
                Sprite& s = m_batch.sprites[m_batch.count];
                // These codes ignore the text colour and alpha and are drawn at 1.0 in all four
                // channels.
                const bool symbol = glyph.code >= 0x2460 && glyph.code <= 0x2470;
                s.red = symbol ? 1.0f : m_red;
                s.green = symbol ? 1.0f : m_green;
                s.blue = symbol ? 1.0f : m_blue;
                s.alpha = symbol ? 1.0f : m_alpha;
                const float width = static_cast<float>(glyph.Width());
                const float height = static_cast<float>(glyph.Height());
                s.x = (aspect * static_cast<float>(glyph.XOffset()) * m_scaleX + x + m_laidOut[g].x) / kScreenWidth;
                s.y = (static_cast<float>(glyph.YOffset()) * aspect * m_scaleY + y) / kScreenHeight;
                s.width = m_scaleX * aspect * width / kScreenWidth;
                s.height = m_scaleY * aspect * height / kScreenHeight;
                // Texture coordinates use the unscaled glyph size on a 256-texel page: U 64 and
                // width 16 give 0.25 to 0.3125.
                s.u0 = static_cast<float>(glyph.U()) / 256.0f;
                s.v0 = static_cast<float>(glyph.V()) / 256.0f;
                s.u1 = (static_cast<float>(glyph.U()) + width) / 256.0f;
                s.v1 = (static_cast<float>(glyph.V()) + height) / 256.0f;
                // Flushing as soon as the batch is full keeps the next sprite write inside the
                // array.
                if (++m_batch.count == SpriteBatch::kCapacity) FlushBatch(target);
            }
            FlushBatch(target);
        }
    }
}
