/*
 * Answers ray, cylinder and placed-shape queries against a world's bodies, its static instances
 * and, when one is set, its ground callback. Overlap queries fill the world's own query body,
 * begin a box query on the broadphase and turn each candidate into an owner with a shape, a matrix
 * and a box. Rays given no cell sets walk the instance lists first and the bodies second, so a
 * static hit shortens the body search. The ground is asked after the candidates. The query body,
 * the query shape and each slot's ray walk are shared state, so one query must finish before the
 * next begins on the same world.
 */
#include "physics/PhysQuery.h"

#include <cmath>

#include "physics/PhysBroadphase.h"
#include "physics/PhysGround.h"
#include "physics/PhysShape.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysVec.h"
#include "physics/PhysWorld.h"

using V = PhysVec;

namespace {

// Size of the stack arrays handed to FindAll, and so the most contacts one candidate can add to a
// sweep's results.
constexpr int32_t kMaxContactsPerCandidate = 20;
// A bit of the ray's mask, not of the owner's flags: with it set, the ray passes through shapes
// whose flag bit 0 is set.
constexpr uint16_t kSkipFlaggedShapes = 0x80;

// The comparisons are inclusive, so boxes that only touch count as overlapping; w plays no part.
bool BoxesOverlap(const Vec4& aLow, const Vec4& aHigh, const Vec4& bLow, const Vec4& bHigh) {
    return aLow.x <= bHigh.x && bLow.x <= aHigh.x && aLow.y <= bHigh.y && bLow.y <= aHigh.y && aLow.z <= bHigh.z &&
           bLow.z <= aHigh.z;
}

// A candidate of a box query made into a collision owner: a body, or a static instance's
// pseudo-body (null when the instance is off or names no shape).
struct Candidate {
    // What the tests run against. It may still have a null shape, which each visitor has to check
    // for itself.
    const PhysBodyHead* owner;
    PhysBody* body;             // set for bodies
    const PhysGeom* placement;  // set for static instances
};

// A null slot marks the pair as a body, and second then points at it. With a slot, second is a
// quadtree item, and the instance cache supplies the pseudo-body for that item and slot.
Candidate Resolve(PhysBroadphase* bp, const PhysCandidatePair& pair) {
    if (pair.slot == nullptr) {
        auto* body = static_cast<PhysBody*>(const_cast<void*>(pair.second));
        return Candidate{body, body, nullptr};
    }
    const auto* item = static_cast<const PhysQuadItem*>(pair.second);
    const PhysBodyHead* owner = PhysInstanceCache::Lookup(bp->instanceCache, item, pair.slot, bp,
                                                          (pair.kind & kPhysCandidateMarked) != 0 ? 1 : 0);
    // The item's placement index counts from the slot's own placement records, so it means nothing
    // without the slot.
    return Candidate{owner, nullptr, owner != nullptr ? pair.slot->placements + item->placement : nullptr};
}

// Narrows what a sweep reports: a static instance or a body of another kind still yields a
// contact, but with a null body in the hit.
PhysBody* DynamicBody(const Candidate& c) {
    return c.body != nullptr && c.body->kind == kPhysKindDynamic ? c.body : nullptr;
}

// Two tests: the mask must share a bit with the owner's flags, then the shape may still opt out.
// Mask 0x82 against flags 0x02 passes the first; it is then refused if shape flag bit 0 is set,
// and let through if not.
bool MaskLetsThrough(const PhysRay* ray, const PhysBodyHead* owner) {
    if ((ray->mask & owner->flags) == 0) return false;
    return !((ray->mask & kSkipFlaggedShapes) != 0 && owner->shape != nullptr && (owner->shape->flags & 1) != 0);
}

// A ray test against one owner, updating the record; surface 19 only sets the see-through distance.
// Answers the distance found (the record's distance when nothing nearer).
float TestOwner(const PhysRay* ray, PhysRayHit* hit, const Candidate& c, float radius) {
    int32_t surface = -1;
    Vec4 normal = V::FallbackAxis();
    // The record's distance is passed as the limit, so each accepted hit narrows the tests that
    // follow.
    const float t = PhysShape::RayTest(c.owner->shape, c.owner->matrix, &ray->origin, &ray->direction, hit->distance,
                                       &surface, &normal, radius);
    // Written as a negated less-than, so an equal distance keeps the earlier hit and a NaN is
    // refused too.
    if (!(t < hit->distance)) return hit->distance;
    if (surface == PhysRayHit::kSeeThroughSurface) {
        // The distance stays as it was, so the ray goes on to what lies behind. With surface 19 at
        // 3 and a wall at 5, the record ends with seeThrough 3 and distance 5.
        hit->seeThrough = t;
        return hit->distance;
    }
    PhysRayHit::Take(hit, t, c.body, c.placement, surface, normal, c.owner->shape);
    return t;
}

// Ground has no body, placement or shape, so these are cleared; otherwise the record would still
// name the owner of a farther hit that the ground replaces.
void GroundHit(PhysRayHit* hit, float t, const PhysGroundSample& sample) {
    hit->result = PhysRayHit::kHit;
    hit->distance = t;
    hit->surface = sample.surface;
    hit->normal = V::V3(sample.normal.x, sample.normal.y, sample.normal.z);
    hit->body = nullptr;
    hit->placement = nullptr;
    hit->shape = nullptr;
    hit->part = 0;
}

PhysGroundSample SampleGround(PhysGroundCallback ground, const Vec4& point) {
    // Zeroed first, so a field the callback leaves unset reads as 0.
    PhysGroundSample sample{};
    ground(&point, &sample);
    return sample;
}

// The world's query shape as an upright cylinder at the centre.
void PlaceCylinder(PhysWorld* world, const Vec4* centre, float height, float radius) {
    // Overwrites the world's query shape and body in place, so sweeps read the box and matrix back
    // from there rather than from a result.
    PhysQueryShape& q = world->queryShape;
    PhysPart& part = q.part;
    part.kind = kPhysPartCylinder;
    part.dim[0] = radius;
    // The part holds half the height, while callers pass the full height.
    part.dim[1] = height * 0.5f;
    part.dim[2] = 0.0f;
    part.surface = 0;
    part.flags = 0;
    const Mat44 identity = Mat44::Identity();
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) part.matrix[r][k] = identity.m[r][k];
    q.shape.partCount = 1;
    // Distance from the centre to the rim of an end cap: height 6 and radius 4 give sqrt(9 + 16) =
    // 5.
    q.shape.boundRadius = SqrtF(height * height / 4.0f + radius * radius);
    q.shape.flags = 0;
    PhysBody& body = world->queryBody;
    body.shape = &q.shape;
    body.matrix = identity;
    body.matrix.SetRow(3, Vec4(centre->x, centre->y, centre->z, 1.0f));
    // The cylinder stands upright and unrotated, so this box fits it exactly: the radius along x
    // and z, half the height along y.
    const Vec4 half(radius, height * 0.5f, radius, 0.0f);
    body.boxMin = V::Sub(*centre, half);
    body.boxMax = V::Add(*centre, half);
}

