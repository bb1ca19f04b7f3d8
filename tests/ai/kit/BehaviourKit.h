/*
 * Declares a world whose state a test sets directly and whose received commands it reads back
 * afterwards. A test adds actors, fills in the scripted members, runs the scene's manager for some
 * updates and then checks the events. Most commands are only logged, so an actor changes when the
 * test edits it through Of(), with SetHeld() and SetAnimationSet() as the exceptions. The scene
 * owns the world and uses global slots, so two scenes must not be alive at once.
 */
#pragma once
// A scripted behaviour world for the behaviour tests: characters are plain records (handles are
// their addresses, never dereferenced as characters), the range query computes the documented
// rule over them, and probes, obstacles, colliders, rays, shots, heat (the slot-60 stand-in) and
// the player are scripted. Every command a character gets is recorded as an event. BehaviourScene
// puts a loader built from an image into slot 90 and a manager into slot 57 with this world.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/BehaviourWorld.h"
#include "ai/CBehaviourManager.h"
#include "ai/PersonalityLoader.h"

// State behind one character handle. The fields are independent and nothing derives one from
// another, so a test must set related ones together.
struct KitActor {
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    float heading = 0.0f;
    // Read by the cone test in CollectInRange(), which ignores `heading`; turning an actor means
    // setting both.
    Vec4 forward{0.0f, 0.0f, 1.0f, 0.0f};
    float speed = 0.0f;
    Vec4 up{0.0f, 1.0f, 0.0f, 0.0f};
    bool dead = false;
    // Zero health doesn't make the actor dead: IsDead() looks only at `dead`.
    float health = 100.0f;
    bool inAction = false;
    int32_t animationSet = 1;
    // Answers HasWeapon() alone; CurrentWeapon() returns `weapon` whether or not this is set.
    bool armed = false;
    bool controller = true;
    bool hasAction = false;
    // Categories 0 to 12 can be found by a range query; the default 12 needs mask bit 0x1000. A
    // value outside that range hides the actor from the query.
    int32_t category = 12;
    uint32_t modelKey = 7;
    AiTargetInfo target;
    AiWeaponInfo weapon;
    int32_t controlState = 0;
    bool held = false;
    // Stays as set here, since the speed limit requests are logged without being applied.
    float speedLimit = 4.0f;
};

// One recorded command.
struct KitEvent {
    // Usually the name of the method called, but voices are logged as "Voice4" and "Voice2", and a
    // delivered motion as "ApplyMotion" followed by "RequestAction".
    std::string what;
    // Null where the call has no character, as for RayCast, SetWeaponMoving and OnNearMiss.
    Character* who = nullptr;
    Vec4 v{0.0f, 0.0f, 0.0f, 0.0f};
    // Depends on the event: a flag, an animation set, an action, a move mode, a voice key or a
    // ray's mask.
    int32_t a = 0;
    // Also depends on the event: a limit, a turn or a ray's length.
    float f = 0.0f;
};

// Each query answers from an actor record or a scripted member, and each command ends in Log()
// under a name the test can search for.
class KitBehaviourWorld : public BehaviourWorld {
public:
    Character* Add(const KitActor& actor);
    // Undoes the cast made in Add(), so only handles from this world's Add() may be passed, and
    // not null.
    KitActor& Of(Character* c) { return *reinterpret_cast<KitActor*>(c); }
    // Events with this name (all when empty), optionally of one character.
    std::vector<KitEvent> Events(const std::string& what, Character* who = nullptr) const;
    int32_t Count(const std::string& what, Character* who = nullptr) const { return int32_t(Events(what, who).size()); }
    // Empties the events only; submitted probes, cancelled ids and the obstacle query counter keep
    // running.
    void ClearEvents() { events.clear(); }

    // ---- Scripted answers ----
    std::vector<StaticObstacle> obstacles;
    int32_t obstacleQueries = 0;
    std::vector<AiCollider> colliders;
    std::deque<float> rayAnswers;  // consumed front first; empty: no hit
    // Returned for every shot and not used up, unlike rayAnswers.
    int32_t traceAnswer = -1;
    // Characters not listed have heat 0.
    std::map<Character*, float> heat;
    // Set by the test to let polls succeed; submitting probes doesn't change it.
    bool probesReady = false;
    AiProbeResult probeResults[3];
    // Probes of all batches in one flat list, without the id each batch was given.
    std::vector<AiProbeRequest> submitted;
    int32_t nextProbeId = 1;
    // Ids in the order they were cancelled, not checked against those handed out. Cancelling
    // doesn't stop PollProbes() from answering.
    std::vector<int32_t> cancelled;
    bool sessionFlag = false;
    bool hasPlayer = false;
    Vec4 player{0.0f, 0.0f, 0.0f, 1.0f};
    // In call order across all characters, so a test can check which command came first.
    std::vector<KitEvent> events;
    // The motion records the next delivery hands over.
    struct Motion {
        Character* who;
        // When false, the delivery drops the record without logging its request either.
        bool hasInput;
        Vec4 input;
        ActionRequest request;
    };
    // Filled by the test and emptied by each delivery, so a motion meant for several updates must
    // be added again.
    std::vector<Motion> motions;

