/*
 * Turns a pair of owners into contact records and casts a ray against one shape. Both contact
 * searches test part 0 of each side first: when both sides have one part that result is the
 * contact, otherwise it only decides whether the loops over the real parts run. Finish turns world
 * points into lever arms by subtraction, so it must run exactly once on a record that is kept. The
 * deepest search and the ray test write file-level state, so their calls must not overlap.
 */
#include "physics/PhysBody.h"
#include "physics/PhysContact.h"
#include "physics/PhysPairTest.h"
#include "physics/PhysShape.h"
#include "physics/PhysVec.h"

using V = PhysVec;

// Set back to 0 when a ray test starts, so 0 can mean a miss as well as a hit on a single-part
// shape.
int32_t g_physLastRayPart = 0;

namespace {

// The record FindDeepest answers with, and its scratch.
PhysContact g_sharedContact;
PhysContact g_scratchContact;

template <class T>
void Swap(T& a, T& b) {
    const T t = a;
    a = b;
    b = t;
}

// A shape that can touch anything: it has parts, and a single part is not disabled.
bool CanTouch(const PhysShape* shape) {
    if (shape == nullptr || shape->partCount <= 0) return false;
    return !(shape->partCount == 1 && PhysPart::IsDisabled(PhysShape::GetPart(shape, 0)));
}

int TestParts(const PhysBodyHead* first, int32_t i, const PhysBodyHead* second, int32_t j, PhysContact* out) {
    const PhysPart* a = PhysShape::GetPart(first->shape, i);
    const PhysPart* b = PhysShape::GetPart(second->shape, j);
    return PhysShape::TestPartPair(PhysPart::WorldMatrix(b, second->matrix), a, b,
                                   PhysPart::WorldMatrix(a, first->matrix), out);
}

// Surface ids and records of parts i and j, and the points turned into lever arms; the coefficients, which
// the surface look-up fills later, start at zero.
void Finish(PhysContact* c, const PhysBodyHead* first, int32_t i, const PhysBodyHead* second, int32_t j) {
    // Clears what an earlier contact may have left in the shared record or the caller's array.
    for (int side = 0; side < 2; ++side) c->friction[side] = c->restitution[side] = c->tangential[side] = 0.0f;
    c->part[0] = PhysShape::GetPart(first->shape, i);
    c->part[1] = PhysShape::GetPart(second->shape, j);
    c->surface[0] = PhysPart::GetSurface(c->part[0]);
    c->surface[1] = PhysPart::GetSurface(c->part[1]);
    c->leverA = V::Sub(c->leverA, PhysBody::OwnerPosition(first));
    c->leverB = V::Sub(c->leverB, PhysBody::OwnerPosition(second));
}

}  // namespace

// Leaves surface and part alone: TestPartPair calls this before Finish, which fills both in the
// caller's order.
void PhysContact::Reverse(PhysContact* c) {
    c->normal = V::Neg(c->normal);
    const Vec4 a = c->leverA;
    c->leverA = V::V3(c->leverB.x, c->leverB.y, c->leverB.z);
    c->leverB = V::V3(a.x, a.y, a.z);
    Swap(c->friction[0], c->friction[1]);
    Swap(c->restitution[0], c->restitution[1]);
    Swap(c->tangential[0], c->tangential[1]);
}

