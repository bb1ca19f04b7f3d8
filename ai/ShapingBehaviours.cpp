// The movement-shaping behaviours: obstacle avoidance (static obstacles and three probes),
// wander, cohesion, separation and idle; and the two target providers.
#include "ai/Behaviours.h"
#include "ai/CBehaviourManager.h"
#include "cameras/CameraGeometry.h"
#include "core/Factory.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "core/ScalarMath.h"
#include "core/WholeNumber.h"

VELKOR_REGISTER_OBJECT(ObstacleAvoidBehaviour, CreateOnHeap<ObstacleAvoidBehaviour>);
VELKOR_REGISTER_OBJECT(WanderBehaviour, CreateOnHeap<WanderBehaviour>);
VELKOR_REGISTER_OBJECT(CohesionBehaviour, CreateOnHeap<CohesionBehaviour>);
VELKOR_REGISTER_OBJECT(SeparationBehaviour, CreateOnHeap<SeparationBehaviour>);
VELKOR_REGISTER_OBJECT(IdleBehaviour, CreateOnHeap<IdleBehaviour>);
VELKOR_REGISTER_OBJECT(OffsetTargetHelper, CreateOnHeap<OffsetTargetHelper>);
VELKOR_REGISTER_OBJECT(PlayerApproachHelper, CreateOnHeap<PlayerApproachHelper>);

namespace {
BehaviourWorld& ShapingBehavioursW() { return CBehaviourManager::World(); }
const CurrentCharacterBlock& Block() { return behaviour_globals::Current(); }
constexpr float kNearZero = 1e-10f;
constexpr float kDiagonal = 0.707f;
constexpr float kSlideGain = 12.0f, kBackOff = 120.0f;

uint32_t Word() {
    CBehaviourManager* m = CBehaviourManager::Live();
    return m != nullptr ? m->RandomWord() : 0u;
}

// The factor is 2 to the power of -32, so 0x80000000 gives 0.5; the largest words round up to
// exactly 1.0 as floats.
float UnitFromWord(uint32_t r) { return float(r) * 2.3283064e-10f; }

// Takes out the part of h along the unit normal n and keeps what runs along the surface. With h
// (1, 0, 0) and n (-0.6, 0, 0.8), d is -0.6 and (0.64, 0, 0.48) remains, scaled to (7.68, 0,
// 5.76).
Vec4 Slide(const Vec4& h, const Vec4& n) {
    const float d = Vec4::DotXyz(n, h);
    return Vec4(h.x - n.x * d, h.y - n.y * d, h.z - n.z * d, 0.0f).Scale(kSlideGain);
}
}  // namespace

// ---- ObstacleAvoidBehaviour ----

void ObstacleAvoidBehaviour::Reset() {
    stored_ = 0;
    storedSteering_ = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    sinceScan_ = 0;
    requestId_ = -1;
    for (AiProbeResult& r : results_) r.state = 1;
}

void ObstacleAvoidBehaviour::Init(const AcpEntry*, BehaviourState* state) {
    state_ = state;
    character_ = nullptr;
    Reset();
}

// Scans at once so that the first Update already has obstacles to test; scanPosition_ is the point
// from which later movement is measured.
void ObstacleAvoidBehaviour::Start(Character* character) {
    Reset();
    character_ = character;
    const Vec4 p = ShapingBehavioursW().Position(character);
    Scan(p);
    scanPosition_ = p;
}

// A request id of -1 means that no batch is in flight. Clearing character_ also keeps Prepare from
// submitting another until the next Start.
void ObstacleAvoidBehaviour::Stop() {
    if (requestId_ != -1) ShapingBehavioursW().CancelProbes(requestId_, kProbes);
    requestId_ = -1;
    character_ = nullptr;
}

void ObstacleAvoidBehaviour::Scan(const Vec4& p) {
    StaticObstacle found[kObstacles];
    const int32_t n = ShapingBehavioursW().QueryStaticObstacles(p, kScanRadius, found, kObstacles);
    obstacleCount_ = 0;
    for (int32_t i = 0; i < n && i < kObstacles; ++i)
        if (found[i].radius <= kMaxRadius) obstacles_[obstacleCount_++] = found[i];
}

// Splits the offset to the obstacle into a part along f and a part across it; the height
// difference is left out. For f (0, 0, 1), length 10 and an obstacle of radius 1 at offset (1, 0,
// 5), the part across is (1, 0, 0), inside the widened radius of 2, and 5 lies between 0 and 11,
// so avoid becomes (-1, 0, 0).
bool ObstacleAvoidBehaviour::ObstacleInWay(const StaticObstacle& o, const Vec4& p, const Vec4& f, float length,
                                           Vec4* avoid) {
    if (o.radius > kMaxRadius) return false;
    const float r = o.radius + 1.0f;
    const Vec4 rel(o.centre.x - p.x, o.centre.y - p.y, o.centre.z - p.z, o.centre.w - p.w);
    const float proj = f.x * rel.x + f.z * rel.z + f.w * rel.w;
    const Vec4 perp(rel.x - f.x * proj, -f.y * proj, rel.z - f.z * proj, rel.w - f.w * proj);
    if (r * r > perp.LengthSquared() && proj > 0.0f && proj < length + o.radius) {
        *avoid = perp.Negate();
        return true;
    }
    return false;
}

