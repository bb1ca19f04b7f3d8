// The goal behaviours: go to a point (ObjectFactory GoToPointBehaviour), turn-walk-turn to a
// scripted waypoint (WaypointBehaviour) and follow a waypoint path or wander along road lanes
// (FollowPathBehaviour).
#include "ai/Behaviours.h"
#include "ai/CBehaviourManager.h"
#include "ai/PersonalityFile.h"
#include "core/Factory.h"
#include "core/ScalarMath.h"
#include "traffic/PathSegmentRange.h"
#include "traffic/RoadNet.h"
#include "traffic/WaypointPath.h"

VELKOR_REGISTER_OBJECT(GoToPointBehaviour, CreateOnHeap<GoToPointBehaviour>);
VELKOR_REGISTER_OBJECT(WaypointBehaviour, CreateOnHeap<WaypointBehaviour>);
VELKOR_REGISTER_OBJECT(FollowPathBehaviour, CreateOnHeap<FollowPathBehaviour>);

namespace {
BehaviourWorld& W() { return CBehaviourManager::World(); }
const CurrentCharacterBlock& GoalBehavioursBlock() { return behaviour_globals::Current(); }
constexpr float kTicks = 120.0f;
}  // namespace

// Applies at most one full turn, so the argument must lie within three pi of zero. The difference
// of two headings that each lie between -pi and pi fits that. For example 3.5 becomes about -2.78,
// the short way round.
float WrapHeading(float a) {
    if (a > kPi) return a - kTwoPi;
    if (a < -kPi) return a + kTwoPi;
    return a;
}

// ---- GoToPointBehaviour ----

void GoToPointBehaviour::Init(const AcpEntry* entry, BehaviourState* state) {
    state_ = state;
    if (entry != nullptr) {
        arriveRadius_ = entry->ParamF(0);
        slowRadius_ = entry->ParamF(1);
        run_ = entry->Flag(2) ? 1 : 0;
    } else {
        // With equal radii there is no slowing down: beyond arriveRadius_ the ratio dist /
        // slowRadius_ is above 1, so Update asks for the full speed limit until the character is
        // inside.
        arriveRadius_ = slowRadius_ = kInnerRadius;
        run_ = 0;
    }
    hasTarget_ = 0;
}

void GoToPointBehaviour::Start(Character* character) {
    character_ = character;
    hasTarget_ = 0;
}

void GoToPointBehaviour::SetTargetPoint(const Vec4& point) {
    // The caller's w is not kept as part of the position, because WaypointBehaviour passes points
    // whose w holds a heading.
    target_ = Vec4(point.x, point.y, point.z, 1.0f);
    hasTarget_ = 1;
    if (character_) W().RequestDefaultSpeedLimit(character_);
}

// Works in the ground plane only, so a height difference never counts as distance. Inside
// arriveRadius_ the steering is left as the caller passed it, and only a turn may be proposed.
int32_t GoToPointBehaviour::Update(int32_t* action, float* turn, Vec4* steering, int32_t*) {
    if (!hasTarget_ || character_ == nullptr) return kProposeNothing;
    if (run_ && state_) state_->SetRun(1);
    const Vec4& p = GoalBehavioursBlock().position;
    const Vec4 d(target_.x - p.x, 0.0f, target_.z - p.z, 0.0f);
    const float dist = d.Length();
    bool moved = false;
    if (dist > arriveRadius_) {
        const float limit = W().SpeedLimit(character_);
        // The speed falls in proportion to the distance inside slowRadius_. With a limit of 4, a
        // slowRadius_ of 2 and a distance of 1 the result is 2. Scaling d by s / dist then gives a
        // steering vector of exactly that length.
        const float s = MinF(limit, dist / slowRadius_ * limit);
        *steering = d.Scale(s / dist);
        moved = true;
        // A walking character returns here without a turn. A running one carries on, so the same
        // proposal can hold both steering and a facing correction.
        if (!run_) return kProposeMove;
    }
    const float a = WrapHeading(W().Heading(character_) - Atan2Approx(target_.x - p.x, target_.z - p.z));
    if (FabsF(a) >= kFacingTolerance) {
        *action = 0;
        *turn = a * kTurnGain;
        return kProposeMove;
    }
    return moved ? kProposeMove : kProposeNothing;
}

