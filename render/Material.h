#pragma once
// Material records: the first bytes of each 32-byte material record of a texture block, and of
// the single-layer material of a texture record. Before classification the first word is the
// material word (kind in bits 0-7, flag bits above); ClassifyMaterial turns it into material
// type, blend mode and state flags, RefineMaterial adjusts blend mode and state bytes.
#include <cstddef>
#include <array>
#include <cstdint>
#include <vector>

struct MaterialRecord {
    std::uint8_t type;        // material type after classification (low byte of the word before)
    std::uint8_t blendMode;
    std::uint8_t stateFlags;
    std::uint8_t savedStateC;
    std::uint8_t stateA;
    std::uint8_t stateB;
    std::uint8_t stateC;
    std::uint8_t stateD;
    std::uint32_t word8;
    std::uint32_t word12;
    std::int32_t layers;      // stored: offset of the layer references from the block start
    std::uint8_t layerCount;
    std::uint8_t colourMode;  // copied from stateD when the block is accepted
    std::uint8_t effectKey;   // the cached effect key
    std::uint8_t pad;
    std::uint32_t word24;
    std::uint32_t word28;

    std::uint32_t Word() const {
        return std::uint32_t{type} | std::uint32_t{blendMode} << 8 | std::uint32_t{stateFlags} << 16 |
               std::uint32_t{savedStateC} << 24;
    }
    void SetWord(std::uint32_t word) {
        type = static_cast<std::uint8_t>(word);
        blendMode = static_cast<std::uint8_t>(word >> 8);
        stateFlags = static_cast<std::uint8_t>(word >> 16);
        savedStateC = static_cast<std::uint8_t>(word >> 24);
    }
};
static_assert(sizeof(MaterialRecord) == 32);
static_assert(offsetof(MaterialRecord, stateA) == 4 && offsetof(MaterialRecord, layers) == 16);
static_assert(offsetof(MaterialRecord, layerCount) == 20 && offsetof(MaterialRecord, colourMode) == 21);

// A layer reference: the texture's index in its pack, and the texture it is bound to.
struct TextureLayer {
    std::uint32_t textureIndex;
    std::uint32_t texture;  // a resource handle once bound (0 before)
};
static_assert(sizeof(TextureLayer) == 8);

// Material word -> material type, blend mode and state flags; byte 3 cleared.
void ClassifyMaterial(MaterialRecord& record);
// Adjusts blend mode and state bytes A-D after classification; byte 3 keeps the stored C.
void RefineMaterial(MaterialRecord& record);

// State block ids of the render-state selection: per material type, and per render pass
// (0 = the pass has no block of its own).
std::uint32_t MaterialStateBlock(std::uint32_t materialType);
std::uint32_t PassStateBlock(std::uint32_t pass);

// What effect selection reads of a loaded model: its type, flags, the effect id written here,
// and the materials of the sub-records of its drawing lists 0-3.
struct ModelSubRecord {
    std::vector<MaterialRecord*> materials;
};
struct ModelRecord {
    std::int16_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t effectId = 0;
    std::array<std::vector<ModelSubRecord>, 4> lists;
};
inline constexpr std::uint32_t kModelFlagSpecialEffect = 2;
inline constexpr std::uint32_t kModelFlagsWithType6Material = 0xFFFF00BBu;

// Writes the model's effect id, adjusting its materials on the way.
void SelectModelEffect(ModelRecord& model);
