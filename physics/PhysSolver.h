#pragma once
// The contact impulse solver: one contact at a time, in the order the world step produces
// them (no islands, no iterations, no warm start). For a contact between a first body (always
// one with a dynamic state) and a second side (dynamic, static or the world body) it builds the
// contact frame and the relative velocity, lets the pair filter veto the contact or swap its
// surfaces, computes one impulse with restitution and Coulomb friction from the 3 x 3 collision
// matrix of the two sides, applies it (through the chain for chain links), feeds the sleep
// test, reports the contact and pushes the two sides apart by at most 0.01 along the normal.
// Answers are 5 (resolved) and 6 (dropped).
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "physics/PhysContact.h"

struct PhysBody;
struct PhysBodyHead;
struct PhysDynState;

// What one impulse changes, in world axes.
struct PhysImpulseResult {
    Vec4 velocityA;  // first body's velocity change
    Vec4 momentumA;  // first body's angular-momentum change
    Vec4 velocityB;
    Vec4 momentumB;
    Vec4 impulse;  // P on the first body; the second receives -P
};

// The inverse of a collision matrix, kept in double precision: a hinge pinned to the world
// against static geometry has a nearly singular matrix (its static side only adds 1e-6), whose
// inverse in floats would be rounding noise.
struct PhysMatrix3d {
    double m[3][3];

    // K inverse by the adjugate; false when |det K| <= 1e-17.
    static bool Invert(const Mat34& k, PhysMatrix3d* out);
};

struct PhysContactSolver {
    // Most a contact pushes its two sides apart in one call.
    static constexpr float kMaxSeparation = 0.01f;
    // Mass of an immovable side.
    static constexpr float kImmovableMass = 1e16f;

    // Resolves the contact between first and second with friction mu, restitution e, tangential
    // response c and settling speed vT: 5, or 6 when separating or vetoed.
    static int Resolve(const PhysContact* contact, PhysBody* first, PhysBodyHead* second, const Vec4* normal,
                       float depth, float mu, float e, float c, float vT);
    static void ComputeImpulse(const PhysContactFrame* frame, PhysBody* first, PhysBodyHead* second, float mu, float e,
                               float c, PhysImpulseResult* out);
    // The impulse in contact coordinates for the relative velocity u.
    static Vec4 SolveImpulse(const Vec4* u, const Mat34* k, float mu, float e, float c, const PhysMatrix3d* kInverse);
    // Effective masses and inverse inertias (world axes) of the two sides; second may be null.
    static void SideMasses(const PhysDynState* first, const PhysDynState* second, float* firstMass,
                           Mat34* firstInverseInertia, float* secondMass, Mat34* secondInverseInertia);
    // Pushes the two sides apart along the normal by the depth, at most 0.01, by their masses.
    static void Separate(const Vec4* normal, PhysBody* first, float depth, PhysBodyHead* second);
};
