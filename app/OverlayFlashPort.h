#pragma once
// The world's screen flashes as flash tasks on the overlay task list in its service slot (a
// white flash when a vehicle is turned back at the city's edge). Without a list the flash is
// dropped; a full list drops it too.
#include "world/GameplayPorts.h"

class OverlayFlashPort : public ScreenFlashSink {
public:
    static constexpr float kFlashAlpha = 1.0f;

    // Adds a real-time FlashTask of the colour, alpha 1, fading over `seconds`, beside any
    // overlay already running.
    void Flash(float red, float green, float blue, float seconds) override;
};
