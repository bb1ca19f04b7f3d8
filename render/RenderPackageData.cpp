/*
 * Turns one chunk into buffers, textures and draw records, and takes them apart again. Upload
 * views the chunk, enters its container, creates the resources, resolves texture handles and
 * writes model handles and effects into the chunk's own records; RegisterDrawing then publishes
 * the models as a separate step. Packages find each other's textures through a shared table
 * indexed by container, so leaving a container also rebinds the draws of others. A move to another
 * container is split into ChangeContainer and FinishContainerChange. Unregister undoes all of it,
 * after which Upload can run again.
 */
#include "render/RenderPackageData.h"

#include <algorithm>
#include <cstring>
#include "render/ShaderManager.h"

#include "platform/Debug.h"
#include "render/Material.h"
#include "render/RendererGlobals.h"
#include "render/ResourceObjects.h"

namespace {
// The chunk packages registered in the resource entry of kind 0, by container: where texture
// handles naming another container are looked up.
RenderPackageData* g_packagesByContainer[WorldRenderer::kContainers] = {};

// Also false for -1, the id of a detached package, so such a package never indexes the table
// above.
bool ValidContainer(std::int32_t id) { return id >= 0 && id < WorldRenderer::kContainers; }

// The old high half is masked off, so this also moves a whole handle to another container:
// Handle(7, 0x000C0005) gives 0x00070005.
std::uint32_t Handle(std::uint32_t high, std::uint32_t low) { return high << 16 | (low & 0xFFFFu); }
}  // namespace

// Unregister empties the pack but keeps the object, which is then destroyed by FreeTexturePack.
RenderPackageData::~RenderPackageData() {
    Unregister();
    FreeTexturePack();
}

void RenderPackageData::FreeTexturePack() {
    if (!m_pack) return;
    m_pack->ReleaseTextures();
    m_pack->Free(m_resident);
    m_pack.reset();
}

// CreateBuffers asks once, with the type of the first model, and applies the answer to all vertex
// streams of the chunk. A chunk without models passes -1 and gets the default.
std::uint16_t RenderPackageData::StreamKindOf(std::int32_t modelType) {
    switch (modelType) {
        case 1: return 5;
        case 2: case 3: case 4: return 2;
        case 5: return 6;
        case 8: return 7;
        default: return 1;
    }
}


// Null stands for a chunk without descriptors. The result points into the viewed block, so it is
// valid only while that block is.
MdpcVertexDescriptor* RenderPackageData::Descriptors() const {
    if (!m_header || m_header->descriptorCount == 0 || m_header->descriptors <= 0) return nullptr;
    return m_view.Block().At<MdpcVertexDescriptor>(static_cast<std::uint64_t>(m_header->descriptors),
                                                   m_header->descriptorCount);
}

// ---- Upload ------------------------------------------------------------------------------------------

bool RenderPackageData::Upload(std::uint8_t* chunk, std::uint32_t size, bool resident, std::int32_t kind) {
    // A set header means data is already held. Only Unregister clears it, so a second upload
    // without that fails and changes nothing.
    if (m_header || !chunk) return false;
    m_kind = kind;
    m_resident = resident;
    WritableBlockView block(chunk, size);
    // A chunk that will not stay resident has its leading part copied, and the header and records
    // are used from m_copy from here on. Vertex, index and texture data are still read from the
    // caller's chunk during this call, so the caller may drop it afterwards. A resident chunk is
    // viewed and modified in place.
    if (!resident && kind == kKindChunk) {
        const MdpcHeader* stored = block.At<MdpcHeader>(0);
        if (!stored) return false;
        const std::uint32_t kept = MdpcResidentSize(*stored);
        if (kept > size) return false;
        m_copy.assign(chunk, chunk + kept);
        block = WritableBlockView(m_copy.data(), m_copy.size());
    }
    m_view = MdpcView(block);
    m_header = m_view.Header();
    if (!m_header) return false;
    // A container id recorded by an earlier ChangeContainer wins over the stored one. It must be
    // written before RegisterResource, which registers under the header's id.
    if (m_reassigning) m_header->containerId = m_pendingId;
    RegisterResource(kind, m_header->containerId);
    // Zero means no texture block. As an unsigned value a negative offset becomes huge, for
    // instance -1 becomes 4294967295, and fails the size test.
    const std::uint32_t textureBlock = static_cast<std::uint32_t>(m_header->textureBlock);
    if (textureBlock != 0 && textureBlock < size && m_pack)
        m_texturesReady = m_pack->Accept(chunk + textureBlock, size - textureBlock, resident, m_header->containerId);
    // Must precede ResolveTextures, which turns the generic texture set here into no texture at
    // all for lists 5 and 6.
    FixLists(true);
    // A failure does not stop the remaining steps, but it is returned. What was created stays in
    // the members, and the caller has to run Unregister to release it.
    const bool made = CreateBuffers(chunk, size);
    if (made) MakeTextureRecords();
    ResolveTextures();
    AssignModelHandles();
    return made;
}