    // ---- BehaviourWorld ----
    Vec4 Position(Character* c) override { return Of(c).position; }
    float Heading(Character* c) override { return Of(c).heading; }
    Vec4 Forward(Character* c) override { return Of(c).forward; }
    float Speed(Character* c) override { return Of(c).speed; }
    Vec4 UpVector(Character* c) override { return Of(c).up; }
    bool IsDead(Character* c) override { return Of(c).dead; }
    float Health(Character* c) override { return Of(c).health; }
    bool IsInAction(Character* c) override { return Of(c).inAction; }
    bool InAnimationSet(Character* c, int32_t set) override { return Of(c).animationSet == set; }
    bool HasWeapon(Character* c) override { return Of(c).armed; }
    bool HasController(Character* c) override { return Of(c).controller; }
    bool HasAction(Character* c) override { return Of(c).hasAction; }
    int32_t Category(Character* c) override { return Of(c).category; }
    uint32_t ModelKey(Character* c) override { return Of(c).modelKey; }
    AiTargetInfo TargetInfo(Character* c) override { return Of(c).target; }
    AiWeaponInfo CurrentWeapon(Character* c) override { return Of(c).weapon; }
    int32_t ControlState(Character* c) override { return Of(c).controlState; }
    bool IsHeld(Character* c) override { return Of(c).held; }
    float SpeedLimit(Character* c) override { return Of(c).speedLimit; }
    void RefreshTargetInfo(Character* c) override { Log("RefreshTargetInfo", c); }
    void ResetTargeting(Character* c) override { Log("ResetTargeting", c); }
    void SetTargetingHint(Character* c, const AiAimHint* hint) override;
    // Logged only: no actor field keeps the stance, so the event is the one trace of it.
    void SetStance(Character* c, int32_t flag) override { Log("SetStance", c, {}, flag); }
    void SetActive(Character* c) override { Log("SetActive", c); }
    void SetHoldFlag(Character* c, int32_t flag) override { Log("SetHoldFlag", c, {}, flag); }
    void SetAnimationSet(Character* c, int32_t set) override;
    void PlayReaction(Character* c) override { Log("PlayReaction", c); }
    void UseObject(Character* c) override { Log("UseObject", c); }
    void SetHeld(Character* c, int32_t flag) override;
    void SetDodging(Character* c, int32_t flag) override { Log("SetDodging", c, {}, flag); }
    void ResetMove(Character* c) override { Log("ResetMove", c); }
    void LookAtThreat(Character* c, const Vec4& at) override { Log("LookAtThreat", c, at); }
    void DrawWeapon(Character* c) override { Log("DrawWeapon", c); }
    void BindWeaponControl(RootObject*, RootObject*, Character* c) override { Log("BindWeaponControl", c); }
    void SetWeaponMoving(RootObject*, RootObject*, bool moving) override { Log("SetWeaponMoving", nullptr, {}, moving); }
    void SetTrigger(Character* c, RootObject*, bool pressed) override { Log("SetTrigger", c, {}, pressed ? 1 : 0); }
    // Shares its event name with the requests logged by DeliverMotionRecords(), so a count
    // includes both.
    void RequestAction(Character* c, const ActionRequest& r) override { Log("RequestAction", c, {}, r.action, r.turn); }
    // The steering goes to `v`, the mode to `a` and the turn to `f`; the position isn't advanced,
    // so an actor stays put until the test moves it.
    void MoveStep(Character* c, const Vec4& steering, int32_t mode, float turn) override {
        Log("MoveStep", c, steering, mode, turn);
    }
    void RequestSpeedLimit(Character* c, float v) override { Log("RequestSpeedLimit", c, {}, 0, v); }
    void RequestAccelerationLimit(Character* c, float v) override { Log("RequestAccelerationLimit", c, {}, 0, v); }
    void RequestDefaultSpeedLimit(Character* c) override { Log("RequestDefaultSpeedLimit", c); }
    void RequestDefaultAccelerationLimit(Character* c) override { Log("RequestDefaultAccelerationLimit", c); }
    void SetDefaultSpeedLimit(Character* c, float v) override { Log("SetDefaultSpeedLimit", c, {}, 0, v); }
    void SetDefaultAccelerationLimit(Character* c, float v) override { Log("SetDefaultAccelerationLimit", c, {}, 0, v); }
    int32_t CollectInRange(Character* self, float inner, float outer, float cosine, uint32_t mask, Character** out,
                           int32_t capacity, bool includeDead) override;
    int32_t SubmitProbes(const AiProbeRequest* probes, int32_t n) override;
    bool PollProbes(int32_t id, AiProbeResult* out, int32_t n) override;
    void CancelProbes(int32_t id, int32_t) override { cancelled.push_back(id); }
    void DeliverMotionRecords() override;
    int32_t QueryStaticObstacles(const Vec4& centre, float radius, StaticObstacle* out, int32_t capacity) override;
    int32_t ColliderCount() override { return int32_t(colliders.size()); }
    // at() throws for a bad index; a negative one becomes a huge size_t and is caught as well.
    AiCollider ColliderAt(int32_t i) override { return colliders.at(size_t(i)); }
    float RayCast(const Vec4& origin, const Vec4& direction, float length, uint16_t mask) override;
    // Only the shooter is recorded; the end points of the shot are not kept.
    int32_t TraceShot(const Vec4&, const Vec4&, int32_t, Character* shooter) override {
        Log("TraceShot", shooter);
        return traceAnswer;
    }
    uint8_t CategoryRelation(int32_t a, int32_t b) override;
    const RoadNet* Roads() override { return roads; }
    bool NearestLane(const Vec4& point, const RoadLane** lane, float* t) override;
    float GetHeat(Character* c, int32_t) override {
        auto it = heat.find(c);
        return it != heat.end() ? it->second : 0.0f;
    }
    void OnNearMiss(const Vec4& at) override { Log("OnNearMiss", nullptr, at); }
    void OnWitnessFled(Character* armed) override { Log("OnWitnessFled", armed); }
    // The key is stored as a signed number, so compare after the same cast: 0xFFFFFFFF reads back
    // as -1.
    void PlayVariantSet4For(Character* c, uint32_t key) override { Log("Voice4", c, {}, int32_t(key)); }
    void PlayVariantSet2For(Character* c, uint32_t key) override { Log("Voice2", c, {}, int32_t(key)); }
    void ReactToNearbyVehicle(Character* c, void*) override { Log("ReactToNearbyVehicle", c); }
    void ReportPlayerVehicle(void*) override { Log("ReportPlayerVehicle", nullptr); }
    void ReportObject(void*, void* object) override {
        // Keeps just whether an object was given, 1 or 0, not which one.
        Log("ReportObject", nullptr, {}, object != nullptr ? 1 : 0);
    }
    bool SessionFlag() override { return sessionFlag; }
    bool PlayerPosition(Vec4* out) override {
        // Without a player `out` is left untouched, so the caller must check the result before
        // using it.
        if (hasPlayer) *out = player;
        return hasPlayer;
    }

