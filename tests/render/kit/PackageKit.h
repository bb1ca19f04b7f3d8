#pragma once
// Drawable "MDPC" packages for the drawing tests: the vertex and index bytes of lit-model
// geometry, a texture block of opaque single-layer materials, and a package of one rectangle
// model. Written at the stored offsets by the chunk kit's writer.
#include <cstdint>
#include <vector>

#include "kit/MdpcWriter.h"
#include "render/kit/ModelGeometryKit.h"

namespace render_kit {

std::vector<std::uint8_t> LitVertexBytes(const std::vector<LitVertex>& vertices);
std::vector<std::uint8_t> IndexBytes(const std::vector<std::uint16_t>& indices);

// One texture set per fill byte, each of one opaque material (kind 4, classified as type 8)
// with one layer on its own 4 x 4 A8R8G8B8 texture whose bytes are all the fill.
std::vector<std::uint8_t> OpaqueTextureBlock(const std::vector<std::uint8_t>& fills);

// One texture set per colour, each of one opaque material with one layer on its own 4 x 4
// A8R8G8B8 texture of that colour (the kit's game data: each texture its own colour).
std::vector<std::uint8_t> ColouredTextureBlock(const std::vector<std::uint32_t>& colours);

// A package in the container with model 0 of type 1: list 0 (mask 0x1F) and shadow list 5 hold
// one part each whose one sub-record draws the rectangle's two triangles from vertex buffer 0,
// list 0 with texture 0 of the package (filled with the byte).
testkit::MdpcLayout RectanglePackage(std::int32_t container, const std::vector<LitVertex>& vertices,
                                     std::uint8_t fill);

}  // namespace render_kit