void RenderPackageData::FixLists(bool clearShadowTextures) {
    const std::uint32_t modelCount = m_header->modelCount;
    MdpcModelRecord* models = m_view.Models();
    if (!models) return;
    for (std::uint32_t m = 0; m < modelCount; ++m) {
        MdpcModelRecord& model = models[m];
        MdpcPartList& list5 = model.lists[5];
        MdpcPartList& list6 = model.lists[6];
        // A model with parts in list 5 gets the mask there, and list 6 keeps its own. List 6
        // receives 32 only when it has parts and the mask of list 5 is still zero.
        if (list5.parts != 0) list5.lodMask = 32;
        if (list6.parts != 0 && list5.lodMask == 0) list6.lodMask = 32;
        if (clearShadowTextures)
            m_view.ForEachSubRecord(model, 5, 6, [](int, MdpcSubRecord& sub) { sub.texture = kTextureGeneric; });
    }
}

bool RenderPackageData::CreateBuffers(std::uint8_t* chunk, std::uint32_t size) {
    MdpcVertexDescriptor* descriptors = Descriptors();
    std::uint32_t count = descriptors ? m_header->descriptorCount : 0;
    if (count > kMdpcMaxDescriptors) count = kMdpcMaxDescriptors;  // the header may have been written over
    // One stream kind serves the whole chunk, so its models are expected to share the layout of
    // the first.
    const MdpcModelRecord* first = m_view.Model(0);
    const std::uint16_t kind = StreamKindOf(first ? first->type : -1);

    BufferDesc indexDesc{};
    bool indexPrepared = false;
    // Added in 64 bits, because offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and
    // pass the size test.
    const std::uint64_t indexEnd = std::uint64_t{static_cast<std::uint32_t>(m_header->indexData)} + m_header->indexSize;
    if (m_header->indexSize != 0 && indexEnd <= size && (count == 0 || descriptors[0].indexBuffer == 0)) {
        indexDesc.length = m_header->indexSize;
        indexDesc.copySize = m_header->indexSize;
        // Points into the chunk rather than the view, since the view may cover only the copied
        // resident part.
        indexDesc.source = chunk + m_header->indexData;
        indexPrepared = true;
        // The value -1 marks the data as prepared. Zero means untouched, so a second pass over the
        // same descriptors would not prepare it again.
        if (count) descriptors[0].indexBuffer = -1;
    }
    BufferDesc vertexDesc[kMdpcMaxDescriptors] = {};
    bool prepared[kMdpcMaxDescriptors] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        MdpcVertexDescriptor& d = descriptors[i];
        const std::uint64_t end = std::uint64_t{static_cast<std::uint32_t>(d.data)} + d.dataSize;
        if (d.dataSize != 0 && d.buffer == 0 && d.data >= 0 && end <= size) {
            d.buffer = -1;
            // The stored word is saved before it is overwritten. ReleaseBuffers puts it back for
            // descriptors marked -1, which leaves a resident chunk fit for another load.
            m_storedWords[i] = d.streamKind;
            d.streamKind = kind;
            BufferDesc& desc = vertexDesc[i];
            desc.length = d.dataSize;
            desc.copySize = d.dataSize;
            desc.source = chunk + d.data;
            desc.format[0] = d.word0;
            // Stream kind 2 with a word0C of 0x10 packs into 0x00020010. The stream entries below
            // are packed in the same way and must stay in step.
            desc.format[1] = std::uint32_t{d.streamKind} << 16 | d.word0C;
            desc.usageKind = BufferDesc::kStatic;
            prepared[i] = true;
        }
        // The descriptors share one index buffer, so each copies the mark of the first.
        d.indexBuffer = descriptors[0].indexBuffer;
    }

    // A chunk without index data creates no buffers and still succeeds, provided its texture block
    // does.
    if (indexPrepared) {
        // The block ids go straight into members, so the early returns below need no clean-up of
        // their own: ReleaseBuffers finds whatever had been taken.
        if (!ResourceTables::IndexBuffers().NewBlock(&m_indexBlock) ||
            !ResourceTables::VertexBuffers().NewBlock(&m_vertexBlock))
            return false;
        if (!CreateIndexBufferRecord(indexDesc, m_indexBlock, &m_indexBuffer)) {
            platform::DebugOutput("RenderPackage: index buffer not created\n");
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!prepared[i]) continue;
            if (!CreateVertexBufferRecord(vertexDesc[i], m_vertexBlock, &m_vertexBuffers[i])) {
                platform::DebugPrintf("RenderPackage: vertex buffer %u not created\n", i);
                return false;
            }
        }
        // A descriptor that was skipped still gets an entry, which keeps stream numbers equal to
        // descriptor numbers.
        for (std::uint32_t i = 0; i < count; ++i) {
            const MdpcVertexDescriptor& d = descriptors[i];
            m_streams[i] = StreamEntry{m_vertexBuffers[i], d.dataSize,
                                       {d.word0, std::uint32_t{d.streamKind} << 16 | d.word0C}};
        }
        // The renderer already holds this table's address, so assigning to it publishes the
        // buffers. It also overwrites the textures pointer, which is why MakeTextureRecords must
        // run later.
        m_streamTable = ContainerStreams{m_streams, count, m_indexBuffer};
    }

    const std::uint32_t textureBlock = static_cast<std::uint32_t>(m_header->textureBlock);
    if (textureBlock != 0 && textureBlock < size && m_pack) {
        std::uint8_t* base = chunk + textureBlock;
        // A refused block ends the call before any texture is created.
        if (!m_pack->Accept(base, size - textureBlock, m_resident, m_header->containerId)) return false;
        m_pack->CreateTextures(base, size - textureBlock);
        // Bind the references to the textures just made.
        m_pack->Accept(base, size - textureBlock, m_resident, m_header->containerId);
    }
    return true;
}

