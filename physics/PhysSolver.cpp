/*
 * Turns one contact between two sides into velocity changes and a small positional push. Resolve
 * drives the rest: it gathers world velocities, has Build express them in a frame whose z axis is
 * the normal, and passes that frame to ComputeImpulse, which adds the two sides' matrices, inverts
 * the sum and solves for an impulse. Chain members receive the impulse inside ComputeImpulse,
 * while free bodies get theirs through the result, which Resolve applies after the sleep test.
 * Many branches read dyn.state, so the steps that change it (waking, the temporary states of
 * driven bodies) must keep their place in the order.
 */
#include "physics/PhysSolver.h"

#include "physics/PhysBody.h"
#include "physics/PhysBroadphase.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysGround.h"
#include "physics/PhysVec.h"
#include "physics/PhysWorld.h"

using V = PhysVec;

namespace {

// The side as a body with a dynamic state, or null (static instances, static bodies, the world
// body).
PhysBody* DynamicSide(PhysBodyHead* side) {
    return side != nullptr && side->kind == kPhysKindDynamic ? static_cast<PhysBody*>(side) : nullptr;
}

bool IsChainMember(const PhysBody* body) {
    return body != nullptr && body->link != nullptr && body->link->chain != nullptr;
}

bool IsJointedLink(const PhysBody* body) {
    return IsChainMember(body) &&
           (body->link->jointType == kPhysJointRevolute || body->link->jointType == kPhysJointPrismatic);
}

// A sleeping body is not in this set, since it can still be woken and pushed. SideMasses uses a
// wider set that does include it.
bool IsImmovableState(int32_t state) {
    return state == kPhysDisabled || state == kPhysWorldBody || state == kPhysFrozen;
}

// World velocities of a side; a chain member's rotation rows are refreshed first.
void SideVelocities(PhysBody* body, Vec4* linear, Vec4* angular) {
    *linear = *angular = V::V3(0, 0, 0);
    // A null body leaves both outputs at zero, so a static side enters Build as a motionless
    // point.
    if (body == nullptr) return;
    PhysDynState& s = body->dyn;
    if (IsChainMember(body)) PhysDynState::UpdateRotation(&s);
    if (IsJointedLink(body)) {
        // A jointed link keeps its velocities along its own axes, so they are turned by its
        // orientation before being combined with the other side's world values.
        const Vec4 v = Quat::Rotate(s.velocity, s.orientation);
        const Vec4 w = Quat::Rotate(s.angularVelocity, s.orientation);
        *linear = V::V3(v.x, v.y, v.z);
        *angular = V::V3(w.x, w.y, w.z);
        return;
    }
    *linear = V::V3(s.velocity.x, s.velocity.y, s.velocity.z);
    *angular = V::V3(s.angularVelocity.x, s.angularVelocity.y, s.angularVelocity.z);
}

// K_side = (1 / m) I - [r]x W [r]x in contact coordinates: column k is the velocity change at
// the point for a unit impulse along axis k.
Mat34 SideMatrix(const PhysContactFrame* frame, const Vec4& rWorld, float mass, const Mat34& inverseInertia) {
    const Vec4 r = PhysContactFrame::ToContact(frame, rWorld);
    Mat34 w;  // the inverse inertia in contact coordinates
    // Element (i, j) is contact axis i dotted with the tensor applied to contact axis j, which is
    // the usual change of basis for a symmetric tensor.
    for (int j = 0; j < 3; ++j) {
        const Vec4 column = Mat34::TransformTransposed(inverseInertia, frame->contactToWorld[j]);
        for (int i = 0; i < 3; ++i) w.m[i][j] = V::Dot(frame->contactToWorld[i], column);
    }
    Mat34 k = Mat34::Identity();
    const float inverseMass = 1.0f / mass;
    // With mass 2, W the identity and r = (0, 0, -1), a unit impulse along x gives r x e = (0, -1,
    // 0) and an x change of 0.5 + 1 = 1.5. Along z the lever is parallel to the impulse, nothing
    // turns, and the change is just 0.5.
    for (int col = 0; col < 3; ++col) {
        const Vec4 e = V::V3(col == 0 ? 1.0f : 0.0f, col == 1 ? 1.0f : 0.0f, col == 2 ? 1.0f : 0.0f);
        const Vec4 turn = Mat34::TransformTransposed(w, V::Cross(r, e));
        const Vec4 change = V::Sub(V::Scale(e, inverseMass), V::Cross(r, turn));
        k.m[0][col] = change.x;
        k.m[1][col] = change.y;
        k.m[2][col] = change.z;
    }
    return k;
}

// Only the 3 x 3 part is summed; anything beyond it keeps the identity's values.
Mat34 AddRows(const Mat34& a, const Mat34& b) {
    Mat34 r = Mat34::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][j] + b.m[i][j];
    return r;
}