// ---- WaypointBehaviour ----

WaypointBehaviour::~WaypointBehaviour() = default;

void WaypointBehaviour::Init(const AcpEntry*, BehaviourState* state) {
    // The inner behaviour gets no state, so it cannot change the run flag, and no entry, so it
    // walks with its default radii. The run flag is set by this class alone.
    inner_.Init(nullptr, nullptr);
    state_ = state;
    active_ = facingDone_ = arrived_ = 0;
}

void WaypointBehaviour::Start(Character* character) {
    character_ = character;
    inner_.Start(character);
    active_ = facingDone_ = arrived_ = 0;
    W().RequestAccelerationLimit(character, kAcceleration);
    W().RequestDefaultSpeedLimit(character);
}

void WaypointBehaviour::Stop() {
    character_ = nullptr;
    inner_.Stop();
}

// The point's w is the heading to face on arrival, in the same units as the character's heading. A
// target replaced while still active keeps its phase flags, so a character already walking does
// not stop to turn first.
void WaypointBehaviour::SetTargetPoint(const Vec4& point) {
    // A new target after a finished one is walked afresh (turn, walk, turn).
    if (!active_) facingDone_ = arrived_ = 0;
    inner_.SetTargetPoint(point);
    heading_ = point.w;
    target_ = Vec4(point.x, point.y, point.z, 1.0f);
    active_ = 1;
}

// Three phases run in order: turn towards the point, walk to it, turn to the final heading.
// facingDone_ and arrived_ latch the finished phases, and one call can fall through several of
// them when their conditions are already met.
int32_t WaypointBehaviour::Update(int32_t* action, float* turn, Vec4* steering, int32_t* mode) {
    if (!active_ || character_ == nullptr) return kProposeNothing;
    const Vec4& p = GoalBehavioursBlock().position;
    const Vec4 d(target_.x - p.x, 0.0f, target_.z - p.z, 0.0f);
    const float dist = d.Length();
    const Vec4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    if (!facingDone_) {
        if (dist < kReachedDistance) {
            // A character that already stands on the point skips the first turn and the walk,
            // leaving only the final heading.
            facingDone_ = arrived_ = 1;
        } else {
            Vec4 n;
            // The distance is at least kReachedDistance on this branch, so the vector to normalise
            // is not close to zero.
            n.Normalise(d);
            const float a = WrapHeading(W().Heading(character_) - Atan2Approx(n.x, n.z));
            if (FabsF(a) < kHeadingTolerance) {
                facingDone_ = 1;
            } else {
                *steering = zero;
                *action = 0;
                *turn = a * GoToPointBehaviour::kTurnGain;
                if (state_) state_->SetRun(1);
                return kProposeMove;
            }
        }
    }
    if (!arrived_) {
        // The inner result is ignored. Only the direction of its steering is used, since the
        // length is replaced by kWalkSpeed below and its slow-down near the target has no effect
        // here.
        inner_.Update(action, turn, steering, mode);
        if (dist >= kReachedDistance) {
            // Normalising needs a usable length, so steering that is practically zero is passed on
            // unchanged.
            if (steering->LengthSquared() >= 1e-10f) {
                Vec4 n;
                n.Normalise(*steering);
                *steering = n.Scale(kWalkSpeed);
            }
            if (state_) state_->SetRun(1);
            return kProposeMove;
        }
        arrived_ = 1;
        *steering = zero;
    }
    if (state_) state_->SetRun(1);
    const float a = WrapHeading(W().Heading(character_) - heading_);
    if (FabsF(a) > kHeadingTolerance) {
        *steering = zero;
        *turn = a * GoToPointBehaviour::kTurnGain;
        return kProposeMove;
    }
    // Both turns and the walk are done. One last proposal with zero steering goes out, and later
    // updates propose nothing until SetTargetPoint is called again.
    active_ = 0;
    if (state_) state_->ClearWaypoints(1);
    inner_.ClearTarget();
    *steering = zero;
    return kProposeMove;
}