// ---- Textures and model handles ---------------------------------------------------------------------

void RenderPackageData::ResolveTextures() {
    const std::uint32_t modelCount = m_header->modelCount;
    MdpcModelRecord* models = m_view.Models();
    if (!models) return;
    const std::int32_t container = m_header->containerId;
    // The texture field keeps the handle with its container number, while resolved is the form
    // used for lookups. Handles meaning none or generic resolve to none.
    auto resolve = [&](int, MdpcSubRecord& sub) {
        std::uint32_t h = sub.texture;
        if (h == kTextureNone || h == kTextureGeneric) {
            sub.resolved = kTextureNone;
            return;
        }
        // Both callers have already put the pending id in the header, so this applies to a move
        // into container 0. Handle 0x00070003 becomes 0x00000003 and then counts as the package's
        // own.
        if (m_reassigning && container == 0 && (h >> 16) != kTextureThisPackage && ValidContainer(m_pendingId)) {
            h = Handle(static_cast<std::uint32_t>(m_pendingId), h);
            // Replaces the raw-container mark with the value given to ChangeContainer: with raw
            // value 9 and texture 4 the handle becomes 0x00090004. The change is stored, so the
            // mark is gone afterwards.
            sub.texture = h;
        } else if ((h >> 16) == kTextureRawContainer && ValidContainer(m_rawContainer)) {
            h = Handle(static_cast<std::uint32_t>(m_rawContainer), h);
            sub.texture = h;
        }
        const std::uint32_t high = h >> 16;
        // In container 12, handle 0x000C0005 names this package's texture 5 and gets the
        // this-package mark, so lookups go straight to m_pack. A handle of another container is
        // kept whole and looked up in the shared table.
        const bool own = high == kTextureThisPackage || static_cast<std::int32_t>(high) == container;
        sub.resolved = own ? Handle(kTextureThisPackage, h) : h;
    };
    for (std::uint32_t m = 0; m < modelCount; ++m) m_view.ForEachSubRecord(models[m], 0, 6, resolve);
}

