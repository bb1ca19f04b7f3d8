#pragma once
// A kit model with geometry on the device: 48-byte lit-model vertices and 16-bit indices made
// as the container's buffers through the resource tables, registered as the world renderer's
// streams of the model's container, and list 0 of the model drawing them as one indexed
// triangle list. Needs a running display device; Clear undoes it.
#include <cstdint>
#include <vector>

#include "render/DrawRecord.h"
#include "render/ResourceObjects.h"
#include "render/WorldRenderer.h"
#include "render/kit/DrawRecordKit.h"

namespace render_kit {

// The lit-model declaration's vertex.
struct LitVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float tangent[4];
};
static_assert(sizeof(LitVertex) == 48);

class ModelGeometry {
public:
    ModelGeometry() = default;
    ~ModelGeometry() { Clear(); }
    ModelGeometry(const ModelGeometry&) = delete;
    ModelGeometry& operator=(const ModelGeometry&) = delete;

    // Model `handle` (buffer number 0 of its container: the low 10 bits are 0) of the models,
    // drawn with the material in list 0 with mask 1; false when a buffer could not be made.
    bool Make(KitModels& models, std::uint16_t handle, MaterialRecord* material, std::vector<LitVertex> vertices,
              std::vector<std::uint16_t> indices);

    // Gives the model's material one layer: a 4 x 4 A8R8G8B8 texture of the colour (ARGB),
    // entered in the texture table. After Make.
    bool SetTexture(std::uint32_t colour);
    // Drops the buffers, the texture and the streams' entry: before the device goes.
    void Clear();

    // A rectangle at depth z (normal -z), corners top left, top right, bottom left, bottom right,
    // and its triangles counter-clockwise on the screen under an identity view: the face the
    // renderer's opaque states keep (they cull clockwise faces).
    static std::vector<LitVertex> Rectangle(float left, float top, float right, float bottom, float z);
    static std::vector<std::uint16_t> RectangleIndices() { return {0, 2, 1, 1, 2, 3}; }

private:
    std::vector<std::uint8_t> m_vertexBytes;
    std::vector<std::uint8_t> m_indexBytes;
    ResourceHandle m_vertices = kNoResource;
    ResourceHandle m_indices = kNoResource;
    ResourceHandle m_texture = kNoResource;
    TextureLayer m_layer{};
    StreamEntry m_stream{};
    ContainerStreams m_streams{};
    PartGeometry m_geometry{};
    ModelPart m_part{};
    int m_container = -1;
};

}  // namespace render_kit