// Bit 0 of the mask is the centre probe, bits 1 and 2 the side probes. A runner slides along the
// surface, the centre one first when it is hit; a walker is pushed straight off it, a side normal
// taking precedence over the centre one. Mask 6, both sides blocked with the centre clear, gives
// zero in either mode.
Vec4 ObstacleAvoidBehaviour::ProbeResponse(int32_t mask, bool run, const Vec4& heading, const Vec4& forward,
                                           const Vec4 normals[3]) {
    const Vec4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    if (run) {
        switch (mask) {
            case 1:
            case 3:
            case 5: return Slide(heading, normals[0]);
            case 2: return Slide(heading, normals[1]);
            case 4: return Slide(heading, normals[2]);
            default: return zero;
        }
    }
    switch (mask) {
        case 1: return normals[0].Scale(kSlideGain);
        case 2:
        case 3: return normals[1].Scale(kSlideGain);
        case 4:
        case 5: return normals[2].Scale(kSlideGain);
        case 7: return Vec4(-forward.x, 0.0f, -forward.z, 0.0f).Scale(kBackOff);
        default: return zero;
    }
}

// Submits one batch of three probes, whose answers a later Update collects. No second batch goes
// out while requestId_ is set, so probes_ and results_ serve one request at a time.
void ObstacleAvoidBehaviour::Prepare() {
    if (character_ == nullptr || requestId_ != -1) return;
    const CurrentCharacterBlock& b = Block();
    if (b.speed == 0.0f) return;
    Vec4 h = b.forward;
    // The slide is worked out only when the results come back, and the forward direction may have
    // changed by then, so a runner's heading is kept here.
    if (state_ && state_->Run()) savedHeading_ = h;
    if (h.LengthSquared() < kNearZero) return;
    h.Normalise(h);
    // The side probes are the heading turned 45 degrees either way about the vertical: for h (0,
    // 0, 1) they are (0.707, 0, 0.707) and (-0.707, 0, 0.707).
    Vec4 dirs[kProbes] = {
        h,
        Vec4(h.x * kDiagonal + h.z * kDiagonal, 0.0f, h.z * kDiagonal - h.x * kDiagonal, 0.0f),
        Vec4(h.x * kDiagonal - h.z * kDiagonal, 0.0f, h.z * kDiagonal + h.x * kDiagonal, 0.0f),
    };
    // Tilts the probes with the character's up vector. For a unit up vector the cross product's
    // length is the sine of the tilt and its direction the axis. The lower bound avoids dividing
    // by zero on level ground, and the upper one keeps the arcsine in its domain.
    Vec4 a;
    a.Cross(Vec4(0.0f, 1.0f, 0.0f, 0.0f), ShapingBehavioursW().UpVector(character_));
    const float len = a.LengthXyz();
    if (len > 0.00001f && len <= 1.0f) {
        const float angle = LibAsin(len);
        const float sh = SinApprox(angle * 0.5f);
        const Quat q(a.x / len * sh, a.y / len * sh, a.z / len * sh, CosApprox(angle * 0.5f));
        for (Vec4& d : dirs) {
            const Vec4 r = Quat::Rotate(d, q);
            d = Vec4(r.x, r.y, r.z, 0.0f);
        }
    }
    const Vec4 origin(b.position.x + b.forward.x * kProbeForward, b.position.y + b.forward.y * kProbeForward,
                      b.position.z + b.forward.z * kProbeForward, 0.0f);
    // Each side probe starts on the side it fans out to: for h (0, 0, 1) side points to -x, so
    // subtracting it moves the second start to +x, where its direction also leads.
    const Vec4 side(-h.z * kProbeForward, 0.0f, h.x * kProbeForward, 0.0f);
    const Vec4 starts[kProbes] = {origin, Vec4(origin.x - side.x, origin.y, origin.z - side.z, 0.0f),
                                  Vec4(origin.x + side.x, origin.y, origin.z + side.z, 0.0f)};
    const float lengths[kProbes] = {b.speed + kAheadExtra, MinF(kSideLength, kMaxSideLength),
                                    MinF(kSideLength, kMaxSideLength)};
    for (int32_t i = 0; i < kProbes; ++i) {
        probes_[i].word = 0;
        probes_[i].start = Vec4(starts[i].x, starts[i].y - kProbeDrop, starts[i].z, 0.0f);
        probes_[i].direction = dirs[i];
        probes_[i].length = lengths[i];
        probes_[i].mask = kProbeMask;
    }
    requestId_ = ShapingBehavioursW().SubmitProbes(probes_, kProbes);
}