Mat34 ScaledIdentity(float s) {
    Mat34 m = Mat34::Identity();
    for (int i = 0; i < 3; ++i) m.m[i][i] = s;
    return m;
}

Mat34 ZeroMatrix() { return ScaledIdentity(0.0f); }

// A world impulse at a chain link, through its chain.
void ImpulseThroughChain(PhysBody* body, const Vec4& impulse, const Vec4& lever) {
    // The chain takes the linear impulse and its moment, lever x impulse, along the link's own
    // axes, so both are turned out of world axes first.
    const Mat34 r = Mat34::FromQuat(body->dyn.orientation);
    const Spatial6 j =
        Spatial6::Make(Mat34::TransformTransposed(r, impulse), Mat34::TransformTransposed(r, V::Cross(lever, impulse)));
    PhysChain::ApplyImpulse(body, &j);
}

void Move(PhysBody* body, const Vec4& d) {
    if (IsChainMember(body))
        PhysLink::MoveBy(body, &d, 0);
    else
        PhysDynState::PushOut(&body->dyn, &d);
}

}  // namespace

// ---- Contact frame ----

void PhysContactFrame::MakeBasis(const Vec4* normal, PhysContactFrame* frame) {
    const Vec4 n = V::V3(normal->x, normal->y, normal->z);
    const float a[3] = {FabsF(n.x), FabsF(n.y), FabsF(n.z)};
    // Picks the component of largest magnitude as the divisor below, so both ratios stay within 1
    // in size and a zero component never divides.
    int k = a[1] > a[0] ? 1 : 0;
    if (a[2] > a[k]) k = 2;
    const float c[3] = {n.x, n.y, n.z};
    Vec4 t1;
    if (!(a[k] > 0.0f)) {
        t1 = V::V3(1, 0, 0);  // no normal: any frame, never NaN
    } else {
        // Two components are set to 1 and the third is solved from n . t = 0. For n = (0, 1, 0), k
        // is 1 and t becomes (1, 0, 1), normalised to about (0.707, 0, 0.707).
        float t[3] = {1.0f, 1.0f, 1.0f};
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        t[k] = -(c[i] + c[j]) / c[k];
        t1 = V::Normalise(V::V3(t[0], t[1], t[2]));
    }
    // The normal is not normalised here, so callers must pass one of unit length. Otherwise the
    // axes are not orthonormal and worldToContact, built as the plain transpose, is not the
    // inverse of contactToWorld.
    const Vec4 t2 = V::Cross(n, t1);
    frame->contactToWorld[0] = t1;
    frame->contactToWorld[1] = t2;
    frame->contactToWorld[2] = n;
    frame->worldToContact[0] = V::V3(t1.x, t2.x, n.x);
    frame->worldToContact[1] = V::V3(t1.y, t2.y, n.y);
    frame->worldToContact[2] = V::V3(t1.z, t2.z, n.z);
}

Vec4 PhysContactFrame::ToContact(const PhysContactFrame* frame, const Vec4& v) {
    return V::V3(V::Dot(v, frame->contactToWorld[0]), V::Dot(v, frame->contactToWorld[1]),
                 V::Dot(v, frame->contactToWorld[2]));
}

Vec4 PhysContactFrame::ToWorld(const PhysContactFrame* frame, const Vec4& v) {
    return V::Add(V::Add(V::Scale(frame->contactToWorld[0], v.x), V::Scale(frame->contactToWorld[1], v.y)),
                  V::Scale(frame->contactToWorld[2], v.z));
}

