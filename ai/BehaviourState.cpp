/*
 * Turns the weighted behaviours of one character into a single queued move per update.
 * CreateBehaviour and AddSlot fill the groups, and Attach resets timing, weights and targets and
 * starts the behaviours before Update does any work. Update hands stored targets to the
 * behaviours, publishes the character's position, forward and speed in a shared block, then polls
 * groups in order until one proposes something. Actions, death and some behaviour results end an
 * update early with no move queued. StopAll clears the character, which makes Update return at
 * once until the next Attach.
 */
#include "ai/BehaviourState.h"

#include "ai/CBehaviourManager.h"
#include "ai/PersonalityFile.h"
#include "core/Factory.h"
#include "core/MemoryPools.h"
#include "core/ScalarMath.h"

VELKOR_REGISTER_OBJECT(BehaviourState, CreateOnHeap<BehaviourState>);

namespace {
constexpr float kInterval = 60.0f, kElapsed = 120.0f, kMinInterval = 1.0f;

bool Untimed(uint32_t type) {
    return type == acp::kFollowPath || type == acp::kWaypoint || type == acp::kAttack || type == acp::kDodge;
}

ObjectId BehaviourId(uint32_t type) {
    switch (type) {
        case acp::kGoTo: return ObjectId::GoToPointBehaviour;
        case acp::kAvoid: return ObjectId::ObstacleAvoidBehaviour;
        case acp::kWander: return ObjectId::WanderBehaviour;
        case acp::kFollowPath: return ObjectId::FollowPathBehaviour;
        case acp::kWaypoint: return ObjectId::WaypointBehaviour;
        case acp::kAttack: return ObjectId::AttackBehaviour;
        case acp::kCohesion: return ObjectId::CohesionBehaviour;
        case acp::kSeparation: return ObjectId::SeparationBehaviour;
        case acp::kDodge: return ObjectId::DodgeVehicleBehaviour;
        default: return ObjectId::FleeBehaviour;
    }
}
}  // namespace

// A timed slot starts with elapsed 120 against interval 60, so it is due on the first update. An
// untimed slot has 0 for both, which always passes elapsed >= interval, and its zero limits keep
// the interval at 0 whatever Update does to it.
void BehaviourSlot::ResetTiming() {
    const bool untimed = Untimed(type);
    interval = untimed ? 0.0f : kInterval;
    elapsed = untimed ? 0.0f : kElapsed;
    maxInterval = untimed ? 0.0f : kInterval;
    minInterval = untimed ? 0.0f : kMinInterval;
    step = untimed ? 0.0f : kInterval;
}

// The slots own the behaviours; goTo_, pathFollow_, attack_ and the waypoint entries are only
// extra pointers to them and must not be destroyed too. Only slots within groupCount_ are visited,
// so the group count has to cover every filled group.
BehaviourState::~BehaviourState() {
    ForEachSlot([](BehaviourSlot& s) {
        if (s.behaviour != nullptr) DestroyPooled(static_cast<RootObject*>(s.behaviour));
        s.behaviour = nullptr;
    });
}

// A later go-to, path-follow or attack behaviour replaces the recorded one, so only the newest
// receives targets or paths. A waypoint behaviour beyond the fourth is still created but gets no
// target entry.
Behaviour* BehaviourState::CreateBehaviour(uint32_t type) {
    if (!acp::KnownType(type)) return nullptr;
    auto* b = static_cast<Behaviour*>(ObjectFactory::Create(BehaviourId(type)));
    if (b == nullptr) return nullptr;
    if (type == acp::kGoTo) goTo_ = b;
    if (type == acp::kFollowPath) pathFollow_ = b;
    if (type == acp::kAttack) attack_ = b;
    if (type == acp::kWaypoint && waypointCount_ < kWaypointTargets) waypoints_[waypointCount_++].behaviour = b;
    return b;
}

bool BehaviourState::AddSlot(int32_t group, const BehaviourSlot& slot) {
    if (group < 0 || group >= kGroups || slotCounts_[group] >= kSlotsPerGroup) return false;
    slots_[group][slotCounts_[group]++] = slot;
    return true;
}

