#pragma once
// Contact records and the contact front end: every part of one owner against every part of the
// other, with part 0 of a compound only as a bound, keeping the deepest contact or all of them.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

struct PhysBody;
struct PhysBodyHead;
struct PhysContactFrame;
struct PhysPart;
struct PhysGroundSample;

// The second side of a contact may be a static instance, which is only a PhysBodyHead: its kind
// word tells whether it is a PhysBody.
// What the pair filter answers.
inline constexpr int32_t kPhysPairResolve = 10;
inline constexpr int32_t kPhysPairDrop = 9;

// Pair filter: 10 lets the contact be resolved, anything else drops it; frame may be null.
using PhysPairFilter = int32_t (*)(PhysBody* first, PhysBodyHead* second, PhysContactFrame* frame);
// Told after a contact or radial impulse was applied; second may be null.
using PhysContactCallback = void (*)(PhysBody* first, PhysBodyHead* second, PhysContactFrame* frame,
                                     const Vec4* impulse);
// Fills the ground sample under the point (only x and z matter).
using PhysGroundCallback = void (*)(const Vec4* point, PhysGroundSample* out);
// Fills the three response coefficients of a surface.
using PhysSurfaceCallback = void (*)(int32_t surface, float out[3]);

// One contact. The pair tests fill the two points (world space), the normal (from the second
// side toward the first), the depth and the valid flag; the front end turns the points into
// lever arms and fills the surface ids and parts; the world step fills the coefficients.
struct PhysContact {
    Vec4 leverA;           // point on the first side; then point minus the first owner's position
    Vec4 leverB;           // point on the second side; then point minus the second owner's position
    Vec4 normal;           // unit, w = 0
    float depth;           // > 0 when the parts overlap
    int32_t valid;         // 1 = contact
    float restitution[2];  // second surface coefficient of each side
    int32_t surface[2];    // surface id of each side
    float friction[2];     // first surface coefficient of each side
    float tangential[2];   // third surface coefficient of each side (tangential response)
    const PhysPart* part[2];  // the part of each side that touches; null for a ground sample

    // Turns a result computed with the parts exchanged back: normal negated, points and every
    // per-side coefficient pair exchanged.
    static void Reverse(PhysContact* contact);
    // Deepest contact of two owners into the library's shared record; out = that record.
    static void FindDeepest(PhysContact** out, const PhysBodyHead* first, const PhysBodyHead* second);
    // One record per touching part pair, at most max of them; count = records written.
    static void FindAll(const PhysBodyHead* first, const PhysBodyHead* second, PhysContact* array, int32_t max,
                        int32_t* count);
    // Fills both sides' coefficients from the surface callback (first side, then second).
    static void LookUpSurfaces(PhysContact* contact, PhysSurfaceCallback surface);
    // Resolves the contact with the sides' combined coefficients and the world's settling speed:
    // friction and restitution multiplied, tangential response averaged. 5 or 6.
    static int Resolve(const PhysContact* contact, PhysBody* first, PhysBodyHead* second);
};

// The record of one resolved contact handed to the pair-filter and contact callbacks; all
// vectors are in contact coordinates (z along the normal).
struct PhysContactFrame {
    Vec4 worldToContact[3];  // rows (t1.x, t2.x, n.x), (t1.y, t2.y, n.y), (t1.z, t2.z, n.z)
    Vec4 contactToWorld[3];  // rows t1, t2, n
    Vec4 velocityA;
    Vec4 angularVelocityA;
    Vec4 leverA;
    int32_t surfaceA;  // a callback may replace it
    const PhysPart* partA;  // the touching part of side A; null when the side has none
    Vec4 velocityB;
    Vec4 angularVelocityB;
    Vec4 leverB;
    int32_t surfaceB;
    const PhysPart* partB;
    Vec4 relativeVelocity;  // x, y tangential, z along the normal
    int32_t separating;     // 1 when relativeVelocity.z >= 0
    int32_t slow;           // 1 when -settling speed < relativeVelocity.z < 0
    int32_t reserved;       // 1 in the frames built for radial impulses

    // The two rotations from the normal: t1 from the normal's largest component (ties keep the
    // earlier axis), t2 = n x t1.
    static void MakeBasis(const Vec4* normal, PhysContactFrame* frame);
    // The rotations, the six vectors in contact coordinates, the relative velocity and the
    // separating and slow flags (vT: the settling speed).
    static void Build(const Vec4* normal, PhysContactFrame* frame, const Vec4* velocityA, const Vec4* angularA,
                      const Vec4* leverA, const Vec4* velocityB, const Vec4* angularB, const Vec4* leverB, float vT);
    // A world vector in contact coordinates, and back.
    static Vec4 ToContact(const PhysContactFrame* frame, const Vec4& v);
    static Vec4 ToWorld(const PhysContactFrame* frame, const Vec4& v);
};

// What the ground callback answers for one query point.
struct PhysGroundSample {
    Vec4 normal;  // w ignored
    float height;
    int32_t surface;
};

// The index of the part hit by the last PhysShape::RayTest.
extern int32_t g_physLastRayPart;
