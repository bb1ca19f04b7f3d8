#pragma once
// How subtitles reach the screen: a text printer that draws one entry of a localised text
// file with a style. The application installs one over the font manager's DrawText; without
// one, subtitles are timed but not drawn.
#include <cstdint>

class RenderView;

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

    // The process-wide printer (null: none).
    static SubtitlePrinter* Current();
    static void Install(SubtitlePrinter* printer);
};