// The contact stores its point as an offset from the query body's origin; adding the origin gives
// the world position.
PhysSweepHit MakeSweepHit(const Vec4& origin, const PhysContact& c, PhysBody* body) {
    return PhysSweepHit{V::Add(origin, c.leverA), c.normal, body};
}

// Walks the candidates of the box query already begun.
template <class Visit>
void ForEachCandidate(PhysBroadphase* bp, PhysCellSet* setA, PhysCellSet* setB, Visit visit) {
    PhysCandidatePair pair{};
    while (PhysBroadphase::NextQueryCandidate(setA, bp, &pair, setB)) {
        // Owners that resolve to null are dropped here, so a visitor may use c.owner unchecked. A
        // visitor that returns false ends the walk with the remaining candidates unread.
        const Candidate c = Resolve(bp, pair);
        if (c.owner == nullptr) continue;
        if (!visit(c)) return;
    }
}

}  // namespace

void PhysRayHit::Reset(PhysRayHit* hit, float length) {
    hit->result = kMiss;
    // The ray's length is the first limit, so a hit must lie strictly nearer than the ray's end to
    // be taken.
    hit->distance = length;
    // -1 means no see-through surface was met.
    hit->seeThrough = -1.0f;
    hit->surface = -1;
    hit->normal = Vec4(0.0f, 1.0f, 0.0f, 0.0f);
    hit->body = nullptr;
    hit->placement = nullptr;
    hit->shape = nullptr;
    hit->part = 0;
}

