/*
 * Places small shapes at known positions and checks the contacts and ray hits they give against
 * distances worked out by hand. The shapes are built once per test into a blob, and the fixture
 * fetches them by index and wraps them in owners with a matrix. Contact tests pass two owners to
 * FindDeepest, which answers through a shared record, or to FindAll, which fills the caller's
 * array. Ray tests go through the fixture's Ray, which leaves the surface and normal in the
 * fixture. In shapes with several parts, part 0 is the bound and the later parts are the ones
 * reported.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PhysContact.h"
#include "physics/PhysShape.h"
#include "physics/kit/PhysKit.h"

namespace {

const Vec4 kX(1, 0, 0, 0), kY(0, 1, 0, 0), kZ(0, 0, 1, 0);

// The values are blob indices, so their order must match the order of the Shape calls in
// FrontEndBlob.
enum Entry { kBox, kCompound, kSphere, kDisabled, kTinyBound, kRow, kRowDeepLast, kTwins };

// Shapes for the front end: see Entry.
KitBlob FrontEndBlob() {
    KitBlobBuilder b;
    b.Shape(2).Part(KitBox(1, 1, 1, Mat44::Identity(), 7));
    b.Shape(5).Part(KitBox(4, 1, 1)).Part(KitBox(1, 1, 1, KitPlace(-2, 0, 0), 11)).Part(KitBox(1, 1, 1, KitPlace(2, 0, 0), 12));
    b.Shape(1).Part(KitSphere(1, Mat44::Identity(), 9));
    b.Shape(2).Part(KitPart(kPhysPartBox, 1, 1, 1, Mat44::Identity(), 8, true));
    // The bound is deliberately smaller than the real part, 0.1 against 1, so a test can tell
    // whether part 0 is consulted first.
    b.Shape(2).Part(KitBox(0.1f, 0.1f, 0.1f)).Part(KitBox(1, 1, 1, Mat44::Identity(), 13));
    b.Shape(6)
        .Part(KitBox(5, 2, 2))
        .Part(KitBox(1, 1, 1, KitPlace(-3, 0, 0), 21))
        .Part(KitBox(1, 1, 1, KitPlace(0, 0, 0), 22))
        .Part(KitBox(1, 1, 1, KitPlace(3, 0, 0), 23));
    // Same as the row above except that the last box sits 0.05 lower, which makes it the deepest
    // when this shape rests on another.
    b.Shape(6)
        .Part(KitBox(5, 2, 2))
        .Part(KitBox(1, 1, 1, KitPlace(-3, 0, 0), 21))
        .Part(KitBox(1, 1, 1, KitPlace(0, 0, 0), 22))
        .Part(KitBox(1, 1, 1, KitPlace(3, -0.05f, 0), 23));
    b.Shape(3).Part(KitBox(3, 3, 3)).Part(KitBox(1, 1, 1, Mat44::Identity(), 31)).Part(KitBox(1, 1, 1, Mat44::Identity(), 32));
    return b.Build();
}

class PhysFrontEnd : public testing::Test {
protected:
    PhysShape* Shape(Entry e) { return PdlBlob::GetEntry(pdl, e); }
    PhysBodyHead Owner(Entry e, const Mat44& m) { return KitStaticOwner(Shape(e), m); }
    // Resets both outputs to values no hit gives, so a test can tell an untouched result from a
    // written one and nothing carries over from an earlier ray.
    float Ray(Entry e, const Mat44& owner, Vec4 origin, Vec4 dir, float max, float radius = 0.0f) {
        surface = -1;
        normal = Vec4(9, 9, 9, 9);
        return PhysShape::RayTest(Shape(e), owner, &origin, &dir, max, &surface, &normal, radius);
    }

    // Must stay declared before pdl: members are initialised in declaration order, and pdl is
    // resolved from this blob.
    KitBlob blob = FrontEndBlob();
    PdlBlob* pdl = blob.Resolve();
    int32_t surface = -1;
    Vec4 normal;
};

void ExpectVec(const Vec4& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

}  // namespace

// The boxes have half size 1, so the lower top is at 1 and the upper underside at 1.9 - 1 = 0.9,
// giving depth 0.1. The normal points from the second owner towards the first.
TEST_F(PhysFrontEnd, TwoOneFoldBoxesGiveOneContactWithLeverArmsAndSurfaces) {
    const PhysBodyHead ground = Owner(kBox, KitPlace(0, 0, 0));
    auto body = KitDynamicOwner(Shape(kBox), KitPlace(0, 1.9f, 0));
    // Kept different from the matrix's 1.9 on purpose. The contact point is at y 0.9, so leverB.y
    // is 0.9 - 2.0 = -1.1; measured from the matrix it would be -1.0.
    body->dyn.position = Vec4(0, 2.0f, 0, 0);  // a dynamic owner's position is its dynamic one
    PhysContact* c = nullptr;
    PhysContact::FindDeepest(&c, &ground, body.get());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->valid, 1);
    EXPECT_NEAR(c->depth, 0.1f, 1e-5f);
    ExpectVec(c->normal, 0, -1, 0);
    ExpectVec(c->leverA, -1, 0.9f, -1);
    ExpectVec(c->leverB, -1, -1.1f, -1);
    EXPECT_EQ(c->surface[0], 7);
    EXPECT_EQ(c->surface[1], 7);

    PhysContact all[4];
    int32_t count = -1;
    PhysContact::FindAll(&ground, body.get(), all, 4, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(all[0].depth, c->depth);
    EXPECT_EQ(all[0].leverB.y, c->leverB.y);
    // Apart: nothing, and the shared record says so.
    body->matrix = KitPlace(0, 2.1f, 0);
    // The pointer is set even when nothing touches, so callers must test valid and not the
    // pointer.
    PhysContact::FindDeepest(&c, &ground, body.get());
    EXPECT_EQ(c->valid, 0);
}

TEST_F(PhysFrontEnd, SphereFirstMatchesBoxFirstSeenFromTheOtherSide) {
    const PhysBodyHead box = Owner(kBox, KitPlace(0, 0, 0, kY, 0.4f));
    const PhysBodyHead ball = Owner(kSphere, KitPlace(1.5f, 0.7f, 0.2f));
    PhysContact* c = nullptr;
    PhysContact::FindDeepest(&c, &box, &ball);
    // Copied by value because the next FindDeepest call writes the same shared record; a kept
    // pointer would compare the second result with itself.
    const PhysContact boxFirst = *c;
    PhysContact::FindDeepest(&c, &ball, &box);
    ASSERT_EQ(boxFirst.valid, 1);
    ASSERT_EQ(c->valid, 1);
    // Exact equality, not a tolerance: swapping the owners may only flip the normal and exchange
    // the sides, not change the numbers.
    EXPECT_EQ(c->depth, boxFirst.depth);
    EXPECT_EQ(c->normal.x, -boxFirst.normal.x);
    EXPECT_EQ(c->normal.y, -boxFirst.normal.y);
    EXPECT_EQ(c->normal.z, -boxFirst.normal.z);
    EXPECT_EQ(c->surface[0], 9);
    EXPECT_EQ(c->surface[1], 7);
    // The lever arms change sides with their owners.
    EXPECT_EQ(c->leverA.x, boxFirst.leverB.x);
    EXPECT_EQ(c->leverA.z, boxFirst.leverB.z);
    EXPECT_EQ(c->leverB.y, boxFirst.leverA.y);
}

TEST_F(PhysFrontEnd, BoundingPartsGateTheRealParts) {
    // Real parts overlap but the bounding parts miss: no contact.
    const PhysBodyHead a = Owner(kTinyBound, KitPlace(0, 0, 0));
    // At 1.5 apart the real boxes overlap by 0.5, while the bounds reach only 0.1 + 0.1 = 0.2.
    const PhysBodyHead b = Owner(kTinyBound, KitPlace(1.5f, 0, 0));
    PhysContact* c = nullptr;
    PhysContact::FindDeepest(&c, &a, &b);
    EXPECT_EQ(c->valid, 0);
    PhysContact all[4];
    int32_t count = -1;
    PhysContact::FindAll(&a, &b, all, 4, &count);
    EXPECT_EQ(count, 0);
    // Bounding parts touch but the real parts do not: no contact either.
    const PhysBodyHead compound = Owner(kCompound, KitPlace(0, 0, 0));
    // The ball's underside is at 0.9, inside the bound's top at 1. The nearest real corner edge is
    // at x 1, y 1, about 1.35 from the ball's centre and so beyond its radius of 1.
    const PhysBodyHead small = Owner(kSphere, KitPlace(0, 1.9f, 0));
    PhysContact::FindDeepest(&c, &compound, &small);
    EXPECT_EQ(c->valid, 0);
    // Bounding parts miss: nothing.
    const PhysBodyHead far = Owner(kCompound, KitPlace(0, 5, 0));
    PhysContact::FindDeepest(&c, &compound, &far);
    EXPECT_EQ(c->valid, 0);
}

TEST_F(PhysFrontEnd, DeepestPairWinsAndTiesKeepTheLowerIndexPair) {
    const PhysBodyHead base = Owner(kRow, KitPlace(0, 0, 0));
    // Boxes stand 3 apart and are 2 wide, so only boxes with the same index meet, each at depth
    // 0.1.
    const PhysBodyHead level = Owner(kRow, KitPlace(0, 1.9f, 0));
    PhysContact* c = nullptr;
    PhysContact::FindDeepest(&c, &base, &level);
    ASSERT_EQ(c->valid, 1);
    EXPECT_EQ(c->surface[0], 21);  // three equal pairs: (1, 1) is kept
    EXPECT_EQ(c->surface[1], 21);
    ExpectVec(c->leverA, -4, 0.9f, -1);

    const PhysBodyHead deepLast = Owner(kRowDeepLast, KitPlace(0, 1.9f, 0));
    PhysContact::FindDeepest(&c, &base, &deepLast);
    ASSERT_EQ(c->valid, 1);
    // The lowered box has its underside at 1.9 - 0.05 - 1 = 0.85, so its depth is 0.15 against 0.1
    // for the two pairs found earlier.
    EXPECT_NEAR(c->depth, 0.15f, 1e-5f);
    EXPECT_EQ(c->surface[0], 23);
    EXPECT_EQ(c->surface[1], 23);
}

TEST_F(PhysFrontEnd, FindAllWritesEveryTouchingPairUpToItsMaximum) {
    const PhysBodyHead base = Owner(kRow, KitPlace(0, 0, 0));
    const PhysBodyHead level = Owner(kRow, KitPlace(0, 1.9f, 0));
    PhysContact all[8];
    int32_t count = -1;
    PhysContact::FindAll(&base, &level, all, 8, &count);
    ASSERT_EQ(count, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(all[k].surface[0], 21 + k);
        EXPECT_EQ(all[k].surface[1], 21 + k);
        EXPECT_NEAR(all[k].depth, 0.1f, 1e-5f);
    }
    PhysContact::FindAll(&base, &level, all, 2, &count);
    EXPECT_EQ(count, 2);
    // Marks the second slot with a value no part uses, so a write beyond a maximum of 1 would
    // show.
    all[1].surface[0] = -5;
    PhysContact::FindAll(&base, &level, all, 1, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(all[1].surface[0], -5);  // nothing written past the maximum
    PhysContact::FindAll(&base, &level, all, 0, &count);
    EXPECT_EQ(count, 0);
}

TEST_F(PhysFrontEnd, MissingEmptyOrDisabledShapesGiveNoContact) {
    const PhysBodyHead box = Owner(kBox, KitPlace(0, 0, 0));
    // Each of the three owners sits 0.5 from the box, where an ordinary box would overlap it
    // deeply, so the lack of contact comes from the shape and not from the distance.
    PhysBodyHead disabled = Owner(kDisabled, KitPlace(0.5f, 0, 0));
    PhysBodyHead none = Owner(kBox, KitPlace(0.5f, 0, 0));
    none.shape = nullptr;
    PhysShape emptyShape{0, {0}, 1, 0};
    PhysBodyHead empty = Owner(kBox, KitPlace(0.5f, 0, 0));
    empty.shape = &emptyShape;
    for (const PhysBodyHead* other : {&disabled, &none, &empty}) {
        PhysContact* c = nullptr;
        PhysContact::FindDeepest(&c, &box, other);
        EXPECT_EQ(c->valid, 0);
        PhysContact::FindDeepest(&c, other, &box);
        EXPECT_EQ(c->valid, 0);
        PhysContact all[2];
        // Starts at -1 so the check also proves that FindAll writes the count when it finds
        // nothing.
        int32_t count = -1;
        PhysContact::FindAll(other, &box, all, 2, &count);
        EXPECT_EQ(count, 0);
    }
}

TEST_F(PhysFrontEnd, RayHitsAPlacedShapeWithItsSurfaceAndWorldNormal) {
    // A quarter turn about y, so the face the ray meets lies along x in the shape's own space. The
    // expected normal on z therefore holds only if it is turned back into world space. The
    // distance is from z -5 to the face at -1, which is 4.
    const Mat44 owner = KitPlace(10, 0, 0, kY, 1.5707964f);
    EXPECT_NEAR(Ray(kBox, owner, Vec4(10, 0, -5, 0), kZ, 100), 4.0f, 1e-5f);
    EXPECT_EQ(surface, 7);
    EXPECT_EQ(g_physLastRayPart, 0);
    ExpectVec(normal, 0, 0, -1);
    // Beyond the maximum, or pointing away: the maximum, surface untouched.
    EXPECT_EQ(Ray(kBox, owner, Vec4(10, 0, -5, 0), kZ, 3), 3.0f);
    EXPECT_EQ(surface, -1);
    EXPECT_EQ(Ray(kBox, owner, Vec4(10, 0, -5, 0), Vec4(0, 0, -1, 0), 100), 100.0f);
    // Rays see disabled parts; a swept sphere is a fatter ray.
    EXPECT_NEAR(Ray(kDisabled, Mat44::Identity(), Vec4(-5, 0, 0, 0), kX, 100), 4.0f, 1e-5f);
    EXPECT_EQ(surface, 8);
    // The ray passes 1.5 from the centre of a ball of radius 1 and misses. With radius 0.6 the
    // reach is 1.6, so it hits at about 5 - 0.56 = 4.44.
    EXPECT_EQ(Ray(kSphere, Mat44::Identity(), Vec4(-5, 1.5f, 0, 0), kX, 100), 100.0f);
    EXPECT_LT(Ray(kSphere, Mat44::Identity(), Vec4(-5, 1.5f, 0, 0), kX, 100, 0.6f), 5.0f);
}

TEST_F(PhysFrontEnd, RayStartingInsideABoxAnswersZeroWithTheNearestFaceNormal) {
    // The start is 0.1 from the face at x 1 and 1 from the faces on y, so the normal is +x even
    // though the ray runs along y.
    EXPECT_EQ(Ray(kBox, Mat44::Identity(), Vec4(0.9f, 0, 0, 0), kY, 100), 0.0f);
    ExpectVec(normal, 1, 0, 0);
    EXPECT_EQ(surface, 7);
    EXPECT_EQ(Ray(kBox, KitPlace(0, 0, 0, kY, 1.5707964f), Vec4(0, 0, 0.95f, 0), kY, 100), 0.0f);
    ExpectVec(normal, 0, 0, 1);
    // From a sphere's centre the inside normal has no direction to take: a fixed axis.
    EXPECT_EQ(Ray(kSphere, KitPlace(3, 3, 3), Vec4(3, 3, 3, 0), kX, 100), 0.0f);
    EXPECT_TRUE(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z));
    // Only a finite unit vector is required here, so the choice of axis stays free.
    EXPECT_NEAR(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z, 1.0f, 1e-6f);
}

TEST_F(PhysFrontEnd, CompoundRaysAreGatedByPartZeroAndTakeTheNearestRealPart) {
    // Misses the tiny bounding part but would cross part 1: no hit.
    EXPECT_EQ(Ray(kTinyBound, Mat44::Identity(), Vec4(-5, 0.5f, 0, 0), kX, 100), 100.0f);
    EXPECT_EQ(surface, -1);
    // The bound's face at x -4 would give 6; the answer 7 is the real box's face at -3, so part 0
    // gates the ray but is not itself a hit.
    EXPECT_NEAR(Ray(kCompound, Mat44::Identity(), Vec4(-10, 0, 0, 0), kX, 100), 7.0f, 1e-5f);
    EXPECT_EQ(surface, 11);
    EXPECT_EQ(g_physLastRayPart, 1);
    ExpectVec(normal, -1, 0, 0);
    EXPECT_NEAR(Ray(kCompound, Mat44::Identity(), Vec4(10, 0, 0, 0), Vec4(-1, 0, 0, 0), 100), 7.0f, 1e-5f);
    EXPECT_EQ(g_physLastRayPart, 2);
    // Between the parts, inside part 0 only: nothing real is hit.
    EXPECT_EQ(Ray(kCompound, Mat44::Identity(), Vec4(0, -5, 0, 0), kY, 100), 100.0f);
    // Equal distances: the later part replaces the earlier.
    EXPECT_NEAR(Ray(kTwins, Mat44::Identity(), Vec4(-10, 0, 0, 0), kX, 100), 9.0f, 1e-5f);
    EXPECT_EQ(surface, 32);
    EXPECT_EQ(g_physLastRayPart, 2);
    // Starting inside part 2: 0 at once, with part 2's surface and its inside normal.
    EXPECT_EQ(Ray(kCompound, Mat44::Identity(), Vec4(2.5f, 0, 0, 0), kX, 100), 0.0f);
    EXPECT_EQ(surface, 12);
    EXPECT_EQ(g_physLastRayPart, 2);
    ExpectVec(normal, 1, 0, 0);
}
