#include "kit/city/CharacterWriters.h"

#include <algorithm>
#include <cstring>

#include "kit/MdpcWriter.h"
#include "render/kit/PackageKit.h"

namespace citykit {

namespace {
constexpr int16_t kSkinnedType = 6;
constexpr uint32_t kAllLevels = 0x1F, kShadowLevel = 0x20;
constexpr int kShadowList = 5;
// Package textures 0 and 1: the player's colour, the pedestrians'.
constexpr uint32_t kPackageTexture = 0xFFFD0000u;
}  // namespace

std::vector<SkinnedVertex> CharacterBox() {
    const float w = kCharacterHalfWidth, h = kCharacterHeight;
    // Each face: its outward normal n and right-hand axis r (as seen from outside), so that
    // the corners top left, top right, bottom left, bottom right are c + (-r, h), (+r, h),
    // (-r, 0), (+r, 0) with c = n x w.
    struct Face {
        float n[3], r[3];
    };
    const Face faces[] = {{{0, 0, -1}, {1, 0, 0}}, {{0, 0, 1}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, -1}}};
    std::vector<SkinnedVertex> out;
    for (const Face& f : faces) {
        auto corner = [&](float side, float y, float u, float v) {
            SkinnedVertex s{};
            for (int a = 0; a < 3; ++a) {
                s.position[a] = f.n[a] * w + f.r[a] * side * w;
                s.normal[a] = f.n[a];
                s.tangent[a] = f.r[a];
            }
            s.position[1] = y;
            s.uv[0] = u;
            s.uv[1] = v;
            // Bone 0 (the root) with full weight.
            s.weights[0] = 1.0f;
            return s;
        };
        out.push_back(corner(-1, h, 0, 0));
        out.push_back(corner(1, h, 1, 0));
        out.push_back(corner(-1, 0, 0, 1));
        out.push_back(corner(1, 0, 1, 1));
    }
    return out;
}

Bytes CharacterRenderPackage(uint16_t playerDraw, uint16_t playerShadow, uint16_t pedestrianDraw) {
    const std::vector<SkinnedVertex> box = CharacterBox();
    std::vector<uint16_t> indices;
    for (uint16_t face = 0; face < box.size() / 4; ++face)
        for (uint16_t i : {0, 2, 1, 1, 2, 3}) indices.push_back(uint16_t(4 * face + i));
    const testkit::MdpcDrawLayout draw{4, 0, 0, uint32_t(box.size()), 0, uint32_t(indices.size() / 3), 0};

    testkit::MdpcLayout layout;
    layout.container = kCharacterContainer;
    testkit::MdpcDescriptorLayout descriptor;
    descriptor.stride = sizeof(SkinnedVertex);
    descriptor.vertices.resize(box.size() * sizeof(SkinnedVertex));
    std::memcpy(descriptor.vertices.data(), box.data(), descriptor.vertices.size());
    layout.descriptors = {descriptor};
    layout.indices = render_kit::IndexBytes(indices);
    layout.textureBlock = render_kit::ColouredTextureBlock({kPlayerBodyColour, kPedestrianBodyColour});

    // A model's number is its place in the package: every number up to the highest id is
    // listed, those of no character without parts.
    const uint16_t last = std::max({playerDraw, playerShadow, pedestrianDraw});
    for (uint16_t number = 0; number <= last; ++number) {
        testkit::MdpcModelLayout model;
        model.number = number;
        model.type = kSkinnedType;
        const bool player = number == playerDraw || number == playerShadow;
        if (player || number == pedestrianDraw) {
            const uint32_t texture = kPackageTexture | (player ? 0u : 1u);
            model.lists[0] = {testkit::MdpcPartLayout{{texture}, {draw}}};
            model.masks[0] = kAllLevels;
            model.lists[kShadowList] = {testkit::MdpcPartLayout{{texture}, {draw}}};
            model.masks[kShadowList] = kShadowLevel;
            // About the feet: the box and the pose's reach above and around them.
            for (int a = 0; a < 3; ++a) {
                model.boundsMin[a] = a == 1 ? -0.5f : -1.0f;
                model.boundsMax[a] = a == 1 ? kCharacterHeight + 0.5f : 1.0f;
            }
        }
        layout.models.push_back(model);
    }
    return testkit::WriteMdpc(layout).bytes;
}

}  // namespace citykit