void PhysRayHit::Take(PhysRayHit* hit, float t, PhysBody* body, const PhysGeom* placement, int32_t surface,
                      const Vec4& normal, PhysShape* shape) {
    hit->result = kHit;
    hit->distance = t;
    hit->body = body;
    hit->placement = placement;
    hit->surface = surface;
    hit->normal = normal;
    hit->shape = shape;
    // The part comes from a global, not from a parameter, so both callers here call Take straight
    // after their RayTest, before another test is run.
    hit->part = g_physLastRayPart;
    // A see-through surface behind the new hit can't be seen, so it is forgotten: seeThrough 3 is
    // cleared by a hit at 2 but kept by a hit at 5.
    if (hit->seeThrough > t) hit->seeThrough = -1.0f;
}

// ---- Rays ----

void PhysWorld::RayCast(PhysWorld* world, const PhysRay* ray, PhysRayHit* hit, int32_t groundSteps, float radius,
                        PhysCellSet* setA, PhysCellSet* setB) {
    PhysRayHit::Reset(hit, ray->length);
    // Both cell sets are needed for the candidate query; if either is null, the ray walks the
    // trees and bodies directly.
    if (setA == nullptr || setB == nullptr) {
        WalkRay(world, ray, hit, radius);
    } else {
        PhysBroadphase* bp = world->broadphase;
        PhysBody& query = world->queryBody;
        Vec4 low, high;
        PhysRayWalk::SegmentBox(ray, ray->length, &low, &high);
        query.boxMin = low;
        query.boxMax = high;
        PhysBroadphase::BeginBoxQuery(&low, &high, bp, &query, kPhysCollectAll, setA, setB);
        // Candidates aren't sorted by distance, so the visitor never stops early. Hits narrow the
        // record's distance, while the box test keeps using the full segment.
        ForEachCandidate(bp, setA, setB, [&](const Candidate& c) {
            if (!MaskLetsThrough(ray, c.owner) || c.owner->shape == nullptr) return true;
            if (!BoxesOverlap(c.owner->boxMin, c.owner->boxMax, low, high)) return true;
            TestOwner(ray, hit, c, radius);
            return true;
        });
    }
    if (world->groundCallback != nullptr) RayCastGround(world, groundSteps, radius, ray, hit);
}

