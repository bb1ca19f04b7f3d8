/*
 * Keeps the rigid bodies of a world: their pool, creation and destruction, motion state and
 * activation. A body is taken from the pool, given a fresh state and entered in the broadphase;
 * destruction undoes this, at once or when a deferral ends. Pose changes flow one way: orientation
 * to rotation and world inverse inertia, then angular velocity, matrix, bounds and broadphase
 * cells. Angular momentum is the primary quantity and angular velocity is derived from it. Apart
 * from creation and ReleaseAll, broadphase work goes through the current world in g_phys and is
 * skipped when there is none.
 */
#include "physics/PhysBody.h"

#include "physics/PhysArena.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysShape.h"
#include "physics/PhysVec.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"

// Inertia and orientation must be in place before UpdateRotation, and the momentum before
// UpdateAngularVelocity, which also reads the inverse inertia just built. Gravity is copied in as
// the body's own acceleration, which SetExtraAcceleration later replaces rather than adds to.
void PhysDynState::Init(PhysDynState* s, const Vec4* position, const Quat* orientation, const Vec4* gravity) {
    const Vec4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    s->mass = 1.0f;
    s->state = kPhysActive;
    s->acceleration.AssignXyz(*gravity);
    s->position.AssignXyz(*position);
    s->velocity = zero;
    s->angularMomentum = zero;
    s->force = zero;
    s->torque = zero;
    s->inertia = Vec4(1.0f, 1.0f, 1.0f, 0.0f);
    s->orientation.NormaliseTo(*orientation);
    UpdateRotation(s);
    UpdateAngularVelocity(s);
    s->support[0] = zero;
    s->support[1] = zero;
    s->supportCount = 0;
    s->missCount = 0;
    s->partners[0] = s->partners[1] = s->partners[2] = nullptr;
}

// Must run after a change of orientation or inertia, and before UpdateAngularVelocity. The inertia
// components are divisors, so they must not be zero.
void PhysDynState::UpdateRotation(PhysDynState* s) {
    s->rotation = Mat34::FromQuat(s->orientation);
    const float inv[3] = {1.0f / s->inertia.x, 1.0f / s->inertia.y, 1.0f / s->inertia.z};
    const Mat34& r = s->rotation;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Entry (i, j) of R' D R, with D the diagonal of reciprocals and the body's axes as
            // the rows of R. With an identity rotation, inertia (2, 4, 5) gives the diagonal 0.5,
            // 0.25, 0.2.
            s->worldInvInertia.m[i][j] =
                (r.m[0][i] * inv[0] * r.m[0][j] + r.m[1][i] * inv[1] * r.m[1][j]) + r.m[2][i] * inv[2] * r.m[2][j];
        }
        s->worldInvInertia.m[i][3] = 0.0f;
    }
}

// Angular velocity is the world inverse inertia times the momentum, so a turning body's velocity
// can change while its momentum stays constant. The spin is half the product of the pure
// quaternion of the velocity and the orientation, which is the orientation's rate of change.
void PhysDynState::UpdateAngularVelocity(PhysDynState* s) {
    s->angularVelocity = Mat34::Transform(s->worldInvInertia, s->angularMomentum);
    const Quat omega(s->angularVelocity.x, s->angularVelocity.y, s->angularVelocity.z, 0.0f);
    Quat product;
    product.Multiply(omega, s->orientation);
    s->spin = Quat(product.Scale(0.5f));
}

// The matrix is a cache of the pose: rebuild it after writing position or orientation and before
// RebuildBounds, which reads it.
void PhysBody::RebuildMatrix(PhysBody* body) {
    body->matrix = Mat44::FromQuatTranslation(body->dyn.orientation, body->dyn.position);
}

Vec4 PhysBody::OwnerPosition(const PhysBodyHead* owner) {
    // The test comes before the downcast because a static owner is handled through its head alone;
    // its position is the translation row.
    if (owner->kind == kPhysKindStatic) return owner->matrix.Row(3);
    return static_cast<const PhysBody*>(owner)->dyn.position;
}

