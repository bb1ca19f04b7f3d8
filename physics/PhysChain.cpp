// Chain structure: roots, pins, attaching and detaching links, destroying chains, joint
// matrices and moving a link through its joints.
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysVec.h"
#include "physics/PhysWorld.h"
#include "platform/Debug.h"

using V = PhysVec;

namespace {

PhysLink* PhysChainLinkOf(const PhysBody* body) { return body->link; }

// The rest rotation between a child's joint frame and its parent's: the child frame's axes in
// the parent frame's axes, as a quaternion, or the identity when they are no proper rotation.
Quat RestRotation(const Mat44& childFrame, const Mat44& parentFrame) {
    // Row i holds the child frame's axis i measured along the parent frame's three axes, so two
    // frames that coincide give the identity matrix and hence the identity quaternion.
    Mat34 relative;
    for (int i = 0; i < 3; ++i) {
        const Vec4 row = V::Row(childFrame, i);
        relative.SetRow(i, V::V3(V::Dot(row, V::Row(parentFrame, 0)), V::Dot(row, V::Row(parentFrame, 1)),
                                 V::Dot(row, V::Row(parentFrame, 2))));
    }
    // A mirrored or degenerate set of axes has no quaternion, so such input ends as "no rest
    // rotation" instead of feeding bad numbers into the joint.
    if (!PhysRot::RowsAreProper(relative)) return Quat::Identity();
    Quat q;
    q.NormaliseTo(PhysRot::FromRows(relative));
    return q;
}

// For a hinge the first term is anchor x axis and the second, with a unit axis, is the part of the
// anchor square to the axis. Anchor (1,0,2) with axis (0,0,1) gives (0,-1,0) and then (1,0,0).
// Sliders and free roots have no lever, so both terms are cleared.
void SetLeverTerms(PhysLink* link) {
    if (link->jointType == kPhysJointRevolute) {
        link->leverTerms[0] = V::Cross(link->childAnchor, link->childAxis);
        link->leverTerms[1] = V::Cross(link->childAxis, link->leverTerms[0]);
    } else {
        link->leverTerms[0] = link->leverTerms[1] = V::V3(0, 0, 0);
    }
}

// s: (axis, anchor x axis) for a hinge, (0, axis) for a slider, zero for a free root.
void SetMotionAxis(PhysLink* link) {
    // The hinge case reads leverTerms[0], so SetLeverTerms must have run for the current anchor
    // and axis. That term is the velocity of the link's origin when the hinge turns at unit rate.
    if (link->jointType == kPhysJointRevolute)
        link->motionAxis = Spatial6::Make(link->childAxis, link->leverTerms[0]);
    else if (link->jointType == kPhysJointPrismatic)
        link->motionAxis = Spatial6::Make(V::V3(0, 0, 0), link->childAxis);
    else
        link->motionAxis = Spatial6::Zero();
}

// Stores the unit axis and the unit reference square to it from a built joint frame.
void StoreChildVectors(PhysLink* link, const Vec4& anchor, const Mat44& frame) {
    link->childAnchor = V::V3(anchor.x, anchor.y, anchor.z);
    link->childAxis = V::Row(frame, 2);
    link->childReference = V::Row(frame, 0);
}

// A world vector of the body's velocity held in its link frame.
Vec4 PhysChainToWorld(const PhysBody* body, const Vec4& v) {
    const Vec4 w = Quat::Rotate(v, body->dyn.orientation);
    return V::V3(w.x, w.y, w.z);
}

// Closes the gap in the parent's five parallel child arrays and renumbers the siblings that move.
// With children A, B, C, removing B puts C at 1 and clears entry 2. The link's chain and its index
// in the chain stay as they were, because callers still need them to cut the chain arrays. A root
// has no parent and is left alone.
void RemoveFromParent(PhysBody* body) {
    PhysLink* link = PhysChainLinkOf(body);
    if (link->parent == nullptr) return;
    PhysLink* p = PhysChainLinkOf(link->parent);
    for (int32_t i = link->indexInParent; i + 1 < p->childCount; ++i) {
        p->children[i] = p->children[i + 1];
        p->childAnchors[i] = p->childAnchors[i + 1];
        p->childAxes[i] = p->childAxes[i + 1];
        p->childReferences[i] = p->childReferences[i + 1];
        p->childRestRotations[i] = p->childRestRotations[i + 1];
        PhysChainLinkOf(p->children[i])->indexInParent = i;
    }
    --p->childCount;
    const int32_t last = p->childCount;
    p->children[last] = nullptr;
    p->childAnchors[last] = p->childAxes[last] = p->childReferences[last] = V::V3(0, 0, 0);
    p->childRestRotations[last] = Quat::Identity();
    link->parent = nullptr;
    link->indexInParent = -1;
}

// Removes count entries from index first of the chain's arrays; later entries close up.
void CloseGap(PhysChain* chain, int32_t first, int32_t count) {
    const int32_t n = chain->linkCount;
    // Copying upward is sound because the target lies below its source. With 6 links, first 2 and
    // count 3, entry 5 moves to 2, entries 3 to 5 are cleared and the count becomes 3. The removed
    // links themselves are not touched, so DetachSubtree can renumber them for their new chain
    // beforehand.
    for (int32_t i = first; i + count < n; ++i) {
        chain->links[i] = chain->links[i + count];
        chain->angles[i] = chain->angles[i + count];
        chain->rates[i] = chain->rates[i + count];
        PhysChainLinkOf(chain->links[i])->index = i;
    }
    for (int32_t i = n - count; i < n; ++i) {
        chain->links[i] = nullptr;
        chain->angles[i] = 0.0f;
        chain->rates[i] = 0.0f;
    }
    chain->linkCount = n - count;
}

// A free body's angular momentum from its angular velocity and its inertia in world axes.
void MomentumFromVelocity(PhysDynState* s) {
    // The inertia is held as three values along the body's own axes, so the velocity is turned
    // into those axes, scaled there and turned back. The angular velocity must already be in world
    // axes.
    const Mat34 r = Mat34::FromQuat(s->orientation);
    const Vec4 local = Mat34::TransformTransposed(r, s->angularVelocity);
    const Vec4 momentum = V::V3(local.x * s->inertia.x, local.y * s->inertia.y, local.z * s->inertia.z);
    s->angularMomentum = Mat34::Transform(r, momentum);
}

}  // namespace

