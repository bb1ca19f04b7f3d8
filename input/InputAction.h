#pragma once
// Input actions and the records that shape them over time. An input action reads an action's
// two binding halves (negative A, positive B; each buttons or one direction of an axis) as one
// signed value in about -1 ... 1. The records built on it smooth it, square it with a rate limit,
// or combine it with a steering composite of two binding readers; control schemes own them and
// their owner updates them once per poll or sample.
#include "input/ActionRecord.h"

#include <cstdint>

// One direction of an axis channel.
struct HalfAxisSource {
    int channel;
    int player;
    float raw;
    uint8_t positive;  // non-zero: the positive direction
    float half;        // max(raw, 0) or max(-raw, 0)

    void Read();
};

struct InputAction {
    // Binding kinds (the binding shape of the control bindings).
    enum Kind : int {
        kButtons = 0,            // both halves buttons
        kPositiveHalfAxis = 1,   // A buttons, B button + half axis
        kNegativeHalfAxis = 2,   // A button + half axis, B buttons
        kTwoHalfAxes = 3,        // both button + half axis
        kAxis = 4,               // one axis, A negative and B positive
        kReversedAxis = 5,       // one axis, A positive and B negative
    };

    // Primary pair: the halves' keyboard codes.
    ControlSource negative;
    ControlSource positive;
    float primaryDifference;  // positive - negative
    // Secondary part: which fields take part depends on the kind.
    ControlSource negativeButton;  // kinds 0, 1: A's controller button
    ControlSource positiveButton;  // kinds 0, 2: B's controller button
    HalfAxisSource negativeAxis;   // kinds 2, 3: A's half axis
    HalfAxisSource positiveAxis;   // kinds 1, 3: B's half axis
    ControlSource axis;            // kinds 4, 5: the shared channel
    float secondaryDifference;     // kinds 0-3
    void (*release)(InputAction* action);  // run by the owner after copying; empty here
    int kind;

    // Reads the action's binding halves and every source's first value.
    static void CreateFromBinding(InputAction* out, int action);
    void Update();
    // Combine (primary difference, secondary value).
    float GetValue() const;
    float SecondaryValue() const;
};

// Smoothing towards a target: the rise rate while moving away from zero, the fall rate while
// returning; within 0.01 of the target the value snaps to it.
float SmoothTowards(float smoothed, float target, float rise, float fall);

// Two binding readers steering one value: difference = second - first, shaped by a gain, a
// response curve and a rate limit.
class CompositeAction {
public:
    enum class Filter { Steering, CarSteering };
    static constexpr float kGain = 2.0f;

    // Takes the difference, starts the filtered value at clamp(gain x difference) and runs the
    // filter twice.
    CompositeAction(const BindingReader& first, const BindingReader& second, Filter filter);
    // Updates both readers and recomputes the difference.
    void Sample();
    // Runs the filter chosen at creation.
    void Update();
    float Filtered() const { return filtered_; }
    float Difference() const { return difference_; }

private:
    friend struct SteeringFilter;
    friend struct CarSteeringFilter;
    void RunFilter(float awayLimit, float backLimit);

    BindingReader first_;
    BindingReader second_;
    float difference_ = 0.0f;
    float gain_ = kGain;
    float filtered_ = 0.0f;
    float previous_ = 0.0f;
    Filter filter_;
};

// The generic composite filter: limit 0.4 per update either way.
struct SteeringFilter {
    static void Update(CompositeAction& composite);
};
// The car's: 0.09 per update while moving away from zero, 0.18 while returning.
struct CarSteeringFilter {
    static void Update(CompositeAction& composite);
};

// The action's value, or its negation.
class AnalogActionRecord : public ActionRecordInterface {
public:
    AnalogActionRecord(const InputAction& action, bool negated) : action_(action), negated_(negated) {}
    float GetValue() const override;
    void Update() override { action_.Update(); }

private:
    InputAction action_;
    bool negated_;
};

// The action's value (or its negation) smoothed with rise and fall rates.
class SmoothedAxisAction : public ActionRecordInterface {
public:
    SmoothedAxisAction(const InputAction& action, float rise, float fall, bool negated);
    float GetValue() const override { return smoothed_; }
    void Update() override;

private:
    InputAction action_;
    float rise_;
    float fall_;
    float smoothed_;
    bool negated_;
};

// Combine (action value, composite filtered value); the composite runs the generic filter.
class SteeringActionRecord : public ActionRecordInterface {
public:
    SteeringActionRecord(const InputAction& action, const BindingReader& first, const BindingReader& second);
    float GetValue() const override;
    void Update() override;

private:
    InputAction action_;
    CompositeAction composite_;
};

// Vehicle steering: the action's squared response under a rate limit, combined with a composite.
// The car's composite runs the car filter, the motorbike's the generic one.
class SquaredSteeringRecord : public ActionRecordInterface {
public:
    static constexpr float kResponseScale = 0.92897725f;
    static constexpr float kResponseLimit = 0.4f;

    SquaredSteeringRecord(const InputAction& action, const BindingReader& first, const BindingReader& second,
                          CompositeAction::Filter filter);
    float GetValue() const override;
    void Update() override;
    float Response() const { return response_; }

private:
    InputAction action_;
    float response_;
    float previousResponse_;
    CompositeAction composite_;
};
