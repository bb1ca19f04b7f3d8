// Chain dynamics: the articulated-body algorithm in the link frames (motion vectors (angular,
// linear), force vectors (force, moment), both about each link's centre of mass), the chain
// step with its joint limits, and impulses through a chain.
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysContact.h"
#include "physics/PhysVec.h"
#include "platform/Debug.h"

using V = PhysVec;

namespace {

PhysLink* LinkOf(const PhysBody* body) { return body->link; }

bool IsJointed(const PhysLink* link) {
    return link->jointType == kPhysJointRevolute || link->jointType == kPhysJointPrismatic;
}

Mat34 RotationOf(const PhysBody* body) { return Mat34::FromQuat(body->dyn.orientation); }

// A world vector in the body's frame, and back.
Vec4 ToLocal(const PhysBody* body, const Vec4& v) { return Mat34::TransformTransposed(RotationOf(body), v); }
Vec4 ToWorld(const PhysBody* body, const Vec4& v) { return Mat34::Transform(RotationOf(body), v); }

// Recomputes world momentum as R I R' w with the diagonal inertia in body axes. It reads
// orientation and angular velocity, so it has to run after either of them changes or the momentum
// no longer matches the spin.
void SyncRootMomentum(PhysDynState* s) {
    const Mat34 r = Mat34::FromQuat(s->orientation);
    const Vec4 local = Mat34::TransformTransposed(r, s->angularVelocity);
    s->angularMomentum =
        Mat34::Transform(r, V::V3(local.x * s->inertia.x, local.y * s->inertia.y, local.z * s->inertia.z));
}

// U = I^A s and 1 / (s . U) of a jointed link.
void JointInertia(PhysLink* link) {
    // U and the inverse stay in the link record because the inward passes, the outward passes and
    // later impulse passes all read them. An axis without positive inertia gets 0 instead of a
    // division by zero, which leaves its rate unchanged and passes its inertia to the parent
    // unreduced.
    link->u = Spatial66::Apply(link->articulatedInertia, link->motionAxis);
    const float d = Spatial6::Dot(link->motionAxis, link->u);
    link->inverseJointInertia = d > 0.0f ? 1.0f / d : 0.0f;
}

// The parent's share of a jointed link's articulated inertia: X' (I^A - U U' / (s . U)) X.
void PassInertiaUp(PhysLink* link) {
    // Needs JointInertia of this link first, with the shares of its own children already added.
    // The subtraction removes what the free axis cannot transmit: for a lone sliding link of mass
    // 2, U along the axis is 2 and s . U is 2, so 2 - 2 * 2 / 2 = 0 and the parent feels no mass
    // in that direction.
    PhysLink* parent = LinkOf(link->parent);
    const Spatial66 reduced = Spatial66::Sub(link->articulatedInertia,
                                             Spatial66::Scale(Spatial66::Outer(link->u), link->inverseJointInertia));
    parent->articulatedInertia =
        Spatial66::Add(parent->articulatedInertia, Spatial66::Congruence(link->jointTransform, reduced));
}

// The velocity-product term of a link: the acceleration its joint motion and the parent's
// spin cause at its centre of mass.
Spatial6 VelocityProduct(const PhysLink* link, const Vec4& parentSpin, float rate) {
    // All vectors are in the link's own axes. The terms are the parent's centripetal pull on the
    // link's centre, the Coriolis term 2 w x v of the joint motion and, for a hinge, its own
    // centripetal term, which grows with the square of the rate and remains when the parent does
    // not spin.
    const Vec4 w = parentSpin;
    const Vec4 r = V::Neg(V::Translation(link->jointTransform));  // from the parent's centre, own axes
    const Vec4 centripetal = V::Cross(w, V::Cross(w, r));
    if (link->jointType == kPhysJointRevolute) {
        const Vec4 top = V::Cross(w, V::Scale(link->childAxis, rate));
        const Vec4 bottom = V::Add(V::Add(centripetal, V::Cross(w, V::Scale(link->leverTerms[0], 2.0f * rate))),
                                   V::Scale(link->leverTerms[1], rate * rate));
        return Spatial6{top, bottom};
    }
    if (link->jointType == kPhysJointPrismatic)
        return Spatial6{V::V3(0, 0, 0), V::Add(centripetal, V::Cross(w, V::Scale(link->childAxis, 2.0f * rate)))};
    return Spatial6::Zero();
}

// Joint force Q = -(k q + d q' + drag); the drag grows with the parent's speed above 10.
float JointForce(const PhysLink* link, float angle, float rate) {
    float drag = 0.0f;
    if (link->speedDrag > 0.0f && link->parent != nullptr) {
        // The parent's velocity is taken at this link's centre, without the joint's own rate.
        // RefreshVelocities must have run, since this reads the stored velocity.
        const Vec4 v = Spatial6::MotionToChild(link->jointTransform, LinkOf(link->parent)->velocity).bottom;
        const float l = V::Length(v);
        // The factor (l - 10) / l starts at 0, so the drag sets in without a jump. With speedDrag
        // 0.2 and a speed of 20 along a lever term of length 1, t = 0.2 * 20 * 10 / 20 = 2 and the
        // drag is 4; t * |t| squares the size but keeps the sign.
        if (l > 10.0f) {
            const float t = link->speedDrag * V::Dot(v, link->leverTerms[0]) * (l - 10.0f) / l;
            drag = t * FabsF(t);
        }
    }
    return -(link->stiffness * angle + link->damping * rate + drag);
}

// One impulse pass: a spatial impulse at link `at` and a joint impulse q there; every link's
// velocity change and rate change land in its scratch. The barrier stops the impulse on its way
// to the root when asked.
void ImpulsePass(PhysChain* chain, const PhysLink* at, const Spatial6& impulse, float q, bool barrier) {
    // The pass relies on articulated inertias, U and inverse joint inertias that fit the current
    // joint transforms. Only links between `at` and the root receive a bias below, yet the outward
    // loop reads the bias of every link, so leftovers from an earlier pass must be cleared.
    for (int32_t i = 0; i < chain->linkCount; ++i) LinkOf(chain->links[i])->bias = Spatial6::Zero();
    PhysLink* current = LinkOf(chain->links[at->index]);
    // A bias is the force that opposes motion, so an applied impulse enters with its sign turned.
    current->bias = Spatial6::Scale(impulse, -1.0f);
    while (current->parent != nullptr) {
        PhysLink* parent = LinkOf(current->parent);
        const float jointImpulse = current == at ? q : 0.0f;
        // A stopped impulse leaves the parent's bias at zero, and each link further up then stops
        // as well. The link at the barrier still keeps its own bias and answers to it in the
        // outward loop.
        const bool stopped =
            (Spatial6::IsNearZero(current->bias) && jointImpulse == 0.0f) || (barrier && current->impulseBarrier != 0);
        if (stopped) {
            parent->bias = Spatial6::Zero();
        } else {
            // The joint gives way along its axis and only the rest reaches the parent. For a lone
            // sliding link of mass 2 hit with 4 along its axis, the bias is -4 and the scale is (0
            // + 4) * 0.5 = 2; U * 2 adds 4, so nothing is passed on, and the rate change below is
            // 4 * 0.5 = 2.
            const float scale =
                (jointImpulse - Spatial6::Dot(current->motionAxis, current->bias)) * current->inverseJointInertia;
            parent->bias = Spatial6::ForceToParent(current->jointTransform,
                                                   Spatial6::Add(current->bias, Spatial6::Scale(current->u, scale)));
        }
        current = parent;
    }
    // Outward from the root: a parent sits at a lower index than its children, so its velocity
    // change is ready when they read it.
    for (int32_t i = 0; i < chain->linkCount; ++i) {
        PhysLink* link = LinkOf(chain->links[i]);
        const float jointImpulse = link == at ? q : 0.0f;
        if (link->jointType == kPhysJointNone) {
            link->rateChange = 0.0f;
            Spatial6 dv;
            // A free root has no joint to solve for; its whole velocity change comes from I^A dv =
            // -bias, where the bias already holds what its subtree passed up.
            if (Spatial66::Solve(&dv, link->articulatedInertia, Spatial6::Scale(link->bias, -1.0f)) != 0)
                platform::ConsolePrintf("\n\nGAUSSIAN ERROR!!!!!!!\n\n");
            else
                link->velocityChange = dv;
            continue;
        }
        // A pinned root has no moving parent and so starts from zero.
        Spatial6 carried = Spatial6::Zero();
        if (link->parent != nullptr)
            carried = Spatial6::MotionToChild(link->jointTransform, LinkOf(link->parent)->velocityChange);
        link->rateChange =
            (jointImpulse - Spatial6::Dot(link->u, carried) - Spatial6::Dot(link->motionAxis, link->bias)) *
            link->inverseJointInertia;
        link->velocityChange = Spatial6::Add(carried, Spatial6::Scale(link->motionAxis, link->rateChange));
    }
}

// Adds the last impulse pass to the rates and the free root's velocities.
void ApplyPass(PhysChain* chain) {
    // The free root's change is in its own axes while its body keeps world velocities, hence the
    // rotation. Jointed links only take the rate change; their velocities follow from the rates in
    // the refresh at the end.
    for (int32_t i = 0; i < chain->linkCount; ++i) {
        PhysBody* body = chain->links[i];
        PhysLink* link = LinkOf(body);
        if (IsJointed(link)) {
            chain->rates[i] += link->rateChange;
        } else if (link->parent == nullptr) {
            PhysDynState& s = body->dyn;
            s.velocity = V::Add(s.velocity, ToWorld(body, link->velocityChange.bottom));
            s.angularVelocity = V::Add(s.angularVelocity, ToWorld(body, link->velocityChange.top));
            SyncRootMomentum(&s);
        }
    }
    PhysChain::RefreshVelocities(chain);
}

}  // namespace

