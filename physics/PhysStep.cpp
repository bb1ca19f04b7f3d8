// The world step: sub-steps of the broadphase update, the contact pass over candidate pairs,
// the ground pass and the integration pass.
#include <cmath>

#include "core/WholeNumber.h"
#include "physics/PhysBody.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysGround.h"
#include "physics/PhysSolver.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysVec.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"

using V = PhysVec;

namespace {

// Surface 19 is never resolved.
constexpr int32_t kPhysUnresolvedSurface = 19;

bool TouchesUnresolvedSurface(const PhysContact& c) {
    return c.surface[0] == kPhysUnresolvedSurface || c.surface[1] == kPhysUnresolvedSurface;
}

bool PhysStepBoxesOverlap(const PhysBodyHead& a, const PhysBodyHead& b) {
    // Comparisons are inclusive, so boxes that just touch pass. The y test matters because the
    // sweep lists order end points on x and z only.
    return a.boxMin.x <= b.boxMax.x && b.boxMin.x <= a.boxMax.x && a.boxMin.y <= b.boxMax.y &&
           b.boxMin.y <= a.boxMax.y && a.boxMin.z <= b.boxMax.z && b.boxMin.z <= a.boxMax.z;
}

// Two members of one chain never collide with each other.
bool SameChain(const PhysBodyHead* a, const PhysBodyHead* b) {
    // The kind test must come before the casts: link is a PhysBody field, while a second side from
    // the instance cache is known only as a PhysBodyHead.
    if (a->kind != kPhysKindDynamic || b->kind != kPhysKindDynamic) return false;
    const PhysLink* la = static_cast<const PhysBody*>(a)->link;
    const PhysLink* lb = static_cast<const PhysBody*>(b)->link;
    return la != nullptr && lb != nullptr && la->chain != nullptr && la->chain == lb->chain;
}

// The candidate's second side: a body, or a static instance's pseudo-body (null when the
// instance is switched off or has no shape).
PhysBodyHead* SecondOf(PhysBroadphase* bp, const PhysCandidatePair& pair) {
    // The low 31 bits of kind choose how second is read; the top bit is a separate flag for the
    // lookup. For example 0x80000001 masks to 1, so second is a quad item and the flag passed is
    // 1.
    if ((pair.kind & 0x7FFFFFFFu) == 0) return const_cast<PhysBodyHead*>(static_cast<const PhysBodyHead*>(pair.second));
    if (pair.slot == nullptr || pair.second == nullptr) return nullptr;
    return PhysInstanceCache::Lookup(bp->instanceCache, static_cast<const PhysQuadItem*>(pair.second), pair.slot, bp,
                                     (pair.kind & 0x80000000u) != 0 ? 1 : 0);
}

}  // namespace

// ---- Surfaces and resolution ----

void PhysContact::LookUpSurfaces(PhysContact* contact, PhysSurfaceCallback surface) {
    if (surface == nullptr) return;
    for (int side = 0; side < 2; ++side) {
        float out[3] = {0.0f, 0.0f, 0.0f};
        surface(contact->surface[side], out);
        contact->restitution[side] = out[1];
        contact->friction[side] = out[0];
        contact->tangential[side] = out[2];
    }
}

// Friction and restitution multiply, so a zero on either side removes the effect, while the
// tangential values are averaged. Frictions 0.5 and 0.8 give mu = 0.4. Settling grows with the
// root of gravity's length: for 9.8 it is 4 * sqrt(0.196), about 1.77.
int PhysContact::Resolve(const PhysContact* contact, PhysBody* first, PhysBodyHead* second) {
    const PhysWorld* world = g_phys.world;
    const float mu = contact->friction[0] * contact->friction[1];
    const float e = contact->restitution[0] * contact->restitution[1];
    const float c = (contact->tangential[0] + contact->tangential[1]) * 0.5f;
    const float settling = 4.0f * SqrtF(0.02f * V::Length(world->gravity));
    return PhysContactSolver::Resolve(contact, first, second, &contact->normal, contact->depth, mu, e, c, settling);
}

// ---- Contact pass ----

int PhysBody::CollideWithBody(PhysBody* first, PhysBodyHead* second, PhysSurfaceCallback surface, int32_t resolve) {
    PhysContact* found = nullptr;
    PhysContact::FindDeepest(&found, first, second);
    // The negated comparison drops a NaN depth along with depths up to 0.00001.
    if (found->valid == 0 || !(found->depth > 0.00001f) || TouchesUnresolvedSurface(*found)) return kPhysNone;
    // Callbacks may run library code that reuses the shared record.
    PhysContact contact = *found;
    if (resolve) {
        PhysContact::LookUpSurfaces(&contact, surface);
        PhysContact::Resolve(&contact, first, second);
        return kPhysFound;
    }
    const PhysWorld* world = g_phys.world;
    // Report-only pairs get no surface lookup and no response. The answer is kPhysFound even when
    // no filter is set.
    if (world->pairFilter != nullptr) world->pairFilter(first, second, nullptr);
    return kPhysFound;
}

