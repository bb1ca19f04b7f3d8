#pragma once
// The pixel criteria of the front end on a 640 x 480 picture of the kit's data folder
// (GameDataWriter): a page's panel shows its texture's colour where its layout puts it and the
// glyphs of its line differ from the panel behind them; the loading screen's picture fills the
// 256 x 128 sprite centred on the screen and nothing beside it. Each judge adds its criteria
// to the checker; a frame of one colour, or of the clear colour alone, fails them.
#include <string>

#include "frontend/kit/GameDataWriter.h"
#include "kit/KitTextures.h"
#include "kit/PixelChecker.h"

namespace frontend_pixels {

constexpr int kWidth = 640, kHeight = 480;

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
