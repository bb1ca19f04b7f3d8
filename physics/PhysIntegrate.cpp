// Integration of the dynamic state, the support-based sleep test, the position push-out, the
// radial impulse and the integration pass of the world step.
#include "physics/PhysBody.h"
#include "physics/PhysChainPool.h"
#include "physics/PhysShape.h"
#include "physics/PhysVec.h"
#include "physics/PhysWorld.h"

using V = PhysVec;

namespace {

// Cash-Karp nodes' coupling coefficients (stages 2 to 6) and the four fifth-order weights that
// are not zero (stages 1, 3, 4 and 6).
constexpr float kCoupling[5][5] = {
    {1.0f / 5.0f, 0, 0, 0, 0},
    {3.0f / 40.0f, 9.0f / 40.0f, 0, 0, 0},
    {3.0f / 10.0f, -9.0f / 10.0f, 6.0f / 5.0f, 0, 0},
    {-11.0f / 54.0f, 5.0f / 2.0f, -70.0f / 27.0f, 35.0f / 27.0f, 0},
    {1631.0f / 55296.0f, 175.0f / 512.0f, 575.0f / 13824.0f, 44275.0f / 110592.0f, 253.0f / 4096.0f},
};
constexpr float kWeight1 = 0.0978836f;
constexpr float kWeight3 = 0.40257648f;
constexpr float kWeight4 = 0.21043772f;
constexpr float kWeight6 = 0.2891022f;

Quat AddScaled(const Quat& q, const Quat& k, float s) {
    return Quat(q.x + k.x * s, q.y + k.y * s, q.z + k.z * s, q.w + k.w * s);
}

Vec4 AddTorque(const Vec4& momentum, const Vec4& torque, float s) { return V::Add(momentum, V::Scale(torque, s)); }

// One Cash-Karp step of the orientation; answers the momentum's weight sum.
void CashKarp(PhysDynState* s, float h) {
    Quat k[6];
    k[0] = s->spin;
    // Each stage weighs the earlier slopes; the row sum is its time fraction, so the torque
    // reaches the same moment: at stage = 3, 3/10 - 9/10 + 6/5 = 3/5 of h.
    for (int stage = 1; stage < 6; ++stage) {
        Quat sum(0.0f, 0.0f, 0.0f, 0.0f);
        float node = 0.0f;
        for (int j = 0; j < stage; ++j) {
            sum = AddScaled(sum, k[j], kCoupling[stage - 1][j]);
            node += kCoupling[stage - 1][j] * h;
        }
        const Quat trial = AddScaled(s->orientation, sum, h);
        const Vec4 momentum = AddTorque(s->angularMomentum, s->torque, node);
        k[stage] = PhysDynState::SpinAt(&trial, &momentum, &s->inertia);
    }
    Quat sum(0.0f, 0.0f, 0.0f, 0.0f);
    sum = AddScaled(sum, k[0], kWeight1);
    sum = AddScaled(sum, k[2], kWeight3);
    sum = AddScaled(sum, k[3], kWeight4);
    sum = AddScaled(sum, k[5], kWeight6);
    s->orientation = AddScaled(s->orientation, sum, h);
    // The weights add up to 1, so the momentum gains torque times h, as in the cheaper branches of
    // Integrate.
    const float weights = kWeight1 + kWeight3 + kWeight4 + kWeight6;
    s->angularMomentum = AddTorque(s->angularMomentum, s->torque, weights * h);
}

bool IgnoresPointImpulses(int32_t state) {
    return state == kPhysDisabled || state == kPhysDriven || state == kPhysFrozen;
}

}  // namespace

// ---- Integration ----

Quat PhysDynState::SpinAt(const Quat* orientation, const Vec4* momentum, const Vec4* inertia) {
    // Trial quaternions drift off unit length, hence the normalised copy. Only three fields are
    // filled in: if the updates below come to read another, it must be set here too.
    PhysDynState scratch;
    scratch.orientation.NormaliseTo(*orientation);
    scratch.angularMomentum = V::V3(momentum->x, momentum->y, momentum->z);
    scratch.inertia = *inertia;
    UpdateRotation(&scratch);
    UpdateAngularVelocity(&scratch);
    return scratch.spin;
}

// Uses spin and angularVelocity as they stand at the start of the step; the two updates at the end
// renew them for the next one. Mass must not be zero.
void PhysDynState::Integrate(PhysDynState* s, float h) {
    const Vec4 a = V::Add(V::Scale(s->force, 1.0f / s->mass), s->acceleration);
    s->position = V::Add(s->position, V::Scale(V::Add(s->velocity, V::Scale(a, h / 2.0f)), h));
    s->velocity = V::Add(s->velocity, V::Scale(a, h));
    // Both tests limit angular speed times h: below about 0.204 one Euler step, below about 1.277
    // a midpoint step, otherwise Cash-Karp. With h = 1/60 that is a speed of about 12.2 and 76.6.
    // Without rotation t is infinite and Euler is taken.
    const float w2 = V::LengthSq(s->angularVelocity) * 0.0004f;
    const float t = 1.6666667e-05f / w2;
    if (h * h < t) {
        s->orientation = AddScaled(s->orientation, s->spin, h);
        s->angularMomentum = AddTorque(s->angularMomentum, s->torque, h);
    } else if (h * h * h < t / SqrtF(w2)) {
        const Quat q1 = AddScaled(s->orientation, s->spin, h / 2.0f);
        const Vec4 l1 = AddTorque(s->angularMomentum, s->torque, h / 2.0f);
        const Quat k = SpinAt(&q1, &l1, &s->inertia);
        s->orientation = AddScaled(s->orientation, k, h);
        s->angularMomentum = AddTorque(s->angularMomentum, s->torque, h);
    } else {
        CashKarp(s, h);
    }
    s->orientation.NormaliseTo(s->orientation);
    UpdateRotation(s);
    UpdateAngularVelocity(s);
}

