#pragma once
// Articulation chains: trees of up to links-per-chain bodies joined to their parents by
// one-degree-of-freedom joints (revolute or prismatic), rooted at a free body or pinned to the
// world. This header holds the chain and link records, the pool that keeps them in the world's
// arena, the structural operations (taking records, roots, attaching, detaching, destroying,
// joint matrices, moving a link through its joints) and the chain dynamics (the
// articulated-body algorithm, limits and impulses through a chain). Every operation runs on the
// main thread inside the game tick; the passes keep their scratch in the link records, so none
// of them is re-entrant.
#include <cstdint>

#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vec4.h"
#include "physics/PhysArticulationSpatial.h"

struct PhysArena;
struct PhysBody;
struct PhysChainPool;
struct PhysContactFrame;

// Free and used records of one kind, the same list shape as the body pool's: used records
// packed at the front in the order taken, slot liveCount the free top, free records after it.
struct PhysRecordList {
    void** arrayStart;  // capacity + 1 entries
    int32_t liveCount;
    int32_t freeTop;
    int32_t capacity;

    // The first free record moved to the end of the used part, or null when none is free.
    static void* Take(PhysRecordList* list);
    // Moves a used record back to the free list (later used records close up); false when it
    // is not in the used part.
    static bool Release(PhysRecordList* list, void* record);
    // Puts the free records back in ascending address order.
    static void SortFree(PhysRecordList* list);
    static void* Live(const PhysRecordList* list, int32_t i) { return list->arrayStart[i]; }
};

// Joint types.
inline constexpr int32_t kPhysJointNone = 0;  // a free root, moved as a rigid body
inline constexpr int32_t kPhysJointRevolute = 1;
inline constexpr int32_t kPhysJointPrismatic = 2;

struct PhysChain {
    int32_t linkCount;
    PhysChainPool* pool;
    int32_t recompute;  // 1 at creation: accelerations are recomputed on the step that finds it set
    Vec4 worldAnchor;   // where the root is pinned to the world
    float* angles;      // links-per-chain entries each
    float* rates;
    PhysBody** links;  // root first, each subtree contiguous after its root

    // Structure.
    // body becomes the chain's free root at index 0 (angle and rate 0), count 1.
    static void SetRoot(PhysBody* body, PhysChain* chain);
    // Pins the root to the world with a joint of the type; root vectors in the root's frame,
    // world vectors in world axes.
    static void PinRoot(PhysChain* chain, int32_t jointType, const Vec4* rootAnchor, const Vec4* rootAxis,
                        const Vec4* rootReference, const Vec4* worldAnchor, const Vec4* worldAxis,
                        const Vec4* worldReference);
    // Attaches body (whose link record has been taken) below parent, right after it in the
    // chain. Child vectors in the body's frame, parent vectors in the parent's frame. 2, or 1
    // (nothing changed, the link record left with the body) when the chain or the parent's
    // children are full.
    static int AttachChild(PhysBody* body, const Vec4* childAnchor, const Vec4* childAxis, const Vec4* childReference,
                           PhysBody* parent, const Vec4* parentAnchor, const Vec4* parentAxis,
                           const Vec4* parentReference, int32_t jointType);
    // Detaches every link, last first; dynamic bodies go back to the body pool (through
    // PhysWorld::DestroyBody); then frees the chain record.
    static void DestroyWithBodies(PhysChain* chain);
    // Detaches every link, last first, keeping the bodies; then frees the chain record.
    static void Destroy(PhysChain* chain);

    // Dynamics.
    // One integration step of h seconds (the integration pass calls it for every chain).
    static void Step(PhysChain* chain, float h);
    // The articulated-body algorithm: velocities out, inertias and biases in, accelerations out.
    static void ComputeAccelerations(PhysChain* chain);
    // The asleep free root's rule: root velocities zero, every other link asleep with rate 0.
    static void Sleep(PhysChain* chain);
    // Every link active (101).
    static void WakeAll(PhysChain* chain);
    // Articulated inertias rebuilt from the isolated ones, last link to first.
    static void ResetInertias(PhysChain* chain);
    // Runs the outward velocity pass: every link's spatial velocity and its body's velocities.
    static void RefreshVelocities(PhysChain* chain);
    // Rebuilds every link body's pose from the chain, root first.
    static void UpdateBodies(PhysChain* chain);
    // A spatial impulse (force, moment; link frame) at the link, applied through the chain at
    // once; the impulse barrier stops it on its way to the root.
    static void ApplyImpulse(PhysBody* link, const Spatial6* impulse);
    // The link's spatial velocity change for the impulse; no velocity or rate changes.
    static void TestImpulse(const Spatial6* impulse, Spatial6* out, const PhysBody* link);
    // The link's 3 x 3 collision matrix at lever arm r (world axes) in the frame's contact
    // coordinates: column k is the velocity change at the point for a unit impulse along axis k.
    static void ContactMatrix(const PhysContactFrame* frame, const Vec4* r, Mat34* out, const PhysBody* link);
    // A joint impulse at the link that changes its rate by target, the chain reacting; not
    // applied when that needs a scale above 500000 in magnitude.
    static void ApplyJointImpulse(PhysBody* link, float target);
    // The body interface's impulse on a chain member (g_physChainImpulse): the linear and the
    // angular impulse in the member's frame, applied through the chain.
    static void ApplyLocalImpulse(PhysBody* link, const Vec4* linear, const Vec4* angular);
};

