#pragma once
// What the effects and the harbour show in a 640 x 480 picture of mission 1 from the chase camera
// (the car over the middle below the horizon, its marker 6 behind and 2 above): each effect
// texture of the kit's data has a colour of its own (MiniCity::EffectColour), far from every
// other kit texture's, so a pixel that the effect's colour was blended into is that effect's.
#include <cmath>
#include <cstdio>

#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"
#include "kit/city/MiniCityGrid.h"
#include "MissionFrameCriteria.h"

namespace effect_pixels {

// Whether the pixel is the background with the colour blended in: p = b x background + c x colour
// (the device's alpha blending of the colour scaled by the draw's vertex colour, or its adding)
// for some b from 0 to 1 and some c adding at least 24 in the colour's strongest channel, within 10
// in every channel.
inline bool BlendedInto(uint32_t pixel, uint32_t background, uint32_t colour) {
    float p[3], g[3], e[3];
    for (int i = 0; i < 3; ++i) {
        const int shift = 16 - 8 * i;
        p[i] = float((pixel >> shift) & 0xFF), g[i] = float((background >> shift) & 0xFF), e[i] = float((colour >> shift) & 0xFF);
    }
    // Least squares over the two unknowns.
    float gg = 0, ee = 0, ge = 0, gp = 0, ep = 0;
    for (int i = 0; i < 3; ++i) gg += g[i] * g[i], ee += e[i] * e[i], ge += g[i] * e[i], gp += g[i] * p[i], ep += e[i] * p[i];
    const float det = gg * ee - ge * ge;
    if (std::fabs(det) < 1.0f) return false;
    const float b = (gp * ee - ep * ge) / det, c = (ep * gg - gp * ge) / det;
    if (b < -0.05f || b > 1.05f || c * std::fmax(e[0], std::fmax(e[1], e[2])) < 24.0f) return false;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(b * g[i] + c * e[i] - p[i]) > 10.0f) return false;
    return true;
}

// At least minShare of the rectangle's pixels have the effect's colour blended into the
// rectangle's commonest colour (what lies behind the effect there).
inline bool ShowsBlended(testkit::PixelChecker& check, const testkit::Frame& frame, const char* name,
                         testkit::PixelRect rect, uint32_t colour, double minShare) {
    const uint32_t background = testkit::DominantColour(frame, rect);
    long count = 0, total = 0;
    for (int y = rect.y; y < rect.y + rect.height && y < frame.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width && x < frame.width; ++x, ++total)
            if (BlendedInto(frame.At(x, y), background, colour)) ++count;
    char detail[96];
    std::snprintf(detail, sizeof detail, "%ld of %ld pixels show #%06X over #%06X", count, total, unsigned(colour),
                  unsigned(background));
    return check.Expect(name, total > 0 && double(count) >= minShare * double(total), detail);
}

// The skid marks on the ground between the camera and the car, below it and either side.
inline void JudgeSkidMarks(testkit::PixelChecker& check, const testkit::Frame& frame) {
    check.NotOneColour("the mission is drawn");
    ShowsBlended(check, frame, "skid marks behind the car", {200, 250, 240, 200}, MiniCity::EffectColour(MiniCity::kSkidMarkTexture),
                 0.01);
}

// At night: a flare ahead of the car, and the ground below the car not black. (The player's car's
// beams light the road under the kit car's front face, which hides them from the chase camera.)
inline void JudgeNightLights(testkit::PixelChecker& check, const testkit::Frame& frame) {
    check.NotOneColour("the mission is drawn");
    ShowsBlended(check, frame, "a flare ahead of the car", {160, 120, 320, 160}, MiniCity::EffectColour(MiniCity::kFlareTexture),
                 0.001);
    check.DiffersFrom("the ground below the car lit, not black", {32, 380, 576, 60}, 0x000000, 0.9, 8);
}

// From the causeway: below the horizon the sea either side of the causeway and beyond its end, the
// causeway itself under the car, each in its colour as the day lights it (the causeway's is the
// ground's): the two over most of the lower part of the picture, the sea over a good part of it.
inline void JudgeSea(testkit::PixelChecker& check, const testkit::Frame&) {
    check.NotOneColour("the mission is drawn");
    check.ShowsColours("the sea and the causeway over the lower part of the picture", {32, 300, 576, 160},
                       {kDaySeaColour, kDayGroundColour}, 0.6, kLitTolerance);
    check.ShowsColours("the sea over the lower part of the picture", {32, 300, 576, 160}, {kDaySeaColour}, 0.15,
                       kLitTolerance);
}

}  // namespace effect_pixels
