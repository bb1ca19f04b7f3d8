/*
 * Fills a model source whose draw lists hold raw pointers into the kit's own containers. AddModel
 * sets up the record and its box, then AddPart builds geometry and points the list at it. A
 * KitModels object must therefore outlive whatever draws its models.
 */
#include "render/kit/DrawRecordKit.h"

namespace render_kit {

PartGeometry MakeGeometry(MaterialRecord* material, std::uint16_t buffer) {
    PartGeometry geometry{};
    geometry.material = material;
    geometry.primitiveType = 4;  // triangle list
    geometry.vertexCount = 6;
    geometry.primitiveCount = 2;
    geometry.buffer = buffer;
    return geometry;
}

ModelDrawLists& KitModels::AddModel(std::uint16_t handle, MaterialRecord* material, std::vector<std::uint32_t> masks,
                                    std::uint32_t effectId, std::uint8_t type) {
    ModelDrawLists& model = m_models[handle];
    model = ModelDrawLists{};
    model.effectId = effectId;
    model.type = type;
    // Bits 0, 1 and 2 of c pick the sign of x, y and z: corner 5 is (1, -1, 1).
    for (int c = 0; c < 8; ++c)
        model.corners[c] = Vec4((c & 1) ? 1.0f : -1.0f, (c & 2) ? 1.0f : -1.0f, (c & 4) ? 1.0f : -1.0f, 1.0f);
    for (std::size_t list = 0; list < masks.size() && list < ModelDrawLists::kLists; ++list) {
        model.lists[list].mask = masks[list];
        if (masks[list]) AddPart(handle, static_cast<int>(list), material, 1);
    }
    return model;
}

void KitModels::AddPart(std::uint16_t handle, int list, MaterialRecord* material, std::uint16_t subParts) {
    // A deque leaves its elements in place when it grows at the end, so the subParts pointers of
    // earlier parts stay valid.
    m_geometry.emplace_back(subParts, MakeGeometry(material, handle));
    ModelPart part{};
    part.matrix = Mat44::Identity();
    part.subParts = m_geometry.back().data();
    part.subPartCount = subParts;
    auto& parts = m_lists[{handle, list}];
    parts.push_back(part);
    ModelDrawLists& model = m_models[handle];
    // push_back may have moved the parts, so the pointer is refreshed along with the count.
    model.lists[list].parts = parts.data();
    model.lists[list].count = static_cast<std::uint32_t>(parts.size());
}

}  // namespace render_kit
