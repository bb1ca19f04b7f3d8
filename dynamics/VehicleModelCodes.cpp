/*
 * Answers questions about a model code from fixed lists and works out two suspension values from a
 * handling block. Nothing here keeps state, so the order of calls does not matter.
 * ModelCodeToDynamicsType sorts codes into dynamics types, and IsBoat, IsNotBoat and IsMotorbike
 * follow it. The model sets and per-model constants carry their own code lists, so a change to one
 * list does not reach the others.
 */
#include "dynamics/VehicleModelCodes.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool In(int32_t code, std::initializer_list<int32_t> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool Between(int32_t code, int32_t first, int32_t last) { return code >= first && code <= last; }

}  // namespace

int32_t ModelCodeToDynamicsType(int32_t code) {
    if (In(code, {31, 44, 67, 68, 81, 82})) return kDynamicsMotorbike;
    if (Between(code, 45, 48) || Between(code, 69, 71) || Between(code, 83, 85) || Between(code, 89, 91))
        return kDynamicsBoat;
    if (code == 49) return kDynamicsLoopTrack;
    if (code == 86) return kDynamicsPathTrack;
    // Codes that match no list count as cars, negative and unknown ones included.
    return kDynamicsCar;
}

int32_t ModelCodeToVehicleClass(int32_t code, uint32_t version) {
    switch (code) {
    case 19: return 287;
    case 20: case 88: return 288;
    case 54: return 297;
    case 60: return 295;
    case 64: return 293;
    // Only this case looks at version: code 1 gives 280 at version 4 and 281 at version 5.
    default: return version >= 5 ? 281 : 280;
    }
}

bool IsBoat(int32_t code) { return ModelCodeToDynamicsType(code) == kDynamicsBoat; }
bool IsNotBoat(int32_t code) { return !IsBoat(code); }
bool IsMotorbike(int32_t code) { return ModelCodeToDynamicsType(code) == kDynamicsMotorbike; }

bool IsModelSetA(int32_t code) {
    const bool excluded = Between(code, 2, 14) || In(code, {16, 17, 21, 22, 25}) || Between(code, 27, 29) ||
                          Between(code, 33, 35) || In(code, {37, 38}) || Between(code, 40, 42) ||
                          In(code, {50, 51}) || Between(code, 55, 57) || Between(code, 61, 63) ||
                          In(code, {66, 72, 74, 75}) || Between(code, 77, 80) || Between(code, 92, 94);
    // Membership is by exclusion: 15 is in the set, 16 is not, and codes below 2 or above 94 are
    // in.
    return !excluded;
}
bool IsModelSetB(int32_t code) { return In(code, {15, 36, 39, 58, 60, 64, 73, 76}); }
bool IsModelSetC(int32_t code) { return In(code, {15, 19, 36, 39, 49, 54, 58, 60, 64, 73, 76, 86, 87}); }
bool IsModelSetD(int32_t code) { return In(code, {16, 19, 35, 36, 50, 60, 64, 76, 79}); }
bool IsSpecialModel(int32_t code) { return In(code, {9, 14, 57, 89, 90, 91}); }
bool IsRailModel(int32_t code) { return code == 49 || code == 86; }
bool IsModel20Or88(int32_t code) { return code == 20 || code == 88; }
bool IsModel19Or54(int32_t code) { return code == 19 || code == 54; }
bool IsModel35Or59(int32_t code) { return code == 35 || code == 59; }
bool IsModel24Or30Or53(int32_t code) { return In(code, {24, 30, 53}); }
bool IsModel54(int32_t code) { return code == 54; }

float PointHitScale(int32_t code) { return code == 19 ? 0.375f : 1.0f; }

float ExtendedBoatRadius(int32_t code, float boundingRadius) {
    // Only six of the thirteen boat codes are listed: a radius of 10 gives 12 for code 46 but 0
    // for code 45.
    return In(code, {46, 70, 71, 83, 84, 85}) ? boundingRadius * 1.2f : 0.0f;
}

Vec4 LightColour(int32_t code, int32_t part) {
    const Vec4 blue(0.0f, 0.375f, 1.0f, 1.0f);
    switch (code) {
    case 9: return Vec4(1.0f, 0.25f, 0.25f, 1.0f);
    case 14: return blue;
    case 57: return part == 80 || part == 82 ? blue : Vec4(1.0f, 0.375f, 0.0f, 1.0f);
    default: return Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

float StaticCompression(const float* hp) {
    // With a positive hp[1], only a negative product hp[140] x hp[0] gives sag: -10 x 1260 with
    // hp[1] = 200 makes 0.63.
    const float sag = -(hp[140] * hp[0]) * 0.01f / hp[1];
    // NaN (no spring) counts as no sag.
    if (!(sag > 0.0f)) return 0.0f;
    return sag > 1.0f ? 1.0f : sag;
}

float LimitWheelDrop(const float* hp, int32_t dynamicsType, float drop) {
    if (dynamicsType != kDynamicsCar) return 0.0f;
    // The subtraction follows the cap, so the result can be negative: drop 0.3, cap 0.2 and
    // product 0.25 give -0.05.
    return std::min(drop, hp[188]) - hp[3] * hp[25];
}