    // The road network and lanes, when a test builds one.
    const RoadNet* roads = nullptr;
    // While null, NearestLane() returns false and writes nothing; once set, it is the answer for
    // every point.
    const RoadLane* nearestLane = nullptr;
    float nearestT = 0.0f;
    // Overrides the relation table where set (a * 13 + b).
    std::map<int32_t, uint8_t> relations;

private:
    // The defaults let a call name only what it carries; an unused value reads as zero in the
    // event.
    void Log(const char* what, Character* who, const Vec4& v = Vec4(0.0f, 0.0f, 0.0f, 0.0f), int32_t a = 0,
             float f = 0.0f) {
        events.push_back(KitEvent{what, who, v, a, f});
    }
    // Must remain a container that doesn't move its elements when it grows: handles are their
    // addresses, and a vector would leave them dangling.
    std::deque<KitActor> actors_;
};

// A loader in slot 90 built from the images, a manager in slot 57 (Init run) seeing the world.
class BehaviourScene {
public:
    // Personality numbers of Default then the mission image.
    BehaviourScene(const std::vector<uint8_t>& defaultImage, const std::vector<uint8_t>& missionImage = {});
    ~BehaviourScene();
    // A copy would share the loader and manager pointers and tear down the same service slots a
    // second time.
    BehaviourScene(const BehaviourScene&) = delete;
    BehaviourScene& operator=(const BehaviourScene&) = delete;

    // Held by value while the manager class keeps its address, so the scene must stay where it was
    // built.
    KitBehaviourWorld world;
    // Created in the constructor and released through the service table, so tests must not delete
    // it or the manager.
    PersonalityLoader* loader = nullptr;
    CBehaviourManager* manager = nullptr;

    // The character's lent state (null without a record).
    BehaviourState* StateOf(Character* c);
    // One manager update per count; zero or a negative number does nothing.
    void Run(int32_t updates);
};

// A personality image of one personality of `instances` states holding one group with the
// entry given (type, weight 1, parameters), behind a placeholder personality 0.
std::vector<uint8_t> OneBehaviourImage(uint32_t type, std::vector<uint32_t> params = {}, uint32_t instances = 4,
                                       bool explicitSizes = true);