void BehaviourState::Attach(Character* character, void* sink) {
    character_ = character;
    sink_ = sink;
    run_ = 0;
    interrupted_ = 0;
    ResetTargets();
    // Weights return to baseWeight so that changes made during an earlier attachment don't carry
    // over. This pass covers all slots before the first Start is called.
    ForEachSlot([](BehaviourSlot& s) {
        s.ResetTiming();
        s.weight = s.baseWeight;
    });
    ForEachSlot([character](BehaviourSlot& s) {
        if (s.behaviour) s.behaviour->Start(character);
    });
    viewCosine = kAttachedCosine;
    cooldown_ = 0;
    reactionMode_ = 0;
    reactionObject_ = nullptr;
    reactionDone_ = 0;
}

void BehaviourState::StopAll() {
    character_ = nullptr;
    sink_ = nullptr;
    target_ = nullptr;
    secondary_ = nullptr;
    reactionObject_ = nullptr;
    ForEachSlot([](BehaviourSlot& s) {
        if (s.behaviour) s.behaviour->Stop();
    });
}

// The waypoint entries keep their behaviour pointers, which belong to the personality and not to
// the character. point_ keeps its old value, but hasPoint_ stops it being used.
void BehaviourState::ResetTargets() {
    for (int32_t i = 0; i < kWaypointTargets; ++i) {
        waypoints_[i].object = nullptr;
        waypoints_[i].usePoint = 0;
    }
    target_ = nullptr;
    secondary_ = nullptr;
    hasPoint_ = 0;
}

// Clearing the target doesn't clear the secondary target or the fixed point; if either is set, the
// next full Update gives it to the go-to behaviour again.
void BehaviourState::SetTarget(Character* target) {
    target_ = target;
    if (target == nullptr && goTo_ != nullptr) goTo_->ClearTarget();
}

void BehaviourState::SetTargetPoint(const Vec4& point) {
    hasPoint_ = 1;
    point_ = point;
}

// Points go to waypoint behaviours in creation order. With two such behaviours, three points use
// only the first two; with one point, the second entry keeps what it had.
void BehaviourState::SetWaypoints(const Vec4* points, int32_t count) {
    if (count > waypointCount_) count = waypointCount_;
    for (int32_t i = 0; i < count; ++i) {
        waypoints_[i].object = nullptr;
        waypoints_[i].usePoint = 1;
        waypoints_[i].point = points[i];
    }
}

void BehaviourState::ClearWaypoints(int32_t count) {
    if (count > waypointCount_) count = waypointCount_;
    for (int32_t i = 0; i < count; ++i) {
        // Update pushes nothing for an entry with neither point nor object, so the behaviour must
        // be told here that its target is gone.
        if (waypoints_[i].behaviour) waypoints_[i].behaviour->ClearTarget();
        waypoints_[i].object = nullptr;
        waypoints_[i].usePoint = 0;
    }
}

void BehaviourState::SetPath(WaypointPath* path, float speed, uint8_t flag) {
    if (pathFollow_) pathFollow_->SetPath(path, speed, flag);
}

void BehaviourState::SetLane(const RoadLane* lane) {
    if (pathFollow_) pathFollow_->SetLane(lane);
}

float BehaviourState::GetValue() { return pathFollow_ ? pathFollow_->GetValue() : 0.0f; }

void BehaviourState::SetReaction(int32_t mode, void* object) {
    viewCosine = kAlertedCosine;
    reactionMode_ = mode;
    reactionObject_ = object;
}

// The object is dropped even when there is no sink, so one SetReaction leads to at most one
// report.
void BehaviourState::ReportReactionObject() {
    if (reactionObject_ != nullptr && sink_ != nullptr) CBehaviourManager::World().ReportObject(sink_, reactionObject_);
    reactionObject_ = nullptr;
}

