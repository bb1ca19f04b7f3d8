#pragma once
// What the behaviour manager and the behaviours ask of everything around them: the characters
// (queries and commands, keyed by the character pointer and never dereferenced here), the
// pedestrian population's range query and probe queue, the static obstacles of the world, the
// moving colliders, the physics ray, the line of fire, the pursuit system, the voices, the
// session's player and the mission entities' listeners. LiveBehaviourWorld answers it from the
// running game; tests script their own. Main thread only.
#include <cstdint>

#include "characters/CharacterActionInterface.h"
#include "core/Vec4.h"

class Character;
class RootObject;
class RoadNet;
struct RoadLane;

// The character's current target report.
struct AiTargetInfo {
    uint8_t valid = 0;
    Character* target = nullptr;
    Vec4 point{0.0f, 0.0f, 0.0f, 1.0f};
};

// The character's current weapon.
struct AiWeaponInfo {
    bool present = false;
    uint32_t roundsInClip = 0;
    int32_t typeId = 0;
    int32_t fireRate = 0;  // rounds per minute; 0 for weapons that do not fire
};

// One probe segment for the population's probe queue.
struct AiProbeRequest {
    uint32_t word = 0;
    Vec4 start{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 direction{0.0f, 0.0f, 0.0f, 0.0f};
    float length = 0.0f;
    uint16_t mask = 0;
};

struct AiProbeResult {
    static constexpr int32_t kBlocked = 2;
    int32_t state = 1;
    Vec4 normal{0.0f, 0.0f, 0.0f, 0.0f};
};

// A static obstacle as the scan keeps it: a copy, since its sector may stream out.
struct StaticObstacle {
    uint32_t word = 0;
    Vec4 centre{0.0f, 0.0f, 0.0f, 1.0f};
    float radius = 0.0f;
};

// A moving collider of the collision registry.
struct AiCollider {
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 direction{0.0f, 0.0f, 1.0f, 0.0f};
    float speed = 0.0f;
    uint32_t ownerWord = 0;  // first word of the owner report: 0 when no character owns it
};

// The targeting hint an attacker gives its character.
struct AiAimHint {
    Vec4 aimPoint{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t aimFlag = 0;
};

class BehaviourWorld {
public:
    virtual ~BehaviourWorld() = default;

    // ---- Character queries ----
    virtual Vec4 Position(Character* c) = 0;
    virtual float Heading(Character* c) = 0;
    virtual Vec4 Forward(Character* c) = 0;
    virtual float Speed(Character* c) = 0;
    virtual Vec4 UpVector(Character* c) = 0;
    virtual bool IsDead(Character* c) = 0;
    virtual float Health(Character* c) = 0;
    virtual bool IsInAction(Character* c) = 0;
    // Sets 3 (crouched stance), 7 and 8 are tested.
    virtual bool InAnimationSet(Character* c, int32_t set) = 0;
    virtual bool HasWeapon(Character* c) = 0;
    virtual bool HasController(Character* c) = 0;
    virtual bool HasAction(Character* c) = 0;
    virtual int32_t Category(Character* c) = 0;
    virtual uint32_t ModelKey(Character* c) = 0;
    virtual AiTargetInfo TargetInfo(Character* c) = 0;
    virtual AiWeaponInfo CurrentWeapon(Character* c) = 0;
    // 7 = no separation.
    virtual int32_t ControlState(Character* c) = 0;
    virtual bool IsHeld(Character* c) = 0;
    virtual float SpeedLimit(Character* c) = 0;