namespace {

// Context for the body walk. The arrays run in parallel, one entry per ray, and lows and highs
// hold the box of the segment that ray still has to search.
struct RayBodyWalk {
    const PhysRay* rays;
    PhysRayHit* hits;
    Vec4* lows;
    Vec4* highs;
    uint8_t* done;
    int32_t count;
    float radius;
};

// Tests one body against every ray still running, from the cheapest check to the dearest: box,
// crossing line, mask, then shape. Returning false says that no ray needs more bodies.
bool VisitRayBody(void* context, PhysBody* body, Vec4* low, Vec4* high) {
    auto* walk = static_cast<RayBodyWalk*>(context);
    for (int32_t i = 0; i < walk->count; ++i) {
        if (walk->done[i]) continue;
        const PhysRay* ray = &walk->rays[i];
        const Vec4& rl = walk->lows[i];
        const Vec4& rh = walk->highs[i];
        // Only x and z are compared; height is left to the shape test.
        if (body->boxMin.x > rh.x || body->boxMax.x < rl.x || body->boxMin.z > rh.z || body->boxMax.z < rl.z) continue;
        if (!PhysRayWalk::LineCrosses(ray, body->boxMin.x, body->boxMin.z, body->boxMax.x, body->boxMax.z)) continue;
        if (body == ray->ignored || body->shape == nullptr || (ray->mask & body->flags) == 0) continue;
        PhysRayHit* hit = &walk->hits[i];
        int32_t surface = -1;
        Vec4 normal = V::FallbackAxis();
        const float t = PhysShape::RayTest(body->shape, body->matrix, &ray->origin, &ray->direction, hit->distance,
                                           &surface, &normal, walk->radius);
        if (!(t < hit->distance)) continue;
        PhysRayHit::Take(hit, t, body, nullptr, surface, normal, body->shape);
        if (t <= 0.0f) {
            walk->done[i] = 1;
            continue;
        }
        // Shrinks this ray's box to the new hit, so later bodies beyond it fail the box check
        // above.
        PhysRayWalk::SegmentBox(ray, t, &walk->lows[i], &walk->highs[i]);
    }
    // One ray: the walk's box shrinks with the ray's.
    if (walk->count == 1) {
        *low = walk->lows[0];
        *high = walk->highs[0];
    }
    // A hit at or before the origin ends that ray.
    for (int32_t i = 0; i < walk->count; ++i)
        if (!walk->done[i]) return true;
    return false;
}

}  // namespace

void PhysWorld::WalkRay(PhysWorld* world, const PhysRay* ray, PhysRayHit* hit, float radius) {
    PhysBroadphase* bp = world->broadphase;
    for (int32_t i = 0; i < bp->slotCount; ++i) {
        PhysInstanceListSlot* slot = &bp->slots[i];
        if (slot->list == nullptr) continue;
        PhysRayWalk::Begin(&slot->ray, ray, hit, radius, slot, bp);
        // True means that the ray starts inside a shape. Nothing can be nearer, so the other lists
        // and the bodies are skipped.
        if (PhysQuadTree::RayCast(&slot->ray, 0)) return;
    }
    Vec4 low, high;
    // Built from the hit's distance, not the ray's length, so bodies behind a static hit are left
    // out.
    PhysRayWalk::SegmentBox(ray, hit->distance, &low, &high);
    uint8_t done = 0;
    RayBodyWalk walk{ray, hit, &low, &high, &done, 1, radius};
    // Separate copies, because low and high are the ray's own box inside the context, while the
    // visitor writes the shrunken box back through these two.
    Vec4 walkLow = low, walkHigh = high;
    PhysBroadphase::WalkBodiesInBox(bp, &walkLow, &walkHigh, &VisitRayBody, &walk);
}

