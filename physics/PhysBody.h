#pragma once
// Bodies: the records of the world's rigid bodies, the pool they come from and the body
// interface game code drives them through (setters wake a sleeping body, getters, impulses,
// activation states). PhysBodyHead is what every collision owner has: pool bodies, the world
// body, the query body and the static pseudo-bodies of the static-instance cache.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"
#include "physics/PhysContact.h"

struct PhysArena;
struct PhysBodyPool;
struct PhysChain;
struct PhysChainPool;
struct PhysBodySlot;
struct PhysBroadphase;
struct PhysLink;
struct PhysShape;
struct PhysWorld;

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
// Flag bit set while a body is disabled or frozen by the body interface.
inline constexpr uint32_t kPhysRestingFlag = 0x20;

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
    // The wake rule: asleep becomes active with the sleep test cleared; other states stay.
    static void Wake(PhysDynState* s);
    // Support count, miss counter and sleep partners cleared.
    static void ClearSleepTest(PhysDynState* s);

    // Integration over h seconds (world step): position and velocity from force / mass plus the
    // acceleration, the orientation by first order, midpoint or Cash-Karp as the spin demands;
    // force and torque are kept.
    static void Integrate(PhysDynState* s, float h);
    // The spin of a scratch state with this orientation (normalised), momentum and inertia.
    static Quat SpinAt(const Quat* orientation, const Vec4* momentum, const Vec4* inertia);
    // The sleep test fed by resolved contacts: a horizontal lever arm r of a resting contact
    // against partner (disabled, asleep, the world body or null); three that surround the centre
    // try to put the body to sleep.
    static void AddSupport(PhysDynState* s, const Vec4* lever, PhysDynState* partner);
    // Asleep when slow enough (velocities zeroed), else velocities halved and the test cleared.
    static void TrySleep(PhysDynState* s);
    // Clears the sleep test unless asleep.
    static void ResetSupport(PhysDynState* s);
    // Records an asleep partner in the first free of the three slots (once).
    static void AddSleepPartner(PhysDynState* s, PhysDynState* partner);
    // An asleep body wakes when one of its partners no longer sleeps.
    static void WakeIfPartnerAwake(PhysDynState* s);
    // Moves the position by d; a lift costs vertical speed as against a gravity of 10.
    static void PushOut(PhysDynState* s, const Vec4* d);
};

struct PhysBody : PhysBodyHead {
    PhysDynState dyn;
    PhysBodyPool* pool;
    PhysLink* link;          // set while the body belongs to an articulation chain
    int32_t releasePending;  // destroyed while releases were deferred

    // Matrix from the orientation and position (translation row w = 1).
    static void RebuildMatrix(PhysBody* body);
    // Box by state: active and driven bodies the box of part 0, resting ones all parts.
    static void RebuildBounds(PhysBody* body);
    // 1 when the body is dynamic, else 0.
    static int IsDynamic(const PhysBody* body) { return body->kind == kPhysKindDynamic ? 1 : 0; }
    // True for a body destroyed inside the running step: it takes no further part in it.
    static bool IsReleased(const PhysBodyHead* head) {
        return head != nullptr && head->kind == kPhysKindDynamic && static_cast<const PhysBody*>(head)->releasePending != 0;
    }
    // True for a chain link held by a joint (its chain owns its pose).
    static bool IsAttachedLink(const PhysBody* body);
    // States 110, 120, 140 and 160.
    static bool IsResting(const PhysBody* body);
    // True when no motion can start between the two: neither active nor driven, and not an
    // asleep body against a frozen one.
    static bool IsDormantPair(const PhysDynState* first, const PhysDynState* second);

    // Setters. Those that change motion wake an asleep body (the wake rule).
    static void SetPositionOrientation(PhysBody* body, const Vec4* position, const Quat* orientation);
    static void SetPosition(PhysBody* body, const Vec4* position);
    static void SetOrientation(PhysBody* body, const Quat* orientation);
    static void SetLinearVelocity(PhysBody* body, const Vec4* velocity);
    static void SetAngularMomentum(PhysBody* body, const Vec4* momentum);
    static void SetAngularVelocity(PhysBody* body, const Vec4* velocity);
    static void SetTorque(PhysBody* body, const Vec4* torque);
    static void SetMass(PhysBody* body, float mass);
    // The principal moments of inertia (the body inverts them).
    static void SetInverseInertia(PhysBody* body, const Vec4* inertia);
    static void SetExtraAcceleration(PhysBody* body, const Vec4* acceleration);
    static void SetShape(PhysBody* body, PhysShape* shape);
    // Groups outside 0 to 15 are refused with a debug message.
    static void SetCollisionGroup(PhysBody* body, int32_t group);
    static void SetFilterWord(PhysBody* body, intptr_t word) { body->filterWord = word; }
    static void SetListener(PhysBody* body, void* listener) { body->listener = listener; }
    static void SetFlags(PhysBody* body, uint32_t flags) { body->flags = flags; }

