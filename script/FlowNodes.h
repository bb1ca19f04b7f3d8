#pragma once
// The plumbing of a mission script: nodes that relay a start or a stop, delay it, count it, test
// or change a mission counter, and drive or watch the mission timer (SF 121). None of them draws.
// Node classes of the other node families register their codes with their own files; until then
// those codes make no node.
#include <cstdint>

#include "script/MissionSections.h"
#include "script/ScriptNode.h"

// Start fires FireOn; the node never runs.
class StartRelayNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    WireCollection wires_;
};

// Start fires FireTrue, Stop FireFalse; the node never runs.
class ConditionRelayNode : public ScriptNode {
public:
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    WireCollection wires_;
};

// Passes each start (FireOn) and stop (FireOff) on "pFrameDelay" updates later; five requests
// at once, further ones dropped. Delay 0 fires inside the call.
class FrameDelayNode : public ScriptNode {
public:
    static constexpr int kSlots = 5;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    void Request(bool on);

    WireCollection wires_;
    int32_t delay_ = 0;
    int32_t pending_[kSlots] = {-1, -1, -1, -1, -1};
    uint8_t directions_[kSlots] = {};
    // 2: any number of requests; 0: the first one only, then 1 (ignoring all).
    uint32_t usage_ = 2;
};

// Fires FireOn on the "pThreshold"-th start, then counts again ("pFlags" not 0) or ignores every
// later start. Never runs.
class ThresholdNode : public ScriptNode {
public:
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool loaded_ = false;
    WireCollection wires_;
    int32_t threshold_ = 0;
    int32_t count_ = 0;
    uint32_t flags_ = 0;
};

// Watches a mission counter every 10 ticks against "pValue" ("pCondition" 4 greater, 5 less,
// 6 equal) and fires On+True or Off+False when the result changes.
class CounterConditionNode : public ScriptNode {
public:
    static constexpr int32_t kInterval = 10;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool Evaluate() const;

    bool loaded_ = false;
    CounterRef counter_;
    WireCollection wires_;
    uint32_t condition_ = 0;
    int32_t value_ = 0;
    uint32_t flags_ = 0;
    StartOnceMode once_;
    bool last_ = false;
};

// Start sets ("pAction" 1), adds (2) or subtracts (3) "pValue" on a mission counter. Never runs.
class CounterActionNode : public ScriptNode {
public:
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool loaded_ = false;
    WireCollection wires_;
    CounterRef counter_;
    int32_t value_ = 0;
    uint32_t action_ = 1;
    StartOnceMode once_;
};

// Start applies "pCommand" (1-8) to the mission timer with "pValue" seconds. Never runs.
class TimerCommandNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool loaded_ = false;
    uint32_t command_ = 0;
    float value_ = 0.0f;
    StartOnceMode once_;
    WireCollection wires_;
};

// Fires FireOn each update whose timer reading reaches or passes "pValue" seconds while the timer
// is shown.
class TimerWatchNode : public ScriptNode {
public:
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool loaded_ = false;
    WireCollection wires_;
    int32_t value_ = 0;
    uint32_t flags_ = 0;
    StartOnceMode once_;
    float previous_ = 0.0f;
};
