/*
 * Finds where a body reaches deepest below a ground whose height, normal and surface come from a
 * callback. PhysBody::FindGroundContact first rejects by the body's box, for a compound also by
 * part 0, and then lets the parts compete in one PhysGroundSearch. Each part replaces the best hit
 * only when it goes deeper, and its return value tells whether the search so far has a hit, not
 * whether that part has one. The winner alone becomes a PhysContact, with the ground as second
 * side.
 */
#include "physics/PhysGround.h"

#include "physics/PhysBody.h"
#include "physics/PhysShape.h"
#include "physics/PhysVec.h"

using V = PhysVec;

namespace {

constexpr float kUpright = 0.00001f;

PhysGroundSample Sample(PhysGroundCallback ground, const Vec4& point) {
    PhysGroundSample sample{};
    ground(&point, &sample);
    return sample;
}

// Box-style search over points queried where they are.
int SearchPoints(const Vec4* points, int count, const PhysPart* part, PhysGroundCallback ground,
                 PhysGroundSearch* search) {
    for (int i = 0; i < count; ++i) {
        PhysGroundHit* hit = search->candidate;
        hit->sample = Sample(ground, points[i]);
        // Vertical depth: ground at 2.0 over a point at 1.5 gives 0.5. The strict comparison keeps
        // the earlier point on a tie.
        hit->depth = hit->sample.height - points[i].y;
        if (hit->depth > search->best->depth) {
            hit->point = V::V3(points[i].x, points[i].y, points[i].z);
            hit->part = part;
            PhysGroundSearch::TakeCandidate(search);
        }
    }
    return search->best->depth > 0.0f ? kPhysFound : kPhysNone;
}

}  // namespace

// The old best becomes the next scratch record, so no hit is copied. The candidate must be
// complete before this call, and callers must fetch the candidate pointer again after it.
void PhysGroundSearch::TakeCandidate(PhysGroundSearch* search) {
    PhysGroundHit* previous = search->best;
    search->best = search->candidate;
    search->candidate = previous;
}

void PhysBoxPart::Corners(const Mat44& world, const PhysPart* part, Vec4 out[8]) {
    const Vec4 a = V::Scale(V::Row(world, 0), part->dim[0]);
    const Vec4 b = V::Scale(V::Row(world, 1), part->dim[1]);
    const Vec4 c = V::Scale(V::Row(world, 2), part->dim[2]);
    const Vec4 t = V::Translation(world);
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the signs: 5 is binary 101, giving -a, +b, -c. Each dim is
        // therefore a half length.
        const float sa = (i & 4) ? -1.0f : 1.0f;
        const float sb = (i & 2) ? -1.0f : 1.0f;
        const float sc = (i & 1) ? -1.0f : 1.0f;
        out[i] = V::Add(V::Add(V::Add(t, V::Scale(a, sa)), V::Scale(b, sb)), V::Scale(c, sc));
    }
}

int PhysBoxPart::FindGroundContact(const Mat44& world, const PhysPart* part, PhysGroundCallback ground,
                                   PhysGroundSearch* search) {
    Vec4 corners[8];
    Corners(world, part, corners);
    return SearchPoints(corners, 8, part, ground, search);
}

void PhysCylinderPart::RimDirections(const Mat44& world, const PhysPart* part, Vec4 out[8]) {
    const float a = part->dim[0];
    const Vec4 r0 = V::Row(world, 0);
    const Vec4 r2 = V::Row(world, 2);
    // The sum of two perpendicular unit rows is about 1.414 long; without normalising, the
    // diagonal points would lie outside the rim.
    const Vec4 d1 = V::Normalise(V::Add(r0, r2));
    const Vec4 d2 = V::Normalise(V::Sub(r2, r0));
    const Vec4 dirs[4] = {r0, r2, d1, d2};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = V::Scale(dirs[i], a);
        out[2 * i + 1] = V::Scale(dirs[i], -a);
    }
}

