/*
 * Checks type lookups, the anchor block decoder and a set of CoreVehicle helpers at the values
 * where their answers change. The lookup tests call free functions with tables of inputs placed on
 * both sides of each limit. The anchor tests build a raw block in memory and open it, first intact
 * and then with one thing wrong per row. The remaining tests share a fixture that binds a kit car
 * to a physics world and recording effects, then call a helper and read the result from the
 * vehicle's public fields. State carries over between the steps of such a test, so the order of
 * its statements matters.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "physics/PhysBody.h"
#include "vehicles/CoreVehicle.h"
#include "vehicles/VehicleAnchors.h"
#include "vehicles/VehicleClassifiers.h"
#include "vehicles/kit/VehicleKit.h"

namespace {

using Predicate = bool (*)(int32_t, int32_t, uint32_t);

// One row of the predicate table. The name labels a failure, since a function pointer prints
// nothing useful, and the signature is shared so that predicates which ignore the flags still fit
// the same table.
struct PredicateCase {
    const char* name;
    Predicate predicate;
    int32_t kind;
    int32_t type;
    uint32_t flags;
    bool expected;
};

TEST(VehicleClassifiers, PredicatesAtTheirRangeEdges) {
    // Rows come in neighbouring pairs that pin both ends of a range: for kind 1, type 65 is not
    // fixed, 66 and 69 are, and 70 is not. The kind matters as much as the type, as 2/66 shows.
    // The hinge rows for type 6 show that flags 0x10001 pass while 0x10000 or 0x400001 do not, so
    // a single matching bit is not enough.
    const PredicateCase cases[] = {
        {"fixed", IsFixedPart, 1, 65, 0, false},      {"fixed", IsFixedPart, 1, 66, 0, true},
        {"fixed", IsFixedPart, 1, 69, 0, true},       {"fixed", IsFixedPart, 1, 70, 0, false},
        {"fixed", IsFixedPart, 8, 71, 0, false},      {"fixed", IsFixedPart, 8, 72, 0, true},
        {"fixed", IsFixedPart, 8, 77, 0, true},       {"fixed", IsFixedPart, 2, 66, 0, false},
        {"deform", IsDeformableNode, 1, 3, 1, true},  {"deform", IsDeformableNode, 1, 3, 2, false},
        {"deform", IsDeformableNode, 1, 45, 1, false}, {"deform", IsDeformableNode, 1, 60, 1, true},
        {"deform", IsDeformableNode, 1, 61, 1, false}, {"deform", IsDeformableNode, 1, 70, 1, true},
        {"deform", IsDeformableNode, 1, 89, 1, false}, {"deform", IsDeformableNode, 8, 72, 1, false},
        {"deform", IsDeformableNode, 8, 78, 1, true},  {"detach", IsDetachableNode, 2, 1, 2, false},
        {"detach", IsDetachableNode, 1, 58, 2, false}, {"detach", IsDetachableNode, 1, 66, 2, true},
        {"detach", IsDetachableNode, 1, 3, 0, false},  {"detach", IsDetachableNode, 1, 7, 0, true},
        {"detach", IsDetachableNode, 1, 8, 0, false},  {"detach", IsDetachableNode, 1, 30, 0, false},
        {"detach", IsDetachableNode, 1, 31, 0, true},  {"detach", IsDetachableNode, 1, 37, 0, false},
        {"detach", IsDetachableNode, 1, 41, 0, true},  {"detach", IsDetachableNode, 1, 57, 0, true},
        {"detach", IsDetachableNode, 8, 40, 0, false}, {"detach", IsDetachableNode, 8, 40, 2, true},
        {"hinge", IsHingeableNode, 1, 4, 0, true},     {"hinge", IsHingeableNode, 1, 6, 0, false},
        {"hinge", IsHingeableNode, 1, 6, 0x10001, true}, {"hinge", IsHingeableNode, 1, 6, 0x10000, false},
        {"hinge", IsHingeableNode, 1, 6, 0x400001, false}, {"hinge", IsHingeableNode, 1, 45, 0x10001, false},
        {"hinge", IsHingeableNode, 1, 84, 0x10001, false}, {"hinge", IsHingeableNode, 1, 86, 0x10001, true},
        {"hinge", IsHingeableNode, 2, 4, 0x10001, false}, {"hinge", IsHingeableNode, 1, 57, 0, true},
        {"front", IsFrontPart, 1, 33, 0, true},        {"front", IsFrontPart, 1, 36, 0, false},
        {"front", IsFrontPart, 8, 112, 0, true},       {"front", IsFrontPart, 2, 4, 0, false},
        {"front", IsFrontPart, 2, 4, 0x400000, true},  {"rear", IsRearPart, 1, 9, 0, false},
        {"rear", IsRearPart, 1, 10, 0, true},          {"rear", IsRearPart, 8, 13, 0, true},
        {"rear", IsRearPart, 1, 14, 0, false},         {"rear", IsRearPart, 1, 53, 0, false},
        {"rear", IsRearPart, 1, 54, 0, true},          {"rear", IsRearPart, 1, 113, 0, true},
        {"rear", IsRearPart, 31, 1, 0x800000, true},   {"doors", IsType35Or36, 1, 36, 0, true},
        {"doors", IsType35Or36, 8, 35, 0, false},      {"stiff", IsType1Or31To57, 1, 1, 0, true},
        {"stiff", IsType1Or31To57, 1, 30, 0, false},   {"stiff", IsType1Or31To57, 1, 57, 0, true},
        {"stiff", IsType1Or31To57, 1, 58, 0, false},   {"112", IsType112, 1, 112, 0, true},
        {"112", IsType112, 8, 112, 0, false},          {"redirect", IsType2Or33Or34Or37, 1, 37, 0, true},
        {"redirect", IsType2Or33Or34Or37, 1, 35, 0, false},
    };
    // The message prints the flags in decimal, so a failing 0x10001 row shows up as 65537.
    for (const PredicateCase& c : cases)
        EXPECT_EQ(c.predicate(c.kind, c.type, c.flags), c.expected) << c.name << " " << c.kind << "/" << c.type << "/" << c.flags;
}

TEST(VehicleClassifiers, TablesByType) {
    // Pairs of type and expected wheel number. Types 28 and 0 have no wheel and give 0, and 28
    // sits between types that do have one, so the lookup cannot be a plain range.
    const int32_t wheels[][2] = {{27, 2}, {29, 3}, {30, 1}, {42, 5}, {43, 4}, {28, 0}, {0, 0}};
    for (const auto& w : wheels) EXPECT_EQ(WheelOfType(w[0]), w[1]) << w[0];
    EXPECT_TRUE(IsMode0Or2(0) && IsMode0Or2(2));
    EXPECT_FALSE(IsMode0Or2(1) || IsMode0Or2(3));
    struct AxisCase {
        int32_t type;
        Vec4 axis;
    };
    // The expected axes are unit vectors along x or y, or zero for a type without a hinge axis.
    // Exact comparison is fine because no component is the result of rounding.
    const AxisCase axes[] = {{4, {0, 1, 0, 0}},   {59, {0, 1, 0, 0}},  {5, {0, -1, 0, 0}},  {56, {1, 0, 0, 0}},
                             {31, {1, 0, 0, 0}},  {58, {-1, 0, 0, 0}}, {32, {-1, 0, 0, 0}}, {6, {0, 0, 0, 0}},
                             {33, {0, 0, 0, 0}}, {60, {0, 0, 0, 0}}};
    for (const AxisCase& a : axes) {
        // The axis starts at zero for each row, so nothing left from the row before can satisfy
        // the check, and the rows that expect zero hold whether the call writes zeros or leaves
        // the output alone.
        Vec4 axis(0, 0, 0, 0);
        HingeAxisOfType(a.type, &axis);
        EXPECT_TRUE(axis.x == a.axis.x && axis.y == a.axis.y && axis.z == a.axis.z && axis.w == 0) << a.type;
    }
    EXPECT_EQ(HingeValuesOfType(4).values[0], 24.0f);
    EXPECT_EQ(HingeValuesOfType(5).values[2], 0.1f);
    EXPECT_EQ(HingeValuesOfType(6).values[1], 9.0f);
    EXPECT_EQ(HingeValuesOfType(6).values[3], 0.2f);
}

TEST(VehicleClassifiers, LightsFaceTheViewerAtTheEdgeAngle) {
    // The limit lies between 0.25882 and 0.2589 on z. Front types must pass just inside it and
    // fail just outside, and rear types do the same with the sign turned round.
    const Vec4 atEdge(0, 0, 0.25882f, 0), beyond(0, 0, 0.2589f, 0);
    const Vec4 rearEdge(0, 0, -0.25882f, 0), rearBeyond(0, 0, -0.2589f, 0);
    for (int32_t front : {9, 50, 51, 70, 71}) {
        EXPECT_TRUE(LightFacesViewer(atEdge, front));
        EXPECT_FALSE(LightFacesViewer(beyond, front));
    }
    for (int32_t rear : {10, 13, 46, 49, 78, 79, 100}) {
        EXPECT_TRUE(LightFacesViewer(rearEdge, rear));
        EXPECT_FALSE(LightFacesViewer(rearBeyond, rear));
    }
    // Type 14 follows the rear type 13 but belongs to neither group, so it fails even for a zero
    // direction, which is inside both limits.
    EXPECT_FALSE(LightFacesViewer(Vec4(0, 0, 0, 0), 14));
}

TEST(VehicleClassifiers, SideFactorSpansTheWidth) {
    EXPECT_FLOAT_EQ(SideFactor(Vec4(-1, 0, 0, 1), 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(SideFactor(Vec4(1, 0, 0, 1), 2.0f), 1.0f);
    // The middle gives 0.4375 rather than 0.5, so the factor does not rise in a straight line from
    // 0 at x = -1 to 1 at x = 1.
    EXPECT_FLOAT_EQ(SideFactor(Vec4(0, 0, 0, 1), 2.0f), 0.5f * (1.0f - 0.125f));
    EXPECT_FLOAT_EQ(SideFactor(Vec4(3, 0, 0, 1), 0.0f), 0.5f * (1.0f - 0.125f));  // no width: the middle
    // The fourth components, 0 and 5, differ widely, yet the vectors count as equal: w takes no
    // part. A gap of about 0.000001 is within the tolerance, while 0.01 is not.
    EXPECT_TRUE(VectorsNearlyEqual(Vec4(1, 2, 3, 0), Vec4(1, 2, 3.000001f, 5)));
    EXPECT_FALSE(VectorsNearlyEqual(Vec4(1, 2, 3, 0), Vec4(1, 2.01f, 3, 0)));
}

// An anchor block written byte by byte from the record tables.
std::vector<uint32_t> RawAnchorBlock() {
    // The layout is the total, the group count, one start index per group and then five words per
    // record. Here that makes 4 + 3 x 5 = 19 words, or 76 bytes.
    std::vector<uint32_t> w;
    w.push_back(3);  // total
    w.push_back(2);  // groups
    w.push_back(0);  // group 0 starts at 0
    w.push_back(1);  // group 1 starts at 1
    // records at byte 16
    auto record = [&](uint32_t a, uint32_t b, uint32_t normalAGlass, uint32_t normalB, uint32_t blend) {
        // The word order is fixed: point A, point B, normal A with the glass byte on top, normal
        // B, blend. Changing it here would shift each field that the decoding test reads.
        w.insert(w.end(), {a, b, normalAGlass, normalB, blend});
    };
    // point A: x = 511, y = -512, z = 2047; point B: x = -1, y = 1, z = -2048
    record(0x1FFu | (0x200u << 10) | (0x7FFu << 20), 0x3FFu | (1u << 10) | (0x800u << 20), 0x00FF0000u | 0x01000000u,
           0x0000FFu, 0xFFFFu);
    // The mask clears the top byte, so this record has a normal but no glass. The test reads it
    // back as glass 0, against the nonzero glass of the first record.
    record(0, 0, 0x80808000u & 0x00FFFFFFu, 0, 0);
    record(0, 0, 0, 0, 0x8000u);
    return w;
}

TEST(VehicleAnchors, RawBlockDecodesAtTheFieldExtremes) {
    std::vector<uint32_t> block = RawAnchorBlock();
    AnchorData data;
    ASSERT_TRUE(data.Open(reinterpret_cast<const uint8_t*>(block.data()), static_cast<uint32_t>(block.size() * 4)));
    EXPECT_EQ(data.Total(), 3u);
    // A group ends where the next one starts, and the last one ends at the total: 1 - 0 = 1 and 3
    // - 1 = 2. Asking for a group that does not exist gives 0 instead of failing.
    EXPECT_EQ(data.GroupSize(0), 1u);
    EXPECT_EQ(data.GroupSize(1), 2u);
    EXPECT_EQ(data.GroupSize(2), 0u);
    const AnchorRecord& r = *data.Record(0);
    const Vec4 a = DecodePositionA(r), b = DecodePositionB(r);
    // The x and y fields are signed 10-bit numbers and z is a signed 12-bit one. So 0x1FF is 511
    // and 0x200 is -512, which decodes to -512 x 0.005859375 = -3.
    EXPECT_FLOAT_EQ(a.x, 511 * 0.005859375f);
    EXPECT_FLOAT_EQ(a.y, -512 * 0.005859375f);
    EXPECT_FLOAT_EQ(a.z, 2047 * 0.00732421875f);
    EXPECT_FLOAT_EQ(a.w, 1.0f);
    // The bits 0x3FF must come out as -1, not 1023, which fails if the sign bit of the field is
    // not extended.
    EXPECT_FLOAT_EQ(b.x, -0.005859375f);
    EXPECT_FLOAT_EQ(b.y, 0.005859375f);
    EXPECT_FLOAT_EQ(b.z, -2048 * 0.00732421875f);
    const Vec4 na = DecodeNormalA(r), nb = DecodeNormalB(r);
    // Normals hold one byte per axis: 0 decodes to -1 and 0xFF to 1. The glass byte shares the
    // word of normal A and must not leak into w.
    EXPECT_FLOAT_EQ(na.x, -1.0f);
    EXPECT_FLOAT_EQ(na.z, 1.0f);
    EXPECT_EQ(na.w, 0.0f);
    EXPECT_FLOAT_EQ(nb.x, 1.0f);
    EXPECT_NE(r.glass, 0);
    EXPECT_EQ(r.blend, 0xFFFF);
    EXPECT_EQ(data.Record(1)->glass, 0);
    // Records 0 to 2 exist, so index 3 is the first one past the end and gives null.
    EXPECT_EQ(data.Record(3), nullptr);
}

TEST(VehicleAnchors, MalformedBlocksAreRefused) {
    std::vector<uint32_t> good = RawAnchorBlock();
    struct Damage {
        const char* what;
        size_t word;
        uint32_t value;
        size_t size;
    };
    // Each row overwrites one word, and a size of 0 means the block's real size. The last two rows
    // write 3 over a total that is already 3, so the short size alone is wrong: 75 bytes instead
    // of 76, and 7 bytes where the first two words need 8.
    const Damage damages[] = {
        {"too many anchors", 0, 801, 0}, {"groups past the block", 1, 1000, 0}, {"descending groups", 3, 0xFFFFFFFF, 0},
        {"group beyond the total", 3, 4, 0}, {"records cut short", 0, 3, good.size() * 4 - 1}, {"no header", 0, 3, 7},
    };
    for (const Damage& d : damages) {
        std::vector<uint32_t> block = good;
        block[d.word] = d.value;
        AnchorData data;
        const uint32_t size = d.size ? static_cast<uint32_t>(d.size) : static_cast<uint32_t>(block.size() * 4);
        EXPECT_FALSE(data.Open(reinterpret_cast<const uint8_t*>(block.data()), size)) << d.what;
        // After a refusal the object must look empty, so that a caller who ignores the result of
        // Open finds no records to read.
        EXPECT_EQ(data.Total(), 0u) << d.what;
        EXPECT_EQ(data.Record(0), nullptr) << d.what;
    }
    // 800 anchors in one group are accepted.
    std::vector<uint32_t> full(4 + 5 * 800, 0);
    full[0] = 800;
    // Word 2, the start of the single group, stays 0 from the fill, so the group runs from 0 to
    // the total. Together with the 801 row above this fixes the limit at 800.
    full[1] = 1;
    AnchorData data;
    EXPECT_TRUE(data.Open(reinterpret_cast<const uint8_t*>(full.data()), static_cast<uint32_t>(full.size() * 4)));
    EXPECT_EQ(data.GroupSize(0), 800u);
}

// Binds a fresh kit car for each test with no manager, so tests here cannot rely on anything a
// VehicleManager supplies. The dynamics need the world and the binding needs both dynamics and
// model, which sets the order in SetUp.
class Helpers : public ::testing::Test {
protected:
    void SetUp() override {
        model = KitCar::Build();
        dynamics = std::make_unique<KitDynamics>(world.world);
        KitBind(vehicle, *dynamics, *model, nullptr, &effects);
    }
    // Members are destroyed in reverse order, so the vehicle goes first and the world last. Keep
    // the world at the top, since the dynamics are built in it.
    KitWorld world;
    KitEffects effects;
    std::unique_ptr<KitModel> model;
    std::unique_ptr<KitDynamics> dynamics;
    CoreVehicle vehicle;
};

// Follows one door pane through its states: the first hit is merely counted, the second moves
// glassState to 1 and raises statusPulseB, and the third moves it to 2. A fourth hit leaves the
// count at 3.
TEST_F(Helpers, GlassCracksOnTheSecondHitAndShattersOnTheThird) {
    VehiclePart& part = *vehicle.GetPart(KitCar::kLeftDoor);
    ASSERT_TRUE(part.HasGlass());
    EXPECT_FALSE(vehicle.GetPart(KitCar::kBonnet)->HasGlass());
    vehicle.CrackGlassByHit(KitCar::kLeftDoor);
    EXPECT_EQ(part.crackCount, 1);
    EXPECT_EQ(part.glassState, 0);
    EXPECT_EQ(vehicle.statusPulseB, 0);
    vehicle.CrackGlassByHit(KitCar::kLeftDoor);
    EXPECT_EQ(part.glassState, 1);
    EXPECT_EQ(vehicle.statusPulseB, 1);
    vehicle.CrackGlassByHit(KitCar::kLeftDoor);
    EXPECT_EQ(part.glassState, 2);
    EXPECT_EQ(part.crackCount, 3);
    vehicle.CrackGlassByHit(KitCar::kLeftDoor);
    EXPECT_EQ(part.crackCount, 3);
    // No part records beyond 20 and none below 0.
    vehicle.CrackGlassByHit(-1);
    vehicle.CrackGlassByHit(20);

    vehicle.model.modelCode = 57;  // special models keep cracked glass
    VehiclePart& other = *vehicle.GetPart(KitCar::kRightDoor);
    // Five hits would be more than enough to shatter ordinary glass. With this model code the
    // state stays at 1, and the count still stops at 3.
    for (int i = 0; i < 5; ++i) vehicle.CrackGlassByHit(KitCar::kRightDoor);
    EXPECT_EQ(other.glassState, 1);
    EXPECT_EQ(other.crackCount, 3);
}

TEST_F(Helpers, GlassCracksByDeformationAtThreeQuartersAndShattersAboveOne) {
    struct Case {
        float a, b;
        int32_t code;
        uint8_t state;
    };
    // The sum of the two weights decides, and both limits are strict. 0.375 + 0.375 is exactly
    // 0.75 and does not crack, 0.76 does; 0.5 + 0.5 is exactly 1 and only cracks, 1.01 shatters.
    // The last row repeats 1.01 with another model code, which stops at cracked.
    const Case cases[] = {{0.375f, 0.375f, 2, 0}, {0.4f, 0.36f, 2, 1}, {0.5f, 0.5f, 2, 1},
                          {0.5f, 0.51f, 2, 2},    {0.5f, 0.51f, 9, 1}};
    for (const Case& c : cases) {
        VehiclePart& part = *vehicle.GetPart(KitCar::kLeftDoor);
        // The rows share one door, so its glass must be made whole again or a state reached
        // earlier would hide what this row does.
        part.glassState = 0;
        part.crackCount = 0;
        part.deformA = c.a;
        part.deformB = c.b;
        vehicle.model.modelCode = c.code;
        vehicle.CrackGlassByDeformation(KitCar::kLeftDoor);
        EXPECT_EQ(part.glassState, c.state) << c.a + c.b << " code " << c.code;
        if (c.state) {
            // The count is kept in step with the state, at least 2 when cracked and 3 when
            // shattered, so that later hits counted by CrackGlassByHit go on from the right place.
            EXPECT_GE(part.crackCount, c.state + 1);
        }
    }
}

TEST_F(Helpers, ImpactSpeedDecidesAtFivePointSevenFive) {
    PhysBody* body = dynamics->body;
    PhysBody::SetMass(body, 1000.0f);
    VehicleContact contact{};
    // The two points are far apart on purpose: the result shows which of them was used. With flags
    // at 0 it is the local point carried into the world by the body, and with flags at 1 the world
    // point as given.
    contact.localPoint = Vec4(0, 0, 1, 1);
    contact.worldPoint = Vec4(7, 8, 9, 1);
    float s = 0;
    Vec4 dir, point;
    uint8_t mainBody = 1;
    EXPECT_TRUE(vehicle.ImpactSpeed(body, contact, Vec4(0, 5750.0f, 0, 0), &s, &dir, &point, &mainBody));
    EXPECT_FLOAT_EQ(s, 5.75f);
    EXPECT_FLOAT_EQ(dir.y, 1.0f);
    EXPECT_FLOAT_EQ(point.z, 1.0f);  // the local point placed by the body (at y 1)
    EXPECT_FLOAT_EQ(point.y, 1.0f);
    // With a mass of 1000, an impulse of 5749 gives 5.749, just short of the limit that 5750 meets
    // exactly. The limit itself counts as a hit.
    EXPECT_FALSE(vehicle.ImpactSpeed(body, contact, Vec4(0, 5749.0f, 0, 0), &s, &dir, &point, &mainBody));
    contact.flags = 1;
    EXPECT_TRUE(vehicle.ImpactSpeed(body, contact, Vec4(6000.0f, 0, 0, 0), &s, &dir, &point, &mainBody));
    EXPECT_EQ(point.x, 7.0f);
    EXPECT_FALSE(vehicle.ImpactSpeed(nullptr, contact, Vec4(6000.0f, 0, 0, 0), &s, &dir, &point, &mainBody));

    // A part's own body: the deciding value scales by the mass ratio; the flag is cleared.
    ASSERT_TRUE(vehicle.MakePartBody(KitCar::kBonnet, Mat44::Translation(0, 2, 1)));
    PhysBody* part = vehicle.GetPart(KitCar::kBonnet)->body;
    PhysBody::SetMass(part, 100.0f);
    // The speed is the impulse over the vehicle's mass, 600 / 1000 = 0.6, and that is what comes
    // back. The comparison uses 0.6 x 1000 / 100 = 6, which passes 5.75; an impulse of 570 gives
    // 5.7 and fails.
    EXPECT_TRUE(vehicle.ImpactSpeed(part, contact, Vec4(600.0f, 0, 0, 0), &s, &dir, &point, &mainBody));
    EXPECT_EQ(mainBody, 0);
    EXPECT_FLOAT_EQ(s, 0.6f);
    EXPECT_FALSE(vehicle.ImpactSpeed(part, contact, Vec4(570.0f, 0, 0, 0), &s, &dir, &point, &mainBody));
    // A mass of zero, on the part or on the main body, must be refused before it is divided by,
    // however large the impulse is.
    PhysBody::SetMass(part, 0.0f);
    EXPECT_FALSE(vehicle.ImpactSpeed(part, contact, Vec4(60000.0f, 0, 0, 0), &s, &dir, &point, &mainBody));
    PhysBody::SetMass(body, 0.0f);
    mainBody = 1;
    EXPECT_FALSE(vehicle.ImpactSpeed(body, contact, Vec4(60000.0f, 0, 0, 0), &s, &dir, &point, &mainBody));
}

TEST_F(Helpers, BodyFrameNeedsWheelsZeroToThree) {
    // Wheels 0 to 3 form the corners of a rectangle and 4 and 5 lie midway along its sides.
    // Lifting them by 0.5 gives the frame a height that can be checked.
    const Vec4 points[6] = {{1, 0, 2, 1}, {-1, 0, 2, 1}, {1, 0, -2, 1}, {-1, 0, -2, 1}, {1, 0, 0, 1}, {-1, 0, 0, 1}};
    for (int i = 0; i < 6; ++i) dynamics->wheelMatrices[i] = Mat44::Translation(points[i].x, points[i].y + 0.5f, points[i].z);
    // The first two sets differ in wheels 4 and 5 and both succeed. The other two lack wheel 3 or
    // wheel 0 and fail, although five wheels remain: the spare pair does not stand in for a
    // corner.
    const uint8_t flagSets[][6] = {{1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 1, 1}, {0, 1, 1, 1, 1, 1}};
    const bool expected[] = {true, true, false, false};
    for (int s = 0; s < 4; ++s) {
        std::memcpy(dynamics->wheelFlags, flagSets[s], 6);
        Mat44 m = Mat44::Identity();
        // An identity matrix already has 1 in the corner of row 3. Clearing the row makes the
        // later checks prove that the call wrote the position and its w.
        m.SetRow(3, Vec4(0, 0, 0, 0));
        EXPECT_EQ(vehicle.BodyFrameFromWheels(dynamics.get(), &m), expected[s]) << s;
        if (!expected[s]) continue;
        EXPECT_FLOAT_EQ(m.m[3][1], 0.5f);
        EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
        EXPECT_FLOAT_EQ(m.m[0][2], 1.0f);   // wheel 2 to wheel 0: +z
        EXPECT_FLOAT_EQ(m.m[2][0], 1.0f);   // wheel 3 to wheel 2: +x
        // The order of the product matters: (0, 0, 1) x (1, 0, 0) = (0, 1, 0), while the reverse
        // would turn the up axis downwards.
        EXPECT_FLOAT_EQ(m.m[1][1], 1.0f);  // their cross product
    }
}

TEST_F(Helpers, DebrisAndDustGoToTheEffectRing) {
    vehicle.SpawnGlassDebris(Vec4(0, 1, 0, 1), Vec4(0, 1, 0, 0), 0.5f);
    vehicle.SpawnGlassDebris(Vec4(0, 1, 0, 1), Vec4(0, 1, 0, 0), 3.0f);
    vehicle.SpawnDebris(Vec4(0, 1, 0, 1), Vec4(0, 1, 0, 0), 4);
    ASSERT_EQ(effects.spawns.size(), 3u);
    // The chunk count is 5 + 20 x the amount, with the amount capped at 1: 0.5 gives 15, and 3.0
    // gives 25 rather than 65. SpawnDebris takes its count directly instead.
    EXPECT_EQ(effects.spawns[0].count, 15);
    EXPECT_FLOAT_EQ(effects.spawns[0].speed, 0.007f);
    EXPECT_EQ(effects.spawns[1].count, 25);
    EXPECT_EQ(effects.spawns[2].count, 4);
    EXPECT_FLOAT_EQ(effects.spawns[2].speed, 0.015f);
    vehicle.SetScaledColour(1.0f, 0.5f, 0.0f);
    // The colour is scaled by 0.75 on its way to the effects, so 0.5 arrives as 0.375.
    EXPECT_FLOAT_EQ(effects.tint.y, 0.375f);

    effects.spawns.clear();
    const Vec4 fast(0, 0, 3, 0);
    PhysBody::SetLinearVelocity(dynamics->body, &fast);
    // A countdown of 12 lets eleven calls pass silently, and the twelfth spawns one puff. The body
    // has to be moving and its wheels unloaded while this runs.
    vehicle.effectCountdown = 12;
    for (int i = 0; i < 11; ++i) vehicle.AirborneDust();
    EXPECT_TRUE(effects.spawns.empty());
    vehicle.AirborneDust();
    ASSERT_EQ(effects.spawns.size(), 1u);
    EXPECT_FLOAT_EQ(effects.spawns[0].speed, 0.1f);
    dynamics->compressions[4] = 0.1f;  // a wheel on the ground: no dust
    for (int i = 0; i < 12; ++i) vehicle.AirborneDust();
    EXPECT_EQ(effects.spawns.size(), 1u);
    effects.hasRing = false;
    vehicle.AirborneDust();
    EXPECT_EQ(vehicle.effectCountdown, 0);
}

TEST_F(Helpers, PartRecordsBodiesAndTrailHistory) {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(vehicle.GetPart(i)->HasGlass(), i <= 2) << i;
    ASSERT_TRUE(vehicle.MakePartBody(KitCar::kBoot, Mat44::Translation(0, 1.7f, -1.8f)));
    PhysBody* boot = vehicle.GetPart(KitCar::kBoot)->body;
    EXPECT_EQ(PhysBody::GetCollisionGroup(boot), 5);  // the vehicle's group 4 becomes 5
    EXPECT_EQ(PhysBody::GetFlags(boot) & 0x02u, 0u);
    EXPECT_EQ(vehicle.attachments[KitCar::kBootA].driven, 1);
    // The attachment holds the part's place relative to the main body, which stands at y 1: 1.7 -
    // 1 = 0.7.
    EXPECT_FLOAT_EQ(vehicle.attachments[KitCar::kBootA].matrixA.m[3][1], 0.7f);
    PhysBody* bodies[4];
    // The main body comes first, followed by the bodies of parts. The last argument caps the
    // output, so with room for one the part's body is left out and the array is not overrun.
    EXPECT_EQ(vehicle.CollectBodies(nullptr, bodies, 4), 2);
    EXPECT_EQ(bodies[0], dynamics->body);
    EXPECT_EQ(bodies[1], boot);
    EXPECT_EQ(vehicle.CollectBodies(nullptr, bodies, 1), 1);
    // The state is set by hand so that teardown has something to undo: it must both drop the body
    // and return the state to 0.
    vehicle.GetPart(KitCar::kBoot)->state = VehiclePart::PartLoose;
    vehicle.TeardownParts();
    EXPECT_EQ(vehicle.GetPart(KitCar::kBoot)->body, nullptr);
    EXPECT_EQ(vehicle.GetPart(KitCar::kBoot)->state, 0);

    TrailHistory& trail = vehicle.trailHistory;
    trail.Reset();
    trail.Push(Mat44::Identity(), Mat44::Translation(0, 0, 0));
    trail.Push(Mat44::Identity(), Mat44::Translation(0, 0, 0.5f));
    EXPECT_EQ(trail.count, 2);
    EXPECT_EQ(trail.steps[trail.head], 31);  // 0.5 / (1 / 64) - 1
    // Eleven pushes in total overflow the eight slots, so the oldest three are gone, among them
    // the one with 31 steps. The entries left all stand at the same place and need no steps
    // between them, which is why eight entries expand to seven matrices.
    for (int i = 0; i < 9; ++i) trail.Push(Mat44::Identity(), Mat44::Translation(0, 0, 0.5f));
    EXPECT_EQ(trail.count, 8);
    EXPECT_EQ(trail.steps[trail.head], 0);
    Mat44 out[8];
    uint8_t first[8];
    EXPECT_EQ(trail.Expand(out, first, 8), 7);

    SteerState a{}, b{}, mid{};
    b.values[8] = 2.0f;
    // Halfway values are linear: a quarter of the way from 0 to 2 is 0.5.
    CoreVehicle::LerpSteerState(&mid, a, b, 0.25f);
    EXPECT_FLOAT_EQ(mid.values[8], 0.5f);
}

}  // namespace

namespace {

// Walks single nodes through the filter with one shared stack. An accepted node with a matrix slot
// pushes its matrix; refused nodes, and nodes without a slot, must leave the depth as it was, or
// the matrices of later nodes would be taken from the wrong level.
TEST_F(Helpers, NodeFilterSkipsHiddenAndBodilessLooseParts) {
    Mat44 matrices[20];
    // Each matrix carries its own index as x, so the value on top of the stack tells which slot it
    // was copied from.
    for (int i = 0; i < 20; ++i) matrices[i] = Mat44::Translation(static_cast<float>(i), 0, 0);
    NodeWalk walk;
    const VehicleNodeRecord* nodes = vehicle.model.nodes;
    EXPECT_TRUE(vehicle.NodeFilter(&walk, nodes[KitCar::kBonnet], matrices));
    EXPECT_EQ(walk.depth, 1);
    EXPECT_EQ(walk.stack[0].m[3][0], static_cast<float>(KitCar::kBonnetA));
    EXPECT_TRUE(vehicle.NodeFilter(&walk, nodes[KitCar::kLight], matrices));  // no matrix slot
    EXPECT_EQ(walk.depth, 1);
    // No body was made for the boot in this test, so marking it loose leaves it with no place to
    // be drawn at, and the filter refuses it.
    vehicle.GetPart(KitCar::kBoot)->state = VehiclePart::PartLoose;
    EXPECT_FALSE(vehicle.NodeFilter(&walk, nodes[KitCar::kBoot], matrices));
    EXPECT_EQ(walk.depth, 1);
    vehicle.GetPart(KitCar::kLeftDoor)->partFlags |= VehiclePart::kHidden;
    EXPECT_FALSE(vehicle.NodeFilter(&walk, nodes[KitCar::kLeftDoor], matrices));
    EXPECT_EQ(walk.depth, 1);
}

}  // namespace
