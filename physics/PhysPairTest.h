#pragma once
// Narrowphase: the contact between two placed parts (box, upright cylinder, sphere) and the ray
// (or swept sphere) against one part. Placements are world matrices whose rotation rows are the
// part's axes; a cylinder's axis is its y row. Every pair test writes the point on each part,
// the normal from the second part toward the first, the depth and the valid flag, and answers
// 1 for a contact or 0 (valid 0) for none.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"

struct PhysContact;
struct PhysPart;

struct PhysPairTest {
    static int SphereSphere(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b, PhysContact* out);
    static int BoxSphere(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b, PhysContact* out);
    static int CylinderSphere(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b, PhysContact* out);
    static int BoxBox(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b, PhysContact* out);
    static int BoxCylinder(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b, PhysContact* out);
    static int CylinderCylinder(const Mat44& ma, const PhysPart* a, const Mat44& mb, const PhysPart* b,
                                PhysContact* out);

    // Two segments p0-p1 and q0-q1.
    struct Edges {
        Vec4 p0, p1, q0, q1;
    };
    // Closest points of two edges: 1 with the points in leverA / leverB and their distance as
    // the depth, or 0 for a degenerate or parallel pair or closest points beyond an end.
    static int EdgeContact(const Edges* edges, PhysContact* out);
};

// A ray (origin, direction, both in the part's frame) against one primitive grown by r.
// Answers 1 when the ray's line meets it, with the entry and exit distances along the direction
// and the entry normal in the part's frame.
struct PhysRayTest {
    static int Box(const Vec4* origin, const Vec4* direction, const float dims[3], float r, float* entry, float* exit,
                   Vec4* normal);
    static int Cylinder(const Vec4* origin, const Vec4* direction, const float dims[3], float r, float* entry,
                        float* exit, Vec4* normal);
    static int Sphere(const Vec4* origin, const Vec4* direction, const float dims[3], float r, float* entry,
                      float* exit, Vec4* normal);
};