    // Getters. The world copies live in scratch vectors that the next call overwrites.
    static const Vec4* GetPosition(const PhysBody* body);
    static const Quat* GetOrientation(const PhysBody* body) { return &body->dyn.orientation; }
    static const Mat44* GetMatrix(const PhysBody* body) { return &body->matrix; }
    static const Vec4* GetLinearVelocityPtr(const PhysBody* body);
    static const Vec4* GetAngularVelocityPtr(const PhysBody* body);
    static void GetLinearVelocity(const PhysBody* body, Vec4* out);
    static void GetAngularVelocity(const PhysBody* body, Vec4* out);
    // World velocity of the point at r from the position (world axes).
    static const Vec4* GetPointVelocity(const PhysBody* body, const Vec4* r);
    static const Vec4* GetAngularMomentumPtr(const PhysBody* body) { return &body->dyn.angularMomentum; }
    static const Mat34* GetRotation(const PhysBody* body) { return &body->dyn.rotation; }
    static const Mat34* GetWorldInverseInertia(const PhysBody* body) { return &body->dyn.worldInvInertia; }
    // The principal moments of inertia.
    static const Vec4* GetInverseInertia(const PhysBody* body) { return &body->dyn.inertia; }
    static float GetMass(const PhysBody* body) { return body->dyn.mass; }
    static int32_t GetState(const PhysBody* body) { return body->dyn.state; }
    static int32_t GetCollisionGroup(const PhysBody* body) { return body->group; }
    static intptr_t GetFilterWord(const PhysBody* body) { return body->filterWord; }
    static void* GetListener(const PhysBody* body) { return body->listener; }
    static uint32_t GetFlags(const PhysBody* body) { return body->flags; }
    static PhysShape* GetShape(const PhysBody* body) { return body->shape; }
    static uint32_t GetId(const PhysBody* body) { return body->id; }

    // Impulses (world axes). J or H may be null.
    static void ApplyImpulse(PhysBody* body, const Vec4* linear, const Vec4* angular);
    // Ignored in states 110, 150 and 160; r is the point relative to the position.
    static void ApplyImpulseAtPoint(PhysBody* body, const Vec4* impulse, const Vec4* r);

    // Activation states.
    static void Activate(PhysBody* body);
    static void Disable(PhysBody* body);
    static void PutToSleep(PhysBody* body);
    static void Freeze(PhysBody* body);
    static void SetDriven(PhysBody* body);
    static void Wake(PhysBody* body);

    // Articulation (PhysArticulation.cpp). AttachLink: the child vectors in the body's frame,
    // the parent vectors in the parent's frame, joint type 1 (revolute) or 2 (prismatic); 2, or 1
    // with nothing changed. AttachLinkAtPoint pins the chain's root to the world (its first
    // argument is the chain). DetachLink: 2, or 1 when a new chain is needed and none is free.
    static int AttachLink(PhysBody* body, const Vec4* childAnchor, const Vec4* childAxis,
                          const Vec4* childReference, PhysBody* parent, const Vec4* parentAnchor,
                          const Vec4* parentAxis, const Vec4* parentReference, int32_t jointType);
    static void AttachLinkAtPoint(PhysChain* chain, const Vec4* rootAnchor, const Vec4* rootAxis,
                                  const Vec4* rootReference, const Vec4* worldAnchor, const Vec4* worldAxis,
                                  const Vec4* worldReference, int32_t jointType);
    static int DetachLink(PhysBody* body);

    // World step (PhysStep.cpp). CollideWithBody: the deepest contact of the pair, resolved
    // (resolve 1) or reported to the pair filter without a frame; 5 when there was one, else 6.
    static int CollideWithBody(PhysBody* first, PhysBodyHead* second, PhysSurfaceCallback surface, int32_t resolve);
    // The ground contact of an active or driven body whose group meets group 0, resolved against
    // the world body; 5 or 6.
    static int CollideWithGround(PhysGroundCallback ground, PhysBody* body, PhysSurfaceCallback surface,
                                 PhysBody* worldBody);
    // The pending radial impulse on one body (PhysIntegrate.cpp).
    static void ApplyRadialImpulse(PhysDynState* s, PhysBody* body, const Vec4* centre, float radius, float strength);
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
    int32_t deferDepth;       // > 0 while releases wait for the end of a world step
    int32_t pendingReleases;  // bodies destroyed while deferred

    // Takes a free body into the live list (ascending id order) with the id of the position;
    // null when every body is taken.
    static PhysBody* Take(PhysBodyPool* pool, const Vec4* position);
    // Gives a live body back (the registered cursor follows); false when it is not live.
    static bool Release(PhysBodyPool* pool, PhysBody* body);
    // Index of a live body in the live list, or -1.
    static int32_t FindLive(const PhysBodyPool* pool, const PhysBody* body);
    // A walk over the live list that survives releases made while it runs (one at a time).
    static PhysBody* FirstLive(PhysBodyPool* pool);
    static PhysBody* NextLive(PhysBodyPool* pool);
    // Between these two, PhysWorld::DestroyBody only marks bodies; EndDeferral releases the
    // marked ones in live-list order. The world step brackets its passes with them.
    static void BeginDeferral(PhysBodyPool* pool);
    static void EndDeferral(PhysBodyPool* pool);
    // Releases every live body and its broadphase entry (the world is going).
    static void ReleaseAll(PhysBodyPool* pool, PhysBroadphase* broadphase);
    // Puts the free bodies back in ascending address order.
    static void ResetFreeOrder(PhysBodyPool* pool);
    // The integration pass: every chain, the pending radial impulse, then every live body by
    // its state; the radial impulse is cleared (PhysIntegrate.cpp).
    static void IntegrateAll(PhysBodyPool* pool, PhysChainPool* chains, float h);

    // Lays the pool out in the arena: the pool, the body records and the list array; every
    // record gets its index as id and all are stacked free in ascending address order.
    static PhysBodyPool* Init(PhysArena* arena, int32_t capacity);
    // Arena bytes Init takes for capacity bodies.
    static uint32_t ArenaSize(int32_t capacity);
    // The id of a creation position: a hash of the bytes of x, y and z.
    static uint32_t HashPosition(const Vec4* position);
};

// How an impulse on a chain member reaches its chain: the linear and the angular impulse in
// the member's own frame. The articulation code installs it; while it is null such impulses
// only wake the chain.
using PhysChainImpulseHandler = void (*)(PhysBody* member, const Vec4* linear, const Vec4* angular);
extern PhysChainImpulseHandler g_physChainImpulse;
