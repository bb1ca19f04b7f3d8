#pragma once
// Ray, sweep and shape queries of the physics world (the PhysWorld functions RayCast,
// RayCastBatch, SweepCapsuleStep, SweepCapsuleAll, SweepCapsuleMove, ShapeCastQuery and
// BoxCastQuery): candidates come from the broadphase, are tested with the shape-level tests and
// the ground callback is consulted last. Queries write only the world's query body and shape,
// the static-instance cache and shared scratch, so they are not reentrant.
#include <cstdint>

#include "core/Vec4.h"

struct PhysBody;
struct PhysGeom;
struct PhysShape;

// A ray as the caller fills it.
struct PhysRay {
    PhysBody* ignored;  // the caster's own body, or null
    Vec4 origin;
    Vec4 direction;  // unit length
    float length;
    uint16_t mask;  // category bits; bit 0x80 also skips shapes whose flag bit 0 is set
    uint16_t spare;
};

// What a ray hit.
struct PhysRayHit {
    int32_t result;     // 1 nothing, 2 hit
    float distance;     // the ray's length when nothing was hit
    float seeThrough;   // distance of a surface-19 hit before the hit, else -1
    int32_t surface;    // -1 when nothing was hit
    Vec4 normal;        // (0, 1, 0) when nothing was hit
    PhysBody* body;     // null for static geometry and the ground
    const PhysGeom* placement;  // null for bodies and the ground
    PhysShape* shape;
    int32_t part;

    static constexpr int32_t kMiss = 1;
    static constexpr int32_t kHit = 2;
    static constexpr int32_t kSeeThroughSurface = 19;

    // The values before a query: nothing hit at the ray's length.
    static void Reset(PhysRayHit* hit, float length);
    // A solid hit at t (the part hit by the last shape ray test); a see-through distance beyond
    // it is dropped.
    static void Take(PhysRayHit* hit, float t, PhysBody* body, const PhysGeom* placement, int32_t surface,
                     const Vec4& normal, PhysShape* shape);
};

// One contact of a sweep or shape cast.
struct PhysSweepHit {
    Vec4 point;   // world space, on the query shape
    Vec4 normal;
    PhysBody* body;  // null for static geometry and the ground
};

struct PhysSweepQuery {
    int32_t flags;  // box-query flags
    Vec4 centre;
    float height;
    float radius;
    PhysSweepHit* results;
    int32_t capacity;
};

struct PhysSweepResult {
    int32_t result;  // 1 nothing, 2 something
    PhysSweepHit* results;
    int32_t count;
};

struct PhysMoveQuery {
    int32_t spare;
    int32_t flags;
    Vec4 centre;
    float height;
    float radius;
    PhysBody* ignored;  // body to ignore for contacts
    int32_t capacity;   // 1 selects the deepest-contact mode
    PhysRay ray;
};

struct PhysMoveResult {
    int32_t result;           // contacts: 1 nothing, 2 something
    PhysSweepHit* contacts;   // the caller's array
    int32_t count;
    PhysRayHit hit;
};