// ---- Sleep test ----

void PhysDynState::ResetSupport(PhysDynState* s) {
    // A sleeping body keeps its partners, because WakeIfPartnerAwake needs them.
    if (s->state == kPhysAsleep) return;
    s->supportCount = 0;
    s->missCount = 0;
    s->partners[0] = s->partners[1] = s->partners[2] = nullptr;
}

void PhysDynState::AddSleepPartner(PhysDynState* s, PhysDynState* partner) {
    if (partner == nullptr || partner->state != kPhysAsleep) return;
    // Slots fill from the front, so an empty one proves the partner is not listed yet; with no
    // slot left it is dropped.
    for (PhysDynState*& slot : s->partners) {
        if (slot == partner) return;
        if (slot == nullptr) {
            slot = partner;
            return;
        }
    }
}

void PhysDynState::TrySleep(PhysDynState* s) {
    if (V::Length(s->velocity) <= 0.5f && V::Length(s->angularVelocity) <= 1.0f) {
        s->velocity = V::V3(0, 0, 0);
        s->angularMomentum = V::V3(0, 0, 0);
        UpdateAngularVelocity(s);
        s->state = kPhysAsleep;
        return;
    }
    // Too fast to sleep: halve the motion and collect supports afresh. A speed of 0.8 becomes 0.4,
    // under the limit for a later attempt.
    s->velocity = V::Scale(s->velocity, 0.5f);
    s->angularMomentum = V::Scale(s->angularMomentum, 0.5f);
    UpdateAngularVelocity(s);
    if (s->state != kPhysAsleep) {
        s->supportCount = 0;
        s->missCount = 0;
        s->partners[0] = s->partners[1] = s->partners[2] = nullptr;
    }
}

// Takes one contact per call and tries to sleep once three levers, seen from above, form a
// triangle around their common origin. supportCount tells how far this has come.
void PhysDynState::AddSupport(PhysDynState* s, const Vec4* lever, PhysDynState* partner) {
    if (s->state == kPhysDriven) return;
    if (partner != nullptr && partner->state != kPhysDisabled && partner->state != kPhysAsleep &&
        partner->state != kPhysWorldBody)
        return;
    const Vec4 r = V::V3(lever->x, lever->y, lever->z);
    if (r.x * r.x + r.z * r.z < 0.01f) return;
    const Vec4 first = s->support[0];
    const Vec4 second = s->support[1];
    const float alongFirst = first.x * r.x + first.z * r.z;
    if (s->supportCount == 0) {
        s->support[0] = r;
        s->supportCount = 1;
        AddSleepPartner(s, partner);
        return;
    }
    if (s->supportCount == 1 && alongFirst < 0.01f) {
        // From here the slots hold normals, not levers: a is square to the first lever on the
        // second one's side, b the reverse. Levers (1,0,0) and (-1,0,1) give a = (0,0,1) and b =
        // (1,0,1).
        Vec4 a = V::V3(first.z, 0.0f, -first.x);
        Vec4 b = V::V3(r.z, 0.0f, -r.x);
        if (V::Dot(a, r) < 0.0f) a = V::Neg(a);
        if (V::Dot(b, first) < 0.0f) b = V::Neg(b);
        s->support[0] = a;
        s->support[1] = b;
        s->supportCount = 2;
        AddSleepPartner(s, partner);
        return;
    }
    // alongFirst is now measured along normal a. A lever not in front of either normal lies
    // opposite the first two and closes the triangle: (0,0,-1) gives -1 and -1 and passes, (0,0,1)
    // gives 1 and misses.
    if (s->supportCount == 2 && alongFirst < 0.01f && second.x * r.x + second.z * r.z < 0.01f) {
        TrySleep(s);
        AddSleepPartner(s, partner);
        return;
    }
    // The 52nd miss since the last reset drops the supports, so that an unlucky first lever cannot
    // block sleep for good.
    const int32_t misses = s->missCount;
    s->missCount = misses + 1;
    if (misses > 50) ResetSupport(s);
}

// A partner in any state but asleep, even disabled, wakes the body. Listed partners must stay
// valid memory.
void PhysDynState::WakeIfPartnerAwake(PhysDynState* s) {
    for (PhysDynState* partner : s->partners)
        if (partner != nullptr && partner->state != kPhysAsleep && s->state == kPhysAsleep) Wake(s);
}

