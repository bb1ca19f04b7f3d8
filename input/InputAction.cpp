/*
 * Reads bound controls and shapes them into signed values over time. Update pulls fresh readings
 * from the live InputManager into an action's sources and stores the differences between its
 * positive and negative halves; GetValue only combines what is stored, so a value is as old as the
 * last Update. The smoothed and steering records hold their own copy of an action and add state
 * that carries over between updates, so their speed depends on how often the owner calls them. A
 * composite does the same with the difference of two binding readers.
 */
#include "input/InputAction.h"

#include "input/ControlBindingQueries.h"
#include "input/InputManager.h"

namespace {
float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }
float Abs(float v) { return v < 0.0f ? -v : v; }

void ReadButton(ControlSource& source) { source.value = InputManager::ButtonValueOf(source.player, source.code); }

ControlSource Button(uint32_t code) { return ControlSource{code, 0, 0.0f}; }

HalfAxisSource HalfAxis(uint32_t channel, uint8_t direction) {
    return HalfAxisSource{static_cast<int>(channel), 0, 0.0f, direction, 0.0f};
}
}  // namespace

void HalfAxisSource::Read() {
    raw = InputManager::AxisValueOf(player, channel);
    half = HalfAxisValue(raw, positive != 0);
}

void InputAction::CreateFromBinding(InputAction* out, int action) {
    *out = InputAction{};
    // Every source gets the unbound code or channel first, because the bindings service may be
    // missing and each kind fills only the fields it uses. Without the service the kind stays 0, a
    // button pair.
    out->negative = out->positive = Button(kUnboundCode);
    out->negativeButton = out->positiveButton = Button(kUnboundCode);
    out->negativeAxis = out->positiveAxis = HalfAxis(kNoAxisChannel, 0);
    out->axis = ControlSource{static_cast<uint32_t>(kNoAxisChannel), 0, 0.0f};
    ControlBindingQueries* bindings = ControlBindingQueries::Live();
    if (bindings) {
        out->kind = bindings->GetBindingShape(action);
        out->negative = Button(bindings->GetKeyCode(action));
        out->positive = Button(bindings->GetSecondKeyCode(action));
        // The same two codes mean a button or an axis channel, depending on the kind handled
        // below.
        uint32_t a = bindings->GetControllerCode(action);
        uint32_t b = bindings->GetSecondControllerCode(action);
        switch (out->kind) {
            case kButtons:
                out->negativeButton = Button(a);
                out->positiveButton = Button(b);
                break;
            case kPositiveHalfAxis:
                out->negativeButton = Button(a);
                out->positiveAxis = HalfAxis(b, bindings->GetSecondAxisDirection(action));
                break;
            case kNegativeHalfAxis:
                out->negativeAxis = HalfAxis(a, bindings->GetAxisDirection(action));
                out->positiveButton = Button(b);
                break;
            case kTwoHalfAxes:
                out->negativeAxis = HalfAxis(a, bindings->GetAxisDirection(action));
                out->positiveAxis = HalfAxis(b, bindings->GetSecondAxisDirection(action));
                break;
            default:
                // Both single-axis kinds land here and need only the first code; the sign of a
                // reversed axis is applied later, in SecondaryValue.
                out->axis = ControlSource{a, 0, 0.0f};
                break;
        }
    }
    out->Update();
    // The first reading leaves a button pair's difference at 0.
    if (out->kind == kButtons) out->secondaryDifference = 0.0f;
}

void InputAction::Update() {
    ReadButton(negative);
    ReadButton(positive);
    // Holding both keys cancels out (1 - 1 = 0); the negative key alone gives 0 - 1 = -1.
    primaryDifference = positive.value - negative.value;
    switch (kind) {
        case kButtons:
            ReadButton(negativeButton);
            ReadButton(positiveButton);
            secondaryDifference = positiveButton.value - negativeButton.value;
            break;
        case kPositiveHalfAxis:
            ReadButton(negativeButton);
            positiveAxis.Read();
            // The half axis is a magnitude without sign, so it can stand in for a button: half a
            // deflection of 0.6 against a held negative button gives 0.6 - 1 = -0.4.
            secondaryDifference = positiveAxis.half - negativeButton.value;
            break;
        case kNegativeHalfAxis:
            negativeAxis.Read();
            ReadButton(positiveButton);
            secondaryDifference = positiveButton.value - negativeAxis.half;
            break;
        case kTwoHalfAxes:
            negativeAxis.Read();
            positiveAxis.Read();
            secondaryDifference = positiveAxis.half - negativeAxis.half;
            break;
        case kAxis:
        case kReversedAxis:
            // A whole axis is already signed, so it keeps its reading in the source and leaves
            // secondaryDifference alone.
            axis.value = InputManager::AxisValueOf(axis.player, static_cast<int>(axis.code));
            break;
        default:
            break;
    }
}

float InputAction::SecondaryValue() const {
    switch (kind) {
        case kButtons:
        case kPositiveHalfAxis:
        case kNegativeHalfAxis:
        case kTwoHalfAxes:
            return secondaryDifference;
        case kAxis:
            return axis.value;
        case kReversedAxis:
            return -axis.value;
        default:
            return 0.0f;
    }
}

float InputAction::GetValue() const { return Combine(primaryDifference, SecondaryValue()); }

