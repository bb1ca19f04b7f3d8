#pragma once
// Small logic nodes that watch the clock, a vehicle, a distance, a button or an option, or pick
// one wire at random, and tell the script through their wires.
#include <cstdint>

#include "script/MissionSections.h"
#include "script/ScriptNode.h"

class InputChannelMap;
class MissionEntityTemplate;

// Fires FireOn every "pInterval" seconds of game time (strictly after), or once ("pFlags" bit 0).
class IntervalTimerNode : public ScriptNode {
public:
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool loaded_ = false;
    WireCollection wires_;
    bool once_ = false;
    float interval_ = 0.0f;
    float startTime_ = 0.0f;
    StartOnceMode startOnce_;
};

// Start picks one FireOn candidate, Stop one FireOff candidate, by the mission random word >> 4.
class RandomWireNode : public ScriptNode {
public:
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool Pick(bool on);
    WireCollection wires_;
    bool once_ = false;
    bool fired_ = false;
};

// Watches a vehicle actor ("pWatchOver" 1-7) every tick against "pValue".
class VehicleWatchNode : public ScriptNode {
public:
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    bool Evaluate() const;

private:
    MissionEntityTemplate* vehicle_ = nullptr;
    bool last_ = false;
    bool fireOnTrue_ = false;
    bool fireOnFalse_ = false;
    int32_t kind_ = -1;
    float value_ = 0.0f;
    bool loaded_ = false;
    WireCollection wires_;
    bool once_ = false;
    StartOnceMode startOnce_;
};

// Watches the distance of two actors against "pThreshold" ("pCheckType" 1 near, 2 far).
class ActorProximityNode : public ScriptNode {
public:
    static constexpr uint32_t kUnloaded = 3;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    uint32_t State() const { return state_; }

private:
    bool Within() const;
    bool Holds() const;

    MissionEntityTemplate* first_ = nullptr;
    MissionEntityTemplate* second_ = nullptr;
    WireCollection wires_;
    int32_t check_ = -1;
    float threshold_ = 0.0f;
    uint32_t flags_ = 0;
    bool startedBefore_ = false;
    uint32_t state_ = kUnloaded;
    uint32_t lastState_ = kUnloaded;
};

// Fires FireOn when the script button (game action 33) goes down, then stops.
class ButtonPressNode : public ScriptNode {
public:
    static constexpr int kAction = 33;
    ~ButtonPressNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    WireCollection wires_;
    StartOnceMode startOnce_;
    InputChannelMap* map_ = nullptr;
    bool wasDown_ = true;
};

// Start answers a game-option question ("pQuery" 1-9) with FireOn or FireOff.
class OptionQueryNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    WireCollection wires_;
    int32_t query_ = -1;
};
