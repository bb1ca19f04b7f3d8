#pragma once
// The overlay of one owner (ObjectFactory HudOverlay): keeps what the layout's bars, readouts
// and icons show, refreshes it from the player every fourth tick and writes it into the
// elements of its owner. The HudManager creates it at Start and destroys it at Stop; mission
// script nodes reach its element operations through the manager. Values that come from data
// (script bar values, health, heat) are clamped into [0, 1] (not a number: 0) before a colour
// ramp reads them.
#include <cstdint>

#include "core/RootObject.h"
#include "frontend/HudLayout.h"
#include "frontend/HudPorts.h"

// One colour ramp entry: colour, threshold, mode (0 interpolate by value, 1 blink).
struct HudRampEntry {
    float r, g, b, a;
    float threshold;
    int32_t mode;
};

struct HudColour {
    float r, g, b, a;
};

// The ramp's colour for v in [0, 1] at the blink phase (0 to 2).
HudColour HudRampColour(const HudRampEntry (&ramp)[4], float v, float blinkPhase);
// v clamped into [0, 1]; not a number becomes 0.
float HudUnit(float v);

extern const HudRampEntry kHudPursuitRamp[4];
extern const HudRampEntry kHudGaugeRamp[4];
extern const HudRampEntry kHudBarRamp[4];

class HudOverlay : public RootObject {
public:
    static constexpr int32_t kRefreshTicks = 4;
    static constexpr float kBlinkStep = 0.018f;
    static constexpr float kMilesPerHour = 2.2370002f;
    static constexpr float kKilometresPerHour = 3.6f;
    static constexpr float kTimerCap = 5999.99f;
    static constexpr int32_t kFinishedValue = 999;
    static constexpr float kGaugePixels = 90.0f;

    // Stores layout and owner, clears every value, runs Update without a player and hides
    // element 17 (any owner) and element 25 of the owner.
    void Init(HudLayout* layout, int32_t owner);
    // One game tick; player null: none.
    void Update(const HudPlayerState* player);

    void HideElement(int32_t type);
    void ShowElement(int32_t type);
    void SetElementValue(int32_t type, float value);
    void SetElementText(int32_t type, const char16_t* text);
    void SetStatus(bool manual, int32_t code, int32_t value1, int32_t value2);
    // The ammunition a mission weapon shows: kind, rounds in the clip and the total (999 for
    // unlimited); rounds and total are kept within 0..999. Off keeps the last values.
    void SetAmmoDisplay(bool on, int32_t kind, int32_t rounds, int32_t total);
    bool AmmoShown() const { return ammoOn_ != 0; }
    int32_t AmmoKind() const { return ammoKind_; }
    int32_t AmmoRounds() const { return ammoRounds_; }
    int32_t AmmoTotal() const { return ammoTotal_; }

    // The script bar value of a type (18, 27, 30, 20, 21, 22); 0 for others.
    float ScriptValue(int32_t type) const;
    int32_t SpeedReadout() const { return speed_; }
    int32_t StatusCode() const { return statusCode_; }
    bool Finished() const { return finished_ != 0; }
    float BlinkPhase() const { return blink_; }
    float Health() const { return health_; }
    float Pursuit() const { return pursuit_; }
    float Gauge() const { return gauge_; }
    int32_t TimerMinutes() const { return minutes_; }
    int32_t TimerSeconds() const { return seconds_; }
    int32_t TimerHundredths() const { return hundredths_; }
    bool TimerNegative() const { return timerNegative_ != 0; }
    bool TimerRunning() const { return timerRunning_ != 0; }

private:
    // The script value slot of a type, or -1.
    static int ScriptSlot(int32_t type);
    // The element linked to a type (16, 28, 31), or -1.
    static int32_t Linked(int32_t type);
    HudElement* Find(int32_t type);
    void SetVisible(int32_t type, bool visible);
    void Refresh(const HudPlayerState* player);
    void ReadTimer();
    void WriteElements();
    void WriteBar(HudElement& e, float fraction, float widthPixels, const HudColour& c);

    uint8_t started_ = 0;
    HudLayout* layout_ = nullptr;
    int32_t owner_ = 0;
    float health_ = 0.0f, pursuit_ = 0.0f, gauge_ = 0.0f;
    float script_[6] = {};
    int32_t speed_ = 0;
    int32_t statusCode_ = 0, statusValue1_ = 0, statusValue2_ = 0;
    uint8_t finished_ = 0, timerRunning_ = 0, timerNegative_ = 0;
    int32_t minutes_ = 0, seconds_ = 0, hundredths_ = 0;
    int32_t countdown_ = 0;
    uint8_t manual_ = 0;
    float blink_ = 0.0f;
    uint8_t ammoOn_ = 0;
    int32_t ammoKind_ = -1, ammoRounds_ = 0, ammoTotal_ = 0;
};
