/*
 * Holds the model-code lookups and the values derived from a handling block to literal expected
 * answers. The predicate tests sweep a band of codes that starts below zero, so a code wrongly let
 * into a set fails just as one left out does. The remaining tests use short case tables, and their
 * failure messages carry the code concerned. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "dynamics/HandlingParams.h"
#include "dynamics/VehicleModelCodes.h"

namespace {

using CodeSet = std::set<int32_t>;

// Compares both answers for each code from -1 to 105: members must give true and the rest false.
// The name goes into the message because the predicate arrives as a bare pointer.
void ExpectSet(bool (*predicate)(int32_t), const CodeSet& members, const char* name) {
    for (int32_t code = -1; code <= 105; ++code)
        EXPECT_EQ(predicate(code), members.count(code) == 1) << name << " code " << code;
}

}  // namespace

TEST(VehicleModelCodes, DynamicsTypeAndClassAtEveryEdge) {
    const CodeSet bikes = {31, 44, 67, 68, 81, 82};
    const CodeSet boats = {45, 46, 47, 48, 69, 70, 71, 83, 84, 85, 89, 90, 91};
    for (int32_t code = -1; code <= 105; ++code) {
        // 283 is the fallback and the lines below override it, so code 67 ends at 277. Codes 49
        // and 86 have types of their own and must count as neither boat nor motorbike.
        int32_t expected = 283;
        if (bikes.count(code)) expected = 277;
        if (boats.count(code)) expected = 278;
        if (code == 49) expected = 129;
        if (code == 86) expected = 130;
        EXPECT_EQ(ModelCodeToDynamicsType(code), expected) << code;
        EXPECT_EQ(IsBoat(code), expected == 278) << code;
        EXPECT_EQ(IsNotBoat(code), expected != 278) << code;
        EXPECT_EQ(IsMotorbike(code), expected == 277) << code;
    }
    struct Case {
        int32_t code;
        uint32_t version;
        int32_t vehicleClass;
    };
    // The class depends on the version as well as the code: code 6 gives 281 at version 6 but 280
    // at version 0.
    const Case classes[] = {{19, 4, 287}, {20, 6, 288}, {88, 5, 288}, {54, 5, 297}, {60, 4, 295},
                            {64, 6, 293}, {18, 5, 281}, {21, 4, 280}, {6, 6, 281}, {6, 0, 280}};
    for (const Case& c : classes) EXPECT_EQ(ModelCodeToVehicleClass(c.code, c.version), c.vehicleClass) << c.code;
}

TEST(VehicleModelCodes, ModelSets) {
    // Set A is written as its complement. Codes absent from this list belong to it, including -1
    // and 95 to 105, so an unlisted code answers true here but false for the sets below.
    CodeSet notA = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 17, 21, 22, 25, 27, 28, 29, 33, 34,
                    35, 37, 38, 40, 41, 42, 50, 51, 55, 56, 57, 61, 62, 63, 66, 72, 74, 75, 77, 78, 79, 80, 92, 93, 94};
    CodeSet a;
    for (int32_t code = -1; code <= 105; ++code)
        if (!notA.count(code)) a.insert(code);
    ExpectSet(IsModelSetA, a, "A");
    ExpectSet(IsModelSetB, {15, 36, 39, 58, 60, 64, 73, 76}, "B");
    ExpectSet(IsModelSetC, {15, 19, 36, 39, 49, 54, 58, 60, 64, 73, 76, 86, 87}, "C");
    ExpectSet(IsModelSetD, {16, 19, 35, 36, 50, 60, 64, 76, 79}, "D");
    ExpectSet(IsSpecialModel, {9, 14, 57, 89, 90, 91}, "special");
    ExpectSet(IsRailModel, {49, 86}, "rail");
    ExpectSet(IsModel20Or88, {20, 88}, "20/88");
    ExpectSet(IsModel19Or54, {19, 54}, "19/54");
    ExpectSet(IsModel35Or59, {35, 59}, "35/59");
    ExpectSet(IsModel24Or30Or53, {24, 30, 53}, "24/30/53");
    ExpectSet(IsModel54, {54}, "54");
}

TEST(VehicleModelCodes, PerModelConstants) {
    EXPECT_EQ(PointHitScale(19), 0.375f);
    EXPECT_EQ(PointHitScale(18), 1.0f);
    EXPECT_EQ(PointHitScale(20), 1.0f);
    for (int32_t code : {46, 70, 71, 83, 84, 85}) EXPECT_EQ(ExtendedBoatRadius(code, 5.0f), 6.0f) << code;
    // A code that does not qualify gets 0, not the radius passed in. Codes 45, 47, 69 and 89 are
    // boats by type and still get 0.
    for (int32_t code : {45, 47, 69, 72, 82, 86, 89}) EXPECT_EQ(ExtendedBoatRadius(code, 5.0f), 0.0f) << code;
    struct Case {
        int32_t code, part;
        Vec4 colour;
    };
    // The part matters for code 57: parts 80 and 82 give one colour, 81 and 0 the other. Code 8
    // with part 80 stays white, so the part alone decides nothing.
    const Case colours[] = {
        {9, 0, Vec4(1, 0.25f, 0.25f, 1)},   {14, 3, Vec4(0, 0.375f, 1, 1)},  {57, 80, Vec4(0, 0.375f, 1, 1)},
        {57, 82, Vec4(0, 0.375f, 1, 1)},    {57, 81, Vec4(1, 0.375f, 0, 1)}, {57, 0, Vec4(1, 0.375f, 0, 1)},
        {8, 80, Vec4(1, 1, 1, 1)},          {15, 0, Vec4(1, 1, 1, 1)},
    };
    for (const Case& c : colours) {
        const Vec4 got = LightColour(c.code, c.part);
        EXPECT_TRUE(got.x == c.colour.x && got.y == c.colour.y && got.z == c.colour.z && got.w == c.colour.w)
            << c.code << "/" << c.part;
    }
}

TEST(VehicleModelCodes, HandlingDerivedValues) {
    const float* t0 = DefaultHandlingParams(6);
    EXPECT_NEAR(StaticCompression(t0), 0.0840f, 0.00005f);
    float hp[kHandlingParamCount];
    // The edits below need a private copy, and they add up: hp[140] is still -1e6 when hp[0] and
    // hp[1] become zero.
    std::copy(t0, t0 + kHandlingParamCount, hp);
    hp[140] = 8.0f;  // pulls up: no sag
    EXPECT_EQ(StaticCompression(hp), 0.0f);
    hp[140] = -1e6f;  // clamped
    EXPECT_EQ(StaticCompression(hp), 1.0f);
    hp[1] = 0.0f;
    hp[0] = 0.0f;  // 0 / 0
    EXPECT_EQ(StaticCompression(hp), 0.0f);

    struct Case {
        int32_t type;
        float drop, expected;
    };
    // For type 283 the drop is capped at 0.3 and then loses 0.075, so 0.1 gives 0.025 while 0.3
    // and 0.9 both give 0.225. The other types tried give 0.
    const Case drops[] = {{283, 0.1f, 0.1f - 0.075f}, {283, 0.3f, 0.3f - 0.075f}, {283, 0.9f, 0.3f - 0.075f},
                          {277, 0.1f, 0.0f},          {278, 0.9f, 0.0f},          {129, 0.2f, 0.0f}};
    for (const Case& c : drops) EXPECT_FLOAT_EQ(LimitWheelDrop(t0, c.type, c.drop), c.expected) << c.type << " " << c.drop;
}