// ---- FollowPathBehaviour ----

void FollowPathBehaviour::Init(const AcpEntry* entry, BehaviourState* state) {
    state_ = state;
    const AcpEntry e = entry ? *entry : acp::DefaultEntry(acp::kFollowPath);
    // This value is compared with squared distances in Update, so the parameter is itself a
    // squared distance: 4 means two units.
    arriveSq_ = e.ParamF(0);
    endSignal_ = e.Flag(1);
    endReaction_ = e.Flag(2);
    endStance_ = e.Flag(3);
    pingPong_ = e.Flag(4);
    run_ = e.Flag(5);
    endWait_ = e.ParamF(6);
    pauseSpacing_ = e.ParamF(7);
    pauseTime_ = e.ParamF(8);
    laneWander_ = e.Flag(9);
    pauses_ = pauseSpacing_ > 0.0f;
}

void FollowPathBehaviour::Start(Character* character) {
    character_ = character;
    path_ = nullptr;
    lane_ = nullptr;
    direction_ = 1;
    steerMode_ = 0;
    settle_ = 0;
    tracking_ = 1;
    speed_ = kStartSpeed;
    releaseAtEnd_ = 0;
    wait_ = 0.0f;
    t_ = entry_ = 0.0f;
    finished_ = 0;
    if (state_) state_->SetRun(run_);
}

void FollowPathBehaviour::SetPath(WaypointPath* path, float speed, uint8_t releaseAtEnd) {
    lane_ = nullptr;
    // The path being replaced is given up through the manager before path_ takes the new one. A
    // null argument therefore only drops the path and leaves the speed and direction as they were.
    if (path_ != nullptr && character_ != nullptr) {
        if (CBehaviourManager* m = CBehaviourManager::Live()) m->ClearPath(character_);
    }
    path_ = path;
    if (path == nullptr) return;
    releaseAtEnd_ = releaseAtEnd;
    steerMode_ = 1;
    speed_ = speed;
    direction_ = 1;
    finished_ = 0;
    t_ = entry_ = 0.0f;
    tracking_ = 1;
    lastPause_ = 0.0f;
    wait_ = 0.0f;
    if (character_) W().SetStance(character_, 0);
}

void FollowPathBehaviour::SetLane(const RoadLane* lane) {
    CBehaviourManager* m = CBehaviourManager::Live();
    // The wanderer picks either way along the lane at random. 1 runs towards parameter 1 and 2
    // towards parameter 0.
    direction_ = (m == nullptr || m->RandomBool()) ? 1 : 2;
    lane_ = lane;
    path_ = nullptr;
}

void FollowPathBehaviour::LimitRequests() {
    W().RequestSpeedLimit(character_, speed_);
    W().RequestAccelerationLimit(character_, kAcceleration);
}

// Starts a pause once the character has moved pauseSpacing_ along the path since the last one, and
// answers true when it does. On a path of length 40 with t_ at 0.5, lastPause_ at 10 and a spacing
// of 10, the travelled 20 is far enough.
bool FollowPathBehaviour::PauseCheck(float totalLength) {
    const float travelled = totalLength * t_;
    if (FabsF(travelled - lastPause_) < pauseSpacing_) return false;
    // In ping-pong mode the first pause is also the turning point: the character heads back from
    // there and does not pause again until it has reached the start and lastPause_ is cleared.
    if (pingPong_) {
        if (direction_ == 2) return false;
        direction_ = 2;
    }
    wait_ = pauseTime_ * kTicks;
    lastPause_ = travelled;
    return true;
}

