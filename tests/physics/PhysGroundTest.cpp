#include <gtest/gtest.h>

#include <cmath>

#include "physics/PhysGround.h"
#include "physics/PhysShape.h"
#include "physics/PhysVec.h"
#include "physics/kit/PhysKit.h"

namespace {

const Vec4 kGroundY(0, 1, 0, 0), kGroundZ(0, 0, 1, 0);

void ExpectGroundVec(const Vec4& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

class PhysGroundContact : public testing::Test {
protected:
    // A body of one shape built from the given parts, placed by m.
    PhysBodyHead Body(std::initializer_list<PhysPart> parts, const Mat44& m) {
        KitBlobBuilder b;
        b.Shape(5);
        for (const PhysPart& p : parts) b.Part(p);
        blobs.push_back(std::make_unique<KitBlob>(b.Build()));
        PhysShape* shape = PdlBlob::GetEntry(blobs.back()->Resolve(), 0);
        PhysBodyHead body = KitStaticOwner(shape, m);
        KitGround::Reset();
        return body;
    }
    int Find(const PhysBodyHead& body) {
        contact = PhysContact{};
        return PhysBody::FindGroundContact(&body, &KitGround::Callback, &contact);
    }

    std::vector<std::unique_ptr<KitBlob>> blobs;
    PhysContact contact;
};

}  // namespace

TEST_F(PhysGroundContact, ABodyClearOfTheGroundCostsFourQueriesInCornerOrder) {
    KitGround::Flat(0.0f);
    const PhysBodyHead body = Body({KitBox(1, 0.5f, 2)}, KitPlace(10, 0.6f, 20));
    EXPECT_EQ(Find(body), kPhysNone);
    ASSERT_EQ(KitGround::Calls(), 4);
    const auto& p = KitGround::Points();
    ExpectGroundVec(p[0], 11, 1.1f, 22);
    ExpectGroundVec(p[1], 9, 1.1f, 22);
    ExpectGroundVec(p[2], 9, 1.1f, 18);
    ExpectGroundVec(p[3], 11, 1.1f, 18);
    // Where no ground exists the terrain answers -500: nothing is near either.
    KitGround::NoGround();
    EXPECT_EQ(Find(body), kPhysNone);
    EXPECT_EQ(KitGround::Calls(), 4);
}

TEST_F(PhysGroundContact, BoxCornersDepthZeroIsNoContactAndTiesKeepTheEarlierCorner) {
    KitGround::Flat(2.0f, 44);
    // Resting exactly on the ground.
    PhysBodyHead body = Body({KitBox(1, 0.5f, 1, Mat44::Identity(), 6)}, KitPlace(0, 2.5f, 0));
    EXPECT_EQ(Find(body), kPhysNone);
    EXPECT_EQ(KitGround::Calls(), 4);  // no corner's ground lies strictly above the bottom
    // With a box reaching lower (an active body's envelope), the part's corners at depth 0 still
    // give no contact.
    body.boxMin.y -= 1.0f;
    KitGround::Reset();
    EXPECT_EQ(Find(body), kPhysNone);
    EXPECT_EQ(KitGround::Calls(), 1 + 8);
    // Sunk by 0.25: four equal bottom corners, the first in corner order (+, -, +) wins.
    body = Body({KitBox(1, 0.5f, 1, Mat44::Identity(), 6)}, KitPlace(3, 2.25f, 4));
    ASSERT_EQ(Find(body), kPhysFound);
    EXPECT_NEAR(contact.depth, 0.25f, 1e-6f);
    EXPECT_EQ(contact.valid, 1);
    ExpectGroundVec(contact.leverA, 1, -0.5f, 1);
    ExpectGroundVec(contact.leverB, 4, 2.0f, 5);
    ExpectGroundVec(contact.normal, 0, 1, 0);
    EXPECT_EQ(contact.normal.w, 0.0f);
    EXPECT_EQ(contact.surface[0], 6);
    EXPECT_EQ(contact.surface[1], 44);
    // The first box corner already lies below ground; then the part's corners in their order:
    // (+,+,+), (+,+,-), (+,-,+) ... (-,-,-).
    const auto& p = KitGround::Points();
    ASSERT_EQ(p.size(), 9u);
    ExpectGroundVec(p[1], 4, 2.75f, 5);
    ExpectGroundVec(p[2], 4, 2.75f, 3);
    ExpectGroundVec(p[3], 4, 1.75f, 5);
    ExpectGroundVec(p[8], 2, 1.75f, 3);
}

TEST_F(PhysGroundContact, TheDeepestCornerOnASlopeWins) {
    KitGround::Slope(0.0f, 0.5f, 0.0f);  // rising along +x
    const PhysBodyHead body = Body({KitBox(1, 0.5f, 1)}, KitPlace(0, 0.4f, 0));
    ASSERT_EQ(Find(body), kPhysFound);
    // Corner (+, -, +) at x = 1 meets ground 0.5 at y -0.1.
    EXPECT_NEAR(contact.depth, 0.6f, 1e-6f);
    ExpectGroundVec(contact.leverA, 1, -0.5f, 1);
    ExpectGroundVec(contact.normal, -0.5f / std::sqrt(1.25f), 1 / std::sqrt(1.25f), 0);
}

TEST_F(PhysGroundContact, SphereSamplesThreePointsAndReportsBelowItsCentre) {
    KitGround::Flat(1.0f, 3);
    const float r = 0.5f, d = 0.125f;
    const PhysBodyHead body = Body({KitSphere(r, Mat44::Identity(), 2)}, KitPlace(4, 1.0f + r - d, -2));
    ASSERT_EQ(Find(body), kPhysFound);
    EXPECT_NEAR(contact.depth, d, 1e-6f);
    ExpectGroundVec(contact.normal, 0, 1, 0);
    ExpectGroundVec(contact.leverA, 0, -r, 0);
    ExpectGroundVec(contact.leverB, 4, 1.0f, -2);
    EXPECT_EQ(contact.surface[0], 2);
    EXPECT_EQ(contact.surface[1], 3);
    // One box corner, three samples at the centre's height, then the contact point.
    const auto& p = KitGround::Points();
    ASSERT_EQ(p.size(), 5u);
    const float cy = 1.0f + r - d;
    ExpectGroundVec(p[1], 4 + r, cy, -2);
    ExpectGroundVec(p[2], 4 - r / 2, cy, -2 - 0.86602f * r);
    ExpectGroundVec(p[3], 4 - r / 2, cy, -2 + 0.86602f * r);
    ExpectGroundVec(p[4], 4, cy - r, -2);
}

TEST_F(PhysGroundContact, UprightCylinderIsSampledAtItsTopRimHeight) {
    // The shelf at 3 over x >= 0 lies above ground at 0; the cylinder stands on the shelf, sunk
    // by 0.2. Queried from its top rim (above the shelf) it finds the shelf.
    KitGround::Ledge(0.0f, 0.0f, 3.0f);
    const float a = 0.5f, b = 1.0f;
    const PhysBodyHead body = Body({KitCylinder(a, b)}, KitPlace(5, 3.0f + b - 0.2f, 0));
    ASSERT_EQ(Find(body), kPhysFound);
    EXPECT_NEAR(contact.depth, 0.2f, 1e-5f);
    const auto& p = KitGround::Points();
    ASSERT_EQ(p.size(), 9u);
    const float top = 3.0f + 2 * b - 0.2f;
    const float s = a / std::sqrt(2.0f);
    const float rim[8][2] = {{a, 0}, {-a, 0}, {0, a}, {0, -a}, {s, s}, {-s, -s}, {-s, s}, {s, -s}};
    for (int i = 0; i < 8; ++i) ExpectGroundVec(p[1 + i], 5 + rim[i][0], top, rim[i][1]);
    // The first rim point is the contact, lowered to the bottom rim.
    ExpectGroundVec(contact.leverA, a, -b, 0);
}

TEST_F(PhysGroundContact, TiltedCylindersUseTheirEndSamplePoints) {
    KitGround::Flat(0.0f);
    const float a = 0.5f, b = 1.0f;
    for (float tilt : {0.2f, 1.0f, 2.6f}) {
        const Mat44 m = KitPlace(0, 0.9f, 0, kGroundZ, tilt);
        const PhysBodyHead body = Body({KitCylinder(a, b)}, m);
        Find(body);
        const auto& p = KitGround::Points();
        ASSERT_EQ(p.size(), 9u) << tilt;
        Vec4 expected[8];
        PhysCylinderPart::SamplePoints(m, PhysShape::GetPart(body.shape, 0), expected);
        for (int i = 0; i < 8; ++i) ExpectGroundVec(p[1 + i], expected[i].x, expected[i].y, expected[i].z);
        // Independently: the lower end centre and the G / S offsets or the rim directions.
        const Vec4 axis = PhysVec::Row(m, 1);
        const Vec4 lower = PhysVec::Sub(PhysVec::Translation(m), PhysVec::Scale(axis, axis.y > 0 ? b : -b));
        if (std::fabs(axis.y) > 0.9f) {
            ExpectGroundVec(p[1], lower.x + a * m.m[0][0], lower.y + a * m.m[0][1], lower.z + a * m.m[0][2]);
        } else {
            const Vec4 g = PhysVec::Scale(PhysVec::Cross(axis, kGroundY), a);
            const Vec4 s = PhysVec::Scale(PhysVec::Cross(axis, g), a);
            ExpectGroundVec(p[1], lower.x + g.x, lower.y + g.y, lower.z + g.z);
            ExpectGroundVec(p[3], lower.x + s.x, lower.y + s.y, lower.z + s.z);
            const Vec4 upper = PhysVec::Add(lower, PhysVec::Scale(axis, axis.y > 0 ? 2 * b : -2 * b));
            ExpectGroundVec(p[8], upper.x - s.x, upper.y - s.y, upper.z - s.z);
        }
    }
}

TEST_F(PhysGroundContact, CompoundsAreGatedByTheirBoundingPartAndKeepTheDeepestPart) {
    KitGround::Flat(0.0f);
    // Part 1 sinks 0.3, part 2 sinks 0.1: part 1's surface and point are reported.
    PhysBodyHead body = Body({KitBox(3, 1, 1), KitBox(1, 0.5f, 1, KitPlace(-1.5f, -0.2f, 0), 21),
                              KitBox(1, 0.5f, 1, KitPlace(1.5f, 0.0f, 0), 22)},
                             KitPlace(0, 0.4f, 0));
    ASSERT_EQ(Find(body), kPhysFound);
    EXPECT_NEAR(contact.depth, 0.3f, 1e-6f);
    EXPECT_EQ(contact.surface[0], 21);
    ExpectGroundVec(contact.leverA, -0.5f, -0.7f, 1);
    // One box corner, part 0's corners until one is below ground, then 8 per real part.
    EXPECT_EQ(KitGround::Calls(), 1 + 3 + 8 + 8);
    // A later part must be strictly deeper to win.
    body = Body({KitBox(3, 1, 1), KitBox(1, 0.5f, 1, KitPlace(-1.5f, 0, 0), 21),
                 KitBox(1, 0.5f, 1, KitPlace(1.5f, 0, 0), 22)},
                KitPlace(0, 0.4f, 0));
    ASSERT_EQ(Find(body), kPhysFound);
    EXPECT_EQ(contact.surface[0], 21);
    // Bounding part clear of the ground: no contact, whatever the real parts do.
    body = Body({KitBox(3, 0.1f, 1, KitPlace(0, 1, 0)), KitBox(1, 0.5f, 1, KitPlace(0, -0.5f, 0))}, KitPlace(0, 0.4f, 0));
    EXPECT_EQ(Find(body), kPhysNone);
    // A sphere as bounding part never meets the ground.
    body = Body({KitSphere(3), KitBox(1, 0.5f, 1)}, KitPlace(0, 0.2f, 0));
    EXPECT_EQ(Find(body), kPhysNone);
    // No shape or no parts: no contact.
    body.shape = nullptr;
    EXPECT_EQ(Find(body), kPhysNone);
}