void PhysWorld::PairPass(PhysWorld* world, PhysBroadphase* bp) {
    PhysBroadphase::BeginPairs(bp);
    PhysCandidatePair pair{};
    while (PhysBroadphase::NextPair(bp, &pair)) {
        if (pair.first == nullptr || PhysBody::IsReleased(pair.first)) continue;
        // Second is tested as a body only when the masked kind is 0, since otherwise it points to
        // a quad item. Releases wait for the end of the step, so a body released by a callback can
        // still turn up in later pairs.
        if ((pair.kind & 0x7FFFFFFFu) == 0 && PhysBody::IsReleased(static_cast<const PhysBodyHead*>(pair.second)))
            continue;
        PhysBodyHead* second = SecondOf(bp, pair);
        if (second == nullptr) continue;
        auto* first = static_cast<PhysBody*>(const_cast<PhysBodyHead*>(pair.first));
        if (SameChain(first, second)) continue;
        if (!PhysStepBoxesOverlap(*first, *second)) continue;
        const int32_t mode = GetGroupPairMode(world, first->group, second->group);
        if (mode == kPhysModeNever) continue;
        PhysBody::CollideWithBody(first, second, world->surfaceCallback, mode == kPhysModeResolve ? 1 : 0);
    }
}

// ---- Ground pass ----

int PhysBody::CollideWithGround(PhysGroundCallback ground, PhysBody* body, PhysSurfaceCallback surface,
                                PhysBody* worldBody) {
    if (ground == nullptr) return kPhysNone;
    // The ground counts as group 0. Unlike body pairs it has no report-only case: every mode
    // except never can lead to a resolved contact.
    if (PhysWorld::GetGroupPairMode(g_phys.world, body->group, 0) == kPhysModeNever) return kPhysNone;
    if (IsResting(body) || body->shape == nullptr) return kPhysNone;
    PhysContact contact{};
    if (FindGroundContact(body, ground, &contact) != kPhysFound) return kPhysNone;
    if (TouchesUnresolvedSurface(contact)) return kPhysNone;
    PhysContact::LookUpSurfaces(&contact, surface);
    PhysContact::Resolve(&contact, body, worldBody);
    return kPhysFound;
}

void PhysWorld::GroundPass(PhysBodyPool* pool, PhysBody* worldBody, PhysGroundCallback ground,
                           PhysSurfaceCallback surface) {
    for (PhysBody* body = PhysBodyPool::FirstLive(pool); body != nullptr; body = PhysBodyPool::NextLive(pool))
        if (!PhysBody::IsReleased(body)) PhysBody::CollideWithGround(ground, body, surface, worldBody);
}

// ---- Step ----

void PhysWorld::Step(PhysWorld* world, float dt) {
    const float step = world->stepSize;
    if (!std::isfinite(dt) || !std::isfinite(step) || !(step > 0.0f)) {
        platform::DebugPrintf("physics: step of %g s refused (step size %g)\n", static_cast<double>(dt),
                              static_cast<double>(step));
        return;
    }
    // Adding 0.5 rounds to the nearest count once the fraction is cut off. With a step size of
    // 0.02, dt = 0.045 gives 2.75, so 2 sub-steps of 0.0225; dt = 0.005 gives 0.75, so none run.
    const float count = dt / step + 0.5f;
    // The negated test also refuses an infinite count, which a finite dt over a tiny step size can
    // produce. An oversized step is refused whole, not shortened.
    if (!(count < static_cast<float>(kPhysMaxSubSteps + 1))) {
        platform::DebugPrintf("physics: step of %g s refused (more than %d sub-steps)\n", static_cast<double>(dt),
                              kPhysMaxSubSteps);
        return;
    }
    PhysBroadphase* bp = world->broadphase;
    PhysInstanceCache::ClearUsed(bp->instanceCache);
    const int32_t n = count > 0.0f ? WholePartOr<int32_t>(count, 0) : 0;
    if (n <= 0) return;
    const float h = dt / static_cast<float>(n);
    PhysBodyPool* pool = world->bodyPool;
    // Opened only after all the early returns, so that each BeginDeferral is matched by the
    // EndDeferral below the loop.
    PhysBodyPool::BeginDeferral(pool);
    for (int32_t i = 0; i < n; ++i) {
        // The update comes first so that the pairs reflect where the last integration left the
        // bodies. Contacts are resolved before integration so that the bodies move with the
        // response applied.
        PhysBroadphase::Update(bp);
        PairPass(world, bp);
        if (world->groundCallback != nullptr && world->surfaceCallback != nullptr)
            GroundPass(pool, &world->worldBody, world->groundCallback, world->surfaceCallback);
        PhysBodyPool::IntegrateAll(pool, world->chainPool, h);
        world->time += h;
    }
    PhysBodyPool::EndDeferral(pool);
}