// Has to ask for the same three blocks as Init takes, including the extra pointer slot: a capacity
// of 64 needs 65 slots.
uint32_t PhysBodyPool::ArenaSize(int32_t capacity) {
    return PhysArena::SizeOf<PhysBodyPool>(1) + PhysArena::SizeOf<PhysBody>(capacity) +
           PhysArena::SizeOf<PhysBody*>(uint64_t(capacity) + 1);
}

// The three takes share one flag, so a single check covers them and nothing is written unless all
// have succeeded. Answers null on failure.
PhysBodyPool* PhysBodyPool::Init(PhysArena* arena, int32_t capacity) {
    bool ok = true;
    auto* pool = PhysArena::Take<PhysBodyPool>(arena, 1, &ok);
    auto* bodies = PhysArena::Take<PhysBody>(arena, capacity, &ok);
    auto* slots = PhysArena::Take<PhysBody*>(arena, uint64_t(capacity) + 1, &ok);
    if (!ok) return nullptr;
    pool->arena = arena;
    pool->bodies = bodies;
    pool->capacity = capacity;
    pool->radialRadius = -1.0f;
    pool->radialStrength = -1.0f;
    PhysPoolList& list = pool->list;
    list.arena = arena;
    // Release adjusts the cursor through this pointer, so removing a body during a
    // FirstLive/NextLive walk does not make the walk skip one.
    list.registry = &list.cursor;
    list.cursor = PhysPoolCursor{&list, 0};
    list.liveCount = 0;
    list.liveEnd = 0;
    list.takenCount = 0;
    list.freeTop = 0;
    list.capacity = capacity;
    list.arrayStart = slots;
    list.arrayEnd = slots + capacity + 1;
    // Slot 0 is the free top; the free bodies follow, lowest address first.
    slots[0] = nullptr;
    // The index serves as id only until Take overwrites it with the position hash.
    for (int32_t i = 0; i < capacity; ++i) {
        bodies[i].id = static_cast<uint32_t>(i);
        bodies[i].pool = pool;
        slots[i + 1] = &bodies[i];
    }
    return pool;
}

// ---- Body pool ----

PhysChainImpulseHandler g_physChainImpulse = nullptr;

namespace {

// Scratch vectors of the world-copy getters.
Vec4 g_linearScratch;
Vec4 g_angularScratch;
Vec4 g_pointScratch;

// The broadphase of the current world (bodies belong to it).
PhysBroadphase* BroadphaseOf(const PhysBody*) { return g_phys.world != nullptr ? g_phys.world->broadphase : nullptr; }

}  // namespace

uint32_t PhysBodyPool::HashPosition(const Vec4* position) {
    const float xyz[3] = {position->x, position->y, position->z};
    const auto* bytes = reinterpret_cast<const int8_t*>(xyz);
    int32_t h = 0;
    for (size_t i = 0; i < sizeof xyz; ++i) {
        // The sum and product are unsigned so that overflow wraps; times 1025 is h + (h << 10).
        // The bytes and the right shift below are signed, and changing either would change the
        // ids.
        h = static_cast<int32_t>((static_cast<uint32_t>(h) + static_cast<uint32_t>(int32_t{bytes[i]})) * 1025u);
        h ^= h >> 6;
    }
    h = static_cast<int32_t>(static_cast<uint32_t>(h) * 9u);
    h ^= h >> 11;
    h = static_cast<int32_t>(static_cast<uint32_t>(h) * 32769u);
    return static_cast<uint32_t>(h);
}

// The array holds the live bodies sorted by id, one null slot at freeTop, then the free bodies.
// With capacity 3, [null, b0, b1, b2] becomes [b0, null, b1, b2]. Answers null when the pool is
// full.
PhysBody* PhysBodyPool::Take(PhysBodyPool* pool, const Vec4* position) {
    PhysPoolList& l = pool->list;
    if (l.takenCount >= l.capacity) return nullptr;
    PhysBody** a = l.arrayStart;
    // The free top sits right after the live part; the next free body right after it.
    PhysBody* body = a[l.freeTop + 1];
    // The slot of the taken body becomes the new null separator, and the old separator's slot
    // makes room for the live part to grow.
    a[l.freeTop + 1] = nullptr;
    ++l.takenCount;
    ++l.freeTop;
    ++l.liveCount;
    const int32_t at = l.liveEnd++;
    body->id = HashPosition(position);
    int32_t i = at;
    // Insertion from the end; the strict comparison puts a body behind earlier ones with an equal
    // id, so duplicates keep their creation order.
    while (i > 0 && a[i - 1]->id > body->id) {
        a[i] = a[i - 1];
        --i;
    }
    a[i] = body;
    return body;
}

