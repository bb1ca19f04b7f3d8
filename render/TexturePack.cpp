/*
 * Turns a package's raw texture block into checked records, textures and handles that drawing code
 * can follow. The first Accept validates the block, keeps a view of it (in place or copied) and
 * fixes up its materials. CreateTextures then makes the textures in a group of the shared texture
 * table, and a further Accept writes their handles into the references, so it has to come after
 * the creation. The lookups resolve stored offsets through the view on each call and answer null
 * for what is missing. Block and texture group are separate states, dropped by Free and
 * ReleaseTextures.
 */
#include "render/TexturePack.h"

#include "platform/Debug.h"
#include "platform/Display.h"
#include "render/RendererGlobals.h"
#include "render/ResourceObjects.h"

using namespace platform;

namespace {
// Answers false so that a check can log its reason and refuse in one return statement.
bool TexturePackRefuse(const std::string& source, const char* why) {
    DebugPrintf("TexturePack: texture block of %s refused: %s\n", source.c_str(), why);
    return false;
}

// True when count records of T at offset lie inside the block (an empty table may sit anywhere).
template <class T, class View>
bool TableFits(const View& view, std::int32_t offset, std::uint32_t count) {
    if (count == 0) return true;
    // The sign is tested before the cast, since a negative offset would become a huge unsigned
    // one.
    return offset >= 0 && view.template At<T>(static_cast<std::uint64_t>(offset), count) != nullptr;
}

// True when offset names a record boundary inside the table at tableOffset of count records.
bool InTable(std::int32_t offset, std::int32_t tableOffset, std::uint32_t count, std::uint32_t recordSize,
             std::uint32_t records = 1) {
    // Once offset is known to be no smaller than tableOffset, the difference below cannot be
    // negative; callers pass tables that TableFits has accepted, so it cannot overflow either.
    if (offset < tableOffset || count == 0) return false;
    const std::uint64_t relative = static_cast<std::uint64_t>(offset - tableOffset);
    if (relative % recordSize != 0) return false;
    // With 8-byte records from offset 100, offset 124 is record 3. It passes in a table of 4,
    // while a run of 2 records from there would need 5 and fails; offset 122 already fails the
    // remainder test.
    const std::uint64_t first = relative / recordSize;
    return first + records <= count;
}
}  // namespace

TexturePack::~TexturePack() {
    ReleaseTextures();
    Free(true);
}

const TextureBlockHeader* TexturePack::Header() const { return m_view.At<TextureBlockHeader>(0); }

bool TexturePack::Validate(const WritableBlockView& view) const {
    const TextureBlockHeader* header = view.At<TextureBlockHeader>(0);
    if (!header) return TexturePackRefuse(m_source, "shorter than its header or misaligned");
    // The stored size bounds every table check below, so it must cover the header and stay within
    // the bytes given.
    if (header->blockSize < sizeof(TextureBlockHeader) || header->blockSize > view.Size())
        return TexturePackRefuse(m_source, "block size out of range");
    const WritableBlockView block = view.Sub(0, header->blockSize);
    // The texture entries are left out here: their offset counts from the image base, so
    // CreateTextures checks them against the image.
    if (!TableFits<TextureSetRecord>(block, header->sets, header->setCount) ||
        !TableFits<TexturePartRecord>(block, header->parts, header->partCount) ||
        !TableFits<MaterialRecord>(block, header->materials, header->materialCount) ||
        !TableFits<TextureLayer>(block, header->references, header->referenceCount))
        return TexturePackRefuse(m_source, "a table runs past the block");
    // The table was checked above, so only a zero count can leave this pointer null, and then the
    // loop never runs. The same holds for the three tables below.
    const TextureSetRecord* sets = block.At<TextureSetRecord>(header->sets, header->setCount);
    for (std::uint32_t i = 0; i < header->setCount; ++i) {
        const std::int32_t part = sets[i].firstPart;
        if (part != 0 && !InTable(part, header->parts, header->partCount, sizeof(TexturePartRecord)))
            return TexturePackRefuse(m_source, "a texture set names no part");
    }
    const TexturePartRecord* parts = block.At<TexturePartRecord>(header->parts, header->partCount);
    for (std::uint32_t i = 0; i < header->partCount; ++i) {
        const std::int32_t material = parts[i].material;
        if (material != 0 && !InTable(material, header->materials, header->materialCount, sizeof(MaterialRecord)))
            return TexturePackRefuse(m_source, "a part names no material");
    }
    const MaterialRecord* materials = block.At<MaterialRecord>(header->materials, header->materialCount);
    for (std::uint32_t i = 0; i < header->materialCount; ++i) {
        const MaterialRecord& material = materials[i];
        if (material.layerCount == 0) continue;
        // The whole run of layerCount records must fit, not just its first, because Layers hands
        // out the run as one array.
        if (!InTable(material.layers, header->references, header->referenceCount, sizeof(TextureLayer),
                     material.layerCount))
            return TexturePackRefuse(m_source, "a material's layers run past the references");
    }
    const TextureLayer* references = block.At<TextureLayer>(header->references, header->referenceCount);
    for (std::uint32_t i = 0; i < header->referenceCount; ++i) {
        if (references[i].textureIndex >= header->entryCount) return TexturePackRefuse(m_source, "a reference names no texture");
    }
    return true;
}