void BehaviourState::Update() {
    BehaviourWorld& w = CBehaviourManager::World();
    CBehaviourManager* manager = CBehaviourManager::Live();
    if (character_ == nullptr || manager == nullptr) return;
    Character* c = character_;
    if (w.IsInAction(c)) {
        interrupted_ = 1;
        return;
    }
    if (w.IsDead(c)) return;
    if (w.InAnimationSet(c, 8)) {
        w.SetHoldFlag(c, 0);
        w.RequestAction(c, ActionRequest{kHoldAction, 0.0f, 0.0f, 1});
        return;
    }
    // This runs on the first normal update after an action. In mode 2 a random draw decides
    // whether to report the object, and reactionDone_ allows that only once per Attach.
    if (interrupted_) {
        interrupted_ = 0;
        if (reactionMode_ == 2) {
            reactionMode_ = 0;
            if (reactionDone_ == 0 && manager->RandomBool()) {
                ReportReactionObject();
                reactionDone_ = 1;
                return;
            }
        } else {
            reactionObject_ = nullptr;
        }
    }
    if (cooldown_ > 0) --cooldown_;

    Vec4 sum(0.0f, 0.0f, 0.0f, 0.0f);
    float turnSum = 0.0f;
    int32_t mode = run_ ? 11 : 1;
    bool any = false;

    for (int32_t i = 0; i < waypointCount_; ++i) {
        WaypointTarget& t = waypoints_[i];
        if (t.behaviour == nullptr) continue;
        if (t.usePoint)
            t.behaviour->SetTargetPoint(t.point);
        else if (t.object != nullptr)
            t.behaviour->SetTargetPoint(w.Position(t.object));
    }
    // The secondary target wins over the main target, which wins over the fixed point.
    if (goTo_ != nullptr) {
        if (secondary_ != nullptr)
            goTo_->SetTargetPoint(w.Position(secondary_));
        else if (target_ != nullptr)
            goTo_->SetTargetPoint(w.Position(target_));
        else if (hasPoint_)
            goTo_->SetTargetPoint(point_);
    }
    if (attack_ != nullptr && secondary_ != nullptr) attack_->SetTargetPoint(w.Position(secondary_));

    CurrentCharacterBlock& block = behaviour_globals::Current();
    block.forward = w.Forward(c);
    block.position = w.Position(c);
    block.speed = w.Speed(c);

    // Once a group proposes something, later groups are skipped and their elapsed counts stand
    // still. The rest of the proposing group is still polled, so its slots blend.
    for (int32_t g = 0; g < groupCount_ && !any; ++g) {
        for (int32_t i = 0; i < slotCounts_[g]; ++i) {
            BehaviourSlot& s = slots_[g][i];
            if (s.elapsed >= s.interval && s.weight != 0.0f && s.behaviour != nullptr) {
                int32_t action = 0, m = 1;
                float turn = 0.0f;
                Vec4 steering(0.0f, 0.0f, 0.0f, 0.0f);
                const int32_t code = s.behaviour->Update(&action, &turn, &steering, &m);
                switch (code) {
                    case kProposeNothing:
                        // Each empty answer lengthens the wait by one update up to the maximum. At
                        // interval 60, elapsed restarts at 0 and the slot is next asked 60 updates
                        // later, if its group is reached every time.
                        s.interval = MinF(s.interval + 1.0f, s.maxInterval);
                        s.elapsed = 0.0f;
                        break;
                    case kProposeMove:
                    case kProposeRestart:
                        turnSum += turn * s.weight;
                        sum.AddInPlace(steering.Scale(s.weight));
                        // Mode 1 means no preference, so it can't cancel the run mode 11;
                        // otherwise the last slot in the group to name a mode wins.
                        if (m != 1) mode = m;
                        any = true;
                        // The interval drops from 60 to 1 while elapsed is left alone, so the slot
                        // stays due on the next update.
                        if (code == kProposeMove)
                            s.interval = MaxF(s.interval - s.step, s.minInterval);
                        else
                            s.elapsed = 0.0f;
                        break;
                    case kProposeSteer:
                        s.interval = MaxF(s.interval - s.step, s.minInterval);
                        turnSum += turn * s.weight;
                        sum.AddInPlace(steering.Scale(s.weight));
                        any = true;
                        break;
                    case kVehicleReaction:
                        if (sink_ != nullptr && cooldown_ == 0) {
                            w.ReactToNearbyVehicle(c, sink_);
                            cooldown_ = kVehicleCooldown;
                            run_ = 1;
                        }
                        // Leaving here skips the elapsed count, so the slot is still due next
                        // time, and no move is queued even during the cooldown.
                        return;
                    case kPlayerVehicleReport:
                        if (sink_ != nullptr) w.ReportPlayerVehicle(sink_);
                        return;
                    default: break;
                }
            }
            s.elapsed += 1.0f;
            // Prepare runs at the end of the update before the slot is due. Slots of weight 0 also
            // age and get this call, though they are never polled.
            if (s.elapsed >= s.interval && s.behaviour != nullptr) s.behaviour->Prepare();
        }
    }
    if (any && w.InAnimationSet(c, 7)) {
        w.SetAnimationSet(c, 1);
        w.SetActive(c);
    }
    // With no proposal this still queues a zero steering sum and turn, with mode 1 or 11.
    manager->QueueMove(c, sum, mode, turnSum);
}
