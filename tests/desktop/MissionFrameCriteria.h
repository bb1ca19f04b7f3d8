#pragma once
// What a frame of mission 1 from the player's camera shows, on the 640 x 480 picture: the sky
// box past the fog's end in the mood's fog colour over the top rows and, in the drive, the car
// the chase camera follows over the middle below the horizon in its texture's colour (lit). The
// player's skinned box (the kit rig has no seated pose) and the pedestrians stand in front of
// parts of both, so each takes most, not all, of its region. Below the horizon the city's ground
// (MiniCityGrid's sector) covers the lower rows in its texture's colour as the day lights it, on
// foot and in the drive. With buildingInView (the drive's first seconds, the chase camera looking along the street
// towards it) the building stands right of the car above the horizon's line, in its own texture's
// colour as the day lights its wall facing the camera; later in the drive it has gone by.
// `place` maps a rectangle of the picture to the frame judged (a window's capture puts the
// picture between bars).
#include <functional>

#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"

// A texture's colour as the day lights it on the kit's lit models: the day mood names no light
// colours, so the defaults hold (ambient 0.398, sun 1.1, the sun travelling along the mood's
// (0.5, -0.7, -0.5)), each scaled by the instance light's 332 / 255. `facing` is the cosine
// between the surface's normal and the way back to the sun: kFacingUp for the ground and the sea,
// 0.5025 for the building's wall facing the chase camera (-x).
inline constexpr float kFacingUp = 0.7035f;
constexpr uint32_t DayLit(uint32_t colour, float facing) {
    const float light = 332.0f / 255.0f * (0.398f + 1.1f * facing);
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const float c = float(colour >> shift & 0xFF) * light + 0.5f;
        out |= (c >= 255.0f ? 255u : uint32_t(c)) << shift;
    }
    return out;
}
inline constexpr uint32_t kDayGroundColour = DayLit(MiniCityGrid::kGroundColour, kFacingUp);
inline constexpr uint32_t kDayBuildingColour = DayLit(MiniCityGrid::kBuildingColour, 0.5025f);
inline constexpr uint32_t kDaySeaColour = DayLit(MiniCityGrid::kSeaColour, kFacingUp);
// A lit surface is judged within this of its lit colour, the distance's fog leaving it there; its
// unlit texture colour lies farther off.
inline constexpr int kLitTolerance = 32;
static_assert(!testkit::WithinTolerance(kDayGroundColour, MiniCityGrid::kGroundColour, kLitTolerance) &&
              !testkit::WithinTolerance(kDaySeaColour, MiniCityGrid::kSeaColour, kLitTolerance));

// The radar's view is its rectangle (448, 48, 96 x 96) with a frame 4 pixels wide: the frame lies
// inside it, and the picture's own edges show the scene.
inline void JudgeRadarInItsRectangle(testkit::PixelChecker& check,
                                     const std::function<testkit::PixelRect(testkit::PixelRect)>& place) {
    check.ShowsColours("the HUD's radar frame along the radar's top edge", place({452, 48, 88, 4}),
                       {MiniCity::kHudTextureColours[1]}, 0.95);
    check.ShowsColours("the HUD's radar frame along the radar's left edge", place({448, 52, 4, 88}),
                       {MiniCity::kHudTextureColours[1]}, 0.95);
    check.DiffersFrom("the scene, not the radar's frame, along the picture's left edge", place({0, 60, 20, 360}),
                      MiniCity::kHudTextureColours[1], 0.95);
    check.DiffersFrom("the scene, not the radar's frame, along the picture's top edge", place({60, 0, 360, 16}),
                      MiniCity::kHudTextureColours[1], 0.95);
}

inline void JudgeMissionFrame(testkit::PixelChecker& check, bool driving,
                              const std::function<testkit::PixelRect(testkit::PixelRect)>& place,
                              bool buildingInView = false) {
    check.NotOneColour("the mission is drawn");
    check.ShowsColours("the sky in the mood's colour in the top rows", place({32, 24, 576, 24}), {MiniCity::kFogColour},
                       0.8);
    JudgeRadarInItsRectangle(check, place);
    // The ground and the building in their day-lit colours. Pedestrians may stand in a region.
    constexpr double kLitShare = 0.95;
    check.ShowsColours("the ground in the lower rows", place({32, 380, 576, 60}), {kDayGroundColour},
                       kLitShare, kLitTolerance);
    if (!driving) return;
    check.ShowsColours("the car over the middle below the horizon", place({280, 200, 80, 60}), {MiniCity::kCarColour},
                       0.5, 96);
    check.ShowsColours("the ground either side of the car", place({32, 220, 200, 80}), {kDayGroundColour},
                       kLitShare, kLitTolerance);
    if (buildingInView)
        check.ShowsColours("the building right of the car above the horizon", place({510, 120, 80, 60}),
                           {kDayBuildingColour}, kLitShare, kLitTolerance);
}
