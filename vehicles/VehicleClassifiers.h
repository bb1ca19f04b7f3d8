#pragma once
// Small classifiers of model nodes by kind, type and flag word, and tables by part type,
// shared by the vehicle's parts, drawing, contacts, damage and set-up.
#include <cstdint>

#include "core/Vec4.h"

bool IsFixedPart(int32_t kind, int32_t type, uint32_t flags);
// Inline: the close-up drawing asks it of every part every frame.
inline bool IsDeformableNode(int32_t kind, int32_t type, uint32_t flags) {
    if (kind == 1 && (type == 45 || (type >= 61 && type <= 69) || (type >= 87 && type <= 89))) return false;
    if (kind == 8 && type >= 72 && type <= 77) return false;
    return (flags & 1u) != 0;
}
bool IsDetachableNode(int32_t kind, int32_t type, uint32_t flags);
bool IsHingeableNode(int32_t kind, int32_t type, uint32_t flags);
bool IsFrontPart(int32_t kind, int32_t type, uint32_t flags);
bool IsRearPart(int32_t kind, int32_t type, uint32_t flags);
bool IsType35Or36(int32_t kind, int32_t type, uint32_t flags);
bool IsType1Or31To57(int32_t kind, int32_t type, uint32_t flags);
bool IsType112(int32_t kind, int32_t type, uint32_t flags);
bool IsType2Or33Or34Or37(int32_t kind, int32_t type, uint32_t flags);

// 27 -> 2, 29 -> 3, 30 -> 1, 42 -> 5, 43 -> 4, any other -> 0.
int32_t WheelOfType(int32_t type);
bool IsMode0Or2(int32_t value);
// Writes the hinge axis of the type; other types leave the axis as it was.
void HingeAxisOfType(int32_t type, Vec4* axis);
struct HingeValues {
    float values[4];
};
HingeValues HingeValuesOfType(int32_t type);
// Front lights face a viewer whose vector's z is at most 0.25882, rear lights one at least -0.25882.
bool LightFacesViewer(const Vec4& view, int32_t lightType);
// Blend 0 at the -x side to 1 at the +x side; a width of 0 counts x / (width / 2) as 0.
float SideFactor(const Vec4& local, float width);
bool VectorsNearlyEqual(const Vec4& a, const Vec4& b);
// The models whose largest body shape is crushed by damage.
bool IsCrushableModel(int32_t modelCode);
// Models 9, 14, 57, 89, 90 and 91.
bool IsSpecialModelCode(int32_t modelCode);
