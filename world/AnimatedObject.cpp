/*
 * Turns the time of a motion channel into a fraction from 0 to 1. Step advances the time and keeps
 * the one before it, from which the draw and progress queries read without changing the channel.
 * The proximity callbacks leave making and destroying the body to the owning manager.
 */
#include "world/AnimatedObject.h"

#include "world/AnimatedObjectManager.h"
#include "world/SectorTables.h"

float AnimChannel::Evaluate(float& time) const {
    if (!Active()) return 0.0f;
    if (mode == kOnce) {
        if (time > period) time = period;
    } else if (mode == kThereAndBack || mode == kLoop) {
        if (time > period) time -= period;
    }
    float u = time / period;
    if (!Forward()) u = 1.0f - u;
    switch (mode) {
        case kThereAndBack:
            // Both legs fit in one pass of the doubled period: u = 0.25 and u = 0.75 both give
            // 0.5.
            return u < 0.5f ? 2.0f * u : 2.0f - 2.0f * u;
        case kOnce:
        case kLoop:
            return u;
        default:
            return 0.0f;
    }
}

float AnimChannel::Step() {
    if (!Active()) return 0.0f;
    previousT = t;
    if (!Finished()) t += kStepSeconds;
    const float value = Evaluate(t);
    // Exact equality works because Evaluate has just clamped t to period itself.
    if (mode == kOnce && t == period) flags |= kFinished;
    return value;
}

float AnimChannel::ValueBetween(float x) const {
    float time = previousT;
    if (!Finished()) time += x / 30.0f;
    return Evaluate(time);
}

float AnimChannel::ValueAtPrevious() const {
    float time = previousT;
    return Evaluate(time);
}

void AnimChannel::SetDirection(bool forward, bool negated) {
    flags &= uint8_t(~kFinished);
    if (!Active()) return;
    if (Forward() == forward && Negated() == negated) return;
    if (Forward() != forward) {
        // Mirroring keeps the value: in mode 0 with period 2, t = 0.5 forward gives 0.25, and t =
        // 1.5 backwards gives 1 - 0.75 = 0.25.
        t = period - t;
        previousT = period - previousT;
    }
    flags = uint8_t((flags & ~(kForward | kNegated)) | (forward ? kForward : 0) | (negated ? kNegated : 0));
}

void AnimatedObject::Position(float* x, float* z) {
    const Vec4 p = InstancePosition(record);
    *x = p.x;
    *z = p.z;
}

void AnimatedObject::OnLeave(ProximityTracked*) { owner->DestroyBody(*this); }

void AnimatedObject::OnEnter(ProximityTracked*) { owner->CreateBody(*this); }
