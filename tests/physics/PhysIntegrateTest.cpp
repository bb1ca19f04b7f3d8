/*
 * Checks how bodies move through time: the integrator on bare dynamic states, the support test
 * that puts bodies to sleep, waking through partners, and queued radial impulses. The integrator
 * tests rebuild the expected orientation with small quaternion helpers and compare it with what
 * Integrate produces just on either side of the angles where the method changes. The fixture tests
 * go through a full world step, with gravity removed from bodies made by its helper so that only
 * the effect under test moves them. Expected values that depend on the old spin or momentum must
 * be computed before Integrate, which overwrites the state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PhysBody.h"
#include "physics/PhysVec.h"
#include "physics/kit/PhysKit.h"

namespace {

// A world step of this length runs as one sub-step, and one of twice this length as two, so
// expected values can be written as multiples of it.
constexpr float kIntegrateStep = 1.0f / 120.0f;

// A state with unit inertia, so that the angular velocity equals the momentum in any pose.
PhysDynState UnitState(const Quat& q = Quat::Identity()) {
    PhysDynState s;
    const Vec4 origin(0, 0, 0, 0), gravity(0, 0, 0, 0);
    PhysDynState::Init(&s, &origin, &q, &gravity);
    return s;
}

void SetSpin(PhysDynState* s, const Vec4& omega) {
    s->angularMomentum = omega;
    // Angular velocity and spin are derived from the momentum, so they must be refreshed after it
    // is written. The tests read spin straight afterwards to build their expected pose.
    PhysDynState::UpdateAngularVelocity(s);
}

// 0.5 (w, 0) q.
Quat SpinOf(const Vec4& w, const Quat& q) {
    // This is the time derivative of the orientation. The angular velocity stands on the left of
    // the product because it is given in world axes.
    Quat p;
    p.Multiply(Quat(w.x, w.y, w.z, 0), q);
    return Quat(p.Scale(0.5f));
}

// The sum is a plain Euler step and leaves unit length, which is why callers pass it through
// Normalised before comparing.
Quat Plus(const Quat& q, const Quat& k, float s) {
    return Quat(q.x + k.x * s, q.y + k.y * s, q.z + k.z * s, q.w + k.w * s);
}

Quat Normalised(const Quat& q) {
    Quat n;
    n.NormaliseTo(q);
    return n;
}

float Distance(const Quat& a, const Quat& b) {
    const float d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z) +
                              (a.w - b.w) * (a.w - b.w));
    // q and -q describe the same rotation, so the distance is also taken to the negated quaternion
    // and the smaller one counts. Comparing q with -q thus gives 0.
    const float e = std::sqrt((a.x + b.x) * (a.x + b.x) + (a.y + b.y) * (a.y + b.y) + (a.z + b.z) * (a.z + b.z) +
                              (a.w + b.w) * (a.w + b.w));
    return std::fmin(d, e);
}

class PhysIntegration : public testing::Test {
protected:
    // The recorded callback calls are static and outlive a test, so they are cleared before each
    // one; otherwise counts of contact calls would include earlier tests.
    PhysIntegration() { KitCallbacks::Reset(); }
    PhysBody* Body(int shape, float x, float y, float z) {
        PhysBody* b = KitCreateBody(w.world, shapes.Get(shape), Vec4(x, y, z, 0));
        const Vec4 none(0, 0, 0, 0);
        // Zero extra acceleration takes gravity away from this body. The free-fall test calls
        // KitCreateBody directly because it needs the default pull of 10.
        PhysBody::SetExtraAcceleration(b, &none);
        return b;
    }
    KitWorld w;
    KitShapes shapes;
};

}  // namespace

TEST_F(PhysIntegration, OneStepOfFreeFallAndOfUniformMotion) {
    PhysBody* falling = KitCreateBody(w.world, shapes.Get(2), Vec4(0, 10, 0, 0));
    PhysBody* gliding = Body(2, 10, 10, 0);
    const Vec4 v(3, 0, -2, 0);
    PhysBody::SetLinearVelocity(gliding, &v);
    PhysWorld::Step(w.world, kIntegrateStep);
    // The drop is half of 10 h², about 0.000347. An update that moved the body by its new velocity
    // alone would drop it twice as far, well outside the tolerance.
    EXPECT_FLOAT_EQ(falling->dyn.position.y, 10.0f - 5.0f * kIntegrateStep * kIntegrateStep);
    EXPECT_FLOAT_EQ(falling->dyn.velocity.y, -10.0f * kIntegrateStep);
    EXPECT_EQ(falling->dyn.position.x, 0.0f);
    EXPECT_FLOAT_EQ(gliding->dyn.position.x, 10.0f + 3.0f * kIntegrateStep);
    EXPECT_FLOAT_EQ(gliding->dyn.position.z, -2.0f * kIntegrateStep);
    EXPECT_EQ(gliding->dyn.position.y, 10.0f);
    // The matrix and the envelope follow.
    EXPECT_EQ(falling->matrix.m[3][1], falling->dyn.position.y);
    EXPECT_FLOAT_EQ(falling->boxMin.y, falling->dyn.position.y - 1.0f);
}

TEST(PhysIntegrator, FirstOrderBelowTheFirstThresholdMidpointBelowTheSecond) {
    const float h = kIntegrateStep;
    const Vec4 axis = PhysVec::Normalise(Vec4(1, 2, 2, 0));
    const Vec4 torque(0.5f, -1, 2, 0);
    const Quat start = KitQuat(Vec4(0, 0, 1, 0), 0.4f);
    // (|w| h)^2 just below and above 1/24, |w| h just below 1.277.
    const float below = std::sqrt(0.99f / 24.0f) / h;
    const float above = std::sqrt(1.01f / 24.0f) / h;
    const float midpointTop = 1.27f / h;
    {
        PhysDynState s = UnitState(start);
        SetSpin(&s, PhysVec::Scale(axis, below));
        s.torque = torque;
        // Below the first threshold one Euler step with the starting spin is expected; the torque
        // changes the momentum but does not reach the orientation until the next step.
        const Quat expected = Normalised(Plus(start, s.spin, h));
        const Vec4 momentum = PhysVec::Add(s.angularMomentum, PhysVec::Scale(torque, h));
        PhysDynState::Integrate(&s, h);
        EXPECT_LT(Distance(s.orientation, expected), 1e-6f);
        EXPECT_EQ(s.angularMomentum.x, momentum.x);
        EXPECT_EQ(s.angularMomentum.z, momentum.z);
    }
    for (float speed : {above, midpointTop}) {
        PhysDynState s = UnitState(start);
        const Vec4 omega = PhysVec::Scale(axis, speed);
        SetSpin(&s, omega);
        s.torque = torque;
        // Trial pose and momentum half a step on, their spin used for the whole step.
        const Quat half = Normalised(Plus(start, s.spin, h / 2.0f));
        const Vec4 halfMomentum = PhysVec::Add(omega, PhysVec::Scale(torque, h / 2.0f));
        const Quat expected = Normalised(Plus(start, SpinOf(halfMomentum, half), h));
        const Quat firstOrder = Normalised(Plus(start, s.spin, h));
        PhysDynState::Integrate(&s, h);
        EXPECT_LT(Distance(s.orientation, expected), 1e-6f) << speed;
        // The midpoint result must also lie clearly away from the first-order one; without this
        // check a wrong choice of method could pass unnoticed.
        EXPECT_GT(Distance(s.orientation, firstOrder), 1e-4f) << speed;
    }
}

TEST(PhysIntegrator, CashKarpAboveTheSecondThresholdWithItsMomentumWeights) {
    const float h = kIntegrateStep;
    const Vec4 axis = PhysVec::Normalise(Vec4(0, 1, 1, 0));
    const Quat start = KitQuat(Vec4(1, 0, 0, 0), 0.3f);
    // 1.29 radians per step lies just above the second threshold of about 1.277, whereas the 1.27
    // in the midpoint test lies just below it.
    const float speed = 1.29f / h;
    PhysDynState s = UnitState(start);
    SetSpin(&s, PhysVec::Scale(axis, speed));
    // The exact torque-free motion: a turn of |w| h about the axis.
    Quat exact;
    // Without torque and with unit inertia the axis and speed stay constant, so the exact pose is
    // a single rotation by 1.29 radians applied on top of the start.
    exact.Multiply(KitQuat(axis, speed * h), start);
    const Quat half = Normalised(Plus(start, s.spin, h / 2.0f));
    const Quat midpoint = Normalised(Plus(start, SpinOf(s.angularMomentum, half), h));
    PhysDynState::Integrate(&s, h);
    const float error = Distance(s.orientation, exact);
    EXPECT_LT(error, 5e-3f);
    // The error must be less than a tenth of what the midpoint method would give for the same
    // step, which shows that the higher-order method was used.
    EXPECT_LT(error * 10.0f, Distance(midpoint, exact));

    // A torque adds the sum of the four weights, taken as floats, times h.
    PhysDynState t = UnitState(start);
    SetSpin(&t, PhysVec::Scale(axis, speed));
    const Vec4 torque(3, 0, 0, 0);
    t.torque = torque;
    // The spin axis has no x part, so this starts at 0 and the added momentum of about 3 / 120 =
    // 0.025 is not rounded against a large value. That makes the exact comparison below possible.
    const float before = t.angularMomentum.x;
    PhysDynState::Integrate(&t, h);
    const float weights = 0.0978836f + 0.40257648f + 0.21043772f + 0.2891022f;
    EXPECT_EQ(t.angularMomentum.x, before + 3.0f * (weights * h));
}

TEST(PhysIntegrator, AZeroSpinKeepsTheOrientationAndADegenerateQuaternionBecomesTheIdentity) {
    const Quat q = KitQuat(Vec4(0, 1, 0, 0), 1.0f);
    PhysDynState s = UnitState(q);
    PhysDynState::Integrate(&s, kIntegrateStep);
    EXPECT_LT(Distance(s.orientation, q), 1e-7f);

    PhysDynState d = UnitState();
    d.orientation = Quat(0.0f, 0.0f, 0.0f, 0.001f);
    PhysDynState::Integrate(&d, kIntegrateStep);
    EXPECT_EQ(d.orientation.x, 0.0f);
    EXPECT_EQ(d.orientation.y, 0.0f);
    EXPECT_EQ(d.orientation.z, 0.0f);
    EXPECT_EQ(d.orientation.w, 1.0f);
    EXPECT_EQ(d.rotation.m[0][0], 1.0f);
}

TEST_F(PhysIntegration, ForceAndTorqueKeepActingInEverySubStep) {
    PhysBody* b = Body(2, 0, 10, 0);
    PhysBody::SetMass(b, 2.0f);
    b->dyn.force = Vec4(4, 0, 0, 0);
    const Vec4 torque(0, 0, 3, 0);
    PhysBody::SetTorque(b, &torque);
    PhysWorld::Step(w.world, 2.0f * kIntegrateStep);  // two sub-steps
    // A force of 4 on mass 2 accelerates by 2, giving 2 * 2 / 120 = 0.0333 after two sub-steps and
    // 0.05 after the third. The torque feeds the momentum directly, so the inertia of the shape
    // does not enter.
    EXPECT_FLOAT_EQ(b->dyn.velocity.x, 2.0f * (2.0f * kIntegrateStep));
    EXPECT_FLOAT_EQ(b->dyn.angularMomentum.z, 3.0f * (2.0f * kIntegrateStep));
    // Stepping does not clear force or torque; they act until the caller changes them, as the
    // further step below confirms.
    EXPECT_EQ(b->dyn.force.x, 4.0f);
    EXPECT_EQ(b->dyn.torque.z, 3.0f);
    PhysWorld::Step(w.world, kIntegrateStep);
    EXPECT_FLOAT_EQ(b->dyn.velocity.x, 2.0f * (3.0f * kIntegrateStep));
}

TEST(PhysSleepTest, SupportPointsThatSurroundTheCentreTryToSleep) {
    PhysDynState s = UnitState();
    PhysDynState partner = UnitState();
    partner.state = kPhysAsleep;
    // Contacts right below the centre and partners that are awake do not count.
    const Vec4 below(0.05f, -1, 0.05f, 0);
    PhysDynState::AddSupport(&s, &below, nullptr);
    EXPECT_EQ(s.supportCount, 0);
    PhysDynState active = UnitState();
    const Vec4 r1(1, -1, 0, 0);
    PhysDynState::AddSupport(&s, &r1, &active);
    EXPECT_EQ(s.supportCount, 0);
    // A driven body collects no support points, even from a contact that would count for an active
    // one.
    s.state = kPhysDriven;
    PhysDynState::AddSupport(&s, &r1, nullptr);
    EXPECT_EQ(s.supportCount, 0);
    s.state = kPhysActive;

    // The same lever now counts because the partner is asleep, and that partner is remembered. A
    // null partner counts as well, as the next contact shows.
    PhysDynState::AddSupport(&s, &r1, &partner);
    EXPECT_EQ(s.supportCount, 1);
    EXPECT_EQ(s.partners[0], &partner);
    const Vec4 r2(-0.5f, -1, 0.8f, 0);
    PhysDynState::AddSupport(&s, &r2, nullptr);
    ASSERT_EQ(s.supportCount, 2);
    // The horizontal perpendiculars, each turned toward the other point.
    EXPECT_EQ(s.support[0].z, 1.0f);
    EXPECT_FLOAT_EQ(s.support[1].x, 0.8f);
    EXPECT_FLOAT_EQ(s.support[1].z, 0.5f);
    // A third point on the far side of both half-planes: slow enough, so asleep.
    s.velocity = Vec4(0.3f, 0, 0, 0);
    // In x and z, r3 is (-0.5, -0.8). Its product with the first perpendicular (0, 1) is -0.8 and
    // with the second (0.8, 0.5) also -0.8, so it lies opposite both and the three points enclose
    // the centre. The speed of 0.3 is then low enough to sleep.
    const Vec4 r3(-0.5f, -1, -0.8f, 0);
    PhysDynState::AddSupport(&s, &r3, nullptr);
    EXPECT_EQ(s.state, kPhysAsleep);
    EXPECT_EQ(s.velocity.x, 0.0f);
    EXPECT_EQ(s.supportCount, 2);  // kept while asleep
}

TEST(PhysSleepTest, MissesPastFiftyResetTheTest) {
    PhysDynState s = UnitState();
    const Vec4 r(1, -1, 0, 0);
    PhysDynState::AddSupport(&s, &r, nullptr);
    for (int i = 1; i <= 51; ++i) {
        PhysDynState::AddSupport(&s, &r, nullptr);  // the same side again: a miss
        ASSERT_EQ(s.missCount, i);
        ASSERT_EQ(s.supportCount, 1);
    }
    // The limit is tested before the miss is counted: the counter may reach 51, and only the next
    // call, the 53rd in all, clears it together with the support point.
    PhysDynState::AddSupport(&s, &r, nullptr);  // the counter was 51
    EXPECT_EQ(s.supportCount, 0);
    EXPECT_EQ(s.missCount, 0);
}

TEST(PhysSleepTest, TrySleepThresholds) {
    struct Case {
        float speed, spin;
        bool sleeps;
    };
    // Both limits are inclusive: 0.5 for speed and 1.0 for spin. They are checked separately, so
    // 0.4 together with 0.9 still sleeps, while exceeding either one is enough to stay awake.
    const Case cases[] = {
        {0.5f, 0.0f, true}, {0.0f, 1.0f, true}, {0.4f, 0.9f, true}, {0.51f, 0.0f, false}, {0.0f, 1.01f, false}};
    for (const Case& c : cases) {
        PhysDynState s = UnitState();
        s.velocity = Vec4(c.speed, 0, 0, 0);
        SetSpin(&s, Vec4(0, c.spin, 0, 0));
        // Nonzero counts are set by hand so that the reset after a failed attempt can be told
        // apart from the initial state.
        s.supportCount = 2;
        s.missCount = 7;
        PhysDynState::TrySleep(&s);
        EXPECT_EQ(s.state == kPhysAsleep, c.sleeps) << c.speed << " " << c.spin;
        if (c.sleeps) {
            EXPECT_EQ(s.velocity.x, 0.0f);
            EXPECT_EQ(s.angularVelocity.y, 0.0f);
            EXPECT_EQ(s.supportCount, 2);
        } else {
            // A failed attempt halves both velocities, for example 0.51 to 0.255, and the support
            // points have to be collected again.
            EXPECT_EQ(s.velocity.x, c.speed * 0.5f);
            EXPECT_EQ(s.angularVelocity.y, c.spin * 0.5f);
            EXPECT_EQ(s.supportCount, 0);
            EXPECT_EQ(s.missCount, 0);
        }
    }
}

TEST_F(PhysIntegration, ASleeperWakesInTheNextPassAfterItsPartner) {
    PhysBody* base = Body(0, 0, 0, 0);
    PhysBody* resting = Body(0, 5, 0, 0);
    PhysBody* alone = Body(0, 10, 0, 0);
    for (PhysBody* b : {base, resting, alone}) PhysBody::PutToSleep(b);
    PhysDynState::AddSleepPartner(&resting->dyn, &base->dyn);
    PhysDynState::AddSleepPartner(&resting->dyn, &base->dyn);  // recorded once
    EXPECT_EQ(resting->dyn.partners[1], nullptr);
    // While base sleeps too, a step leaves resting asleep.
    PhysWorld::Step(w.world, kIntegrateStep);
    EXPECT_EQ(resting->dyn.state, kPhysAsleep);
    const Vec4 nudge(0, 0.1f, 0, 0);
    PhysBody::SetLinearVelocity(base, &nudge);
    // Setting base's velocity does not touch resting at once. Partners are looked at during a
    // step, so it wakes in the following one and drops its partner list, while alone, which has no
    // partner, sleeps on.
    EXPECT_EQ(resting->dyn.state, kPhysAsleep);
    PhysWorld::Step(w.world, kIntegrateStep);
    EXPECT_EQ(resting->dyn.state, kPhysActive);
    EXPECT_EQ(resting->dyn.partners[0], nullptr);
    EXPECT_EQ(alone->dyn.state, kPhysAsleep);
}

TEST_F(PhysIntegration, RadialImpulseFallsOffBeyondHalfTheRadiusAndStopsAtIt) {
    PhysWorld::SetContactCallback(w.world, &KitCallbacks::Contact);
    const Vec4 centre(0, 0, 0, 0);
    const float radius = 4.0f, strength = 2.0f;
    struct Case {
        float distance;
        float mass;
        float magnitude;
    };
    // The strength is full up to half the radius, here 2, then falls linearly to 0 at 4: distance
    // 3 gives 2 * (4 - 3) / 2 = 1 and 3.5 gives 0.5. The result is a change of velocity, so the
    // differing masses do not alter it.
    const Case cases[] = {{0.0f, 1.0f, 2.0f}, {1.0f, 1.0f, 2.0f}, {2.0f, 3.0f, 2.0f},
                          {3.0f, 1.0f, 1.0f}, {3.5f, 2.0f, 0.5f}, {4.5f, 1.0f, 0.0f}};
    std::vector<PhysBody*> bodies;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Spheres have no main axis, so no spin; each sits in its own direction.
        const float angle = 0.7f * static_cast<float>(i);
        PhysBody* b = Body(2, cases[i].distance * std::cos(angle), 0, cases[i].distance * std::sin(angle));
        PhysBody::SetMass(b, cases[i].mass);
        bodies.push_back(b);
    }
    PhysWorld::QueueRadialImpulse(w.world, &centre, radius, strength);
    PhysWorld::Step(w.world, kIntegrateStep);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const PhysBody* b = bodies[i];
        // The step has already moved the body with its new velocity, so that movement is taken
        // back to get the offset at the moment of the impulse.
        const Vec4 d = PhysVec::Sub(PhysVec::Sub(b->dyn.position, PhysVec::Scale(b->dyn.velocity, kIntegrateStep)), centre);
        // The push points away from a spot half a radius below the centre, which lifts bodies at
        // the centre's own height. At distance 3 the direction is 3 outward and 2 up, before
        // normalising.
        const Vec4 u = PhysVec::Normalise(Vec4(d.x, d.y + radius / 2.0f, d.z, 0));
        EXPECT_NEAR(PhysVec::Length(b->dyn.velocity), c.magnitude, 1e-5f) << "distance " << c.distance;
        if (c.magnitude > 0.0f) {
            EXPECT_NEAR(b->dyn.velocity.x, u.x * c.magnitude, 1e-5f);
            EXPECT_NEAR(b->dyn.velocity.y, u.y * c.magnitude, 1e-5f);
        }
    }
    // At the centre: straight up.
    EXPECT_EQ(bodies[0]->dyn.velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(bodies[0]->dyn.velocity.y, 2.0f);
    // The step uses the request up and puts -1 back in both fields, so the impulse acts once.
    EXPECT_EQ(w.world->bodyPool->radialRadius, -1.0f);
    EXPECT_EQ(w.world->bodyPool->radialStrength, -1.0f);
    // Each hit body was reported with a frame of identity rotations and the centre as levers;
    // bodies beyond the radius were not.
    ASSERT_EQ(KitCallbacks::ContactCalls().size(), std::size(cases) - 1);
    // Entry 1 is the body at distance 1 with mass 1, so its impulse equals its velocity. With no
    // second body, the relative velocity is simply its own.
    const KitCallbacks::ContactCall& call = KitCallbacks::ContactCalls()[1];
    EXPECT_EQ(call.second, nullptr);
    EXPECT_EQ(call.frame.reserved, 1);
    EXPECT_EQ(call.frame.contactToWorld[0].x, 1.0f);
    EXPECT_EQ(call.frame.worldToContact[2].z, 1.0f);
    EXPECT_EQ(call.frame.leverA.x, centre.x);
    EXPECT_EQ(call.frame.relativeVelocity.y, call.frame.velocityA.y);
    EXPECT_NEAR(call.impulse.y, call.frame.velocityA.y * 1.0f, 1e-6f);
}

TEST_F(PhysIntegration, RadialImpulseSkipsRestingStatesSpinsLongShapesAndNeedsARadius) {
    PhysBody* disabled = Body(2, 1, 0, 0);
    PhysBody* driven = Body(2, 0, 0, 1);
    PhysBody* frozen = Body(2, -1, 0, 0);
    PhysBody* box = Body(0, 0, 0, -1);  // a cube's main axis is its z row
    PhysBody::Disable(disabled);
    PhysBody::SetDriven(driven);
    PhysBody::Freeze(frozen);
    const Vec4 centre(0, 0, 0, 0);
    // A radius of 0 moves nothing, yet the request is still consumed, so it cannot linger into the
    // next step.
    PhysWorld::QueueRadialImpulse(w.world, &centre, 0.0f, 5.0f);
    PhysWorld::Step(w.world, kIntegrateStep);
    EXPECT_EQ(box->dyn.velocity.y, 0.0f);
    EXPECT_EQ(w.world->bodyPool->radialRadius, -1.0f);

    PhysWorld::QueueRadialImpulse(w.world, &centre, 4.0f, 2.0f);
    PhysWorld::Step(w.world, kIntegrateStep);
    for (PhysBody* b : {disabled, driven, frozen}) EXPECT_EQ(b->dyn.velocity.y, 0.0f);
    // u = (0, 2, -1) / |.|, axis turned toward u: (0, 0, -1), p = |u.z|; A = (u x axis) p S m.
    const Vec4 u = PhysVec::Normalise(Vec4(0, 2, -1, 0));
    // u.z is -1 / √5, so p is 0.447. With u.y = 0.894, strength 2 and mass 1, the momentum about x
    // is -0.894 * 0.447 * 2 = -0.8. The box is at distance 1, inside half the radius, so the
    // strength is not reduced.
    const float p = -u.z;
    EXPECT_NEAR(box->dyn.angularMomentum.x, -u.y * p * 2.0f, 1e-5f);
    EXPECT_NEAR(box->dyn.angularMomentum.y, 0.0f, 1e-6f);
}