void PhysWorld::WalkRays(PhysWorld* world, const PhysRay* rays, PhysRayHit* hits, int32_t count) {
    PhysBroadphase* bp = world->broadphase;
    // Matches the 32 bits of the active mask. A count of 70 runs as batches of 32, 32 and 6.
    constexpr int32_t kBatch = 32;
    for (int32_t start = 0; start < count; start += kBatch) {
        const int32_t n = count - start < kBatch ? count - start : kBatch;
        PhysRayWalk walks[kBatch];
        uint8_t done[kBatch] = {};
        for (int32_t s = 0; s < bp->slotCount; ++s) {
            PhysInstanceListSlot* slot = &bp->slots[s];
            if (slot->list == nullptr) continue;
            uint32_t active = 0;
            for (int32_t i = 0; i < n; ++i) {
                PhysRayWalk::Begin(&walks[i], &rays[start + i], &hits[start + i], 0.0f, slot, bp);
                // A ray that started inside a shape is finished for the whole query.
                walks[i].finished = done[i];
                // Cut to the hit found so far, so each list walked shortens the search in the next
                // one.
                PhysRayWalk::SegmentBox(&rays[start + i], hits[start + i].distance, &walks[i].boxMin, &walks[i].boxMax);
                active |= 1u << i;
            }
            PhysQuadTree::RayCastBatch(walks, 0, active);
            // Collected after each list, because the walks are set up again for the next slot and
            // this array is what carries the state over.
            for (int32_t i = 0; i < n; ++i) done[i] = static_cast<uint8_t>(done[i] | walks[i].finished);
        }
        Vec4 lows[kBatch], highs[kBatch];
        Vec4 low(0, 0, 0, 0), high(0, 0, 0, 0);
        bool any = false;
        for (int32_t i = 0; i < n; ++i) {
            PhysRayWalk::SegmentBox(&rays[start + i], hits[start + i].distance, &lows[i], &highs[i]);
            if (done[i]) continue;
            // Builds one box around the rays still running. The first such ray sets it and the
            // others widen it; finished rays are left out so that they don't enlarge the search.
            low = any ? V::V3(MinF(low.x, lows[i].x), MinF(low.y, lows[i].y), MinF(low.z, lows[i].z)) : lows[i];
            high = any ? V::V3(MaxF(high.x, highs[i].x), MaxF(high.y, highs[i].y), MaxF(high.z, highs[i].z))
                       : highs[i];
            any = true;
        }
        if (!any) continue;
        RayBodyWalk walk{rays + start, hits + start, lows, highs, done, n, 0.0f};
        PhysBroadphase::WalkBodiesInBox(bp, &low, &high, &VisitRayBody, &walk);
    }
}

void PhysWorld::RayCastBatch(PhysWorld* world, const PhysRay* rays, PhysRayHit* hits, int32_t count,
                             int32_t groundSteps) {
    // Must come before WalkRays, which takes each record's distance as the ray's current end.
    for (int32_t i = 0; i < count; ++i) PhysRayHit::Reset(&hits[i], rays[i].length);
    WalkRays(world, rays, hits, count);
    if (world->groundCallback == nullptr) return;
    for (int32_t i = 0; i < count; ++i) RayCastGround(world, groundSteps, 0.0f, &rays[i], &hits[i]);
}

void PhysWorld::RayCastGround(PhysWorld* world, int32_t steps, float radius, const PhysRay* ray, PhysRayHit* hit) {
    const PhysGroundCallback ground = world->groundCallback;
    if (ground == nullptr) return;
    const Vec4& o = ray->origin;
    const Vec4& dir = ray->direction;
    const PhysGroundSample start = SampleGround(ground, o);
    // Clearance of the origin above the ground, with the ground raised by the radius.
    const float d = o.y - (start.height + radius);
    // Starting below the raised ground is a hit at distance 0, whatever was recorded before.
    if (d < 0.0f) {
        GroundHit(hit, 0.0f, start);
        return;
    }
    // For a steep ray the ground is taken as level at the height under the origin, so one sample
    // is enough. A clearance of 3 with dir.y = -1 gives t = 3; a ray going up gives a negative t
    // and no hit.
    if (FabsF(dir.x) < 0.05f && FabsF(dir.z) < 0.05f) {
        const float t = -d / dir.y;
        if (t >= 0.0f && t < hit->distance) GroundHit(hit, t, start);
        return;
    }
    // With no steps a slanted ray gets no march, though the two checks above have already run.
    if (steps < 1) return;
    const float h = ray->length / static_cast<float>(steps);
    float above = d;
    for (int32_t i = 1; i <= steps; ++i) {
        const float s = static_cast<float>(i) * h;
        const PhysGroundSample sample = SampleGround(ground, V::Add(o, V::Scale(dir, s)));
        const float rayY = o.y + s * dir.y;
        const float raised = sample.height + radius;
        if (rayY >= raised) {
            // Remembers the clearance at the last point above ground, which the crossing below is
            // interpolated from.
            above = rayY - raised;
            continue;
        }
        const float e = raised - rayY;
        // Treats ray and ground as straight between two samples. With h = 2, i = 3, above = 1 and
        // e = 3, the crossing is a quarter into the third step: (0.25 + 3 - 1) x 2 = 4.5. Here e
        // is above 0 and above is never negative, so the divisor can't be zero.
        const float t = (above / (e + above) + static_cast<float>(i) - 1.0f) * h;
        // With mask 2 the step's own sample serves for surface and normal, which saves a callback;
        // other masks sample again at the crossing.
        const PhysGroundSample at = ray->mask == 2 ? sample : SampleGround(ground, V::Add(o, V::Scale(dir, t)));
        if (t < hit->distance) GroundHit(hit, t, at);
        return;
    }
}

