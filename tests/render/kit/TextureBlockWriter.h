#pragma once
// Writes texture blocks as render packages carry them: header, texture sets, parts, materials,
// texture references and texture entries inside the block, the images right after it. The
// image base handed to CreateTextures is the buffer's start.
#include <cstdint>
#include <vector>

#include "render/kit/TextureImageWriter.h"

namespace render_kit {

struct TextureBlockLayout {
    struct Material {
        std::uint32_t word = 0;
        std::uint8_t stateD = 0;
        std::vector<std::uint32_t> textures;  // texture indices of its layers
    };
    std::vector<Material> materials;
    // Each set: the materials of its parts, in order.
    std::vector<std::vector<std::uint32_t>> sets;
    std::vector<ImageLayout> textures;
};

struct TextureBlockBytes {
    std::vector<std::uint8_t> bytes;  // block, then the images
    std::uint32_t blockSize;
    // Where the tables start in the block.
    std::uint32_t setsOffset, partsOffset, materialsOffset, referencesOffset, entriesOffset;
};

TextureBlockBytes WriteTextureBlock(const TextureBlockLayout& layout);

// A block of `materials` materials, each with one layer on texture (i mod textures), one set
// per texture; every image 4 x 4 A8R8G8B8.
TextureBlockLayout SimpleTextureBlock(std::uint32_t materials, std::uint32_t textures);

}  // namespace render_kit
