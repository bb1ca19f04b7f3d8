/*
 * Turns the starts and stops that reach a script node into wire firings, counter changes and
 * mission timer commands. LoadProperties reads a node's wires and settings, and in most classes
 * loaded_ blocks the node when a required property is missing. Relays, the threshold and the two
 * command nodes do their work inside Start. The delay and the two watchers call ScriptNode::Start
 * to be polled through Update, and run until ScriptNode::Stop. Where a StartOnceMode is present,
 * it is asked before a start takes effect.
 */
#include "script/FlowNodes.h"

#include <bit>
#include <new>

#include "core/MemoryPools.h"
#include "script/NodeSupport.h"
#include "script/PropertyReader.h"
#include "script/Wires.h"
#include "session/MissionStateStore.h"
#include "session/MissionTimer.h"

namespace {

MissionTimer* Timer() { return ServiceTable::Get<MissionTimer>(ServiceId::MissionTimer); }

}  // namespace

VELKOR_REGISTER_OBJECT(ScriptNode, CreateOnHeap<ScriptNode>);
VELKOR_REGISTER_OBJECT(ScriptNode82, CreateOnHeap<ScriptNode>);
VELKOR_REGISTER_OBJECT(ScriptNode236, CreateOnHeap<ScriptNode>);
VELKOR_REGISTER_OBJECT(StartRelayNode, CreateOnHeap<StartRelayNode>);
// Each class created through CreateNodeInPool also has a VELKOR_DECLARE_POOLED line below; the two
// lists must be kept in step.
VELKOR_REGISTER_OBJECT(ConditionRelayNode, &CreateNodeInPool<ConditionRelayNode>);
VELKOR_REGISTER_OBJECT(FrameDelayNode, &CreateNodeInPool<FrameDelayNode>);
VELKOR_REGISTER_OBJECT(ThresholdNode, &CreateNodeInPool<ThresholdNode>);
VELKOR_REGISTER_OBJECT(CounterConditionNode, &CreateNodeInPool<CounterConditionNode>);
VELKOR_REGISTER_OBJECT(CounterActionNode, &CreateNodeInPool<CounterActionNode>);
VELKOR_REGISTER_OBJECT(TimerCommandNode, &CreateNodeInPool<TimerCommandNode>);
VELKOR_REGISTER_OBJECT(TimerWatchNode, &CreateNodeInPool<TimerWatchNode>);
VELKOR_DECLARE_POOLED(ConditionRelayNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(FrameDelayNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(ThresholdNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(CounterConditionNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(CounterActionNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(TimerCommandNode, kScriptNodePool);
VELKOR_DECLARE_POOLED(TimerWatchNode, kScriptNodePool);

// ---- relays ----

void StartRelayNode::Start() { FireOn(wires_); }
void StartRelayNode::LoadProperties(PropertyReader& reader) { reader.GetWireCollection("pWireCollection", &wires_); }

void ConditionRelayNode::Start() { FireTrue(wires_); }
void ConditionRelayNode::Stop() { FireFalse(wires_); }
void ConditionRelayNode::LoadProperties(PropertyReader& reader) { reader.GetWireCollection("pWireCollection", &wires_); }

// ---- frame delay ----

void FrameDelayNode::LoadProperties(PropertyReader& reader) {
    reader.GetWireCollection("pWireCollection", &wires_);
    reader.GetInt("pFrameDelay", &delay_);
    uint32_t flags = 0;
    const bool hasFlags = reader.GetFlags("pFlags", &flags);
    // A missing pFlags counts as 2, unlimited use; a value other than 2 allows a single request.
    usage_ = !hasFlags || flags == 2 ? 2u : 0u;
}

void FrameDelayNode::Start() { Request(true); }
void FrameDelayNode::Stop() { Request(false); }

// Queues one start or stop for Update to deliver. A single-use node is spent here, even before a
// slot is found. A slot is free only when negative: one that has just fired stands at 0 and cannot
// be reused until a later update takes it to -1. If no slot is free, the request is lost.
void FrameDelayNode::Request(bool on) {
    if (usage_ == 1) return;
    if (usage_ == 0) usage_ = 1;
    if (delay_ == 0) {
        if (on) FireOn(wires_);
        else FireOff(wires_);
        return;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (pending_[i] >= 0) continue;
        pending_[i] = delay_;
        directions_[i] = on ? 1 : 0;
        break;
    }
    ScriptNode::Start();
}

int32_t FrameDelayNode::Update() {
    bool waiting = false;
    for (int i = 0; i < kSlots; ++i) {
        const int32_t v = pending_[i];
        // Free slots keep counting down below 0 and stay free (bounded, no wrap to "busy").
        pending_[i] = v > INT32_MIN ? v - 1 : v;
        // A delay of 3 is seen here as 3, 2, 1, so the wires fire on the third update.
        if (v == 1) {
            if (directions_[i]) FireOn(wires_);
            else FireOff(wires_);
        }
    }
    // Checked after the firing pass, so a request queued by a wire fired above can still keep the
    // node running.
    for (int i = 0; i < kSlots; ++i) waiting = waiting || pending_[i] > 0;
    if (!waiting) ScriptNode::Stop();
    return 1;
}

// ---- threshold ----

void ThresholdNode::LoadProperties(PropertyReader& reader) {
    loaded_ = false;
    count_ = 0;
    if (!reader.GetWireCollection("pWireCollection", &wires_)) return;
    // A short record fills only its own bytes; the rest keep the default's.
    uint32_t threshold = 0;
    if (!reader.GetFlags("pThreshold", &threshold)) return;
    threshold_ = int32_t(threshold);
    reader.GetFlags("pFlags", &flags_);
    loaded_ = true;
}

// A negative count_ marks a spent node. With a threshold of 3, two starts only count and the third
// fires; a threshold of 0 or less fires on the first start.
void ThresholdNode::Start() {
    if (!loaded_ || count_ < 0) return;
    if (count_ < INT32_MAX) ++count_;
    if (count_ >= threshold_) {
        FireOn(wires_);
        Stop();
    }
}

void ThresholdNode::Stop() {
    if (!loaded_) return;
    // This applies to a stop from outside as well: it clears a partial count, or retires the node
    // when flags_ is 0.
    count_ = flags_ != 0 ? 0 : -1;
}

// ---- counter condition ----

void CounterConditionNode::LoadProperties(PropertyReader& reader) {
    loaded_ = reader.GetCounter("pCounterIndex", &counter_) && reader.GetWireCollection("pWireCollection", &wires_) &&
              reader.GetEnum("pCondition", &condition_) && reader.GetInt("pValue", &value_);
    if (!loaded_) return;
    reader.GetFlags("pFlags", &flags_);
    once_.SetFromFlags(flags_);
}

bool CounterConditionNode::Evaluate() const {
    const int32_t now = counter_.Get();
    switch (condition_) {
    case 4: return now > value_;
    case 5: return now < value_;
    case 6: return now == value_;
    default: return false;
    }
}

// Tests the counter at once. Flag 4 reports a true result immediately and flag 8 a false one;
// without the matching flag the result is only remembered, and nothing fires until it changes.
// Flag 1 ends the watch after one report, so a report made here means the node never begins to
// run.
void CounterConditionNode::Start() {
    if (!loaded_ || !once_.Allow(IsRunning())) return;
    last_ = Evaluate();
    bool fired = false;
    if (last_ && (flags_ & 4u)) {
        FireOn(wires_);
        FireTrue(wires_);
        fired = true;
    } else if (!last_ && (flags_ & 8u)) {
        FireOff(wires_);
        FireFalse(wires_);
        fired = true;
    }
    if (fired && (flags_ & 1u)) return;
    ScriptNode::Start();
}

int32_t CounterConditionNode::Update() {
    const bool now = Evaluate();
    // Only the results at two successive checks are compared, so a counter that changes and
    // returns between them fires nothing.
    if (now != last_) {
        if (now) {
            FireOn(wires_);
            FireTrue(wires_);
        } else {
            FireOff(wires_);
            FireFalse(wires_);
        }
        if (flags_ & 1u) ScriptNode::Stop();
    }
    last_ = now;
    return kInterval;
}

void CounterConditionNode::Stop() {
    if (loaded_) ScriptNode::Stop();
}

// ---- counter action ----

void CounterActionNode::LoadProperties(PropertyReader& reader) {
    loaded_ = reader.GetWireCollection("pWireCollection", &wires_) && reader.GetCounter("pCounterIndex", &counter_);
    if (!loaded_) return;
    reader.GetInt("pValue", &value_);
    reader.GetEnum("pAction", &action_);
    uint32_t flags = 0;
    reader.GetFlags("pFlags", &flags);
    once_.SetFromFlags(flags);
}

void CounterActionNode::Start() {
    if (!loaded_ || !once_.Allow(IsRunning())) return;
    // Only the low 16 bits are kept: 70000 becomes 4464.
    const int16_t value = int16_t(uint16_t(uint32_t(value_)));
    switch (action_) {
    case 1: counter_.Set(value); break;
    case 2: counter_.Add(value); break;
    // Subtracts by adding the 16-bit negation: 5 becomes -5, while -32768 has no positive
    // counterpart and stays as it is.
    case 3: counter_.Add(int16_t(uint16_t(0u - uint16_t(value)))); break;
    default: break;
    }
}

void CounterActionNode::Stop() {
    if (IsRunning()) ScriptNode::Stop();
}

// ---- timer command ----

void TimerCommandNode::LoadProperties(PropertyReader& reader) {
    loaded_ = false;
    int32_t value = 0;
    uint32_t flags = 0;
    if (!reader.GetEnum("pCommand", &command_) || !reader.GetInt("pValue", &value) || !reader.GetFlags("pFlags", &flags))
        return;
    value_ = float(value);
    once_.SetFromFlags(flags);
    // Only commands 1 and 4 need a wire collection to load; the others do not read one.
    if ((command_ == 1 || command_ == 4) && !reader.GetWireCollection("pWireCollection", &wires_)) return;
    loaded_ = true;
}

void TimerCommandNode::Start() {
    if (!loaded_ || !once_.Allow(IsRunning())) return;
    MissionTimer* timer = Timer();
    if (!timer) return;
    switch (command_) {
    case 1:
        timer->SetCountingUp(true);
        timer->SetPaused(false);
        timer->SetVisible(true);
        break;
    case 2: timer->SetValue(timer->GetValue() + value_); break;
    case 3: timer->SetValue(timer->GetValue() - value_); break;
    case 4:
        timer->SetCountingUp(false);
        timer->SetPaused(false);
        timer->SetVisible(true);
        break;
    case 5:
        timer->SetPaused(true);
        // A value of 0 pauses the timer and leaves its reading alone.
        if (value_ != 0.0f) timer->SetValue(value_);
        break;
    case 6:
        timer->SetPaused(true);
        timer->SetVisible(false);
        timer->SetValue(0.0f);
        break;
    case 7:
        timer->SetStored(true);
        // The float's bit pattern is stored, not a converted integer, so a reading of 12.5 keeps
        // its fraction.
        if (auto* store = ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore))
            store->SetTimerWord(std::bit_cast<uint32_t>(timer->GetValue()));
        break;
    case 8:
        timer->SetStored(false);
        if (auto* store = ServiceTable::Get<MissionStateStore>(ServiceId::MissionStateStore)) store->RestoreTimer();
        break;
    default: break;
    }
}

// ---- timer watch ----

void TimerWatchNode::LoadProperties(PropertyReader& reader) {
    loaded_ = reader.GetWireCollection("pWireCollection", &wires_) && reader.GetInt("pValue", &value_);
    if (!loaded_) return;
    reader.GetFlags("pFlags", &flags_);
    once_.SetFromFlags(flags_);
}

void TimerWatchNode::Start() {
    if (!loaded_ || !once_.Allow(IsRunning())) return;
    MissionTimer* timer = Timer();
    previous_ = timer ? timer->GetValue() : 0.0f;
    ScriptNode::Start();
}

int32_t TimerWatchNode::Update() {
    MissionTimer* timer = Timer();
    if (!timer) return 1;
    const float now = timer->GetValue();
    const float v = float(value_);
    // Catches a crossing in either direction: with pValue 60, both 59.9 to 60.1 and 60.1 to 59.9
    // match. Both ends are inclusive, so a reading that rests on exactly 60 matches on each update
    // until the node stops.
    if (timer->IsVisible() && ((now >= v && previous_ <= v) || (now <= v && previous_ >= v))) {
        FireOn(wires_);
        if (flags_ & 1u) ScriptNode::Stop();
    }
    // Updated even while the timer is hidden, so a crossing made out of sight is not reported when
    // the timer is shown again.
    previous_ = now;
    return 1;
}

void TimerWatchNode::Stop() {
    if (loaded_) ScriptNode::Stop();
}