void PhysContactFrame::Build(const Vec4* normal, PhysContactFrame* frame, const Vec4* velocityA, const Vec4* angularA,
                             const Vec4* leverA, const Vec4* velocityB, const Vec4* angularB, const Vec4* leverB,
                             float vT) {
    MakeBasis(normal, frame);
    frame->velocityA = ToContact(frame, *velocityA);
    frame->angularVelocityA = ToContact(frame, *angularA);
    frame->leverA = ToContact(frame, *leverA);
    frame->velocityB = ToContact(frame, *velocityB);
    frame->angularVelocityB = ToContact(frame, *angularB);
    frame->leverB = ToContact(frame, *leverB);
    // Velocity of the contact point on each side, angular x lever + linear. The difference is A
    // minus B, so a negative z means the sides approach and the normal points towards the first
    // body.
    const Vec4 pointA = V::Add(V::Cross(frame->angularVelocityA, frame->leverA), frame->velocityA);
    const Vec4 pointB = V::Add(V::Cross(frame->angularVelocityB, frame->leverB), frame->velocityB);
    frame->relativeVelocity = V::Sub(pointA, pointB);
    const float un = frame->relativeVelocity.z;
    // Exactly zero normal velocity counts as separating. With vT = 0.5, a normal velocity of -0.3
    // is slow, while -0.5 is not.
    frame->separating = un >= 0.0f ? 1 : 0;
    frame->slow = (-vT < un && un < 0.0f) ? 1 : 0;
    frame->reserved = 0;
}

// ---- Impulse ----

