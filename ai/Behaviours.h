/*
 * A personality is put together from small movement and combat classes that share one life cycle:
 * Init supplies the configuration entry and the BehaviourState, Start binds a character, Update
 * proposes an action, turn, steering and move mode through its out pointers, and Stop lets the
 * character go. Goals such as a point, a path or a lane arrive through separate setters and are
 * kept for a later Update. Characters and paths are held by raw pointer and belong to others,
 * while AttackBehaviour owns its weapon control and task. The two target providers stand outside
 * this cycle: Init gives them a ProviderObject and Compute answers on demand.
 */
#pragma once
// The behaviour classes a personality is built from (ObjectFactory 104-114) and the two target
// providers (115, 116). Goal behaviours (GoalBehaviours.cpp) give a character somewhere to go,
// shaping behaviours (ShapingBehaviours.cpp) bend its movement, threat behaviours
// (ThreatBehaviours.cpp) make it fight, dodge or flee. Each reads the current-character block of
// the behaviour manager (position P, forward F, speed s) and asks the BehaviourWorld for the rest.
#include <cstdint>

#include "ai/BehaviourState.h"
#include "ai/BehaviourWorld.h"
#include "core/RootObject.h"
#include "core/Vec4.h"

struct RoadLane;
class RoadNet;
class WaypointPath;
struct DangerEntry;

// Wraps a heading difference into [-pi, pi] by one turn.
float WrapHeading(float a);

// Binding and goal are independent: Stop drops the character but keeps the target, and ClearTarget
// drops the target but keeps the character.
class GoToPointBehaviour : public Behaviour {
public:
    static constexpr float kTurnGain = 120.0f;
    static constexpr float kFacingTolerance = 0.01f;
    // Also the starting value of slowRadius_ and arriveRadius_, so the two radii coincide until
    // they are set apart.
    static constexpr float kInnerRadius = 0.01f;
    void Init(const AcpEntry* entry, BehaviourState* state) override;
    void Start(Character* character) override;
    void Stop() override { character_ = nullptr; }
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;
    void SetTargetPoint(const Vec4& point) override;
    void ClearTarget() override { hasTarget_ = 0; }
    bool HasTarget() const { return hasTarget_ != 0; }

private:
    BehaviourState* state_ = nullptr;
    Character* character_ = nullptr;
    Vec4 target_{0.0f, 0.0f, 0.0f, 1.0f};
    float slowRadius_ = kInnerRadius;
    float arriveRadius_ = kInnerRadius;
    // Needs its own flag because the origin is a valid target. ClearTarget lowers it and leaves
    // the old coordinates in target_, so target_ means something only while this is set.
    uint8_t hasTarget_ = 0;
    uint8_t run_ = 0;
};

// Holds a complete GoToPointBehaviour by value, with a character and target flag of its own.
// ClearTarget here lowers active_ alone, so inner_.HasTarget() may still be true afterwards; ask
// Active() about this behaviour.
class WaypointBehaviour : public Behaviour {
public:
    static constexpr float kReachedDistance = 0.1f;
    // In radians, about 1.7 degrees.
    static constexpr float kHeadingTolerance = 0.03f;
    static constexpr float kWalkSpeed = 100.0f;
    static constexpr float kAcceleration = 32.0f;
    ~WaypointBehaviour() override;
    void Init(const AcpEntry* entry, BehaviourState* state) override;
    void Start(Character* character) override;
    void Stop() override;
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;
    void SetTargetPoint(const Vec4& point) override;
    void ClearTarget() override { active_ = 0; }
    bool Active() const { return active_ != 0; }

private:
    GoToPointBehaviour inner_;
    Character* character_ = nullptr;
    BehaviourState* state_ = nullptr;
    uint8_t facingDone_ = 0;
    uint8_t arrived_ = 0;
    float heading_ = 0.0f;
    Vec4 target_{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t active_ = 0;
};

// Two kinds of route are possible, a WaypointPath or a RoadLane, each with its own pointer and
// setter. Stop clears neither, so a route outlasts the character binding.
class FollowPathBehaviour : public Behaviour {
public:
    static constexpr float kStartSpeed = 2.0f;
    static constexpr float kLaneSpeed = 2.0f;
    static constexpr float kAcceleration = 32.0f;
    static constexpr float kWalkLookAhead = 0.65f;
    static constexpr float kSteerGain = 120.0f;
    void Init(const AcpEntry* entry, BehaviourState* state) override;
    void Start(Character* character) override;
    void Stop() override { character_ = nullptr; }
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;
    void SetPath(WaypointPath* path, float speed, uint8_t releaseAtEnd) override;
    void SetLane(const RoadLane* lane) override;
    // Gives out t_ through the general getter of Behaviour, so a caller needs no knowledge of this
    // class to read the progress value.
    float GetValue() override { return t_; }

