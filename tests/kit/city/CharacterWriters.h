#pragma once
// The test city's characters as the renderer draws them: one "MDPC" package in the characters'
// container (the one the animation controller's handle base 0x8C00 names) with a skinned model
// (type 6, the skinned declaration's 64-byte vertices) at each draw id of the kit's character
// models: the player's body and his shadow copy, and the pedestrians' body. Each model is an
// upright box standing on its feet, every vertex bound to the root bone with full weight, drawn
// in list 0 (every level of detail) and in shadow list 5; its texture is a colour of its own.
// And the weapons they hold, in the container a character draws its active weapon from.
#include <cstdint>

#include "kit/KitTextures.h"
#include "kit/city/CityWriters.h"

namespace citykit {

inline constexpr int32_t kCharacterContainer = 35;
inline constexpr float kCharacterHeight = 1.8f;
inline constexpr float kCharacterHalfWidth = 0.3f;
// Neither black nor white, nor any other kit texture's colour.
inline constexpr uint32_t kPlayerBodyColour = 0x2878C8;
inline constexpr uint32_t kPedestrianBodyColour = testkit::KitColour(testkit::kPedestrianKitColour) & 0xFFFFFFu;
inline constexpr uint32_t kHeldWeaponColour = testkit::KitColour(testkit::kWeaponKitColour) & 0xFFFFFFu;
static_assert(testkit::FreeKitColour(kPlayerBodyColour) && testkit::FreeKitColour(kPedestrianBodyColour));
// The weapons a character holds: model k of this container is weapon kind k in the hand (kinds
// 0 to 9), model 23 kind 12's.
inline constexpr int32_t kHeldWeaponContainer = 57;
inline constexpr uint16_t kHeldWeaponKinds = 10;
inline constexpr uint16_t kHeldKind12Model = 23;
// Each held weapon's one draw spans this many vertices, so that its draws can be told apart.
inline constexpr uint32_t kHeldWeaponDrawVertices = 17;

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
// The held weapons' package (a plain lit model each, type 1): those of kinds 0 to 9 and 12, each
// a small box along the gun hand's -z in kHeldWeaponColour; the numbers between without parts.
Bytes HeldWeaponRenderPackage();

}  // namespace citykit
