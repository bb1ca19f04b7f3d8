/*
 * Picks the character an owner aims at and reports it as a target record. Scan walks the
 * population's lists of related categories and puts visible, well-aligned characters into a list
 * kept best score first. UpdateStep holds on to the current slot of that list between ticks and
 * checks that it still fits the aim. Scans run on a periodic turn, or at once through NextTarget
 * when the current target is dead or falls outside the aim limits. A forced first record bypasses
 * all of this.
 */
#include "characters/TargetFinder.h"

#include "characters/Character.h"
#include "characters/PedPopulation.h"
#include "core/Factory.h"
#include "physics/PhysBody.h"
#include "physics/PhysQuery.h"
#include "physics/PhysWorld.h"
#include "world/ContactListener.h"

VELKOR_REGISTER_OBJECT(TargetFinder, CreateOnHeap<TargetFinder>);

const uint8_t CategoryRelationTable::kTable[kCategories][kCategories] = {
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, {1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    {1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0}, {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The order of the arguments matters, as the table is not symmetric: (0, 2) gives 0 and (2, 0)
// gives 1. An index out of range gives 0, which Scan treats as no target.
uint8_t CategoryRelationTable::Get(int32_t a, int32_t b) {
    if (a < 0 || b < 0 || a >= kCategories || b >= kCategories) return 0;
    return kTable[a][b];
}

uint8_t CategoryRelationTable::GetByHitClass(int32_t a, int32_t c) {
    if (c < 0 || c > 11) return 0;
    // Hit classes 0 to 11 map to columns 1 to 12, so column 0 cannot be reached this way.
    return Get(a, c + 1);
}

namespace {

constexpr float kPlayerSlope = 0.05882353f * 0.003000021f;
constexpr float kPlayerBase = 0.995f;
constexpr float kFalloffSlope = 0.011111111f;
constexpr float kAimLift = 0.3f;

// Clears only the valid flags; the other fields keep old values, so readers must test valid first.
void Invalidate(TargetRecord* first, TargetRecord* second) {
    first->valid = 0;
    second->valid = 0;
}

// A forced record copied, its aim direction taken afresh from the origin.
void CopyForced(const TargetRecord* forced, TargetRecord* out, const Vec4& origin) {
    // A null forced record leaves the output as the caller passed it in.
    if (forced == nullptr) return;
    *out = *forced;
    if (out->valid == 0) return;
    Vec4 d;
    d.SubXyz(out->aimPoint, origin);
    out->aimDirection.NormaliseXyz(d);
}

}  // namespace

// Scan and UpdateStep both aim at this raised point, so a candidate is scored and later rechecked
// against the same spot.
Vec4 TargetFinder::AimPointOf(Character* character) {
    Vec4 p = character->GetPosition();
    p.y += kAimLift;
    return p;
}

void TargetFinder::Clear(TargetCandidate list[kCandidates]) {
    for (int32_t i = 0; i < kCandidates; ++i) list[i] = TargetCandidate();
}

// The tick counter is left alone, so the list is refilled on the next scan turn rather than at
// once.
void TargetFinder::Reset() {
    Clear(candidates_);
    current_ = 0;
    rescan_ = 1;
}

// The minimum is the lowest cosine between aim and target that still counts. For a player it
// tightens with distance: 0.995 at kPlayerNear and about 0.998 at 17 units beyond it. For other
// owners no distance is refused.
bool TargetFinder::AcceptsDistance(Character* owner, const Vec4& origin, const Vec4& point, float* minimum) const {
    *minimum = minimum_ > 0.0f ? minimum_ : kDefaultMinimum;
    if (owner->GetCategory() != Character::kPlayerCategory) return true;
    Vec4 d;
    d.SubXyz(point, origin);
    const float length = d.LengthXyz();
    if (length > kPlayerFar || length < kPlayerNear) return false;
    *minimum = (length - kPlayerNear) * kPlayerSlope + kPlayerBase;
    return true;
}

float TargetFinder::Score(const Vec4& origin, const Vec4& direction, const Vec4& point, float weight, float minimum) {
    Vec4 unit;
    unit.NormaliseXyz(direction);
    Vec4 d;
    d.SubXyz(point, origin);
    const float length = d.LengthXyz();
    if (length >= kOutOfReach) return kOutOfReachScore;
    // A point at the origin has no direction: nothing to aim along.
    if (length <= 0.0f) return 0.0f;
    const Vec4 v = d.ScaleXyz(1.0f / length);
    float c = Vec4::DotXyz(unit, v);
    // Outside the cone the score becomes 0, which AddCandidate rejects.
    if (c < minimum) c = 0.0f;
    // Full weight up to kFalloffStart, then a loss of 1/90 per unit: 45 units further on, the
    // factor is 0.5.
    const float falloff = length < kFalloffStart ? 1.0f : 1.0f + (kFalloffStart - length) * kFalloffSlope;
    return c * falloff * weight;
}

// Sight is clear when there is no world, no distance to cover or no hit. A hit blocks it unless
// the body's owner lets things pass through; a body without a listener or owner blocks.
bool TargetFinder::HasLineOfSight(const Vec4& origin, const Vec4& point) {
    if (g_phys.world == nullptr) return true;
    Vec4 d;
    d.SubXyz(point, origin);
    const float length = d.LengthXyz();
    if (length <= 0.0f) return true;
    PhysRay ray{};
    ray.origin = origin;
    ray.direction = d.ScaleXyz(1.0f / length);
    ray.length = length;
    ray.mask = kSightMask;
    PhysRayHit hit{};
    PhysWorld::RayCast(g_phys.world, &ray, &hit, 0, 0.0f, nullptr, nullptr);
    if (hit.result != PhysRayHit::kHit) return true;
    if (hit.body == nullptr) return false;
    // The cast is unchecked, so a body that kSightMask can hit must have an OwnerLink as its
    // listener, or none.
    const auto* link = static_cast<const OwnerLink*>(PhysBody::GetListener(hit.body));
    if (link == nullptr) return false;
    ContactOwner* owner = link->GetContactOwner();
    return owner != nullptr && owner->PassesThrough() != 0;
}

void TargetFinder::RemoveCandidate(int32_t index, TargetCandidate list[kCandidates]) {
    for (int32_t i = index; i + 1 < kCandidates; ++i) list[i] = list[i + 1];
    list[kCandidates - 1] = TargetCandidate();
}

void TargetFinder::InsertCandidate(const TargetCandidate& candidate, TargetCandidate list[kCandidates]) {
    // Finds the first slot that is empty or has a strictly lower score, so equal scores keep their
    // order of arrival. It gives -1 when the list is full of scores at least as good.
    auto place = [&]() {
        for (int32_t i = 0; i < kCandidates; ++i)
            if (list[i].state != TargetCandidate::kFilled || list[i].score < candidate.score) return i;
        return int32_t(-1);
    };
    if (place() < 0) return;
    for (int32_t i = 0; i < kCandidates; ++i) {
        if (list[i].state == TargetCandidate::kFilled && list[i].object == candidate.object) {
            RemoveCandidate(i, list);
            break;
        }
    }
    // Asked again because removing the object's old entry may have shifted the slots. With 0.9 and
    // 0.7 listed, a 0.8 goes to slot 1 and 0.7 moves to slot 2; whatever was in the last slot
    // drops out.
    const int32_t at = place();
    for (int32_t i = kCandidates - 1; i > at; --i) list[i] = list[i - 1];
    list[at] = candidate;
}

void TargetFinder::AddCandidate(const Vec4& origin, const Vec4& direction, const Vec4& point, Character* object,
                                float weight, TargetCandidate list[kCandidates], float minimum) {
    const float score = Score(origin, direction, point, weight, minimum);
    // The ray is cast only for a positive score, which spares the physics query for characters
    // outside the cone.
    if (score > 0.0f && HasLineOfSight(origin, point))
        InsertCandidate(TargetCandidate{score, TargetCandidate::kFilled, object}, list);
}

// Adds to the list without clearing it; a caller that wants only fresh results clears it first, as
// NextTarget does.
void TargetFinder::Scan(const Vec4& origin, const Vec4& direction, Character* owner, TargetCandidate list[kCandidates]) {
    PedPopulation* population = PedPopulation::Live();
    if (population == nullptr) return;
    for (int32_t i = 0; i < CategoryRelationTable::kCategories; ++i) {
        if (CategoryRelationTable::Get(category_, i) != 1) continue;
        Character* const* characters = nullptr;
        const int32_t count = population->GetCategoryList(i, &characters);
        for (int32_t k = 0; k < count; ++k) {
            Character* c = characters[k];
            if (c == owner || c->IsDead()) continue;
            const Vec4 p = AimPointOf(c);
            float minimum = 0.0f;
            if (AcceptsDistance(owner, origin, p, &minimum))
                AddCandidate(origin, direction, p, c, kScanWeight, list, minimum);
        }
    }
}

void TargetFinder::Update(const Vec4& origin, const Vec4& direction, Character* owner, TargetRecord* first,
                          TargetRecord* second) {
    UpdateStep(origin, direction, owner, first, second, 0);
}

void TargetFinder::UpdateStep(const Vec4& origin, const Vec4& direction, Character* owner, TargetRecord* first,
                              TargetRecord* second, int32_t reruns) {
    if (forcedFirst_ != nullptr) {
        CopyForced(forcedFirst_, first, origin);
        CopyForced(forcedSecond_, second, origin);
        return;
    }
    ++ticks_;
    // The turn comes on the call after kScanPeriod others, and reruns within one Update count as
    // calls too.
    const bool scanTurn = ticks_ > kScanPeriod;
    if (scanTurn) {
        ticks_ = 0;
        if (rescan_ != 0 || !CurrentFilled()) {
            Scan(origin, direction, owner, candidates_);
            rescan_ = 0;
        } else if (!HasLineOfSight(origin, AimPointOf(candidates_[current_].object))) {
            Reset();
            Scan(origin, direction, owner, candidates_);
            rescan_ = 0;
        }
    }
    if (!scanTurn && (rescan_ != 0 || !CurrentFilled())) {
        Invalidate(first, second);
        return;
    }
    // Scan leaves out the dead, so the fresh list differs at this slot and NextTarget starts again
    // from its best entry.
    if (CurrentFilled() && candidates_[current_].object->IsDead()) NextTarget(origin, direction, owner);
    if (!CurrentFilled()) {
        Invalidate(first, second);
        return;
    }
    Character* target = candidates_[current_].object;
    const Vec4 p = AimPointOf(target);
    Vec4 v;
    v.SubXyz(p, origin);
    v.NormaliseXyz(v);
    float minimum = 0.0f;
    // The direction is used as passed, while Score normalises it, so callers must give a unit
    // vector for the cosine limit to hold here.
    if (AcceptsDistance(owner, origin, p, &minimum) && Vec4::DotXyz(direction, v) > minimum) {
        first->aimDirection = v;
        first->aimPoint = p;
        first->valid = 1;
        first->object = target;
        second->valid = 0;
        return;
    }
    // Emptied first so that NextTarget skips this slot in its comparison and can move on to the
    // one after it.
    candidates_[current_].state = TargetCandidate::kEmpty;
    NextTarget(origin, direction, owner);
    // Bounds the recursion. NextTarget has already moved on, so the next Update starts from the
    // new choice.
    if (reruns >= kMaxReruns) {
        Invalidate(first, second);
        return;
    }
    UpdateStep(origin, direction, owner, first, second, reruns + 1);
    second->valid = 0;
}

// Steps through the list while it still matches the world. With A, B, C listed and B current, a
// fresh scan starting A, B moves to C; one starting B, A replaces the list and selects B. It also
// starts over from the fresh list when no filled slot follows.
void TargetFinder::NextTarget(const Vec4& origin, const Vec4& direction, Character* owner) {
    if (forcedFirst_ != nullptr) return;
    TargetCandidate fresh[kCandidates];
    Clear(fresh);
    Scan(origin, direction, owner, fresh);
    bool unchanged = true;
    for (uint32_t i = 0; i <= current_ && i < uint32_t(kCandidates); ++i) {
        if (candidates_[i].state == TargetCandidate::kFilled && candidates_[i].object != fresh[i].object) {
            unchanged = false;
            break;
        }
    }
    if (unchanged) {
        const uint32_t next = current_ + 1;
        if (next < uint32_t(kCandidates) && candidates_[next].state == TargetCandidate::kFilled) {
            current_ = next;
            return;
        }
    }
    for (int32_t i = 0; i < kCandidates; ++i) candidates_[i] = fresh[i];
    current_ = 0;
}