    int32_t Direction() const { return direction_; }
    bool Finished() const { return finished_ != 0; }
    bool Tracking() const { return tracking_ != 0; }
    float WaitCountdown() const { return wait_; }
    const RoadLane* Lane() const { return lane_; }
    WaypointPath* Path() const { return path_; }
    // The end (0 or 1) by which the current lane was entered.
    float EntryParameter() const { return entry_; }

private:
    struct Segment;
    bool PauseCheck(float totalLength);
    void SwitchLane(const RoadNet& net, int32_t end, const Vec4& p);
    void LimitRequests();

    int32_t direction_ = 1;
    const RoadLane* lane_ = nullptr;
    // Borrowed from the pool of CBehaviourManager, which rebuilds a returned path for the next
    // character. The pointer must therefore be replaced or nulled through SetPath when the path
    // goes back.
    WaypointPath* path_ = nullptr;
    // A squared distance, comparable with LengthSquared without a root: the default 1 means one
    // unit, while 4 would mean two.
    float arriveSq_ = 1.0f;
    float speed_ = kStartSpeed;
    uint8_t releaseAtEnd_ = 0, endSignal_ = 0, endReaction_ = 0, endStance_ = 0, pingPong_ = 0, run_ = 0;
    uint8_t laneWander_ = 0;
    BehaviourState* state_ = nullptr;
    Character* character_ = nullptr;
    int32_t steerMode_ = 0;
    int32_t settle_ = 0;
    uint8_t tracking_ = 1;
    float t_ = 0.0f;
    float entry_ = 0.0f;
    uint8_t finished_ = 0;
    uint8_t pauses_ = 0;
    float lastPause_ = 0.0f;
    float pauseSpacing_ = 0.0f, endWait_ = 0.0f, pauseTime_ = 0.0f;
    float wait_ = 0.0f;
};

// Combines two sources: copied static obstacles, refreshed by Scan, and probes that go through a
// queue. Probe answers are polled by request id and so can arrive in a later update than the one
// that asked, which is why requests, results and a heading are members and not locals.
class ObstacleAvoidBehaviour : public Behaviour {
public:
    static constexpr int32_t kObstacles = 64;
    static constexpr float kScanRadius = 8.0f;
    static constexpr float kMaxRadius = 1.0f;
    static constexpr int32_t kRescanUpdates = 240;
    // Half of kScanRadius: a character 4 units from the scan centre still has 8 - 4 = 4 units of
    // scanned ground ahead of it.
    static constexpr float kRescanDistance = 4.0f;
    static constexpr float kProbeDrop = 0.65f;
    static constexpr float kProbeForward = 0.2f;
    static constexpr float kAheadExtra = 0.6f, kSideLength = 0.75f, kMaxSideLength = 1.4f;
    // 383 is 0x17F: bits 0 to 6 and bit 8 are set, bit 7 is not. AttackBehaviour's kSidestepMask
    // has the same value.
    static constexpr uint16_t kProbeMask = 383;
    static constexpr int32_t kProbes = 3;
    void Init(const AcpEntry* entry, BehaviourState* state) override;
    void Start(Character* character) override;
    void Stop() override;
    void Prepare() override;
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;

    int32_t ObstacleCount() const { return obstacleCount_; }
    int32_t UpdatesSinceScan() const { return sinceScan_; }
    int32_t RequestId() const { return requestId_; }
    // The index is not checked; it must lie in 0 to kProbes - 1.
    const AiProbeRequest& Probe(int32_t i) const { return probes_[i]; }
    // The avoidance vector of one obstacle against a look-ahead of length L, or false.
    static bool ObstacleInWay(const StaticObstacle& o, const Vec4& p, const Vec4& f, float length, Vec4* avoid);
    // The response to a mask of blocked probes.
    static Vec4 ProbeResponse(int32_t mask, bool run, const Vec4& heading, const Vec4& forward, const Vec4 normals[3]);

private:
    void Reset();
    void Scan(const Vec4& p);

