/*
 * Answers yes-or-no questions about model nodes and looks up wheels, hinge axes and hinge values
 * from fixed lists of type numbers. The node tests share one signature of kind, type and flag
 * word; where flags count, a set flag can admit a node that the type lists leave out, but
 * exclusions tested before it still win. No state is kept, so the functions can be called in any
 * order.
 */
#include "vehicles/VehicleClassifiers.h"

#include <initializer_list>

namespace {

bool In(int32_t v, std::initializer_list<int32_t> values) {
    for (int32_t x : values)
        if (v == x) return true;
    return false;
}
bool Between(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

bool IsFixedPart(int32_t kind, int32_t type, uint32_t) {
    return (kind == 1 && Between(type, 66, 69)) || (kind == 8 && Between(type, 72, 77));
}

// The exclusions come before the flag: kind 1, type 60 with bit 1 set is still refused, while kind
// 8 with the same bit passes.
bool IsDetachableNode(int32_t kind, int32_t type, uint32_t flags) {
    if (kind == 2) return false;
    if (kind == 1 && (Between(type, 58, 65) || Between(type, 87, 89))) return false;
    if (flags & 2u) return true;
    return kind == 1 && (type == 1 || type == 2 || Between(type, 4, 7) || Between(type, 31, 36) || type == 40 ||
                         type == 41 || Between(type, 52, 57));
}

bool IsHingeableNode(int32_t kind, int32_t type, uint32_t flags) {
    if (kind == 2) return false;
    if (kind == 1 && (type == 45 || Between(type, 58, 65) || type == 84 || type == 85 || Between(type, 87, 89)))
        return false;
    // Bit 0 alone is not enough; at least one of bits 16 to 21 must be set with it.
    if ((flags & 1u) && (flags & 0x3f0000u)) return true;
    return kind == 1 && (In(type, {4, 5, 31, 32, 35, 36}) || Between(type, 52, 57));
}

bool IsFrontPart(int32_t kind, int32_t type, uint32_t flags) {
    // The flag decides before the kind is looked at, and a node carrying this flag and the rear
    // one counts as both.
    if (flags & 0x400000u) return true;
    return (kind == 1 || kind == 8) && In(type, {2, 4, 6, 9, 14, 33, 34, 35, 37, 50, 51, 70, 71, 112});
}

bool IsRearPart(int32_t kind, int32_t type, uint32_t flags) {
    if (flags & 0x800000u) return true;
    return (kind == 1 || kind == 8) &&
           (In(type, {5, 15, 36, 39, 78, 79, 113}) || Between(type, 10, 13) || Between(type, 46, 49) || Between(type, 54, 57));
}

bool IsType35Or36(int32_t kind, int32_t type, uint32_t) { return kind == 1 && (type == 35 || type == 36); }
bool IsType1Or31To57(int32_t kind, int32_t type, uint32_t) { return kind == 1 && (type == 1 || Between(type, 31, 57)); }
bool IsType112(int32_t kind, int32_t type, uint32_t) { return kind == 1 && type == 112; }
bool IsType2Or33Or34Or37(int32_t kind, int32_t type, uint32_t) { return kind == 1 && In(type, {2, 33, 34, 37}); }

int32_t WheelOfType(int32_t type) {
    switch (type) {
        case 27: return 2;
        case 29: return 3;
        case 30: return 1;
        case 42: return 5;
        case 43: return 4;
        default: return 0;
    }
}

bool IsMode0Or2(int32_t value) { return value == 0 || value == 2; }

void HingeAxisOfType(int32_t type, Vec4* axis) {
    // Types 4 and 5 get opposite signs, so the same positive angle turns them opposite ways.
    if (In(type, {4, 35, 36, 59})) axis->Set(0, 1, 0, 0);
    else if (type == 5) axis->Set(0, -1, 0, 0);
    else if (In(type, {31, 52, 54, 56})) axis->Set(1, 0, 0, 0);
    else if (In(type, {32, 53, 55, 57, 58})) axis->Set(-1, 0, 0, 0);
}

HingeValues HingeValuesOfType(int32_t type) {
    if (type == 4) return {{24.0f, 1.0f, 2.0f, 0.6f}};
    if (type == 5) return {{12.0f, 1.0f, 0.1f, 0.6f}};
    return {{0.0f, 9.0f, 1.5f, 0.2f}};
}

bool LightFacesViewer(const Vec4& view, int32_t lightType) {
    // The front and rear ranges overlap: at z = 0.1 both groups answer true.
    if (In(lightType, {9, 50, 51, 70, 71})) return view.z <= 0.25882f;
    if (Between(lightType, 10, 13) || Between(lightType, 46, 49) || In(lightType, {78, 79, 100})) return view.z >= -0.25882f;
    return false;
}

// The curve is bent, not linear: with width 2, x = 0 gives a = 0.5, b = 0.5 and 0.5 * (1 - 0.125)
// = 0.4375, while x = 1 gives 1. Nothing is clamped, so x = 2 gives 1.6875.
float SideFactor(const Vec4& local, float width) {
    const float half = width / 2.0f;
    const float ratio = half != 0.0f ? local.x / half : 0.0f;
    const float a = (ratio + 1.0f) / 2.0f;
    const float b = 1.0f - FabsF(a);
    return a * (1.0f - b * b * b);
}

bool VectorsNearlyEqual(const Vec4& a, const Vec4& b) {
    auto near = [](float x, float y) { return FabsF(x - y) <= 1e-5f; };
    // The tolerance is absolute and per component; w is not compared.
    return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

bool IsCrushableModel(int32_t code) {
    return Between(code, 2, 14) || In(code, {16, 17, 21, 22, 25, 27, 28, 29, 33, 34, 35, 37, 38, 40, 41, 42, 50, 51,
                                             55, 56, 57, 61, 62, 63, 66, 72, 74, 75, 77, 78, 79, 80, 92, 93, 94});
}

bool IsSpecialModelCode(int32_t code) { return In(code, {9, 14, 57}) || Between(code, 89, 91); }
