#pragma once
// Draw records: what a view queues for the shader manager, one per submitted instance. Each
// begins with the common header; the kind says what follows. The parts a record draws are
// DrawParts whose data is a PartGeometry: one draw call with its material.
#include <cstddef>
#include <cstdint>

#include "core/Matrix.h"
#include "core/Vec4.h"
#include "render/Material.h"

namespace platform {
struct GpuTexture;
}

// Record kinds. Bit 16 marks the kinds that carry a per-instance light block.
enum DrawRecordKind : std::uint32_t {
    kRecordModel = 1,
    kRecordPart = 3,
    kRecordSkinned = 5,
    kRecordGeometry = 9,
    kRecordSector = 17,
    kRecordParticles = 32,
    kRecordSprites = 64,
    kRecordLitModel = 0x10001,
    kRecordLitPart = 0x10003,
    kRecordLitSkinned = 0x10005,
    kRecordLitGeometry = 0x10009,
    kRecordLightBit = 0x10000,
};

// Flag word bits.
inline constexpr std::uint16_t kRecordLodBits = 0x1F;
inline constexpr std::uint16_t kRecordCastsShadow = 0x20;
inline constexpr std::uint16_t kRecordRouted = 0x40;
inline constexpr std::uint16_t kRecordOwnAlpha = 0x80;

struct alignas(16) DrawRecord {
    std::uint32_t kind;
    std::uint32_t viewId;
    std::uint32_t textureVariant;
    std::uint32_t effectId;
    Mat44 world;
    Vec4 scale;
    std::uint16_t modelHandle;
    std::uint16_t flags;
    float alpha;
    // Kind-specific data starts after these, at byte 112 (no tail padding for it to reuse).
    std::uint32_t reserved[2];
};
static_assert(sizeof(DrawRecord) == 112);

// A per-instance light: the colour, the light's direction, a second colour (x, y, z) and the
// mode (1: the colour is a brightened ambient and the light is the instance's own).
struct InstanceLight {
    Vec4 colour;
    Vec4 direction;
    Vec4 colour2;
    std::uint32_t mode;
};

// Kinds 1, 3, 0x10001, 0x10003. Word 0 is the damage factor (a float) for the damage effects;
// kind 3 keeps -1 in word 2. The light block is read only for the light kinds.
struct ModelDrawRecord : DrawRecord {
    std::uint32_t words[4];
    InstanceLight light;

    float DamageFactor() const;
    void SetDamageFactor(float value);
};

// Kinds 5 and 0x10005: bone matrices after the header, the light block after the bones.
struct SkinnedDrawRecord : DrawRecord {
    static constexpr std::uint32_t kMaxBones = 32;
    std::uint32_t boneCount;
    std::uint32_t pad[3];
    Mat44 bones[kMaxBones];
    InstanceLight light;
};

// Kind 17: the sector's lighting block (a colour transform) and its flags word.
struct SectorDrawRecord : DrawRecord {
    Mat44 lighting;
    std::uint32_t sectorFlags;
};

struct DrawPart;
// Kinds 9, 32, 64: one part of their own; particles also carry their time value.
struct PartDrawRecord : DrawRecord {
    DrawPart* part;
    float time;
    std::uint32_t range[2];  // sprites: first sprite and count
};

// A texture set as a part's material comes from it: animated sets (flag bit 0) step through
// their frames at `rate` frames a second; frameCount 0 counts as not animated.
struct MaterialSet {
    std::uint32_t flags;
    float rate;
    std::uint32_t frameCount;
    MaterialRecord* const* frames;  // frameCount materials
    const TextureLayer* const* frameLayers;
};

// A part of a model as its package holds it: when `transform` is set, its matrix is applied
// after the record's.
struct ModelPart;

// One draw call: its material (or the set it comes from), the material's layers with their
// bound textures, the primitive to draw and the buffer word (the model handle for model parts,
// 0xC800 for the shared quad buffer).
struct PartGeometry {
    MaterialRecord* material;  // the cached effect key is written into it
    const TextureLayer* layers;  // material->layerCount entries
    const MaterialSet* set;      // null: the material above
    std::uint32_t primitiveType;
    std::int32_t baseVertex;
    std::uint32_t minIndex;
    std::uint32_t vertexCount;
    std::uint32_t startIndex;
    std::uint32_t primitiveCount;
    std::uint16_t buffer;
    std::uint8_t indexed;
    std::uint32_t textureHandle;
    platform::GpuTexture* texture;  // a quad's own texture
    const ModelPart* source;
};

struct ModelPart {
    std::uint8_t transform;
    Mat44 matrix;
    const PartGeometry* subParts;
    std::uint16_t subPartCount;
};

// The frame of a part's texture set: an animated set steps with the clock; otherwise the
// record's texture variant when it is below the frame count, else 0.
std::uint32_t MaterialFrame(const MaterialSet& set, std::uint32_t textureVariant, float clockSeconds);
// The material and layers a part draws with now.
MaterialRecord* CurrentMaterial(const PartGeometry& part, const DrawRecord* record, const TextureLayer** layers);
// Layer i of the material (layer 0 past the layer count); 0 when there is none.
std::uint32_t LayerTexture(const MaterialRecord* material, const TextureLayer* layers, std::uint32_t index);

// The seven part lists of a model record, each with its level-of-detail mask; and what else
// routing and culling read of a model. Built by the model's package when it is drawable.
struct ModelDrawLists {
    static constexpr int kLists = 7;
    struct List {
        std::uint32_t mask;
        const ModelPart* parts;
        std::uint32_t count;
    };
    List lists[kLists];
    Vec4 corners[8];  // bounding box; corner 0's w is 1 when valid
    std::uint32_t effectId;
    std::uint8_t flags;  // 0x02: casts no shadow
    std::uint8_t type;
    std::uint32_t idWords[2];
};
inline constexpr std::uint8_t kModelCastsNoShadow = 0x02;

// Where models are found by handle. Without an installed source the world renderer's container
// table answers: the models of the chunk packages registered for drawing. A test may install
// its own models in their place; null goes back to the packages.
class ModelSource {
public:
    virtual ~ModelSource() = default;
    virtual const ModelDrawLists* FindModelLists(std::uint16_t handle) const = 0;
};
void SetModelSource(const ModelSource* source);
const ModelDrawLists* FindModelLists(std::uint16_t handle);