// ---- Velocities and poses ----

void PhysChain::RefreshVelocities(PhysChain* chain) {
    // Runs from the root outward because each jointed link builds on its parent's finished
    // velocity. The root's input is its body's world velocity; for jointed links the rates are the
    // input and the body velocities are overwritten.
    for (int32_t i = 0; i < chain->linkCount; ++i) {
        PhysBody* body = chain->links[i];
        PhysLink* link = LinkOf(body);
        if (!IsJointed(link)) {
            link->velocity =
                Spatial6::Make(ToLocal(body, body->dyn.angularVelocity), ToLocal(body, body->dyn.velocity));
            continue;
        }
        Spatial6 v = Spatial6::Scale(link->motionAxis, chain->rates[i]);
        if (link->parent != nullptr)
            v = Spatial6::Add(Spatial6::MotionToChild(link->jointTransform, LinkOf(link->parent)->velocity), v);
        link->velocity = v;
        // A jointed body's velocities are therefore in its own link frame, unlike the free root's,
        // which are in world axes.
        body->dyn.angularVelocity = v.top;
        body->dyn.velocity = v.bottom;
    }
}

void PhysChain::UpdateBodies(PhysChain* chain) {
    for (int32_t i = 0; i < chain->linkCount; ++i) PhysLink::UpdateBody(chain->links[i]);
}

