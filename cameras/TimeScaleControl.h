#pragma once
// The game speed as cameras, viewports and the film director set and read it: the product of
// a first factor (the drawn camera's time scale, set every frame) and a second factor (the
// director's playback speed). The TimeScaleState (ServiceFactory 185) implements it in its
// ServiceTable slot; without one the speed is 1 and setting it does nothing.
#include "core/Factory.h"

class TimeScaleControl : public RootObject {
public:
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

    // Puts control in the TimeScaleState slot; null empties the slot.
    static void Install(TimeScaleControl* control) {
        if (control) ServiceTable::Set(ServiceId::TimeScaleState, control);
        else ServiceTable::Clear(ServiceId::TimeScaleState);
    }
    // For a game state that lives in the slot itself: it answers through control, a part of
    // it (null removes the answerer).
    static void InstallBesideSlot(TimeScaleControl* control) { s_beside = control; }
    static TimeScaleControl* Installed() {
        return s_beside ? s_beside : ServiceTable::Get<TimeScaleControl>(ServiceId::TimeScaleState);
    }

private:
    static inline TimeScaleControl* s_beside = nullptr;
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
