#pragma once
// Bodies: the records of the world's rigid bodies (their operations live with the body pool).
// PhysBodyHead is what every collision owner has: pool bodies, the world body, the query body
// and the static pseudo-bodies of the static-instance cache.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"
#include "physics/PhysContact.h"

struct PhysArena;
struct PhysBodyPool;
struct PhysBodySlot;
struct PhysLink;
struct PhysShape;

inline constexpr int32_t kPhysKindDynamic = 0;
inline constexpr int32_t kPhysKindStatic = 1;

// Activation states.
inline constexpr int32_t kPhysActive = 101;
inline constexpr int32_t kPhysDisabled = 110;
inline constexpr int32_t kPhysAsleep = 120;
inline constexpr int32_t kPhysWorldBody = 140;
inline constexpr int32_t kPhysDriven = 150;
inline constexpr int32_t kPhysFrozen = 160;

// Flag word of a new body and of the static pseudo-bodies.
inline constexpr uint32_t kPhysDefaultFlags = 0x16F;

struct PhysBodyHead {
    int32_t kind;         // kPhysKindDynamic or kPhysKindStatic
    uint32_t id;          // hash of the creation position; all bits set for the world body
    PhysBodySlot* proxy;  // broadphase entry
    PhysShape* shape;     // may be null
    Mat44 matrix;         // rotation rows (w = 0) and translation row (w = 1)
    Vec4 boxMin;          // world bounding box
    Vec4 boxMax;
    int32_t group;        // collision group 0 to 15
    intptr_t filterWord;  // opaque to the library; the game's pair filter reads it
    void* listener;       // the game object that owns the body
    uint32_t flags;       // category bits tested against ray masks
};

// The dynamic state every body carries.
struct PhysDynState {
    Vec4 position;         // centre of mass, w = 0
    Vec4 velocity;         // w = 0
    Quat orientation;      // body to world, unit length
    Vec4 angularMomentum;  // world axes, w = 0
    Vec4 force;            // accumulators set by the game, never cleared
    Vec4 torque;
    Vec4 acceleration;      // the body's own constant acceleration, gravity at creation
    Mat34 rotation;         // rows = body axes in world space
    Mat34 worldInvInertia;  // R^T diag(1 / I) R
    Vec4 angularVelocity;   // w = 0
    Quat spin;              // rate of change of the orientation
    Vec4 inertia;           // principal moments (Ix, Iy, Iz, 0)
    Vec4 support[2];        // horizontal directions collected by the sleep test
    int32_t supportCount;
    PhysDynState* partners[3];  // sleeping bodies this one rests on
    int32_t missCount;
    float mass;
    int32_t state;  // kPhysActive ... kPhysFrozen

    // Mass 1, active, acceleration = gravity, zero motion, unit inertia; rotation and
    // angular velocity derived; sleep test cleared.
    static void Init(PhysDynState* s, const Vec4* position, const Quat* orientation, const Vec4* gravity);
    // Rotation and world inverse inertia from the orientation.
    static void UpdateRotation(PhysDynState* s);
    // Angular velocity from the momentum, and the spin.
    static void UpdateAngularVelocity(PhysDynState* s);
};

struct PhysBody : PhysBodyHead {
    PhysDynState dyn;
    PhysBodyPool* pool;
    PhysLink* link;  // set while the body belongs to an articulation chain

    // Matrix from the orientation and position (translation row w = 1).
    static void RebuildMatrix(PhysBody* body);
    // Position of a collision owner: the translation row for static owners, the dynamic
    // position otherwise.
    static Vec4 OwnerPosition(const PhysBodyHead* owner);
    // The deepest point of the body's shape below the ground: 5 with out filled as a contact
    // against the world body, or 6.
    static int FindGroundContact(const PhysBodyHead* body, PhysGroundCallback ground, PhysContact* out);
    // 5 when the ground at one of the four top corners of the body's box lies above its bottom.
    static int GroundNearBox(const PhysBodyHead* body, PhysGroundCallback ground);
};

// A registered walk position over the pool's live list.
struct PhysPoolCursor {
    struct PhysPoolList* list;
    int32_t position;
};

// Live bodies packed at the front in id order, free bodies stacked behind them.
struct PhysPoolList {
    PhysArena* arena;
    PhysPoolCursor* registry;  // the one registered cursor
    PhysPoolCursor cursor;
    int32_t liveCount;
    int32_t liveEnd;
    int32_t takenCount;
    int32_t freeTop;
    int32_t capacity;
    PhysBody** arrayEnd;
    PhysBody** arrayStart;  // capacity + 1 entries
};

struct PhysBodyPool {
    PhysArena* arena;
    PhysBody* bodies;  // capacity records
    PhysPoolList list;
    int32_t capacity;
    Vec4 radialCentre;  // pending radial impulse; radius and strength -1 when none
    float radialRadius;
    float radialStrength;

    // Lays the pool out in the arena: the pool, the body records and the list array; every
    // record gets its index as id and all are stacked free in ascending address order.
    static PhysBodyPool* Init(PhysArena* arena, int32_t capacity);
    // Arena bytes Init takes for capacity bodies.
    static uint32_t ArenaSize(int32_t capacity);
};
