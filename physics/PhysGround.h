#pragma once
// Ground contacts: the deepest point of a body's shape below the ground that the ground
// callback describes, reported as one contact against the world body. Answers are 5 (contact)
// and 6 (none). Every probe asks the callback; nothing about the ground is kept.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "physics/PhysContact.h"

struct PhysBodyHead;
struct PhysPart;

inline constexpr int kPhysFound = 5;
inline constexpr int kPhysNone = 6;

// Scratch of the search: one hit holds the best so far, the other the next candidate.
struct PhysGroundHit {
    float depth;
    PhysGroundSample sample;
    const PhysPart* part;
    Vec4 point;  // w = 0
};

struct PhysGroundSearch {
    PhysGroundHit* best;
    PhysGroundHit* candidate;
    // Makes the candidate the best hit (the two records swap roles).
    static void TakeCandidate(PhysGroundSearch* search);
};

struct PhysBoxPart {
    // The eight corners in the order (+,+,+), (+,+,-), (+,-,+), (+,-,-), (-,+,+) ... (-,-,-).
    static void Corners(const Mat44& world, const PhysPart* part, Vec4 out[8]);
    static int FindGroundContact(const Mat44& world, const PhysPart* part, PhysGroundCallback ground,
                                 PhysGroundSearch* search);
};

struct PhysCylinderPart {
    // Eight points around the lower end (steep axis) or at both ends (tilted axis).
    static void SamplePoints(const Mat44& world, const PhysPart* part, Vec4 out[8]);
    // The eight rim directions scaled by the radius: +R0, -R0, +R2, -R2, +D1, -D1, +D2, -D2.
    static void RimDirections(const Mat44& world, const PhysPart* part, Vec4 out[8]);
    static int FindGroundContact(const Mat44& world, const PhysPart* part, PhysGroundCallback ground,
                                 PhysGroundSearch* search);
    static int FindGroundContactUpright(const Mat44& world, const PhysPart* part, PhysGroundCallback ground,
                                        PhysGroundSearch* search);
};

struct PhysSpherePart {
    static int FindGroundContact(const Mat44& world, const PhysPart* part, PhysGroundCallback ground,
                                 PhysGroundSearch* search);
};

// The body-level steps are PhysBody::FindGroundContact and PhysBody::GroundNearBox, the
// per-part ones PhysPart::GroundNear and PhysPart::FindGroundContact.
