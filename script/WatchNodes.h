#pragma once
// Condition nodes that watch one mission actor: inside an area, an object's state, a
// character's state, an impact, the player pressing the action button at a switch. A change of
// the watched condition fires FireOn + FireTrue (true) or FireOff + FireFalse (false).
#include <cstdint>

#include "script/MissionSections.h"
#include "script/ScriptNode.h"
#include "script/ScriptNodePorts.h"

class InputChannelMap;
class MissionEntityTemplate;

// Whether "pActor" is inside the zone of "pArea" (both ActorTable indices).
class ActorAreaNode : public ScriptNode {
public:
    static constexpr uint32_t kUnloaded = 3;
    static constexpr int32_t kMaxCooldown = 120;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    uint32_t State() const { return state_; }
    int32_t Cooldown() const { return cooldown_; }

private:
    bool Inside();

    MissionEntityTemplate* area_ = nullptr;
    MissionEntityTemplate* actor_ = nullptr;
    WireCollection wires_;
    uint32_t flags_ = 0;
    StartOnceMode startOnce_;
    uint32_t state_ = kUnloaded;
    int32_t cooldown_ = 0;
};

// "pWatchOver" 1: the clip pickup is collected; 2: the animated prop is on.
class ObjectWatchNode : public ScriptNode {
public:
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool Evaluate() const;

    bool loaded_ = false;
    WireCollection wires_;
    MissionEntityTemplate* object_ = nullptr;
    int32_t kind_ = 0;
    uint32_t flags_ = 0;
    StartOnceMode startOnce_;
    bool last_ = false;
};

// "pWatchOver" 1-12 of a character: health, pursuit ratings, lock, weapon, seat, speed, animation.
class CharacterWatchNode : public ScriptNode {
public:
    int32_t Update() override;
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    bool Evaluate() const;
    bool SameVehicle() const;

    WireCollection wires_;
    int32_t kind_ = 0;
    MissionEntityTemplate* character_ = nullptr;
    MissionEntityTemplate* object_ = nullptr;
    float value_ = 1.0f;
    uint32_t flags_ = 0;
    StartOnceMode startOnce_;
    bool last_ = false;
    bool evaluatingAtStart_ = false;
};

// FireOn when "pActor" takes an impact above "pImpactForce" (from "pSecondActor" when given).
class ImpactWatchNode : public ScriptNode, public ScriptImpactListener {
public:
    ~ImpactWatchNode() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;
    int64_t WatchedId() override;
    void OnImpact(int64_t otherId, float force) override;

private:
    bool loaded_ = false;
    bool listening_ = false;
    WireCollection wires_;
    MissionEntityTemplate* actor_ = nullptr;
    MissionEntityTemplate* second_ = nullptr;
    float force_ = 0.0f;
    uint32_t flags_ = 0;
    StartOnceMode startOnce_;
};

// FireOn when the player presses the action button (game action 32) in front of "pSwitch".
class SwitchPressNode : public ScriptNode {
public:
    static constexpr int kAction = 32;
    static constexpr float kMaxAngle = 0.523f;
    ~SwitchPressNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    void Press();

    WireCollection wires_;
    MissionEntityTemplate* switch_ = nullptr;
    StartOnceMode startOnce_;
    uint8_t held_ = 0;
    InputChannelMap* map_ = nullptr;
};

// The id an actor's body query reports (its body's address), 0 without one.
int64_t ActorImpactId(MissionEntityTemplate* actor);
