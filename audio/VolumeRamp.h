#pragma once
// A level that moves toward its target by at most one step per Step: step up while below it,
// step down while above it, never past it. A step that leaves under a thousandth of a step to
// go arrives, so n steps of 1/n cover 1.0 in n steps despite float rounding.
struct VolumeRamp {
    float value = 0.0f;
    float target = 0.0f;
    float stepUp = 1.0f;
    float stepDown = 1.0f;
    static constexpr float kArrive = 1e-3f;

    void Step() {
        if (value < target) {
            value += stepUp;
            if (value > target - stepUp * kArrive) value = target;
        } else if (value > target) {
            value -= stepDown;
            if (value < target + stepDown * kArrive) value = target;
        }
    }
};
