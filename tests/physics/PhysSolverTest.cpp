/*
 * Builds contacts by hand between unit spheres, a static box and the world body, resolves them one
 * at a time, and checks the resulting impulses, velocities, positions, states and sleep-test data.
 * No world step or collision detection runs, so a test decides which two bodies meet and several
 * bodies may share one spot. The fixture installs a surface lookup, a pair filter and a contact
 * recorder; the last two keep their calls in shared static lists, which have to be reset before a
 * test reads entry 0 of a fresh resolve. In these tests a resolve answers 5 when the contact was
 * handled and reported, and 6 when it was dropped. An impulse calculator in doubles gives the
 * expected values for the off-centre case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PhysSolver.h"
#include "physics/PhysVec.h"
#include "physics/PhysicsWorldSetup.h"
#include "physics/kit/PhysKit.h"

using V = PhysVec;

namespace {

// Surface ids the set-up service does not list: (0.77, 0.5, 1.0) each, so mu = 0.5929, e = 0.25
// and c = 1 for the pair.
constexpr int32_t kPlainSurface = 200;

class PhysSolver : public testing::Test {
protected:
    // The recorder is static and outlives a fixture, so it is cleared first; otherwise calls
    // recorded by an earlier test would still be in the lists.
    PhysSolver() {
        KitCallbacks::Reset();
        PhysWorld::SetSurfaceCallback(w.world, &PhysicsWorldSetup::SurfaceResponse);
        PhysWorld::SetContactCallback(w.world, &KitCallbacks::Contact);
        PhysWorld::SetPairFilter(w.world, &KitCallbacks::PairFilter);
    }
    PhysBody* Sphere(float x, float y, float z, const Vec4& velocity) {
        PhysBody* b = KitCreateBody(w.world, shapes.Get(2), Vec4(x, y, z, 0));
        PhysBody::SetLinearVelocity(b, &velocity);
        PhysBody::SetListener(b, b);
        return b;
    }
    // A contact at the point with the normal from the second side to the first.
    static PhysContact Contact(const Vec4& point, const Vec4& firstPosition, const Vec4& secondPosition,
                               const Vec4& normal, float depth) {
        // The positions passed in must match where the bodies really are, because the levers are
        // taken from them and not from the bodies. The surface ids have to be set before the
        // lookup, which turns them into the coefficients Resolve uses.
        PhysContact c{};
        c.leverA = V::Sub(point, firstPosition);
        c.leverB = V::Sub(point, secondPosition);
        c.normal = normal;
        c.depth = depth;
        c.valid = 1;
        c.surface[0] = c.surface[1] = kPlainSurface;
        PhysContact::LookUpSurfaces(&c, &PhysicsWorldSetup::SurfaceResponse);
        return c;
    }
    // Two unit spheres 1.8 apart on x, the first on the left.
    int HeadOn(PhysBody* a, PhysBodyHead* b) {
        // Depth is the sum of the radii less the distance, 2 - 1.8 = 0.2. The levers depend only
        // on the offsets between centres and point, so this contact also fits a pair moved
        // together to another height.
        const PhysContact c =
            Contact(Vec4(0, 0, 0, 0), Vec4(-0.9f, 0, 0, 0), Vec4(0.9f, 0, 0, 0), Vec4(-1, 0, 0, 0), 0.2f);
        return PhysContact::Resolve(&c, a, b);
    }
    // A sphere at (0, 1, 0) on a static unit box at (0, -1, 0).
    int OnStaticBox(PhysBody* a) {
        // The box reaches from y = -2 to 0 and the sphere from 0 to 2, so they meet at the origin.
        // The small depth of 0.001 keeps the push apart from disturbing the impulse checks.
        floor = KitStaticOwner(shapes.Get(0), KitPlace(0, -1, 0));
        const PhysContact c = Contact(Vec4(0, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, -1, 0, 0), Vec4(0, 1, 0, 0), 0.001f);
        return PhysContact::Resolve(&c, a, &floor);
    }

    KitWorld w;
    KitShapes shapes;
    // Rewritten for each contact with the static box; it is a member so that the pointer handed to
    // Resolve stays valid for the whole test.
    PhysBodyHead floor{};
};

// Length of the part across the normal, valid only for contacts whose normal is the y axis.
float Tangential(const Vec4& p) { return std::sqrt(p.x * p.x + p.z * p.z); }

}  // namespace

TEST(PhysContactFrameTest, BasisIsRightHandedAndTiesKeepTheEarlierAxis) {
    // The normals cover a dominant y, a negative z, a tie between x and y, a mixed-sign vector and
    // a dominant x. All have unit length, which the checks on the basis rely on.
    const Vec4 normals[] = {Vec4(0, 1, 0, 0), Vec4(0, 0, -1, 0), Vec4(0.6f, 0.6f, 0.52915f, 0),
                            Vec4(-0.48f, 0.6f, 0.64f, 0), Vec4(1, 0, 0, 0)};
    for (const Vec4& n : normals) {
        PhysContactFrame f{};
        PhysContactFrame::MakeBasis(&n, &f);
        const Vec4 t1 = f.contactToWorld[0], t2 = f.contactToWorld[1];
        EXPECT_NEAR(V::Length(t1), 1.0f, 1e-6f);
        EXPECT_NEAR(V::Dot(t1, n), 0.0f, 1e-6f);
        EXPECT_NEAR(V::Dot(t2, t1), 0.0f, 1e-6f);
        // t1 x t2 must give +n; a left-handed basis would pass the length and perpendicularity
        // checks above but give -1 here.
        const Vec4 c = V::Cross(t1, t2);
        EXPECT_NEAR(V::Dot(c, n), 1.0f, 1e-5f);
        // The world-to-contact rows are the columns of the contact-to-world rows.
        EXPECT_EQ(f.worldToContact[1].x, t1.y);
        EXPECT_EQ(f.worldToContact[2].y, t2.z);
    }
    // Up: t1 has 1 in x and z.
    PhysContactFrame up{};
    const Vec4 n(0, 1, 0, 0);
    PhysContactFrame::MakeBasis(&n, &up);
    EXPECT_FLOAT_EQ(up.contactToWorld[0].x, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(up.contactToWorld[0].z, std::sqrt(0.5f));
    // x and y tie: x is kept, so t1 has 1 in y and z.
    PhysContactFrame tie{};
    PhysContactFrame::MakeBasis(&normals[2], &tie);
    // With x kept, t1 is (a, 1, 1) before scaling, and t1.n = 0 gives a = -(0.6 + 0.52915) / 0.6,
    // about -1.88. Had y been kept, x would equal z and be positive, so these two checks tell the
    // choices apart.
    EXPECT_FLOAT_EQ(tie.contactToWorld[0].y, tie.contactToWorld[0].z);
    EXPECT_LT(tie.contactToWorld[0].x, 0.0f);
}

TEST_F(PhysSolver, ASeparatingContactGetsNoImpulseAndNoCallback) {
    PhysBody* a = Sphere(-0.9f, 0, 0, Vec4(-1, 0, 0, 0));
    PhysBody* b = Sphere(0.9f, 0, 0, Vec4(1, 0, 0, 0));
    // The filter word makes the pair filter take part, as the surface swap test shows, so an empty
    // call list here proves that the separation check comes before the filter.
    PhysBody::SetFilterWord(a, 1);
    EXPECT_EQ(HeadOn(a, b), 6);
    EXPECT_TRUE(KitCallbacks::PairCalls().empty());
    EXPECT_TRUE(KitCallbacks::ContactCalls().empty());
    EXPECT_EQ(a->dyn.velocity.x, -1.0f);
    EXPECT_EQ(b->dyn.velocity.x, 1.0f);
    // Still overlapping, but not pushed apart.
    EXPECT_EQ(a->dyn.position.x, -0.9f);
    EXPECT_EQ(b->dyn.position.x, 0.9f);
}

// The approach speed is 2 and two bodies of mass 1 give 1 + 1 = 2 of velocity change per unit
// impulse, so stopping takes 1. Restitution 0.25 raises it to 1.25, which turns a's velocity from
// 1 to 1 - 1.25 = -0.25.
TEST_F(PhysSolver, HeadOnRestitutionLeavesAQuarterOfTheApproachSpeed) {
    PhysBody* a = Sphere(-0.9f, 0, 0, Vec4(1, 0, 0, 0));
    PhysBody* b = Sphere(0.9f, 0, 0, Vec4(-1, 0, 0, 0));
    EXPECT_EQ(HeadOn(a, b), 5);
    EXPECT_FLOAT_EQ(a->dyn.velocity.x, -0.25f);
    EXPECT_FLOAT_EQ(b->dyn.velocity.x, 0.25f);
    EXPECT_NEAR(a->dyn.angularVelocity.z, 0.0f, 1e-6f);
    ASSERT_EQ(KitCallbacks::ContactCalls().size(), 1u);
    const KitCallbacks::ContactCall& call = KitCallbacks::ContactCalls()[0];
    EXPECT_EQ(call.first, a);
    EXPECT_EQ(call.second, b);
    EXPECT_FLOAT_EQ(call.impulse.x, -1.25f);
    EXPECT_EQ(call.frame.slow, 0);
    // The normal is the third axis of the contact frame, so z holds the normal speed; negative
    // means approaching.
    EXPECT_FLOAT_EQ(call.frame.relativeVelocity.z, -2.0f);
    // Depth 0.2 pushes them apart by the most, 0.01, half each.
    EXPECT_FLOAT_EQ(a->dyn.position.x, -0.905f);
    EXPECT_FLOAT_EQ(b->dyn.position.x, 0.905f);
}

TEST_F(PhysSolver, FrictionClipsOntoTheConeAndSticksInsideIt) {
    // The normal impulse is 1.25 * 1, so the cone allows 0.5929 * 1.25 = 0.741 along the surface.
    // Stopping the slide at speed 5 would take 5 / (1 + 1) = 2.5 with mass and inertia 1, so
    // friction is clipped.
    PhysBody* sliding = Sphere(0, 1, 0, Vec4(5, -1, 0, 0));
    EXPECT_EQ(OnStaticBox(sliding), 5);
    ASSERT_EQ(KitCallbacks::ContactCalls().size(), 1u);
    const Vec4 p = KitCallbacks::ContactCalls()[0].impulse;
    EXPECT_GT(p.y, 0.0f);
    EXPECT_LT(p.x, 0.0f);
    EXPECT_NEAR(Tangential(p), 0.5929f * p.y, 1e-5f);

    // At speed 0.1 the stopping impulse is only 0.05, well inside the cone, so the whole of it is
    // applied.
    PhysBody* sticking = Sphere(0, 1, 0, Vec4(0.1f, -1, 0, 0));
    KitCallbacks::Reset();
    EXPECT_EQ(OnStaticBox(sticking), 5);
    const Vec4 q = KitCallbacks::ContactCalls()[0].impulse;
    EXPECT_LT(Tangential(q), 0.5929f * q.y);
    // The contact point no longer slides.
    const Vec4 r(0, -1, 0, 0);
    // Velocity of the contact point is v + w x r. The centre may still move and the sphere may
    // roll; sticking only means that these two cancel at the point.
    const Vec4 pointVelocity = V::Add(sticking->dyn.velocity, V::Cross(sticking->dyn.angularVelocity, r));
    EXPECT_NEAR(pointVelocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(pointVelocity.z, 0.0f, 1e-5f);
}

namespace {

// The impulse of one contact computed from its definition, in world axes and doubles: K of a
// free body at lever r against a static side, the frictionless and the sticking impulse, the
// response c between them, clipped to the cone along the line from (1 + e) P0 toward S.
struct Expected {
    double p[3];
};
// Expects a unit normal, an approaching contact and a body whose inertia axes match the world
// axes, as the inverse inertia is applied per world axis. It reads the body's present velocities,
// so it must run before the contact is resolved.
Expected ContactImpulse(const PhysBody* b, const double r[3], const double n[3], double mu, double e, double c) {
    const double m = b->dyn.mass;
    const double inv[3] = {1.0 / b->dyn.inertia.x, 1.0 / b->dyn.inertia.y, 1.0 / b->dyn.inertia.z};
    // Added to K's diagonal below: for mass 1 it turns 1 into 1.000001, far less than the
    // tolerance of the comparison.
    const double eps = 1.0 / (m * 1e6);
    auto cross = [](const double a[3], const double v[3], double out[3]) {
        out[0] = a[1] * v[2] - a[2] * v[1];
        out[1] = a[2] * v[0] - a[0] * v[2];
        out[2] = a[0] * v[1] - a[1] * v[0];
    };
    // Column j of K: the point's velocity change for a unit impulse along axis j.
    double k[3][3];
    // For example, with r = (0, -1, 0) and a unit impulse along x, the turn is (0, 0, 1), the spin
    // (0, 0, 1/I) and spin x r is (1/I, 0, 0), so K's xx entry is 1/m + 1/I.
    for (int j = 0; j < 3; ++j) {
        double unit[3] = {0, 0, 0}, turn[3], spin[3], at[3];
        unit[j] = 1;
        cross(r, unit, turn);
        for (int i = 0; i < 3; ++i) spin[i] = inv[i] * turn[i];
        cross(spin, r, at);
        for (int i = 0; i < 3; ++i) k[i][j] = unit[i] / m + at[i] + unit[i] * eps;
    }
    // u = v + w x r. The other side is static, so this is also the relative velocity at the
    // contact.
    const double u[3] = {b->dyn.velocity.x + b->dyn.angularVelocity.y * r[2] - b->dyn.angularVelocity.z * r[1],
                         b->dyn.velocity.y + b->dyn.angularVelocity.z * r[0] - b->dyn.angularVelocity.x * r[2],
                         b->dyn.velocity.z + b->dyn.angularVelocity.x * r[1] - b->dyn.angularVelocity.y * r[0]};
    auto dot = [](const double a[3], const double v[3]) { return a[0] * v[0] + a[1] * v[1] + a[2] * v[2]; };
    double kn[3];
    for (int i = 0; i < 3; ++i) kn[i] = dot(k[i], n);
    // P0 stops the normal motion and nothing else; the minus sign makes it positive for an
    // approaching contact, where u.n is negative.
    const double p0n = -dot(u, n) / dot(n, kn);
    // S = -K^-1 u by Cramer's rule.
    const double det = k[0][0] * (k[1][1] * k[2][2] - k[1][2] * k[2][1]) -
                       k[0][1] * (k[1][0] * k[2][2] - k[1][2] * k[2][0]) +
                       k[0][2] * (k[1][0] * k[2][1] - k[1][1] * k[2][0]);
    double sv[3];
    // Component col of S is the determinant of K with that column replaced by -u, divided by det.
    for (int col = 0; col < 3; ++col) {
        double a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) a[i][j] = j == col ? -u[i] : k[i][j];
        sv[col] = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) /
                  det;
    }
    double d[3], p[3];
    // d leads from the frictionless impulse P0 to the sticking one S. With e = 0 and c = 1 the sum
    // is exactly S; a smaller c leaves part of the tangential motion.
    for (int i = 0; i < 3; ++i) {
        d[i] = sv[i] - p0n * n[i];
        p[i] = (1 + e) * p0n * n[i] + c * d[i];
    }
    auto tangential = [&](const double v[3]) {
        const double vn = dot(v, n);
        double t[3];
        for (int i = 0; i < 3; ++i) t[i] = v[i] - vn * n[i];
        return std::sqrt(dot(t, t));
    };
    if (mu * dot(p, n) < tangential(p)) {
        // The clipped impulse is (1 + e) P0 n + s d. P0 has no tangential part, so d's tangential
        // length is that of S, here T. Setting s T = mu ((1 + e) P0 + s (S.n - P0)) and solving
        // for s gives mu (1 + e) P0 / (T - mu (S.n - P0)), whose divisor is j.
        const double j = tangential(sv) - mu * (dot(sv, n) - p0n);
        const double scale = mu * (1 + e) * p0n / j;
        for (int i = 0; i < 3; ++i) p[i] = (1 + e) * p0n * n[i] + scale * d[i];
    }
    return Expected{{p[0], p[1], p[2]}};
}

}  // namespace

// One contact between surface 17 (friction 0.84, restitution 0.55, response 0.8) and a plain
// surface: mu and e are products, c the mean of the responses; a point off the centre line
// couples the normal and the tangential response, so a slide is clipped along the line to
// the cone, not radially.
TEST_F(PhysSolver, OneContactOnSurface17AgainstItsIndependentImpulse) {
    // This gives mu = 0.6468, e = 0.275 and c = 0.9.
    const double mu = 0.84 * 0.77, e = 0.55 * 0.5, c = (0.8 + 1.0) / 2;
    const struct {
        const char* what;
        Vec4 velocity;
        bool sliding;
    } cases[] = {{"sticking", Vec4(0.2f, -1, 0.1f, 0), false}, {"sliding", Vec4(4, -1, 1.5f, 0), true}};
    for (const auto& k : cases) {
        PhysBody* a = Sphere(0, 1, 0, k.velocity);
        // At the lever below, the spin adds (-0.18, -0.14, -0.27) to the point's velocity. The
        // sticking case thus meets the floor at (0.02, -1.14, -0.17) and the sliding case at
        // (3.82, -1.14, 1.23).
        const Vec4 spin(0.3f, 0, -0.2f, 0);
        PhysBody::SetAngularVelocity(a, &spin);
        floor = KitStaticOwner(shapes.Get(0), KitPlace(0, -1, 0));
        PhysContact contact{};
        // Both levers lead to the same point, (0.4, 0.1, 0.2), from the sphere at y = 1 and from
        // the box at y = -1.
        contact.leverA = Vec4(0.4f, -0.9f, 0.2f, 0);
        contact.leverB = Vec4(0.4f, 1.1f, 0.2f, 0);
        contact.normal = Vec4(0, 1, 0, 0);
        contact.depth = 0.001f;
        contact.valid = 1;
        contact.surface[0] = 17;
        contact.surface[1] = kPlainSurface;
        PhysContact::LookUpSurfaces(&contact, &PhysicsWorldSetup::SurfaceResponse);
        const double r[3] = {0.4, -0.9, 0.2}, n[3] = {0, 1, 0};
        // Taken before Resolve, which changes the velocities this reads.
        const Expected want = ContactImpulse(a, r, n, mu, e, c);
        KitCallbacks::Reset();
        ASSERT_EQ(PhysContact::Resolve(&contact, a, &floor), 5) << k.what;
        ASSERT_EQ(KitCallbacks::ContactCalls().size(), 1u) << k.what;
        const Vec4 p = KitCallbacks::ContactCalls()[0].impulse;
        const float got[3] = {p.x, p.y, p.z};
        // The tolerance has a fixed part and one that grows with the value, since the solver works
        // in floats and the reference in doubles.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want.p[i], 2e-4 * (1 + std::fabs(want.p[i]))) << k.what << i;
        const float tangential = std::sqrt(p.x * p.x + p.z * p.z);
        if (k.sliding)
            EXPECT_NEAR(tangential, mu * p.y, 1e-4) << k.what;
        else
            EXPECT_LT(tangential, mu * p.y) << k.what;
        PhysWorld::DestroyBody(a);
    }
}

TEST_F(PhysSolver, ASurfaceSwappedByThePairFilterChangesTheCoefficients) {
    PhysBody* a = Sphere(0, 1, 0, Vec4(3, -1, 0, 0));
    PhysBody::SetFilterWord(a, 1);
    KitCallbacks::SetSurfaceSwap(19, 19);  // friction 0, restitution 0, tangential 0
    EXPECT_EQ(OnStaticBox(a), 5);
    ASSERT_EQ(KitCallbacks::PairCalls().size(), 1u);
    EXPECT_TRUE(KitCallbacks::PairCalls()[0].hadFrame);
    // The filter is shown the contact's own surface; the swapped ids take effect after its call,
    // so the coefficients must be looked up again for the impulse.
    EXPECT_EQ(KitCallbacks::PairCalls()[0].surfaceA, kPlainSurface);
    const Vec4 p = KitCallbacks::ContactCalls()[0].impulse;
    EXPECT_EQ(Tangential(p), 0.0f);
    EXPECT_FLOAT_EQ(a->dyn.velocity.x, 3.0f);
    EXPECT_NEAR(a->dyn.velocity.y, 0.0f, 1e-5f);  // no restitution

    // The filter may also veto: nothing happens at all.
    PhysBody* b = Sphere(0, 1, 0, Vec4(3, -1, 0, 0));
    PhysBody::SetFilterWord(b, 1);
    KitCallbacks::Reset();
    KitCallbacks::SetPairAnswer(9);
    // A veto answers 6 like a separating contact, and it also skips the push apart: the position
    // stays exactly 1.
    EXPECT_EQ(OnStaticBox(b), 6);
    EXPECT_TRUE(KitCallbacks::ContactCalls().empty());
    EXPECT_EQ(b->dyn.velocity.y, -1.0f);
    EXPECT_EQ(b->dyn.position.y, 1.0f);
}

// Against a free body the driver counts as immovable, so only the free one gives way: the impulse
// is 1.25 * 2 / 1 = 2.5, all of it gained by the free body. Against a disabled body the roles
// turn: the driver takes the same 2.5 and goes from 2 to -0.5.
TEST_F(PhysSolver, DrivenBodiesActImmovableAgainstMovableOnesAndRespondToImmovableOnes) {
    PhysBody* driver = Sphere(-0.9f, 0, 0, Vec4(2, 0, 0, 0));
    PhysBody* free = Sphere(0.9f, 0, 0, Vec4(0, 0, 0, 0));
    PhysBody::SetDriven(driver);
    EXPECT_EQ(HeadOn(driver, free), 5);
    EXPECT_EQ(driver->dyn.velocity.x, 2.0f);
    EXPECT_EQ(driver->dyn.state, kPhysDriven);
    EXPECT_NEAR(free->dyn.velocity.x, 2.5f, 1e-5f);
    // The free body was moved apart by the whole push, the driven one not at all.
    EXPECT_EQ(driver->dyn.position.x, -0.9f);

    PhysBody* driver2 = Sphere(-0.9f, 10, 0, Vec4(2, 0, 0, 0));
    PhysBody* wall = Sphere(0.9f, 10, 0, Vec4(0, 0, 0, 0));
    PhysBody::SetDriven(driver2);
    PhysBody::Disable(wall);
    EXPECT_EQ(HeadOn(driver2, wall), 5);
    EXPECT_NEAR(driver2->dyn.velocity.x, -0.5f, 1e-5f);
    EXPECT_EQ(driver2->dyn.state, kPhysDriven);
    EXPECT_EQ(wall->dyn.velocity.x, 0.0f);
    EXPECT_EQ(wall->dyn.state, kPhysDisabled);

    // A resting first body against a static side gets no impulse, but is still reported.
    PhysBody* asleep = Sphere(0, 1, 0, Vec4(0, -1, 0, 0));
    PhysBody::Disable(asleep);
    // Written straight into the state after Disable, so the contact surely approaches at speed 1
    // while the body stays disabled; a separating contact would be dropped without a report.
    asleep->dyn.velocity = Vec4(0, -1, 0, 0);
    KitCallbacks::Reset();
    EXPECT_EQ(OnStaticBox(asleep), 5);
    ASSERT_EQ(KitCallbacks::ContactCalls().size(), 1u);
    EXPECT_EQ(KitCallbacks::ContactCalls()[0].impulse.y, 0.0f);
}

TEST_F(PhysSolver, SeparationIsCappedAndSharedByMass) {
    struct Case {
        float depth;
        float massA, massB;
        int32_t groupA;
        float moveA, moveB;
    };
    // The push is the depth, at most 0.01, and each body moves by the other's share of the total
    // mass: with masses 1 and 3, a moves 0.01 * 3/4 = 0.0075 and b 0.0025. In the last row a's
    // collision group of 1 holds it still and b takes the whole push.
    const Case cases[] = {
        {0.05f, 1, 1, 0, 0.005f, 0.005f},
        {0.004f, 1, 1, 0, 0.002f, 0.002f},
        {0.05f, 1, 3, 0, 0.0075f, 0.0025f},
        {0.05f, 1, 1, 1, 0.0f, 0.01f},
    };
    for (const Case& c : cases) {
        PhysBody* a = Sphere(-0.9f, 20, 0, Vec4(0, 0, 0, 0));
        PhysBody* b = Sphere(0.9f, 20, 0, Vec4(0, 0, 0, 0));
        PhysBody::SetMass(a, c.massA);
        PhysBody::SetMass(b, c.massB);
        PhysBody::SetCollisionGroup(a, c.groupA);
        const Vec4 n(-1, 0, 0, 0);
        PhysContactSolver::Separate(&n, a, c.depth, b);
        EXPECT_NEAR(a->dyn.position.x, -0.9f - c.moveA, 1e-6f) << c.depth << " " << c.massB;
        EXPECT_NEAR(b->dyn.position.x, 0.9f + c.moveB, 1e-6f) << c.depth << " " << c.massB;
        PhysWorld::DestroyBody(a);
        PhysWorld::DestroyBody(b);
    }
    // Against a static side the body takes the whole push; a lift costs vertical speed.
    PhysBody* falling = Sphere(0, 1, 0, Vec4(0, -1, 0, 0));
    PhysBodyHead ground = KitStaticOwner(shapes.Get(0), KitPlace(0, -1, 0));
    const Vec4 up(0, 1, 0, 0);
    // The depth of 0.3 is capped to a lift of 0.01, and the squared speed drops by 0.2, from 1 to
    // 0.8, leaving about -0.894.
    PhysContactSolver::Separate(&up, falling, 0.3f, &ground);
    EXPECT_FLOAT_EQ(falling->dyn.position.y, 1.01f);
    EXPECT_FLOAT_EQ(falling->dyn.velocity.y, -std::sqrt(1.0f - 0.2f));
    // Here the squared speed is 0.01, less than the 0.2 to be taken off, so the vertical speed
    // ends at 0 instead of the root of a negative number. The spin loses one percent, and the
    // angular velocity must follow the momentum.
    PhysBody* slow = Sphere(5, 1, 0, Vec4(0, -0.1f, 0, 0));
    const Vec4 spin(0, 2, 0, 0);
    PhysBody::SetAngularMomentum(slow, &spin);
    PhysContactSolver::Separate(&up, slow, 0.3f, &ground);
    EXPECT_EQ(slow->dyn.velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(slow->dyn.angularMomentum.y, 1.98f);
    EXPECT_FLOAT_EQ(slow->dyn.angularVelocity.y, 1.98f);
}

TEST_F(PhysSolver, SlowRestingContactsFeedTheSleepTestAndFastOnesResetIt) {
    PhysBody* worldBody = &w.world->worldBody;
    // The second position equals the contact point, so the world body's lever is zero. The contact
    // lies 0.5 to the side of the centre, which gives the recorded support point an x that can be
    // told from zero.
    const auto resolve = [&](PhysBody* body) {
        const Vec4 at = body->dyn.position;
        const Vec4 point = V::Add(at, Vec4(0.5f, -1, 0, 0));
        const PhysContact c = Contact(point, at, Vec4(point.x, 0, point.z, 0), Vec4(0, 1, 0, 0), 0.001f);
        return PhysContact::Resolve(&c, body, worldBody);
    };
    PhysBody* slow = Sphere(0, 1, 0, Vec4(0.2f, -0.3f, 0, 0));
    EXPECT_EQ(resolve(slow), 5);
    EXPECT_EQ(slow->dyn.supportCount, 1);
    EXPECT_FLOAT_EQ(slow->dyn.support[0].x, 0.5f);

    PhysBody* fast = Sphere(10, 1, 0, Vec4(0.2f, -3, 0, 0));
    // A support point is planted beforehand, so that a count of 0 afterwards proves the fast
    // contact cleared it and did not merely add none.
    fast->dyn.supportCount = 1;
    fast->dyn.support[0] = Vec4(1, 0, 0, 0);
    EXPECT_EQ(resolve(fast), 5);
    EXPECT_EQ(fast->dyn.supportCount, 0);
}