// ---- Cylinder sweeps ----

int PhysWorld::SweepCapsuleStep(PhysWorld* world, const Vec4* centre, float height, float radius, PhysSweepHit* out,
                                int32_t keepDeepest, int32_t flags, PhysCellSet* setA, PhysCellSet* setB) {
    PhysBroadphase* bp = world->broadphase;
    PlaceCylinder(world, centre, height, radius);
    PhysBody& query = world->queryBody;
    PhysBroadphase::BeginBoxQuery(&query.boxMin, &query.boxMax, bp, &query, flags, setA, setB);
    // Starting from 0 means that a contact must have positive depth to count.
    float best = 0.0f;
    bool found = false;
    ForEachCandidate(bp, setA, setB, [&](const Candidate& c) {
        if (c.owner->shape == nullptr) return true;
        if (!BoxesOverlap(c.owner->boxMin, c.owner->boxMax, query.boxMin, query.boxMax)) return true;
        PhysContact* contact = nullptr;
        PhysContact::FindDeepest(&contact, &query, c.owner);
        if (!contact->valid || !(contact->depth > best) || contact->surface[1] == PhysRayHit::kSeeThroughSurface)
            return true;
        *out = MakeSweepHit(*centre, *contact, DynamicBody(c));
        best = contact->depth;
        found = true;
        // Without keepDeepest the first accepted contact ends the walk. With it, depths 0.1, 0.3
        // and 0.2 all get tested and 0.3 is kept.
        return keepDeepest != 0;
    });
    // The ground is only a fallback here: any contact with a candidate wins, however shallow.
    if (found) return 1;
    if (world->groundCallback != nullptr) {
        PhysContact ground{};
        if (PhysBody::FindGroundContact(&query, world->groundCallback, &ground) == kPhysFound) {
            *out = MakeSweepHit(*centre, ground, nullptr);
            return 1;
        }
    }
    return 0;
}

void PhysWorld::SweepCapsuleAll(PhysWorld* world, const PhysSweepQuery* q, PhysSweepResult* result,
                                PhysCellSet* setA, PhysCellSet* setB) {
    PhysBroadphase* bp = world->broadphase;
    // 1 stands for nothing found, and becomes 2 with the first entry written.
    result->result = 1;
    result->count = 0;
    result->results = q->results;
    if (q->capacity <= 0) return;
    PlaceCylinder(world, &q->centre, q->height, q->radius);
    PhysBody& query = world->queryBody;
    PhysBroadphase::BeginBoxQuery(&query.boxMin, &query.boxMax, bp, &query, q->flags, setA, setB);
    bool full = false;
    ForEachCandidate(bp, setA, setB, [&](const Candidate& c) {
        if (c.owner->shape == nullptr) return true;
        if (!BoxesOverlap(c.owner->boxMin, c.owner->boxMax, query.boxMin, query.boxMax)) return true;
        PhysContact contacts[kMaxContactsPerCandidate];
        int32_t n = 0;
        PhysContact::FindAll(&query, c.owner, contacts, kMaxContactsPerCandidate, &n);
        for (int32_t i = 0; i < n; ++i) {
            if (contacts[i].surface[1] == PhysRayHit::kSeeThroughSurface) continue;
            q->results[result->count++] = MakeSweepHit(q->centre, contacts[i], DynamicBody(c));
            result->result = 2;
            // Checked after each write, so count never passes the capacity. Leaving with full
            // false also guarantees a free entry for the ground contact below.
            if (result->count >= q->capacity) {
                full = true;
                return false;
            }
        }
        return true;
    });
    if (full || world->groundCallback == nullptr) return;
    PhysContact ground{};
    if (PhysBody::FindGroundContact(&query, world->groundCallback, &ground) == kPhysFound) {
        q->results[result->count++] = MakeSweepHit(q->centre, ground, nullptr);
        result->result = 2;
    }
}