// ---- Joint matrices ----

void PhysLink::RefreshJointTransform(PhysBody* body) {
    // Rebuilds the joint's pair of matrices from the stored angle: jointTransform leads from the
    // parent's space to the link's, and jointMatrix is its inverse. Changing an entry of
    // chain->angles has no effect on these matrices until this runs.
    PhysLink* link = PhysChainLinkOf(body);
    if (link->parent != nullptr || link->jointType != kPhysJointNone) {
        // The joint frame has its axis as z, so a hinge turns about z and a slider moves along z.
        // The angle is negated here because this product goes from parent to child; the inverse
        // taken below then carries the positive motion.
        const float angle = link->chain->angles[link->index];
        Mat44 motion;
        if (link->jointType == kPhysJointRevolute)
            motion = Mat44::RotationZ(-angle);
        else if (link->jointType == kPhysJointPrismatic)
            motion = Mat44::Translation(0.0f, 0.0f, -angle);
        else
            return;
        Mat44 t;
        // Read from left to right: parent space into the joint frame, the joint's motion, then the
        // joint frame into the child's space. For a pinned root the world takes the parent's part.
        t.Multiply(link->inverseParentFrame, motion);
        link->jointTransform.Multiply(t, link->childFrame);
        link->jointMatrix.RigidInverse(link->jointTransform);
        return;
    }
    // A free root has no joint, so its jointMatrix is simply its world pose from the dynamic
    // state. After a change of dyn.position this must run before UpdateBody, which copies
    // jointMatrix into the body's matrix.
    link->jointMatrix = Mat44::FromQuatTranslation(body->dyn.orientation, body->dyn.position);
    link->jointTransform.RigidInverse(link->jointMatrix);
}

