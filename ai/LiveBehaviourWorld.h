/*
 * Puts one object between the behaviours and the running game, with a second, replaceable object
 * behind it for calls that belong to higher layers. Heat, near misses, fleeing witnesses, variant
 * voices, vehicle reactions, reports and the session flag pass straight through LiveBehaviourWorld
 * to the installed BehaviourPorts, arguments unchanged. Install has to run before the first such
 * call whose effect matters, since until then the defaults swallow it.
 */
#pragma once
// The behaviour world of the running game: characters, the pedestrian population and its ray
// queue, the world manager's objects, the collision registry, the physics ray, the impact
// resolver's line of fire and the road network, read from their slots when asked (a missing
// service answers nothing). The voices above ai, and the pursuit levels and the mission entities'
// listeners that the game connects for the run, come through BehaviourPorts, which app/ installs.
#include "ai/BehaviourWorld.h"

// What the behaviours ask of services app/ connects; the defaults (no installed set) answer nothing.
class BehaviourPorts {
public:
    virtual ~BehaviourPorts() = default;
    // The defaults have bodies instead of being pure, so a derived set overrides just the calls it
    // serves; the void casts keep unused parameters from raising warnings.
    virtual void PlayVariantSet4For(Character* c, uint32_t modelKey) { (void)c, (void)modelKey; }
    virtual void PlayVariantSet2For(Character* c, uint32_t modelKey) { (void)c, (void)modelKey; }
    // A zero from this default looks the same as a character with no heat, so callers cannot use
    // it to detect whether a set is connected.
    virtual float GetHeat(Character* c, int32_t side) {
        (void)c, (void)side;
        return 0.0f;
    }
    virtual void OnNearMiss(const Vec4& at) { (void)at; }
    virtual void OnWitnessFled(Character* armed) { (void)armed; }
    virtual void ReactToNearbyVehicle(Character* c, void* sink) { (void)c, (void)sink; }
    virtual void ReportPlayerVehicle(void* sink) { (void)sink; }
    virtual void ReportObject(void* sink, void* object) { (void)sink, (void)object; }
    virtual bool SessionFlag() { return false; }

    // The installed set (defaults when none). Not owned; null restores the defaults.
    static BehaviourPorts& Installed();
    // The pointer is borrowed: the installer keeps the set alive until another replaces it and
    // passes null before destroying it, or the forwarders below would call into a dead object.
    static void Install(BehaviourPorts* ports);
};

// Declares no data members of its own, so nothing per character is remembered in the object
// between calls.
class LiveBehaviourWorld : public BehaviourWorld {
public:
    static LiveBehaviourWorld& Instance();