// ---- Articulated-body algorithm ----

void PhysChain::ResetInertias(PhysChain* chain) {
    // Each link must hold its isolated inertia before any child adds to it, so this loop cannot be
    // merged with the inward one.
    for (int32_t i = 0; i < chain->linkCount; ++i) {
        const PhysBody* body = chain->links[i];
        LinkOf(body)->articulatedInertia = Spatial66::Isolated(body->dyn.mass, body->dyn.inertia);
    }
    // Last to first, so a link has collected its whole subtree before it passes its share up. The
    // free root is skipped as it has no joint to reduce by; its full inertia is solved directly in
    // the passes.
    for (int32_t i = chain->linkCount - 1; i >= 0; --i) {
        PhysLink* link = LinkOf(chain->links[i]);
        if (!IsJointed(link)) continue;
        JointInertia(link);
        if (link->parent != nullptr) PassInertiaUp(link);
    }
}

void PhysChain::ComputeAccelerations(PhysChain* chain) {
    // The gyroscopic terms, the velocity products and the speed drag below all read the link
    // velocities, so these come first.
    RefreshVelocities(chain);
    const int32_t n = chain->linkCount;
    for (int32_t i = 0; i < n; ++i) {
        const PhysBody* body = chain->links[i];
        PhysLink* link = LinkOf(body);
        const PhysDynState& s = body->dyn;
        link->articulatedInertia = Spatial66::Isolated(s.mass, s.inertia);
        // Gyroscopic term minus the external load, in the link frame.
        const Vec4 w = link->velocity.top;
        const Vec4 gyro = V::Cross(w, V::V3(w.x * s.inertia.x, w.y * s.inertia.y, w.z * s.inertia.z));
        // Forces and accelerations are kept in world axes; the acceleration counts as a force of
        // mass times its value.
        const Vec4 load = ToLocal(body, V::Add(s.force, V::Scale(s.acceleration, s.mass)));
        link->bias = Spatial6{V::Neg(load), V::Sub(gyro, ToLocal(body, s.torque))};
        if (IsJointed(link)) {
            const Vec4 parentSpin =
                link->parent != nullptr
                    ? Spatial6::MotionToChild(link->jointTransform, LinkOf(link->parent)->velocity).top
                    : V::V3(0, 0, 0);
            link->velocityProduct = VelocityProduct(link, parentSpin, chain->rates[i]);
        } else {
            link->velocityProduct = Spatial6::Zero();
        }
    }
    // Inward pass: children come first, so both the inertia and the bias of a link are complete
    // when its joint terms are formed.
    for (int32_t i = n - 1; i >= 0; --i) {
        PhysLink* link = LinkOf(chain->links[i]);
        if (!IsJointed(link)) continue;
        JointInertia(link);
        // The force needed to follow the velocity product is folded into the bias here, and its
        // projection is kept for the outward pass.
        const Spatial6 loaded =
            Spatial6::Add(link->bias, Spatial66::Apply(link->articulatedInertia, link->velocityProduct));
        link->biasProjection = Spatial6::Dot(link->motionAxis, loaded);
        link->jointForce = JointForce(link, chain->angles[i], chain->rates[i]);
        // A pinned root has nobody to pass its load to, but its joint terms above are still needed
        // below.
        if (link->parent == nullptr) continue;
        PassInertiaUp(link);
        PhysLink* parent = LinkOf(link->parent);
        const float scale = (link->jointForce - link->biasProjection) * link->inverseJointInertia;
        parent->bias = Spatial6::Add(
            parent->bias,
            Spatial6::ForceToParent(link->jointTransform, Spatial6::Add(loaded, Spatial6::Scale(link->u, scale))));
    }
    // Outward pass: the parent's acceleration is final before the children take it over.
    for (int32_t i = 0; i < n; ++i) {
        PhysLink* link = LinkOf(chain->links[i]);
        if (!IsJointed(link)) {
            // A free root; a singular inertia keeps the previous acceleration.
            Spatial6 a;
            if (Spatial66::Solve(&a, link->articulatedInertia, Spatial6::Scale(link->bias, -1.0f)) == 0)
                link->acceleration = a;
            continue;
        }
        if (link->parent == nullptr) {
            link->jointAcceleration = (link->jointForce - link->biasProjection) * link->inverseJointInertia;
            // c of a pinned root holds its own joint's centripetal term: its children feel it.
            if (link->childCount > 0)
                link->acceleration =
                    Spatial6::Add(link->velocityProduct, Spatial6::Scale(link->motionAxis, link->jointAcceleration));
            continue;
        }
        // The velocity product is not added here because biasProjection already contains I^A c;
        // adding it would count it twice in the joint acceleration.
        const Spatial6 carried = Spatial6::MotionToChild(link->jointTransform, LinkOf(link->parent)->acceleration);
        link->jointAcceleration =
            (link->jointForce - Spatial6::Dot(link->u, carried) - link->biasProjection) * link->inverseJointInertia;
        // Only children read this acceleration, so a leaf's is left as it was.
        if (link->childCount > 0)
            link->acceleration = Spatial6::Add(Spatial6::Add(carried, link->velocityProduct),
                                               Spatial6::Scale(link->motionAxis, link->jointAcceleration));
    }
}