// Takes the pose from jointMatrix, which must be up to date. For a free root the position and
// orientation are the source and are kept; for a jointed link they are the result and are
// overwritten.
void PhysLink::UpdateBody(PhysBody* body) {
    PhysLink* link = PhysChainLinkOf(body);
    PhysDynState& s = body->dyn;
    if (link->jointType == kPhysJointNone) {
        PhysDynState::UpdateRotation(&s);
        body->matrix = link->jointMatrix;
        return;
    }
    Mat44 world = link->jointMatrix;
    // The parent's matrix must already be current, so parents have to be updated before their
    // children. Chain order allows this, as a link stands after its parent. A pinned root skips
    // the product because its jointMatrix already leads to the world.
    if (link->parent != nullptr) world.Multiply(link->jointMatrix, link->parent->matrix);
    s.position = V::Translation(world);
    PhysDynState::Wake(&s);
    const Mat34 rows = PhysRot::Rows(world);
    // An improper rotation falls back to the identity orientation, while body->matrix still
    // receives the computed matrix.
    const Quat q = PhysRot::ColumnsAreProper(rows) ? PhysRot::FromRows(rows) : Quat::Identity();
    s.orientation.NormaliseTo(q);
    PhysDynState::UpdateRotation(&s);
    body->matrix = world;
}

// ---- Roots ----

void PhysChain::SetRoot(PhysBody* body, PhysChain* chain) {
    // Makes the body the sole entry of the chain, with the link count set to 1 whatever it was
    // before. The link's children are left alone, which lets DetachSubtree re-root a whole branch
    // and then fill in the other links.
    PhysLink* link = PhysChainLinkOf(body);
    link->chain = chain;
    link->jointType = kPhysJointNone;
    link->parent = nullptr;
    link->indexInParent = -1;
    link->index = 0;
    chain->angles[0] = 0.0f;
    // With type none and no parent already set, this takes the free-root branch and reads the pose
    // from the dynamic state, so becoming a root does not move the body.
    PhysLink::RefreshJointTransform(body);
    chain->rates[0] = 0.0f;
    chain->links[0] = body;
    chain->linkCount = 1;
    SetMotionAxis(link);
    ResetInertias(chain);
}

void PhysChain::PinRoot(PhysChain* chain, int32_t jointType, const Vec4* rootAnchor, const Vec4* rootAxis,
                        const Vec4* rootReference, const Vec4* worldAnchor, const Vec4* worldAxis,
                        const Vec4* worldReference) {
    // An empty chain has no root to pin and the call does nothing. An unknown joint type is
    // refused before anything is written.
    if (chain->linkCount <= 0) return;
    if (jointType < kPhysJointNone || jointType > kPhysJointPrismatic) {
        platform::DebugPrintf("physics: joint type %d refused\n", jointType);
        return;
    }
    PhysBody* root = chain->links[0];
    PhysLink* link = PhysChainLinkOf(root);
    PhysJointFrame::Build(rootAxis, &link->childFrame, rootReference, rootAnchor);
    Mat44 worldFrame;
    PhysJointFrame::Build(worldAxis, &worldFrame, worldReference, worldAnchor);
    // The world frame stands where a parent's joint frame would for an attached link, so the same
    // joint matrix product serves both.
    link->inverseParentFrame.RigidInverse(worldFrame);
    chain->angles[link->index] = 0.0f;
    PhysLink::RefreshJointTransform(root);
    chain->rates[link->index] = 0.0f;
    link->jointType = jointType;
    StoreChildVectors(link, *rootAnchor, link->childFrame);
    SetLeverTerms(link);
    chain->worldAnchor = V::V3(worldAnchor->x, worldAnchor->y, worldAnchor->z);
    link->restRotation = RestRotation(link->childFrame, worldFrame).Conjugate();
    SetMotionAxis(link);
    PhysLink::UpdateBody(root);
    ResetInertias(chain);
}

// ---- Attaching ----