// Null when the container is out of range, empty, or held by a package without a pack. The answer
// depends on what is loaded at the time of the call.
const TextureSetRecord* RenderPackageData::FindPackageTexture(std::uint32_t handle) {
    const std::uint32_t container = handle >> 16;
    if (container >= static_cast<std::uint32_t>(WorldRenderer::kContainers)) return nullptr;
    const RenderPackageData* data = g_packagesByContainer[container];
    return data && data->m_pack ? data->m_pack->GetTextureRecord(handle & 0xFFFFu) : nullptr;
}

// Must follow the same rules as PackOf: AssignModelHandles pairs the record from here with the
// pack from there.
const TextureSetRecord* RenderPackageData::ResolvedTexture(const MdpcSubRecord& sub) const {
    const std::uint32_t r = sub.resolved;
    if (r == kTextureNone) return nullptr;
    if ((r >> 16) == kTextureThisPackage) return m_pack ? m_pack->GetTextureRecord(r & 0xFFFFu) : nullptr;
    return FindPackageTexture(r);
}

// The materials of a texture record's parts, in the pack that holds it.
void CollectMaterials(const TexturePack* pack, const TextureSetRecord* set, std::vector<MaterialRecord*>& out,
                      std::vector<const TextureLayer*>* layers) {
    if (!pack || !set || set->firstPart == 0) return;
    const TextureBlockHeader* header = pack->Header();
    // A frame count of zero still means one part.
    const std::uint32_t parts = set->frameCount == 0 ? 1 : set->frameCount;
    // Bounded by the block's part count too, so an oversized frame count cannot run past the part
    // table.
    for (std::uint32_t f = 0; f < parts && header && f < header->partCount; ++f) {
        // Parts lie one after another from firstPart, so frame 2 is two records further on. The
        // sum is taken in 64 bits because PartAt accepts only a 32-bit offset.
        const std::int64_t offset = std::int64_t{set->firstPart} + std::int64_t{f} * sizeof(TexturePartRecord);
        if (offset > INT32_MAX) break;
        const TexturePartRecord* part = pack->PartAt(static_cast<std::int32_t>(offset));
        if (!part) break;
        // The pack's block is writable; effect selection adjusts its materials.
        if (const MaterialRecord* material = pack->MaterialAt(part->material)) {
            // When layers are requested, both vectors grow together, so equal indices belong to
            // the same material.
            out.push_back(const_cast<MaterialRecord*>(material));
            if (layers) layers->push_back(pack->Layers(*material));
        }
    }
}

// Needs the resolved texture fields, so ResolveTextures has to run before it. Each model first
// gets an effect chosen from its materials, then its sub-records receive the handle and effect.
void RenderPackageData::AssignModelHandles() {
    FixLists(false);
    const std::uint32_t modelCount = m_header->modelCount;
    MdpcModelRecord* models = m_view.Models();
    if (!models) return;
    const std::uint32_t container = static_cast<std::uint32_t>(m_header->containerId);
    for (std::uint32_t m = 0; m < modelCount; ++m) {
        MdpcModelRecord& model = models[m];
        m_view.ForEachSubRecord(model, 0, 6, [](int, MdpcSubRecord& sub) { sub.cleared = 0; });
        // A temporary description for effect selection. Its material pointers lead into the packs
        // themselves, possibly another package's, so adjustments made through them last beyond
        // this call.
        ModelRecord selection;
        selection.type = model.type;
        selection.flags = model.flags;
        m_view.ForEachSubRecord(model, 0, 3, [&](int list, MdpcSubRecord& sub) {
            ModelSubRecord entry;
            CollectMaterials(PackOf(sub.resolved), ResolvedTexture(sub), entry.materials, nullptr);
            selection.lists[static_cast<std::size_t>(list)].push_back(std::move(entry));
        });
        SelectModelEffect(selection);
        model.effectId = selection.effectId;
        // The cached keys must be present before the first draw.
        ShaderManager& shaders = ShaderManager::Instance();
        for (const auto& list : selection.lists)
            for (const ModelSubRecord& entry : list)
                for (MaterialRecord* material : entry.materials) shaders.PrecomputeKey(model.effectId, material);
        // Model 7 in container 12 gets 12295. The container is part of the value, so the handles
        // have to be written again when a detached package is attached to another one.
        const auto handle = static_cast<std::uint16_t>(container << 10 | model.modelNumber);
        const auto shadow = static_cast<std::uint16_t>(ShaderManager::ShadowEffectFor(model.type));
        m_view.ForEachSubRecord(model, 0, 6, [&](int list, MdpcSubRecord& sub) {
            sub.modelHandle = handle;
            // Lists from kMdpcDrawingLists on are drawn with the shadow effect of the model type
            // instead of the model's own effect.
            sub.effectId = list < kMdpcDrawingLists ? static_cast<std::uint16_t>(model.effectId) : shadow;
        });
    }
    // Built last, when the sub-records carry their final handles, effects and textures.
    BuildModelLists();
}