void PhysWorld::SweepCapsuleMove(PhysWorld* world, const PhysMoveQuery* q, PhysMoveResult* result, PhysCellSet* setA,
                                 PhysCellSet* setB) {
    PhysBroadphase* bp = world->broadphase;
    PlaceCylinder(world, &q->centre, q->height, q->radius);
    PhysBody& query = world->queryBody;
    const PhysRay* ray = &q->ray;
    Vec4 rayLow, rayHigh;
    PhysRayWalk::SegmentBox(ray, ray->length, &rayLow, &rayHigh);
    // One box around both the cylinder and the ray, so a single broadphase query serves both; each
    // candidate is then tested again against the two boxes separately.
    const Vec4 low = V::V3(MinF(query.boxMin.x, rayLow.x), MinF(query.boxMin.y, rayLow.y),
                           MinF(query.boxMin.z, rayLow.z));
    const Vec4 high = V::V3(MaxF(query.boxMax.x, rayHigh.x), MaxF(query.boxMax.y, rayHigh.y),
                            MaxF(query.boxMax.z, rayHigh.z));
    result->result = 1;
    result->count = 0;
    PhysRayHit* hit = &result->hit;
    PhysRayHit::Reset(hit, ray->length);
    PhysBroadphase::BeginBoxQuery(&low, &high, bp, &query, q->flags, setA, setB);
    ForEachCandidate(bp, setA, setB, [&](const Candidate& c) {
        if (c.owner->shape == nullptr) return true;
        // Full contacts only switch off this part. The walk goes on, because the ray may still
        // find something nearer.
        if (result->count < q->capacity && (c.body == nullptr || c.body != q->ignored) &&
            BoxesOverlap(c.owner->boxMin, c.owner->boxMax, query.boxMin, query.boxMax)) {
            // With room for one contact, the deepest of the first candidate that has one is taken,
            // not the deepest of all candidates.
            if (q->capacity == 1) {
                PhysContact* contact = nullptr;
                PhysContact::FindDeepest(&contact, &query, c.owner);
                if (contact->valid && contact->surface[1] != PhysRayHit::kSeeThroughSurface) {
                    result->contacts[0] = MakeSweepHit(q->centre, *contact, DynamicBody(c));
                    result->count = 1;
                    result->result = 2;
                }
            } else {
                PhysContact contacts[kMaxContactsPerCandidate];
                int32_t n = 0;
                PhysContact::FindAll(&query, c.owner, contacts, kMaxContactsPerCandidate, &n);
                for (int32_t i = 0; i < n && result->count < q->capacity; ++i) {
                    if (contacts[i].surface[1] == PhysRayHit::kSeeThroughSurface) continue;
                    result->contacts[result->count++] = MakeSweepHit(q->centre, contacts[i], DynamicBody(c));
                    result->result = 2;
                }
            }
        }
        // The ray has an ignored body of its own, separate from the one ignored for contacts.
        if ((c.body == nullptr || c.body != ray->ignored) &&
            BoxesOverlap(c.owner->boxMin, c.owner->boxMax, rayLow, rayHigh) && MaskLetsThrough(ray, c.owner))
            TestOwner(ray, hit, c, 0.0f);
        return true;
    });
    // One step means that a slanted ray samples the ground only at its origin and its end. A null
    // callback is handled inside.
    RayCastGround(world, 1, 0.0f, ray, hit);
    if (result->count < q->capacity && world->groundCallback != nullptr) {
        PhysContact ground{};
        if (PhysBody::FindGroundContact(&query, world->groundCallback, &ground) == kPhysFound) {
            result->contacts[result->count++] = MakeSweepHit(q->centre, ground, nullptr);
            result->result = 2;
        }
    }
}

