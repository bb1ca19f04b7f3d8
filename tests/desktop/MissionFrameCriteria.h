#pragma once
// What a frame of mission 1 from the player's camera shows, on the 640 x 480 picture: the sky
// box past the fog's end in the mood's fog colour over the top rows and, in the drive, the car
// the chase camera follows over the middle below the horizon in its texture's colour (lit). The
// player's skinned box (the kit rig has no seated pose) and the pedestrians stand in front of
// parts of both, so each takes most, not all, of its region.
// `place` maps a rectangle of the picture to the frame judged (a window's capture puts the
// picture between bars).
#include <functional>

#include "kit/PixelChecker.h"
#include "kit/city/MiniCity.h"

inline void JudgeMissionFrame(testkit::PixelChecker& check, bool driving,
                              const std::function<testkit::PixelRect(testkit::PixelRect)>& place) {
    check.NotOneColour("the mission is drawn");
    check.ShowsColours("the sky in the mood's colour in the top rows", place({32, 24, 576, 24}), {MiniCity::kFogColour},
                       0.8);
    check.ShowsColours("the HUD's radar frame along the left edge", place({0, 60, 20, 360}),
                       {MiniCity::kHudTextureColours[1]}, 0.95);
    check.ShowsColours("the HUD's radar frame along the top edge", place({60, 0, 520, 16}),
                       {MiniCity::kHudTextureColours[1]}, 0.95);
    if (driving)
        check.ShowsColours("the car over the middle below the horizon", place({280, 200, 80, 60}),
                           {MiniCity::kCarColour}, 0.5, 96);
}