// Combines two sources: the scanned obstacles, tested on each moving update, and the probes, whose
// answers may take several updates to arrive. The obstacle list is refreshed after enough updates
// or enough movement, whichever comes first.
int32_t ObstacleAvoidBehaviour::Update(int32_t*, float*, Vec4* steering, int32_t*) {
    const CurrentCharacterBlock& b = Block();
    const Vec4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    if (b.speed == 0.0f || character_ == nullptr) {
        *steering = zero;
        return kProposeNothing;
    }
    const Vec4 moved(b.position.x - scanPosition_.x, b.position.y - scanPosition_.y, b.position.z - scanPosition_.z,
                     b.position.w - scanPosition_.w);
    if (++sinceScan_ > kRescanUpdates || moved.Length() > kRescanDistance) {
        Scan(b.position);
        scanPosition_ = b.position;
        sinceScan_ = 0;
    }
    bool hit = false;
    // Stops at the first blocking obstacle in list order, so a later one cannot overwrite its
    // push.
    for (int32_t i = 0; i < obstacleCount_ && !hit; ++i) hit = ObstacleInWay(obstacles_[i], b.position, b.forward, b.speed, steering);
    if (b.forward.LengthSquared() < kNearZero) return kProposeNothing;
    if (requestId_ == -1) {
        if (!hit) *steering = zero;
        return hit ? kProposeMove : kProposeSteer;
    }
    // Until the answers arrive an obstacle push wins; without one the last probe steering is
    // repeated, or the current motion if none is stored, so steering does not drop out between
    // batches.
    if (!ShapingBehavioursW().PollProbes(requestId_, results_, kProbes)) {
        if (hit) return kProposeMove;
        *steering = stored_ ? storedSteering_ : b.forward.Scale(b.speed);
        return kProposeSteer;
    }
    // Frees the slot for the next Prepare and drops the old steering, which must not be repeated
    // once newer results show nothing in the way.
    requestId_ = -1;
    stored_ = 0;
    int32_t mask = 0;
    Vec4 normals[kProbes];
    for (int32_t i = 0; i < kProbes; ++i) {
        normals[i] = Vec4(results_[i].normal.x, results_[i].normal.y, results_[i].normal.z, 0.0f);
        if (results_[i].state == AiProbeResult::kBlocked) mask |= 1 << i;
    }
    const bool run = state_ != nullptr && state_->Run();
    // Added to steering rather than assigned, so the push from a static obstacle found above is
    // kept.
    steering->AddInPlace(ProbeResponse(mask, run, savedHeading_, b.forward, normals));
    if (steering->LengthSquared() >= kNearZero) {
        storedSteering_ = *steering;
        stored_ = 1;
        return kProposeMove;
    }
    return kProposeNothing;
}

// ---- WanderBehaviour ----

int32_t WanderBehaviour::PhaseFromWord(uint32_t r) {
    // Lengths run from 64 to 719 updates, as shorter draws become 120: word 1000 gives 280, while
    // 1500 leaves 60 and so gives 120.
    const int32_t length = int32_t(r % 720u);
    return length < 64 ? 120 : length;
}

void WanderBehaviour::Start(Character* character) {
    character_ = character;
    lateral_ = vertical_ = 0.0f;
    restCounter_ = 0;
    moveCounter_ = 1;
    // The first moving phase lasts 120 to 150 updates: a word of 0x80000000 gives 120 + 15 = 135.
    phase_ = 120 - WholePartOr<int32_t>(UnitFromWord(Word()) * -30.0f, 0);
}

namespace {
// Moves v by up to a either way, then clamps it: with v 0.5, a 2 and r 0.25 the result is -0.5.
float RandomStep(float v, float a, float lo, float hi) {
    const float r = UnitFromWord(Word());
    return ClampF(v + a * (2.0f * r - 1.0f), lo, hi);
}
}  // namespace

int32_t WanderBehaviour::Update(int32_t*, float*, Vec4* steering, int32_t*) {
    // A zero moveCounter_ marks the resting phase, which leaves steering untouched. When a phase
    // runs out, a new length is drawn for the other one.
    if (moveCounter_ == 0) {
        if (++restCounter_ > phase_) {
            phase_ = PhaseFromWord(Word());
            restCounter_ = 0;
            moveCounter_ = 1;
        }
        return kProposeMove;
    }
    lateral_ = RandomStep(lateral_, 2.0f, -1.0f, 1.0f);
    vertical_ = RandomStep(vertical_, 2.0f, -1.0f, 1.0f);
    const Vec4& f = Block().forward;
    *steering = Vec4(lateral_ * f.z, vertical_ + lateral_ * f.y, lateral_ * f.x, 0.0f);
    if (++moveCounter_ > phase_) {
        phase_ = PhaseFromWord(Word());
        moveCounter_ = 0;
    }
    return kProposeMove;
}