int PhysChain::AttachChild(PhysBody* body, const Vec4* childAnchor, const Vec4* childAxis, const Vec4* childReference,
                           PhysBody* parent, const Vec4* parentAnchor, const Vec4* parentAxis,
                           const Vec4* parentReference, int32_t jointType) {
    // All three refusals come before the first write, so an answer of 1 leaves the body, the
    // parent and the chain unchanged; 2 means attached. The parent must already belong to a chain,
    // and the capacities come from the parent's pool.
    PhysLink* link = PhysChainLinkOf(body);
    PhysLink* p = PhysChainLinkOf(parent);
    PhysChain* chain = p->chain;
    const PhysChainPool* pool = p->pool;
    if (jointType != kPhysJointRevolute && jointType != kPhysJointPrismatic) {
        platform::DebugPrintf("physics: joint type %d refused for an attached link\n", jointType);
        return 1;
    }
    if (chain->linkCount >= pool->linksPerChain) {
        platform::DebugPrintf("physics: chain full (%d links)\n", chain->linkCount);
        return 1;
    }
    if (p->childCount >= pool->childrenPerLink) {
        platform::DebugPrintf("physics: link full (%d children)\n", p->childCount);
        return 1;
    }
    // 1, 2: the link joins the chain and the parent's children.
    link->chain = chain;
    link->jointType = jointType;
    Mat44 parentFrame;
    PhysJointFrame::Build(parentAxis, &parentFrame, parentReference, parentAnchor);
    const int32_t slot = p->childCount;
    p->children[slot] = body;
    p->childAnchors[slot] = V::V3(parentAnchor->x, parentAnchor->y, parentAnchor->z);
    p->childAxes[slot] = V::Row(parentFrame, 2);
    p->childReferences[slot] = V::Row(parentFrame, 0);
    link->parent = parent;
    PhysJointFrame::Build(childAxis, &link->childFrame, childReference, childAnchor);
    StoreChildVectors(link, *childAnchor, link->childFrame);
    // 3: the parent keeps the rest rotation, the child its conjugate.
    const Quat rest = RestRotation(link->childFrame, parentFrame);
    p->childRestRotations[slot] = rest;
    link->restRotation = rest.Conjugate();
    // 4, 5: right after the parent in the chain.
    link->indexInParent = slot;
    p->childCount = slot + 1;
    // Inserting directly after the parent keeps the chain in depth-first order: a parent precedes
    // its children and every subtree is one unbroken run. If A and then B are attached to R and
    // then C to A, the order is R, B, A, C. DetachSubtree and the destroy loops rely on this.
    const int32_t at = p->index + 1;
    // Runs from the end downward so that no entry is overwritten before it has been copied. With 4
    // links and the new place at 2, entry 3 goes to 4 and then 2 goes to 3.
    for (int32_t i = chain->linkCount - 1; i >= at; --i) {
        chain->links[i + 1] = chain->links[i];
        chain->angles[i + 1] = chain->angles[i];
        chain->rates[i + 1] = chain->rates[i];
        PhysChainLinkOf(chain->links[i + 1])->index = i + 1;
    }
    chain->links[at] = body;
    chain->angles[at] = 0.0f;
    chain->rates[at] = 0.0f;
    ++chain->linkCount;
    link->index = at;
    link->jointAcceleration = 0.0f;
    // 6: joint frames at angle 0.
    link->inverseParentFrame.RigidInverse(parentFrame);
    // Needs the joint type, both joint frames, the link's index and its zero angle, all of which
    // are set above.
    PhysLink::RefreshJointTransform(body);
    chain->rates[at] = 0.0f;
    // 7: the body takes its place and motion from the chain.
    SetLeverTerms(link);
    SetMotionAxis(link);
    RefreshVelocities(chain);
    PhysLink::UpdateBody(body);
    ResetInertias(chain);
    return 2;
}

// ---- Detaching ----

int32_t PhysLink::CountDescendants(const PhysBody* body) {
    // The body itself is not counted, so a leaf gives 0. As a subtree is contiguous in the chain,
    // its last link stands at the body's index plus this number.
    const PhysLink* link = PhysChainLinkOf(body);
    int32_t n = 0;
    for (int32_t i = 0; i < link->childCount; ++i) n += 1 + CountDescendants(link->children[i]);
    return n;
}

// Turns one link back into a free body. It does nothing about the link's children, so the callers
// here pass a leaf. A chain left empty is not freed here; Destroy and DetachForRelease do that
// afterwards.
void PhysLink::Detach(PhysBody* body) {
    PhysLink* link = PhysChainLinkOf(body);
    PhysChain* chain = link->chain;
    PhysDynState& s = body->dyn;
    // Jointed links hold their velocities in the link frame, a free root in world axes. The
    // conversion must come before the momentum is computed, as that expects a world vector.
    if (link->jointType == kPhysJointRevolute || link->jointType == kPhysJointPrismatic) {
        s.angularVelocity = PhysChainToWorld(body, s.angularVelocity);
        s.velocity = PhysChainToWorld(body, s.velocity);
    }
    MomentumFromVelocity(&s);
    s.orientation.NormaliseTo(s.orientation);
    PhysDynState::UpdateRotation(&s);
    PhysDynState::UpdateAngularVelocity(&s);
    RemoveFromParent(body);
    // Uses link->index, which RemoveFromParent leaves intact. FreeLink has to follow, since the
    // link's fields are read up to this point.
    if (chain != nullptr) CloseGap(chain, link->index, 1);
    PhysChainPool::FreeLink(body);
    if (chain != nullptr && chain->linkCount > 0) PhysChain::ResetInertias(chain);
}

