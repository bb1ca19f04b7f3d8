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

namespace {
// A corner of an upright box's side faces: its position, outward normal, right-hand axis and
// texture coordinate.
struct BoxCorner {
    float position[3], normal[3], tangent[3], uv[2];
};

// The four side faces of a box from y0 to y1 over |x| <= halfX and |z| <= halfZ, each outward
// and counter-clockwise seen from outside: corners top left, top right, bottom left, bottom
// right of every face in turn.
std::vector<BoxCorner> BoxSides(float halfX, float y0, float y1, float halfZ) {
    // Each face: its outward normal n and right-hand axis r (as seen from outside).
    struct Face {
        float n[3], r[3];
    };
    const Face faces[] = {{{0, 0, -1}, {1, 0, 0}}, {{0, 0, 1}, {-1, 0, 0}}, {{1, 0, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, -1}}};
    const float half[3] = {halfX, 0.0f, halfZ};
    std::vector<BoxCorner> out;
    for (const Face& f : faces) {
        auto corner = [&](float side, float y, float u, float v) {
            BoxCorner c{};
            for (int a = 0; a < 3; ++a) {
                c.position[a] = (f.n[a] + f.r[a] * side) * half[a];
                c.normal[a] = f.n[a];
                c.tangent[a] = f.r[a];
            }
            c.position[1] = y;
            c.uv[0] = u;
            c.uv[1] = v;
            return c;
        };
        out.push_back(corner(-1, y1, 0, 0));
        out.push_back(corner(1, y1, 1, 0));
        out.push_back(corner(-1, y0, 0, 1));
        out.push_back(corner(1, y0, 1, 1));
    }
    return out;
}

// Two triangles for each face of four corners.
std::vector<uint16_t> FaceIndices(size_t corners) {
    std::vector<uint16_t> indices;
    for (uint16_t face = 0; face < corners / 4; ++face)
        for (uint16_t i : {0, 2, 1, 1, 2, 3}) indices.push_back(uint16_t(4 * face + i));
    return indices;
}
}  // namespace

std::vector<SkinnedVertex> CharacterBox() {
    std::vector<SkinnedVertex> out;
    for (const BoxCorner& c : BoxSides(kCharacterHalfWidth, 0.0f, kCharacterHeight, kCharacterHalfWidth)) {
        SkinnedVertex s{};
        std::memcpy(s.position, c.position, sizeof s.position);
        std::memcpy(s.normal, c.normal, sizeof s.normal);
        std::memcpy(s.tangent, c.tangent, sizeof s.tangent);
        std::memcpy(s.uv, c.uv, sizeof s.uv);
        // Bone 0 (the root) with full weight.
        s.weights[0] = 1.0f;
        out.push_back(s);
    }
    return out;
}

Bytes CharacterRenderPackage(uint16_t playerDraw, uint16_t playerShadow, uint16_t pedestrianDraw) {
    const std::vector<SkinnedVertex> box = CharacterBox();
    const std::vector<uint16_t> indices = FaceIndices(box.size());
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

Bytes HeldWeaponRenderPackage() {
    // A barrel along -z (where the muzzle points in the gun hand's frame), the grip's height
    // above the hand; a copy of its last corner no triangle uses makes its draw's vertex count.
    std::vector<render_kit::LitVertex> gun;
    for (const BoxCorner& c : BoxSides(0.02f, -0.02f, 0.06f, 0.12f)) {
        render_kit::LitVertex v{};
        std::memcpy(v.position, c.position, sizeof v.position);
        std::memcpy(v.normal, c.normal, sizeof v.normal);
        std::memcpy(v.uv, c.uv, sizeof v.uv);
        std::memcpy(v.tangent, c.tangent, sizeof c.tangent);
        v.tangent[3] = 1.0f;
        gun.push_back(v);
    }
    const std::vector<uint16_t> indices = FaceIndices(gun.size());
    while (gun.size() < kHeldWeaponDrawVertices) gun.push_back(gun.back());
    const testkit::MdpcDrawLayout draw{4, 0, 0, uint32_t(gun.size()), 0, uint32_t(indices.size() / 3), 0};

    testkit::MdpcLayout layout;
    layout.container = kHeldWeaponContainer;
    testkit::MdpcDescriptorLayout descriptor;
    descriptor.stride = sizeof(render_kit::LitVertex);
    descriptor.vertices = render_kit::LitVertexBytes(gun);
    layout.descriptors = {descriptor};
    layout.indices = render_kit::IndexBytes(indices);
    layout.textureBlock = render_kit::ColouredTextureBlock({kHeldWeaponColour});
    for (uint16_t number = 0; number <= kHeldKind12Model; ++number) {
        testkit::MdpcModelLayout model;
        model.number = number;
        if (number < kHeldWeaponKinds || number == kHeldKind12Model) {
            model.lists[0] = {testkit::MdpcPartLayout{{kPackageTexture}, {draw}}};
            model.masks[0] = kAllLevels;
            for (int a = 0; a < 3; ++a) {
                model.boundsMin[a] = -0.25f;
                model.boundsMax[a] = 0.25f;
            }
        }
        layout.models.push_back(model);
    }
    return testkit::WriteMdpc(layout).bytes;
}

}  // namespace citykit