bool TexturePack::Accept(std::uint8_t* block, std::size_t size, bool resident, std::int32_t containerId) {
    // A pack that holds a block ignores the arguments and only binds again; taking another block
    // needs Free first.
    if (HasBlock()) {
        BindReferences();
        m_bound = true;
        return true;
    }
    if (!block) return false;
    WritableBlockView view(block, size);
    if (!Validate(view)) return false;
    const std::uint32_t blockSize = view.At<TextureBlockHeader>(0)->blockSize;
    if (resident) {
        // The view points into the caller's memory, which must outlive it and is written to by the
        // material fix-ups and BindReferences.
        m_view = view.Sub(0, blockSize);
    } else {
        // Only blockSize bytes are copied, and m_view points into the vector, so m_copy must not
        // be resized while the view is in use.
        m_copy.assign(block, block + blockSize);
        m_view = WritableBlockView(m_copy.data(), m_copy.size());
    }
    const TextureBlockHeader* header = Header();
    MaterialRecord* materials = m_view.At<MaterialRecord>(header->materials, header->materialCount);
    const bool nightCity = NightCitySwitch != 0 && containerId == kNightContainer;
    for (std::uint32_t i = 0; i < header->materialCount; ++i) {
        MaterialRecord& material = materials[i];
        material.colourMode = material.stateD;
        // The word is set before the classification, so that ClassifyMaterial and RefineMaterial
        // work on the changed record.
        if (nightCity && (i == kNightMaterials[0] || i == kNightMaterials[1])) material.SetWord(kNightMaterialWord);
        if (!m_bound) {
            ClassifyMaterial(material);
            RefineMaterial(material);
        }
    }
    return true;
}

void TexturePack::BindReferences() {
    const TextureBlockHeader* header = Header();
    if (!header) return;
    TextureLayer* references = m_view.At<TextureLayer>(header->references, header->referenceCount);
    // The block may have been written over since it was checked (its package's records can
    // overlap it): a table that no longer fits is left alone.
    if (!references) return;
    for (std::uint32_t i = 0; i < header->referenceCount; ++i) {
        // Without a group, or when the lookup finds no texture, the reference gets 0. Every
        // reference is rewritten on each call, so no handle from an earlier binding stays behind.
        const bool present = m_group != kNoBlock &&
                             ResourceTables::Textures().Lookup(m_group, references[i].textureIndex) != nullptr;
        references[i].texture = present ? MakeResourceHandle(m_group, references[i].textureIndex) : 0;
    }
}

bool TexturePack::CreateTextures(std::uint8_t* imageBase, std::size_t imageSize) {
    const TextureBlockHeader* header = Header();
    // Having no image or no block counts as success with nothing to do.
    if (!imageBase || !header) return true;
    WritableBlockView image(imageBase, imageSize);
    if (!TableFits<TextureEntry>(image, header->entries, header->entryCount)) {
        DebugPrintf("TexturePack: %s: the texture entries run past the image\n", m_source.c_str());
        return false;
    }
    // The group is made once and kept, so a later call adds to the same one.
    if (m_group == kNoBlock && !ResourceTables::Textures().NewBlock(&m_group)) return false;
    TextureEntry* entries = header->entryCount ? image.At<TextureEntry>(header->entries, header->entryCount) : nullptr;
    for (std::uint32_t i = 0; i < header->entryCount; ++i) {
        TextureEntry& entry = entries[i];
        if (entry.created) continue;
        // Marked in the image itself before the attempt, so a failed entry is not tried again and
        // gets no second slot in the group.
        entry.created = 1;
        ResourceDesc desc{};
        desc.kind = ResourceDesc::kTexture;
        desc.width = entry.width;
        desc.height = entry.height;
        desc.usage = entry.usage;
        desc.extra[0] = entry.extra[0];
        desc.extra[1] = entry.extra[1];
        // Added in 64 bits so the sum cannot wrap: block size 0x400 and data offset 0x100 put the
        // image at 0x500 from the image base.
        const std::uint64_t start = std::uint64_t{header->blockSize} + entry.dataOffset;
        if (image.Contains(start, entry.dataSize)) {
            desc.source = imageBase + start;
            desc.sourceSize = entry.dataSize;
        } else {
            // The source stays null, which sends this entry to the empty slot below instead of
            // failing the pack. Leaving the slot out would shift later textures away from the
            // indices the references use.
            DebugPrintf("TexturePack: %s: texture %u's image runs past the data\n", m_source.c_str(), i);
        }
        ResourceHandle handle = kNoResource;
        // A texture that cannot be made keeps its index with an empty entry.
        if (!desc.source || !CreateTextureRecord(desc, m_group, &handle))
            ResourceTables::Textures().Add(m_group, nullptr, &handle);
        // Empty slots are counted too, so this is the number of entries gone through.
        ++m_created;
    }
    return true;
}