int PhysLink::DetachSubtree(PhysBody* body) {
    PhysLink* link = PhysChainLinkOf(body);
    PhysChain* old = link->chain;
    const bool needsChain = link->childCount > 0;
    // Tested before anything changes, so a refusal leaves the old chain whole. A leaf needs no
    // chain of its own and is not subject to this limit.
    if (needsChain && link->pool->chainList.liveCount >= link->pool->chainList.capacity) {
        platform::DebugPrintf("physics: no free chain for a detached subtree\n");
        return 1;
    }
    // Velocities and poses are brought up to date while the joints still connect the links,
    // because the new root takes over its pose and velocities as they stand.
    PhysChain::RefreshVelocities(old);
    PhysChain::UpdateBodies(old);
    if (!needsChain) {
        Detach(body);
        return 2;
    }
    PhysChain* fresh = nullptr;
    if (PhysChainPool::TakeChain(&fresh, link->pool) != 2) return 1;
    RemoveFromParent(body);
    // Index and joint type are saved here because SetRoot overwrites both.
    const int32_t from = link->index;
    const int32_t oldType = link->jointType;
    PhysChain::SetRoot(body, fresh);
    const int32_t n = CountDescendants(body);
    // The descendants follow the body directly in the old chain and keep their order. With the
    // body at 2 and n = 1, old entry 3 becomes entry 1 of the new chain, and CloseGap then removes
    // 2 entries from 2 on. Joints inside the subtree keep their angles and rates.
    for (int32_t k = 1; k <= n; ++k) {
        PhysBody* moved = old->links[from + k];
        fresh->links[k] = moved;
        fresh->angles[k] = old->angles[from + k];
        fresh->rates[k] = old->rates[from + k];
        PhysChainLinkOf(moved)->chain = fresh;
        PhysChainLinkOf(moved)->index = k;
    }
    fresh->angles[0] = 0.0f;
    fresh->rates[0] = 0.0f;
    fresh->linkCount = n + 1;
    CloseGap(old, from, n + 1);
    // The new free root keeps its velocities in world axes.
    PhysDynState& s = body->dyn;
    if (oldType == kPhysJointRevolute || oldType == kPhysJointPrismatic) {
        s.angularVelocity = PhysChainToWorld(body, s.angularVelocity);
        s.velocity = PhysChainToWorld(body, s.velocity);
    }
    MomentumFromVelocity(&s);
    PhysChain::ResetInertias(fresh);
    if (old->linkCount > 0) PhysChain::ResetInertias(old);
    return 2;
}

// ---- Destroying ----

void PhysLink::DetachForRelease(PhysBody* body) {
    // Strips a body of its children and its link. Each child subtree gets a chain of its own where
    // one can be had, otherwise it is taken apart into free bodies. A body without a link needs
    // nothing, and a link without a chain is only given back.
    PhysLink* link = PhysChainLinkOf(body);
    if (link == nullptr) return;
    PhysChain* chain = link->chain;
    if (chain == nullptr) {
        PhysChainPool::FreeLink(body);
        return;
    }
    while (link->childCount > 0) {
        // Taking the last child means no siblings have to move up in the parent's arrays.
        PhysBody* child = link->children[link->childCount - 1];
        if (DetachSubtree(child) == 2) continue;
        // No chain record for the subtree: its links go free one by one, last first (the last
        // of a subtree in chain order is always a leaf).
        for (int32_t n = CountDescendants(child); n > 0; n = CountDescendants(child))
            Detach(chain->links[PhysChainLinkOf(child)->index + n]);
        Detach(child);
    }
    Detach(body);
    // The chain lives on when other links, such as the body's former parent, are still in it.
    if (chain->linkCount == 0) PhysChainPool::FreeChain(chain);
}

