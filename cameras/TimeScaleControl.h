#pragma once
// The game speed as cameras, viewports and the film director set and read it: the product of
// a first factor (the drawn camera's time scale, set every frame) and a second factor (the
// director's playback speed). The TimeScaleState (ServiceFactory 185) implements it and installs
// itself while it exists; without one the speed is 1 and setting it does nothing.

class TimeScaleControl {
public:
    virtual ~TimeScaleControl() = default;
    // Runs exactly one simulation step while the speed is 0.
    virtual void FrameAdvance() = 0;
    // The applied speed (first x second factor).
    virtual float GetSpeed() = 0;
    // Sets the first factor and applies the product.
    virtual void SetScaleA(float scale) = 0;
    // Sets the second factor and applies the product.
    virtual void SetScaleB(float scale) = 0;
    // The second factor alone: 0 while the director has stopped the replay.
    virtual float GetScaleB() = 0;

    // Null removes it.
    static void Install(TimeScaleControl* control) { installed_ = control; }
    static TimeScaleControl* Installed() { return installed_; }

private:
    static inline TimeScaleControl* installed_ = nullptr;
};

// The first factor of the installed control; nothing without one.
inline void SetTimeScaleFirst(float scale) {
    if (TimeScaleControl* control = TimeScaleControl::Installed()) control->SetScaleA(scale);
}

// The second factor; 1 without a control.
inline float TimeScaleSecond() {
    TimeScaleControl* control = TimeScaleControl::Installed();
    return control ? control->GetScaleB() : 1.0f;
}

// The replay is stopped: the second factor is exactly 0.
inline bool TimeScalePaused() { return TimeScaleSecond() == 0.0f; }