bool TexturePack::ReleaseTextures() {
    // The device must let go of the textures before the table frees them.
    if (g_displayObjects.device) {
        for (std::uint32_t stage = 0; stage < 4; ++stage) SetTexture(g_displayObjects.device, stage, nullptr);
    }
    if (m_group != kNoBlock) {
        ResourceTable<TextureResource>& table = ResourceTables::Textures();
        // The test decrements as it goes: 3 entries are freed as 2, 1, 0, and an empty group skips
        // the loop.
        for (std::uint32_t i = table.EntryCount(m_group); i-- > 0;) table.Free(m_group, i);
        table.FreeBlock(m_group);
    }
    m_group = kNoBlock;
    m_created = 0;
    return true;
}

bool TexturePack::Free(bool) {
    m_bound = false;
    // Clearing alone would keep the vector's capacity; for a resident block both calls find
    // nothing to free.
    m_copy.clear();
    m_copy.shrink_to_fit();
    // An empty view makes HasBlock false, so the next Accept is a first call again.
    m_view = WritableBlockView();
    return true;
}

const TextureSetRecord* TexturePack::GetTextureRecord(std::uint32_t index) const {
    const TextureBlockHeader* header = Header();
    if (!header || index >= header->setCount) return nullptr;
    const TextureSetRecord* sets = m_view.At<TextureSetRecord>(header->sets, header->setCount);
    return sets ? sets + index : nullptr;
}

const MaterialRecord* TexturePack::SetPartMaterial(std::uint32_t set, std::uint32_t part,
                                                    const TextureLayer** layers) const {
    const TextureSetRecord* record = GetTextureRecord(set);
    const TextureBlockHeader* header = Header();
    if (!record || !header || record->firstPart == 0 || part >= header->partCount) return nullptr;
    // Parts of a set lie in a row: first part 200 and part 3 give 200 + 3 * 8 = 224. The sum is
    // made in 64 bits and must fit the signed 32-bit offset PartAt takes.
    const std::int64_t offset = std::int64_t{record->firstPart} + std::int64_t{part} * sizeof(TexturePartRecord);
    const TexturePartRecord* found = offset <= INT32_MAX ? PartAt(static_cast<std::int32_t>(offset)) : nullptr;
    const MaterialRecord* material = found ? MaterialAt(found->material) : nullptr;
    const TextureLayer* list = material ? Layers(*material) : nullptr;
    // One test covers a missing part, material or layer list, and the caller's layers pointer is
    // left unwritten.
    if (!list) return nullptr;
    if (layers) *layers = list;
    return material;
}

const MaterialRecord* TexturePack::Material(std::uint32_t index) const {
    const TextureBlockHeader* header = Header();
    if (!header || index >= header->materialCount) return nullptr;
    const MaterialRecord* materials = m_view.At<MaterialRecord>(header->materials, header->materialCount);
    return materials ? materials + index : nullptr;
}

const TexturePartRecord* TexturePack::PartAt(std::int32_t offset) const {
    return offset > 0 ? m_view.At<TexturePartRecord>(static_cast<std::uint64_t>(offset)) : nullptr;
}

const MaterialRecord* TexturePack::MaterialAt(std::int32_t offset) const {
    return offset > 0 ? m_view.At<MaterialRecord>(static_cast<std::uint64_t>(offset)) : nullptr;
}

const TextureLayer* TexturePack::Layers(const MaterialRecord& material) const {
    if (material.layerCount == 0 || material.layers <= 0) return nullptr;
    return m_view.At<TextureLayer>(static_cast<std::uint64_t>(material.layers), material.layerCount);
}
