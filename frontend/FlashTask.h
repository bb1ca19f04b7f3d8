#pragma once
// A full-screen flash: the whole screen in one colour whose alpha falls to nothing over the
// duration, stepped 120 times a second (an OverlayTaskList task).
#include "frontend/OverlayTaskList.h"

class FlashTask : public OverlayTask {
public:
    static constexpr float kStepsPerSecond = 120.0f;

    // Colour and starting alpha 0-1; duration in seconds.
    FlashTask(float red, float green, float blue, float alpha, float duration)
        : red_(red), green_(green), blue_(blue), alpha_(alpha), duration_(duration) {}
    FlashTask(const FlashTask&) = default;

    // Lowers alpha by (1/120) / duration; running while alpha stays above 0.
    bool Step() override;
    // Fills (0, 0, 1, 1) with the colour and alpha.
    void Draw(OverlayTaskList& list) override;

    float Alpha() const { return alpha_; }

private:
    float red_, green_, blue_, alpha_, duration_;
};
