/*
 * Checks static collision from raw bytes up to cached bodies, mostly on small blobs built in
 * memory. PdlBlob::Resolve turns the bytes into shapes and parts, SetStaticGeometry puts the
 * result in a numbered slot, and instance lists then refer to its entries by id and placement. Two
 * caches sit on top, one for matrices and one for pseudo-bodies, and their tests depend on call
 * order: RefreshMatrixCache or ClearUsed begins a new round, while the reset calls forget what was
 * stored. Lookup counters live in the shared g_phys and messages in a shared debug log, so tests
 * zero or clear them before reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physics/PhysBroadphase.h"
#include "physics/PhysMatrixCache.h"
#include "physics/PhysPairTest.h"
#include "physics/PhysStaticGeometry.h"
#include "physics/PhysWorld.h"
#include "physics/kit/PhysKit.h"
#include "platform/Debug.h"

namespace {

// Stores the quaternion as x, y, z, w. The w of a unit quaternion is at most 1, far below the
// marker value that selects the yaw form, so GetMatrix takes these records through the quaternion
// path and its cache.
PhysGeom QuatPlacement(float x, float y, float z, const Quat& q) {
    PhysGeom g{};
    g.position[0] = x;
    g.position[1] = y;
    g.position[2] = z;
    g.rotation[0] = q.x;
    g.rotation[1] = q.y;
    g.rotation[2] = q.z;
    g.rotation[3] = q.w;
    return g;
}

// Rows 0 to 2 are the rotated axes and row 3 is the translation. The tolerance is absolute: near
// 100, neighbouring floats are about 7.6e-6 apart, so there it amounts to an exact match.
void ExpectRow(const Mat44& m, int r, float x, float y, float z, float w) {
    EXPECT_NEAR(m.m[r][0], x, 1e-6f) << "row " << r;
    EXPECT_NEAR(m.m[r][1], y, 1e-6f) << "row " << r;
    EXPECT_NEAR(m.m[r][2], z, 1e-6f) << "row " << r;
    EXPECT_NEAR(m.m[r][3], w, 1e-6f) << "row " << r;
}

// A box, a three-part compound (bounding box, two boxes, the second disabled) and a sphere.
KitBlob SyntheticBlob() {
    KitBlobBuilder b;
    b.Shape(2.0f).Part(KitBox(1, 1, 1, Mat44::Identity(), 3));
    // Part 0 encloses the others: ComputeEnvelope takes it, while ComputeBounds takes parts 1 and
    // 2. Its half extents 5, 2, 2 exceed the 4, 1, 1 of the other two together, so the two results
    // can be told apart.
    b.Shape(6.0f)
        .Part(KitBox(5, 2, 2))
        .Part(KitBox(1, 1, 1, KitPlace(-3, 0, 0), 4))
        .Part(KitPart(kPhysPartBox, 1, 1, 1, KitPlace(3, 0, 0), 5, true));
    b.Shape(1.0f, 1).Part(KitSphere(1.0f));
    return b.Build();
}

}  // namespace

TEST(PhysMatrixCache, CollidingRecordsUseTheOverflowSlotWithoutEvictingEachOther) {
    KitWorld w;
    // Records 1601 apart (in bytes x 32) share a slot.
    std::vector<PhysGeom> records(kPhysMatrixSlots + 1);
    // The slot follows from the record's address, so both records sit in one vector that is not
    // resized while they are in use.
    PhysGeom& first = records[0];
    PhysGeom& second = records[kPhysMatrixSlots];
    first = QuatPlacement(1, 2, 3, Quat::Identity());
    second = QuatPlacement(4, 5, 6, KitQuat(Vec4(0, 1, 0, 0), 1.5707964f));
    // Starts a frame: the counters return to zero and slots may be claimed again, but stored
    // matrices stay valid and can still be hit.
    PhysWorld::RefreshMatrixCache();
    Mat44 m;
    PhysGeom::GetMatrix(&first, &m);
    ExpectRow(m, 3, 1, 2, 3, 1);
    PhysGeom::GetMatrix(&second, &m);
    ExpectRow(m, 3, 4, 5, 6, 1);
    // A quarter turn about y has y = w = 0.7071, so row 0 is 1 - 2 * 0.5 = 0, then 0, then -2 *
    // 0.5 = -1.
    ExpectRow(m, 0, 0, 0, -1, 0);
    // The overflow matrix lies one past the ordinary slots, so the array needs room for
    // kPhysMatrixSlots + 1 matrices.
    const Mat44* overflow = &w.world->matrixCache->matrices[kPhysMatrixSlots];
    EXPECT_EQ(std::memcmp(overflow, &m, sizeof m), 0);
    EXPECT_EQ(g_phys.matrixLookups, 2);
    EXPECT_EQ(g_phys.matrixMisses, 2);
    // The first record kept its slot.
    PhysGeom::GetMatrix(&first, &m);
    EXPECT_EQ(g_phys.matrixHits, 1);
    ExpectRow(m, 3, 1, 2, 3, 1);

    // Next frame: the first still hits, and a cached matrix ignores later record changes.
    PhysWorld::RefreshMatrixCache();
    EXPECT_EQ(g_phys.matrixLookups, 0);
    // A hit does not compare the record with what was cached. Code that moves a record must reset
    // the cache, or the old x of 1 keeps coming back.
    first.position[0] = 100.0f;
    PhysGeom::GetMatrix(&first, &m);
    EXPECT_EQ(g_phys.matrixHits, 1);
    ExpectRow(m, 3, 1, 2, 3, 1);
    // The slot is the first's again this frame, so the second misses into the overflow slot.
    PhysGeom::GetMatrix(&second, &m);
    EXPECT_EQ(g_phys.matrixMisses, 1);

    // After a reset every lookup misses and rebuilds.
    PhysWorld::ResetMatrixCache();
    PhysGeom::GetMatrix(&first, &m);
    PhysGeom::GetMatrix(&first, &m);
    // Both counters stood at 1 before the reset. One miss and one hit later they are 1 again, not
    // 2, so the reset zeroes them as well.
    EXPECT_EQ(g_phys.matrixMisses, 1);
    EXPECT_EQ(g_phys.matrixHits, 1);
    ExpectRow(m, 3, 100, 2, 3, 1);
}

TEST(PhysMatrixCache, QuaternionRowsFollowTheRotationFormula) {
    KitWorld w;
    // The axis has length 1 (0.36 + 0.64), which the formula below needs. The terms with qw change
    // sign between mirrored entries, so a transposed matrix would fail.
    const Quat q = KitQuat(Vec4(0.6f, 0.0f, 0.8f, 0), 0.7f);
    const PhysGeom g = QuatPlacement(0, 0, 0, q);
    Mat44 m;
    PhysGeom::GetMatrix(&g, &m);
    const float x = q.x, y = q.y, z = q.z, qw = q.w;
    ExpectRow(m, 0, 1 - 2 * (y * y + z * z), 2 * (x * y + z * qw), 2 * (x * z - y * qw), 0);
    ExpectRow(m, 1, 2 * (x * y - z * qw), 1 - 2 * (x * x + z * z), 2 * (y * z + x * qw), 0);
    ExpectRow(m, 2, 2 * (x * z + y * qw), 2 * (y * z - x * qw), 1 - 2 * (x * x + y * y), 0);
}

// With c = 0 and s = 1 local x goes to world +z, the opposite way to the quaternion quarter turn
// about +y, which sends it to -z.
TEST(PhysGeomMatrix, YawFormGivesTheStatedRowsWithoutTheCache) {
    KitWorld w;
    PhysGeom g{};
    g.position[0] = 7;
    g.position[1] = 8;
    g.position[2] = 9;
    g.rotation[0] = 0.0f;  // c
    g.rotation[1] = 1.0f;  // s
    // The yaw form ignores this component: 55 leaves no trace in the expected rows.
    g.rotation[2] = 55.0f;
    // The fourth component doubles as the marker of the form, and 1000 selects yaw.
    g.rotation[3] = 1000.0f;
    PhysWorld::RefreshMatrixCache();
    Mat44 m;
    PhysGeom::GetMatrix(&g, &m);
    ExpectRow(m, 0, 0, 0, 1, 0);
    ExpectRow(m, 1, 0, 1, 0, 0);
    ExpectRow(m, 2, -1, 0, 0, 0);
    ExpectRow(m, 3, 7, 8, 9, 1);
    EXPECT_EQ(g_phys.matrixLookups, 0);
    // A marker of exactly 100 is the quaternion form.
    g.rotation[3] = 100.0f;
    // The matrix itself is not checked here, because 0, 1, 55, 100 is no unit quaternion. The
    // counted lookup alone shows which path was taken.
    PhysGeom::GetMatrix(&g, &m);
    EXPECT_EQ(g_phys.matrixLookups, 1);
}

TEST(PdlBlobResolve, AcceptsAGoodBlobTwiceWithoutChangingIt) {
    KitBlob blob = SyntheticBlob();
    const std::vector<uint8_t> before(blob.Bytes(), blob.Bytes() + blob.Size());
    PdlBlob* out = nullptr;
    ASSERT_EQ(PdlBlob::Resolve(blob.Bytes(), blob.Size(), &out), 1);
    // The result points at the blob's own header rather than a copy, so the bytes must outlive the
    // PdlBlob and the shapes and parts reached through it.
    EXPECT_EQ(out, blob.Header());
    ASSERT_EQ(PdlBlob::Resolve(blob.Bytes(), blob.Size(), &out), 1);
    EXPECT_EQ(out, blob.Header());
    EXPECT_EQ(std::memcmp(before.data(), blob.Bytes(), before.size()), 0);

    EXPECT_EQ(PdlBlob::GetCount(out), 3u);
    // Indices run from 0 to count - 1. Both -1 and 3, the first index past the end, give null
    // instead of a pointer outside the array.
    EXPECT_EQ(PdlBlob::GetEntry(out, -1), nullptr);
    EXPECT_EQ(PdlBlob::GetEntry(out, 3), nullptr);
    PhysShape* compound = PdlBlob::GetEntry(out, 1);
    ASSERT_EQ(reinterpret_cast<uint8_t*>(compound), blob.Bytes() + blob.entryAt[1]);
    EXPECT_EQ(compound->partCount, 3);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(PhysShape::GetPart(compound, 0)), blob.Bytes() + blob.partsAt[1]);
    const PhysPart* disabled = PhysShape::GetPart(compound, 2);
    EXPECT_TRUE(PhysPart::IsDisabled(disabled));
    int32_t word80;
    // The disabled mark is the sign bit of the four bytes starting at kind. GetSurface still
    // returns plain 5, so the mark does not leak into the surface number.
    std::memcpy(&word80, &disabled->kind, 4);
    EXPECT_LT(word80, 0);
    EXPECT_EQ(PhysPart::GetSurface(disabled), 5);
    EXPECT_EQ(PhysPart::GetKind(PhysShape::GetPart(PdlBlob::GetEntry(out, 2), 0)), kPhysPartSphere);
    Mat44 m;
    PhysShape::CopyPartMatrix(PhysShape::GetPart(compound, 1), &m);
    ExpectRow(m, 3, -3, 0, 0, 1);
}

// Starts each case from a fresh blob with one thing spoilt. A refusal must return 0, null the
// output, log a message and leave the bytes alone, so that a caller never holds a half-accepted
// blob.
TEST(PdlBlobResolve, RefusesBadBlobsAndLeavesThemUnchanged) {
    struct Case {
        const char* what;
        void (*spoil)(KitBlob&);
    };
    // The large values probe the range checks. 0x7FFFFFF0 is 15 below the largest int32, so adding
    // an array size of 16 or more in 32 bits would overflow and could make a bad offset look
    // small.
    const Case cases[] = {
        {"last tag letter", [](KitBlob& b) { b.Header()->tag[14] = 'b'; }},
        {"already marked resolved", [](KitBlob& b) { std::memcpy(b.Header()->tag, "resolved", 9); }},
        {"truncated below the header", [](KitBlob& b) { b.SetSize(31); }},
        {"entries past the end", [](KitBlob& b) { b.Header()->count = 1000; }},
        {"huge entry count", [](KitBlob& b) { b.Header()->count = 0xFFFFFFFFu; }},
        {"entry array misaligned", [](KitBlob& b) { b.Header()->entryOffset.value = 33; }},
        {"entry array offset past the end", [](KitBlob& b) { b.Header()->entryOffset.value = 0x7FFFFFF0; }},
        {"second area past the end", [](KitBlob& b) { b.Header()->secondOffset.value = static_cast<int32_t>(b.Size() + 1); }},
        {"negative part count", [](KitBlob& b) { b.At<PhysShape>(b.entryAt[0])->partCount = -1; }},
        {"parts past the end", [](KitBlob& b) { b.At<PhysShape>(b.entryAt[1])->partCount = 40; }},
        {"parts before the blob", [](KitBlob& b) { b.At<PhysShape>(b.entryAt[0])->partOffset.value = -1000; }},
        {"parts overlapping the end", [](KitBlob& b) { b.At<PhysShape>(b.entryAt[2])->partOffset.value += 40; }},
        {"negative box extent", [](KitBlob& b) { b.At<PhysPart>(b.partsAt[0])->dim[2] = -0.5f; }},
        {"NaN extent in a part of unknown kind", [](KitBlob& b) {
             PhysPart* p = b.At<PhysPart>(b.partsAt[0]);
             // An unknown kind alone is accepted, as a later test shows, so the refusal here comes
             // from the NaN.
             p->kind = 9;
             p->dim[2] = NAN;
         }},
        {"negative cylinder radius", [](KitBlob& b) {
             PhysPart* p = b.At<PhysPart>(b.partsAt[0]);
             p->kind = kPhysPartCylinder;
             p->dim[0] = -1.0f;
         }},
        {"infinite sphere radius", [](KitBlob& b) { b.At<PhysPart>(b.partsAt[2])->dim[0] = INFINITY; }},
        {"NaN extent in a disabled part", [](KitBlob& b) {
             // Parts lie one after another, so this is part 2 of the compound. Its extents matter
             // although it is disabled, because disabled parts still count for the bounds.
             b.At<PhysPart>(b.partsAt[1] + 2 * sizeof(PhysPart))->dim[1] = NAN;
         }},
    };
    for (const Case& c : cases) {
        KitBlob blob = SyntheticBlob();
        c.spoil(blob);
        // Copied after the spoiling, so the comparison below shows just what Resolve itself
        // changes.
        const std::vector<uint8_t> before(blob.Bytes(), blob.Bytes() + blob.Size());
        // Starts as a real pointer, so that finding null afterwards proves Resolve wrote it.
        PdlBlob* out = blob.Header();
        platform::headless::ClearDebugLog();
        EXPECT_EQ(PdlBlob::Resolve(blob.Bytes(), blob.Size(), &out), 0) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        EXPECT_NE(platform::headless::DebugLog().find("collision blob:"), std::string::npos) << c.what;
        EXPECT_EQ(std::memcmp(before.data(), blob.Bytes(), before.size()), 0) << c.what;
    }
}

// The checks go by what will be read. A NaN third dimension passes for a cylinder but is refused
// for a part of unknown kind, and a part offset matters once there are parts.
TEST(PdlBlobResolve, UnreadFieldsAndEmptyShapesAreAccepted) {
    KitBlobBuilder b;
    b.Shape(1.0f);  // no parts
    b.Shape(1.0f).Part(KitCylinder(1.0f, 2.0f));
    KitBlob blob = b.Build();
    PhysPart* cyl = blob.At<PhysPart>(blob.partsAt[1]);
    cyl->dim[2] = NAN;  // a cylinder does not read its third dimension
    cyl->gameWord = 0xFFFFFFFFu;
    blob.At<PhysShape>(blob.entryAt[0])->partOffset.value = 0x7FFFFFFF;  // never read with no parts
    EXPECT_NE(blob.Resolve(), nullptr);
}

// One odd part must not cost a whole slot of static collision: a part of unknown kind is kept
// and meets nothing, a zero extent is a flat plate that still collides.
TEST(PdlBlobResolve, UnknownKindsAndZeroExtentsAreKept) {
    KitBlobBuilder b;
    b.Shape(2.0f).Part(KitBox(1, 1, 1));
    b.Shape(2.0f).Part(KitBox(1, 0, 1));
    KitBlob blob = b.Build();
    // Changed after Build, so the extents stay those of a box of 1, 1, 1. As a box it would hold
    // the ball's centre, so the missing contact below is due to the kind alone.
    blob.At<PhysPart>(blob.partsAt[0])->kind = 3;
    PdlBlob* out = nullptr;
    ASSERT_EQ(PdlBlob::Resolve(blob.Bytes(), blob.Size(), &out), 1);
    const PhysPart* odd = PhysShape::GetPart(PdlBlob::GetEntry(out, 0), 0);
    const PhysPart* plate = PhysShape::GetPart(PdlBlob::GetEntry(out, 1), 0);
    const PhysPart ball = KitSphere(0.5f);
    PhysContact c{};
    EXPECT_EQ(PhysShape::TestPartPair(KitPlace(0, 0.3f, 0), odd, &ball, Mat44::Identity(), &c), 0);
    // The plate lies 0.3 from the centre of a ball of radius 0.5, so the depth is 0.5 - 0.3 = 0.2.
    ASSERT_EQ(PhysShape::TestPartPair(KitPlace(0, 0.3f, 0), plate, &ball, Mat44::Identity(), &c), 1);
    EXPECT_NEAR(c.depth, 0.2f, 1e-5f);
    // Rays through a point sphere or along the axis of a cylinder of no radius stay finite.
    const float zero[3] = {0, 0, 0};
    const Vec4 origin(-5, 0, 0, 0), along(1, 0, 0, 0);
    float entry = 0, exit = 0;
    Vec4 n;
    // The hit point is the centre itself, so normalising the offset between them would be 0 / 0, a
    // NaN that would spread into whatever uses the normal.
    ASSERT_EQ(PhysRayTest::Sphere(&origin, &along, zero, 0.0f, &entry, &exit, &n), 1);
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y));
    const float flat[3] = {0, 1, 0};
    ASSERT_EQ(PhysRayTest::Cylinder(&origin, &along, flat, 0.0f, &entry, &exit, &n), 1);
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y));
}

TEST(PhysShapeBounds, UnionOfRealPartsEnvelopeOfPartZeroAndTheEdgeCases) {
    KitBlob blob = SyntheticBlob();
    PdlBlob* pdl = blob.Resolve();
    const PhysShape* compound = PdlBlob::GetEntry(pdl, 1);
    const Mat44 owner = KitPlace(10, 0, 0, Vec4(0, 1, 0, 0), 1.5707964f);  // x axis -> -z
    Vec4 lo(9, 9, 9, 0), hi(9, 9, 9, 0);
    // Replaces what the two vectors held: starting from 9, hi.y still comes out as 1.
    PhysShape::ComputeBounds(compound, owner, &lo, &hi);
    // Parts 1 and 2 (the disabled one counts for bounds) at local x -3 and +3 -> world z +3 and -3.
    EXPECT_NEAR(lo.x, 9.0f, 1e-5f);
    EXPECT_NEAR(hi.x, 11.0f, 1e-5f);
    EXPECT_NEAR(lo.y, -1.0f, 1e-5f);
    EXPECT_NEAR(hi.y, 1.0f, 1e-5f);
    // The boxes reach 1 beyond their centres at z -3 and +3, giving -4 to 4.
    EXPECT_NEAR(lo.z, -4.0f, 1e-5f);
    EXPECT_NEAR(hi.z, 4.0f, 1e-5f);
    // Takes part 0 alone: its half extents 5, 2, 2 turn with the owner, so z spans -5 to 5 and x
    // spans 10 - 2 to 10 + 2.
    PhysShape::ComputeEnvelope(compound, owner, &lo, &hi);
    EXPECT_NEAR(lo.z, -5.0f, 1e-5f);
    EXPECT_NEAR(hi.x, 12.0f, 1e-5f);

    // Extents of a rotated box: |M| times the half extents.
    const PhysPart box = KitBox(1, 2, 3);
    const Mat44 tilted = KitPlace(0, 0, 0, Vec4(0, 0, 1, 0), 0.5f);
    // AddBounds widens the box it is given, so the caller has to begin with the empty one.
    Vec4 blo = kPhysEmptyBoxMin, bhi = kPhysEmptyBoxMax;
    PhysPart::AddBounds(&box, tilted, &blo, &bhi);
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    // With c = 0.878 and s = 0.479 this is 0.878 + 0.959 = 1.836, and y is 0.479 + 1.755 = 2.235.
    EXPECT_NEAR(bhi.x, c * 1 + s * 2, 1e-5f);
    EXPECT_NEAR(bhi.y, s * 1 + c * 2, 1e-5f);
    EXPECT_NEAR(bhi.z, 3.0f, 1e-5f);

    // No shape: a zero box at the owner's translation; no parts: the box stays.
    PhysShape::ComputeBounds(nullptr, KitPlace(1, 2, 3), &lo, &hi);
    EXPECT_EQ(lo.x, 1.0f);
    EXPECT_EQ(hi.z, 3.0f);
    PhysShape empty{0, {0}, 1.0f, 0};
    PhysShape::ComputeBounds(&empty, KitPlace(5, 5, 5), &lo, &hi);
    // Still the 2 from the call before, not 5 from this owner. Callers must set the box beforehand
    // if a shape may have no parts.
    EXPECT_EQ(lo.y, 2.0f);
}

// On equal extents the later row wins: 2, 2, 1 gives row 1 and 1, 1, 1 gives row 2. A cylinder has
// a main axis when its length dimension exceeds its radius, so 1, 3 answers 1 and 3, 1 answers 0.
TEST(PhysShapeMainAxis, RowOfTheLargestBoxExtentOrRowZeroOfALongCylinder) {
    struct Case {
        PhysPart part;
        int answer;
        int row;
    };
    // Tilted about a slanted axis so that the three rows differ and a wrong row shows up.
    const Mat44 m = KitPlace(0, 0, 0, Vec4(0.0f, 0.6f, 0.8f, 0.0f), 0.9f);
    const Case cases[] = {
        {KitBox(3, 1, 1, m), 1, 0}, {KitBox(1, 3, 1, m), 1, 1}, {KitBox(1, 1, 3, m), 1, 2},
        {KitBox(2, 2, 1, m), 1, 1}, {KitBox(2, 1, 2, m), 1, 2}, {KitBox(1, 1, 1, m), 1, 2},
        {KitCylinder(1, 3, m), 1, 0}, {KitCylinder(3, 1, m), 0, 0}, {KitSphere(2, m), 0, 0},
    };
    for (const Case& c : cases) {
        KitBlob blob = KitBlobBuilder().Part(c.part).Build();
        Vec4 axis(9, 9, 9, 9);
        ASSERT_EQ(PhysShape::GetMainAxis(PdlBlob::GetEntry(blob.Resolve(), 0), &axis), c.answer);
        if (c.answer) {
            EXPECT_EQ(axis.x, m.m[c.row][0]);
            EXPECT_EQ(axis.z, m.m[c.row][2]);
        }
    }
    // A null shape is answered before the output is touched, since the axis pointer is null too.
    EXPECT_EQ(PhysShape::GetMainAxis(nullptr, nullptr), 0);
}

// An id is slot * 0x1000 + entry, so 0x2001 means slot 2, entry 1. The calls return 2 when done
// and 1 when the slot number is out of range, as with 16, -1 and 99.
TEST(PhysStaticGeometry, StaticIdsSplitIntoSlotAndEntryAndSlotsAreBounded) {
    KitWorld w;
    KitBlob blob = SyntheticBlob();
    PdlBlob* pdl = blob.Resolve();
    PhysBroadphase* bp = w.world->broadphase;
    EXPECT_EQ(PhysGeomSlots::GetShape(bp, 0x2001), nullptr);
    EXPECT_EQ(PhysWorld::SetStaticGeometry(w.world, pdl, 2), 2);
    EXPECT_EQ(PhysGeomSlots::GetShape(bp, 0x2001), PdlBlob::GetEntry(pdl, 1));
    EXPECT_EQ(PhysGeomSlots::GetShape(bp, 0x2005), nullptr);  // entry 5 of 3
    EXPECT_EQ(PhysGeomSlots::GetShape(bp, 0x3001), nullptr);  // slot 3 empty
    EXPECT_EQ(PhysWorld::SetStaticGeometry(w.world, pdl, 16), 1);
    EXPECT_EQ(PhysWorld::SetStaticGeometry(w.world, pdl, -1), 1);
    EXPECT_EQ(PhysWorld::ClearStaticGeometry(w.world, nullptr, 2), 2);
    EXPECT_EQ(PhysGeomSlots::GetShape(bp, 0x2001), nullptr);
    EXPECT_EQ(PhysWorld::ClearStaticGeometry(w.world, nullptr, 99), 1);
}

TEST(PhysStaticGeometry, InstanceListsFillTheFirstFreeSlotAndRefuseWhenFull) {
    // Room for two instance lists, so the third add is refused until one is removed.
    KitWorld w(KitCapacities{4, 2, 1, 1, 1});
    KitInstanceList a, b, c, local, grid;
    EXPECT_EQ(PhysWorld::AddGeometryInstances(w.world, &a.list, a.placements.data(), &a.masks), 2);
    EXPECT_EQ(PhysWorld::AddGeometryInstances(w.world, &b.list, b.placements.data(), &b.masks), 2);
    EXPECT_EQ(w.world->broadphase->listChanges, 2);
    platform::headless::ClearDebugLog();
    EXPECT_EQ(PhysWorld::AddGeometryInstances(w.world, &c.list, c.placements.data(), &c.masks), 1);
    EXPECT_NE(platform::headless::DebugLog().find("no free instance-list slot"), std::string::npos);
    EXPECT_EQ(PhysWorld::RemoveGeometryInstances(w.world, &c.list), 1);
    EXPECT_EQ(PhysWorld::RemoveGeometryInstances(w.world, &a.list), 2);
    // Counts successful changes: two adds and one removal make 3, while the refused add and the
    // removal of a list that was not there add nothing.
    EXPECT_EQ(w.world->broadphase->listChanges, 3);
    EXPECT_EQ(PhysWorld::AddGeometryInstances(w.world, &c.list, c.placements.data(), &c.masks), 2);
    // The slot keeps pointers to the caller's list and masks, not copies, so both must stay alive
    // until the list is removed.
    EXPECT_EQ(w.world->broadphase->slots[0].list, &c.list);
    EXPECT_EQ(w.world->broadphase->slots[0].masks, &c.masks);

    // Grid parameters: a grid count other than 1 sets the ordinary grid, a local list the local grid.
    PhysWorld::RemoveGeometryInstances(w.world, &c.list);
    grid.list.gridCount = 3;
    grid.list.rootCellSize = 64.0f;
    PhysWorld::AddGeometryInstances(w.world, &grid.list, nullptr, &grid.masks);
    // Here -240 * 3 - 480 = -1200.
    EXPECT_EQ(w.world->broadphase->originX, -240.0f * 3 - 480.0f);
    EXPECT_EQ(w.world->broadphase->cellSize, 64.0f);
    PhysWorld::RemoveGeometryInstances(w.world, &grid.list);
    // Both markers at -3 make this a local list, whose values go to the separate local fields.
    local.list.marker[0] = local.list.marker[1] = -3;
    local.list.originX = 100.0f;
    local.list.originZ = 50.0f;
    local.list.rootCellSize = 8.0f;
    PhysWorld::AddGeometryInstances(w.world, &local.list, nullptr, &local.masks);
    // Both origins are shifted by -80: 100 becomes 20, and 50 becomes -30.
    EXPECT_EQ(w.world->broadphase->localOriginX, 20.0f);
    EXPECT_EQ(w.world->broadphase->localOriginZ, -30.0f);
    EXPECT_EQ(w.world->broadphase->localCellSize, 8.0f);
}

// Sets up one list over three placements at x = 0, 10 and 20, with the blob in static slot 1.
// Items 0 and 257 compete for one cache slot, which the tests use to force misses and overflow.
class PhysInstanceCacheTest : public testing::Test {
protected:
    void SetUp() override {
        pdl = blob.Resolve();
        PhysWorld::SetStaticGeometry(w.world, pdl, 1);
        // Items 257 apart share a cache slot.
        for (int i = 0; i < 3; ++i) list.AddPlacement(Vec4(10.0f * i, 0, 0, 0), Quat::Identity());
        // An item pairs a shape id with a placement index. Item 257 is entry 1 at x = 10, and item
        // 1 is entry 2 at x = 20.
        list.items.resize(kPhysInstanceSlots + 2, PhysQuadItem{0x1000, 0});
        list.items[kPhysInstanceSlots] = PhysQuadItem{0x1001, 1};
        list.items[1] = PhysQuadItem{0x1002, 2};
        list.Finish();
        PhysWorld::AddGeometryInstances(w.world, &list.list, list.placements.data(), &list.masks);
        slot = &w.world->broadphase->slots[0];
        cache = w.world->broadphase->instanceCache;
        // Begins a step. A slot used earlier in the same step counts as taken, so tests call this
        // again wherever a slot must become free to claim.
        PhysInstanceCache::ClearUsed(cache);
    }
    PhysBodyHead* Lookup(int item, int32_t marked = 0) {
        return PhysInstanceCache::Lookup(cache, list.Item(item), slot, w.world->broadphase, marked);
    }
    // Repeats the cache's own placing, key modulo slot count, so that tests can look at the slot
    // an item belongs to.
    int32_t HomeSlot(int item) {
        return static_cast<int32_t>(PhysInstanceCache::KeyOf(list.Item(item), slot, w.world->broadphase) %
                                    kPhysInstanceSlots);
    }

    KitWorld w;
    KitBlob blob = SyntheticBlob();
    // Points into the bytes of blob, so it is valid only while blob lives.
    PdlBlob* pdl = nullptr;
    KitInstanceList list;
    PhysInstanceListSlot* slot = nullptr;
    PhysInstanceCache* cache = nullptr;
};

TEST_F(PhysInstanceCacheTest, FillsAPseudoBodyAndTheOverflowSlotWithoutEvicting) {
    PhysBodyHead* first = Lookup(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, &cache->bodies[HomeSlot(0)]);
    EXPECT_EQ(first->kind, kPhysKindStatic);
    EXPECT_EQ(first->shape, PdlBlob::GetEntry(pdl, 0));
    EXPECT_EQ(first->group, 0);
    EXPECT_EQ(first->filterWord, 0);
    EXPECT_EQ(first->flags, kPhysDefaultFlags);
    EXPECT_FLOAT_EQ(first->boxMin.x, -1.0f);
    EXPECT_FLOAT_EQ(first->boxMax.y, 1.0f);

    ASSERT_EQ(HomeSlot(kPhysInstanceSlots), HomeSlot(0));
    PhysBodyHead* second = Lookup(kPhysInstanceSlots);
    ASSERT_EQ(second, &cache->bodies[kPhysInstanceSlots]);
    EXPECT_EQ(second->shape, PdlBlob::GetEntry(pdl, 1));
    EXPECT_FLOAT_EQ(second->matrix.m[3][0], 10.0f);
    // Zero is a real key, so an empty slot needs the separate kEmpty value.
    EXPECT_EQ(cache->keys[HomeSlot(0)], 0u);  // list slot 0, item 0

    // Next step: the first is found again as it was, without rebuilding its matrix.
    PhysInstanceCache::ClearUsed(cache);
    // A planted value: a rebuild would put the placement's 0 back, so finding 77 proves the body
    // was reused.
    first->matrix.m[3][1] = 77.0f;
    EXPECT_EQ(Lookup(0), first);
    EXPECT_EQ(first->matrix.m[3][1], 77.0f);
    // A marked lookup of a cached instance only changes the group.
    EXPECT_EQ(Lookup(0, 1)->group, 6);

    // A missing shape empties the key and yields nothing.
    PhysWorld::ClearStaticGeometry(w.world, nullptr, 1);
    // A key hit returns the stored body without looking at the shape again, so the old key has to
    // go before the missing shape is noticed.
    PhysWorld::ResetInstanceCache();
    PhysInstanceCache::ClearUsed(cache);
    EXPECT_EQ(Lookup(0), nullptr);
    EXPECT_EQ(cache->keys[HomeSlot(0)], PhysInstanceCache::kEmpty);
}

// A slot miss takes the matrix and box kept behind the slots: the same as rebuilt, until the
// matrix cache is reset (a placement changed) or the static geometry changes.
TEST_F(PhysInstanceCacheTest, SlotMissesReuseTheKeptMatrixAndBoxUntilAReset) {
    PhysBodyHead* first = Lookup(0);
    ASSERT_NE(first, nullptr);
    // Copies, because the body slots are overwritten by the lookups that follow.
    const Mat44 matrix = first->matrix;
    const Vec4 low = first->boxMin, high = first->boxMax;
    ASSERT_EQ(Lookup(kPhysInstanceSlots), &cache->bodies[kPhysInstanceSlots]);  // the other item of the slot
    // Next step the other item takes the home slot: the first goes to the overflow slot, from
    // what was kept.
    PhysInstanceCache::ClearUsed(cache);
    // With the used marks cleared, the other item may claim the shared slot and replaces the first
    // item's key.
    ASSERT_EQ(Lookup(kPhysInstanceSlots), &cache->bodies[HomeSlot(0)]);
    list.placements[0].position[0] = 5.0f;  // not seen until the caches are reset
    PhysBodyHead* again = Lookup(0);
    ASSERT_EQ(again, &cache->bodies[kPhysInstanceSlots]);
    EXPECT_EQ(std::memcmp(again->matrix.m, matrix.m, sizeof matrix.m), 0);
    EXPECT_EQ(again->boxMin.x, low.x);
    EXPECT_EQ(again->boxMax.z, high.z);
    // A reset of the matrix cache forgets them: the moved placement is seen.
    PhysWorld::ResetMatrixCache();
    PhysInstanceCache::ClearUsed(cache);
    // The home slot still carries the other item's key, so this is a slot miss, and with nothing
    // kept it reads the placement again. The box of half extent 1 then starts at 5 - 1 = 4.
    PhysBodyHead* moved = Lookup(0);
    ASSERT_NE(moved, nullptr);
    EXPECT_FLOAT_EQ(moved->matrix.m[3][0], 5.0f);
    EXPECT_FLOAT_EQ(moved->boxMin.x, 4.0f);
    // Another blob in the static slot gives other shapes and boxes, without a reset.
    KitBlobBuilder b;
    b.Shape(4.0f).Part(KitBox(3, 3, 3));
    KitBlob bigger = b.Build();
    PhysWorld::SetStaticGeometry(w.world, bigger.Resolve(), 1);
    PhysInstanceCache::ClearUsed(cache);
    // The lookup above left item 0's key here, and a hit would return the old body with its box at
    // 4.
    cache->keys[HomeSlot(0)] = PhysInstanceCache::kEmpty;  // a slot miss
    PhysBodyHead* big = Lookup(0);
    ASSERT_NE(big, nullptr);
    // Half extent 3 around the moved x of 5 gives 5 - 3 = 2.
    EXPECT_FLOAT_EQ(big->boxMin.x, 2.0f);
}

TEST_F(PhysInstanceCacheTest, MarkedInstancesCollideAsGroupSixWithTheirPlacementAsFilterWord) {
    PhysBodyHead* body = Lookup(1, 1);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->group, 6);
    // The filter word is the address of the placement, found by the item's placement index 2 and
    // not by its own position 1 in the list.
    EXPECT_EQ(body->filterWord, reinterpret_cast<intptr_t>(&list.placements[2]));
    EXPECT_EQ(body->shape, PdlBlob::GetEntry(pdl, 2));
}

TEST_F(PhysInstanceCacheTest, ExcludedInstancesAndResetKeysAreHandled) {
    // The first argument picks the mask set and the second names a placement, not an item. That is
    // why excluding placement 2 further down hides item 1.
    list.Exclude(1, 0);
    EXPECT_EQ(Lookup(0), nullptr);
    EXPECT_EQ(cache->keys[HomeSlot(0)], PhysInstanceCache::kEmpty);
    // Clears set 1 again so that item 0 can be found later on.
    list.excluded[1].assign(list.excluded[1].size(), 0u);
    list.Exclude(2, 2);
    EXPECT_EQ(Lookup(1), nullptr);
    // An item whose placement index lies past the list's instances yields nothing.
    list.items[2] = PhysQuadItem{0x1000, 3};
    EXPECT_EQ(Lookup(2), nullptr);

    // Fills a key first, so that the reset has something to remove.
    ASSERT_NE(Lookup(0), nullptr);
    EXPECT_EQ(PhysWorld::ResetInstanceCache(), -1);
    for (uint64_t key : cache->keys) ASSERT_EQ(key, PhysInstanceCache::kEmpty);
}
