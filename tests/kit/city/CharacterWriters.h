#pragma once
// The test city's characters as the renderer draws them: one "MDPC" package in the characters'
// container (the one the animation controller's handle base 0x8C00 names) with a skinned model
// (type 6, the skinned declaration's 64-byte vertices) at each draw id of the kit's character
// models: the player's body and his shadow copy, and the pedestrians' body. Each model is an
// upright box standing on its feet, every vertex bound to the root bone with full weight, drawn
// in list 0 (every level of detail) and in shadow list 5; its texture is a colour of its own.
#include <cstdint>

#include "kit/city/CityWriters.h"

namespace citykit {

inline constexpr int32_t kCharacterContainer = 35;
inline constexpr float kCharacterHeight = 1.8f;
inline constexpr float kCharacterHalfWidth = 0.3f;
// Neither black nor white, nor any other kit texture's colour.
inline constexpr uint32_t kPlayerBodyColour = 0x2878C8;
inline constexpr uint32_t kPedestrianBodyColour = 0xB4A03C;

// The skinned declaration's vertex.
struct SkinnedVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float tangent[3];
    uint8_t bones[4];  // B, G, R, A: bone indices scaled into the colour channels
    float weights[4];
};
static_assert(sizeof(SkinnedVertex) == 64);

// The box's faces, outward and counter-clockwise seen from outside: 4 vertices each.
std::vector<SkinnedVertex> CharacterBox();
// The package: models playerDraw and playerShadow (the player's colour) and pedestrianDraw (the
// pedestrians'), numbered by those ids within kCharacterContainer.
Bytes CharacterRenderPackage(uint16_t playerDraw, uint16_t playerShadow, uint16_t pedestrianDraw);

}  // namespace citykit
