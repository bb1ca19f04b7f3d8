/*
 * Keeps a flat list of moving colliders and tests whether a body on a straight path comes within
 * touching distance of one. SegmentQuery builds a MotionQuery, picks out the player's entries if
 * asked, then runs Hits on the remaining colliders until one touches. Hits goes through Touches, a
 * cheap distance check, before TouchesMoving finds the closest points of the two paths. Both paths
 * are compared as whole segments without regard to time, so bodies that cross the same spot at
 * different moments within the horizon still count as touching.
 */
#include "session/CollisionRegistry.h"

#include "platform/Debug.h"
#include "session/ControlHook.h"
#include "vehicles/VehicleInterfaces.h"

VELKOR_REGISTER_SERVICE(CollisionRegistry, CreateOnHeap<CollisionRegistry>);

namespace {

constexpr float kMovingEpsilon = 0.00001f;
constexpr float kCoarseMargin = 100.0f;

float Clamp(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }

// The unit of t follows the vector passed: a distance with a unit direction, a fraction from 0 to
// 1 with a whole travel vector.
Vec4 CollisionRegistryAlong(const Vec4& origin, const Vec4& direction, float t) {
    Vec4 p;
    p.Add(origin, direction.Scale(t));
    return p;
}

}  // namespace

CollisionRegistry* CollisionRegistry::Create() { return CreateService<CollisionRegistry>(ServiceId::CollisionRegistry); }

// The service is destroyed even when holder is null; only the caller's own pointer is cleared.
void CollisionRegistry::Destroy(CollisionRegistry** holder) {
    if (holder) *holder = nullptr;
    ServiceTable::Destroy(ServiceId::CollisionRegistry);
}

void CollisionRegistry::Add(PositionedObject* collider) {
    // One entry per collider: callers that register again while it is held (a traffic driver
    // told to get out on every pass until he is out of his seat) must not fill the registry.
    if (collider == nullptr) return;
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i] == collider) return;
    if (!HasRoom()) {
        platform::DebugOutput("CollisionRegistry: all 256 nodes in use, collider not registered\n");
        return;
    }
    entries_[count_++] = collider;
}

void CollisionRegistry::Remove(PositionedObject* collider) {
    uint32_t i = 0;
    while (i < count_ && entries_[i] != collider) ++i;
    if (i == count_) return;
    // The entries after it move up in order, leaving out every other entry of the collider.
    uint32_t kept = i;
    // With A, B, A, C held, removing A moves B to place 0 and C to place 1, and the count becomes
    // 2.
    for (++i; i < count_; ++i)
        if (entries_[i] != collider) entries_[kept++] = entries_[i];
    count_ = kept;
}

MotionQuery::MotionQuery(const Vec4& start_, const Vec4& direction_, float speed_, float radius_, float height_,
                         float horizon_)
    : start(start_), direction(direction_), speed(speed_), radius(radius_), height(height_), horizon(horizon_) {
    // The direction must have unit length, since later projections onto it are compared with
    // length as distances. Speed 10 and horizon 2 give a length of 20.
    d0 = Vec4::DotXyz(direction, start);
    length = speed * horizon;
    lengthSquared = length * length;
    travel = direction.Scale(length);
    end.Add(start, travel);
}

bool MotionQuery::Touches(const Vec4& position, float colliderRadius) const {
    Vec4 offset;
    offset.SubXyz(start, position);
    // Only the starting distance counts here, with the margin standing in for motion. Radii 1 and
    // 2 give a reach of 103, and a collider at or beyond that is dropped whatever its velocity.
    const float reach = colliderRadius + radius + kCoarseMargin;
    return offset.LengthSquaredXyz() < reach * reach;
}