    BehaviourState* state_ = nullptr;
    Character* character_ = nullptr;
    uint8_t stored_ = 0;
    Vec4 storedSteering_{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t sinceScan_ = 0;
    // -1 is also what BehaviourWorld::SubmitProbes returns on refusal, so a refused request and no
    // request look the same here.
    int32_t requestId_ = -1;
    AiProbeRequest probes_[kProbes];
    AiProbeResult results_[kProbes];
    Vec4 savedHeading_{0.0f, 0.0f, 0.0f, 0.0f};
    // Fixed storage inside the object: a scan needs no allocation, but it can keep no more than
    // kObstacles entries.
    StaticObstacle obstacles_[kObstacles];
    int32_t obstacleCount_ = 0;
    Vec4 scanPosition_{0.0f, 0.0f, 0.0f, 1.0f};
};

// Init ignores both arguments and resets the character alone, so the counters and offsets keep
// their values through it.
class WanderBehaviour : public Behaviour {
public:
    void Init(const AcpEntry*, BehaviourState*) override { character_ = nullptr; }
    void Start(Character* character) override;
    void Stop() override { character_ = nullptr; }
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;
    int32_t PhaseLength() const { return phase_; }
    int32_t MoveCounter() const { return moveCounter_; }
    // r mod 720; under 64 gives 120.
    static int32_t PhaseFromWord(uint32_t r);

private:
    Character* character_ = nullptr;
    float lateral_ = 0.0f, vertical_ = 0.0f;
    // 120 is also what PhaseFromWord puts in place of a short phase, so its results run from 64 to
    // 719. A word of 800 leaves 80 and stays 80; 1500 leaves 60 and becomes 120.
    int32_t restCounter_ = 0, moveCounter_ = 1, phase_ = 120;
};

// A behaviour that only remembers the character it runs on.
class CharacterBoundBehaviour : public Behaviour {
public:
    // The entry and state are discarded, so a derived class has nothing configurable and no
    // BehaviourState pointer unless it overrides Init.
    void Init(const AcpEntry*, BehaviourState*) override { character_ = nullptr; }
    void Start(Character* character) override { character_ = character; }
    void Stop() override { character_ = nullptr; }

protected:
    Character* character_ = nullptr;
};

// Adds no field, so nothing but the character carries over from one Update to the next.
class CohesionBehaviour : public CharacterBoundBehaviour {
public:
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;
};

// Like CohesionBehaviour it has no memory of its own. BehaviourWorld::ControlState can exempt a
// character from it.
class SeparationBehaviour : public CharacterBoundBehaviour {
public:
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;
};

class IdleBehaviour : public CharacterBoundBehaviour {
public:
    // Leaves all four outputs unwritten, so a caller must not read them after kProposeNothing.
    int32_t Update(int32_t*, float*, Vec4*, int32_t*) override { return kProposeNothing; }
};

// Owns two objects through raw pointers, so an instance must not be copied: both copies would hold
// the same control and task. BehaviourWorld::BindWeaponControl ties these to the character, or
// stops them when given a null character.
class AttackBehaviour : public Behaviour {
public:
    static constexpr int32_t kCoverHold = 267;
    static constexpr int32_t kVoiceB = 615, kVoiceA = 342;
    static constexpr int32_t kHoldUpdates = 320;
    static constexpr int32_t kHoldAction = 172;
    // 6.1 squared; HoldCheck takes its distance squared as well.
    static constexpr float kHoldRangeSq = 37.21f;
    // 20 squared.
    static constexpr float kStandRangeSq = 400.0f;
    // kLowHeat equals the threshold in CBehaviourManager::RunTargets, below which a category 1
    // character passes over a category 0 one. Keep the two in step, or targeting and firing will
    // disagree about what counts as no heat.
    static constexpr float kLowHeat = 0.00001f, kFireHeat = 0.25f;
    static constexpr float kSidestepLift = 0.45f, kSidestepProbe = 6.0f, kSidestepRoom = 2.0f;
    static constexpr uint16_t kSidestepMask = 383;
    ~AttackBehaviour() override;
    void Init(const AcpEntry* entry, BehaviourState* state) override;
    void Start(Character* character) override;
    void Stop() override;
    void SetTargetPoint(const Vec4& point) override;
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;

