#pragma once
// How subtitles reach the screen: a text printer that draws one entry of a localised text
// file with a style. Unless another is installed, FontSubtitlePrinter prints them through the
// font manager of the moment; without a font manager they are timed but not drawn.
#include <cstdint>

#include "render/TextStyle.h"

class FontManager;
class RenderView;
class SpriteBatchTarget;

// The text style a subtitle is printed with, word for word the font manager's style record.
struct SubtitleTextStyle {
    float red, green, blue, alpha;  // 0..1
    std::uint32_t fontSlot;
    std::int32_t textFile;  // TextManager slot
    float x, y, width;      // fractions of the screen
    std::uint32_t styleA;
    std::uint32_t styleB;
    std::uint32_t alignment;
    std::uint32_t flags;
};
static_assert(sizeof(SubtitleTextStyle) == 13 * 4);

class SubtitlePrinter {
public:
    virtual ~SubtitlePrinter() = default;
    virtual void DrawText(RenderView* view, const SubtitleTextStyle& style, std::int32_t textId) = 0;

    // The process-wide printer: the one installed, else the font printer.
    static SubtitlePrinter* Current();
    // Null goes back to the font printer.
    static void Install(SubtitlePrinter* printer);
};

// Prints subtitles with the font manager. The subtitle style is the font manager's style word
// for word: style words A and B carry the horizontal and vertical scale as floats.
class FontSubtitlePrinter : public SubtitlePrinter {
public:
    // Null: the FontManager service of the moment, looked up at each print.
    explicit FontSubtitlePrinter(FontManager* fonts = nullptr) : m_fonts(fonts) {}

    // Prints into the view's sprite batches.
    void DrawText(RenderView* view, const SubtitleTextStyle& style, std::int32_t textId) override;
    // Nothing without a font manager or target, or when a scale is not a finite number (the
    // scales come from the subtitle file).
    void Print(SpriteBatchTarget* target, const SubtitleTextStyle& style, std::int32_t textId);

    static TextStyle ToTextStyle(const SubtitleTextStyle& style);

private:
    FontManager* m_fonts;
};