// ---- Shape casts ----

int32_t PhysWorld::ShapeCastQuery(PhysWorld* world, const Mat44* placement, PhysBody* const* ignored,
                                  int32_t ignoredCount, const PhysPart* part, PhysSweepHit* out, int32_t capacity) {
    PhysBroadphase* bp = world->broadphase;
    PhysQueryShape& q = world->queryShape;
    q.part = *part;
    q.shape.partCount = 1;
    q.shape.flags = 0;
    // Length of the part's three dimensions as a vector: 3, 4 and 0 give 5.
    q.shape.boundRadius = V::Length(V::V3(part->dim[0], part->dim[1], part->dim[2]));
    PhysBody& query = world->queryBody;
    query.shape = &q.shape;
    query.matrix = *placement;
    // Starts from the empty box, so that AddBounds grows it to just the placed part.
    Vec4 low = kPhysEmptyBoxMin, high = kPhysEmptyBoxMax;
    PhysPart::AddBounds(&q.part, *placement, &low, &high);
    query.boxMin = low;
    query.boxMax = high;
    const Vec4 origin = V::Translation(*placement);
    int32_t count = 0;
    if (capacity <= 0) return 0;
    PhysBroadphase::BeginBoxQuery(&low, &high, bp, &query, kPhysCollectAll, nullptr, nullptr);
    bool full = false;
    ForEachCandidate(bp, nullptr, nullptr, [&](const Candidate& c) {
        if (c.owner->shape == nullptr) return true;
        // Static instances have a null body, so the ignored list can't exclude them.
        for (int32_t i = 0; i < ignoredCount; ++i)
            if (c.body != nullptr && c.body == ignored[i]) return true;
        if (!BoxesOverlap(c.owner->boxMin, c.owner->boxMax, low, high)) return true;
        PhysContact* contact = nullptr;
        PhysContact::FindDeepest(&contact, &query, c.owner);
        if (!contact->valid || contact->surface[1] == PhysRayHit::kSeeThroughSurface) return true;
        // One entry per candidate, its deepest contact, in the order the broadphase gives them
        // rather than by depth.
        out[count++] = MakeSweepHit(origin, *contact, DynamicBody(c));
        if (count >= capacity) {
            full = true;
            return false;
        }
        return true;
    });
    // Not being full means that count is below the capacity, so the ground contact has room.
    if (full || world->groundCallback == nullptr) return count;
    PhysContact ground{};
    if (PhysBody::FindGroundContact(&query, world->groundCallback, &ground) == kPhysFound)
        out[count++] = MakeSweepHit(origin, ground, nullptr);
    return count;
}

int32_t PhysWorld::BoxCastQuery(PhysWorld* world, const Mat44* placement, PhysBody* const* ignored,
                                int32_t ignoredCount, const Vec4* halfExtents, PhysSweepHit* out, int32_t capacity) {
    PhysPart box{};
    // The dimensions are half extents, passed through unhalved. The part's own matrix is identity,
    // so the placement alone turns and moves the box.
    box.dim[0] = halfExtents->x;
    box.dim[1] = halfExtents->y;
    box.dim[2] = halfExtents->z;
    const Mat44 identity = Mat44::Identity();
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) box.matrix[r][k] = identity.m[r][k];
    box.kind = kPhysPartBox;
    box.surface = 0;
    return ShapeCastQuery(world, placement, ignored, ignoredCount, &box, out, capacity);
}
