/*
 * Checks the contacts that pairs of boxes, spheres and cylinders give, and what rays give against
 * a single part. Most contact tests place two parts, send them through Touch to the shape code's
 * pair test, and compare the valid flag, depth, normal and both points with numbers worked out by
 * hand. Edge contacts, ray tests and the long box-box run call the lower-level functions directly.
 * The tests share no state with each other, but the box-box run feeds on one fixed sequence of
 * draws, so the order of its statements is part of its recorded result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "core/Quat.h"
#include "physics/PhysContact.h"
#include "physics/PhysPairTest.h"
#include "physics/PhysShape.h"
#include "physics/PhysVec.h"
#include "physics/kit/PhysKit.h"

namespace {

// Axes with w at 0, since they are directions; they serve both as turn axes for KitPlace and as
// ray directions.
const Vec4 kPairX(1, 0, 0, 0), kPairY(0, 1, 0, 0), kPairZ(0, 0, 1, 0);
// A box of half extent 1 turned 45 degrees has its edge this far from its centre, so the edge rows
// place their boxes by it.
const float kR2 = std::sqrt(2.0f);

// A part together with the world pose it is tested at; Touch reads both from here.
struct Placed {
    PhysPart part;
    Mat44 world;
};

// The pair test takes the second part's world first and the first part's world last, with the two
// parts between them; going through this wrapper keeps the tests from mixing them up. The contact
// starts zeroed, so valid reads 0 when the pair test writes nothing.
PhysContact Touch(const Placed& a, const Placed& b) {
    PhysContact c{};
    PhysShape::TestPartPair(b.world, &a.part, &b.part, a.world, &c);
    return c;
}

bool Finite(const Vec4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Compares x, y and z within tol but w exactly with 0, whatever tol is. A tol of 0 turns the other
// three into exact comparisons as well.
void ExpectPairVec(const Vec4& v, float x, float y, float z, const char* what, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
    EXPECT_EQ(v.w, 0.0f) << what;
}

}  // namespace

// One row per pair test and region: depth, normal (from the second part toward the first) and
// the point on each part.
TEST(PhysPairTest, ContactsOfEveryPairTest) {
    // Component of a unit vector that points diagonally between two axes, for the edge and rim
    // normals.
    const float s = 1.0f / kR2;
    struct Case {
        const char* what;
        Placed a, b;
        float depth;
        // The points are world positions, not offsets from the part's centre: in the sphere-sphere
        // row the second centre is at x = 1.5 and its point is expected at 0.5.
        Vec4 normal, pointA, pointB;
    };
    // Depth is the overlap along the normal. In the first row 0.5 + 0.5 less the distance 0.9
    // leaves 0.1; in the crossed-edge row the upper box's lowest edge lies 0.1 below the lower
    // box's top edge at sqrt(2). In the box-sphere edge row the centre is 0.2 * sqrt(2), about
    // 0.283, from the edge, so 0.5 - 0.283 leaves 0.217. The sphere far above the cap is expected
    // to be valid with depth 2 + 0.5 - 10 = -7.5, so valid alone does not prove an overlap.
    const Case cases[] = {
        {"box-box face", {KitBox(0.5f, 0.5f, 0.5f), KitPlace(0, 0, 0)}, {KitBox(0.5f, 0.5f, 0.5f), KitPlace(0.9f, 0, 0)},
         0.1f, Vec4(-1, 0, 0, 0), Vec4(0.4f, -0.5f, -0.5f, 0), Vec4(0.4f, -0.5f, -0.5f, 0)},
        {"box-box crossed edges", {KitBox(1, 1, 1), KitPlace(0, 0, 0, kPairZ, 0.7853982f)},
         {KitBox(1, 1, 1), KitPlace(0, 2 * kR2 - 0.1f, 0, kPairX, 0.7853982f)}, 0.1f, Vec4(0, -1, 0, 0),
         Vec4(0, kR2, 0, 0), Vec4(0, kR2 - 0.1f, 0, 0)},
        {"sphere-sphere", {KitSphere(1), KitPlace(0, 0, 0)}, {KitSphere(1), KitPlace(1.5f, 0, 0)}, 0.5f,
         Vec4(-1, 0, 0, 0), Vec4(1, 0, 0, 0), Vec4(0.5f, 0, 0, 0)},
        {"box-sphere face", {KitBox(1, 1, 1), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(0.2f, 1.3f, 0)}, 0.2f,
         Vec4(0, -1, 0, 0), Vec4(0.2f, 0.8f, 0, 0), Vec4(0.2f, 0.8f, 0, 0)},
        {"box-sphere edge", {KitBox(1, 1, 1), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(1.2f, 1.2f, 0.3f)},
         0.5f - 0.2f * kR2, Vec4(-s, -s, 0, 0), Vec4(1.2f - 0.5f * s, 1.2f - 0.5f * s, 0.3f, 0),
         Vec4(1.2f - 0.5f * s, 1.2f - 0.5f * s, 0.3f, 0)},
        {"box-sphere corner", {KitBox(1, 1, 1), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(1.2f, 1.2f, 1.2f)},
         0.5f - 0.2f * std::sqrt(3.0f), Vec4(-0.57735f, -0.57735f, -0.57735f, 0),
         Vec4(1.2f - 0.288675f, 1.2f - 0.288675f, 1.2f - 0.288675f, 0),
         Vec4(1.2f - 0.288675f, 1.2f - 0.288675f, 1.2f - 0.288675f, 0)},
        {"cylinder-sphere side", {KitCylinder(1, 2), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(1.3f, 0.5f, 0)},
         0.2f, Vec4(-1, 0, 0, 0), Vec4(0.8f, 0.5f, 0, 0), Vec4(0.8f, 0.5f, 0, 0)},
        {"cylinder-sphere cap", {KitCylinder(1, 2), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(0.5f, 2.3f, 0)},
         0.2f, Vec4(0, -1, 0, 0), Vec4(0.5f, 1.8f, 0, 0), Vec4(0.5f, 1.8f, 0, 0)},
        {"cylinder-sphere below the cap", {KitCylinder(1, 2), KitPlace(0, 0, 0)},
         {KitSphere(0.5f), KitPlace(0.5f, -2.3f, 0)}, 0.2f, Vec4(0, 1, 0, 0), Vec4(0.5f, -1.8f, 0, 0),
         Vec4(0.5f, -1.8f, 0, 0)},
        {"cylinder-sphere rim", {KitCylinder(1, 2), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(1.3f, 2.3f, 0)},
         0.5f - 0.3f * kR2, Vec4(-s, -s, 0, 0), Vec4(1.3f - 0.5f * s, 2.3f - 0.5f * s, 0, 0),
         Vec4(1.3f - 0.5f * s, 2.3f - 0.5f * s, 0, 0)},
        {"cylinder-sphere on the axis far above", {KitCylinder(1, 2), KitPlace(0, 0, 0)},
         {KitSphere(0.5f), KitPlace(0, 10, 0)}, -7.5f, Vec4(0, -1, 0, 0), Vec4(0, 9.5f, 0, 0), Vec4(0, 9.5f, 0, 0)},
        {"box-cylinder face", {KitBox(0.5f, 0.5f, 0.5f), KitPlace(0, 2.4f, 0)}, {KitCylinder(1, 2), KitPlace(0, 0, 0)},
         0.1f, Vec4(0, 1, 0, 0), Vec4(0, 2, 0, 0), Vec4(0, 2, 0, 0)},
        {"box-cylinder edge", {KitBox(0.5f, 0.5f, 0.5f), KitPlace(1.0f + 0.5f * kR2 - 0.1f, 0, 0, kPairZ, 0.7853982f)},
         {KitCylinder(1, 2), KitPlace(0, 0, 0)}, 0.1f, Vec4(1, 0, 0, 0), Vec4(0.9f, 0, 0, 0), Vec4(1, 0, 0, 0)},
        {"box-cylinder tilted cylinder", {KitBox(0.5f, 0.5f, 0.5f), KitPlace(0, 0, 1.4f)},
         {KitCylinder(1, 2), KitPlace(0, 0, 0, kPairZ, 1.5707964f)}, 0.1f, Vec4(0, 0, 1, 0), Vec4(0, 0, 1, 0),
         Vec4(0, 0, 1, 0)},
        {"cylinder-cylinder side by side", {KitCylinder(1, 1), KitPlace(0, 0, 0)}, {KitCylinder(1, 1), KitPlace(1.8f, 0, 0)},
         0.2f, Vec4(-1, 0, 0, 0), Vec4(1, 0, 0, 0), Vec4(1, 0, 0, 0)},
        {"cylinder-cylinder crossed", {KitCylinder(0.5f, 2), KitPlace(0, 0, 0)},
         {KitCylinder(0.5f, 2), KitPlace(0, 0, 0.9f, kPairZ, 1.5707964f)}, 0.1f, Vec4(0, 0, -1, 0), Vec4(0, 0, 0.5f, 0),
         Vec4(0, 0, 0.4f, 0)},
        {"cylinder-cylinder stacked", {KitCylinder(1, 1), KitPlace(0.3f, 1.9f, 0)}, {KitCylinder(1, 1), KitPlace(0, 0, 0)},
         0.1f, Vec4(0, 1, 0, 0), Vec4(0.3f, 0.9f, 0, 0), Vec4(0.3f, 0.9f, 0, 0)},
    };
    for (const Case& c : cases) {
        const PhysContact r = Touch(c.a, c.b);
        // Stops at the first row without a contact, because the checks below would then only
        // compare zeros.
        ASSERT_EQ(r.valid, 1) << c.what;
        EXPECT_NEAR(r.depth, c.depth, 1e-4f) << c.what;
        ExpectPairVec(r.normal, c.normal.x, c.normal.y, c.normal.z, c.what);
        // Held to a tighter limit than the components above, so a slightly unnormalised vector
        // fails even when each component is close enough.
        EXPECT_NEAR(PhysVec::Length(r.normal), 1.0f, 1e-5f) << c.what;
        // Some rows expect one shared point on both sides, such as box-sphere, where it is the
        // sphere's deepest point. Others, such as sphere-sphere and the crossed edges, expect two
        // points that lie exactly the depth apart.
        ExpectPairVec(r.leverA, c.pointA.x, c.pointA.y, c.pointA.z, c.what);
        ExpectPairVec(r.leverB, c.pointB.x, c.pointB.y, c.pointB.z, c.what);
    }
}

TEST(PhysPairTest, SeparatedPartsGiveNoContact) {
    // Several rows overlap on each axis taken alone and are apart only on the diagonal. In the
    // corner row 1.3 is less than 1 + 0.5, yet the corner is 0.3 * sqrt(3) = 0.52 away, beyond the
    // radius 0.5. In the rim row the gap is 0.4 * sqrt(2) = 0.57, and in the diagonal box-cylinder
    // row the nearest edge at (0.8, 0.8) is 1.13 from an axis of radius 1. Two unit spheres
    // exactly 2 apart must give nothing either, so touching is not a contact for that pair.
    const struct {
        const char* what;
        Placed a, b;
    } cases[] = {
        {"box-box", {KitBox(0.5f, 0.5f, 0.5f), KitPlace(0, 0, 0)}, {KitBox(0.5f, 0.5f, 0.5f), KitPlace(1.01f, 0, 0)}},
        {"box-box edges apart", {KitBox(1, 1, 1), KitPlace(0, 0, 0, kPairZ, 0.7853982f)},
         {KitBox(1, 1, 1), KitPlace(0, 2 * kR2 + 0.01f, 0, kPairX, 0.7853982f)}},
        {"sphere-sphere touching", {KitSphere(1), KitPlace(0, 0, 0)}, {KitSphere(1), KitPlace(2, 0, 0)}},
        {"box-sphere", {KitBox(1, 1, 1), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(0, 1.6f, 0)}},
        {"box-sphere corner gap", {KitBox(1, 1, 1), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(1.3f, 1.3f, 1.3f)}},
        {"cylinder-sphere side", {KitCylinder(1, 2), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(1.6f, 0, 0)}},
        {"cylinder-sphere rim gap", {KitCylinder(1, 2), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(1.4f, 2.4f, 0)}},
        {"box-cylinder", {KitBox(0.5f, 0.5f, 0.5f), KitPlace(1.6f, 0, 0)}, {KitCylinder(1, 2), KitPlace(0, 0, 0)}},
        {"box-cylinder diagonal gap", {KitBox(0.5f, 0.5f, 0.5f), KitPlace(1.3f, 0, 1.3f)}, {KitCylinder(1, 2), KitPlace(0, 0, 0)}},
        {"cylinder-cylinder", {KitCylinder(1, 1), KitPlace(0, 0, 0)}, {KitCylinder(1, 1), KitPlace(2.1f, 0, 0)}},
        {"cylinder-cylinder crossed apart", {KitCylinder(0.5f, 2), KitPlace(0, 0, 0)},
         {KitCylinder(0.5f, 2), KitPlace(0, 0, 1.1f, kPairZ, 1.5707964f)}},
    };
    for (const auto& c : cases) EXPECT_EQ(Touch(c.a, c.b).valid, 0) << c.what;
}

TEST(PhysPairTest, ParallelEdgesNeverUseTheCrossAxis) {
    // Both boxes turned 45 degrees about z: their touching edges are parallel, so the contact
    // comes from a face axis, not from the vertical the edges would give.
    const Placed a{KitBox(1, 1, 1), KitPlace(0, 0, 0, kPairZ, 0.7853982f)};
    // Same height as in the crossed-edge row, but turned about z instead of x, which is what makes
    // the meeting edges parallel.
    const Placed b{KitBox(1, 1, 1), KitPlace(0, 2 * kR2 - 0.1f, 0, kPairZ, 0.7853982f)};
    const PhysContact r = Touch(a, b);
    ASSERT_EQ(r.valid, 1);
    // On a face axis the centre distance 2 * sqrt(2) - 0.1 projects to 2 - 0.1 / sqrt(2), and the
    // half extents add up to 2, so the overlap is about 0.071. The vertical axis would have given
    // 0.1.
    EXPECT_NEAR(r.depth, 0.1f / kR2, 1e-4f);
    // The two face axes tie by symmetry, so the sign of x is left open; only y has to point from
    // the second box down to the first.
    EXPECT_NEAR(std::fabs(r.normal.x), 1.0f / kR2, 1e-4f);
    EXPECT_NEAR(r.normal.y, -1.0f / kR2, 1e-4f);
    // A face contact puts one point on both sides, so these match exactly. Two points from an edge
    // contact would differ in y.
    EXPECT_EQ(r.leverA.x, r.leverB.x);
    EXPECT_EQ(r.leverA.y, r.leverB.y);
}

// Crossed cylinders whose cross axis wins while the axis segments' closest points fall outside
// them: the last axis or radial candidate stands in, in either argument order.
TEST(PhysPairTest, CrossedCylindersFallBackToTheLastCandidate) {
    const Placed upright{KitCylinder(1, 1), KitPlace(0, 0, 0)};
    // Turned a quarter about z, this cylinder's axis runs along x from 0.2 to 2.2, so the place on
    // its line nearest the upright axis, x = 0, falls outside the segment. Along z the overlap is
    // 1 + 1 - 1.85 = 0.15, less than the 0.178 of the radial direction checked at the end, which
    // lets the cross axis win.
    const Placed lying{KitCylinder(1, 1), KitPlace(1.2f, 0, 1.85f, kPairZ, 1.5707964f)};
    // (0.3, 0, 0.9) lies inside both.
    for (const auto& [a, b] : {std::pair{upright, lying}, std::pair{lying, upright}}) {
        // Only properties that hold in both orders are checked in this loop, since the last
        // candidate depends on which cylinder comes first.
        const PhysContact r = Touch(a, b);
        ASSERT_EQ(r.valid, 1);
        EXPECT_GT(r.depth, 0.0f);
        EXPECT_TRUE(Finite(r.normal));
        EXPECT_NEAR(PhysVec::Length(r.normal), 1.0f, 1e-5f);
    }
    // The upright one first: the last candidate is the radial direction of the upright
    // cylinder toward the other centre, with the lying cylinder's point deepest against it.
    const PhysContact r = Touch(upright, lying);
    const float len = std::sqrt(1.2f * 1.2f + 1.85f * 1.85f);
    // The terms are the upright radius, the lying half length projected on the direction, the
    // lying radius projected on it, and less the centre distance. With len = 2.205 that is 1 +
    // 0.544 + 0.839 - 2.205 = 0.178.
    EXPECT_NEAR(r.depth, 1.0f + 1.0f * (1.2f / len) + 1.0f * (1.85f / len) - len, 1e-4f);
    ExpectPairVec(r.normal, -1.2f / len, 0, -1.85f / len, "radial of the upright cylinder");
}

TEST(PhysPairTest, EdgeContactRefusesDegenerateParallelAndOutOfRangeEdges) {
    PhysContact out{};
    // An Edges value lists both ends of one edge, then both ends of the other. One runs along x at
    // y = 0 and the other along z at y = 1, so the nearest points are (0, 0, 0) and (0, 1, 0), and
    // the depth is their distance, 1.
    const PhysPairTest::Edges crossing{Vec4(-1, 0, 0, 0), Vec4(1, 0, 0, 0), Vec4(0, 1, -1, 0), Vec4(0, 1, 1, 0)};
    ASSERT_EQ(PhysPairTest::EdgeContact(&crossing, &out), 1);
    ExpectPairVec(out.leverA, 0, 0, 0, "p");
    ExpectPairVec(out.leverB, 0, 1, 0, "q");
    EXPECT_FLOAT_EQ(out.depth, 1.0f);
    // Parallel lines are equally far apart all along, so there is no single nearest pair to
    // report.
    const PhysPairTest::Edges parallel{Vec4(-1, 0, 0, 0), Vec4(1, 0, 0, 0), Vec4(-1, 1, 0, 0), Vec4(1, 1, 0, 0)};
    // The same contact is passed to each call, so from here on only the returned 0 tells a
    // refusal; the fields may still hold the first answer.
    EXPECT_EQ(PhysPairTest::EdgeContact(&parallel, &out), 0);
    // An edge whose ends coincide has no direction to work with.
    const PhysPairTest::Edges point{Vec4(0, 0, 0, 0), Vec4(0, 0, 0, 0), Vec4(0, 1, -1, 0), Vec4(0, 1, 1, 0)};
    EXPECT_EQ(PhysPairTest::EdgeContact(&point, &out), 0);
    // The two lines come nearest at x = 0, but this edge covers only x from 2 to 3, so the nearest
    // place is not on it.
    const PhysPairTest::Edges beyond{Vec4(2, 0, 0, 0), Vec4(3, 0, 0, 0), Vec4(0, 1, -1, 0), Vec4(0, 1, 1, 0)};
    EXPECT_EQ(PhysPairTest::EdgeContact(&beyond, &out), 0);
}

TEST(PhysPairTest, ReversedOrdersMatchTheDirectTestWithTheNormalNegated) {
    const struct {
        const char* what;
        Placed first, second;  // first is the kind the direct test takes second
    } cases[] = {
        {"sphere-box", {KitSphere(0.5f), KitPlace(1.2f, 1.1f, 0.2f)}, {KitBox(1, 1, 1), KitPlace(0, 0, 0, kPairY, 0.3f)}},
        {"sphere-cylinder", {KitSphere(0.5f), KitPlace(1.3f, 2.2f, 0)}, {KitCylinder(1, 2), KitPlace(0, 0, 0)}},
        {"cylinder-box", {KitCylinder(1, 2), KitPlace(0, 0, 0)}, {KitBox(0.5f, 0.5f, 0.5f), KitPlace(0.3f, 2.4f, 0)}},
    };
    for (const auto& c : cases) {
        PhysContact reversed = Touch(c.first, c.second);
        reversed.friction[0] = 1;  // coefficients travel with their side
        PhysContact direct = Touch(c.second, c.first);
        ASSERT_EQ(reversed.valid, 1) << c.what;
        ASSERT_EQ(direct.valid, 1) << c.what;
        // Equality is exact here, and the vectors below use a tolerance of 0: the reversed order
        // has to return the direct answer with its sides exchanged, not a second calculation that
        // rounds differently.
        EXPECT_EQ(reversed.depth, direct.depth) << c.what;
        ExpectPairVec(reversed.normal, -direct.normal.x, -direct.normal.y, -direct.normal.z, c.what, 0.0f);
        ExpectPairVec(reversed.leverA, direct.leverB.x, direct.leverB.y, direct.leverB.z, c.what, 0.0f);
        ExpectPairVec(reversed.leverB, direct.leverA.x, direct.leverA.y, direct.leverA.z, c.what, 0.0f);
    }
    // Reversing exchanges every per-side pair.
    PhysContact c{};
    // Only side 0 is filled, so finding these values on side 1 shows that they moved.
    c.friction[0] = 1;
    c.restitution[0] = 2;
    c.tangential[0] = 3;
    c.leverA = Vec4(1, 2, 3, 4);
    PhysContact::Reverse(&c);
    EXPECT_EQ(c.friction[1], 1.0f);
    EXPECT_EQ(c.restitution[1], 2.0f);
    EXPECT_EQ(c.tangential[1], 3.0f);
    // The helper also wants w to be 0 although 4 went in, so the exchange must carry x, y and z
    // only.
    ExpectPairVec(c.leverB, 1, 2, 3, "swapped point");
    // An unknown kind gives no contact, whatever it pairs with.
    Placed odd{KitBox(1, 1, 1), KitPlace(0, 0, 0)};
    const Placed ball{KitSphere(1), KitPlace(0, 0, 0)};
    // Each odd kind is tried on both sides, as first part, second part and both, because either
    // position could select the pair test.
    for (uint8_t kind : {3, 5, 7, 255}) {
        // The part stays a proper box in all but its kind, so a refusal can come only from the
        // kind.
        odd.part.kind = kind;
        EXPECT_EQ(Touch(odd, odd).valid, 0);
        EXPECT_EQ(Touch(ball, odd).valid, 0);
        EXPECT_EQ(Touch(odd, ball).valid, 0);
        EXPECT_EQ(Touch(Placed{KitBox(1, 1, 1), KitPlace(0, 0, 0)}, odd).valid, 0);
    }
}

TEST(PhysPairTest, DegenerateCasesGiveFiniteNormals) {
    // Concentric spheres.
    PhysContact r = Touch({KitSphere(1), KitPlace(3, 3, 3)}, {KitSphere(0.5f), KitPlace(3, 3, 3)});
    ASSERT_EQ(r.valid, 1);
    // The centres coincide, so there is no direction between them, and dividing that zero vector
    // by its length would give NaN. The depth is still the sum of the radii, 1 + 0.5.
    EXPECT_FLOAT_EQ(r.depth, 1.5f);
    EXPECT_TRUE(Finite(r.normal));
    EXPECT_NEAR(PhysVec::Length(r.normal), 1.0f, 1e-6f);
    // A sphere centred exactly on a cylinder's rim.
    r = Touch({KitCylinder(1, 2), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(1, 2, 0)});
    ASSERT_EQ(r.valid, 1);
    // The centre is at distance 0 from the rim, so the whole radius counts as depth and the normal
    // again cannot come from a difference of points.
    EXPECT_FLOAT_EQ(r.depth, 0.5f);
    EXPECT_TRUE(Finite(r.normal));
    EXPECT_NEAR(PhysVec::Length(r.normal), 1.0f, 1e-6f);
    EXPECT_LT(r.normal.x, 0.0f);  // from the sphere toward the cylinder
    EXPECT_LT(r.normal.y, 0.0f);
    // A sphere centred on a box edge lies in no region: no contact there, and no NaN.
    r = Touch({KitBox(1, 1, 1), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(1, 1, 0)});
    EXPECT_TRUE(r.valid == 0 || Finite(r.normal));
    // A sphere centred inside a box takes the x face.
    r = Touch({KitBox(1, 2, 3), KitPlace(0, 0, 0)}, {KitSphere(0.5f), KitPlace(0, 1.9f, 0)});
    ASSERT_EQ(r.valid, 1);
    // The y face is only 0.1 away, which would give 0.1 + 0.5 = 0.6. Expecting 1 + 0.5 = 1.5 pins
    // the x face even though it is not the nearest.
    EXPECT_FLOAT_EQ(r.depth, 1.5f);
    ExpectPairVec(r.normal, -1, 0, 0, "inside box");
}

// Rays in the part's frame: entry, exit and entry normal; r grows the primitive.
TEST(PhysRayTest, RaysAgainstEachPrimitive) {
    using Fn = int (*)(const Vec4*, const Vec4*, const float*, float, float*, float*, Vec4*);
    // dims holds half extents for a box, radius and half height for a cylinder, and the radius for
    // a sphere. The latest slab entry and the earliest exit count: in the diagonal row x gives 2 /
    // 0.8 = 2.5 to 5 and y gives 1 / 0.6 = 1.67 to 5, so the answer is 2.5 to 5 with the x normal.
    // In the passing row x gives 6.67 to 10 and y gives -1.25 to 1.25, which never meet. A ray
    // starting inside still hits, with a negative entry.
    const struct {
        const char* what;
        Fn test;
        float dims[3];
        Vec4 origin, dir;
        float r;
        int hit;
        float entry, exit;
        Vec4 normal;
    } cases[] = {
        {"box x", &PhysRayTest::Box, {1, 1, 1}, Vec4(-5, 0.5f, 0, 0), kPairX, 0, 1, 4, 6, Vec4(-1, 0, 0, 0)},
        {"box swept", &PhysRayTest::Box, {1, 1, 1}, Vec4(-5, 0, 0, 0), kPairX, 0.5f, 1, 3.5f, 6.5f, Vec4(-1, 0, 0, 0)},
        {"box from above", &PhysRayTest::Box, {1, 2, 1}, Vec4(0, 5, 0, 0), Vec4(0, -1, 0, 0), 0, 1, 3, 7, kPairY},
        {"box diagonal", &PhysRayTest::Box, {1, 1, 1}, Vec4(-3, -2, 0, 0), Vec4(0.8f, 0.6f, 0, 0), 0, 1, 2.5f, 5, Vec4(-1, 0, 0, 0)},
        {"box parallel outside its slab", &PhysRayTest::Box, {1, 1, 1}, Vec4(-5, 2, 0, 0), kPairX, 0, 0, 0, 0, kPairX},
        {"box passing by", &PhysRayTest::Box, {1, 1, 1}, Vec4(-5, 0, 0, 0), Vec4(0.6f, 0.8f, 0, 0), 0, 0, 0, 0, kPairX},
        {"box from inside", &PhysRayTest::Box, {1, 1, 1}, Vec4(0.9f, 0, 0, 0), kPairY, 0, 1, -1, 1, Vec4(0, -1, 0, 0)},
        {"cylinder side", &PhysRayTest::Cylinder, {1, 2, 0}, Vec4(-5, 0, 0, 0), kPairX, 0, 1, 4, 6, Vec4(-1, 0, 0, 0)},
        {"cylinder swept side", &PhysRayTest::Cylinder, {1, 2, 0}, Vec4(-5, 0, 0, 0), kPairX, 0.5f, 1, 3.5f, 6.5f, Vec4(-1, 0, 0, 0)},
        {"cylinder cap", &PhysRayTest::Cylinder, {1, 2, 0}, Vec4(0.5f, 5, 0, 0), Vec4(0, -1, 0, 0), 0, 1, 3, 7, kPairY},
        {"cylinder cap outside the circle", &PhysRayTest::Cylinder, {1, 2, 0}, Vec4(3, 5, 0, 0), Vec4(0, -1, 0, 0), 0, 0, 0, 0, kPairY},
        {"cylinder beside the cap slab", &PhysRayTest::Cylinder, {1, 2, 0}, Vec4(-5, 3, 0, 0), kPairX, 0, 0, 0, 0, kPairY},
        {"cylinder missing the circle", &PhysRayTest::Cylinder, {1, 2, 0}, Vec4(-5, 0, 2, 0), kPairX, 0, 0, 0, 0, kPairY},
        {"sphere", &PhysRayTest::Sphere, {1, 0, 0}, Vec4(-5, 0, 0, 0), kPairX, 0, 1, 4, 6, Vec4(-1, 0, 0, 0)},
        {"sphere swept", &PhysRayTest::Sphere, {1, 0, 0}, Vec4(0, -5, 0, 0), kPairY, 1, 1, 3, 7, Vec4(0, -1, 0, 0)},
        {"sphere miss", &PhysRayTest::Sphere, {1, 0, 0}, Vec4(-5, 1.01f, 0, 0), kPairX, 0, 0, 0, 0, kPairX},
        {"sphere from its centre", &PhysRayTest::Sphere, {1, 0, 0}, Vec4(0, 0, 0, 0), kPairZ, 0, 1, -1, 1, Vec4(0, 0, -1, 0)},
    };
    for (const auto& c : cases) {
        // Starting values that no row expects, so an output left unwritten on a hit fails the
        // checks below.
        float entry = 99, exit = 99;
        Vec4 normal(9, 9, 9, 9);
        ASSERT_EQ(c.test(&c.origin, &c.dir, c.dims, c.r, &entry, &exit, &normal), c.hit) << c.what;
        // Nothing is asked of the outputs after a miss, so entry, exit and normal in those rows
        // are only fill.
        if (!c.hit) continue;
        EXPECT_NEAR(entry, c.entry, 1e-5f) << c.what;
        EXPECT_NEAR(exit, c.exit, 1e-5f) << c.what;
        ExpectPairVec(normal, c.normal.x, c.normal.y, c.normal.z, c.what);
    }
}

namespace {

// A fixed pseudo-random sequence of floats in [lo, hi).
struct PoseSequence {
    uint32_t state = 12345u;
    float Next(float lo, float hi) {
        // Unsigned arithmetic wraps modulo 2^32 on every platform, so each run draws the same
        // numbers. Changing the seed or either constant invalidates the recorded hash.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, and dividing by 2^24 gives a fraction below 1.
        // Upper bits of 8388608 give 0.5, halfway between lo and hi.
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

// Quaternion for a turn of angle radians about an axis of any length. The axis must not be zero,
// because its length divides.
Quat TurnAbout(float x, float y, float z, float angle) {
    const float len = std::sqrt(x * x + y * y + z * z);
    const float s = std::sin(angle * 0.5f) / len;
    return Quat(x * s, y * s, z * s, std::cos(angle * 0.5f));
}

// Takes half extents; the fields not set here keep their value-initialised state.
PhysPart BoxPart(float x, float y, float z) {
    PhysPart p{};
    p.kind = kPhysPartBox;
    p.dim[0] = x;
    p.dim[1] = y;
    p.dim[2] = z;
    return p;
}

}  // namespace

// Box-box contacts are pinned to the bit over 200,000 pairs: turned every way, sharing one
// turn (parallel edges), square turns about y against free ones, and axis-aligned boxes at
// whole-unit offsets (touching faces). The hash covers the answer, the valid flag and, for
// contacts, both points, the normal and the depth.
TEST(PhysPairTest, BoxBoxContactsMatchTheRecordedHash) {
    // One sequence feeds all the pairs, so a draw added, removed or moved anywhere changes each
    // pair after it.
    PoseSequence seq;
    KitHasher h;
    int touching = 0;
    // Each draw is named before its use: the order a call's arguments are evaluated in differs
    // between compilers. The draws run last argument first, the order the hash was recorded in.
    auto box = [&seq] {
        const float z = seq.Next(0.1f, 2), y = seq.Next(0.1f, 2), x = seq.Next(0.1f, 2);
        return BoxPart(x, y, z);
    };
    auto turn = [&seq] {
        const float angle = seq.Next(0, 6.3f), z = seq.Next(-1, 1) + 0.01f, y = seq.Next(-1, 1), x = seq.Next(-1, 1);
        return TurnAbout(x, y, z, angle);
    };
    for (int i = 0; i < 200000; ++i) {
        // The modes take turns, so each gets 50,000 pairs.
        const int mode = i % 4;
        const PhysPart a = box();
        const PhysPart b = box();
        // Both turns are drawn in all modes, even where they are overwritten below. Skipping
        // unused draws would shift the rest of the sequence.
        Quat qa = turn();
        Quat qb = turn();
        if (mode == 1) qb = qa;
        if (mode == 2) {
            // The cast drops the fraction, so 2.7 becomes 2 and the turn is a whole number of
            // quarter turns.
            qa = TurnAbout(0, 1, 0, float(int(seq.Next(0, 4))) * 1.5707964f);
            qb = TurnAbout(0, 1, 0, seq.Next(0, 3.1f));
        }
        // These are drawn x first, unlike the sizes, turns and the other offset, and the hash
        // depends on that difference.
        float px = seq.Next(-3, 3), py = seq.Next(-3, 3), pz = seq.Next(-3, 3);
        if (mode == 3) {
            // The cast rounds toward zero, so 2.7 becomes 2 and -2.7 becomes -2.
            px = float(int(px));
            py = float(int(py));
            pz = 0;
            qa = Quat(0, 0, 0, 1);
            qb = Quat(0, 0, 0, 1);
        }
        const float tz = seq.Next(-1, 1), ty = seq.Next(-1, 1), tx = seq.Next(-1, 1);
        const Mat44 ma = Mat44::FromQuatTranslation(qa, tx, ty, tz);
        const Mat44 mb = Mat44::FromQuatTranslation(qb, px, py, pz);
        // A new zeroed contact for each pair keeps values of an earlier contact out of the hash.
        PhysContact c{};
        const int32_t answer = PhysPairTest::BoxBox(ma, &a, mb, &b, &c);
        h.Bytes(&answer, 4);
        h.Bytes(&c.valid, 4);
        // The vectors and depth are hashed only for a contact; what a refused pair leaves in them
        // is not pinned.
        if (c.valid) {
            ++touching;
            h.Vector(c.leverA);
            h.Vector(c.leverB);
            h.Vector(c.normal);
            h.Float(c.depth);
        }
    }
    // Counted apart from the hash to narrow down a failure: a wrong count means pairs changed
    // between contact and none, while a right count with a wrong hash can mean that only the
    // numbers moved.
    EXPECT_EQ(touching, 81062);
    EXPECT_EQ(h.Value(), 0x8738627207d42d2cull);
}