    // ---- Character commands ----
    virtual void RefreshTargetInfo(Character* c) = 0;
    virtual void ResetTargeting(Character* c) = 0;
    // Null ends the hint.
    virtual void SetTargetingHint(Character* c, const AiAimHint* hint) = 0;
    virtual void SetStance(Character* c, int32_t flag) = 0;
    virtual void SetActive(Character* c) = 0;
    virtual void SetHoldFlag(Character* c, int32_t flag) = 0;
    virtual void SetAnimationSet(Character* c, int32_t set) = 0;
    virtual void PlayReaction(Character* c) = 0;
    virtual void UseObject(Character* c) = 0;
    virtual void SetHeld(Character* c, int32_t flag) = 0;
    virtual void SetDodging(Character* c, int32_t flag) = 0;
    virtual void ResetMove(Character* c) = 0;
    // Look at the threat at the point (a vehicle about to run the character over).
    virtual void LookAtThreat(Character* c, const Vec4& at) = 0;
    virtual void DrawWeapon(Character* c) = 0;
    // An attacker's weapon control and task (objects it owns): bound to the character, or
    // stopped when c is null; told whether the character moves.
    virtual void BindWeaponControl(RootObject* control, RootObject* task, Character* c) = 0;
    // Once per update of the attacker: the control's tick and the task's (which reloads or
    // changes an empty weapon).
    virtual void SetWeaponMoving(RootObject* control, RootObject* task, bool moving) = 0;
    // The trigger goes through the attacker's weapon control (null: the character has none and
    // cannot shoot), which asks the weapon whether it can fire.
    virtual void SetTrigger(Character* c, RootObject* control, bool pressed) = 0;
    virtual void RequestAction(Character* c, const ActionRequest& request) = 0;
    // mode 1 walk, 11 run; turn in radians per second.
    virtual void MoveStep(Character* c, const Vec4& steering, int32_t mode, float turn) = 0;
    virtual void RequestSpeedLimit(Character* c, float v) = 0;
    virtual void RequestAccelerationLimit(Character* c, float v) = 0;
    virtual void RequestDefaultSpeedLimit(Character* c) = 0;
    virtual void RequestDefaultAccelerationLimit(Character* c) = 0;
    virtual void SetDefaultSpeedLimit(Character* c, float v) = 0;
    virtual void SetDefaultAccelerationLimit(Character* c, float v) = 0;

    // ---- Population ----
    // Characters other than self in the masked categories: all within inner, and within outer
    // those whose normalised offset . self's forward exceeds the cosine.
    virtual int32_t CollectInRange(Character* self, float inner, float outer, float cosine, uint32_t mask,
                                   Character** out, int32_t capacity, bool includeDead) = 0;
    // Request id, or -1 when refused.
    virtual int32_t SubmitProbes(const AiProbeRequest* probes, int32_t n) = 0;
    virtual bool PollProbes(int32_t id, AiProbeResult* out, int32_t n) = 0;
    virtual void CancelProbes(int32_t id, int32_t n) = 0;
    // Drains the characters' motion records: move input, then the action request, for each
    // record with input.
    virtual void DeliverMotionRecords() = 0;

    // ---- World ----
    virtual int32_t QueryStaticObstacles(const Vec4& centre, float radius, StaticObstacle* out, int32_t capacity) = 0;
    virtual int32_t ColliderCount() = 0;
    virtual AiCollider ColliderAt(int32_t i) = 0;
    // Hit distance along the ray, or a negative value for no hit.
    virtual float RayCast(const Vec4& origin, const Vec4& direction, float length, uint16_t mask) = 0;
    // The category index of the first thing hit along the line of fire: -1 nothing, 0-11 for
    // categories 1-12, 12 for category 0.
    virtual int32_t TraceShot(const Vec4& origin, const Vec4& direction, int32_t weaponType, Character* shooter) = 0;
    virtual uint8_t CategoryRelation(int32_t a, int32_t b) = 0;
    // The road network for lane wandering (null without one) and its nearest lane to a point.
    virtual const RoadNet* Roads() = 0;
    virtual bool NearestLane(const Vec4& point, const RoadLane** lane, float* t) = 0;

    // ---- Pursuit (absent: heat 0, reports dropped) ----
    virtual float GetHeat(Character* c, int32_t side) = 0;
    virtual void OnNearMiss(const Vec4& vehiclePosition) = 0;
    virtual void OnWitnessFled(Character* armed) = 0;

    // ---- Voices ----
    virtual void PlayVariantSet4For(Character* c, uint32_t modelKey) = 0;
    virtual void PlayVariantSet2For(Character* c, uint32_t modelKey) = 0;

    // ---- Session and the mission entities' listeners (sink = the listener, or null) ----
    virtual void ReactToNearbyVehicle(Character* c, void* sink) = 0;
    // Reports the player's vehicle to the sink unless its class is 6, 7 or 8.
    virtual void ReportPlayerVehicle(void* sink) = 0;
    virtual void ReportObject(void* sink, void* object) = 0;
    // The session flag the approach provider waits on, and the player's position (false: none).
    virtual bool SessionFlag() = 0;
    virtual bool PlayerPosition(Vec4* out) = 0;
};