int PhysShape::TestPartPair(const Mat44& secondMatrix, const PhysPart* first, const PhysPart* second,
                            const Mat44& firstMatrix, PhysContact* out) {
    const Mat44& ma = firstMatrix;
    const Mat44& mb = secondMatrix;
    // Must precede the index below: a second kind larger by 3 would give the same number as the
    // next first kind and reach the wrong test.
    if (first->kind > kPhysPartSphere || second->kind > kPhysPartSphere) {
        out->valid = 0;
        return 0;
    }
    int result;
    // Six tests cover the nine ordered pairs. The three mirrored ones call the test with the sides
    // exchanged and break instead of returning, so that only they reach Reverse.
    switch (first->kind * 3 + second->kind) {
        case kPhysPartBox * 3 + kPhysPartBox:
            return PhysPairTest::BoxBox(ma, first, mb, second, out);
        case kPhysPartBox * 3 + kPhysPartCylinder:
            return PhysPairTest::BoxCylinder(ma, first, mb, second, out);
        case kPhysPartBox * 3 + kPhysPartSphere:
            return PhysPairTest::BoxSphere(ma, first, mb, second, out);
        case kPhysPartCylinder * 3 + kPhysPartBox:
            result = PhysPairTest::BoxCylinder(mb, second, ma, first, out);
            break;
        case kPhysPartCylinder * 3 + kPhysPartCylinder:
            return PhysPairTest::CylinderCylinder(ma, first, mb, second, out);
        case kPhysPartCylinder * 3 + kPhysPartSphere:
            return PhysPairTest::CylinderSphere(ma, first, mb, second, out);
        case kPhysPartSphere * 3 + kPhysPartBox:
            result = PhysPairTest::BoxSphere(mb, second, ma, first, out);
            break;
        case kPhysPartSphere * 3 + kPhysPartCylinder:
            result = PhysPairTest::CylinderSphere(mb, second, ma, first, out);
            break;
        case kPhysPartSphere * 3 + kPhysPartSphere:
            return PhysPairTest::SphereSphere(ma, first, mb, second, out);
        default:
            out->valid = 0;
            return 0;
    }
    if (result) PhysContact::Reverse(out);
    return result;
}

void PhysContact::FindDeepest(PhysContact** out, const PhysBodyHead* first, const PhysBodyHead* second) {
    PhysContact* kept = &g_sharedContact;
    *out = kept;
    // Cleared before any early return, because the caller gets the shared record even when nothing
    // touches and must look at valid. The answer lasts only until the next call.
    kept->valid = 0;
    if (!CanTouch(first->shape) || !CanTouch(second->shape)) return;
    if (!TestParts(first, 0, second, 0, kept)) return;
    const PhysShape* sa = first->shape;
    const PhysShape* sb = second->shape;
    if (sa->partCount == 1 && sb->partCount == 1) {
        Finish(kept, first, 0, second, 0);
        return;
    }
    // Forgets the bound's hit. If it stayed with depth 0.8, a real pair with depth 0.3 would lose
    // to it and the contact would name part 0.
    kept->valid = 0;
    int32_t keptI = 0, keptJ = 0;
    for (int32_t i = PhysShape::FirstRealPart(sa); i < sa->partCount; ++i) {
        if (PhysPart::IsDisabled(PhysShape::GetPart(sa, i))) continue;
        for (int32_t j = PhysShape::FirstRealPart(sb); j < sb->partCount; ++j) {
            if (PhysPart::IsDisabled(PhysShape::GetPart(sb, j))) continue;
            // Until something is kept, results go straight into the kept record; this relies on
            // the pair tests setting valid on a hit and leaving it 0 on a miss.
            if (!kept->valid) {
                if (TestParts(first, i, second, j, kept)) keptI = i, keptJ = j;
                continue;
            }
            PhysContact& scratch = g_scratchContact;
            // Strictly deeper, so ties keep the earlier pair: depths 0.2, 0.5, 0.5 end with the
            // second. Only the geometry is copied, since valid is already set and Finish supplies
            // the rest.
            if (TestParts(first, i, second, j, &scratch) && scratch.depth > kept->depth) {
                kept->leverA = scratch.leverA;
                kept->leverB = scratch.leverB;
                kept->normal = scratch.normal;
                kept->depth = scratch.depth;
                keptI = i;
                keptJ = j;
            }
        }
    }
    if (kept->valid) Finish(kept, first, keptI, second, keptJ);
}