struct PhysLink {
    Vec4 childAnchor;     // joint origin in this body's frame
    Vec4 childAxis;       // joint axis in this body's frame, unit
    Vec4 childReference;  // unit, perpendicular to the axis
    Quat restRotation;    // conjugate of the rest rotation between the two joint frames
    Mat44 inverseParentFrame;
    Mat44 childFrame;
    Mat44 jointTransform;  // parent's frame to this link's frame at the current angle
    Mat44 jointMatrix;     // this link's placement in its parent (a free root's world pose)
    Vec4 leverTerms[2];    // anchor x axis, axis x that (revolute)
    // Articulated-body terms.
    Spatial66 articulatedInertia;
    Spatial6 bias;             // p^A in acceleration passes, the impulse bias in impulse passes
    Spatial6 velocityProduct;  // c
    Spatial6 motionAxis;       // s
    Spatial6 acceleration;     // a of the last acceleration pass
    Spatial6 u;                // I^A s
    Spatial6 velocity;         // spatial velocity of the last velocity pass
    Spatial6 velocityChange;   // of the last impulse pass
    PhysChainPool* pool;
    PhysChain* chain;  // null while not in a chain
    int32_t index;     // position in the chain's arrays
    PhysBody* parent;  // null for a root
    int32_t jointType;
    int32_t indexInParent;  // -1 for a root
    int32_t childCount;
    PhysBody** children;  // children-per-link entries each
    Vec4* childAnchors;
    Vec4* childAxes;
    Vec4* childReferences;
    Quat* childRestRotations;
    float stiffness;
    float damping;
    float minAngle;
    float maxAngle;
    float limitRestitution;
    float speedDrag;
    int32_t impulseBarrier;
    float inverseJointInertia;  // 1 / (s . U), 0 for a joint without inertia
    float biasProjection;       // s . (p^A + I^A c)
    float jointForce;           // Q
    float jointAcceleration;    // q'' of the last acceleration pass
    float rateChange;           // of the last impulse pass

    // Joint matrices from the angle: inverse parent frame x joint motion x child frame and its
    // inverse; a free root's from its pose.
    static void RefreshJointTransform(PhysBody* body);
    // Pose of a link body from the chain: world matrix, position, orientation, rotation.
    static void UpdateBody(PhysBody* body);
    // Splits the body off its chain: a leaf is detached, a link with children becomes the root
    // of a new chain with its subtree. 2, or 1 (nothing changed) when no chain record is free.
    static int DetachSubtree(PhysBody* body);
    // Removes a link without children from its chain and frees its link record; its
    // velocities go back to world axes.
    static void Detach(PhysBody* body);
    // Takes a body that is being destroyed out of its chain: each child's subtree becomes a
    // chain of its own (or, with no chain record free, its links go free one by one), then the
    // body is detached and an emptied chain freed. A link record outside a chain is returned.
    static void DetachForRelease(PhysBody* body);
    static int32_t CountDescendants(const PhysBody* body);
    // Moves a link by a world displacement through its joints (the contact solver's push-out).
    static void MoveBy(PhysBody* body, const Vec4* displacement, int32_t keepRoot);
    // Turns the part of a local displacement of a point the joint can follow into its angle;
    // answers that share (0 for a zero displacement or a point on a hinge axis).
    static float AngleFromMove(PhysBody* body, const Vec4* point, const Vec4* displacement);

    // Joint parameters of a chain member.
    static int SetStiffness(PhysBody* body, float value);
    static int SetDamping(PhysBody* body, float value);
    static void SetMinAngle(PhysBody* body, float value);
    static void SetMaxAngle(PhysBody* body, float value);
    static void SetLimitRestitution(PhysBody* body, float value);
    static void SetSpeedDrag(PhysBody* body, float value);
    static void SetImpulseBarrier(PhysBody* body);
    static void SetAngle(PhysBody* body, float angle);
    static float GetAngle(const PhysBody* body);
    // The chain's free root, or null (no link record, or a root pinned to the world).
    static PhysBody* GetRootBody(const PhysBody* body);
};

struct PhysChainPool {
    PhysArena* arena;
    PhysChain* chains;
    PhysRecordList chainList;
    PhysLink* links;
    PhysRecordList linkList;
    int32_t chainCount;
    int32_t linksPerChain;
    int32_t childrenPerLink;

    // Lays the pool out: chain and link records, their lists and the per-record arrays; the
    // free lists start in ascending address order.
    static PhysChainPool* Init(PhysArena* arena, int32_t chains, int32_t linksPerChain, int32_t childrenPerLink);
    static uint32_t ArenaSize(int32_t chains, int32_t linksPerChain, int32_t childrenPerLink);
    // A chain record (count 0, recompute flag set): 2 with out set, or 1 when none is free.
    static int TakeChain(PhysChain** out, PhysChainPool* pool);
    // A link record with its start values stored in the body: 2, or 1 when none is free.
    static int TakeLink(PhysBody* body, PhysChainPool* pool);
    // Returns a link record; the body's link becomes null.
    static void FreeLink(PhysBody* body);
    static void FreeChain(PhysChain* chain);
    // Puts the free chain and link records back in ascending address order.
    static void ResetAllocationOrder(PhysChainPool* pool);
};

struct PhysJointParams {
    static constexpr float kStiffness = 10.0f;
    static constexpr float kDamping = 1.0f;
    static constexpr float kMinAngle = -30.0f;
    static constexpr float kMaxAngle = 30.0f;
};