// A linear scan by address rather than by id, since ids can repeat. Answers -1 for a body that is
// not live.
int32_t PhysBodyPool::FindLive(const PhysBodyPool* pool, const PhysBody* body) {
    for (int32_t i = 0; i < pool->list.liveCount; ++i)
        if (pool->list.arrayStart[i] == body) return i;
    return -1;
}

// The body goes into the separator's slot and so becomes the next one Take hands out. Releasing x
// from [x, y, z, null, f] gives [y, z, null, x, f]. A body that is not live changes nothing and
// answers false.
bool PhysBodyPool::Release(PhysBodyPool* pool, PhysBody* body) {
    PhysPoolList& l = pool->list;
    const int32_t k = FindLive(pool, body);
    if (k < 0) return false;
    PhysBody** a = l.arrayStart;
    a[l.freeTop] = body;
    --l.freeTop;
    --l.takenCount;
    for (int32_t i = k; i < l.liveCount - 1; ++i) a[i] = a[i + 1];
    --l.liveCount;
    --l.liveEnd;
    // After the shift this slot still holds a copy of the last live pointer; clearing it restores
    // the separator.
    a[l.freeTop] = nullptr;
    // The bodies after k have moved down by one, so the cursor steps back and the next NextLive
    // reaches the one that took the released body's place.
    if (l.registry != nullptr && l.registry->position >= k) --l.registry->position;
    return true;
}

// Starts at -1 so that the advance in NextLive lands on index 0. The pool has one cursor, so a
// second walk started inside a first one disturbs it.
PhysBody* PhysBodyPool::FirstLive(PhysBodyPool* pool) {
    pool->list.cursor.position = -1;
    return NextLive(pool);
}

PhysBody* PhysBodyPool::NextLive(PhysBodyPool* pool) {
    PhysPoolList& l = pool->list;
    // The position stops at liveCount, so further calls after the end keep answering null.
    if (l.cursor.position < l.liveCount) ++l.cursor.position;
    return l.cursor.position < l.liveCount ? l.arrayStart[l.cursor.position] : nullptr;
}

// Deferrals nest: while the depth is above zero, DestroyBody only marks bodies, and they stay in
// the live list and the broadphase.
void PhysBodyPool::BeginDeferral(PhysBodyPool* pool) { ++pool->deferDepth; }

void PhysBodyPool::EndDeferral(PhysBodyPool* pool) {
    if (pool->deferDepth > 0) --pool->deferDepth;
    if (pool->deferDepth > 0 || pool->pendingReleases == 0) return;
    // With the depth at zero, DestroyBody releases at once and does not touch this count, so it
    // can be reset before the walk.
    pool->pendingReleases = 0;
    for (PhysBody* body = FirstLive(pool); body != nullptr; body = NextLive(pool))
        if (body->releasePending) PhysWorld::DestroyBody(body);
}

void PhysBodyPool::ReleaseAll(PhysBodyPool* pool, PhysBroadphase* bp) {
    pool->deferDepth = 0;
    pool->pendingReleases = 0;
    // The pool's own broadphase: the world going need not be the current one.
    while (pool->list.liveCount > 0) {
        // Taking the last live body each time leaves nothing to shift in Release. Any deferral has
        // been cancelled above, so marked bodies go too.
        PhysBody* body = pool->list.arrayStart[pool->list.liveCount - 1];
        body->releasePending = 0;
        if (body->proxy != nullptr) PhysBroadphase::RemoveBody(body, bp);
        Release(pool, body);
    }
}

