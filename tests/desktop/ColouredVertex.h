#pragma once
// The vertex of the desktop display tests and the GL submission benchmark: position, colour
// (bytes B, G, R, A), texture coordinates, with its declaration's elements.
#include <cstdint>

#include "platform/Display.h"

namespace gl_draw {

struct Vertex {
    float x, y, z;
    std::uint32_t colour;
    float u, v;
};
constexpr platform::VertexElement kElements[] = {
    {0, 0, platform::VertexType::Float3, platform::VertexUsage::Position, 0},
    {0, 12, platform::VertexType::Colour, platform::VertexUsage::Colour, 0},
    {0, 16, platform::VertexType::Float2, platform::VertexUsage::TexCoord, 0},
};

}  // namespace gl_draw