void PhysCylinderPart::SamplePoints(const Mat44& world, const PhysPart* part, Vec4 out[8]) {
    const float a = part->dim[0];
    const float b = part->dim[1];
    const Vec4 axis = V::Row(world, 1);
    const Vec4 t = V::Translation(world);
    const Vec4 halfAxis = V::Scale(axis, b);
    const Vec4 lower = axis.y > 0.0f ? V::Sub(t, halfAxis) : V::Add(t, halfAxis);
    const Vec4 upper = axis.y > 0.0f ? V::Add(t, halfAxis) : V::Sub(t, halfAxis);
    // Within about 26 degrees of vertical (cosine 0.9) all eight points go to the lower rim; with
    // more tilt each end gets four.
    if (FabsF(axis.y) > 0.9f) {
        Vec4 rim[8];
        RimDirections(world, part, rim);
        for (int i = 0; i < 8; ++i) out[i] = V::Add(lower, rim[i]);
        return;
    }
    const Vec4 g = V::Scale(V::Cross(axis, V::V3(0.0f, 1.0f, 0.0f)), a);
    const Vec4 s = V::Scale(V::Cross(axis, g), a);
    const Vec4 ends[2] = {lower, upper};
    for (int e = 0; e < 2; ++e) {
        out[4 * e + 0] = V::Add(ends[e], g);
        out[4 * e + 1] = V::Sub(ends[e], g);
        out[4 * e + 2] = V::Add(ends[e], s);
        out[4 * e + 3] = V::Sub(ends[e], s);
    }
}

int PhysCylinderPart::FindGroundContactUpright(const Mat44& world, const PhysPart* part, PhysGroundCallback ground,
                                               PhysGroundSearch* search) {
    const float b = part->dim[1];
    const Vec4 t = V::Translation(world);
    const Vec4 top = V::V3(t.x, t.y + b, t.z);
    Vec4 rim[8];
    RimDirections(world, part, rim);
    for (int i = 0; i < 8; ++i) {
        // The query is made at the top rim and the depth measured at the bottom: with centre y 5
        // and b 1 the query is at 6, the point drops to 4, and ground at 4.3 gives 0.3.
        Vec4 point = V::Add(top, rim[i]);
        PhysGroundHit* hit = search->candidate;
        hit->sample = Sample(ground, point);
        point.y -= 2.0f * b;
        hit->depth = hit->sample.height - point.y;
        if (hit->depth > search->best->depth) {
            hit->point = point;
            hit->part = part;
            PhysGroundSearch::TakeCandidate(search);
        }
    }
    return search->best->depth > 0.0f ? kPhysFound : kPhysNone;
}

int PhysCylinderPart::FindGroundContact(const Mat44& world, const PhysPart* part, PhysGroundCallback ground,
                                        PhysGroundSearch* search) {
    // Takes only an axis pointing up; one pointing down has -1 here and goes through SamplePoints.
    if (FabsF(world.m[1][1] - 1.0f) < kUpright) return FindGroundContactUpright(world, part, ground, search);
    Vec4 points[8];
    SamplePoints(world, part, points);
    return SearchPoints(points, 8, part, ground, search);
}

int PhysSpherePart::FindGroundContact(const Mat44& world, const PhysPart* part, PhysGroundCallback ground,
                                      PhysGroundSearch* search) {
    const float r = part->dim[0];
    const Vec4 c = V::Translation(world);
    // Three points 120 degrees apart on a horizontal circle of radius r (0.86602 is the sine of 60
    // degrees). Once their heights are the ground's, they span a plane that stands in for it.
    Vec4 p[3] = {V::Add(c, V::V3(r, 0.0f, 0.0f)), V::Add(c, V::V3(-r / 2.0f, 0.0f, -0.86602f * r)),
                 V::Add(c, V::V3(-r / 2.0f, 0.0f, 0.86602f * r))};
    for (Vec4& point : p) point.y = Sample(ground, point).height;
    // This order of the edges makes the normal point up; exchanging them would flip it and spoil
    // the depth.
    const Vec4 n = V::Normalise(V::Cross(V::Sub(p[1], p[0]), V::Sub(p[2], p[0])));
    // How far the sphere's extreme point against n lies below the plane: flat ground at 0, centre
    // at 0.8 and r 1 give 0.2.
    const float depth = V::Dot(p[0], n) + r - V::Dot(c, n);
    if (depth > search->best->depth) {
        PhysGroundHit* hit = search->candidate;
        hit->point = V::Sub(c, V::Scale(n, r));
        // A fourth query gives the normal and surface at the contact point, while depth stays the
        // one measured from the plane.
        hit->sample = Sample(ground, hit->point);
        hit->depth = depth;
        hit->part = part;
        PhysGroundSearch::TakeCandidate(search);
    }
    return search->best->depth > 0.0f ? kPhysFound : kPhysNone;
}