void PhysContact::FindAll(const PhysBodyHead* first, const PhysBodyHead* second, PhysContact* array, int32_t max,
                          int32_t* count) {
    *count = 0;
    if (max <= 0 || !CanTouch(first->shape) || !CanTouch(second->shape)) return;
    PhysContact bound{};
    if (!TestParts(first, 0, second, 0, &bound)) return;
    const PhysShape* sa = first->shape;
    const PhysShape* sb = second->shape;
    if (sa->partCount == 1 && sb->partCount == 1) {
        array[0] = bound;
        Finish(&array[0], first, 0, second, 0);
        *count = 1;
        return;
    }
    for (int32_t i = PhysShape::FirstRealPart(sa); i < sa->partCount; ++i) {
        if (PhysPart::IsDisabled(PhysShape::GetPart(sa, i))) continue;
        for (int32_t j = PhysShape::FirstRealPart(sb); j < sb->partCount; ++j) {
            if (PhysPart::IsDisabled(PhysShape::GetPart(sb, j))) continue;
            // A miss doesn't advance the count, so the next pair reuses this slot, and entries
            // from count onward may hold leftovers.
            PhysContact* slot = &array[*count];
            if (!TestParts(first, i, second, j, slot)) continue;
            Finish(slot, first, i, second, j);
            // Stops once the array is full, keeping the first hits in loop order and not the
            // deepest.
            if (++*count >= max) return;
        }
    }
}

float PhysShape::RayTest(const PhysShape* shape, const Mat44& owner, const Vec4* origin, const Vec4* direction,
                         float maxDistance, int32_t* outSurface, Vec4* outNormal, float radius) {
    g_physLastRayPart = 0;
    float best = maxDistance;
    for (int32_t i = 0; i < shape->partCount; ++i) {
        const PhysPart* part = GetPart(shape, i);
        const Mat44 m = PhysPart::WorldMatrix(part, owner);
        const Vec4 o = V::PointToLocal(m, *origin);
        const Vec4 d = V::DirToLocal(m, *direction);
        float entry = 0.0f, exit = 0.0f;
        Vec4 normal = V::FallbackAxis();
        int hit = 0;
        switch (part->kind) {
            case kPhysPartBox:
                hit = PhysRayTest::Box(&o, &d, part->dim, radius, &entry, &exit, &normal);
                break;
            case kPhysPartCylinder:
                hit = PhysRayTest::Cylinder(&o, &d, part->dim, radius, &entry, &exit, &normal);
                break;
            case kPhysPartSphere:
                hit = PhysRayTest::Sphere(&o, &d, part->dim, radius, &entry, &exit, &normal);
                break;
            default:
                break;
        }
        // A part placed by a degenerate matrix can give distances that are no numbers: a miss.
        if (hit && !(entry == entry && exit == exit)) hit = 0;
        if (i == 0) {
            // An exit below 0 puts the part wholly behind the origin: entry -2 with exit -1
            // misses, entry -2 with exit 3 starts inside.
            if (!hit || entry > maxDistance || exit < 0.0f) return maxDistance;
            // For a compound the bound's entry is not stored in best, so the real parts are still
            // measured against maxDistance.
            if (shape->partCount > 1) continue;
            *outSurface = PhysPart::GetSurface(part);
            // The entry lies at or behind the origin, so the distance is 0 and InsideNormal
            // replaces the normal found by the ray test.
            if (entry <= 0.0f) {
                PhysPart::InsideNormal(part, &o, &normal);
                *outNormal = V::DirToWorld(m, normal);
                return 0.0f;
            }
            *outNormal = V::DirToWorld(m, normal);
            return entry;
        }
        // best shrinks with each accepted hit: from maxDistance 10, entries 6, 8, 4 accept 6,
        // reject 8 and end at 4. Equal entries go to the later part.
        if (!hit || entry > best || exit < 0.0f) continue;
        best = entry;
        *outSurface = PhysPart::GetSurface(part);
        g_physLastRayPart = i;
        // Nothing can be nearer than a start inside, so the remaining parts are not tried.
        if (entry < 0.0f) {
            PhysPart::InsideNormal(part, &o, &normal);
            *outNormal = V::DirToWorld(m, normal);
            return 0.0f;
        }
        *outNormal = V::DirToWorld(m, normal);
    }
    return best;
}
