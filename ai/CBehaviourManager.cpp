/*
 * Gives characters their AI by lending each one a BehaviourState from a pool of its personality
 * and running those states once per update. Update refreshes what characters see, picks targets
 * from that, rebuilds the list of moving dangers, runs the states, and then delivers the moves,
 * actions and weapon commands they queued. Init must come first, since it fills the personality
 * pools and the free path list. States and paths move between pool and record, so each has one
 * holder at a time. Provocation, alarm and shout values sit at module level and are shared by all
 * characters.
 */
#include "ai/CBehaviourManager.h"

#include "ai/BehaviourState.h"
#include "ai/LiveBehaviourWorld.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/Random.h"
#include "platform/Debug.h"

VELKOR_REGISTER_SERVICE(CBehaviourManager, CreateOnHeap<CBehaviourManager>);

namespace {
// Kept outside the manager so that the free functions work without an instance. The values
// therefore survive the manager's destruction; Init clears them except for the current-character
// block.
struct ModuleValues {
    int32_t provocation[CBehaviourManager::kCategories] = {};
    Vec4 alarm{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t alarmCountdown = 0;
    int32_t shout = 0;
    CurrentCharacterBlock current;
};
ModuleValues g_values;
// Null selects the live world. The pointer is not owned, so a world set here must stay alive until
// it is replaced.
BehaviourWorld* g_world = nullptr;
CBehaviourManager* g_cBehaviourManagerLive = nullptr;

// Includes w, so both points need the same w: comparing w = 1 with w = 0 adds 1 to the result.
float DistanceSq(const Vec4& a, const Vec4& b) {
    const Vec4 d(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
    return d.LengthSquared();
}
}  // namespace

// ---- Module-wide values ----

void SetBehaviourAlarmPoint(const Vec4& point) {
    // Forces w to 1 whatever the caller passed, so that distances to character positions come out
    // right.
    g_values.alarm = Vec4(point.x, point.y, point.z, 1.0f);
    // A new alarm replaces the old one and restarts the count. When the count reaches 0 the point
    // stays in place, so a reader must check the countdown before using it.
    g_values.alarmCountdown = CBehaviourManager::kAlarmUpdates;
}

int32_t GetProvocationCount(int32_t category) {
    return category >= 0 && category < CBehaviourManager::kCategories ? g_values.provocation[category] : 0;
}

namespace behaviour_globals {
const Vec4& AlarmPoint() { return g_values.alarm; }
int32_t AlarmCountdown() { return g_values.alarmCountdown; }
// A mutable reference: whoever shouts sets the cooldown through it, and Update counts it down.
int32_t& ShoutCooldown() { return g_values.shout; }
CurrentCharacterBlock& Current() { return g_values.current; }
// Assigns in place, so references handed out earlier stay valid and see the cleared values.
void Reset() { g_values = ModuleValues{}; }
}  // namespace behaviour_globals

// ---- Service ----

CBehaviourManager::CBehaviourManager() { g_cBehaviourManagerLive = this; }

// Unlike RemoveCharacter, this does not put the states back; it stops them and zeroes the pool
// counts so that none can be lent again.
CBehaviourManager::~CBehaviourManager() {
    for (int32_t i = 0; i < recordCount_; ++i) {
        records_[i].character = nullptr;
        if (records_[i].state) records_[i].state->StopAll();
    }
    recordCount_ = 0;
    for (Personality& p : personalities_) p.count = 0;
    if (rng_ != nullptr) DestroyPooled(static_cast<RootObject*>(rng_));
    rng_ = nullptr;
    // A newer manager may have registered itself before this one goes, and its pointer must
    // survive.
    if (g_cBehaviourManagerLive == this) g_cBehaviourManagerLive = nullptr;
}

CBehaviourManager* CBehaviourManager::Live() {
    // The constructor sets the pointer before the service table need hold the object, so both must
    // agree. Otherwise callers could reach a manager that is not the registered service.
    return g_cBehaviourManagerLive != nullptr && ServiceTable::Get(ServiceId::CBehaviourManager) == g_cBehaviourManagerLive ? g_cBehaviourManagerLive : nullptr;
}

BehaviourWorld& CBehaviourManager::World() { return g_world != nullptr ? *g_world : LiveBehaviourWorld::Instance(); }

void CBehaviourManager::SetWorld(BehaviourWorld* world) { g_world = world; }

// Expects no characters to be associated: the pools are recopied and every path is put on the free
// list while the records stay untouched, so anything a record still held would be lent twice.
void CBehaviourManager::Init() {
    if (rng_ != nullptr) DestroyPooled(static_cast<RootObject*>(rng_));
    rng_ = static_cast<LaggedFibRng*>(ObjectFactory::Create(ObjectId::LaggedFibRng));
    for (int32_t& p : g_values.provocation) p = 0;
    PersonalityLoader* loader = PersonalityLoader::Live();
    missionBase_ = loader != nullptr ? loader->MissionBase() : 0;
    // Copies each slot, so lending a state lowers the count here and not in the loader. Without a
    // loader the pools are empty and AssociatePersonality refuses.
    for (int32_t n = 0; n < kPersonalities; ++n) personalities_[n] = loader != nullptr ? loader->Slot(n) : Personality{};
    freePathCount_ = 0;
    for (WaypointPath& path : paths_) freePaths_[freePathCount_++] = &path;
    // Zero makes all three stages due on the first Update.
    perceptionCountdown_ = targetCountdown_ = dangerCountdown_ = 0;
    g_values.alarm = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    g_values.alarmCountdown = 0;
    g_values.shout = 0;
}

// Accepts null, which spares the callers a check. The result points into records_ and goes stale
// once a removal shifts the array.
AiCharacterRecord* CBehaviourManager::FindRecord(Character* character) {
    if (character == nullptr) return nullptr;
    for (int32_t i = 0; i < recordCount_; ++i)
        if (records_[i].character == character) return &records_[i];
    return nullptr;
}

bool CBehaviourManager::AssociatePersonality(Character* character, int32_t number, void* sink) {
    if (character == nullptr) return false;
    if (AiCharacterRecord* r = FindRecord(character)) {
        // Asking for the personality already in use succeeds without touching the state; the sink
        // passed in is then not attached.
        if (r->personality == number) return true;
        // Happens before the number is checked, so an unusable number such as 0 leaves the
        // character with no personality.
        RemoveCharacter(character);
    }
    if (number <= 0 || number >= kPersonalities) return false;
    Personality& pool = personalities_[number];
    if (pool.count == 0) {
        platform::DebugPrintf("**** CBehaviourManager::AssociatePersonality \n");
        platform::DebugPrintf("**** [ %d , %d ]\n", int(number), int(number - missionBase_));
        platform::DebugPrintf("**** \t NO MORE PERSONALITIES LEFT!! \n");
        return false;
    }
    if (recordCount_ >= kRecords) {
        platform::DebugPrintf("CBehaviourManager: %d AI characters already, personality %d refused\n", int(kRecords),
                              int(number));
        return false;
    }
    // The pool is a stack: with count 3 this takes states[2], and the count drops to 2 below. Both
    // refusals come earlier, so a failed call consumes nothing.
    BehaviourState* state = pool.states[pool.count - 1];
    state->Attach(character, sink);
    AiCharacterRecord& r = records_[recordCount_++];
    r = AiCharacterRecord{};
    r.character = character;
    r.personality = number;
    r.state = state;
    --pool.count;
    return true;
}

bool CBehaviourManager::AssociatePersonalityByIndex(Character* character, int32_t index, void* sink) {
    // A negative index has its top bit removed and is an absolute slot number; others count from
    // the mission base. With a base of 40, index 5 gives 45, while 0x80000005 gives 5. The sum is
    // 64-bit so that a large index cannot wrap into range.
    const int64_t number = index < 0 ? int64_t(uint32_t(index) & 0x7fffffffu) : int64_t(missionBase_) + index;
    if (number < 0 || number >= kPersonalities) {
        platform::DebugPrintf("CBehaviourManager: personality index %d names no slot\n", int(index));
        return false;
    }
    return AssociatePersonality(character, int32_t(number), sink);
}

// Closes the gap by shifting, which keeps the remaining characters in order. Later records move
// down one place, so indices and pointers to them change.
void CBehaviourManager::RemoveAt(int32_t index) {
    for (int32_t i = index; i + 1 < recordCount_; ++i) records_[i] = records_[i + 1];
    records_[--recordCount_] = AiCharacterRecord{};
}

void CBehaviourManager::RemoveCharacter(Character* character) {
    AiCharacterRecord* r = FindRecord(character);
    if (r == nullptr) return;
    if (r->path != nullptr && freePathCount_ < kPaths) freePaths_[freePathCount_++] = r->path;
    // Emptied before the state is stopped, so that a ClearPath call arriving from there finds
    // nothing and cannot put the same path on the free list twice.
    r->path = nullptr;
    BehaviourState* state = r->state;
    const int32_t number = r->personality;
    if (state != nullptr) {
        state->StopAll();
        // Appended once everything is stopped, because the next association may take this very
        // state.
        personalities_[number].Append(state);
    }
    r->scriptedTarget = nullptr;
    RemoveAt(int32_t(r - records_));
}

void CBehaviourManager::SetPath(Character* character, const Vec4* positions, int32_t count, float speed,
                                uint8_t releaseAtEnd) {
    AiCharacterRecord* r = FindRecord(character);
    if (r == nullptr) {
        platform::DebugPrintf("**** CBehaviourManager::SetPath \n");
        platform::DebugPrintf("**** \tTROUBLE - NO PERSONALITY SET FOR THIS CHARACTER!!! \n");
        return;
    }
    // The old path has not been released yet, so replacing one needs a spare. With none left, the
    // character silently keeps its present path.
    if (freePathCount_ == 0) return;
    WaypointPath* path = freePaths_[--freePathCount_];
    // A null array or a count of 0 or less builds an empty path.
    path->Build(positions, count > 0 && positions != nullptr ? uint32_t(count) : 0u);
    r->state->SetPath(path, speed, releaseAtEnd);
    // The state's SetPath handed a followed path back through ClearPath; a state without a
    // path-follow behaviour did not, so the old path goes back here.
    if (r->path != nullptr && r->path != path && freePathCount_ < kPaths) freePaths_[freePathCount_++] = r->path;
    // Stored last: while the state is switching over, r->path must still name the old path, so
    // that ClearPath returns that one and not the new one.
    r->path = path;
}

void CBehaviourManager::ClearPath(Character* character) {
    AiCharacterRecord* r = FindRecord(character);
    if (r == nullptr || r->path == nullptr) return;
    if (freePathCount_ < kPaths) freePaths_[freePathCount_++] = r->path;
    // Nulled before the state is told, so a nested ClearPath returns at its first check.
    r->path = nullptr;
    r->state->SetPath(nullptr, 0.0f, 0);
}

void CBehaviourManager::SetWaypoints(Character* character, const Vec4* points, int32_t count) {
    if (AiCharacterRecord* r = FindRecord(character)) r->state->SetWaypoints(points, count);
}

void CBehaviourManager::ClearWaypoints(Character* character, int32_t count) {
    if (AiCharacterRecord* r = FindRecord(character)) r->state->ClearWaypoints(count);
}

void CBehaviourManager::SetTarget(Character* character, Character* target) {
    if (AiCharacterRecord* r = FindRecord(character)) {
        // Remembered because RunTargets overwrites the state's target; it goes back to this one
        // when it finds no candidate.
        r->scriptedTarget = target;
        r->state->SetTarget(target);
    }
}

void CBehaviourManager::SetTargetPosition(Character* character, const Vec4& point) {
    if (AiCharacterRecord* r = FindRecord(character)) r->state->SetTargetPoint(point);
}

void CBehaviourManager::SetFollowLane(Character* character, const RoadLane* lane) {
    if (AiCharacterRecord* r = FindRecord(character)) r->state->SetLane(lane);
}

// Returns 0 for an unknown character, which a caller cannot tell from a real value of 0.
float CBehaviourManager::GetBehaviourValue(Character* character) {
    AiCharacterRecord* r = FindRecord(character);
    return r != nullptr ? r->state->GetValue() : 0.0f;
}

void CBehaviourManager::AlertCharacter(Character* character) {
    // The view cosine doubles as the alert flag: RunTargets tests it for equality with
    // kAlertedCosine, so alerting has to assign exactly that constant.
    if (AiCharacterRecord* r = FindRecord(character)) r->state->viewCosine = BehaviourState::kAlertedCosine;
}

void CBehaviourManager::SetReaction(Character* character, int32_t mode, void* object) {
    AiCharacterRecord* r = FindRecord(character);
    if (r == nullptr) return;
    // Both defaults are set before the state gets the reaction, so limits that the reaction sets
    // take precedence.
    World().SetDefaultSpeedLimit(character, 5.0f);
    World().SetDefaultAccelerationLimit(character, 1.0f);
    r->state->SetReaction(mode, object);
}

// Hands out the record's own array, not a copy. RunPerception rewrites it and a removal shifts it,
// so do not keep the pointer across updates.
Character* const* CBehaviourManager::GetSeenList(Character* character, int32_t* count) {
    AiCharacterRecord* r = FindRecord(character);
    *count = r != nullptr ? r->seenCount : 0;
    return r != nullptr ? r->seen : nullptr;
}

void CBehaviourManager::AlertCharactersNear(const Vec4& point) {
    BehaviourWorld& w = World();
    for (int32_t i = 0; i < recordCount_; ++i)
        if (DistanceSq(w.Position(records_[i].character), point) < kViewRadius * kViewRadius)
            records_[i].state->viewCosine = BehaviourState::kAlertedCosine;
}

// Counts shots by category 0 at characters not already hostile to it. The count belongs to the
// victim's category, so shooting one member turns the others too. The victim itself is alerted
// even when its state is not provocable.
void CBehaviourManager::OnCharacterShot(Character* victim, Character* shooter) {
    if (victim == nullptr || shooter == nullptr) return;
    BehaviourWorld& w = World();
    if (w.Category(shooter) != 0) return;
    const int32_t category = w.Category(victim);
    if (w.CategoryRelation(0, category) != 0) return;
    AiCharacterRecord* r = FindRecord(victim);
    if (r == nullptr) return;
    r->state->viewCosine = BehaviourState::kAlertedCosine;
    if (r->state->provocable && category >= 0 && category < kCategories &&
        g_values.provocation[category] < kMaxProvocation)
        ++g_values.provocation[category];
}

// Returns pointers into dangers_, good until the next rebuild, in collider order and not nearest
// first. Speed counts by size, so -3 passes a minimum of 1.
int32_t CBehaviourManager::QueryDanger(const Vec4& point, float radius, float minSpeed, const DangerEntry** out,
                                       int32_t capacity) {
    int32_t n = 0;
    for (int32_t i = 0; i < dangerCount_ && n < capacity; ++i) {
        const DangerEntry& d = dangers_[i];
        if (DistanceSq(d.position, point) < radius * radius && (d.speed < 0.0f ? -d.speed : d.speed) > minSpeed)
            out[n++] = &d;
    }
    return n;
}

// Queued and not applied at once, so the states that run later in the same Update do not see
// earlier characters already moved by it. A full queue drops the newest command.
void CBehaviourManager::QueueMove(Character* character, const Vec4& steering, int32_t mode, float turn) {
    if (moveCount_ >= kMoves) {
        platform::DebugPrintf("CBehaviourManager: move queue full, move dropped\n");
        return;
    }
    moves_[moveCount_++] = MoveCommand{character, steering, mode, turn};
}

void CBehaviourManager::QueueAction(Character* character, int32_t code) {
    if (actionCount_ >= kActions) {
        platform::DebugPrintf("CBehaviourManager: action queue full, action %d dropped\n", int(code));
        return;
    }
    actions_[actionCount_++] = QueuedCommand{character, code};
}

void CBehaviourManager::QueueWeapon(Character* character, int32_t command, RootObject* control) {
    if (weaponCount_ >= kWeaponCommands) {
        platform::DebugPrintf("CBehaviourManager: weapon queue full, command %d dropped\n", int(command));
        return;
    }
    weapons_[weaponCount_++] = QueuedCommand{character, command, control};
}

uint32_t CBehaviourManager::RandomWord() { return rng_ != nullptr ? rng_->Next() : 0u; }

// Tests the top bit, so half of all words give true. Without a generator the word is 0 and the
// answer is false.
bool CBehaviourManager::RandomBool() { return int32_t(RandomWord()) < 0; }

// ---- Update ----

void CBehaviourManager::RunPerception() {
    BehaviourWorld& w = World();
    for (int32_t i = 0; i < recordCount_; ++i) {
        AiCharacterRecord& r = records_[i];
        // Cleared before the death check, so a dead character does not keep an old list.
        r.seenCount = 0;
        if (w.IsDead(r.character)) continue;
        Character* found[AiCharacterRecord::kSeenCapacity];
        const int32_t n = w.CollectInRange(r.character, kNearRadius, kViewRadius, r.state->viewCosine, kAllCategories,
                                           found, AiCharacterRecord::kSeenCapacity, false);
        const int32_t own = w.Category(r.character);
        const Vec4 p = w.Position(r.character);
        for (int32_t k = 0; k < n && k < AiCharacterRecord::kSeenCapacity; ++k) {
            Character* o = found[k];
            const Vec4 q = w.Position(o);
            const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
            // Closeness alerts without sight, since the inner range ignores the cosine. Height is
            // tested apart from ground distance, so an enemy directly overhead on another floor
            // does not count. The wider view takes effect at the next query, as this one has
            // already run.
            if (w.CategoryRelation(own, w.Category(o)) != 0 && dx * dx + dz * dz <= kNearRadius * kNearRadius &&
                (dy < 0.0f ? -dy : dy) < kNearHeight)
                r.state->viewCosine = BehaviourState::kAlertedCosine;
            r.seen[r.seenCount++] = o;
        }
    }
}

void CBehaviourManager::RunTargets() {
    BehaviourWorld& w = World();
    for (int32_t i = 0; i < recordCount_; ++i) {
        AiCharacterRecord& r = records_[i];
        if (w.IsDead(r.character)) continue;
        const int32_t own = w.Category(r.character);
        const AiTargetInfo info = w.TargetInfo(r.character);
        const Vec4 p = w.Position(r.character);
        // -1 means no candidate yet; a real squared distance cannot be negative.
        float best = -1.0f;
        Character* candidate = nullptr;
        bool candidateProvoked = false;
        for (int32_t k = 0; k < r.seenCount; ++k) {
            Character* o = r.seen[k];
            if (w.IsDead(o)) continue;
            const int32_t oc = w.Category(o);
            bool provoked = false;
            if (own == 1 && oc == 0) {
                // Comes before the relation test, so category 1 ignores a category 0 character
                // without heat even if the relation is hostile or shots were counted.
                if (w.GetHeat(o, 0) < 0.00001f) continue;
                provoked = g_values.provocation[1] != 0;
            } else if (oc == 0 && own >= 0 && own < kCategories) {
                provoked = g_values.provocation[own] != 0;
            }
            if (w.CategoryRelation(own, oc) == 0 && !provoked) continue;
            // A character that is neither alerted nor already holding a valid target picks nobody,
            // however near the enemy.
            if (r.state->viewCosine != BehaviourState::kAlertedCosine && !(info.valid && info.target != nullptr))
                continue;
            const float d = DistanceSq(w.Position(o), p);
            if (best == -1.0f || d < best) {
                candidate = o;
                best = d;
                candidateProvoked = provoked;
            }
        }
        if (candidate != nullptr) {
            r.state->viewCosine = BehaviourState::kAlertedCosine;
            // Provocation sets the secondary target and leaves the primary as it was. The nearest
            // candidate alone decides: at squared distances 4 (provoked) and 9 (hostile), the
            // secondary is set.
            if (candidateProvoked) {
                r.state->SetSecondaryTarget(candidate);
            } else {
                r.state->SetTarget(candidate);
                r.state->SetSecondaryTarget(nullptr);
            }
            // Spreads the alert to visible members of the same category. Those later in the array
            // can act on it in this pass, earlier ones in the next.
            for (int32_t k = 0; k < r.seenCount; ++k) {
                if (w.Category(r.seen[k]) != own) continue;
                if (AiCharacterRecord* other = FindRecord(r.seen[k]))
                    other->state->viewCosine = BehaviourState::kAlertedCosine;
            }
        } else {
            r.state->SetTarget(r.scriptedTarget);
        }
    }
}

void CBehaviourManager::RebuildDangers() {
    BehaviourWorld& w = World();
    dangerCount_ = 0;
    const int32_t n = w.ColliderCount();
    // The bound applies to colliders read, not dangers kept, so owned colliders use up places and
    // the list may stay shorter than kDangers.
    for (int32_t i = 0; i < n && i < kDangers; ++i) {
        const AiCollider c = w.ColliderAt(i);
        if (c.ownerWord == 0) dangers_[dangerCount_++] = DangerEntry{c.position, c.direction, c.speed};
    }
}

// Moves go first, since the motion records are drained after them; actions and weapon commands
// follow. Within a queue, commands run in the order they were added.
void CBehaviourManager::DeliverQueues() {
    BehaviourWorld& w = World();
    for (int32_t i = 0; i < moveCount_; ++i) w.MoveStep(moves_[i].character, moves_[i].steering, moves_[i].mode, moves_[i].turn);
    moveCount_ = 0;
    w.DeliverMotionRecords();
    for (int32_t i = 0; i < actionCount_; ++i) w.RequestAction(actions_[i].character, ActionRequest{actions_[i].code, 0.0f, 0.0f, 1});
    for (int32_t i = 0; i < weaponCount_; ++i) {
        Character* c = weapons_[i].character;
        switch (weapons_[i].code) {
            case kDrawWeapon: w.DrawWeapon(c); break;
            case kTriggerOff: w.SetTrigger(c, weapons_[i].control, false); break;
            case kTriggerOn: w.SetTrigger(c, weapons_[i].control, true); break;
            default: break;
        }
    }
    actionCount_ = weaponCount_ = 0;
}

void CBehaviourManager::Update() {
    if (g_values.alarmCountdown > 0) --g_values.alarmCountdown;
    if (g_values.shout > 0) --g_values.shout;
    // Runs at zero, reloads, then decrements in the same update, so the reload value is the
    // period: 4 would mean updates 1, 5 and 9. It must be at least 1, or the counter passes below
    // zero and misses this test.
    if (perceptionCountdown_ == 0) {
        RunPerception();
        perceptionCountdown_ = kPerceptionReload;
    }
    --perceptionCountdown_;
    // Placed after perception so that, when both fall due together, targets come from fresh lists.
    if (targetCountdown_ == 0) {
        RunTargets();
        targetCountdown_ = kTargetReload;
    }
    --targetCountdown_;
    if (dangerCountdown_ == 0) {
        if (recordCount_ > 0) RebuildDangers();
        // A reload of 1 makes this due on every update. With no characters the rebuild is skipped
        // and the previous list stays.
        dangerCountdown_ = 1;
    }
    --dangerCountdown_;
    // Needs the lists above to be ready, and fills the queues that DeliverQueues then empties.
    for (int32_t i = 0; i < recordCount_; ++i) records_[i].state->Update();
    DeliverQueues();
}
