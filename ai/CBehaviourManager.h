#pragma once
// The behaviour manager (ServiceFactory CBehaviourManager, slot 57): runs the on-foot AI of every
// character given a personality. Association lends the character a BehaviourState from its
// personality's pool and keeps a record (at most 64). Each update refreshes what the characters
// see (every 21 updates), picks targets (every 22), rebuilds the danger list of moving colliders,
// runs every state and then delivers the queued moves, the characters' motion records, the
// actions and the weapon commands. The world root creates it after the pedestrian population and
// calls Init; the population's update calls Update. Main thread only.
//
// Module-wide values (one set for the program, reset by Init): the 13 provocation counters, the
// alarm point and its countdown, the shout cooldown and the current-character block.
#include <cstdint>

#include "ai/BehaviourWorld.h"
#include "ai/PersonalityLoader.h"
#include "core/RootObject.h"
#include "core/Vec4.h"
#include "traffic/WaypointPath.h"

class BehaviourState;
class LaggedFibRng;
struct RoadLane;

struct AiCharacterRecord {
    static constexpr int32_t kSeenCapacity = 12;
    Character* character = nullptr;
    int32_t personality = 0;
    BehaviourState* state = nullptr;
    WaypointPath* path = nullptr;
    Character* scriptedTarget = nullptr;
    Character* seen[kSeenCapacity] = {};
    int32_t seenCount = 0;
};

struct DangerEntry {
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 direction{0.0f, 0.0f, 1.0f, 0.0f};
    float speed = 0.0f;
};

// The position, forward direction and speed of the character whose state is being updated.
struct CurrentCharacterBlock {
    Vec4 position{0.0f, 0.0f, 0.0f, 1.0f};
    Vec4 forward{0.0f, 0.0f, 1.0f, 0.0f};
    float speed = 0.0f;
};

class CBehaviourManager : public RootObject {
public:
    static constexpr int32_t kRecords = 64;
    static constexpr int32_t kPersonalities = 32;
    static constexpr int32_t kPaths = 12;
    static constexpr int32_t kDangers = 128;
    static constexpr int32_t kMoves = 64;
    static constexpr int32_t kActions = 128;
    static constexpr int32_t kWeaponCommands = 128;
    static constexpr int32_t kPerceptionReload = 21;
    static constexpr int32_t kTargetReload = 22;
    static constexpr int32_t kAlarmUpdates = 360;
    static constexpr int32_t kShoutCooldown = 152;
    static constexpr int32_t kCategories = 13;
    static constexpr int32_t kMaxProvocation = 3;
    static constexpr float kNearRadius = 3.0f, kViewRadius = 32.0f, kNearHeight = 1.1f;
    static constexpr uint32_t kAllCategories = 0x1fff;
    // Weapon commands.
    static constexpr int32_t kDrawWeapon = 0, kTriggerOff = 2, kTriggerOn = 3;

    CBehaviourManager();
    ~CBehaviourManager() override;
    CBehaviourManager(const CBehaviourManager&) = delete;
    CBehaviourManager& operator=(const CBehaviourManager&) = delete;

    // The live manager in its slot, or null.
    static CBehaviourManager* Live();
    // The world the behaviours see: the live game's unless a test installed another.
    static BehaviourWorld& World();
    static void SetWorld(BehaviourWorld* world);

    void Init();
    void Update();

    bool AssociatePersonality(Character* character, int32_t number, void* sink);
    // Negative: an absolute number (bit 31 cleared); else relative to the mission base. A number
    // outside 0-31 answers false.
    bool AssociatePersonalityByIndex(Character* character, int32_t index, void* sink);
    bool AssociatePersonalityDirect(Character* character, int32_t number, void* sink) {
        return AssociatePersonality(character, number, sink);
    }
    void RemoveCharacter(Character* character);
    void SetPath(Character* character, const Vec4* positions, int32_t count, float speed, uint8_t releaseAtEnd);
    void ClearPath(Character* character);
    void SetWaypoints(Character* character, const Vec4* points, int32_t count);
    void ClearWaypoints(Character* character, int32_t count);
    void SetTarget(Character* character, Character* target);
    void SetTargetPosition(Character* character, const Vec4& point);
    void SetFollowLane(Character* character, const RoadLane* lane);
    float GetBehaviourValue(Character* character);
    void AlertCharacter(Character* character);
    void SetReaction(Character* character, int32_t mode, void* object);
    // Empty (null, 0) for a character without a record.
    Character* const* GetSeenList(Character* character, int32_t* count);
    AiCharacterRecord* FindRecord(Character* character);
    void AlertCharactersNear(const Vec4& point);
    void OnCharacterShot(Character* victim, Character* shooter);
    int32_t QueryDanger(const Vec4& point, float radius, float minSpeed, const DangerEntry** out, int32_t capacity);
    // Full queues drop the command with a debug message.
    void QueueMove(Character* character, const Vec4& steering, int32_t mode, float turn);
    void QueueAction(Character* character, int32_t code);
    // control: the weapon control the trigger commands go through (the attacker's own).
    void QueueWeapon(Character* character, int32_t command, RootObject* control = nullptr);
    bool RandomBool();
    uint32_t RandomWord();

    // ---- State ----
    int32_t RecordCount() const { return recordCount_; }
    const AiCharacterRecord& RecordAt(int32_t i) const { return records_[i]; }
    int32_t FreePaths() const { return freePathCount_; }
    int32_t MissionBase() const { return missionBase_; }
    Personality& PersonalityAt(int32_t n) { return personalities_[n]; }
    int32_t DangerCount() const { return dangerCount_; }
    int32_t PerceptionCountdown() const { return perceptionCountdown_; }
    int32_t TargetCountdown() const { return targetCountdown_; }
    LaggedFibRng* Random() const { return rng_; }

private:
    void RunPerception();
    void RunTargets();
    void RebuildDangers();
    void RemoveAt(int32_t index);
    void DeliverQueues();

    struct MoveCommand {
        Character* character = nullptr;
        Vec4 steering{0.0f, 0.0f, 0.0f, 0.0f};
        int32_t mode = 1;
        float turn = 0.0f;
    };
    struct QueuedCommand {
        Character* character = nullptr;
        int32_t code = 0;
        RootObject* control = nullptr;  // weapon commands: the attacker's weapon control
    };

    MoveCommand moves_[kMoves];
    int32_t moveCount_ = 0;
    AiCharacterRecord records_[kRecords];
    int32_t recordCount_ = 0;
    Personality personalities_[kPersonalities];
    LaggedFibRng* rng_ = nullptr;
    WaypointPath paths_[kPaths];
    WaypointPath* freePaths_[kPaths] = {};
    int32_t freePathCount_ = 0;
    int32_t missionBase_ = 0;
    DangerEntry dangers_[kDangers];
    int32_t dangerCount_ = 0;
    int32_t perceptionCountdown_ = 0;
    int32_t targetCountdown_ = 0;
    int32_t dangerCountdown_ = 0;
    QueuedCommand actions_[kActions];
    int32_t actionCount_ = 0;
    QueuedCommand weapons_[kWeaponCommands];
    int32_t weaponCount_ = 0;
};

// ---- Module-wide values ----
void SetBehaviourAlarmPoint(const Vec4& point);
int32_t GetProvocationCount(int32_t category);
namespace behaviour_globals {
const Vec4& AlarmPoint();
int32_t AlarmCountdown();
int32_t& ShoutCooldown();
CurrentCharacterBlock& Current();
void Reset();
}  // namespace behaviour_globals