float SmoothTowards(float s, float t, float rise, float fall) {
    // A value at zero counts as moving away. A target across zero uses the fall rate until the
    // value itself has crossed: from 0.5 towards -1 with fall 0.5 the step is -0.75, giving -0.25,
    // and the next step uses the rise rate.
    bool away = s == 0.0f || (t >= s && s > 0.0f) || (t < s && s <= 0.0f);
    s = s + (t - s) * (away ? rise : fall);
    // Each step covers only a fraction of the gap, so without the snap the value would creep
    // towards the target instead of settling on it.
    if (Abs(s - t) < 0.01f) s = t;
    return s;
}

CompositeAction::CompositeAction(const BindingReader& first, const BindingReader& second, Filter filter)
    : first_(first), second_(second), filter_(filter) {
    // The seed uses the values the readers already hold; the two updates below are the first to
    // refresh them.
    difference_ = second_.GetValue() - first_.GetValue();
    filtered_ = previous_ = Clamp1(gain_ * difference_);
    // The seed lacks the response curve, which lowers it by at most 0.2. For a steady difference
    // of 0.3 the seed is 0.6 and the curve's result 0.408; the car filter reaches 0.42 in the
    // first update and 0.408 in the second.
    Update();
    Update();
}

void CompositeAction::Sample() {
    first_.Update();
    second_.Update();
    difference_ = second_.GetValue() - first_.GetValue();
}

void CompositeAction::Update() {
    if (filter_ == Filter::CarSteering)
        CarSteeringFilter::Update(*this);
    else
        SteeringFilter::Update(*this);
}

void CompositeAction::RunFilter(float awayLimit, float backLimit) {
    Sample();
    // With the gain of 2, a difference of 0.5 already reaches full deflection.
    float p = Clamp1(gain_ * difference_);
    // The curve softens small inputs but keeps the sign and the end points: 0.5 becomes 0.5 x 0.6
    // = 0.3, and 1 stays 1.
    p = p * (0.8f * Abs(p) + 0.2f);
    float q = previous_;
    // A step with the same sign as the previous output leads away from zero. With the car's
    // limits, a previous 0.5 and a target of 0.9 give 0.59, while a target of 0.1 gives 0.32.
    float limit = ((p - q > 0.0f) == (q > 0.0f)) ? awayLimit : backLimit;
    if (p - q > limit)
        p = q + limit;
    else if (p - q < -limit)
        p = q - limit;
    // The limited result is remembered, not the target, so the next step is measured from what was
    // really output.
    filtered_ = previous_ = p;
}

void SteeringFilter::Update(CompositeAction& composite) { composite.RunFilter(0.4f, 0.4f); }

// Released from full deflection, the output needs six updates to return: 0.82, 0.64, 0.46, 0.28,
// 0.10, 0.
void CarSteeringFilter::Update(CompositeAction& composite) { composite.RunFilter(0.09f, 0.18f); }

float AnalogActionRecord::GetValue() const {
    float v = action_.GetValue();
    return negated_ ? -v : v;
}

SmoothedAxisAction::SmoothedAxisAction(const InputAction& action, float rise, float fall, bool negated)
    : action_(action), rise_(rise), fall_(fall), negated_(negated) {
    // Starting from the action's present value avoids a ramp up from zero. The negation is applied
    // before smoothing here and in Update, so the stored value always has the output's sign.
    float v = action_.GetValue();
    smoothed_ = negated_ ? -v : v;
}

void SmoothedAxisAction::Update() {
    action_.Update();
    float v = action_.GetValue();
    smoothed_ = SmoothTowards(smoothed_, negated_ ? -v : v, rise_, fall_);
}

SteeringActionRecord::SteeringActionRecord(const InputAction& action, const BindingReader& first,
                                           const BindingReader& second)
    : action_(action), composite_(first, second, CompositeAction::Filter::Steering) {}

float SteeringActionRecord::GetValue() const { return Combine(action_.GetValue(), composite_.Filtered()); }

void SteeringActionRecord::Update() {
    action_.Update();
    SteeringFilter::Update(composite_);
}

SquaredSteeringRecord::SquaredSteeringRecord(const InputAction& action, const BindingReader& first,
                                             const BindingReader& second, CompositeAction::Filter filter)
    : action_(action), composite_(first, second, filter) {
    // The seed is the plain value, not its square; an input of 0.5 starts at 0.5 and moves to 0.25
    // in the first Update.
    response_ = previousResponse_ = action_.GetValue();
}

float SquaredSteeringRecord::GetValue() const {
    // The scale is applied on reading only, so the rate limit works on the unscaled response.
    return Combine(response_ * kResponseScale, composite_.Filtered());
}

void SquaredSteeringRecord::Update() {
    action_.Update();
    float v = action_.GetValue();
    float squared = v * v;
    // Squaring loses the sign, so it is put back: -0.5 becomes -0.25.
    float r = v > 0.0f ? squared : (v < 0.0f ? -squared : 0.0f);
    float q = previousResponse_;
    // A jump from rest to full input passes through 0.4 and 0.8 before reaching 1.
    if (r - q > kResponseLimit)
        r = q + kResponseLimit;
    else if (r - q < -kResponseLimit)
        r = q - kResponseLimit;
    response_ = previousResponse_ = r;
    composite_.Update();
}
