/*
 * Assembles drawable package layouts from vertices, indices and fill values in memory. Vertices
 * and indices are flattened to bytes, and each requested image becomes one texture with its own
 * material and set. RectanglePackage joins these into a single model with two lists that draw the
 * same rectangle.
 */
#include "render/kit/PackageKit.h"

#include <cstring>

#include "render/kit/TextureBlockWriter.h"

namespace render_kit {

std::vector<std::uint8_t> LitVertexBytes(const std::vector<LitVertex>& vertices) {
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(LitVertex));
    // data() may be null for an empty vector, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), vertices.data(), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> IndexBytes(const std::vector<std::uint16_t>& indices) {
    std::vector<std::uint8_t> bytes(indices.size() * 2);
    if (!bytes.empty()) std::memcpy(bytes.data(), indices.data(), bytes.size());
    return bytes;
}

namespace {
std::vector<std::uint8_t> OpaqueBlock(const std::vector<ImageLayout>& images) {
    TextureBlockLayout layout;
    // One index ties the three together: set t holds material t, whose only layer uses texture t.
    for (std::uint32_t t = 0; t < images.size(); ++t) {
        layout.materials.push_back(TextureBlockLayout::Material{4, 0, {t}});
        layout.sets.push_back({t});
        layout.textures.push_back(images[t]);
    }
    return WriteTextureBlock(layout).bytes;
}
}  // namespace

std::vector<std::uint8_t> OpaqueTextureBlock(const std::vector<std::uint8_t>& fills) {
    std::vector<ImageLayout> images;
    for (std::uint8_t fill : fills) images.push_back(ImageLayout{4, 4, 21, 1, fill});
    return OpaqueBlock(images);
}

std::vector<std::uint8_t> ColouredTextureBlock(const std::vector<std::uint32_t>& colours) {
    std::vector<ImageLayout> images;
    // The alpha byte is forced to full: 0x00102030 is passed on as 0xFF102030.
    for (std::uint32_t colour : colours) images.push_back(ImageLayout{4, 4, 21, 1, 0, 0xFF000000u | colour});
    return OpaqueBlock(images);
}

testkit::MdpcLayout RectanglePackage(std::int32_t container, const std::vector<LitVertex>& vertices,
                                     std::uint8_t fill) {
    testkit::MdpcLayout layout;
    layout.container = container;
    // These indices name vertices 0 to 3, so the caller's vertices must come in the order
    // Rectangle returns them. Six indices give the draw its count of 6 / 3 = 2 triangles.
    const std::vector<std::uint16_t> indices = ModelGeometry::RectangleIndices();
    const testkit::MdpcDrawLayout draw{4, 0, 0, static_cast<std::uint32_t>(vertices.size()), 0,
                                       static_cast<std::uint32_t>(indices.size() / 3), 0};
    testkit::MdpcModelLayout model;
    model.lists[0] = {testkit::MdpcPartLayout{{0xFFFD0000u}, {draw}}};
    model.masks[0] = 0x1F;
    model.lists[5] = {testkit::MdpcPartLayout{{0xFFFD0000u}, {draw}}};
    layout.models = {model};
    testkit::MdpcDescriptorLayout descriptor;
    descriptor.stride = sizeof(LitVertex);
    descriptor.vertices = LitVertexBytes(vertices);
    layout.descriptors = {descriptor};
    layout.indices = IndexBytes(indices);
    layout.textureBlock = OpaqueTextureBlock({fill});
    return layout;
}

}  // namespace render_kit