bool PhysMatrix3d::Invert(const Mat34& k, PhysMatrix3d* out) {
    double a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[i][j] = k.m[i][j];
    // Column j of the inverse is the cross product of the other two rows over the determinant.
    double cross[3][3];
    for (int j = 0; j < 3; ++j) {
        const double* p = a[(j + 1) % 3];
        const double* q = a[(j + 2) % 3];
        cross[j][0] = p[1] * q[2] - p[2] * q[1];
        cross[j][1] = p[2] * q[0] - p[0] * q[2];
        cross[j][2] = p[0] * q[1] - p[1] * q[0];
    }
    const double det = a[2][0] * cross[2][0] + a[2][1] * cross[2][1] + a[2][2] * cross[2][2];
    // Phrased as a negated test so that a NaN determinant is refused as well. On false, out is
    // left unwritten and must not be read.
    if (!(det > 1e-17 || det < -1e-17)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out->m[i][j] = cross[j][i] / det;
    return true;
}

// Blends two impulses: p0, which stops only the normal motion, and s, which stops all motion at
// the point. Restitution scales p0 by 1 + e, and c scales the step from p0 to s, so c = 0 leaves
// no friction and c = 1 with e = 0 gives s itself. A result outside the friction cone is pulled
// back onto it. Needs u->z below zero for a push and a nonzero k[2][2].
Vec4 PhysContactSolver::SolveImpulse(const Vec4* u, const Mat34* k, float mu, float e, float c,
                                     const PhysMatrix3d* kInverse) {
    const Vec4 p0 = V::V3(0.0f, 0.0f, -u->z / k->m[2][2]);
    // u times K inverse: the impulse that stops all relative motion.
    double stick[3];
    for (int j = 0; j < 3; ++j)
        stick[j] = -(u->x * kInverse->m[0][j] + u->y * kInverse->m[1][j] + u->z * kInverse->m[2][j]);
    const Vec4 s = V::V3(static_cast<float>(stick[0]), static_cast<float>(stick[1]), static_cast<float>(stick[2]));
    const Vec4 diff = V::Sub(s, p0);
    Vec4 p = V::Add(V::Scale(p0, 1.0f + e), V::Scale(diff, c));
    const float cone = mu * p.z;
    // Example: K = 0.5 I, u = (3, 0, -2), mu = 0.5, e = 0, c = 1. Then p0 = (0, 0, 4) and s = (-6,
    // 0, 4), so the tangential part 6 exceeds the cone's 2. The scale becomes 0.5 * 4 / 6 = 1/3
    // and p = (-2, 0, 4), exactly on the cone.
    if (cone * cone < p.x * p.x + p.y * p.y) {
        // Comes from setting |tangential p| = mu * p.z with p = (1 + e) p0 + scale * diff and
        // solving for scale. The normal part of diff appears here because changing the friction
        // also changes the normal impulse.
        const float j = SqrtF(s.x * s.x + s.y * s.y) - mu * (s.z - p0.z);
        // A vanishing divisor has no usable scale, so the contact gets no impulse at all instead
        // of a huge one.
        if (FabsF(j) <= 0.00001f) return V::V3(0, 0, 0);
        const float scale = mu * (1.0f + e) * p0.z / j;
        p = V::Add(V::Scale(p0, 1.0f + e), V::Scale(diff, scale));
    }
    return p;
}

// Resting sides get a very large finite mass instead of an infinite one, so 1 / mass and the
// summed matrix stay ordinary numbers. A first body of mass 80 against a static side gives that
// side 8e7.
void PhysContactSolver::SideMasses(const PhysDynState* first, const PhysDynState* second, float* firstMass,
                                   Mat34* firstInverseInertia, float* secondMass, Mat34* secondInverseInertia) {
    const auto resting = [](const PhysDynState* s) {
        return s->state == kPhysDisabled || s->state == kPhysAsleep || s->state == kPhysWorldBody ||
               s->state == kPhysFrozen;
    };
    if (resting(first)) {
        *firstMass = (second != nullptr ? second->mass : first->mass) * 1e6f;
        *firstInverseInertia = ScaledIdentity(1.0f / *firstMass);
    } else {
        *firstMass = first->mass;
        *firstInverseInertia = first->worldInvInertia;
    }
    // Runs after the first side is settled because it builds on *firstMass. Zero inverse inertia
    // means this side contributes no rotation to the matrix.
    if (second == nullptr || resting(second)) {
        *secondMass = *firstMass * 1e6f;
        *secondInverseInertia = ZeroMatrix();
    } else {
        *secondMass = second->mass;
        *secondInverseInertia = second->worldInvInertia;
    }
}

void PhysContactSolver::ComputeImpulse(const PhysContactFrame* frame, PhysBody* first, PhysBodyHead* secondHead,
                                       float mu, float e, float c, PhysImpulseResult* out) {
    const Vec4 zero = V::V3(0, 0, 0);
    *out = PhysImpulseResult{zero, zero, zero, zero, zero};
    PhysBody* second = DynamicSide(secondHead);
    // 1: a resting body against something without motion gets nothing.
    if (second == nullptr && PhysBody::IsResting(first)) return;
    // 2: both woken unless a slow touch of light, unfrozen bodies.
    const bool quiet = frame->slow && first->dyn.mass <= 1000.0f && first->dyn.state != kPhysFrozen &&
                       (second == nullptr || (second->dyn.mass <= 1000.0f && second->dyn.state != kPhysFrozen));
    // Has to come before SideMasses, which reads the state: a body still asleep there would be
    // weighed as a million times heavier. In a quiet contact that is what happens, and the sleeper
    // is not disturbed.
    if (!quiet) {
        PhysBody::Wake(first);
        if (second != nullptr) PhysBody::Wake(second);
    }
    // 3, 4: the collision matrix of the two sides.
    float massA = 0.0f, massB = 0.0f;
    Mat34 inverseA, inverseB;
    SideMasses(&first->dyn, second != nullptr ? &second->dyn : nullptr, &massA, &inverseA, &massB, &inverseB);
    const Vec4 leverA = PhysContactFrame::ToWorld(frame, frame->leverA);
    const Vec4 leverB = PhysContactFrame::ToWorld(frame, frame->leverB);
    Mat34 k;
    // Both matrices are taken before either side receives an impulse, so each describes the state
    // the frame's velocities were read from. A chain member's response comes from its chain, not
    // from its own mass.
    if (IsChainMember(first))
        PhysChain::ContactMatrix(frame, &leverA, &k, first);
    else
        k = SideMatrix(frame, leverA, massA, inverseA);
    Mat34 kb;
    if (IsChainMember(second))
        PhysChain::ContactMatrix(frame, &leverB, &kb, second);
    else
        kb = SideMatrix(frame, leverB, massB, inverseB);
    k = AddRows(k, kb);
    // 5: the impulse, by the adjugate.
    PhysMatrix3d inverse;
    Vec4 p = zero;
    // Both tests protect divisions, by the determinant and by k[2][2] in SolveImpulse. If either
    // fails, p stays zero and the code below runs with a zero impulse.
    if (PhysMatrix3d::Invert(k, &inverse) && k.m[2][2] > 0.00001f)
        p = SolveImpulse(&frame->relativeVelocity, &k, mu, e, c, &inverse);
    // 6: its effect.
    const Vec4 pw = PhysContactFrame::ToWorld(frame, p);
    out->impulse = pw;
    // A chain member is changed at once and its fields in the result stay zero. A free body is
    // only described there, and only while active, so Resolve must still add the change.
    if (IsChainMember(first)) {
        ImpulseThroughChain(first, pw, leverA);
    } else if (first->dyn.state == kPhysActive) {
        out->velocityA = V::Scale(pw, 1.0f / massA);
        out->momentumA = V::Cross(leverA, pw);
    }
    if (IsChainMember(second)) {
        ImpulseThroughChain(second, V::Neg(pw), leverB);
    } else if (second != nullptr && second->dyn.state == kPhysActive) {
        out->velocityB = V::Scale(pw, -1.0f / massB);
        out->momentumB = V::Neg(V::Cross(leverB, pw));
    }
}

// ---- Resolve ----

int PhysContactSolver::Resolve(const PhysContact* contact, PhysBody* first, PhysBodyHead* secondHead,
                               const Vec4* normal, float depth, float mu, float e, float c, float vT) {
    PhysWorld* world = g_phys.world;
    // Null for a static side, although secondHead itself is still needed for its filter word,
    // listener and release check.
    PhysBody* second = DynamicSide(secondHead);
    // 1, 2: the frame and the relative velocity.
    Vec4 velocityA, angularA, velocityB, angularB;
    SideVelocities(first, &velocityA, &angularA);
    SideVelocities(second, &velocityB, &angularB);
    PhysContactFrame frame;
    PhysContactFrame::Build(normal, &frame, &velocityA, &angularA, &contact->leverA, &velocityB, &angularB,
                            &contact->leverB, vT);
    // 3: separating contacts are left alone.
    if (frame.separating) return kPhysNone;
    // 4, 5: the pair filter may veto or swap surfaces.
    frame.surfaceA = contact->surface[0];
    frame.surfaceB = contact->surface[1];
    frame.partA = contact->part[0];
    frame.partB = contact->part[1];
    int32_t answer = kPhysPairResolve;
    if (world->pairFilter != nullptr && (first->filterWord != 0 || secondHead->filterWord != 0))
        answer = world->pairFilter(first, secondHead, &frame);
    // The caller's mu, e and c hold unless the filter changed a surface. Then friction and
    // restitution are products and c is the mean: {0.8, 0.5, 1} with {0.5, 0.2, 0} gives mu = 0.4,
    // e = 0.1, c = 0.5.
    if ((frame.surfaceA != contact->surface[0] || frame.surfaceB != contact->surface[1]) &&
        world->surfaceCallback != nullptr) {
        float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        world->surfaceCallback(frame.surfaceA, a);
        world->surfaceCallback(frame.surfaceB, b);
        mu = a[0] * b[0];
        e = a[1] * b[1];
        c = (a[2] + b[2]) * 0.5f;
    }
    // A side the filter destroyed takes no further part.
    if (answer != kPhysPairResolve || PhysBody::IsReleased(first) || PhysBody::IsReleased(secondHead)) return kPhysNone;
    // 7: a driven body is immovable against a movable body and movable against an immovable one.
    const bool firstDriven = first->dyn.state == kPhysDriven;
    // The state is swapped only for the impulse and the sleep test. Disabled makes SideMasses
    // treat the body as far heavier than its partner; active lets it take an impulse from
    // something that cannot move. No return may be added before the state is put back below.
    if (firstDriven) {
        if (second == nullptr || IsImmovableState(second->dyn.state)) {
            first->dyn.state = kPhysActive;
        } else {
            first->dyn.state = kPhysDisabled;
            PhysBody::Wake(second);
        }
    }
    // If the first body is driven too, it is already disabled by now, so this side becomes the
    // active one of the two.
    const bool secondDriven = second != nullptr && second->dyn.state == kPhysDriven;
    if (secondDriven) {
        if (IsImmovableState(first->dyn.state)) {
            second->dyn.state = kPhysActive;
        } else {
            second->dyn.state = kPhysDisabled;
            PhysBody::Wake(first);
        }
    }
    // 8: the impulse.
    PhysImpulseResult result;
    ComputeImpulse(&frame, first, secondHead, mu, e, c, &result);
    // 9: the sleep test.
    PhysBroadphase* bp = world->broadphase;
    // Uses the relative velocity from before the impulse. Any faster contact discards the support
    // both bodies have gathered so far.
    if (V::Length(frame.relativeVelocity) >= vT) {
        PhysDynState::ResetSupport(&first->dyn);
        if (second != nullptr) PhysDynState::ResetSupport(&second->dyn);
    } else {
        struct Side {
            PhysBody* body;
            const Vec4* change;
            const Vec4* velocity;
            const Vec4* lever;
            PhysBody* other;
            bool pushedUp;
        };
        // The impulse acts on the first body as it is and on the second reversed, hence the
        // opposite signs for being pushed up along y.
        const Side sides[2] = {
            {first, &result.velocityA, &velocityA, &contact->leverA, second, result.impulse.y > 0.0f},
            {second, &result.velocityB, &velocityB, &contact->leverB, first, result.impulse.y < 0.0f}};
        for (const Side& side : sides) {
            PhysBody* body = side.body;
            if (body == nullptr || IsJointedLink(body) || body->dyn.state != kPhysActive) continue;
            // Negative when the impulse slows the body's horizontal motion: a change of -0.02
            // against a velocity of 0.05 gives -0.001. A chain member has no change in the result,
            // so -1 passes the test for it.
            const float h =
                IsChainMember(body) ? -1.0f : side.change->x * side.velocity->x + side.change->z * side.velocity->z;
            if (h < 0.0f && V::Length(*side.velocity) < vT && side.pushedUp) {
                PhysDynState::AddSupport(&body->dyn, side.lever, side.other != nullptr ? &side.other->dyn : nullptr);
                if (PhysBody::IsResting(body)) PhysBroadphase::DropDormantPairs(bp, body);
            }
        }
    }
    // 10, 11: free bodies take their changes.
    if (!IsChainMember(first) && first->dyn.state == kPhysActive) {
        first->dyn.velocity = V::Add(first->dyn.velocity, result.velocityA);
        first->dyn.angularMomentum = V::Add(first->dyn.angularMomentum, result.momentumA);
        PhysDynState::UpdateAngularVelocity(&first->dyn);
    }
    if (second != nullptr && !IsChainMember(second) && second->dyn.state == kPhysActive) {
        second->dyn.velocity = V::Add(second->dyn.velocity, result.velocityB);
        second->dyn.angularMomentum = V::Add(second->dyn.angularMomentum, result.momentumB);
        PhysDynState::UpdateAngularVelocity(&second->dyn);
    }
    // 12: driven bodies are driven again.
    if (firstDriven) first->dyn.state = kPhysDriven;
    if (secondDriven) second->dyn.state = kPhysDriven;
    // 13, 14: reported, then pushed apart.
    if (world->contactCallback != nullptr && (first->listener != nullptr || secondHead->listener != nullptr))
        world->contactCallback(first, secondHead, &frame, &result.impulse);
    // The callback may release a side, and a released body must not be moved. The contact still
    // counts as resolved.
    if (PhysBody::IsReleased(first) || PhysBody::IsReleased(secondHead)) return kPhysFound;
    Separate(normal, first, depth, secondHead);
    return kPhysFound;
}

// ---- Separation ----

void PhysContactSolver::Separate(const Vec4* normal, PhysBody* first, float depth, PhysBodyHead* secondHead) {
    PhysBody* second = DynamicSide(secondHead);
    Vec4 d = V::Scale(*normal, depth);
    const float length = V::Length(d);
    // Shortens the push but keeps its direction: a depth of 0.05 along a unit normal becomes 0.01,
    // and the remainder is left for later calls.
    if (length > kMaxSeparation) d = V::Scale(d, kMaxSeparation / length);
    const bool movableA = first->kind == kPhysKindDynamic && first->dyn.state == kPhysActive;
    const bool movableB = second != nullptr && second->dyn.state == kPhysActive;
    float massA = movableA ? first->dyn.mass : kImmovableMass;
    float massB = movableB ? second->dyn.mass : kImmovableMass;
    // Between two movable bodies, one in group 1 holds its ground and the other takes the whole
    // push. If both are in group 1, the first one holds.
    if (movableA && movableB) {
        if (first->group == 1)
            massA = kImmovableMass;
        else if (second->group == 1)
            massB = kImmovableMass;
    }
    const float total = massA + massB;
    // Two immovable sides add up to exactly twice the constant and stop here. The negated form
    // also stops on NaN.
    if (!(total < 2.0f * kImmovableMass)) return;
    // Each side moves in proportion to the other's mass. Masses 80 and 20 with a push of 0.01 move
    // the first by 0.002 and the second by 0.008 the opposite way. Against an immovable side the
    // lighter one takes practically all of it, and the other share falls under the threshold
    // below.
    const float shareA = massB / total;
    const float shareB = massA / total;
    if (shareA > 0.00001f) Move(first, V::Scale(d, shareA));
    if (shareB > 0.00001f && second != nullptr) Move(second, V::Scale(d, -shareB));
}
