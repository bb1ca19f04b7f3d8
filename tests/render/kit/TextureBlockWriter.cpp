/*
 * Two steps turn a layout into bytes: all table sizes are counted first, which fixes every offset,
 * and then the zeroed buffer is filled in place. Links to sets, parts, materials and references
 * are offsets from the block's start, while a texture reference stays an index. Only the images
 * are appended, after the tables are sized, so they never shift an offset already written.
 */
#include "render/kit/TextureBlockWriter.h"

#include <cstring>

namespace render_kit {
namespace {
// Overwrites four bytes in the host's byte order and does not grow the buffer, so at + 4 must lie
// within its size.
void TextureBlockPut(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}
}  // namespace

TextureBlockBytes WriteTextureBlock(const TextureBlockLayout& layout) {
    TextureBlockBytes out{};
    std::uint32_t partCount = 0;
    for (const auto& set : layout.sets) partCount += static_cast<std::uint32_t>(set.size());
    std::uint32_t referenceCount = 0;
    for (const auto& material : layout.materials) referenceCount += static_cast<std::uint32_t>(material.textures.size());
    const auto count = [](const auto& v) { return static_cast<std::uint32_t>(v.size()); };

    // Each table starts where the one before it ends. Two sets of one part, two materials with one
    // texture each and two textures give 64, 112, 128, 192 and 208, and a block of 272 bytes.
    out.setsOffset = 0x40;
    out.partsOffset = out.setsOffset + 24 * count(layout.sets);
    out.materialsOffset = out.partsOffset + 8 * partCount;
    out.referencesOffset = out.materialsOffset + 32 * count(layout.materials);
    out.entriesOffset = out.referencesOffset + 8 * referenceCount;
    out.blockSize = out.entriesOffset + 32 * count(layout.textures);
    std::vector<std::uint8_t>& bytes = out.bytes;
    bytes.assign(out.blockSize, 0);

    TextureBlockPut(bytes, 0x08, count(layout.sets));
    TextureBlockPut(bytes, 0x0C, out.setsOffset);
    TextureBlockPut(bytes, 0x10, partCount);
    TextureBlockPut(bytes, 0x14, out.partsOffset);
    TextureBlockPut(bytes, 0x18, count(layout.materials));
    TextureBlockPut(bytes, 0x1C, out.materialsOffset);
    TextureBlockPut(bytes, 0x20, referenceCount);
    TextureBlockPut(bytes, 0x24, out.referencesOffset);
    TextureBlockPut(bytes, 0x28, count(layout.textures));
    TextureBlockPut(bytes, 0x2C, out.entriesOffset);
    TextureBlockPut(bytes, 0x30, out.blockSize);

    std::uint32_t part = 0;
    for (std::uint32_t s = 0; s < layout.sets.size(); ++s) {
        const std::size_t at = out.setsOffset + 24 * s;
        // The part counter runs on across the sets, so their parts lie back to back; an empty set
        // gets offset 0.
        TextureBlockPut(bytes, at, layout.sets[s].empty() ? 0 : out.partsOffset + 8 * part);
        TextureBlockPut(bytes, at + 4, count(layout.sets[s]));
        for (std::uint32_t material : layout.sets[s]) {
            TextureBlockPut(bytes, out.partsOffset + 8 * part++, out.materialsOffset + 32 * material);
        }
    }
    std::uint32_t reference = 0;
    for (std::uint32_t m = 0; m < layout.materials.size(); ++m) {
        const auto& material = layout.materials[m];
        const std::size_t at = out.materialsOffset + 32 * m;
        TextureBlockPut(bytes, at, material.word);
        bytes[at + 7] = material.stateD;
        TextureBlockPut(bytes, at + 16, material.textures.empty() ? 0 : out.referencesOffset + 8 * reference);
        // The count is one byte, so a material can carry at most 255 textures here.
        bytes[at + 20] = static_cast<std::uint8_t>(material.textures.size());
        for (std::uint32_t texture : material.textures) TextureBlockPut(bytes, out.referencesOffset + 8 * reference++, texture);
    }
    std::uint32_t dataOffset = 0;
    for (std::uint32_t t = 0; t < layout.textures.size(); ++t) {
        const std::vector<std::uint8_t> image = WriteTextureImage(layout.textures[t]);
        const std::size_t at = out.entriesOffset + 32 * t;
        // Counted from the end of the block, not its start: the first image has 0, the second the
        // size of the first.
        TextureBlockPut(bytes, at + 8, dataOffset);
        TextureBlockPut(bytes, at + 12, static_cast<std::uint32_t>(image.size()));
        TextureBlockPut(bytes, at + 20, layout.textures[t].width | layout.textures[t].height << 16);
        bytes.insert(bytes.end(), image.begin(), image.end());
        dataOffset += static_cast<std::uint32_t>(image.size());
    }
    return out;
}

TextureBlockLayout SimpleTextureBlock(std::uint32_t materials, std::uint32_t textures) {
    TextureBlockLayout layout;
    for (std::uint32_t m = 0; m < materials; ++m) {
        TextureBlockLayout::Material material;
        material.word = 0x100u + m % 40;
        material.stateD = static_cast<std::uint8_t>(m);
        // With no textures the material stays without a layer, which also avoids a modulo by zero.
        if (textures) material.textures.push_back(m % textures);
        layout.materials.push_back(material);
    }
    for (std::uint32_t t = 0; t < textures; ++t) {
        // Three textures on two materials give sets with materials 0, 1 and 0.
        if (materials) layout.sets.push_back({t % materials});
        layout.textures.push_back(ImageLayout{4, 4, 21, 1, static_cast<std::uint8_t>(t)});
    }
    return layout;
}

}  // namespace render_kit
