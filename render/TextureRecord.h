#pragma once
// A texture record: a single texture drawn as a material of one layer (the record texture ids
// resolve to). Made from a resource description, when it creates and owns its texture in the
// texture table, or from an existing texture handle. Its creator sets the material's type,
// blend mode and state bytes.
#include <cstdint>

#include "render/Material.h"
#include "render/ResourceObjects.h"

struct TextureRecord {
    MaterialRecord material{};
    TextureLayer layer{};
    TextureResource* resource = nullptr;
    ResourceHandle handle = kNoResource;
    bool owns = false;
    std::uint8_t flag = 0;

    // Material type 0, blend mode 0, state A 1, effect key 1, one layer, colour mode 32.
    TextureRecord();
    ~TextureRecord() { Clear(); }
    TextureRecord(const TextureRecord&) = delete;
    TextureRecord& operator=(const TextureRecord&) = delete;

    // Creates the texture in the block and owns it; false (nothing held) when that fails.
    bool MakeFromDesc(const ResourceDesc& desc, std::uint32_t block);
    // Uses a texture of the table without owning it; false for a handle that names none.
    bool MakeFromHandle(ResourceHandle texture);
    // Drops the texture, releasing it when owned.
    void Clear();
};
