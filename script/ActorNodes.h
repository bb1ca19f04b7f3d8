#pragma once
// Nodes that act on mission actors: switch one on or off, run it along its path, play its
// animation, operate a vehicle or object, change a character, make a character look at another.
#include <cstdint>

#include "script/MissionSections.h"
#include "script/ScriptNode.h"

class MissionEntityTemplate;
class RootObject;

// Start activates ("pActivity" 1) or deactivates "pActor"; once unless "pFlags" bit 1. Never runs.
class ActorActivityNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    MissionEntityTemplate* actor_ = nullptr;
    bool activate_ = true;
    // 0 never acts (a property missing), 1 any number of starts, 2 one start, 3 used up.
    uint32_t use_ = 0;
};

// Runs "pPath" while running; FireOn when it finishes, FireOff when it fails.
class PathRunNode : public ScriptNode {
public:
    ~PathRunNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    WireCollection wires_;
    MissionEntityTemplate* path_ = nullptr;
};

// Plays the actor's animated prop; stops (FireOn) when the phase reaches its end.
class PlaybackNode : public ScriptNode {
public:
    static constexpr uint32_t kLoop = 1u << 16;
    static constexpr uint32_t kReverse = 1u << 17;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    WireCollection wires_;
    MissionEntityTemplate* actor_ = nullptr;
    uint32_t activity_ = 1;
    uint32_t flags_ = 0;
    float speed_ = 1.0f;
    StartOnceMode startOnce_;
};

// Applies "pActivity" 3-22 to "pObject" (switches, vehicle operations, tyres, traffic hints).
class ObjectActivityNode : public ScriptNode {
public:
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    void Apply();
    void BurstTyres();

    MissionEntityTemplate* object_ = nullptr;
    int32_t activity_ = 0;
    uint32_t tyres_ = 0;
    uint32_t flags_ = 0;
    bool loaded_ = false;
    bool done_ = false;
};

// Applies "pProperty" 1-24 to "pCharacter" (health, pursuit, equipment, animation, exits...).
class CharacterPropertyNode : public ScriptNode {
public:
    static constexpr int32_t kAnimationBase = 194;
    static constexpr int32_t kMaxPadRecordings = 32;
    ~CharacterPropertyNode() override;
    void Start() override;
    void LoadProperties(PropertyReader& reader) override;

    // Equipment slot of a role (1-8: 0-7, 9: 8, 10: 12), -1 for none.
    static int32_t SlotOfRole(int32_t role);
    // The exit value for a control state kind and drive mode; -1 asks for no exit.
    static int32_t ExitValue(int32_t stateKind, int32_t driveMode);

private:
    void MoveToTarget();
    void RequestExit();

    MissionEntityTemplate* character_ = nullptr;
    int32_t role_ = 0;
    int32_t property_ = 0;
    int32_t weapon_ = 0;
    float value_ = 0.0f;
    // Property 9's clip count: the whole part of value_, 1 for a negative value.
    int32_t count_ = 0;
    int32_t personality_ = 0;
    uint32_t flags_ = 1;
    StartOnceMode startOnce_;
    // Made at load; handed to the character once, given back when the node goes.
    RootObject* padPlayer_ = nullptr;
    bool padHandedOver_ = false;
    int32_t animation_ = -1;
    MissionEntityTemplate* target_ = nullptr;
};

// While running, "pCharacter" looks at "pInterest" every tick.
class LookAtNode : public ScriptNode {
public:
    ~LookAtNode() override;
    int32_t Update() override;
    void Start() override;
    void Stop() override;
    void LoadProperties(PropertyReader& reader) override;

private:
    MissionEntityTemplate* character_ = nullptr;
    MissionEntityTemplate* interest_ = nullptr;
};