void PhysDynState::PushOut(PhysDynState* s, const Vec4* d) {
    s->position = V::Add(s->position, *d);
    if (!(d->y > 0.0f)) return;
    const float vy = s->velocity.y;
    // Lifting is paid for with vertical speed. With vy = -3, a lift of 0.25 leaves 9 - 5 = 4, so
    // vy = -2; a lift of 0.5 leaves -1, so vy becomes 0 and the angular momentum loses 1 percent.
    const float t = vy * vy - 20.0f * d->y;
    if (t > 0.0f) {
        s->velocity.y = vy > 0.0f ? SqrtF(t) : -SqrtF(t);
        return;
    }
    s->velocity.y = 0.0f;
    s->angularMomentum = V::Scale(s->angularMomentum, 0.99f);
    UpdateAngularVelocity(s);
}

// ---- Radial impulse ----

void PhysBody::ApplyRadialImpulse(PhysDynState* s, PhysBody* body, const Vec4* centre, float radius, float strength) {
    if (strength == 0.0f || IgnoresPointImpulses(s->state)) return;
    const Vec4 d = V::Sub(s->position, *centre);
    const float distance = V::Length(d);
    // The added half radius tilts the push upward, so a body level with the centre is also lifted.
    const Vec4 u = V::Normalise(V::V3(d.x, d.y + radius / 2.0f, d.z));
    if (distance > radius) return;
    // Full strength up to half the radius, then linear down to 0 at the rim: radius 10, strength 4
    // and distance 7.5 give 2 * 4 * 2.5 / 10 = 2.
    const float magnitude = distance <= radius / 2.0f ? strength : 2.0f * strength * (radius - distance) / radius;
    const Vec4 j = V::Scale(u, magnitude * s->mass);
    Vec4 a = V::V3(0, 0, 0);
    Vec4 axis;
    if (body->shape != nullptr && PhysShape::GetMainAxis(body->shape, &axis)) {
        axis = Mat34::Transform(s->rotation, axis);
        float p = V::Dot(axis, u);
        if (p < 0.0f) {
            axis = V::Neg(axis);
            p = -p;
        }
        // Tends to swing the main axis square to the push; zero when it is parallel or already
        // square, largest at 45 degrees.
        a = V::Scale(V::Cross(u, axis), p * strength * s->mass);
    }
    ApplyImpulse(body, &j, &a);
    PhysWorld* world = g_phys.world;
    if (world == nullptr || world->contactCallback == nullptr) return;
    PhysContactFrame frame{};
    for (int i = 0; i < 3; ++i) {
        const Vec4 axisI = V::V3(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
        frame.worldToContact[i] = axisI;
        frame.contactToWorld[i] = axisI;
    }
    GetLinearVelocity(body, &frame.velocityA);
    GetAngularVelocity(body, &frame.angularVelocityA);
    frame.leverA = frame.leverB = V::V3(centre->x, centre->y, centre->z);
    frame.velocityB = frame.angularVelocityB = V::V3(0, 0, 0);
    frame.relativeVelocity = frame.velocityA;
    frame.separating = frame.slow = 0;
    frame.reserved = 1;
    // The frame and j are locals, so the callback must copy what it wants to keep.
    world->contactCallback(body, nullptr, &frame, &j);
}

// ---- Integration pass ----

void PhysBodyPool::IntegrateAll(PhysBodyPool* pool, PhysChainPool* chains, float h) {
    // Chains step first; the body loop below then only rebuilds the matrices and bounds of their
    // bodies.
    for (int32_t i = 0; i < chains->chainList.liveCount; ++i)
        PhysChain::Step(static_cast<PhysChain*>(PhysRecordList::Live(&chains->chainList, i)), h);
    if (pool->radialRadius > 0.0f) {
        const Vec4 centre = pool->radialCentre;
        // The walk's position is not held in this function, so nothing called from the loop, the
        // contact callback included, may start another walk over this pool.
        for (PhysBody* body = FirstLive(pool); body != nullptr; body = NextLive(pool))
            if (!PhysBody::IsReleased(body))
                PhysBody::ApplyRadialImpulse(&body->dyn, body, &centre, pool->radialRadius, pool->radialStrength);
    }
    for (PhysBody* body = FirstLive(pool); body != nullptr; body = NextLive(pool)) {
        if (PhysBody::IsReleased(body)) continue;
        PhysDynState& s = body->dyn;
        const bool moved = body->kind == kPhysKindDynamic && body->link != nullptr && body->link->chain != nullptr;
        if (!moved) {
            if (s.state == kPhysDisabled || s.state == kPhysFrozen) continue;
            // A body woken here is first integrated in the next pass.
            if (s.state == kPhysAsleep) {
                PhysDynState::WakeIfPartnerAwake(&s);
                continue;
            }
            PhysDynState::Integrate(&s, h);
        }
        PhysBody::RebuildMatrix(body);
        PhysBody::RebuildBounds(body);
    }
    // A radial request lasts one pass: the test above needs a radius over 0.
    pool->radialRadius = -1.0f;
    pool->radialStrength = -1.0f;
}