// Null for a texture of a container that holds no package at the moment, in which case
// CollectMaterials adds nothing.
const TexturePack* RenderPackageData::PackOf(std::uint32_t resolved) const {
    if (resolved == kTextureNone) return nullptr;
    const std::uint32_t high = resolved >> 16;
    if (high == kTextureThisPackage) return m_pack.get();
    if (high >= static_cast<std::uint32_t>(WorldRenderer::kContainers)) return nullptr;
    const RenderPackageData* owner = g_packagesByContainer[high];
    return owner ? owner->m_pack.get() : nullptr;
}

void RenderPackageData::RebindForeignTextures() {
    // Visits the packages in the shared table and rebinds only textures that came from another
    // package. The leaving package has already cleared its slot, so a lookup by its container no
    // longer finds it.
    for (RenderPackageData* data : g_packagesByContainer) {
        if (!data) continue;
        for (PackageModelLists::TextureBinding& binding : data->m_lists.bindings)
            if (binding.foreign) data->BindTexture(binding);
    }
}

void RenderPackageData::MakeTextureRecords() {
    // The old records go first, so a repeated call does not append to the lists.
    DropTextureRecords();
    const TextureBlockHeader* header = m_pack ? m_pack->Header() : nullptr;
    if (!header) return;
    // Sets and textures beyond the 16-bit index no texture id can name.
    const std::uint32_t setCount = std::min<std::uint32_t>(header->setCount, 0xFFFFu);
    const std::uint32_t textureCount = std::min<std::uint32_t>(m_pack->TexturesCreated(), 0xFFFFu);
    m_textureRecords.reserve(std::size_t{setCount} + textureCount);
    // Returns a borrowed pointer into m_textureRecords, whose elements are separate allocations
    // and do not move when the vector grows. Null means that the texture could not be taken.
    auto make = [this](ResourceHandle texture, const MaterialRecord* material) -> TextureRecord* {
        auto record = std::make_unique<TextureRecord>();
        if (!record->MakeFromHandle(texture)) return nullptr;
        if (material) {
            // The draw gets one layer: the material's first.
            std::memcpy(&record->material, material, sizeof *material);
            record->material.layerCount = 1;
        }
        m_textureRecords.push_back(std::move(record));
        return m_textureRecords.back().get();
    };
    for (std::uint32_t i = 0; i < setCount; ++i) {
        const TextureLayer* layers = nullptr;
        // Only the first part of a set is used. A set without a material still adds a null, so the
        // list index remains the set number.
        const MaterialRecord* material = m_pack->SetPartMaterial(i, 0, &layers);
        m_textureSets[0].push_back(material ? make(MakeResourceHandle(m_pack->Group(), layers[0].textureIndex), material)
                                            : nullptr);
    }
    for (std::uint32_t i = 0; i < textureCount; ++i)
        m_textureSets[1].push_back(make(MakeResourceHandle(m_pack->Group(), i), nullptr));
    // Takes raw pointers into both lists, so it has to come after the last push_back, which could
    // reallocate them.
    m_textures = PackageTextures{{m_textureSets[0].data(), m_textureSets[1].data()},
                                 {static_cast<std::uint32_t>(m_textureSets[0].size()),
                                  static_cast<std::uint32_t>(m_textureSets[1].size())}};
    m_streamTable.textures = &m_textures;
}