    // Police at low heat: whether firing is allowed (may hold the target).
    bool HoldCheck(float distanceSq, float heat, Character* target);
    // Categories cannot be compared directly with the result of BehaviourWorld::TraceShot, which
    // is shifted: category 3 comes back as 2, category 0 as 12, and -1 means nothing was hit.
    bool LineOfFireClear(const Vec4& p, const Vec4& f, int32_t category);
    int32_t ChooseSidestep(bool flag);
    int32_t ShotCountdown() const { return shotCountdown_; }
    int32_t HoldCounter() const { return holdCounter_; }
    float BurstTimer() const { return burst_; }
    float PauseTimer() const { return pause_; }
    // Updates one shot takes at the rate (rounds per minute); 0 for a rate of 0.
    static int32_t ShotUpdates(int32_t fireRate);

private:
    Character* character_ = nullptr;
    RootObject* weaponControl_ = nullptr;  // owned
    RootObject* task_ = nullptr;           // owned
    int32_t weaponType_ = -1;
    int32_t shotCountdown_ = 0;
    uint8_t takeCover_ = 0, sidestep_ = 0, secondSidestep_ = 0, reloadStance_ = 0, pauseStance_ = 0, provocable_ = 0;
    int32_t voiceA_ = 0, voiceB_ = 0;
    float burst_ = 0.0f, pause_ = 0.0f;
    float burstTime_ = 1.5f, pauseTime_ = 1.0f;
    int32_t cover_ = 0;
    float lastHealth_ = 0.0f;
    int32_t holdCounter_ = 0;
    BehaviourState* state_ = nullptr;
    // Being a member, it keeps one address for the life of the behaviour, so the pointer given to
    // BehaviourWorld::SetTargetingHint does not refer to a finished call's stack.
    AiAimHint hint_;
};

class DodgeVehicleBehaviour : public Behaviour {
public:
    static constexpr int32_t kDangers = 32;
    // CBehaviourManager::QueryDanger takes a radius and a minimum speed, and both of its tests are
    // strict: with these values a collider exactly 12 units away, or moving at exactly 1, is left
    // out.
    static constexpr float kRadius = 12.0f, kMinSpeed = 1.0f, kHorizon = 30.0f, kMissDistance = 3.0f;
    static constexpr float kNearMissSpeed = 15.0f;
    static constexpr int32_t kDodgeUpdates = 32;
    void Init(const AcpEntry* entry, BehaviourState* state) override;
    void Start(Character* character) override;
    void Stop() override { character_ = nullptr; }
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;
    int32_t Countdown() const { return countdown_; }
    float DodgeSpeed() const { return speed_; }

private:
    Character* character_ = nullptr;
    // Starts at -1, which differs from a countdown that has run down to 0.
    int32_t countdown_ = -1;
    Vec4 direction_{0.0f, 0.0f, 0.0f, 0.0f};
    float speed_ = 0.0f;
    BehaviourState* state_ = nullptr;
};

class FleeBehaviour : public Behaviour {
public:
    static constexpr float kSpeedLimit = 5.0f, kAcceleration = 64.0f, kFleeSpeed = 32.0f;
    // 20 squared, for comparison with a squared distance.
    static constexpr float kAlarmRangeSq = 400.0f;
    void Init(const AcpEntry* entry, BehaviourState* state) override;
    void Start(Character* character) override;
    void Stop() override { character_ = nullptr; }
    int32_t Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) override;
    bool Fleeing() const { return fleeing_ != 0; }
    const Vec4& Remembered() const { return remembered_; }

private:
    Character* character_ = nullptr;
    uint8_t fleeing_ = 0;
    uint8_t reportOnly_ = 0;
    BehaviourState* state_ = nullptr;
    // Starts with w = 0, unlike the stored points elsewhere, which have w = 1. A four-component
    // distance between the two kinds would come out too large.
    Vec4 remembered_{0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t voiced_ = 0;
};

// A target provider: a point and a heading for scripted use.
class TargetProvider : public RootObject {
public:
    virtual bool Compute(Vec4* point, float* heading) = 0;
};

// Something with a position, heading and transform for the providers.
class ProviderObject {
public:
    // An interface of four queries, so that the providers need not know what kind of object they
    // follow.
    virtual ~ProviderObject() = default;
    virtual Vec4 Position() = 0;
    virtual float Heading() = 0;
    virtual Vec4 Forward() = 0;
    // The object's transform applied to a point (w = 1).
    virtual Vec4 Transform(const Vec4& local) = 0;
};

// Init must come before Compute, since object_ starts null. No destructor is declared and the
// pointer is raw, so the object is not released here and has to outlive the helper.
class OffsetTargetHelper : public TargetProvider {
public:
    void Init(ProviderObject* object, const Vec4& offset);
    bool Compute(Vec4* point, float* heading) override;

private:
    ProviderObject* object_ = nullptr;
    // w = 1 makes this a point, so the object's translation applies to it as well as its rotation.
    // With w = 0 the offset would only be turned and would end up near the world origin.
    Vec4 offset_{0.0f, 0.0f, 0.0f, 1.0f};
};

class PlayerApproachHelper : public TargetProvider {
public:
    static constexpr float kTriggerRange = 20.0f;
    void Init(ProviderObject* object);
    bool Compute(Vec4* point, float* heading) override;
    bool Triggered() const { return triggered_ != 0; }

private:
    ProviderObject* object_ = nullptr;
    // Kept between Compute calls, so one helper serves one approach at a time; a second object
    // needs its own helper.
    uint8_t triggered_ = 0;
};
