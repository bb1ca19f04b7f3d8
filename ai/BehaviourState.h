#pragma once
// The AI of one character: up to four priority groups of up to four weighted behaviours. Each
// update the first group in which some behaviour proposes something is blended (steering and
// turn times the slot weight) into one move command for the behaviour manager. States are built
// ahead by the personality loader (ObjectFactory BehaviourState), lent to a character by the
// manager (Attach) and given back (StopAll). Main thread only.
#include <cstdint>

#include "core/RootObject.h"
#include "core/Vec4.h"

class Behaviour;
class BehaviourState;
class Character;
class CBehaviourManager;
class WaypointPath;
struct AcpEntry;
struct RoadLane;

// Update's result codes.
enum BehaviourResult : int32_t {
    kProposeNothing = 0,
    kProposeMove = 1,      // steering, turn and mode taken; the interval shrinks
    kProposeSteer = 2,     // steering and turn taken, mode ignored; the interval shrinks
    kProposeRestart = 3,   // taken; the slot's elapsed count restarts
    kVehicleReaction = 4,
    kPlayerVehicleReport = 6,
    kBusy = 7,
};

// The interface of every behaviour. Update is called with action 0, turn 0, steering 0 and mode
// 1 in place; a behaviour writes only what it proposes.
class Behaviour : public RootObject {
public:
    ~Behaviour() override = default;
    virtual void Init(const AcpEntry* entry, BehaviourState* state) = 0;
    virtual void Start(Character* character) = 0;
    virtual void Stop() = 0;
    virtual int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) = 0;
    virtual void Prepare() {}
    virtual void SetTargetPoint(const Vec4& point) { (void)point; }
    virtual void ClearTarget() {}
    virtual void SetPath(WaypointPath* path, float speed, uint8_t releaseAtEnd) {
        (void)path, (void)speed, (void)releaseAtEnd;
    }
    virtual void SetLane(const RoadLane* lane) { (void)lane; }
    virtual float GetValue() { return 0.0f; }
};

struct BehaviourSlot {
    float weight = 0.0f;
    float interval = 0.0f;
    float elapsed = 0.0f;
    float maxInterval = 0.0f;
    float minInterval = 0.0f;
    float step = 0.0f;
    Behaviour* behaviour = nullptr;  // owned
    float baseWeight = 0.0f;
    uint32_t type = 0;

    // Interval 60, elapsed 120, maximum 60, minimum 1, step 60; all 0 for types 4, 5, 6 and 9.
    void ResetTiming();
};

struct WaypointTarget {
    Behaviour* behaviour = nullptr;
    Character* object = nullptr;
    uint8_t usePoint = 0;
    Vec4 point{0.0f, 0.0f, 0.0f, 0.0f};
};

class BehaviourState : public RootObject {
public:
    static constexpr int32_t kGroups = 4;
    static constexpr int32_t kSlotsPerGroup = 4;
    static constexpr int32_t kWaypointTargets = 4;
    static constexpr float kAttachedCosine = 0.7f;
    static constexpr float kAlertedCosine = -1.0f;
    static constexpr int32_t kVehicleCooldown = 120;
    static constexpr int32_t kHoldAction = 2;

    BehaviourState() = default;
    // Destroys every behaviour pool-aware.
    ~BehaviourState() override;

    // Creates the behaviour of a type code (null for types that name none) and records it as the
    // go-to, path-follow, attack or next waypoint target's behaviour.
    Behaviour* CreateBehaviour(uint32_t type);
    // Appends a slot to group g (false when full or g is past the last group).
    bool AddSlot(int32_t group, const BehaviourSlot& slot);
    void SetGroupCount(int32_t n) { groupCount_ = n; }

    void Attach(Character* character, void* sink);
    void StopAll();
    void ResetTargets();
    void SetTarget(Character* target);
    void SetSecondaryTarget(Character* target) { secondary_ = target; }
    void SetTargetPoint(const Vec4& point);
    // Clamped to the personality's waypoint targets.
    void SetWaypoints(const Vec4* points, int32_t count);
    void ClearWaypoints(int32_t count);
    void SetPath(WaypointPath* path, float speed, uint8_t flag);
    void SetLane(const RoadLane* lane);
    float GetValue();
    void SetRun(uint8_t flag) { run_ = flag; }
    void SetReaction(int32_t mode, void* object);
    void Update();

    // ---- Fields ----
    uint8_t provocable = 0;
    float viewCosine = kAttachedCosine;

    Character* GetCharacter() const { return character_; }
    Character* Target() const { return target_; }
    Character* Secondary() const { return secondary_; }
    bool HasPoint() const { return hasPoint_ != 0; }
    const Vec4& TargetPoint() const { return point_; }
    uint8_t Run() const { return run_; }
    uint8_t Interrupted() const { return interrupted_; }
    int32_t Cooldown() const { return cooldown_; }
    int32_t ReactionMode() const { return reactionMode_; }
    void* ReactionObject() const { return reactionObject_; }
    void* Sink() const { return sink_; }
    int32_t GroupCount() const { return groupCount_; }
    int32_t SlotCount(int32_t g) const { return slotCounts_[g]; }
    BehaviourSlot& Slot(int32_t g, int32_t i) { return slots_[g][i]; }
    int32_t WaypointCount() const { return waypointCount_; }
    const WaypointTarget& Waypoint(int32_t i) const { return waypoints_[i]; }
    Behaviour* PathFollow() const { return pathFollow_; }
    Behaviour* GoTo() const { return goTo_; }
    Behaviour* Attack() const { return attack_; }

private:
    void ReportReactionObject();
    template <class F>
    void ForEachSlot(F f) {
        for (int32_t g = 0; g < groupCount_; ++g)
            for (int32_t i = 0; i < slotCounts_[g]; ++i) f(slots_[g][i]);
    }

    BehaviourSlot slots_[kGroups][kSlotsPerGroup];
    int32_t slotCounts_[kGroups] = {};
    int32_t groupCount_ = 0;
    Character* character_ = nullptr;
    int32_t waypointCount_ = 0;
    WaypointTarget waypoints_[kWaypointTargets];
    Behaviour* pathFollow_ = nullptr;
    Behaviour* goTo_ = nullptr;
    Behaviour* attack_ = nullptr;
    Character* target_ = nullptr;
    Character* secondary_ = nullptr;
    uint8_t hasPoint_ = 0;
    Vec4 point_{0.0f, 0.0f, 0.0f, 0.0f};
    void* sink_ = nullptr;
    int32_t cooldown_ = 0;
    uint8_t run_ = 0;
    uint8_t interrupted_ = 0;
    int32_t reactionMode_ = 0;
    void* reactionObject_ = nullptr;
    int32_t reactionDone_ = 0;
};