void RenderPackageData::DropTextureRecords() {
    // The table the renderer sees loses its pointer before the lists and records behind it are
    // destroyed.
    m_streamTable.textures = nullptr;
    m_textures = PackageTextures{};
    m_textureSets[0].clear();
    m_textureSets[1].clear();
    m_textureRecords.clear();
}

// ---- Container table ---------------------------------------------------------------------------------

void RenderPackageData::RegisterResource(std::int32_t kind, std::int32_t container) {
    UnregisterResource();
    // A detached package, with container -1, gets no entry and no message.
    if (!ValidContainer(container) || kind < 0 || kind >= WorldRenderer::kContainerKinds) return;
    WorldRenderer& renderer = WorldRenderer::Instance();
    const ContainerStreams* held = renderer.ResourceEntry(kind, container);
    if (held != nullptr && held != &m_streamTable)
        platform::DebugPrintf("RenderPackage: container %d taken over from another package\n", container);
    // The address is entered while the table may still be empty; CreateBuffers and
    // MakeTextureRecords fill it in place later.
    renderer.SetResourceEntry(kind, container, &m_streamTable);
    // Only chunk packages can be found by texture handles, so the other kinds stay out of the
    // shared table.
    if (kind == kKindChunk) g_packagesByContainer[container] = this;
    m_resourceContainer = container;
}

void RenderPackageData::UnregisterResource() {
    if (m_resourceContainer < 0) return;
    // Falls back to the chunk kind when m_kind is not a valid table index.
    const int kind = m_kind >= 0 && m_kind < WorldRenderer::kContainerKinds ? m_kind : kKindChunk;
    // A package that took the container over since keeps its entry.
    WorldRenderer& renderer = WorldRenderer::Instance();
    if (renderer.ResourceEntry(kind, m_resourceContainer) == &m_streamTable)
        renderer.SetResourceEntry(kind, m_resourceContainer, nullptr);
    // Checked separately from the renderer entry, since another package may have replaced this one
    // here as well.
    if (g_packagesByContainer[m_resourceContainer] == this) g_packagesByContainer[m_resourceContainer] = nullptr;
    m_resourceContainer = -1;
    // Draws of other packages that took this one's textures must not keep them.
    RebindForeignTextures();
}

void RenderPackageData::RegisterDrawing() {
    UnregisterDrawing();
    // Nothing is published without data or while detached, so the call is harmless in both cases.
    if (!m_header || !ValidContainer(m_header->containerId)) return;
    const MdpcModelRecord* models = m_view.Models();
    // The count becomes zero when the chunk has no model records, and the list pointer is null
    // when no lists were built.
    m_modelTable = ModelTable{reinterpret_cast<const std::uint8_t*>(models), models ? m_header->modelCount : 0,
                              m_lists.models.empty() ? nullptr : m_lists.models.data()};
    WorldRenderer::Instance().SetDrawingEntry(kKindChunk, m_header->containerId, &m_modelTable);
    m_drawingContainer = m_header->containerId;
}

void RenderPackageData::UnregisterDrawing() {
    if (m_drawingContainer < 0) return;
    WorldRenderer& renderer = WorldRenderer::Instance();
    if (renderer.DrawingEntry(kKindChunk, m_drawingContainer) == &m_modelTable)
        renderer.SetDrawingEntry(kKindChunk, m_drawingContainer, nullptr);
    m_drawingContainer = -1;
}