// Moves on to the connected lane whose joining end is closest to p. With no usable successor the
// character keeps its lane and turns round.
void FollowPathBehaviour::SwitchLane(const RoadNet& net, int32_t end, const Vec4& p) {
    const std::span<const uint16_t> listed = lane_->Successors(net, end);
    if (listed.empty()) {
        direction_ = direction_ == 1 ? 2 : 1;
        return;
    }
    const RoadLane* best = nullptr;
    bool bestFar = false;
    float bestSq = 0.0f;
    for (uint16_t entry : listed) {
        // The low 15 bits are the lane index and the top bit says that the lane is joined at its
        // far end. So 0x8005 is lane 5, entered at parameter 1 and travelled in direction 2.
        const RoadLane* lane = net.Lane(entry & 0x7fffu);
        if (lane == nullptr) continue;
        const bool far = (entry & 0x8000u) != 0;
        PathSegment seg;
        seg.InitLane(net, lane);
        const Vec4 at = seg.PositionAt(far ? 1.0f : 0.0f);
        const Vec4 d(at.x - p.x, at.y - p.y, at.z - p.z, 0.0f);
        const float sq = d.LengthSquaredXyz();
        if (best == nullptr || sq < bestSq) {
            best = lane;
            bestSq = sq;
            bestFar = far;
        }
    }
    if (best == nullptr) {
        direction_ = direction_ == 1 ? 2 : 1;
        return;
    }
    lane_ = best;
    direction_ = bestFar ? 2 : 1;
    // Remembering the entry parameter stops an immediate switch back: Update changes lane at an
    // end only if t_ has gone beyond entry_. After entering at 1, t_ cannot exceed it, so only the
    // end near 0 can trigger the next switch.
    t_ = entry_ = bestFar ? 1.0f : 0.0f;
}