// Releases leave the free part in last-out, first-in order. Sorting it makes later takes hand out
// the lowest addresses again, as after Init. Only the slots above the separator are touched.
void PhysBodyPool::ResetFreeOrder(PhysBodyPool* pool) {
    PhysPoolList& l = pool->list;
    PhysBody** a = l.arrayStart;
    // Insertion sort of the free part by address (it is short and nearly ordered).
    for (int32_t i = l.freeTop + 2; i <= l.capacity; ++i) {
        PhysBody* b = a[i];
        int32_t j = i;
        while (j > l.freeTop + 1 && a[j - 1] > b) {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = b;
    }
}

// ---- Creation and destruction ----

int PhysWorld::CreateBody(PhysWorld* world, PhysShape* shape, const Vec4* position, const Quat* orientation,
                          PhysBody** out) {
    *out = nullptr;
    PhysBroadphase* bp = world->broadphase;
    // Checked before Take, so a body is never taken from the pool and then left without a
    // broadphase slot. Answers 1 on refusal and 2 on success.
    if (bp->freeSlots == nullptr) {
        // Only when the pool holds more bodies than the broadphase has slots.
        if (world->bodyPool->list.takenCount < world->bodyPool->list.capacity) {
            ++bp->refused.bodySlots;
            platform::DebugPrintf("physics: no free broadphase slot for a new body\n");
        }
        return 1;
    }
    PhysBody* body = PhysBodyPool::Take(world->bodyPool, position);
    if (body == nullptr) return 1;
    body->proxy = nullptr;
    body->shape = shape;
    body->kind = kPhysKindDynamic;
    body->pool = world->bodyPool;
    body->link = nullptr;
    body->releasePending = 0;
    // The state must be set before the bounds are built, since RebuildBounds chooses the kind of
    // box by it, and the box must exist before InsertBody.
    PhysDynState::Init(&body->dyn, position, orientation, &world->gravity);
    body->filterWord = 0;
    body->listener = nullptr;
    body->boxMin = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    body->boxMax = Vec4(0.0f, 0.0f, 0.0f, 0.0f);
    PhysBody::RebuildMatrix(body);
    PhysBody::RebuildBounds(body);
    body->group = 0;
    body->flags = kPhysDefaultFlags;
    PhysBroadphase::InsertBody(body, bp);
    *out = body;
    return 2;
}

// Tests the same two limits as CreateBody, with the same 2 and 1 answers, but takes nothing and
// counts no refusal.
int PhysWorld::CanCreateBody(PhysWorld* world) {
    const PhysPoolList& l = world->bodyPool->list;
    return l.takenCount < l.capacity && world->broadphase->freeSlots != nullptr ? 2 : 1;
}

// Null is accepted. A body that is not dynamic only leaves the broadphase, as it does not go back
// to the pool. A second destroy of a released body ends at the FindLive test.
void PhysWorld::DestroyBody(PhysBody* body) {
    if (body == nullptr) return;
    PhysBroadphase* bp = BroadphaseOf(body);
    if (body->kind != kPhysKindDynamic) {
        if (body->proxy != nullptr && bp != nullptr) PhysBroadphase::RemoveBody(body, bp);
        return;
    }
    PhysBodyPool* pool = body->pool;
    if (pool == nullptr || PhysBodyPool::FindLive(pool, body) < 0) {
        platform::DebugPrintf("physics: destroying a body that is not live\n");
        return;
    }
    // A chain must never keep a released body (its slot is handed out again).
    if (body->link != nullptr) PhysLink::DetachForRelease(body);
    if (pool->deferDepth > 0) {
        // Counted once however often the body is destroyed during the deferral. EndDeferral looks
        // for the mark, not the number.
        if (!body->releasePending) ++pool->pendingReleases;
        body->releasePending = 1;
        return;
    }
    body->releasePending = 0;
    if (body->proxy != nullptr && bp != nullptr) PhysBroadphase::RemoveBody(body, bp);
    PhysBodyPool::Release(pool, body);
}

// ---- Body state ----

void PhysDynState::ClearSleepTest(PhysDynState* s) {
    s->supportCount = 0;
    s->missCount = 0;
    s->partners[0] = s->partners[1] = s->partners[2] = nullptr;
}

// Only a sleeping body is changed; disabled, frozen and driven bodies keep their state. The sleep
// test restarts so that old counts do not carry over.
void PhysDynState::Wake(PhysDynState* s) {
    if (s->state != kPhysAsleep) return;
    s->state = kPhysActive;
    ClearSleepTest(s);
}

// Narrower than chain membership: a member whose jointType is 0 does not count, so its pose can
// still be set and its velocities are read as world vectors.
bool PhysBody::IsAttachedLink(const PhysBody* body) {
    return body->kind == kPhysKindDynamic && body->link != nullptr && body->link->jointType != 0;
}

bool PhysBody::IsResting(const PhysBody* body) {
    const int32_t s = body->dyn.state;
    return s == kPhysDisabled || s == kPhysAsleep || s == kPhysWorldBody || s == kPhysFrozen;
}

// True when neither body is active or driven, except for a sleeping body paired with a frozen one.
// Two sleeping or two frozen bodies are dormant. The order of the arguments does not matter.
bool PhysBody::IsDormantPair(const PhysDynState* first, const PhysDynState* second) {
    const int32_t a = first->state;
    const int32_t b = second->state;
    if (a == kPhysActive || a == kPhysDriven || b == kPhysActive || b == kPhysDriven) return false;
    if ((a == kPhysAsleep && b == kPhysFrozen) || (a == kPhysFrozen && b == kPhysAsleep)) return false;
    return true;
}

// Active and driven bodies get the envelope, the still states the plain bounds, and any other
// state keeps its present box. Change the state first, then call this.
void PhysBody::RebuildBounds(PhysBody* body) {
    switch (body->dyn.state) {
        case kPhysActive:
        case kPhysDriven:
            PhysShape::ComputeEnvelope(body->shape, body->matrix, &body->boxMin, &body->boxMax);
            return;
        case kPhysDisabled:
        case kPhysAsleep:
        case kPhysFrozen:
            PhysShape::ComputeBounds(body->shape, body->matrix, &body->boxMin, &body->boxMax);
            return;
        default:
            return;
    }
}

namespace {

using V = PhysVec;

// Orientation normalised, rotation, world inverse inertia and angular velocity rebuilt.
void Reorient(PhysBody* body, const Quat& q) {
    // The momentum is kept, so angular velocity is recomputed for the new inertia axes.
    body->dyn.orientation.NormaliseTo(q);
    PhysDynState::UpdateRotation(&body->dyn);
    PhysDynState::UpdateAngularVelocity(&body->dyn);
}

// The static form of the orientation setters: rotation rows only, the translation kept.
void SetStaticRotation(PhysBody* body, const Quat* orientation) {
    // Read before the matrix is overwritten, then written back with w = 1.
    const Vec4 t = body->matrix.Row(3);
    body->matrix = Mat44::FromQuatTranslation(*orientation, t.x, t.y, t.z);
    body->matrix.SetRow(3, Vec4(t.x, t.y, t.z, 1.0f));
}

// Needs the box to be up to date; a body without a proxy is left alone.
void Relink(PhysBody* body) {
    PhysBroadphase* bp = BroadphaseOf(body);
    if (bp != nullptr && body->proxy != nullptr) PhysBroadphase::MoveBody(bp, body);
}

// Every body of the member's chain made active.
void WakeChain(PhysBody* member) {
    // Sets the state directly, so unlike Wake it also activates disabled or frozen members. The
    // caller must have checked that the link is not null.
    const PhysChain* chain = member->link->chain;
    if (chain == nullptr) return;
    for (int32_t i = 0; i < chain->linkCount; ++i)
        if (chain->links[i] != nullptr) chain->links[i]->dyn.state = kPhysActive;
}

bool PhysBodyIsChainMember(const PhysBody* body) {
    return body->kind == kPhysKindDynamic && body->link != nullptr && body->link->chain != nullptr;
}

// The velocities of an attached link are held in its own frame.
Vec4 WorldVector(const PhysBody* body, const Vec4& v) {
    return PhysBody::IsAttachedLink(body) ? Mat34::Transform(body->dyn.rotation, v) : v;
}

}  // namespace

// A body that is not dynamic takes only the rotation and ignores the position; an attached link
// ignores both. Waking comes before RebuildBounds so that a sleeper gets the box of an active
// body.
void PhysBody::SetPositionOrientation(PhysBody* body, const Vec4* position, const Quat* orientation) {
    if (body->kind != kPhysKindDynamic) {
        SetStaticRotation(body, orientation);
        return;
    }
    if (IsAttachedLink(body)) return;
    body->dyn.position.AssignXyz(*position);
    PhysDynState::Wake(&body->dyn);
    Reorient(body, *orientation);
    PhysDynState::Wake(&body->dyn);
    RebuildMatrix(body);
    RebuildBounds(body);
    Relink(body);
}

void PhysBody::SetPosition(PhysBody* body, const Vec4* position) {
    if (body->kind != kPhysKindDynamic || IsAttachedLink(body)) return;
    body->dyn.position.AssignXyz(*position);
    PhysDynState::Wake(&body->dyn);
    RebuildMatrix(body);
    RebuildBounds(body);
    Relink(body);
}

void PhysBody::SetOrientation(PhysBody* body, const Quat* orientation) {
    if (body->kind != kPhysKindDynamic) {
        SetStaticRotation(body, orientation);
        return;
    }
    if (IsAttachedLink(body)) return;
    Reorient(body, *orientation);
    PhysDynState::Wake(&body->dyn);
    RebuildMatrix(body);
    RebuildBounds(body);
    Relink(body);
}

// Stored as given, so for an attached link the value has to be in the link's own frame, which is
// how the getters read it.
void PhysBody::SetLinearVelocity(PhysBody* body, const Vec4* velocity) {
    body->dyn.velocity.AssignXyz(*velocity);
    PhysDynState::Wake(&body->dyn);
}

void PhysBody::SetAngularMomentum(PhysBody* body, const Vec4* momentum) {
    body->dyn.angularMomentum.AssignXyz(*momentum);
    PhysDynState::UpdateAngularVelocity(&body->dyn);
    PhysDynState::Wake(&body->dyn);
}

// Converts to momentum and hands over to SetAngularMomentum, so the stored momentum stays in step.
// The inverse inertia must not be singular, since its determinant is a divisor.
void PhysBody::SetAngularVelocity(PhysBody* body, const Vec4* velocity) {
    // I w with I the inverse of the world inverse inertia: adjugate over the determinant.
    const Mat34& m = body->dyn.worldInvInertia;
    const Vec4 r0(m.m[0][0], m.m[0][1], m.m[0][2], 0.0f);
    const Vec4 r1(m.m[1][0], m.m[1][1], m.m[1][2], 0.0f);
    const Vec4 r2(m.m[2][0], m.m[2][1], m.m[2][2], 0.0f);
    const Vec4 c0 = V::Cross(r1, r2);
    const Vec4 c1 = V::Cross(r2, r0);
    const Vec4 c2 = V::Cross(r0, r1);
    const float det = V::Dot(r0, c0);
    const Vec4 w(velocity->x, velocity->y, velocity->z, 0.0f);
    // Dotting with the cross products as rows relies on the matrix being symmetric. For the
    // diagonal 0.5, 0.25, 0.2 and w = (1, 0, 0): c0.x = 0.05, det = 0.025, momentum x = 2, the
    // inertia about x.
    const Vec4 momentum(V::Dot(w, c0) / det, V::Dot(w, c1) / det, V::Dot(w, c2) / det, 0.0f);
    SetAngularMomentum(body, &momentum);
}

void PhysBody::SetTorque(PhysBody* body, const Vec4* torque) {
    body->dyn.torque.AssignXyz(*torque);
    PhysDynState::Wake(&body->dyn);
}

void PhysBody::SetMass(PhysBody* body, float mass) { body->dyn.mass = mass; }

// The values are stored as the inertia itself and inverted in UpdateRotation, so 4 acts as 0.25.
// The momentum is kept: doubling the inertia halves the angular velocity.
void PhysBody::SetInverseInertia(PhysBody* body, const Vec4* inertia) {
    body->dyn.inertia.AssignXyz(*inertia);
    Reorient(body, body->dyn.orientation);
}

void PhysBody::SetExtraAcceleration(PhysBody* body, const Vec4* acceleration) {
    body->dyn.acceleration.AssignXyz(*acceleration);
}

void PhysBody::SetShape(PhysBody* body, PhysShape* shape) {
    body->shape = shape;
    RebuildBounds(body);
    Relink(body);
    // Pairs refused for want of a shape are found again.
    PhysBroadphase* bp = BroadphaseOf(body);
    if (bp != nullptr) PhysBroadphase::RelinkPairs(bp, body);
}

// Valid groups run from 0 to kPhysGroups - 1; any other leaves the body unchanged. The group is
// stored for every kind, but only a dynamic body has its cells and pairs redone.
void PhysBody::SetCollisionGroup(PhysBody* body, int32_t group) {
    if (group < 0 || group >= kPhysGroups) {
        platform::DebugPrintf("physics: collision group %d out of range\n", group);
        return;
    }
    body->group = group;
    PhysBroadphase* bp = BroadphaseOf(body);
    if (body->kind != kPhysKindDynamic || bp == nullptr) return;
    if (body->proxy != nullptr) PhysBroadphase::ResetBodyCells(body, bp);
    // Pairs refused by the old group are found again.
    PhysBroadphase::RelinkPairs(bp, body);
}

// Points into the body itself, so the result follows later moves.
const Vec4* PhysBody::GetPosition(const PhysBody* body) {
    if (body->kind == kPhysKindStatic) return reinterpret_cast<const Vec4*>(body->matrix.m[3]);
    return &body->dyn.position;
}

// For an attached link the result lies in one shared scratch vector that the next such call
// overwrites, so copy it before asking about another link. Otherwise it points at the body's live
// velocity.
const Vec4* PhysBody::GetLinearVelocityPtr(const PhysBody* body) {
    if (!IsAttachedLink(body)) return &body->dyn.velocity;
    g_linearScratch = WorldVector(body, body->dyn.velocity);
    return &g_linearScratch;
}

const Vec4* PhysBody::GetAngularVelocityPtr(const PhysBody* body) {
    if (!IsAttachedLink(body)) return &body->dyn.angularVelocity;
    g_angularScratch = WorldVector(body, body->dyn.angularVelocity);
    return &g_angularScratch;
}

void PhysBody::GetLinearVelocity(const PhysBody* body, Vec4* out) {
    const Vec4& v = body->dyn.velocity;
    out->AssignXyz(IsAttachedLink(body) ? Quat::Rotate(v, body->dyn.orientation) : v);
}

void PhysBody::GetAngularVelocity(const PhysBody* body, Vec4* out) {
    const Vec4& w = body->dyn.angularVelocity;
    out->AssignXyz(IsAttachedLink(body) ? Quat::Rotate(w, body->dyn.orientation) : w);
}

// v + w x r, with r the offset from the body's position in world axes: w = (0, 0, 1) and r = (2,
// 0, 0) add (0, 2, 0). The result is always the shared scratch vector.
const Vec4* PhysBody::GetPointVelocity(const PhysBody* body, const Vec4* r) {
    const Vec4 v = WorldVector(body, body->dyn.velocity);
    const Vec4 w = WorldVector(body, body->dyn.angularVelocity);
    g_pointScratch = V::Add(v, V::Cross(w, *r));
    return &g_pointScratch;
}

// ---- Impulses ----

namespace {

// Hands world impulses on a chain member to its chain, in the member's frame.
void ImpulseToChain(PhysBody* body, const Vec4* linear, const Vec4* angular) {
    // The chain is woken even when no handler is installed; the impulse itself is then dropped.
    WakeChain(body);
    if (g_physChainImpulse == nullptr) return;
    const Vec4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    const Vec4 j = Mat34::TransformTransposed(body->dyn.rotation, linear != nullptr ? *linear : zero);
    const Vec4 h = Mat34::TransformTransposed(body->dyn.rotation, angular != nullptr ? *angular : zero);
    g_physChainImpulse(body, &j, &h);
}

}  // namespace

// Either part may be null and is then skipped. The linear part adds impulse / mass, so (0, 6, 0)
// on mass 2 adds 3 to y. No state is refused here, unlike in ApplyImpulseAtPoint.
void PhysBody::ApplyImpulse(PhysBody* body, const Vec4* linear, const Vec4* angular) {
    if (PhysBodyIsChainMember(body)) {
        ImpulseToChain(body, linear, angular);
    } else {
        PhysDynState& s = body->dyn;
        if (linear != nullptr) {
            s.velocity = V::Add(s.velocity, V::Scale(*linear, 1.0f / s.mass));
            PhysDynState::Wake(&s);
        }
        if (angular != nullptr) {
            s.angularMomentum = V::Add(s.angularMomentum, *angular);
            PhysDynState::UpdateAngularVelocity(&s);
            PhysDynState::Wake(&s);
        }
    }
    PhysBroadphase* bp = BroadphaseOf(body);
    // A body that was resting may have lost its dormant pairs, so they are looked for again now
    // that it can move.
    if (bp != nullptr) PhysBroadphase::RelinkPairs(bp, body);
}

void PhysBody::ApplyImpulseAtPoint(PhysBody* body, const Vec4* impulse, const Vec4* r) {
    PhysDynState& s = body->dyn;
    if (s.state == kPhysDisabled || s.state == kPhysDriven || s.state == kPhysFrozen) return;
    // An impulse off the centre also turns the body: r = (1, 0, 0) with (0, 2, 0) gives (0, 0, 2).
    const Vec4 torque = V::Cross(*r, *impulse);
    if (PhysBodyIsChainMember(body)) {
        ImpulseToChain(body, impulse, &torque);
    } else {
        s.velocity = V::Add(s.velocity, V::Scale(*impulse, 1.0f / s.mass));
        PhysDynState::Wake(&s);
        s.angularMomentum = V::Add(s.angularMomentum, torque);
        PhysDynState::UpdateAngularVelocity(&s);
        PhysDynState::Wake(&s);
    }
    PhysBroadphase* bp = BroadphaseOf(body);
    if (bp != nullptr) PhysBroadphase::RelinkPairs(bp, body);
}

// ---- Activation states ----

namespace {

// Disable and PutToSleep: motion zeroed, the pose renormalised, bounds by the new state.
void Rest(PhysBody* body, int32_t state) {
    PhysDynState& s = body->dyn;
    const Vec4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    if (s.state == kPhysAsleep) PhysDynState::ClearSleepTest(&s);
    // The momentum must be zeroed before Reorient, which derives the angular velocity and spin
    // from it and would otherwise bring the rotation back.
    s.angularMomentum = zero;
    s.angularVelocity = zero;
    s.velocity = zero;
    s.state = state;
    Reorient(body, s.orientation);
    PhysBody::RebuildBounds(body);
    Relink(body);
    PhysBroadphase* bp = BroadphaseOf(body);
    // Runs after the state change, since whether a pair is dormant depends on both bodies' states.
    if (bp != nullptr) PhysBroadphase::DropDormantPairs(bp, body);
}

}  // namespace

// Activates from any state, unlike Wake, which acts only on sleepers.
void PhysBody::Activate(PhysBody* body) {
    body->dyn.state = kPhysActive;
    Relink(body);
    PhysBroadphase* bp = BroadphaseOf(body);
    if (bp != nullptr) PhysBroadphase::RelinkPairs(bp, body);
    body->flags &= ~kPhysRestingFlag;
}

void PhysBody::Disable(PhysBody* body) {
    Rest(body, kPhysDisabled);
    body->flags |= kPhysRestingFlag;
}

void PhysBody::PutToSleep(PhysBody* body) {
    Rest(body, kPhysAsleep);
    // The flag is cleared although IsResting counts a sleeper as resting: the flag marks disabled
    // and frozen bodies only.
    body->flags &= ~kPhysRestingFlag;
}

// Velocity and momentum are kept, unlike in Disable and PutToSleep, so they are still there when
// the body is activated again.
void PhysBody::Freeze(PhysBody* body) {
    body->dyn.state = kPhysFrozen;
    Relink(body);
    PhysBroadphase* bp = BroadphaseOf(body);
    if (bp != nullptr) PhysBroadphase::DropDormantPairs(bp, body);
    body->flags |= kPhysRestingFlag;
}

void PhysBody::SetDriven(PhysBody* body) {
    body->dyn.state = kPhysDriven;
    body->flags &= ~kPhysRestingFlag;
}

// One sleeping chain member wakes its whole chain; a lone body also has its sleep test cleared.
// The resting flag is left alone, as PutToSleep has already cleared it.
void PhysBody::Wake(PhysBody* body) {
    if (body->kind != kPhysKindDynamic || body->dyn.state != kPhysAsleep) return;
    if (PhysBodyIsChainMember(body))
        WakeChain(body);
    else
        PhysDynState::Wake(&body->dyn);
    Relink(body);
    PhysBroadphase* bp = BroadphaseOf(body);
    if (bp != nullptr) PhysBroadphase::RelinkPairs(bp, body);
}
