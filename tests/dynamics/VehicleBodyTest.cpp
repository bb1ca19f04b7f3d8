/*
 * Tests build vehicle model records in memory, run VehicleBody::Init over them and check what the
 * body answers afterwards. Most start from a record made by KitRecordWriter, change a few fields
 * and write it out; one record is spelled out byte by byte instead. Init rewrites part of the
 * record it is given, such as the node handles, so the main fixture keeps the image as a member
 * and later checks can read the changed bytes. A second fixture puts a vehicle configuration bank
 * in place first, so that handling overrides from a file reach the body.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/Factory.h"
#include "core/kit/BorrowedServices.h"
#include "core/kit/FileServices.h"
#include "dynamics/HandlingParams.h"
#include "dynamics/VehicleBody.h"
#include "dynamics/VehicleModelCodes.h"
#include "dynamics/VehicleModelData.h"
#include "dynamics/kit/DynamicsKit.h"
#include "kit/city/CityWriters.h"
#include "physics/PhysShape.h"
#include "platform/Debug.h"
#include "vehicles/VehicleModelBinding.h"
#include "vehicles/kit/VehicleKit.h"
#include "world/LevelSetup.h"
#include "world/VehicleConfigBank.h"

namespace {

using R = KitBodyRecords;

class VehicleBodyTest : public ::testing::Test {
protected:
    // Writes the record and initialises body over it.
    bool Init(VehicleBody& body, const KitRecordWriter& writer, int32_t container = -1) {
        // The image replaces the one from an earlier call, so a test that needs two bodies over
        // the same bytes has to call body.Init itself the second time.
        image = writer.Write();
        return body.Init(image.Data(), image.Size(), nullptr, container);
    }
    std::vector<uint8_t> Bytes() { return std::vector<uint8_t>(image.Data(), image.Data() + image.Size()); }
    // The header takes 0x30 bytes and each node record 32, so node 2 starts at 0x30 + 64 = 0x70.
    // The pointer goes into the image that Init has rewritten, not into the writer's nodes.
    VehicleNodeRecord* NodeAt(int i) { return image.At<VehicleNodeRecord>(0x30 + 32 * i); }

    KitSoundListLoan sounds;
    KitBytes image;
};

void ExpectVec(const Vec4& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// The (node, count) pairs of a list up to its -1.
std::vector<int32_t> Pairs(const int32_t* list) {
    std::vector<int32_t> out;
    // The end mark is looked for in the node place of a pair, at even indices, so the count beside
    // it is copied without being tested.
    for (int i = 0; list[i] != -1; i += 2) out.insert(out.end(), {list[i], list[i + 1]});
    return out;
}

Mat44 PartMatrix(const PhysShape* shape, int p) { return PhysPart::Matrix(PhysShape::GetPart(shape, p)); }

void ExpectMatrixNear(const Mat44& a, const Mat44& b, float eps = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

}  // namespace

// One ordinary car goes through the whole of Init, and the accessors are checked group by group:
// handling, wheels, points, owner lists, kind lists, searches, extra data and sound data. The
// later tests vary one part of this picture at a time.
TEST_F(VehicleBodyTest, CarRecordFillsWheelsPointsListsAndSoundData) {
    VehicleBody body;
    KitRecordWriter w = R::Car4();
    w.nodes[R::kRoot].descend = 3;
    // Kind k has bit k - 1 in the mask: 0x87 sets bits 0, 1, 2 and 7 for kinds 1, 2, 3 and 8, and
    // bit 30 stands for kind 31.
    w.nodes[R::kRoot].mask = 0x87 | (1 << 30);  // the kind-31 walk descends from the root
    ASSERT_TRUE(Init(body, w));

    EXPECT_EQ(body.ModelId(), 6);
    EXPECT_EQ(body.DynamicsType(), kDynamicsCar);
    EXPECT_EQ(body.VehicleClass(), 281);
    // The radius is the length of the root box's half extents (1, 0.8, 2.2), the square root of
    // 6.48, about 2.546.
    EXPECT_NEAR(body.BoundingRadius(), std::sqrt(1.0f + 0.64f + 4.84f), 1e-5f);
    const float* hp = body.HandlingParams();
    // The block is 190 floats of four bytes. Comparing memory asks for the same bits, not for
    // nearly equal values.
    EXPECT_EQ(std::memcmp(hp, DefaultHandlingParams(6), 190 * 4), 0);
    // This product is how far the wheel points are lowered on a car, so the height 0.3 in the
    // record becomes 0.225 in the checks below.
    EXPECT_NEAR(hp[3] * hp[25], 0.075f, 1e-6f);

    // Keys 30, 27, 29, 43 fill slots 1-4; x = +-0.8 move out by the half-width.
    const float halfWidth = R::kWheelHalfWidth;
    // Odd slots lie at negative x and even ones at positive x, and the half-width is added away
    // from the middle. Slots 1 and 2 sit at z 1.3, slots 3 and 4 at -1.3.
    const float xs[4] = {-0.8f - halfWidth, 0.8f + halfWidth, -0.8f - halfWidth, 0.8f + halfWidth};
    EXPECT_FALSE(body.HasWheel(0));
    EXPECT_FALSE(body.HasWheel(5));
    for (int s = 1; s <= 4; ++s) {
        EXPECT_TRUE(body.HasWheel(s));
        ExpectVec(body.WheelPointAt(s), xs[s - 1], 0.3f - 0.075f, s <= 2 ? 1.3f : -1.3f);
        EXPECT_EQ(body.WheelPointAt(s).w, 1.0f);
        EXPECT_FLOAT_EQ(body.WheelRadius(s), R::kWheelRadius);
        EXPECT_FLOAT_EQ(body.WheelHalfWidth(s), halfWidth);
        // The bottom is found with the wheel's own radius, while the common bottom uses the radius
        // shared by the model: 0.225 - 0.4 = -0.175.
        ExpectVec(body.WheelBottom(s), xs[s - 1], 0.3f - 0.075f - R::kWheelRadius, s <= 2 ? 1.3f : -1.3f);
        ExpectVec(body.WheelBottomCommon(s), xs[s - 1], 0.3f - 0.075f - 0.4f, s <= 2 ? 1.3f : -1.3f);
    }
    // Ride height is the negated sum of the wheel bottom's y and the static compression, so a
    // change in either the radius or the handling block moves it.
    EXPECT_NEAR(body.RideHeight(), -body.StaticCompression() - (0.3f - 0.075f - R::kWheelRadius), 1e-6f);
    EXPECT_NEAR(body.StaticCompression(), 0.0840f, 0.00005f);
    float sag[6];
    body.StaticCompressions(sag);
    for (float s : sag) EXPECT_EQ(s, body.StaticCompression());

    // Points: camera, marker 16, the key-6 attachments (the second takes the door's part), key 7.
    ExpectVec(body.CameraPoint(), 0, 1.2f, -4);
    ExpectVec(body.MarkerPoint(16), 0, 1.0f, 2.3f);
    ASSERT_EQ(body.AttachmentCount(), 2u);
    EXPECT_EQ(body.AttachmentPoint(0).node, R::kPoint6);
    EXPECT_EQ(body.AttachmentPoint(0).part, 0);
    ExpectVec(body.AttachmentPoint(0).point, -0.9f, 0.5f, 0.8f);
    EXPECT_EQ(body.AttachmentPoint(1).node, R::kDoorPoint6);
    EXPECT_EQ(body.AttachmentPoint(1).part, 1);
    EXPECT_TRUE(body.AttachmentPoint7().present);
    EXPECT_EQ(body.AttachmentPoint7().node, R::kPoint7);
    ExpectVec(body.AttachmentPoint7().point, 0, 0.2f, -2.3f);
    // With container -1 the handle stays as stored: 0x0C2A is 3 << 10 with 0x02A in the low ten
    // bits. The test with container 5 shows the upper part replaced.
    EXPECT_EQ(body.SpecialNodeHandle(), 0x0C2A);
    EXPECT_EQ(body.ModelContainerId(), -1);
    EXPECT_FLOAT_EQ(body.CommonRadius(), 0.4f);

    // Owner lists.
    const int32_t vectorOwners[5] = {R::kCamera, R::kPoint6, R::kPoint7, R::kMarker16, R::kDoorPoint6};
    // An owner list maps an index back to the node that uses it: list 0 for vectors, 1 for parts,
    // 2 for wheel points and 3 for the 64-byte records.
    for (int v = 0; v < 5; ++v) EXPECT_EQ(body.OwnerList(0)[v], vectorOwners[v]);
    EXPECT_EQ(body.OwnerList(1)[0], R::kRoot);
    EXPECT_EQ(body.OwnerList(1)[1], R::kDoor);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(body.OwnerList(2)[p], R::kWheel30 + p);
    EXPECT_EQ(body.OwnerList(3)[0], R::kMarker16);
    EXPECT_EQ(body.PartIndexList()[0], 0);
    EXPECT_EQ(body.PartIndexList()[1], 1);

    // Kind lists walked by hand over the tree: root (descend 3) with twelve children, the
    // door's subtree of two skipped whole by every walk.
    EXPECT_EQ(Pairs(body.NodeListOfKind(1)), (std::vector<int32_t>{0, 3 + 5, 10, 1, 11, 2}));
    EXPECT_EQ(Pairs(body.NodeListOfKind(2)), (std::vector<int32_t>{1, 1, 2, 1, 3, 1, 4, 9}));
    EXPECT_EQ(Pairs(body.NodeListOfKind(8)), (std::vector<int32_t>{9, 4}));
    EXPECT_EQ(Pairs(body.NodeListOfKind(31)), (std::vector<int32_t>{1, 1, 2, 1, 3, 1, 4, 9}));
    // This compares addresses, not contents: asking for kind 5 gives back the very list of kind 1.
    EXPECT_EQ(body.NodeListOfKind(5), body.NodeListOfKind(1));

    // Searches.
    EXPECT_EQ(body.FindNodeA(2, 29), 2);
    EXPECT_EQ(body.FindNodeA(2, 28), -1);
    EXPECT_EQ(body.FindNodeB(1, 35), 1);
    EXPECT_EQ(body.FindNodeC(3, 7), R::kPoint7);
    EXPECT_EQ(body.FindNodeC(3, 99), -1);
    VehicleNodeDescription d{};
    // The last argument counts matches from zero, so 1 asks for the second key-6 point, the one
    // below the door, and 2 finds nothing because there are two.
    EXPECT_EQ(body.FindNodeByType(3, 6, &d, 1), R::kDoorPoint6);
    EXPECT_EQ(d.found, 1);
    EXPECT_EQ(d.part, 1);
    ExpectVec(d.vector, -0.95f, 0.6f, 0.5f);
    EXPECT_EQ(body.FindNodeByType(3, 6, &d, 2), -1);
    // The nines mark the output, so the checks can tell a written position from one left alone. A
    // node without a vector must leave them in place.
    Vec4 at(9, 9, 9, 9);
    body.NodePosition(&at, 3, 8);
    ExpectVec(at, 0, 1.2f, -4);
    EXPECT_EQ(at.w, 1.0f);
    at = Vec4(9, 9, 9, 9);
    body.NodePosition(&at, 2, 30);  // wheels have no vector
    EXPECT_EQ(at.x, 9.0f);
    uint16_t handle = 0;
    Mat44 m;
    const PhysShape* shape = nullptr;
    ASSERT_TRUE(body.NodeTransform(1, 35, 0, &handle, &m, &shape));
    EXPECT_EQ(handle, 0x0405);
    ExpectMatrixNear(m, KitPlace(-0.95f, 0.5f, 0.3f));
    EXPECT_EQ(shape, PdlBlob::GetEntry(body.CollisionBlob(), 3));
    // The third argument again counts matches from zero. There is one door, so asking for match 1
    // fails.
    EXPECT_FALSE(body.NodeTransform(1, 35, 1, &handle, &m, &shape));

    // Extra data: part 1 has a flagged entry.
    EXPECT_EQ(body.PartRecord(0).flag, 0);
    EXPECT_EQ(body.PartRecord(1).flag, 1);
    ExpectMatrixNear(body.PartRecord(1).matrix, Mat44::Identity());

    // Sound data: the entry of code 6; places are addresses inside it.
    ASSERT_NE(body.ModelData(), nullptr);
    const uint8_t* entry = body.ModelData()->Entry();
    EXPECT_EQ(body.ModelData()->Place180(), entry + 180);
    EXPECT_EQ(body.ModelData()->Place4(), entry + 4);
    EXPECT_EQ(body.ModelData()->Place251(), entry + 251);
    // The first byte is (6 + 284) & 0xFF = 0x22 and the next three follow on, which read in
    // little-endian order gives 0x25242322.
    EXPECT_EQ(body.ModelData()->Value284(), 0x25242322u);  // bytes (6 + i) & 0xFF from 284
}

// A wheel's key picks its slot, and its x decides whether the half-width is added. A fresh record
// is built for each case, holding a single wheel, so that no other wheel can fill the slot being
// checked.
TEST_F(VehicleBodyTest, WheelKeysChooseSlotsAndXMovesOutsideTheMiddleBand) {
    struct Case {
        uint16_t key;
        float x;
        int slot;
        float expectedX;
    };
    const float hw = R::kWheelHalfWidth;
    // The band's edges are not alike: -0.2 stays where it is, but 0.2 already moves out. Keys 28
    // and 99 are not among the listed ones and land in slot 0.
    const Case cases[] = {{30, -0.2f, 1, -0.2f}, {27, 0.1f, 2, 0.1f},        {29, 0.2f, 3, 0.2f + hw},
                          {43, 0.25f, 4, 0.25f + hw}, {42, -0.25f, 5, -0.25f - hw}, {28, -0.19f, 0, -0.19f},
                          {99, 0.0f, 0, 0.0f}};
    for (const Case& c : cases) {
        KitRecordWriter w = R::Car4();
        // Kind 4 is not read as a wheel, so retyping these three nodes removes their wheels
        // without changing the tree or its indices.
        for (int i = R::kWheel27; i <= R::kWheel43; ++i) w.nodes[i].kind = 4;  // one wheel only
        w.nodes[R::kWheel30].key = c.key;
        w.wheelPoints[0].point.x = c.x;
        VehicleBody body;
        ASSERT_TRUE(Init(body, w));
        EXPECT_TRUE(body.HasWheel(c.slot)) << c.key;
        EXPECT_FLOAT_EQ(body.WheelSlot(c.slot).basePoint.x, c.expectedX) << c.key << " " << c.x;
    }
    // Two unlisted keys overwrite slot 0; a wheel without a shape keeps its point, radius 0.
    KitRecordWriter w = R::Car6();
    // Key 77 has no slot of its own, so this wheel leaves slot 4 empty and goes to slot 0, where
    // the last node then overwrites it.
    w.nodes[R::kWheel43].key = 77;
    w.nodes.back().shape = 0xfff0;
    VehicleBody body;
    ASSERT_TRUE(Init(body, w));
    EXPECT_FALSE(body.HasWheel(4));
    // An x of 0.25 is outside the middle band, yet it does not change: with no shape the
    // half-width is 0, so the move adds nothing.
    EXPECT_FLOAT_EQ(body.WheelSlot(0).basePoint.x, 0.25f);
    EXPECT_EQ(body.WheelRadius(0), 0.0f);
    EXPECT_EQ(body.WheelHalfWidth(0), 0.0f);
    EXPECT_FLOAT_EQ(body.WheelSlot(5).basePoint.x, -0.1f);
}

TEST_F(VehicleBodyTest, SuspensionOffsetOnlyForCars) {
    for (int32_t code : {6, 31, 45, 49, 86}) {
        KitRecordWriter w = R::Car4();
        w.modelCode = code;
        VehicleBody body;
        ASSERT_TRUE(Init(body, w)) << code;
        const float* hp = body.HandlingParams();
        // The offset points down, hence the minus sign, and exists for the car type alone. Other
        // types must give exactly 0, and the wheel drop limit must follow the same type.
        const float expected = ModelCodeToDynamicsType(code) == kDynamicsCar ? -(hp[3] * hp[25]) : 0.0f;
        EXPECT_EQ(body.WheelSlot(1).suspensionOffset.y, expected) << code;
        EXPECT_EQ(body.LimitWheelDrop(0.5f), LimitWheelDrop(hp, ModelCodeToDynamicsType(code), 0.5f));
    }
}

// The turn maps (x, y, z) to (x, z, -y). A shape reached by two routes must still be turned once:
// turning the root part twice would take (0, -0.3, 0) to (0, 0.3, 0) instead of (0, 0, 0.3).
TEST_F(VehicleBodyTest, ShapesAreTurnedOnceAndHandlesTakeTheContainer) {
    // Stored as given: the root shape (also node 0's part shape) and the door's turn once.
    KitRecordWriter w = R::Car4();
    // Without the kit's own turn the shapes reach Init in the game frame, so the effect of the
    // body's turn can be read straight from the matrices.
    w.preTurn = false;
    VehicleBody body;
    ASSERT_TRUE(Init(body, w, 5));
    const PhysShape* root = body.RootCollisionObject();
    ASSERT_NE(root, nullptr);
    // KitPlace(0, -0.3, 0): the translation (0, -0.3, 0) becomes (0, 0, 0.3).
    ExpectVec(PartMatrix(root, 1).Row(3), 0, 0, 0.3f);
    ExpectVec(PartMatrix(root, 1).Row(1), 0, 0, -1);
    ExpectVec(PartMatrix(root, 1).Row(2), 0, 1, 0);
    const PhysShape* door = PdlBlob::GetEntry(body.CollisionBlob(), 3);
    // The door was placed at (-0.95, 0.5, 0.3), so its y of 0.5 ends as z -0.5 and its z of 0.3 as
    // y.
    ExpectVec(PartMatrix(door, 0).Row(3), -0.95f, 0.3f, -0.5f);
    // Wheels have no part: not turned.
    ExpectVec(PartMatrix(PdlBlob::GetEntry(body.CollisionBlob(), 1), 0).Row(1), 0, 1, 0);
    // Handles: (5 << 10) | (h & 0x3FF).
    EXPECT_EQ(NodeAt(R::kRoot)->modelHandle, (5 << 10) | 0x001);
    // The low ten bits survive and the container fills the bits above them: (5 << 10) | 0x012 =
    // 5138.
    EXPECT_EQ(NodeAt(R::kWheel29)->modelHandle, (5 << 10) | 0x012);
    EXPECT_EQ(body.SpecialNodeHandle(), (5 << 10) | 0x02A);
    EXPECT_EQ(body.ModelContainerId(), 5);
    EXPECT_NEAR(body.HalfWidth(), 0.75f * 0.8f, 1e-6f);  // extent (1, 0.8, 2.2) turned: (1, 2.2, -0.8)

    // Pre-turned by the kit: the body's turn gives the game frame back.
    VehicleBody again;
    ASSERT_TRUE(Init(again, R::Car4()));
    ExpectMatrixNear(PartMatrix(again.RootCollisionObject(), 1), KitPlace(0, -0.3f, 0));
}

// Turning shapes must not be repeated when bodies share an image, while a fresh copy of the same
// record must come out byte for byte like the first. The container number is 3 throughout, since
// it goes into the handles and would otherwise make the bytes differ.
TEST_F(VehicleBodyTest, ASecondInitOverOneImageChangesNoByteAndCopiesGiveEqualBodies) {
    KitRecordWriter w = R::WithParts66To69(20);
    VehicleBody first, second;
    ASSERT_TRUE(Init(first, w, 3));
    const std::vector<uint8_t> rewritten = Bytes();
    EXPECT_EQ(VehicleBody::RewrittenUsers(image.Data()), 1);
    // The fixture's helper would write a new image here, so Init is called directly on the bytes
    // already rewritten for the first body.
    ASSERT_TRUE(second.Init(image.Data(), image.Size(), nullptr, 3));
    EXPECT_EQ(Bytes(), rewritten);
    EXPECT_EQ(VehicleBody::RewrittenUsers(image.Data()), 2);
    EXPECT_EQ(first.BoundingRadius(), second.BoundingRadius());

    KitBytes copy = w.Write();
    VehicleBody third;
    ASSERT_TRUE(third.Init(copy.Data(), copy.Size(), nullptr, 3));
    EXPECT_EQ(std::memcmp(copy.Data(), rewritten.data(), rewritten.size()), 0);
    EXPECT_EQ(third.BoundingRadius(), first.BoundingRadius());
    EXPECT_EQ(std::memcmp(third.Handling(), first.Handling(), 190 * 4), 0);
    for (int k : {1, 2, 8, 31}) EXPECT_EQ(Pairs(third.NodeListOfKind(k)), Pairs(first.NodeListOfKind(k)));
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(third.WheelSlot(s).present, first.WheelSlot(s).present);
        // Sixteen bytes cover the four floats of the point, so w and the exact bits count too.
        EXPECT_EQ(std::memcmp(&third.WheelSlot(s).basePoint, &first.WheelSlot(s).basePoint, 16), 0);
    }
}

// For codes 20, 60 and 88 the four added shapes are re-expressed relative to their part's matrix.
// Code 6 runs through the same record as the contrast and must keep them as given.
TEST_F(VehicleBodyTest, Codes20And60And88HoldPartsRelativeToTheirPart) {
    for (int32_t code : {20, 60, 88, 6}) {
        KitRecordWriter w = R::WithParts66To69(code);
        VehicleBody body;
        ASSERT_TRUE(Init(body, w)) << code;
        for (int k = 0; k < 4; ++k) {
            const KitRecordNode& node = w.nodes[R::kCarNodes + k];
            const PhysShape* shape = PdlBlob::GetEntry(body.CollisionBlob(), node.shape);
            const Mat44& part = w.parts[node.part].matrix;
            for (int p = 0; p < 2; ++p) {
                // The writer's own shapes are not touched by Init, so they still hold the matrices
                // as given, to compare with what the body made of them.
                const Mat44 given = PhysPart::Matrix(&w.shapes[node.shape][p]);
                if (code == 6) {
                    ExpectMatrixNear(PartMatrix(shape, p), given);
                } else {
                    Mat44 back;
                    // Matrices keep the translation in row 3, so the local matrix goes on the left
                    // and the part's on the right. The product must lead back to the matrix as
                    // given.
                    back.Multiply(PartMatrix(shape, p), part);
                    ExpectMatrixNear(back, given);
                }
            }
            if (code != 6) ExpectVec(PartMatrix(shape, 0).Row(3), 0, 0, 0);
        }
    }
    // Code 20's handling values 148 and 156.
    VehicleBody body;
    ASSERT_TRUE(Init(body, R::WithParts66To69(20)));
    // The values are compared as bits, so a rounding difference would fail the test.
    EXPECT_EQ(std::bit_cast<uint32_t>(body.Handling()[148]), kModel20HandlingBits);
    EXPECT_EQ(std::bit_cast<uint32_t>(body.Handling()[156]), kModel20HandlingBits);
}

// The shape and its part both sit at x = 2, so making the shape relative gives 2 - 2 = 0. A node
// with key 86 anywhere under the root here turns that off, and x stays 2.
TEST_F(VehicleBodyTest, Code20MovesPart45OnlyWithoutAKey86Node) {
    for (bool with86 : {false, true}) {
        KitRecordWriter w = R::WithParts66To69(20);
        const int shape = w.AddShape({KitBox(0.1f, 0.1f, 0.1f, KitPlace(2, 0, 0))});
        w.parts.push_back(KitPartEntry{KitPlace(2, 0, 0)});
        w.AddNode({.kind = 1, .key = 45, .parent = R::kRoot, .shape = static_cast<uint16_t>(shape), .part = 6});
        if (with86) w.AddNode({.kind = 1, .key = 86, .parent = R::kRoot});
        // The extra data needs a list for each part. The added part has index 6, so there are
        // seven lists, all empty.
        w.extra = KitExtraFlags(std::vector<std::vector<uint8_t>>(7));
        VehicleBody body;
        ASSERT_TRUE(Init(body, w));
        const PhysShape* s = PdlBlob::GetEntry(body.CollisionBlob(), shape);
        ExpectVec(PartMatrix(s, 0).Row(3), with86 ? 2.0f : 0.0f, 0, 0);
    }
}

TEST_F(VehicleBodyTest, ExtraDataWithAndWithoutPadding) {
    // n = 2 (no padding) is the car; n = 3 pads the first-entry list to 16 bytes.
    KitRecordWriter w = R::Car4();
    w.parts.push_back(KitPartEntry{});
    // The three parts have one, no and three entries. Part 2 gets its flag from its third entry,
    // and the stored 7 reads back as 1.
    w.extra = KitExtraFlags({{0}, {}, {0, 0, 7}});
    VehicleBody body;
    ASSERT_TRUE(Init(body, w));
    EXPECT_EQ(body.PartRecord(0).flag, 0);
    EXPECT_EQ(body.PartRecord(1).flag, 0);
    EXPECT_EQ(body.PartRecord(2).flag, 1);
    // Total, count and three indices take 8 + 12 = 20 bytes, padded to 32, and the 1 + 0 + 3
    // entries add 20 bytes each. With two parts the indices end at 16 exactly, so nothing is
    // padded.
    EXPECT_EQ(w.extra.size(), 32u + 4 * 20);
    EXPECT_EQ(R::Car4().extra.size(), 16u + 5 * 20);
    // Version 5 has no extra data: flags stay clear.
    w.version = 5;
    VehicleBody five;
    ASSERT_TRUE(Init(five, w));
    EXPECT_EQ(five.PartRecord(2).flag, 0);
    EXPECT_EQ(five.ExtraModelData().data, nullptr);
}

// Init fails on this version but still leaves the handling block and the slots' suspension offsets
// filled in. The rest answers as empty: searches give -1, the root shape is null and the class is
// 280 instead of the car's 281.
TEST_F(VehicleBodyTest, Version4SetsOnlyHandlingAndWheelSlots) {
    VehicleBody body;
    EXPECT_FALSE(Init(body, R::Version4()));
    EXPECT_EQ(std::memcmp(body.HandlingParams(), DefaultHandlingParams(6), 190 * 4), 0);
    for (int s = 0; s < 6; ++s) {
        EXPECT_FALSE(body.HasWheel(s));
        EXPECT_NEAR(body.WheelSlot(s).suspensionOffset.y, -0.075f, 1e-6f);
    }
    EXPECT_EQ(body.FindNodeA(2, 30), -1);
    EXPECT_EQ(body.FindNodeB(1, 35), -1);
    EXPECT_EQ(body.FindNodeC(1, 1), -1);
    EXPECT_EQ(body.RootCollisionObject(), nullptr);
    EXPECT_EQ(body.BoundingRadius(), 3.0f);
    EXPECT_EQ(body.VehicleClass(), 280);
    EXPECT_EQ(body.ModelData(), nullptr);
}

TEST_F(VehicleBodyTest, RideHeightWithoutWheels) {
    for (int32_t code : {86, 6}) {
        KitRecordWriter w = R::Car4();
        w.modelCode = code;
        // Retyping all four wheel nodes leaves no wheel bottom to work from, so a fixed height is
        // used that depends on the model code.
        for (int i = R::kWheel30; i <= R::kWheel43; ++i) w.nodes[i].kind = 4;
        VehicleBody body;
        ASSERT_TRUE(Init(body, w));
        EXPECT_EQ(body.RideHeight(), code == 86 ? 1.53f : 0.5f);
    }
}

TEST_F(VehicleBodyTest, NoSoundEntryFailsAndFreesTheSoundData) {
    sounds.list->missing.insert(6);
    // The log is compared as a whole below, so lines from earlier work have to be cleared first.
    platform::headless::ClearDebugLog();
    VehicleBody body;
    EXPECT_FALSE(Init(body, R::Car4()));
    EXPECT_EQ(body.ModelData(), nullptr);
    // The list must be asked once and for this code; a second try would show up as another
    // element.
    EXPECT_EQ(sounds.list->asked, std::vector<int32_t>{6});
    EXPECT_TRUE(body.HasWheel(1));  // read before the sound list was asked
    EXPECT_EQ(platform::headless::DebugLog(), "Vehicle body 6: no sound description in the vehicle sound list\n");
}

// A sound list that holds nothing (its file missing or refused, which its loader says), or none
// at all, keeps the body: its vehicles make no sound, and the body adds no line of its own.
TEST_F(VehicleBodyTest, AListWithNoSoundsAtAllKeepsTheBodySilent) {
    // The first pass has a list marked silent and the second has no list registered. Unlike a list
    // that lacks one entry, both let Init succeed with null model data.
    for (const bool withList : {true, false}) {
        SCOPED_TRACE(withList ? "a silent list" : "no list");
        sounds.list->silent = withList;
        ServiceTable::Set(ServiceId::SoundBankLoader, withList ? sounds.list : nullptr);
        platform::headless::ClearDebugLog();
        VehicleBody body;
        EXPECT_TRUE(Init(body, R::Car4()));
        EXPECT_EQ(body.ModelData(), nullptr);
        EXPECT_TRUE(body.HasWheel(1));
        EXPECT_EQ(platform::headless::DebugLog(), "");
    }
    // The second pass left the service entry null, so the list is put back before the fixture's
    // loan ends.
    ServiceTable::Set(ServiceId::SoundBankLoader, sounds.list);
}

// A bad record must be refused before the first byte is rewritten, as a half-changed image could
// not be used again. Each case spoils one thing, and both the image and the body are checked for
// traces afterwards.
TEST_F(VehicleBodyTest, MalformedRecordsAreRefusedBeforeAnyWrite) {
    // The first function changes the record before it is written, and the second changes the
    // finished bytes, for faults such as a wrong size or index that are set straight into the
    // image.
    struct Case {
        const char* name;
        std::function<void(KitRecordWriter&)> write;
        std::function<void(KitBytes&)> damage;
    };
    auto node = [](KitBytes& b, int i) { return b.At<VehicleNodeRecord>(0x30 + 32 * i); };
    auto header = [](KitBytes& b) { return b.At<VehicleModelHeader>(0); };
    auto none = [](KitRecordWriter&) {};
    auto keep = [](KitBytes&) {};
    // The index cases use the first value out of range: the car has two parts, so 2 is past the
    // end. For a vector, -1 means none, which makes -2 the negative value to refuse.
    const Case cases[] = {
        {"blob past the end", none, [&](KitBytes& b) { header(b)->blobSize += 4096; }},
        {"part index past the count", none, [&](KitBytes& b) { node(b, R::kDoor)->partIndex = 2; }},
        {"vector index past the count", none, [&](KitBytes& b) { node(b, R::kCamera)->vectorIndex = 5; }},
        {"wheel point past the count", none, [&](KitBytes& b) { node(b, R::kWheel43)->attachmentIndex = 4; }},
        {"64-byte record past the count", none, [&](KitBytes& b) { node(b, R::kCamera)->recordIndex = 1; }},
        {"negative index", none, [&](KitBytes& b) { node(b, R::kCamera)->vectorIndex = -2; }},
        {"subtree of zero", none, [&](KitBytes& b) { node(b, R::kDoor)->subtreeSize = 0; }},
        {"subtree past the tree", none, [&](KitBytes& b) { node(b, R::kRoot)->subtreeSize = 14; }},
        {"no nodes", none, [&](KitBytes& b) { header(b)->nodeCount = 0; }},
        {"21 parts",
         [](KitRecordWriter& w) { w.parts.resize(21); },
         keep},
        {"21 wheel points referenced",
         [](KitRecordWriter& w) {
             w.wheelPoints.resize(21);
             // With 21 points in the record, index 20 is within its count, so the refusal must
             // come from the body's own limit and not from the range check.
             w.nodes[R::kWheel43].wheelPoint = 20;
         },
         keep},
        {"33 vectors referenced",
         [](KitRecordWriter& w) {
             w.vectors.resize(33);
             w.nodes[R::kCamera].vector = 32;
         },
         keep},
        {"five key-6 points",
         [](KitRecordWriter& w) {
             // Three more nodes take key 6 beside the two that have it, giving five attachments.
             for (int i : {R::kCamera, R::kPoint7, R::kMarker16}) w.nodes[i].key = 6;
         },
         keep},
        {"52 pairs in a kind list",
         [](KitRecordWriter& w) {
             for (int i = 0; i < 60; ++i) w.AddNode({.kind = 8, .key = 1, .parent = R::kRoot});
         },
         keep},
        {"extra data not ascending",
         [](KitRecordWriter& w) { w.extra = KitExtraFlags({{0, 0}, {0}}); },
         [](KitBytes& b) {
             // The extra data ends the image: 16 bytes of header and indices and three entries of
             // 20, so it begins 76 bytes from the end. The total, the count and the first index
             // fill 12 bytes before the second index.
             const uint32_t at = b.Size() - (16 + 3 * 20) + 12;  // the second first-entry index
             *b.At<uint32_t>(at) = 0xFFFFFFFFu;
         }},
        {"extra entries past the end", [](KitRecordWriter& w) { w.extra = KitExtraFlags({{0, 0}, {0}}); },
         [](KitBytes& b) { *b.At<uint32_t>(b.Size() - (16 + 3 * 20)) = 4; }},
        {"extra data of four bytes", [](KitRecordWriter& w) { w.extra = {1, 0, 0, 0}; }, keep},
        {"NaN in a wheel point", [](KitRecordWriter& w) { w.wheelPoints[0].point.y = std::nanf(""); }, keep},
        {"infinite wheel axis", [](KitRecordWriter& w) { w.wheelPoints[1].axis.z = -INFINITY; }, keep},
        {"infinite vector", [](KitRecordWriter& w) { w.vectors[0].x = INFINITY; }, keep},
        {"NaN in a part matrix", [](KitRecordWriter& w) { w.parts[0].matrix.m[3][0] = std::nanf(""); }, keep},
        {"infinite part mass", [](KitRecordWriter& w) { w.parts[1].mass = INFINITY; }, keep},
        {"wheel point 1e23 away", [](KitRecordWriter& w) { w.wheelPoints[3].point.z = 2.7e23f; }, keep},
        {"part moved 20 km", [](KitRecordWriter& w) { w.parts[1].matrix.m[3][2] = -20000.0f; }, keep},
        {"collision box 1e30 wide",
         [](KitRecordWriter& w) { w.shapes[static_cast<size_t>(w.nodes[R::kRoot].shape)][0].dim[0] = 1e30f; },
         keep},
        {"NaN in a collision-part matrix",
         [](KitRecordWriter& w) { w.shapes[static_cast<size_t>(w.nodes[R::kRoot].shape)][0].matrix[1][1] = std::nanf(""); },
         keep},
        {"broken collision blob", none,
         [](KitBytes& b) {
             KitRecordWriter w = R::Car4();
             // The blob starts with four 32-bit words, so byte 16 is the first letter of its
             // version text.
             b.Data()[w.Offsets().blob + 16] = 'X';
         }},
    };
    for (const Case& c : cases) {
        KitRecordWriter w = R::Car4();
        c.write(w);
        KitBytes bytes = w.Write();
        c.damage(bytes);
        // The copy is taken after the damage, so it holds exactly what Init is about to see.
        const std::vector<uint8_t> before(bytes.Data(), bytes.Data() + bytes.Size());
        VehicleBody body;
        // Container 7 would change the node handles, so an Init that wrote before it finished
        // checking would be caught by the byte comparison.
        EXPECT_FALSE(body.Init(bytes.Data(), bytes.Size(), nullptr, 7)) << c.name;
        EXPECT_EQ(std::memcmp(bytes.Data(), before.data(), before.size()), 0) << c.name;
        EXPECT_EQ(body.FindNodeC(1, 1), -1) << c.name;
        EXPECT_EQ(body.RootCollisionObject(), nullptr) << c.name;
    }
    // A size shorter than the record's tables is refused the same way.
    KitBytes bytes = R::Car4().Write();
    VehicleBody body;
    // One byte less than the start of the extra data cuts into what comes before it. The next
    // size, 40, does not even hold the 48-byte header.
    EXPECT_FALSE(body.Init(bytes.Data(), R::Car4().Offsets().extra - 1, nullptr, -1));
    EXPECT_FALSE(body.Init(bytes.Data(), 40, nullptr, -1));
    EXPECT_FALSE(body.Init(nullptr, 0, nullptr, -1));
}

// The vehicle reads a body built from a record through its binding.
TEST_F(VehicleBodyTest, VehicleBindingReadsABuiltBody) {
    VehicleBody body;
    ASSERT_TRUE(Init(body, R::Car4()));
    VehicleModelBinding binding;
    ASSERT_TRUE(binding.Bind(&body));
    EXPECT_EQ(binding.nodeCount, R::kCarNodes);
    EXPECT_EQ(binding.partCount, 2);
    // The binding's attachments are the wheel points, four of them with key 29 at index 2. The
    // body's AttachmentCount counts key-6 points instead and gives 2 for the same car.
    EXPECT_EQ(binding.attachmentCount, 4);
    EXPECT_EQ(binding.partNode[1], R::kDoor);
    EXPECT_EQ(binding.attachmentNode[2], R::kWheel29);
    EXPECT_EQ(binding.lists[VehicleModelBinding::kWheelList].pairCount, 4);
    EXPECT_TRUE(binding.anchors.IsOpen());
    EXPECT_EQ(binding.partAnchorGroup[1], 1);
    EXPECT_EQ(binding.partGlass[1], 1);
    EXPECT_EQ(binding.rootShape, body.RootCollisionObject());
}

// ---- "DVO3" overrides through the configuration bank ----

class VehicleBodyBankTest : public FileServicesTest {
protected:
    // The city id must stand in LevelSetup before a test calls Load, because LoadCityConfig is
    // given no city. The bank's service place is borrowed here, and the bank itself is made later
    // by Load.
    void SetUp() override {
        FileServicesTest::SetUp();
        StartServices();
        CreateService<LevelSetup>(ServiceId::LevelSetup)->Settings().cityId = 4;
        services.Borrow(ServiceId::VehicleConfigBank, CreateOnHeap<VehicleConfigBank>);
    }
    // This undoes SetUp in reverse: the bank goes first, then the borrowed place is given back,
    // then LevelSetup, and the base fixture closes last.
    void TearDown() override {
        ServiceTable::Destroy(ServiceId::VehicleConfigBank);
        services.Restore();
        ServiceTable::Destroy(ServiceId::LevelSetup);
        FileServicesTest::TearDown();
    }
    // The file has to be in the folder before LoadCityConfig runs, since the bank reads it during
    // that call.
    void Load(const std::vector<citykit::Bo3Record>& records) {
        folder.Write("Configs/Vehicles/BigVO3/nice.BO3", citykit::AsString(citykit::Bo3File(records)));
        CreateService<VehicleConfigBank>(ServiceId::VehicleConfigBank)->LoadCityConfig();
    }
    BorrowedServices services;
    KitSoundListLoan sounds;
};

// The hook adds to a value instead of setting it, which makes the result depend on what was there
// before and so reveals when it ran. It also keeps the codes it was called with.
class AddToHandling : public HandlingHook {
public:
    void AdjustHandling(float* block, int32_t code) override {
        block[7] += 1.0f;
        codes.push_back(code);
    }
    std::vector<int32_t> codes;
};

// Three steps write the handling block in a fixed order. Value 7 is overridden to 3 and the hook
// then makes it 4; the other order would end at 3. Value 148 is overridden too, but the fixed
// value for code 20 comes last and wins.
TEST_F(VehicleBodyBankTest, OverridesThenHookThenModel20Values) {
    const uint32_t three = std::bit_cast<uint32_t>(3.0f);
    Load({{20, 0x40, KitDvo3(2, {148, three, 7, three})}, {6, 0x80, KitDvo3(1, {0, three})}});
    AddToHandling hook;
    KitBytes record = R::WithParts66To69(20).Write();
    VehicleBody body;
    ASSERT_TRUE(body.Init(record.Data(), record.Size(), &hook, -1));
    EXPECT_EQ(body.Handling()[7], 4.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(body.Handling()[148]), kModel20HandlingBits);
    EXPECT_EQ(hook.codes, std::vector<int32_t>{20});

    KitBytes car = R::Car4().Write();
    VehicleBody six;
    ASSERT_TRUE(six.Init(car.Data(), car.Size(), nullptr, -1));
    EXPECT_EQ(six.Handling()[0], 3.0f);
    // The compression must be worked out from the block after the override; a value taken from the
    // defaults would not agree with it.
    EXPECT_EQ(six.StaticCompression(), StaticCompression(six.Handling()));
}

// ---- One record written byte by byte from the layout tables ----

TEST_F(VehicleBodyTest, RawBytesRecord) {
    // These bytes do not pass through KitRecordWriter, so a layout mistake shared by the writer
    // and the reader would still show here.
    std::vector<uint8_t> r;
    // The low byte goes first, and the 32-bit helper puts the low half first, so the record is
    // little-endian throughout.
    auto u16 = [&](uint16_t v) { r.insert(r.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16)); };
    auto f32 = [&](float v) { u32(std::bit_cast<uint32_t>(v)); };
    auto zeros = [&](size_t n) { r.insert(r.end(), n, 0); };
    // Header: 12 bytes not read, version 6, 2 nodes, code 6, blob 32 + 2 x 16 + 2 x 96 + 16, 4 unread,
    // counts: 0 vectors, 1 wheel point, 1 part, 0 records, 8 unread.
    r.insert(r.end(), {'U', 'P', 'V', 'H'});
    zeros(8);
    u32(6), u32(2), u32(6), u32(272), u32(0);
    u16(0), u16(1), u16(1), u16(0);
    // This brings the header to 4 + 8 + 20 + 8 + 8 = 48 bytes, the 0x30 at which the first node is
    // expected.
    zeros(8);
    // Node 0: kind 1 key 1, mask 0x2 (a wheel below), subtree 2, descend 0, skip 2, handle 0x21,
    // shape 0, no vector, no wheel point, part 0, no record.
    u16(1), u16(1), u32(0x2), u32(0), u16(2), u16(0), u16(2), u16(0x21), u16(0), u16(0xFFFF), u16(0xFFFF), u16(0),
        u16(0xFFFF), u16(0);
    // Node 1: kind 2 key 30, leaf, subtree 1, skip 1, shape 1, wheel point 0.
    u16(2), u16(30), u32(0), u32(0), u16(1), u16(0), u16(1), u16(0x22), u16(1), u16(0xFFFF), u16(0), u16(0xFFFF),
        u16(0xFFFF), u16(0);
    // Wheel point: point (0.9, 0.4, 1.2, 1), axis (1, 0, 0, 0).
    f32(0.9f), f32(0.4f), f32(1.2f), f32(1), f32(1), f32(0), f32(0), f32(0);
    // Part 0: identity and four words.
    for (int i = 0; i < 16; ++i) f32(i % 5 == 0 ? 1.0f : 0.0f);
    zeros(16);
    // Collision blob: header (2 entries at 32, second area at 256), entries, parts.
    const size_t blob = r.size();
    u32(2), u32(0), u32(32), u32(256);
    r.insert(r.end(), {'P', 'D', 'L', '0', '0', '1', '.', '0', '0', '2', '.', '0', '0', '3', 'a', 0});
    // A part offset counts from the start of its own entry, not from the blob: entry 1 lies at 32
    // + 16 = 48, and 48 + 112 = 160.
    u32(1), u32(32 - 0), f32(3), u32(0);       // entry 0: one part at 32 + 32 = 64
    u32(1), u32(16 + 96), f32(1), u32(0);      // entry 1: one part at 48 + 112 = 160
    // Root part: a box (2, 1, 0.5) whose matrix y row is (0, 0, 1): stored pre-turned.
    f32(2), f32(1), f32(0.5f), u32(0);
    // The body's turn takes row 1 from (0, 0, 1) to (0, 1, 0) and row 2 from (0, -1, 0) to (0, 0,
    // 1), which is why the identity is expected below.
    f32(1), f32(0), f32(0), f32(0), f32(0), f32(0), f32(1), f32(0), f32(0), f32(-1), f32(0), f32(0), f32(0), f32(0), f32(0), f32(1);
    zeros(16);
    // Wheel part: a cylinder of radius 0.3, half-height 0.1.
    f32(0.3f), f32(0.1f), f32(0), u32(0);
    for (int i = 0; i < 16; ++i) f32(i % 5 == 0 ? 1.0f : 0.0f);
    // The byte after the matrix is 1 for this cylinder and 0 for the box above.
    r.push_back(1);
    zeros(15);
    zeros(16);  // second area
    ASSERT_EQ(r.size() - blob, 272u);
    // Extra data: total 2, n 1, first 0, padding to 16, two entries (the second flagged).
    u32(2), u32(1), u32(0), u32(0);
    zeros(20);
    // The flag is byte 11 of a 20-byte entry: 11 before it and 8 after. One flagged entry of the
    // two is enough to set the part's flag.
    zeros(11), r.push_back(1), zeros(8);

    KitBytes bytes;
    bytes.Resize(r.size());
    std::memcpy(bytes.Data(), r.data(), r.size());
    VehicleBody body;
    ASSERT_TRUE(body.Init(bytes.Data(), bytes.Size(), nullptr, 2));
    EXPECT_TRUE(body.HasWheel(1));
    // The cylinder's half-height serves as the wheel's half-width. An x of 0.9 is outside the
    // middle band, so it moves out to 1.0, and y drops from 0.4 to 0.325.
    ExpectVec(body.WheelPointAt(1), 0.9f + 0.1f, 0.4f - 0.075f, 1.2f);
    EXPECT_FLOAT_EQ(body.WheelRadius(1), 0.3f);
    EXPECT_NEAR(body.BoundingRadius(), std::sqrt(4 + 1 + 0.25f), 1e-6f);
    ExpectMatrixNear(PartMatrix(body.RootCollisionObject(), 0), Mat44::Identity());
    EXPECT_EQ(body.PartRecord(0).flag, 1);
    EXPECT_EQ(Pairs(body.NodeListOfKind(2)), (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(Pairs(body.NodeListOfKind(1)), (std::vector<int32_t>{0, 2}));
    // Init changes the KitBytes copy, so the handle is read there; r still holds 0x22. The new
    // value is 2 * 1024 + 34 = 2082.
    EXPECT_EQ(bytes.At<VehicleNodeRecord>(0x30 + 32)->modelHandle, (2 << 10) | 0x22);
    // The wheel is node 1, yet the answer is 0, the index of its wheel point.
    EXPECT_EQ(body.FindNodeA(2, 30), 0);
    EXPECT_EQ(body.FindNodeB(1, 1), 0);
}

TEST_F(VehicleBodyTest, FactoryMadeBodyAsksTheModelTableForItsClass) {
    RootObject* made = ObjectFactory::Create(ObjectId::VehicleBody);
    VehicleBody* body = static_cast<VehicleBody*>(made);
    ASSERT_NE(body, nullptr);
    // Constructed: generic handling, no attachments, identity part matrices.
    EXPECT_EQ(std::memcmp(body->Handling(), DefaultHandlingParams(-1), 190 * 4), 0);
    EXPECT_FALSE(body->AttachmentPoint7().present);
    ExpectMatrixNear(body->PartRecord(19).matrix, Mat44::Identity());
    // GetVehicleClass asks the model table service, so without one it gives 0. VehicleClass
    // further down is the value the body holds itself.
    EXPECT_EQ(body->GetVehicleClass(), 0);  // no table
    ASSERT_TRUE(Init(*body, R::WithParts66To69(60)));
    BorrowedServices services;
    services.Borrow(ServiceId::VehicleModelTable, CreateOnHeap<VehicleModelTable>);
    VehicleModelTable* table = CreateService<VehicleModelTable>(ServiceId::VehicleModelTable);
    EXPECT_EQ(body->GetVehicleClass(), table->ModelClass(60));
    EXPECT_EQ(body->VehicleClass(), 295);
    // The table is destroyed while its place is still borrowed, before services goes out of scope.
    ServiceTable::Destroy(ServiceId::VehicleModelTable);
    // Both pointers name one object, which belongs to the caller, so it is deleted once and
    // through the base type the factory returned.
    delete made;
}
