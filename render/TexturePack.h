#pragma once
// A render package's texture pack: it takes the package's texture block, checks it whole,
// fixes up its material records (colour mode, the night-city materials, classification),
// creates the block's textures in a texture group of the texture table and hands out the
// block's texture sets by index. The block's stored offsets stay as they are and are resolved
// through the checked block view on access.
//
// Texture block (little-endian words at offsets from its start; every offset counts from the
// block start, except the texture entries', which counts from the image base):
//   0x08 texture set count     0x0C offset of the texture sets (24 bytes each)
//   0x10 part count            0x14 offset of the parts (8 bytes each)
//   0x18 material count        0x1C offset of the materials (32 bytes each)
//   0x20 reference count       0x24 offset of the texture references (8 bytes each)
//   0x28 texture entry count   0x2C offset of the texture entries (32 bytes each)
//   0x30 block size; image data of entry i starts at image base + block size + its data offset
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Offset.h"
#include "render/Material.h"
#include "render/ResourceTable.h"

struct TextureBlockHeader {
    std::uint32_t word0;
    std::uint32_t word4;
    std::uint32_t setCount;
    std::int32_t sets;
    std::uint32_t partCount;
    std::int32_t parts;
    std::uint32_t materialCount;
    std::int32_t materials;
    std::uint32_t referenceCount;
    std::int32_t references;
    std::uint32_t entryCount;
    std::int32_t entries;
    std::uint32_t blockSize;
};
static_assert(sizeof(TextureBlockHeader) == 0x34);
static_assert(offsetof(TextureBlockHeader, setCount) == 0x08 && offsetof(TextureBlockHeader, blockSize) == 0x30);

// The pack's 24-byte texture set: the offset of its first part (0 none), the frame count and
// rate of an animated set, flags, and two words the loader leaves alone.
struct TextureSetRecord {
    std::int32_t firstPart;
    std::uint32_t frameCount;
    float frameRate;
    std::uint32_t flags;
    std::uint32_t resolved;
    std::uint32_t word20;
};
static_assert(sizeof(TextureSetRecord) == 24 && offsetof(TextureSetRecord, resolved) == 16);

// A part: the offset of its material (0 none).
struct TexturePartRecord {
    std::int32_t material;
    std::uint32_t resolved;
};
static_assert(sizeof(TexturePartRecord) == 8);

// A texture entry: how one texture of the block is made.
struct TextureEntry {
    std::uint32_t extra[2];  // copied into the description's two further words
    std::uint32_t dataOffset;
    std::uint32_t dataSize;
    std::uint32_t usage;
    std::uint16_t width;
    std::uint16_t height;
    std::uint32_t created;  // set once the entry has been made
    std::uint32_t word28;
};
static_assert(sizeof(TextureEntry) == 32 && offsetof(TextureEntry, width) == 20 &&
              offsetof(TextureEntry, created) == 24);

class TexturePack {
public:
    static constexpr std::int32_t kNightContainer = 7;
    static constexpr std::uint32_t kNightMaterials[2] = {134, 245};
    static constexpr std::uint32_t kNightMaterialWord = 34;

    TexturePack() = default;
    ~TexturePack();
    TexturePack(const TexturePack&) = delete;
    TexturePack& operator=(const TexturePack&) = delete;

    // First call: checks the whole block (false, nothing kept, when it is bad), copies it when
    // not resident, fixes up its materials and classifies them unless the pack was bound
    // before. Later calls only bind every texture reference to its texture again.
    bool Accept(std::uint8_t* block, std::size_t size, bool resident, std::int32_t containerId);
    // The file (and chunk) the block came from, for the lines of a refused block.
    void SetSource(const char* source) { m_source = source ? source : ""; }
    // Creates every texture entry not yet created in the pack's texture group; the entries lie
    // at imageBase + their offset and their images after the block size. False for an image
    // range that does not hold the entries.
    bool CreateTextures(std::uint8_t* imageBase, std::size_t imageSize);
    // Unbinds stages 0-3 and releases the group's textures, last first.
    bool ReleaseTextures();
    // Forgets the block (freeing the copy).
    bool Free(bool resident);
    // The texture set, or null past the count or without a block.
    const TextureSetRecord* GetTextureRecord(std::uint32_t index) const;

    // The material of part `part` of texture set `set` and its layers; null when the set, the
    // part or the material is missing or the material has no layers.
    const MaterialRecord* SetPartMaterial(std::uint32_t set, std::uint32_t part, const TextureLayer** layers) const;

    // Checked access for the drawing code.
    const MaterialRecord* Material(std::uint32_t index) const;
    const TexturePartRecord* PartAt(std::int32_t offset) const;
    const MaterialRecord* MaterialAt(std::int32_t offset) const;
    const TextureLayer* Layers(const MaterialRecord& material) const;

    bool HasBlock() const { return !m_view.Empty(); }
    bool IsBound() const { return m_bound; }
    std::uint32_t Group() const { return m_group; }
    std::uint32_t TexturesCreated() const { return m_created; }
    const TextureBlockHeader* Header() const;

private:
    bool Validate(const WritableBlockView& view) const;
    void BindReferences();

    WritableBlockView m_view;
    std::vector<std::uint8_t> m_copy;
    std::string m_source = "a texture block";
    bool m_bound = false;
    std::uint32_t m_group = kNoBlock;
    std::uint32_t m_created = 0;
};
