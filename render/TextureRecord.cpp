/*
 * Holds one texture as a one-layer material, with both Make calls ending in MakeFromHandle, which
 * fills resource, handle and layer together.
 */
#include "render/TextureRecord.h"

TextureRecord::TextureRecord() {
    material.stateA = 1;
    material.effectKey = 1;
    material.layerCount = 1;
    material.colourMode = 32;
}

bool TextureRecord::MakeFromDesc(const ResourceDesc& desc, std::uint32_t block) {
    Clear();
    ResourceHandle made = kNoResource;
    if (!CreateTextureRecord(desc, block, &made)) return false;
    // Set before the lookup, so that MakeFromHandle destroys the new texture if the table does not
    // find it.
    owns = true;
    return MakeFromHandle(made);
}

bool TextureRecord::MakeFromHandle(ResourceHandle texture) {
    TextureResource* found = ResourceTables::Textures().Lookup(texture);
    if (!found) {
        if (owns) DestroyTextureRecord(texture);
        owns = false;
        return false;
    }
    resource = found;
    handle = texture;
    layer = TextureLayer{0, texture};
    return true;
}

void TextureRecord::Clear() {
    if (owns && handle != kNoResource) DestroyTextureRecord(handle);
    owns = false;
    resource = nullptr;
    handle = kNoResource;
    layer = TextureLayer{};
}