// ---- CohesionBehaviour, SeparationBehaviour ----

int32_t CohesionBehaviour::Update(int32_t*, float*, Vec4* steering, int32_t*) {
    if (character_ == nullptr) return kProposeNothing;
    BehaviourWorld& w = ShapingBehavioursW();
    const int32_t category = w.Category(character_);
    const uint32_t mask = category >= 0 && category < 13 ? 1u << category : 0u;
    Character* found[AiCharacterRecord::kSeenCapacity];
    const int32_t n = w.CollectInRange(character_, 3.0f, 12.0f, -1.0f, mask, found, AiCharacterRecord::kSeenCapacity, true);
    if (n <= 0) return kProposeNothing;
    Vec4 sum(0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < n; ++i) sum.AddInPlace(w.Position(found[i]));
    const Vec4& p = Block().position;
    const Vec4 d = sum.Scale(1.0f / float(n));
    const Vec4 diff(d.x - p.x, d.y - p.y, d.z - p.z, d.w - p.w);
    // A character already at the average position of its group has no direction to take, and the
    // difference would be too short to normalise.
    if (diff.LengthSquared() < kNearZero) return kProposeNothing;
    steering->Normalise(diff);
    return kProposeMove;
}

// Averages the offsets pointing away from seen characters within 4 units. n starts as the full
// count and loses each one that is skipped, so the average covers only those that contributed.
int32_t SeparationBehaviour::Update(int32_t*, float*, Vec4* steering, int32_t*) {
    if (character_ == nullptr) return kProposeNothing;
    BehaviourWorld& w = ShapingBehavioursW();
    if (w.ControlState(character_) == 7) return kProposeNothing;
    CBehaviourManager* m = CBehaviourManager::Live();
    int32_t count = 0;
    Character* const* seen = m != nullptr ? m->GetSeenList(character_, &count) : nullptr;
    int32_t n = count;
    Vec4 sum(0.0f, 0.0f, 0.0f, 0.0f);
    const Vec4& p = Block().position;
    for (int32_t i = 0; i < count; ++i) {
        if (w.IsInAction(seen[i])) {
            --n;
            continue;
        }
        const Vec4 o = w.Position(seen[i]);
        const Vec4 d(o.x - p.x, o.y - p.y, o.z - p.z, o.w - p.w);
        const float sq = d.LengthSquared();
        if (sq >= 0.00001f && sq <= 16.0f)
            sum.SubInPlace(d);
        else
            --n;
    }
    // Opposite neighbours can cancel out, such as one at +2 and one at -2 on x; that still
    // proposes a move but leaves steering as it was. With n at 0 the division below is never
    // reached.
    if (sum.LengthSquared() < kNearZero || n == 0) return n != 0 ? kProposeMove : kProposeNothing;
    *steering = sum.Scale(1.0f / float(n));
    return kProposeMove;
}

// ---- Target providers ----

void OffsetTargetHelper::Init(ProviderObject* object, const Vec4& offset) {
    object_ = object;
    // w is forced to 1 so that the offset is transformed as a point, whatever the caller passed.
    offset_ = Vec4(offset.x, offset.y, offset.z, 1.0f);
}

bool OffsetTargetHelper::Compute(Vec4* point, float* heading) {
    if (object_ == nullptr) return false;
    *heading = object_->Heading();
    *point = object_->Transform(offset_);
    return true;
}

void PlayerApproachHelper::Init(ProviderObject* object) {
    object_ = object;
    triggered_ = 0;
}

// The trigger latches: once the player has come within kTriggerRange, measured horizontally, the
// helper goes on answering at greater distances until Init clears it. Before that it returns false
// although point has already been written, so callers must go by the result.
bool PlayerApproachHelper::Compute(Vec4* point, float* heading) {
    BehaviourWorld& w = ShapingBehavioursW();
    if (object_ == nullptr || w.SessionFlag()) return false;
    Vec4 player;
    if (!w.PlayerPosition(&player)) return false;
    *point = player;
    const Vec4 at = object_->Position();
    const Vec4 offset(player.x - at.x, 0.0f, player.z - at.z, 0.0f);
    if (offset.LengthSquared() < kTriggerRange * kTriggerRange) triggered_ = 1;
    if (!triggered_) return false;
    float length = 0.0f, angle = 0.0f;
    // The angle between the object's forward direction and the player is taken off its heading to
    // give the heading towards the player.
    VectorAngle(object_->Forward(), offset, &length, &angle);
    *heading = object_->Heading() - angle;
    return true;
}
