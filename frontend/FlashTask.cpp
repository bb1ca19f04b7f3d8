#include "frontend/FlashTask.h"

bool FlashTask::Step() {
    // A duration that is not above 0 would never fade (or fade by infinity): it ends at once.
    if (!(duration_ > 0.0f)) {
        alpha_ = 0.0f;
        return false;
    }
    alpha_ -= (1.0f / kStepsPerSecond) / duration_;
    return alpha_ > 0.0f;
}

void FlashTask::Draw(OverlayTaskList& list) { list.DrawRect(0.0f, 0.0f, 1.0f, 1.0f, red_, green_, blue_, alpha_); }
