#pragma once
// The drawable form of a chunk package's models, built from its stored records once the package
// has its handles, effects and textures: per model record its seven part lists, bounds, effect,
// flags and type (ModelDrawLists), every part with its matrix, and every sub-record as one
// indexed draw (PartGeometry) from the package's buffers with the material of its texture.
// The package's drawing entry offers them by model handle; they go when the package unloads.
#include <cstdint>
#include <deque>
#include <vector>

#include "render/DrawRecord.h"

struct PackageModelLists {
    // The materials of one resolved texture handle, shared by every draw that names it.
    struct TextureBinding {
        std::uint32_t handle = 0;
        bool foreign = false;  // held by another package: bound again when packages come and go
        MaterialSet set{};
        std::vector<MaterialRecord*> frames;
        std::vector<const TextureLayer*> layers;
        std::vector<std::uint32_t> users;  // indices into geometry
    };

    std::vector<ModelDrawLists> models;  // by model record, as the drawing entry counts them
    std::vector<ModelPart> parts;
    std::vector<PartGeometry> geometry;
    std::deque<TextureBinding> bindings;  // stable: draws point at their sets
    std::uint32_t draws = 0;              // sub-records made into draws
    std::uint32_t dropped = 0;            // sub-records left out (outside the buffers)

    void Clear() {
        models.clear();
        parts.clear();
        geometry.clear();
        bindings.clear();
        draws = dropped = 0;
    }
    bool HasForeign() const {
        for (const TextureBinding& binding : bindings)
            if (binding.foreign) return true;
        return false;
    }
};

class TexturePack;
struct TextureSetRecord;
// Appends the material of each frame of a texture set (one for a set that is not animated) as
// the pack holding the set has it, and, when asked, each material's layers.
void CollectMaterials(const TexturePack* pack, const TextureSetRecord* set, std::vector<MaterialRecord*>& out,
                      std::vector<const TextureLayer*>* layers);

// Index count of an indexed draw of n primitives of the type; 0 for an unknown type.
std::uint64_t PrimitiveIndexCount(std::uint32_t primitiveType, std::uint32_t primitives);
