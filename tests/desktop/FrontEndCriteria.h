#pragma once
// The pixel criteria of the front end on a 640 x 480 picture of the kit's data folder
// (GameDataWriter): a page's panel shows its texture's colour where its layout puts it, the
// glyphs of its line differ from the panel behind them and its first button shows its label;
// the loading screen's picture fills the 256 x 128 sprite centred on the screen and nothing
// beside it. Each judge adds its criteria to the checker; a frame of one colour, or of the clear
// colour alone, fails them.
#include <cstdio>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/ServiceTable.h"
#include "frontend/GuiPageManager.h"
#include "frontend/kit/GameDataWriter.h"
#include "kit/KitTextures.h"
#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"

namespace frontend_pixels {

constexpr int kWidth = 640, kHeight = 480;

// The name of the page shown on top, "" when none.
inline std::string ShownPage() {
    auto* pages = ServiceTable::Get<GuiPageManager>(ServiceId::GuiPageManager);
    if (!pages || pages->ShownLayer() == 0) return "";
    const char* name = pages->CurrentScreen(pages->ShownLayer());
    return name ? name : "";
}

// A whole picture of one colour.
inline testkit::Frame Filled(std::uint32_t colour) {
    testkit::Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.pixels.assign(std::size_t(kWidth) * std::size_t(kHeight), colour);
    return frame;
}

inline testkit::PixelRect Scaled(const float (&rect)[4]) {
    return {int(rect[0] * kWidth), int(rect[1] * kHeight), int(rect[2] * kWidth), int(rect[3] * kHeight)};
}

// The page of a page file ("FRONT") as shown.
inline void JudgePage(testkit::PixelChecker& check, const std::string& file) {
    using testkit::GamePageLayout;
    const std::uint32_t panel = GamePageLayout::Colour(file, GamePageLayout::kPanelSprite) & 0xFFFFFFu;
    const std::uint32_t glyphs = testkit::KitColour(testkit::GameDataColours::kFont) & 0xFFFFFFu;
    const testkit::PixelRect area = Scaled(GamePageLayout::kPanel);
    testkit::PixelRect line = Scaled(GamePageLayout::kLine);
    // The glyphs rise a little above the line's top.
    line.y -= 8;
    check.NotOneColour("the page is drawn");
    check.ShowsColours("the panel shows its texture's colour", area, {panel}, 0.8, 8);
    check.DiffersFrom("the panel ends where its layout puts it", {area.x + area.width + 8, area.y, 40, area.height}, panel,
                      0.95, 8);
    check.DiffersFrom("the line's glyphs differ from the panel", line, panel, 0.02, 8);
    check.ShowsColours("the line's glyphs show the font's colour", line, {glyphs}, 0.02, 8);
    // The first button's label, its glyphs rising a little above the button's top. A short word
    // ("Quit") covers about 0.7% of the button.
    testkit::PixelRect button = Scaled(GamePageLayout::kButton);
    button.y -= 8;
    check.ShowsColours("the first button's label shows the font's colour", button, {glyphs}, 0.004, 8);
}

// Whether the page's line (its name, the glyphs rising a little above it) differs between two
// pictures: the page changed.
inline bool LineDiffers(const testkit::Frame& picture, const testkit::Frame& before) {
    const testkit::PixelRect line = Scaled(testkit::GamePageLayout::kLine);
    for (int y = line.y - 8; y < line.y + line.height; ++y)
        for (int x = line.x; x < line.x + line.width; ++x) {
            const std::size_t at = std::size_t(y) * kWidth + std::size_t(x);
            if (picture.pixels[at] != before.pixels[at]) return true;
        }
    return false;
}

// The loading screen's picture: texture 0 of "OVERLAYS\LOADING.GFX".
inline void JudgeLoadingScreen(testkit::PixelChecker& check) {
    const std::uint32_t picture = testkit::GameDataColours::LoadingImage() & 0xFFFFFFu;
    const testkit::PixelRect sprite{(kWidth - 256) / 2, (kHeight - 128) / 2, 256, 128};
    check.NotOneColour("the loading screen is drawn");
    check.ShowsColours("the picture fills the centred 256 x 128 sprite", sprite, {picture}, 0.95, 8);
    check.DiffersFrom("nothing of the picture left of the sprite", {sprite.x - 40, sprite.y, 36, sprite.height}, picture,
                      0.95, 8);
    check.DiffersFrom("nothing of the picture below the sprite", {sprite.x, sprite.y + sprite.height + 4, sprite.width, 36},
                      picture, 0.95, 8);
}

}  // namespace frontend_pixels

