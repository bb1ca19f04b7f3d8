/*
 * Steps an engine speed and a gear choice once per sub-step. Update stores the inputs, smooths the
 * throttle, then takes one branch: finishing a shift, free revving, engine off or engaged. Each
 * branch sets target_ and lets StepEngine move engineSpeed_ towards it; the engaged one may go on
 * to DecideShift, which picks a new gear, target and shifting state. That state lasts until
 * StepEngine reaches the target. Init has to come before Update, since it supplies the definition
 * and the engine speed limits.
 */
#include "dynamics/Gearbox.h"

#include <cstring>

namespace {

constexpr float kKmhToMs = 0.2777778f;

float ClampTo(float v, float low, float high) {
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

int32_t ClampCount(int32_t n, int32_t most) {
    if (n < 0) return 0;
    return n > most ? most : n;
}

}  // namespace

GearboxDefinition CarGearboxDefinition(const float* hp) {
    GearboxDefinition d{};
    d.curve[0][0] = hp[40];
    d.curve[0][1] = 0.9f;
    d.curve[1][0] = hp[41];
    d.curve[1][1] = 1.0f;
    d.curve[2][0] = hp[42];
    d.curve[2][1] = 0.0f;
    d.curvePoints = 3;
    // Per-second rates become amounts per sub-step: a rise of 1000 turns into 1000 * 0.04 = 40.
    d.riseStep = hp[44] * Gearbox::kSubStep;
    d.riseFraction = hp[45] * Gearbox::kSubStep;
    d.fallStep = hp[46] * Gearbox::kSubStep;
    d.fallFraction = hp[47] * Gearbox::kSubStep;
    d.ratioCount = 7;
    // Each gear speed is the road speed at which the engine turns at hp[41]: 6000 at 36 km/h (10
    // m/s) gives ratio 600, so 5 m/s means 3000.
    for (int32_t g = 0; g < 7; ++g) d.ratios[g] = hp[41] / (hp[48 + g] * kKmhToMs);
    d.automatic = 1;
    d.downshiftFactor = hp[184];
    d.fullThrottleDownshiftFactor = hp[185];
    d.targetBlend = hp[186];
    return d;
}

// Zeroing the bytes works because the members are plain numbers; a virtual method or an owning
// member added later would be overwritten by it.
void Gearbox::Clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

int32_t Gearbox::RatioIndex(int32_t gear) {
    return gear < 0 ? 0 : (gear >= GearboxDefinition::kMaxRatios ? GearboxDefinition::kMaxRatios - 1 : gear);
}

float Gearbox::ClampEngine(float e) const { return ClampTo(e, minimum_, maximum_); }

void Gearbox::Init(const GearboxDefinition& definition, float speed) {
    definition_ = definition;
    // The definition comes from tunable data: keep the counts inside the arrays.
    definition_.curvePoints = ClampCount(definition_.curvePoints, GearboxDefinition::kMaxCurvePoints);
    definition_.ratioCount = ClampCount(definition_.ratioCount, GearboxDefinition::kMaxRatios);
    const int32_t points = definition_.curvePoints;
    minimum_ = points > 0 ? definition_.curve[0][0] : 0.0f;
    maximum_ = points > 0 ? definition_.curve[points - 1][0] : 0.0f;
    const int32_t count = definition_.ratioCount;
    Idle(1, count);
    smoothedThrottle_ = 0.0f;
    if (count <= 1) return;

    const float threshold = definition_.downshiftFactor * maximum_;
    // Walks down from the top gear while the engine speed stays below the threshold. With seven
    // ratios, a threshold of 4000 and speeds of 3000, 3600 and 4500 in gears 6, 5 and 4, it stops
    // at gear 4's test, leaving gear 5 and target 3600.
    int32_t candidate = count;
    while (candidate > 1) {
        const float e = speed * definition_.ratios[candidate - 1];
        if (!(e < threshold)) break;
        --candidate;
        target_ = ClampEngine(e);
    }
    // Stopping at the first test leaves the top forward gear, never one past it.
    gear_ = candidate < count ? candidate : count - 1;
    engineSpeed_ = target_;
}

// Starts engaged rather than shifting and, unlike Init, leaves smoothedThrottle_ as it was.
void Gearbox::Reset() { Idle(0, 1); }

void Gearbox::Idle(uint8_t shifting, int32_t gear) {
    engineSpeed_ = minimum_;
    target_ = minimum_;
    shifting_ = shifting;
    gear_ = gear;
    throttle_ = 0.0f;
    reverseRequested_ = 0;
    declutched_ = 0;
    roadSpeed_ = 0.0f;
}

// Interpolates linearly between neighbouring points: (1000, 0.9) and (5000, 1.0) give 0.95 at
// 3000. The exact match returns first, so the division is reached only with x0 below v and x above
// it, even where two points share a speed.
float Gearbox::TorqueAt(float v) const {
    const int32_t points = definition_.curvePoints;
    if (points <= 0) return 0.0f;
    for (int32_t i = 0; i < points; ++i) {
        const float x = definition_.curve[i][0];
        if (x == v) return definition_.curve[i][1];
        if (x > v) {
            if (i == 0) return definition_.curve[0][1];
            const float x0 = definition_.curve[i - 1][0];
            const float y0 = definition_.curve[i - 1][1];
            return y0 + (definition_.curve[i][1] - y0) * (v - x0) / (x - x0);
        }
    }
    return definition_.curve[points - 1][1];
}

// How far the engine runs ahead of the road, as a share of its range: limits 1000 and 7000, engine
// 4000 and geared speed 3400 give 0.1. It turns negative when the road would drive the engine past
// its maximum.
float Gearbox::Load() const {
    if (shifting_) return 0.0f;
    const float range = maximum_ - minimum_;
    if (range == 0.0f) return 0.0f;
    float geared = Ratio() * roadSpeed_;
    if (geared < minimum_) geared = minimum_;
    return (engineSpeed_ - geared) / range;
}

// Overshoot lands exactly on the target, which also ends a shift: from 2000 with fraction 0.1 and
// step 50 the next value is 2250, cut to 2200 if that is the target.
void Gearbox::StepEngine() {
    if (target_ > engineSpeed_) {
        engineSpeed_ = engineSpeed_ * (1.0f + definition_.riseFraction) + definition_.riseStep;
        if (engineSpeed_ >= target_) {
            engineSpeed_ = target_;
            shifting_ = 0;
        }
    } else {
        engineSpeed_ = engineSpeed_ - engineSpeed_ * definition_.fallFraction - definition_.fallStep;
        if (engineSpeed_ <= target_) {
            engineSpeed_ = target_;
            shifting_ = 0;
        }
    }
}

void Gearbox::Update(float speed, float throttle, bool declutched, bool reset, bool engineOn) {
    if (reset) {
        shifting_ = 1;
        throttle_ = 0.0f;
        reverseRequested_ = 0;
        target_ = minimum_;
    }
    declutched_ = declutched ? 1 : 0;
    roadSpeed_ = speed;

    if (throttle < 0.0f && !definition_.automatic) throttle = 0.0f;
    throttle = ClampTo(throttle, -1.0f, 1.0f);
    throttle_ = throttle < 0.0f ? -throttle : throttle;
    reverseRequested_ = throttle < 0.0f ? 1 : 0;

    if (shifting_) {
        // During a shift the smoothed value follows the engine instead of the pedal: towards 1
        // while revs must rise, towards 0 while they fall.
        const float aim = target_ > engineSpeed_ ? 1.0f : 0.0f;
        smoothedThrottle_ += (aim - smoothedThrottle_) * 0.4f;
    } else {
        smoothedThrottle_ += (throttle_ - smoothedThrottle_) * 0.8f;
    }

    if (shifting_) {
        // An automatic box keeps the target DecideShift chose; otherwise the target follows the
        // road speed through the whole shift.
        if (!definition_.automatic) target_ = speed * Ratio();
        target_ = ClampEngine(target_);
        StepEngine();
        return;
    }
    if (declutched_) {
        if (gear_ == 0 && !reverseRequested_ && throttle > 0.0f) gear_ = 1;
        // Uses the signed throttle, so a reverse request clamps to the minimum; with limits 1000
        // and 7000, half throttle aims at 4000.
        target_ = ClampEngine(minimum_ + (maximum_ - minimum_) * throttle);
        StepEngine();
        return;
    }
    if (!engineOn) {
        target_ = minimum_;
        StepEngine();
        return;
    }
    target_ = ClampEngine(speed * Ratio());
    StepEngine();
    // Load has to see the engine speed just stepped; a gear change is considered only once that
    // has come close to the geared road speed.
    if (Load() < 0.1f) DecideShift(roadSpeed_);
}

void Gearbox::DecideShift(float speed) {
    const int32_t count = definition_.ratioCount;
    const float* ratio = definition_.ratios;
    if (gear_ < count - 1) {
        const float e = speed * ratio[RatioIndex(gear_ + 1)];
        // The 10% margin keeps nearly equal gears from swapping back and forth: at a present
        // factor of 0.5 the next gear must offer more than 0.55.
        if (e < maximum_ && e > minimum_ && TorqueAt(e) > 1.1f * TorqueAt(engineSpeed_)) {
            ++gear_;
            target_ = e;
            shifting_ = 1;
            return;
        }
    }

    const float factor = throttle_ == 1.0f ? definition_.fullThrottleDownshiftFactor : definition_.downshiftFactor;
    // Can drop several gears in one call, but ends at first, so reverse is left to the tests
    // below.
    while (gear_ > 1) {
        float e = speed * ratio[RatioIndex(gear_ - 1)];
        if (!(e < factor * maximum_)) break;
        --gear_;
        e = ClampEngine(e);
        if (definition_.automatic) {
            // Pulls the target towards maximum revs: e 4000, maximum 7000 and blend 0.2 give 3200
            // + 1400 = 4600.
            target_ = e * (1.0f - definition_.targetBlend) + maximum_ * definition_.targetBlend;
        } else {
            target_ = e;
        }
        shifting_ = 1;
    }

    if (!definition_.automatic) return;
    // Changing between first and reverse needs the road motion and the requested direction to
    // agree.
    if (gear_ == 1 && speed < 0.0f && reverseRequested_) {
        target_ = ClampEngine(-(speed * ratio[0]));
        gear_ = 0;
        shifting_ = 1;
    } else if (gear_ == 0 && speed > 0.0f && !reverseRequested_) {
        target_ = ClampEngine(speed * ratio[1]);
        gear_ = 1;
        shifting_ = 1;
    }
}