void PhysChain::Destroy(PhysChain* chain) {
    while (chain->linkCount > 0) PhysLink::Detach(chain->links[chain->linkCount - 1]);
    // The links were detached from the end, so each was a leaf when its turn came. The bodies
    // survive as free bodies.
    PhysChainPool::FreeChain(chain);
}

void PhysChain::DestroyWithBodies(PhysChain* chain) {
    while (chain->linkCount > 0) {
        PhysBody* body = chain->links[chain->linkCount - 1];
        // Detaching first takes the body out of the chain and its parent's arrays before it is
        // destroyed.
        PhysLink::Detach(body);
        PhysWorld::DestroyBody(body);
    }
    PhysChainPool::FreeChain(chain);
}

// ---- Moving through the joints ----

float PhysLink::AngleFromMove(PhysBody* body, const Vec4* point, const Vec4* displacement) {
    // Turns a small displacement of a point, in the link's frame, into a change of the joint
    // angle, and returns the fraction of its length that the joint could follow (0 to 1). It
    // changes the stored angle alone; matrices and body pose stay as they are until refreshed.
    PhysLink* link = PhysChainLinkOf(body);
    Vec4 t;
    if (link->jointType == kPhysJointRevolute)
        t = V::Cross(link->childAxis, V::Sub(*point, link->childAnchor));
    else if (link->jointType == kPhysJointPrismatic)
        t = link->childAxis;
    else
        return 0.0f;
    // For a hinge this is the point's distance from the axis, for a slider the length of the unit
    // axis. The tests that follow are written negated so that a NaN length also ends in 0.
    const float r = V::Length(t);
    const float moved = V::Length(*displacement);
    // A point on a hinge axis or no displacement: the joint follows nothing.
    if (!(r > 1e-6f) || !(moved > 0.0f)) return 0.0f;
    t = V::Scale(t, 1.0f / r);
    const float along = V::Dot(t, *displacement);
    // Dividing by the lever turns a length into an angle. With lever 2 and a displacement of 0.1
    // at 60 degrees to the tangent, along is 0.05, the angle grows by 0.025 and the result is 0.5.
    link->chain->angles[link->index] += along / r;
    return FabsF(along) / moved;
}

void PhysLink::MoveBy(PhysBody* body, const Vec4* displacement, int32_t keepRoot) {
    PhysLink* link = PhysChainLinkOf(body);
    PhysChain* chain = link->chain;
    const Vec4 d = V::V3(displacement->x, displacement->y, displacement->z);
    // A free root has no joint to absorb the move, so it is shifted directly, or not at all when
    // keepRoot is set.
    if (link->jointType == kPhysJointNone) {
        if (!keepRoot) body->dyn.position = V::Add(body->dyn.position, d);
        return;
    }
    PhysBody* root = chain->links[0];
    const bool freeRoot = PhysChainLinkOf(root)->jointType == kPhysJointNone;
    if (freeRoot && !keepRoot) root->dyn.position = V::Add(root->dyn.position, V::Scale(d, 0.5f));
    const Vec4 origin = V::V3(0, 0, 0);
    // AngleFromMove works in the link's frame, so the world displacement is turned into it first.
    Vec4 local = Mat34::TransformTransposed(Mat34::FromQuat(body->dyn.orientation), d);
    float share = AngleFromMove(body, &origin, &local);
    PhysBody* current = body;
    bool reachedRoot = false;
    // Climbs towards the root, adding up the fractions the joints could follow, and stops once 0.8
    // is reached. Fractions of 0.5 and 0.4 stop it after two joints. A pinned root ends the climb
    // through its missing parent.
    while (share < 0.8f) {
        PhysBody* parent = PhysChainLinkOf(current)->parent;
        if (parent == nullptr) break;
        if (PhysChainLinkOf(parent)->jointType == kPhysJointNone) {
            reachedRoot = true;
            break;
        }
        // jointMatrix leads from the child's space to the parent's, so this re-expresses the
        // displacement in the frame the next joint expects.
        local = Mat44::TransformNormal(PhysChainLinkOf(current)->jointMatrix, local);
        share += AngleFromMove(parent, &origin, &local);
        current = parent;
    }
    if (reachedRoot && !keepRoot) current->dyn.position = V::Add(current->dyn.position, V::Scale(d, 1.0f - share));
}
