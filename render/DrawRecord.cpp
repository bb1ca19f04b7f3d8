/*
 * Works out what a part draws with at this moment: the material and layers of its texture set's
 * current frame, the texture of a layer, and the model lists behind a handle.
 */
#include "render/DrawRecord.h"

#include <cmath>
#include <cstring>

#include "core/WholeNumber.h"
#include "render/WorldRenderer.h"

float ModelDrawRecord::DamageFactor() const {
    float value;
    std::memcpy(&value, &words[0], sizeof value);
    return value;
}

void ModelDrawRecord::SetDamageFactor(float value) { std::memcpy(&words[0], &value, sizeof value); }

std::uint32_t MaterialFrame(const MaterialSet& set, std::uint32_t textureVariant, float clockSeconds) {
    // A set without frames is not animated: frame 0 (no division by zero).
    if (set.frameCount == 0) return 0;
    if (set.flags & 1) {
        const float frame = clockSeconds * set.rate;
        // The negated test also catches a NaN. 4294967040 is the largest float below 2^32, so the
        // conversion stays in range.
        if (!(frame >= 0.0f) || frame >= 4294967040.0f) return 0;
        // At 2.5 seconds and rate 10 the frame is 25, which in a set of 8 is frame 1.
        return WholePartOr<std::uint32_t>(frame, 0u) % set.frameCount;
    }
    return textureVariant < set.frameCount ? textureVariant : 0;
}

MaterialRecord* CurrentMaterial(const PartGeometry& part, const DrawRecord* record, const TextureLayer** layers) {
    MaterialRecord* material = part.material;
    const TextureLayer* list = part.layers;
    if (part.set && part.set->frameCount > 0 && part.set->frames) {
        const std::uint32_t frame =
            MaterialFrame(*part.set, record ? record->textureVariant : 0, WorldRenderer::Instance().RenderTime());
        material = part.set->frames[frame];
        // The part's own layers belong to its own material, so they are not used with a frame's
        // material.
        list = part.set->frameLayers ? part.set->frameLayers[frame] : nullptr;
    }
    if (layers) *layers = list;
    return material;
}

std::uint32_t LayerTexture(const MaterialRecord* material, const TextureLayer* layers, std::uint32_t index) {
    if (!material || !layers || material->layerCount == 0) return 0;
    if (index >= material->layerCount) index = 0;
    return layers[index].texture;
}

namespace {
// Borrowed, not owned: an installed source must outlive its use here.
const ModelSource* g_modelSource = nullptr;
}

void SetModelSource(const ModelSource* source) { g_modelSource = source; }

const ModelDrawLists* FindModelLists(std::uint16_t handle) {
    // An installed source answers alone; a handle it does not find is not looked up in the world
    // renderer.
    return g_modelSource ? g_modelSource->FindModelLists(handle) : WorldRenderer::Instance().FindModelLists(handle);
}