int PhysPart::GroundNear(const Mat44& bodyMatrix, const PhysPart* part, PhysGroundCallback ground) {
    const Mat44 world = WorldMatrix(part, bodyMatrix);
    Vec4 points[8];
    // Part kinds other than box and cylinder answer kPhysNone, which for a compound's part 0 ends
    // the whole ground search.
    if (part->kind == kPhysPartBox)
        PhysBoxPart::Corners(world, part, points);
    else if (part->kind == kPhysPartCylinder)
        PhysCylinderPart::SamplePoints(world, part, points);
    else
        return kPhysNone;
    for (const Vec4& point : points)
        if (Sample(ground, point).height > point.y) return kPhysFound;
    return kPhysNone;
}

int PhysPart::FindGroundContact(const Mat44& bodyMatrix, const PhysPart* part, PhysGroundCallback ground,
                                PhysGroundSearch* search) {
    const Mat44 world = WorldMatrix(part, bodyMatrix);
    switch (part->kind) {
        case kPhysPartBox:
            return PhysBoxPart::FindGroundContact(world, part, ground, search);
        case kPhysPartCylinder:
            return PhysCylinderPart::FindGroundContact(world, part, ground, search);
        case kPhysPartSphere:
            return PhysSpherePart::FindGroundContact(world, part, ground, search);
        default:
            return kPhysNone;
    }
}

int PhysBody::GroundNearBox(const PhysBodyHead* body, PhysGroundCallback ground) {
    const Vec4& lo = body->boxMin;
    const Vec4& hi = body->boxMax;
    // Ground is queried at the four upper corners but compared with the box's bottom; a height of
    // exactly lo.y is not near. The box must match the body's present matrix.
    const Vec4 corners[4] = {V::V3(hi.x, hi.y, hi.z), V::V3(lo.x, hi.y, hi.z), V::V3(lo.x, hi.y, lo.z),
                             V::V3(hi.x, hi.y, lo.z)};
    for (const Vec4& corner : corners)
        if (Sample(ground, corner).height > lo.y) return kPhysFound;
    return kPhysNone;
}

int PhysBody::FindGroundContact(const PhysBodyHead* body, PhysGroundCallback ground, PhysContact* out) {
    const PhysShape* shape = body->shape;
    if (shape == nullptr || shape->partCount <= 0) return kPhysNone;
    if (GroundNearBox(body, ground) != kPhysFound) return kPhysNone;
    // Both records start alike, so it doesn't matter which is best first; from depth 0, only
    // points under the ground can win.
    PhysGroundHit hits[2] = {};
    PhysGroundSearch search{&hits[0], &hits[1]};
    if (shape->partCount == 1) {
        PhysPart::FindGroundContact(body->matrix, PhysShape::GetPart(shape, 0), ground, &search);
    } else {
        if (PhysPart::GroundNear(body->matrix, PhysShape::GetPart(shape, 0), ground) != kPhysFound) return kPhysNone;
        for (int32_t i = 1; i < shape->partCount; ++i)
            PhysPart::FindGroundContact(body->matrix, PhysShape::GetPart(shape, i), ground, &search);
    }
    const PhysGroundHit& best = *search.best;
    // Returning kPhysNone leaves out untouched, valid included, so the caller must go by the
    // return value.
    if (!(best.depth > 0.0f)) return kPhysNone;
    const Vec4& p = best.point;
    out->leverA = V::Sub(p, V::Translation(body->matrix));
    // Stays a world position, as the ground has no owner to subtract; only the height differs from
    // the body's point.
    out->leverB = V::V3(p.x, best.sample.height, p.z);
    out->normal = V::V3(best.sample.normal.x, best.sample.normal.y, best.sample.normal.z);
    out->depth = best.depth;
    out->valid = 1;
    out->surface[0] = PhysPart::GetSurface(best.part);
    out->surface[1] = best.sample.surface;
    out->part[0] = best.part;
    out->part[1] = nullptr;
    for (int side = 0; side < 2; ++side) out->friction[side] = out->restitution[side] = out->tangential[side] = 0.0f;
    return kPhysFound;
}
