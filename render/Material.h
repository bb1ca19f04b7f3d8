#pragma once
// Material records: the first bytes of each 32-byte material record of a texture block, and of
// the single-layer material of a texture record. Before classification the first word is the
// material word (kind in bits 0-7, flag bits above); ClassifyMaterial turns it into material
// type, blend mode and state flags, RefineMaterial adjusts blend mode and state bytes.
#include <cstddef>
#include <cstdint>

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

// The material classification entry points. The classification tables live with the effect
// classes; this build keeps a record's stored bytes as they are.
void ClassifyMaterial(MaterialRecord& record);
void RefineMaterial(MaterialRecord& record);
