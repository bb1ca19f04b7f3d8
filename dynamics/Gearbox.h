#pragma once
// Gearbox: the engine-and-gears model of the car and the motorbike. Once per 0.04 s drive
// sub-step it turns a road speed and a throttle into an engine speed, a gear, a smoothed
// throttle and a shifting state; it applies no forces. Owners read engineSpeed(), gear() and
// Ratio() directly.
#include <cstdint>

struct GearboxDefinition {
    static constexpr int32_t kMaxCurvePoints = 6;
    static constexpr int32_t kMaxRatios = 7;

    float curve[kMaxCurvePoints][2];  // (engine speed, torque factor), engine speeds ascending
    int32_t curvePoints;
    float riseStep;  // per sub-step
    float riseFraction;
    float fallStep;
    float fallFraction;
    int32_t ratioCount;  // reverse included
    // ratio[0] reverse, then the forward gears: engine speed = road speed (m/s) x ratio.
    float ratios[kMaxRatios];
    uint8_t automatic;
    float downshiftFactor;
    float fullThrottleDownshiftFactor;  // while the throttle is exactly 1.0
    float targetBlend;
};

// The car's definition from its handling block: curve (HP[40], 0.9), (HP[41], 1), (HP[42], 0),
// per-second rates HP[44..47] scaled to the sub-step, seven ratios from the km/h gear speeds
// HP[48..54] at the peak-torque engine speed, automatic, shift factors HP[184..186].
GearboxDefinition CarGearboxDefinition(const float* hp);

class Gearbox {
public:
    static constexpr float kSubStep = 0.04f;

    Gearbox() { Clear(); }
    void Clear();
    // Copies the definition, idles the engine and picks the starting gear for the road speed.
    void Init(const GearboxDefinition& definition, float speed);
    // First gear at idle (the motorbike).
    void Reset();
    // One sub-step; speed in m/s along the vehicle's forward axis, throttle -1..1.
    void Update(float speed, float throttle, bool declutched, bool reset, bool engineOn);
    // The torque curve at an engine speed; outside the curve the end point's factor.
    float TorqueAt(float engineSpeed) const;
    // 0 while shifting (and for a curve with no range).
    float Load() const;
    float Engagement() const { return shifting_ ? 0.0f : 1.0f; }
    float SmoothedThrottle() const { return smoothedThrottle_; }

    float engineSpeed() const { return engineSpeed_; }
    int32_t gear() const { return gear_; }
    float Ratio() const { return definition_.ratios[RatioIndex(gear_)]; }
    float targetEngineSpeed() const { return target_; }
    float minimumEngineSpeed() const { return minimum_; }
    float maximumEngineSpeed() const { return maximum_; }
    bool shifting() const { return shifting_ != 0; }
    float throttle() const { return throttle_; }
    bool reverseRequested() const { return reverseRequested_ != 0; }
    bool declutched() const { return declutched_ != 0; }
    float roadSpeed() const { return roadSpeed_; }
    const GearboxDefinition& definition() const { return definition_; }

private:
    static int32_t RatioIndex(int32_t gear);
    // Engine and target at the minimum, input cleared.
    void Idle(uint8_t shifting, int32_t gear);
    float ClampEngine(float e) const;
    void StepEngine();
    void DecideShift(float speed);

    GearboxDefinition definition_;
    float minimum_;
    float maximum_;
    uint8_t shifting_;
    float engineSpeed_;
    int32_t gear_;
    float target_;
    float throttle_;
    uint8_t reverseRequested_;
    uint8_t declutched_;
    float smoothedThrottle_;
    float roadSpeed_;
};