bool MotionQuery::TouchesMoving(const Vec4& p, const Vec4& velocity, float radiusSum, float colliderHeight) const {
    Vec4 w = velocity.ScaleXyz(horizon);
    // This compares a squared length, so a collider that travels less than about 0.003 units over
    // the horizon is treated as standing still.
    const bool colliderMoves = w.LengthSquaredXyz() > kMovingEpsilon;
    const bool queryMoves = speed > kMovingEpsilon;
    const float velocityLength = velocity.LengthXyz();
    // The fixed axis keeps u a unit vector when the velocity is too small to divide by.
    Vec4 u(0.0f, 0.0f, 1.0f, 0.0f);
    if (velocityLength > kMovingEpsilon) u = velocity.ScaleXyz(1.0f / velocityLength);
    const float colliderTravel = velocityLength * horizon;
    Vec4 pEnd;
    pEnd.AddXyz(p, w);

    Vec4 delta;
    if (!colliderMoves && !queryMoves) {
        delta.SubXyz(p, start);
    } else if (!colliderMoves) {
        Vec4 toP;
        toP.SubXyz(p, start);
        // The collider is projected onto the query path and held to its ends. From the origin
        // along x with length 20, a collider at (5, 0, 3) gives t = 5 and delta (0, 0, 3); one at
        // (25, 0, 0) is measured from the end, giving (5, 0, 0).
        const float t = Vec4::DotXyz(direction, toP);
        if (t < 0.0f) delta = toP;
        else if (t > length) delta.SubXyz(p, end);
        else delta.SubXyz(p, CollisionRegistryAlong(start, direction, t));
    } else if (!queryMoves) {
        Vec4 fromP;
        fromP.SubXyz(start, p);
        // The same projection with the roles swapped: the standing body against the collider's
        // path.
        const float k = Vec4::DotXyz(u, fromP);
        if (k < 0.0f) delta.SubXyz(p, start);
        else if (colliderTravel < k) delta.SubXyz(pEnd, start);
        else delta.SubXyz(CollisionRegistryAlong(p, u, k), start);
    } else {
        Vec4 r0, cross;
        r0.SubXyz(start, p);
        cross.Cross(travel, w);
        const float crossSquared = cross.LengthSquaredXyz();
        const float r0w = Vec4::DotXyz(r0, w), wm = Vec4::DotXyz(w, travel), r0m = Vec4::DotXyz(r0, travel);
        float a = 0.0f, b = 0.0f;
        // Solves for the closest points of the two infinite lines, a along travel and b along w.
        // For start at the origin, travel (10, 0, 0), p (5, 0, -5) and w (0, 0, 10), both are 0.5
        // and the lines meet at (5, 0, 0). Parallel paths have a zero cross product; a and b then
        // stay 0, fail the strict range test and go to the end pairs.
        if (crossSquared != 0.0f) {
            a = (r0w * wm - r0m * w.LengthSquaredXyz()) / crossSquared;
            b = (travel.LengthSquaredXyz() * r0w - wm * r0m) / crossSquared;
        }
        if (a > 0.0f && a < 1.0f && b > 0.0f && b < 1.0f) {
            delta.SubXyz(CollisionRegistryAlong(p, w, b), CollisionRegistryAlong(start, travel, a));
        } else {
            // Closest approach at a path end: each end projected onto the other path.
            auto onQueryPath = [&](const Vec4& point) {
                Vec4 rel;
                rel.SubXyz(point, start);
                return CollisionRegistryAlong(start, direction, Clamp(Vec4::DotXyz(direction, rel), 0.0f, length));
            };
            auto onColliderPath = [&](const Vec4& point) {
                Vec4 rel;
                rel.SubXyz(point, p);
                return CollisionRegistryAlong(p, u, Clamp(Vec4::DotXyz(u, rel), 0.0f, colliderTravel));
            };
            const Vec4 pairs[4][2] = {{p, onQueryPath(p)},
                                      {pEnd, onQueryPath(pEnd)},
                                      {onColliderPath(start), start},
                                      {onColliderPath(end), end}};
            float best = 0.0f;
            for (int i = 0; i < 4; ++i) {
                Vec4 d;
                d.SubXyz(pairs[i][0], pairs[i][1]);
                const float distanceSquared = d.LengthSquaredXyz();
                // The first pair seeds best, so delta is set whatever the distances are.
                if (i == 0 || distanceSquared < best) {
                    best = distanceSquared;
                    delta = d;
                }
            }
        }
    }
    // Radii count across the ground plane and heights along y, both strictly, so exact contact is
    // no touch. Delta (3, 1, 0) with radius sum 4 and heights 2 and 2 touches: 9 < 16 and 1 < 4.
    return delta.x * delta.x + delta.z * delta.z < radiusSum * radiusSum &&
           (delta.y < 0.0f ? -delta.y : delta.y) < colliderHeight + height;
}

bool CollisionRegistry::SegmentQuery(const Vec4& start, const Vec4& direction, float speed, float radius,
                                     float height, float horizon, uint8_t excludePlayer) const {
    MotionQuery query(start, direction, speed, radius, height, horizon);
    PositionedObject* const* first = entries_;
    PositionedObject* const* end = entries_ + count_;
    if (excludePlayer) {
        ControlHook* hook = nullptr;
        // The first collider with a control hook is taken as the player's, and the search ends
        // there.
        for (auto* at = first; at != end && !hook; ++at) {
            if ((hook = (*at)->GetControlHook())) query.excluded[0] = *at;
        }
        ControlSubjects* context = hook ? hook->GetControlContext() : nullptr;
        VehicleEntityBase* vehicle = context ? context->GetVehicle() : nullptr;
        Character* character = context ? context->GetCharacter() : nullptr;
        for (auto* at = first; at != end && vehicle; ++at) {
            if ((*at)->GetVehicle() == vehicle) {
                query.excluded[1] = *at;
                break;
            }
        }
        for (auto* at = first; at != end && character; ++at) {
            if ((*at)->GetCharacter() == character) {
                query.excluded[2] = *at;
                break;
            }
        }
    }
    for (auto* at = first; at != end; ++at) {
        PositionedObject* collider = *at;
        // Unused exclusion places are null and match nothing, because Add never stores a null
        // collider.
        if (collider == query.excluded[0] || collider == query.excluded[1] || collider == query.excluded[2]) continue;
        if (query.Hits(*collider)) return true;
    }
    return false;
}