int32_t FollowPathBehaviour::Update(int32_t*, float*, Vec4* steering, int32_t* mode) {
    if (character_ == nullptr) return kProposeNothing;
    if (wait_ > 0.0f) {
        wait_ -= 1.0f;
        if (wait_ > 0.0f) return kProposeNothing;
    }
    if (finished_) return kProposeNothing;
    BehaviourWorld& w = W();
    // A wanderer with a target leaves the steering to other behaviours. Dropping the lane makes it
    // look for the nearest one again once the targets are gone.
    if (laneWander_ && state_ && (state_->Target() != nullptr || state_->Secondary() != nullptr)) {
        lane_ = nullptr;
        return kProposeNothing;
    }
    const CurrentCharacterBlock& b = GoalBehavioursBlock();
    const Vec4& p = b.position;
    const Vec4& f = b.forward;
    const float s = b.speed;
    const RoadNet* net = w.Roads();
    if (lane_ == nullptr && path_ == nullptr) {
        if (!laneWander_) return kProposeNothing;
        if (net == nullptr || !w.NearestLane(p, &lane_, &t_) || lane_ == nullptr) {
            lane_ = nullptr;
            return kProposeNothing;
        }
    }
    if (lane_ != nullptr && net == nullptr) return kProposeNothing;
    if (laneWander_) w.RequestSpeedLimit(character_, kLaneSpeed);

    PathSegment seg;
    if (path_ != nullptr)
        seg.InitWaypointPath(path_);
    else
        seg.InitLane(*net, lane_);

    if (!tracking_) {
        // While not tracking, the character coasts straight ahead. On a path the first step of 2
        // exceeds 1 and tracking resumes at once; on a lane the count must exceed 30, which
        // happens on the sixteenth update.
        settle_ += 2;
        if (settle_ > (path_ != nullptr ? 1 : 30)) {
            tracking_ = 1;
            settle_ = 0;
        }
    }
    if (!tracking_) {
        *steering = f;
        return kProposeMove;
    }
    float dSq = 0.0f;
    Vec4 nearest;
    // The parameter is measured afresh from the real position, so a character that was pushed
    // aside continues from where it now stands.
    t_ = seg.NearestParameter(p, &dSq, &nearest);
    if (path_ == nullptr) {
        if (t_ < 0.01f && entry_ > t_) {
            SwitchLane(*net, 0, p);
            seg.InitLane(*net, lane_);
        } else if (t_ > 0.99f && t_ > entry_) {
            SwitchLane(*net, 1, p);
            seg.InitLane(*net, lane_);
        }
    } else {
        if (pauses_ && PauseCheck(seg.GetLength())) return kProposeNothing;
        if (t_ >= 1.0f && direction_ == 1) {
            // A one-way path marked for release is given back here. finished_ then yields one
            // proposal of zero steering below, and nothing on later updates.
            if (releaseAtEnd_ && !pingPong_) {
                finished_ = 1;
                if (CBehaviourManager* m = CBehaviourManager::Live()) m->ClearPath(character_);
            }
            if (endReaction_)
                w.PlayReaction(character_);
            else if (endStance_)
                w.SetStance(character_, 1);
            else if (endSignal_)
                return kVehicleReaction;
            else
                direction_ = 2;
        } else if (t_ <= 0.01f && direction_ == 2) {
            // Back at the start, ping-pong waits endWait_ times kTicks updates and sets off again;
            // 2 gives 240 updates. Otherwise the return trip ends the path.
            if (pingPong_) {
                wait_ = endWait_ * kTicks;
                direction_ = 1;
                lastPause_ = 0.0f;
                w.UseObject(character_);
            } else {
                finished_ = 1;
            }
        }
    }
    if (finished_) {
        settle_ = 0;
        *steering = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        return kProposeMove;
    }
    const float k = direction_ == 1 ? 1.0f : -1.0f;
    Vec4 ahead;  // where the character will be in one second
    ahead.Add(p, f.Scale(s));
    // Lane steering: if the spot predicted one second ahead stays close enough to the lane, the
    // character coasts with tracking off. Otherwise it is pulled back towards the lane.
    if (steerMode_ == 0) {
        if (state_) state_->SetRun(0);
        float cSq = 0.0f;
        Vec4 c;
        seg.NearestParameter(ahead, &cSq, &c);
        const float dx = c.x - ahead.x, dz = c.z - ahead.z;
        if (dx * dx + dz * dz < arriveSq_) {
            tracking_ = 0;
            *steering = f.Scale(2.0f);
        } else {
            tracking_ = 1;
            *steering = Vec4(c.x - p.x, -p.y, c.z - p.z, 0.0f);
        }
    } else if (!pingPong_ && !(state_ && state_->Run())) {
        float d2 = 0.0f;
        Vec4 c;
        const float t2 = seg.NearestParameter(ahead, &d2, &c);
        LimitRequests();
        tracking_ = 1;
        // On course means that the predicted spot is near the path and further along in the travel
        // direction. In direction 2, going from 0.6 to 0.55 gives -1 * -0.05, which is positive.
        if (d2 < arriveSq_ && k * (t2 - t_) > 0.0f) {
            *steering = f.Scale(speed_);
        } else {
            const Vec4 aim = seg.PositionAt(t_ + k * kWalkLookAhead * seg.GetInverseLength());
            *steering = Vec4(aim.x - p.x, aim.y - p.y, aim.z - p.z, 0.0f).Scale(kSteerGain);
        }
    } else {
        // The inverse length turns one unit of distance into a parameter step, 0.02 on a path of
        // length 50. The aim point therefore stays equally far ahead whatever the path's length.
        const Vec4 aim = seg.PositionAt(t_ + k * seg.GetInverseLength());
        Vec4 n;
        n.Normalise(Vec4(aim.x - p.x, aim.y - p.y, aim.z - p.z, 0.0f));
        *steering = n.Scale(speed_);
        LimitRequests();
        tracking_ = 1;
        *mode = 11;
    }
    settle_ = 0;
    return kProposeMove;
}