namespace frontend_pixels {

// The pause page ("PAUSE") over the game it paused: its panel in its texture's colour where its
// layout puts it, and above the panel, where the game showed the sky, the picture the pause
// captured laid behind the page dimmed: darker than the sky's colour in every channel, yet not
// the clear colour.
inline void JudgePausePage(testkit::PixelChecker& check, const testkit::Frame& frame, std::uint32_t sky) {
    using testkit::GamePageLayout;
    const std::uint32_t panel = GamePageLayout::Colour("PAUSE", GamePageLayout::kPanelSprite) & 0xFFFFFFu;
    const testkit::PixelRect area = Scaled(GamePageLayout::kPanel);
    const testkit::PixelRect above{32, 8, 576, area.y - 16};
    check.NotOneColour("the pause is drawn");
    check.ShowsColours("the panel shows its texture's colour", area, {panel}, 0.8, 8);
    check.DiffersFrom("the game behind the page is not the clear colour", above, 0x000000, 0.8, 8);
    check.DiffersFrom("the game behind the page is dimmed, not as played", above, sky, 0.8, 8);
    const std::uint32_t seen = testkit::DominantColour(frame, above);
    bool darker = seen != 0;
    for (int shift : {0, 8, 16}) darker = darker && ((seen >> shift) & 0xFF) < ((sky >> shift) & 0xFF);
    char detail[48];
    std::snprintf(detail, sizeof detail, "%06X behind, sky %06X", unsigned(seen), unsigned(sky));
    check.Expect("the sky behind the page is darker in every channel", darker, detail);
    // The pointer cursor (sprite 4 of the HUD marker set) where the pointer last was: the top left.
    check.ShowsColours("the pointer cursor in its texture's colour at the top left", {0, 0, 24, 24},
                       {MiniCity::MarkerColour(4)}, 0.1, 8);
}

}  // namespace frontend_pixels

namespace frontend_pixels {

// The line's letters as the font draws them ("VELKOR"): the glyph-coloured columns of the line's
// rectangle fall into runs, one per letter; the first two (two different letters) differ in
// shape: laid over each other from their top left corners, more than a fifth of the pixels
// either of them covers is covered by one alone. A font drawing every character as one shape fails.
inline void JudgeLineLetters(testkit::PixelChecker& check, const testkit::Frame& frame) {
    const std::uint32_t glyphs = testkit::KitColour(testkit::GameDataColours::kFont) & 0xFFFFFFu;
    testkit::PixelRect line = Scaled(testkit::GamePageLayout::kLine);
    line.y -= 8;
    line.height += 8;
    const auto inked = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < frame.width && y < frame.height && testkit::NearColour(frame.At(x, y), glyphs, 8);
    };
    std::vector<std::pair<int, int>> letters;  // first and last column of each run
    for (int x = line.x; x < line.x + line.width; ++x) {
        bool any = false;
        for (int y = line.y; y < line.y + line.height && !any; ++y) any = inked(x, y);
        if (!any) continue;
        if (!letters.empty() && letters.back().second == x - 1)
            letters.back().second = x;
        else
            letters.push_back({x, x});
    }
    int top = line.y + line.height;
    for (int y = line.y; y < line.y + line.height && top == line.y + line.height; ++y)
        for (int x = line.x; x < line.x + line.width && top == line.y + line.height; ++x)
            if (inked(x, y)) top = y;
    char detail[64];
    std::snprintf(detail, sizeof detail, "%zu runs of glyph columns", letters.size());
    if (letters.size() < 2) {
        check.Expect("two different letters of the line differ", false, detail);
        return;
    }
    long either = 0, one = 0;
    const int width = std::max(letters[0].second - letters[0].first, letters[1].second - letters[1].first) + 1;
    for (int dy = 0; top + dy < line.y + line.height; ++dy)
        for (int dx = 0; dx < width; ++dx) {
            const bool a = letters[0].first + dx <= letters[0].second && inked(letters[0].first + dx, top + dy);
            const bool b = letters[1].first + dx <= letters[1].second && inked(letters[1].first + dx, top + dy);
            either += a || b;
            one += a != b;
        }
    std::snprintf(detail, sizeof detail, "%zu runs; %ld of %ld pixels differ", letters.size(), one, either);
    check.Expect("two different letters of the line differ", either > 0 && one * 5 > either, detail);
}

}  // namespace frontend_pixels
