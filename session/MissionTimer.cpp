/*
 * Derives a timer value from game time and one stored base, so nothing has to be updated per tick.
 * Each change of mode reads the value first and then recomputes the base, which keeps the value
 * continuous.
 */
#include "session/MissionTimer.h"

#include "core/Factory.h"
#include "core/GameClock.h"

VELKOR_REGISTER_SERVICE(MissionTimer, CreateOnHeap<MissionTimer>);

MissionTimer::~MissionTimer() {
    if (ServiceTable::Get(ServiceId::MissionTimer) == this) ServiceTable::Clear(ServiceId::MissionTimer);
}

float MissionTimer::Now() {
    const GameClock* clock = ServiceTable::Get<GameClock>(ServiceId::GameClock);
    return clock ? clock->Seconds() : 0.0f;
}

void MissionTimer::Init() {
    base_ = Now();
    visible_ = false;
    paused_ = true;
    countingUp_ = false;
    expiryReported_ = false;
    stored_ = false;
}

// Inverse of ValueAt: setting 30 at time 100 while counting down stores 130, which reads 20 at
// time 110.
void MissionTimer::Rebase(float value, float t) {
    if (paused_)
        base_ = value;
    else if (countingUp_)
        base_ = value - t;
    else
        base_ = value + t;
}

void MissionTimer::SetValue(float value) {
    expiryReported_ = false;
    Rebase(value, Now());
}

void MissionTimer::SetPaused(bool flag) {
    if (paused_ == flag) return;
    const float t = Now();
    // Must be read before the flag changes, because the flag decides how base_ is interpreted.
    const float value = ValueAt(t);
    paused_ = flag;
    Rebase(value, t);
}

void MissionTimer::SetCountingUp(bool flag) {
    if (countingUp_ == flag) return;
    const float t = Now();
    const float value = ValueAt(t);
    countingUp_ = flag;
    // While paused, base_ is the value itself in either direction.
    if (!paused_) Rebase(value, t);
}

float MissionTimer::ValueAt(float t) const {
    if (paused_) return base_;
    return countingUp_ ? t + base_ : base_ - t;
}

float MissionTimer::GetValue() const { return ValueAt(Now()); }

bool MissionTimer::CheckExpired() {
    if (expiryReported_ || !visible_ || countingUp_ || GetValue() > 0.0f) return false;
    expiryReported_ = true;
    return true;
}
