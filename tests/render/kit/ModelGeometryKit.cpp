/*
 * Turns vertices and indices into device buffers and hooks them to a kit model so that it can be
 * drawn. Make creates both buffers, registers them as the container's streams and points list 0 at
 * a part held in this object; SetTexture may then add a layer to that part's geometry. The
 * registration and the model use pointers to members here, so the object must stay alive while
 * either is used for drawing. Clear takes back the registration and the resources.
 */
#include "render/kit/ModelGeometryKit.h"

#include <cstring>

#include "render/RendererGlobals.h"

namespace render_kit {

std::vector<LitVertex> ModelGeometry::Rectangle(float left, float top, float right, float bottom, float z) {
    const auto corner = [z](float x, float y, float u, float v) {
        return LitVertex{{x, y, z}, {0.0f, 0.0f, -1.0f}, {u, v}, {1.0f, 0.0f, 0.0f, 1.0f}};
    };
    // RectangleIndices relies on this order: its first triangle 0, 2, 1 is top left, bottom left,
    // top right.
    return {corner(left, top, 0, 0), corner(right, top, 1, 0), corner(left, bottom, 0, 1),
            corner(right, bottom, 1, 1)};
}

bool ModelGeometry::Make(KitModels& models, std::uint16_t handle, MaterialRecord* material,
                         std::vector<LitVertex> vertices, std::vector<std::uint16_t> indices) {
    Clear();
    // The container number sits above the low 10 bits: 0x0C00 is buffer 0 of container 3. Clear
    // has already run, so a refused call still drops the earlier geometry.
    if ((handle & 0x3FFu) != 0 || vertices.empty() || indices.empty()) return false;
    m_vertexBytes.resize(vertices.size() * sizeof(LitVertex));
    std::memcpy(m_vertexBytes.data(), vertices.data(), m_vertexBytes.size());
    m_indexBytes.resize(indices.size() * 2);
    std::memcpy(m_indexBytes.data(), indices.data(), m_indexBytes.size());

    WorldRenderer& renderer = WorldRenderer::Instance();
    BufferDesc desc{};
    desc.length = desc.copySize = static_cast<std::uint32_t>(m_vertexBytes.size());
    desc.source = m_vertexBytes.data();
    desc.format[0] = sizeof(LitVertex);
    if (!CreateVertexBufferRecord(desc, renderer.Blocks().vertex, &m_vertices)) return false;
    desc.length = desc.copySize = static_cast<std::uint32_t>(m_indexBytes.size());
    desc.source = m_indexBytes.data();
    desc.format[0] = 0;
    // On failure here the vertex buffer stays in m_vertices until the next Clear.
    if (!CreateIndexBufferRecord(desc, renderer.Blocks().index, &m_indices)) return false;
    m_stream = StreamEntry{m_vertices, static_cast<std::uint32_t>(m_vertexBytes.size()), {sizeof(LitVertex), 0}};
    m_streams = ContainerStreams{&m_stream, 1, m_indices};
    m_container = handle >> 10;
    renderer.SetResourceEntry(0, m_container, &m_streams);

    // Empty masks give a model without parts; list 0 is filled by hand below because its geometry
    // is indexed and has its own counts.
    ModelDrawLists& model = models.AddModel(handle, material, {});
    m_geometry = MakeGeometry(material, handle);
    m_geometry.indexed = 1;
    m_geometry.vertexCount = static_cast<std::uint32_t>(vertices.size());
    m_geometry.primitiveCount = static_cast<std::uint32_t>(indices.size() / 3);
    m_part.matrix = Mat44::Identity();
    m_part.subParts = &m_geometry;
    m_part.subPartCount = 1;
    model.lists[0].mask = 0x01;
    model.lists[0].parts = &m_part;
    model.lists[0].count = 1;
    return true;
}

bool ModelGeometry::SetTexture(std::uint32_t colour) {
    if (!m_geometry.material || m_texture != kNoResource) return false;
    platform::GpuTexture* texture = nullptr;
    if (platform::CreateTexture(g_displayObjects.device, 4, 4, 1, 0, platform::display_format::kA8R8G8B8,
                                platform::kPoolManaged, &texture) != platform::kDisplayOk)
        return false;
    const std::vector<std::uint32_t> texels(16, colour);
    ResourceDesc desc{};  // no object of its own: it takes the texture made here
    // The record is made only once the texels are written, so a failed write leaves m_texture
    // unset and the call can be repeated.
    TextureResource* resource =
        platform::WriteTextureLevel(texture, 0, 0, texels.data(), 16 * 4) == platform::kDisplayOk
            ? CreateTextureRecord(desc, WorldRenderer::Instance().Blocks().texture, &m_texture)
            : nullptr;
    // No record holds the texture yet, so it has to be released here.
    if (!resource) {
        platform::Release(texture);
        return false;
    }
    resource->SetObjects(texture, nullptr);
    m_layer = TextureLayer{0, m_texture};
    m_geometry.layers = &m_layer;
    m_geometry.material->layerCount = 1;
    return true;
}

void ModelGeometry::Clear() {
    if (m_texture != kNoResource) DestroyTextureRecord(m_texture);
    // The renderer's entry goes before the buffers it names. The members are reset at the end, so
    // a repeated call does nothing, as when the destructor follows an explicit Clear.
    if (m_container >= 0) WorldRenderer::Instance().SetResourceEntry(0, m_container, nullptr);
    if (m_vertices != kNoResource) DestroyVertexBufferRecord(m_vertices);
    if (m_indices != kNoResource) DestroyIndexBufferRecord(m_indices);
    m_container = -1;
    m_vertices = m_indices = m_texture = kNoResource;
}

}  // namespace render_kit
