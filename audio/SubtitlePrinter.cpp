/*
 * Turns a subtitle's style into the font manager's style and prints the text through it. Callers
 * ask Current for the printer, and DrawText hands its view to Print as the target for the sprite
 * batches.
 */
#include "audio/SubtitlePrinter.h"

#include <bit>
#include <cmath>

#include "core/Factory.h"
#include "render/FontManager.h"
#include "render/RenderView.h"

static_assert(sizeof(TextStyle) == sizeof(SubtitleTextStyle));

namespace {
constinit SubtitlePrinter* g_printer = nullptr;
}  // namespace

SubtitlePrinter* SubtitlePrinter::Current() {
    // Built on first use with a null font manager, so it looks the service up at each print.
    static FontSubtitlePrinter fonts;
    return g_printer ? g_printer : &fonts;
}
// Only the raw pointer is kept: the printer must outlive its installation.
void SubtitlePrinter::Install(SubtitlePrinter* printer) { g_printer = printer; }

TextStyle FontSubtitlePrinter::ToTextStyle(const SubtitleTextStyle& style) {
    TextStyle out{};
    out.red = style.red;
    out.green = style.green;
    out.blue = style.blue;
    out.alpha = style.alpha;
    out.fontSlot = static_cast<std::int32_t>(style.fontSlot);
    out.textBank = style.textFile;
    out.x = style.x;
    out.y = style.y;
    out.wrapWidth = style.width;
    // The word's bits are reinterpreted, not converted: 0x3F800000 becomes 1.0.
    out.scaleX = std::bit_cast<float>(style.styleA);
    out.scaleY = std::bit_cast<float>(style.styleB);
    out.alignment = static_cast<std::int32_t>(style.alignment);
    out.flags = style.flags;
    return out;
}

void FontSubtitlePrinter::DrawText(RenderView* view, const SubtitleTextStyle& style, std::int32_t textId) {
    Print(view, style, textId);
}

void FontSubtitlePrinter::Print(SpriteBatchTarget* target, const SubtitleTextStyle& style, std::int32_t textId) {
    FontManager* fonts = m_fonts ? m_fonts : ServiceTable::Get<FontManager>(ServiceId::FontManager);
    if (!fonts || !target) return;
    const TextStyle text = ToTextStyle(style);
    if (!std::isfinite(text.scaleX) || !std::isfinite(text.scaleY)) return;
    fonts->PrintTextId(target, text, textId, {});
}