// True means the package was attached and FinishContainerChange must follow. False means nothing
// is left to wait for: the id was refused, it was recorded for a later Upload, or a detached
// package was attached at once.
bool RenderPackageData::ChangeContainer(std::int32_t id, std::int32_t rawValue) {
    if (id < -1 || id > kMdpcMaxContainer) {
        platform::DebugPrintf("RenderPackage: container %d refused\n", id);
        return false;
    }
    m_pendingId = id;
    m_rawContainer = rawValue;
    m_reassigning = true;
    if (!m_header) return false;
    // Only the drawing entry goes now. The header keeps its old id and the resource entry stays,
    // so draws already issued still find their buffers until the change is finished.
    if (m_header->containerId != -1) {
        UnregisterDrawing();
        return true;
    }
    // Nothing can be drawing from a detached package, so no delay is needed. Texture handles are
    // resolved before the model handles that depend on them.
    if (id != -1) {
        m_header->containerId = id;
        RegisterResource(kKindChunk, id);
        RegisterDrawing();
        ResolveTextures();
        AssignModelHandles();
        // Cleared only now, because ResolveTextures reads both this flag and the pending id.
        m_reassigning = false;
        m_pendingId = -1;
    }
    return false;
}

void RenderPackageData::FinishContainerChange() {
    // Removes the entry under the old container, which m_resourceContainer still names, before the
    // header takes the new id. With a pending id of -1 the package ends up detached.
    UnregisterResource();
    if (m_header) m_header->containerId = m_pendingId;
    m_pendingId = -1;
    m_reassigning = false;
}

// ---- Unregistering -------------------------------------------------------------------------------------

bool RenderPackageData::ReleaseBuffers() {
    // The device is made to let go of its current index and vertex buffers before they are
    // destroyed. Without a device there is nothing to unbind.
    if (g_displayObjects.device) {
        platform::SetIndices(g_displayObjects.device, nullptr);
        platform::SetStreamSource(g_displayObjects.device, 0, nullptr, 0, 0);
    }
    // The index buffer is shared by every descriptor but held once.
    if (m_indexBuffer != kNoResource) DestroyIndexBufferRecord(m_indexBuffer);
    // Resetting the handles makes a second call harmless, which matters because Unregister can be
    // retried and also runs in the destructor.
    m_indexBuffer = kNoResource;
    for (ResourceHandle& handle : m_vertexBuffers) {
        if (handle != kNoResource) DestroyVertexBufferRecord(handle);
        handle = kNoResource;
    }
    const std::uint32_t descriptorCount = m_header ? m_header->descriptorCount : 0;
    if (MdpcVertexDescriptor* descriptors = Descriptors()) {
        for (std::uint32_t i = 0; i < descriptorCount && i < kMdpcMaxDescriptors; ++i) {
            MdpcVertexDescriptor& d = descriptors[i];
            // Only a descriptor marked -1 had its word saved. Restoring the others would write an
            // unrelated value.
            if (d.buffer == -1) d.streamKind = m_storedWords[i];
            // Marks cleared too, so the chunk can be loaded again.
            d.buffer = 0;
            d.indexBuffer = 0;
        }
    }
    // The blocks are freed after the buffer records created in them.
    if (m_indexBlock != kNoBlock) ResourceTables::IndexBuffers().FreeBlock(m_indexBlock);
    if (m_vertexBlock != kNoBlock) ResourceTables::VertexBuffers().FreeBlock(m_vertexBlock);
    m_indexBlock = m_vertexBlock = kNoBlock;
    // Emptied in place, so until the entry is removed the renderer sees a table without streams
    // rather than handles of destroyed buffers.
    m_streamTable = ContainerStreams{};
    return true;
}

bool RenderPackageData::Unregister() {
    DropTextureRecords();
    if (!ReleaseBuffers()) return false;
    if (m_pack) {
        // On failure the header and the resource entry are kept, so Update stays in its unload
        // state and calls again. The steps above can be repeated.
        if (!m_pack->ReleaseTextures()) return false;
        m_pack->Free(m_resident);
    }
    UnregisterDrawing();
    m_lists.Clear();
    m_modelTable.lists = nullptr;
    // Must come before m_kind is reset, since the kind selects the renderer table the entry is
    // removed from.
    UnregisterResource();
    m_flags[0] = m_flags[1] = 0;
    m_texturesReady = false;
    // For a non-resident chunk the header lies inside this copy, so all the steps that read it
    // come earlier. Shrinking asks for the memory back, which clear alone would keep.
    m_copy.clear();
    m_copy.shrink_to_fit();
    m_view = MdpcView();
    // With no header the object counts as empty, and Upload accepts a chunk again.
    m_header = nullptr;
    m_kind = kKindNone;
    return true;
}