// ---- Step ----

void PhysChain::Sleep(PhysChain* chain) {
    // Reads link 0 without a check, so the chain must have at least one link. The root's own state
    // is not touched.
    PhysDynState& root = chain->links[0]->dyn;
    root.velocity = root.angularMomentum = root.angularVelocity = V::V3(0, 0, 0);
    for (int32_t i = 1; i < chain->linkCount; ++i) {
        chain->links[i]->dyn.state = kPhysAsleep;
        chain->rates[i] = 0.0f;
    }
}

void PhysChain::WakeAll(PhysChain* chain) {
    for (int32_t i = 0; i < chain->linkCount; ++i) chain->links[i]->dyn.state = kPhysActive;
}

void PhysChain::Step(PhysChain* chain, float h) {
    if (chain->linkCount <= 0) return;
    // The flag alternates, so the algorithm runs on every second step and the step between reuses
    // the stored accelerations. Starting from 1, steps 1, 3 and 5 compute.
    if (chain->recompute == 1) {
        ComputeAccelerations(chain);
        chain->recompute = 0;
    } else {
        chain->recompute = 1;
    }
    PhysBody* rootBody = chain->links[0];
    PhysLink* root = LinkOf(rootBody);
    int32_t start = 0;
    if (root->jointType == kPhysJointNone) {
        PhysDynState& s = rootBody->dyn;
        // The free root decides for the whole chain: while it sleeps no joint moves and the poses
        // stay as they are, and while it is awake every link is made active.
        if (s.state == kPhysAsleep) {
            Sleep(chain);
            return;
        }
        WakeAll(chain);
        // The acceleration is stored in the root's frame, so a reused one turns with the root's
        // current orientation.
        const Vec4 angular = ToWorld(rootBody, root->acceleration.top);
        const Vec4 linear = ToWorld(rootBody, root->acceleration.bottom);
        // The old velocity moves the body before it is updated, which gives v h + a h h / 2. With
        // v = 2, a = 10 and h = 0.1 the position moves 0.2 + 0.05 and the velocity becomes 3.
        s.position = V::Add(s.position, V::Scale(s.velocity, h));
        s.velocity = V::Add(s.velocity, V::Scale(linear, h));
        s.position = V::Add(s.position, V::Scale(linear, h / 2.0f * h));
        Quat spin;
        // The orientation's rate is half the product of the world angular velocity, as a
        // quaternion with scalar 0, and the orientation. A plain step along it leaves unit length,
        // hence the normalising below.
        spin.Multiply(Quat(s.angularVelocity.x, s.angularVelocity.y, s.angularVelocity.z, 0.0f), s.orientation);
        s.spin = Quat(spin.Scale(0.5f));
        Quat q;
        q.Add(s.orientation, s.spin.Scale(h));
        s.orientation.NormaliseTo(q);
        s.angularVelocity = V::Add(s.angularVelocity, V::Scale(angular, h));
        SyncRootMomentum(&s);
        PhysLink::RefreshJointTransform(rootBody);
        start = 1;
    }
    for (int32_t i = start; i < chain->linkCount; ++i) {
        const float acceleration = LinkOf(chain->links[i])->jointAcceleration;
        // Uses the rate from before this step, so the rate has to be updated afterwards: rate 2,
        // acceleration 10 and h = 0.1 give 0.1 * (0.5 + 2) = 0.25.
        chain->angles[i] += h * (h * acceleration / 2.0f + chain->rates[i]);
        PhysLink::RefreshJointTransform(chain->links[i]);
        chain->rates[i] += h * acceleration;
    }
    // Limits wait until every joint has moved, because an impulse at one joint works through the
    // transforms of the whole chain and changes other rates too.
    for (int32_t i = start; i < chain->linkCount; ++i) {
        PhysBody* body = chain->links[i];
        const PhysLink* link = LinkOf(body);
        const float e = link->limitRestitution;
        // A joint past its limit that is already turning back is left alone.
        if (chain->angles[i] > link->maxAngle && chain->rates[i] > 0.0f) {
            if (chain->rates[i] > 0.05f) {
                // The joints have moved since the inertias were built, so they are rebuilt before
                // the impulse. With restitution 0.5 and rate 2 the requested change is -3, leaving
                // -1.
                ResetInertias(chain);
                ApplyJointImpulse(body, -(e + 1.0f) * chain->rates[i]);
            } else {
                // At creeping speed the rate is turned directly, without a reaction on the other
                // links, and the angle is nudged back towards the range.
                chain->rates[i] = -e * chain->rates[i];
                chain->angles[i] -= 0.001f;
            }
        }
        if (chain->angles[i] < link->minAngle && chain->rates[i] < 0.0f) {
            if (chain->rates[i] < -0.05f) {
                ResetInertias(chain);
                ApplyJointImpulse(body, -(e + 1.0f) * chain->rates[i]);
            } else {
                chain->rates[i] = -e * chain->rates[i];
                chain->angles[i] += 0.001f;
            }
        }
    }
    UpdateBodies(chain);
}

