#pragma once
// What the effects and the harbour show in a 640 x 480 picture of mission 1 from the chase camera
// (the car over the middle below the horizon, its marker 6 behind and 2 above): each effect
// texture of the kit's data has a colour of its own (MiniCity::EffectColour), so a pixel near it
// is that effect's and no other texture's.
#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"

namespace effect_pixels {

inline constexpr uint32_t kSkidMarkTexture = MiniCity::kSkidMarkTexture, kFlareTexture = MiniCity::kFlareTexture,
                          kBeamTexture = MiniCity::kBeamTexture;
// Blended over what lies behind them and lit by the scene, the effects keep their hue, not
// their exact colour.
inline constexpr int kEffectTolerance = 40;

// The skid marks on the ground between the camera and the car, below and either side of it.
inline void JudgeSkidMarks(testkit::PixelChecker& check) {
    check.NotOneColour("the mission is drawn");
    check.ShowsColours("skid marks behind the car", {200, 250, 240, 200}, {MiniCity::EffectColour(kSkidMarkTexture)},
                       0.01, kEffectTolerance);
}

// At night: the headlights' beams on the road ahead of the car (above it in the picture, up to
// the horizon), their flares, and the ground below the car not black.
inline void JudgeNightLights(testkit::PixelChecker& check) {
    check.NotOneColour("the mission is drawn");
    check.ShowsColours("a headlight beam on the road ahead", {160, 120, 320, 140}, {MiniCity::EffectColour(kBeamTexture)},
                       0.005, kEffectTolerance);
    check.ShowsColours("a headlight's flare", {160, 120, 320, 160}, {MiniCity::EffectColour(kFlareTexture)}, 0.001,
                       kEffectTolerance);
    check.DiffersFrom("the ground below the car lit, not black", {32, 380, 576, 60}, 0x000000, 0.9, 8);
}

// From the causeway: the sea in its colour (lit) over the lower part of the picture.
inline void JudgeSea(testkit::PixelChecker& check) {
    check.NotOneColour("the mission is drawn");
    check.ShowsColours("the sea over the lower part of the picture", {32, 300, 576, 160}, {MiniCityGrid::kSeaColour},
                       0.5, testkit::kSeaReserved.tolerance);
}

}  // namespace effect_pixels
