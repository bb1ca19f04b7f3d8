// The articulation interface game code uses: creating and destroying chains, attaching and
// detaching link bodies, joint parameters and joint angles.
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"

namespace {

// Null while there is no world, which CreateArticulation reports as an ordinary refusal.
PhysChainPool* CurrentChainPool() { return g_phys.world != nullptr ? g_phys.world->chainPool : nullptr; }

bool HasFreeRecords(const PhysRecordList& list) { return list.liveCount < list.capacity; }

}  // namespace

// ---- Chains ----

int PhysWorld::CreateArticulation(PhysBody* root, PhysChain** out) {
    *out = nullptr;
    // The chain comes from the current world's pool. As in AttachLink, 2 means done and 1 means
    // refused; *out stays null on every refusal.
    PhysChainPool* pool = CurrentChainPool();
    if (pool == nullptr || root == nullptr) return 1;
    if (root->link != nullptr) {
        platform::DebugPrintf("physics: body is already in a chain\n");
        return 1;
    }
    // Both lists are checked before either record is taken, so a refusal never leaves a chain
    // taken without a link for its root. The two takes below rely on this and do not look at their
    // results.
    if (!HasFreeRecords(pool->chainList) || !HasFreeRecords(pool->linkList)) {
        platform::DebugPrintf("physics: no free chain (%d chains, %d links live)\n", pool->chainList.liveCount,
                              pool->linkList.liveCount);
        return 1;
    }
    PhysChain* chain = nullptr;
    PhysChainPool::TakeChain(&chain, pool);
    PhysChainPool::TakeLink(root, pool);
    PhysChain::SetRoot(root, chain);
    *out = chain;
    return 2;
}

void PhysWorld::DestroyArticulationWithBodies(PhysChain* chain) {
    if (chain != nullptr) PhysChain::DestroyWithBodies(chain);
}

void PhysWorld::DestroyArticulation(PhysChain* chain) {
    if (chain != nullptr) PhysChain::Destroy(chain);
}

// ---- Links ----

int PhysBody::AttachLink(PhysBody* body, const Vec4* childAnchor, const Vec4* childAxis, const Vec4* childReference,
                         PhysBody* parent, const Vec4* parentAnchor, const Vec4* parentAxis,
                         const Vec4* parentReference, int32_t jointType) {
    // Chains grow outward from a root: the parent must already hold a link in a chain, so
    // CreateArticulation has to come before the first attach.
    if (body == nullptr || parent == nullptr || parent->link == nullptr || parent->link->chain == nullptr ||
        body == parent) {
        platform::DebugPrintf("physics: attach needs a parent in a chain\n");
        return 1;
    }
    if (body->link != nullptr) {
        platform::DebugPrintf("physics: body is already in a chain\n");
        return 1;
    }
    // The record comes from the pool of the parent's link, not from the current world's, so both
    // ends of the joint draw on the same pool.
    if (PhysChainPool::TakeLink(body, parent->link->pool) != 2) {
        platform::DebugPrintf("physics: no free link record\n");
        return 1;
    }
    if (PhysChain::AttachChild(body, childAnchor, childAxis, childReference, parent, parentAnchor, parentAxis,
                               parentReference, jointType) != 2) {
        // Refused (joint type, full chain or full parent): the record goes back untouched.
        PhysChainPool::FreeLink(body);
        return 1;
    }
    return 2;
}

void PhysBody::AttachLinkAtPoint(PhysChain* chain, const Vec4* rootAnchor, const Vec4* rootAxis,
                                 const Vec4* rootReference, const Vec4* worldAnchor, const Vec4* worldAxis,
                                 const Vec4* worldReference, int32_t jointType) {
    // Ties the chain's root to a frame in the world instead of to a parent body. Nothing is
    // returned, so the caller is not told when a null chain is skipped.
    if (chain == nullptr) return;
    PhysChain::PinRoot(chain, jointType, rootAnchor, rootAxis, rootReference, worldAnchor, worldAxis, worldReference);
}

int PhysBody::DetachLink(PhysBody* body) {
    // A link record that belongs to no chain counts as unattached here, just like a missing one.
    if (body == nullptr || body->link == nullptr || body->link->chain == nullptr) return 1;
    return PhysLink::DetachSubtree(body);
}

// ---- Joint parameters ----

int PhysLink::SetStiffness(PhysBody* body, float value) {
    // The value lives in the link record, not in the body, so it can be set only once the body has
    // a link. The body itself must not be null.
    if (body->link == nullptr) return 1;
    body->link->stiffness = value;
    return 2;
}

int PhysLink::SetDamping(PhysBody* body, float value) {
    if (body->link == nullptr) return 1;
    body->link->damping = value;
    return 2;
}

void PhysLink::SetMinAngle(PhysBody* body, float value) {
    // Unlike stiffness and damping, the limits and the setters after them drop the value without
    // telling the caller when the body has no link.
    if (body->link != nullptr) body->link->minAngle = value;
}

void PhysLink::SetMaxAngle(PhysBody* body, float value) {
    if (body->link != nullptr) body->link->maxAngle = value;
}

void PhysLink::SetLimitRestitution(PhysBody* body, float value) {
    if (body->link != nullptr) body->link->limitRestitution = value;
}

void PhysLink::SetSpeedDrag(PhysBody* body, float value) {
    if (body->link != nullptr) body->link->speedDrag = value;
}

void PhysLink::SetImpulseBarrier(PhysBody* body) {
    // Works one way: the flag goes to 1, and no setter here takes it back to 0.
    if (body->link != nullptr) body->link->impulseBarrier = 1;
}

void PhysLink::SetAngle(PhysBody* body, float angle) {
    const PhysLink* link = body->link;
    if (link == nullptr || link->chain == nullptr) return;
    // Angles are kept in the chain's array under the link's index, which is why both the link and
    // its chain are needed. Only the stored number changes here; no body is moved.
    link->chain->angles[link->index] = angle;
}

float PhysLink::GetAngle(const PhysBody* body) {
    const PhysLink* link = body->link;
    // Zero is also a possible joint angle, so a caller cannot tell an unattached body from a joint
    // at 0 by the result.
    if (link == nullptr || link->chain == nullptr) return 0.0f;
    return link->chain->angles[link->index];
}

PhysBody* PhysLink::GetRootBody(const PhysBody* body) {
    if (body == nullptr || body->link == nullptr || body->link->chain == nullptr) return nullptr;
    const PhysChain* chain = body->link->chain;
    if (chain->linkCount <= 0) return nullptr;
    PhysBody* root = chain->links[0];
    // The first link counts as a root body only while it has no joint of its own; with any other
    // joint type the answer is null.
    return root->link->jointType == kPhysJointNone ? root : nullptr;
}