// ---- Impulses ----

void PhysChain::ApplyImpulse(PhysBody* body, const Spatial6* impulse) {
    // The body must belong to a chain. The inertias are used as they stand and are not rebuilt
    // here.
    PhysChain* chain = LinkOf(body)->chain;
    ImpulsePass(chain, LinkOf(body), *impulse, 0.0f, true);
    ApplyPass(chain);
}

void PhysChain::TestImpulse(const Spatial6* impulse, Spatial6* out, const PhysBody* body) {
    // Overwrites the biases, rate changes and velocity changes of the whole chain. With the
    // barrier off, the answer includes the give of every link up to the root.
    ImpulsePass(LinkOf(body)->chain, LinkOf(body), *impulse, 0.0f, false);
    *out = LinkOf(body)->velocityChange;
}

void PhysChain::ContactMatrix(const PhysContactFrame* frame, const Vec4* r, Mat34* out, const PhysBody* body) {
    // One rebuild serves all three probes, since an impulse pass leaves the inertias alone.
    ResetInertias(LinkOf(body)->chain);
    const Vec4 lever = ToLocal(body, *r);
    *out = Mat34::Identity();
    for (int k = 0; k < 3; ++k) {
        const Vec4 axis = frame->contactToWorld[k];
        // An impulse along the axis at the contact point acts on the centre of mass as the same
        // impulse plus the moment r x axis.
        const Spatial6 unit = Spatial6::Make(ToLocal(body, axis), ToLocal(body, V::Cross(*r, axis)));
        Spatial6 dv;
        TestImpulse(&unit, &dv, body);
        // The velocity change at the point is that of the centre plus the spin change times the
        // lever. A lone free body of mass 2 with r = 0 gives 0.5 on the diagonal and 0 elsewhere.
        const Vec4 point = ToWorld(body, V::Add(dv.bottom, V::Cross(dv.top, lever)));
        for (int i = 0; i < 3; ++i) out->m[i][k] = V::Dot(point, frame->contactToWorld[i]);
    }
}

void PhysChain::ApplyJointImpulse(PhysBody* body, float target) {
    PhysLink* link = LinkOf(body);
    PhysChain* chain = link->chain;
    // The response is linear in the impulse, so a unit probe gives the factor: if it changes the
    // rate by 0.5, a target of -3 needs -6.
    ImpulsePass(chain, link, Spatial6::Zero(), 1.0f, false);
    const float scale = target / link->rateChange;
    // Written as a negated comparison so that a NaN from 0 / 0 is turned down along with
    // infinities, as happens when the joint has no inertia and the probe changes nothing. Only
    // scratch has been written by then.
    if (!(FabsF(scale) <= 500000.0f)) return;
    ImpulsePass(chain, link, Spatial6::Zero(), scale, false);
    ApplyPass(chain);
}

void PhysChain::ApplyLocalImpulse(PhysBody* body, const Vec4* linear, const Vec4* angular) {
    const Spatial6 impulse = Spatial6::Make(*linear, *angular);
    ApplyImpulse(body, &impulse);
}