    Vec4 Position(Character* c) override;
    float Heading(Character* c) override;
    Vec4 Forward(Character* c) override;
    float Speed(Character* c) override;
    Vec4 UpVector(Character* c) override;
    bool IsDead(Character* c) override;
    float Health(Character* c) override;
    bool IsInAction(Character* c) override;
    bool InAnimationSet(Character* c, int32_t set) override;
    bool HasWeapon(Character* c) override;
    bool HasController(Character* c) override;
    bool HasAction(Character* c) override;
    int32_t Category(Character* c) override;
    uint32_t ModelKey(Character* c) override;
    AiTargetInfo TargetInfo(Character* c) override;
    AiWeaponInfo CurrentWeapon(Character* c) override;
    int32_t ControlState(Character* c) override;
    bool IsHeld(Character* c) override;
    float SpeedLimit(Character* c) override;
    void RefreshTargetInfo(Character* c) override;
    void ResetTargeting(Character* c) override;
    void SetTargetingHint(Character* c, const AiAimHint* hint) override;
    void SetStance(Character* c, int32_t flag) override;
    void SetActive(Character* c) override;
    void SetHoldFlag(Character* c, int32_t flag) override;
    void SetAnimationSet(Character* c, int32_t set) override;
    void PlayReaction(Character* c) override;
    void UseObject(Character* c) override;
    void SetHeld(Character* c, int32_t flag) override;
    void SetDodging(Character* c, int32_t flag) override;
    void ResetMove(Character* c) override;
    void LookAtThreat(Character* c, const Vec4& at) override;
    void DrawWeapon(Character* c) override;
    // control and task share the type RootObject*, so swapping them still compiles. Here and in
    // SetWeaponMoving the control comes first, while SetTrigger takes the character before the
    // control.
    void BindWeaponControl(RootObject* control, RootObject* task, Character* c) override;
    void SetWeaponMoving(RootObject* control, RootObject* task, bool moving) override;
    void SetTrigger(Character* c, RootObject* control, bool pressed) override;
    void RequestAction(Character* c, const ActionRequest& request) override;
    void MoveStep(Character* c, const Vec4& steering, int32_t mode, float turn) override;
    void RequestSpeedLimit(Character* c, float v) override;
    void RequestAccelerationLimit(Character* c, float v) override;
    void RequestDefaultSpeedLimit(Character* c) override;
    void RequestDefaultAccelerationLimit(Character* c) override;
    void SetDefaultSpeedLimit(Character* c, float v) override;
    void SetDefaultAccelerationLimit(Character* c, float v) override;
    // out is a bare pointer, so capacity alone carries the size of the caller's array; change the
    // two together.
    int32_t CollectInRange(Character* self, float inner, float outer, float cosine, uint32_t mask, Character** out,
                           int32_t capacity, bool includeDead) override;
    int32_t SubmitProbes(const AiProbeRequest* probes, int32_t n) override;
    bool PollProbes(int32_t id, AiProbeResult* out, int32_t n) override;
    void CancelProbes(int32_t id, int32_t n) override;
    void DeliverMotionRecords() override;
    int32_t QueryStaticObstacles(const Vec4& centre, float radius, StaticObstacle* out, int32_t capacity) override;
    int32_t ColliderCount() override;
    AiCollider ColliderAt(int32_t i) override;
    // This mask has 16 bits while the one in CollectInRange has 32; a wider value passed here
    // silently loses its upper half.
    float RayCast(const Vec4& origin, const Vec4& direction, float length, uint16_t mask) override;
    int32_t TraceShot(const Vec4& origin, const Vec4& direction, int32_t weaponType, Character* shooter) override;
    uint8_t CategoryRelation(int32_t a, int32_t b) override;
    const RoadNet* Roads() override;
    bool NearestLane(const Vec4& point, const RoadLane** lane, float* t) override;
    // The set is looked up again on each call. Caching the reference would leave the forwarders
    // talking to the old set after another Install.
    float GetHeat(Character* c, int32_t side) override { return BehaviourPorts::Installed().GetHeat(c, side); }
    void OnNearMiss(const Vec4& at) override { BehaviourPorts::Installed().OnNearMiss(at); }
    void OnWitnessFled(Character* armed) override { BehaviourPorts::Installed().OnWitnessFled(armed); }
    void PlayVariantSet4For(Character* c, uint32_t key) override { BehaviourPorts::Installed().PlayVariantSet4For(c, key); }
    void PlayVariantSet2For(Character* c, uint32_t key) override { BehaviourPorts::Installed().PlayVariantSet2For(c, key); }
    // sink travels as an untyped pointer, so the caller and the installed set must agree on its
    // real type; the compiler cannot check it.
    void ReactToNearbyVehicle(Character* c, void* sink) override {
        BehaviourPorts::Installed().ReactToNearbyVehicle(c, sink);
    }
    void ReportPlayerVehicle(void* sink) override { BehaviourPorts::Installed().ReportPlayerVehicle(sink); }
    void ReportObject(void* sink, void* object) override { BehaviourPorts::Installed().ReportObject(sink, object); }
    bool SessionFlag() override { return BehaviourPorts::Installed().SessionFlag(); }
    // Unlike the forwarders above it, this one has no counterpart in BehaviourPorts.
    bool PlayerPosition(Vec4* out) override;
};
