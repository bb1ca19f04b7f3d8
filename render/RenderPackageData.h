#pragma once
// The data of a chunk render package: its "MDPC" chunk (or the kept copy of the chunk's
// resident part), the texture pack, the vertex and index buffers made from the chunk, and its
// entries in the world renderer's container table. Upload makes it drawable, Unregister takes
// it apart again; a container change moves it to another container number.
#include <cstdint>
#include <memory>
#include <vector>

#include "render/PackageModelLists.h"
#include "render/RenderPackageFormat.h"
#include "render/ResourceTable.h"
#include "render/TexturePack.h"
#include "render/TextureRecord.h"
#include "render/WorldRenderer.h"

class RenderPackageData {
public:
    static constexpr std::int32_t kKindChunk = 0;
    static constexpr std::int32_t kKindNone = 4;  // after unregistering

    RenderPackageData() = default;
    ~RenderPackageData();
    RenderPackageData(const RenderPackageData&) = delete;
    RenderPackageData& operator=(const RenderPackageData&) = delete;

    void CreateTexturePack() { m_pack = std::make_unique<TexturePack>(); }
    // The file (and chunk) the next upload comes from, for the lines of its refused parts.
    void SetSource(const char* source) {
        if (m_pack) m_pack->SetSource(source);
    }
    void FreeTexturePack();

    // Makes a validated chunk drawable: keeps it (or copies its resident part), registers its
    // streams, hands the texture block to the pack, creates the buffers and textures and gives
    // every sub-record its model handle, effect and texture. False when a header is present
    // already, or when the buffers or textures cannot be made (what was made stays until
    // Unregister).
    bool Upload(std::uint8_t* chunk, std::uint32_t size, bool resident, std::int32_t kind);
    // Releases buffers and textures, leaves the resource entry, forgets the header. Safe to
    // repeat: nothing is released twice.
    bool Unregister();

    // The container change: true when the data left its drawing entry and the caller must
    // finish the change after 10 frames; false otherwise (a detached header with an id is
    // registered under it at once).
    bool ChangeContainer(std::int32_t id, std::int32_t rawValue);
    // Leaves the resource entry and takes the pending id into the header.
    void FinishContainerChange();

    void RegisterDrawing();
    void UnregisterDrawing();

    bool HasHeader() const { return m_header != nullptr; }
    // The header's container id, -1 without a header.
    std::int32_t ContainerId() const { return m_header ? m_header->containerId : -1; }
    bool TexturesReady() const { return m_texturesReady; }
    TexturePack* Pack() const { return m_pack.get(); }
    const MdpcView& View() const { return m_view; }
    const MdpcHeader* Header() const { return m_header; }
    // The kept copy of a non-resident chunk (empty when resident).
    std::uint32_t CopySize() const { return static_cast<std::uint32_t>(m_copy.size()); }
    std::int32_t Kind() const { return m_kind; }

    // The texture record a sub-record's resolved handle names: the pack's own for the high
    // half 0xFFFD, otherwise the record of the package registered under the high half.
    const TextureSetRecord* ResolvedTexture(const MdpcSubRecord& sub) const;
    // The texture record of a handle among every registered chunk package's textures.
    static const TextureSetRecord* FindPackageTexture(std::uint32_t handle);

    // The models as the drawing code reaches them (empty while the data has no valid container).
    const PackageModelLists& ModelLists() const { return m_lists; }

    ResourceHandle VertexBuffer(int i) const { return i >= 0 && i < 10 ? m_vertexBuffers[i] : kNoResource; }
    ResourceHandle IndexBuffer() const { return m_indexBuffer; }

    // The stream kind code of a model type: 1 -> 5; 2, 3, 4 -> 2; 5 -> 6; 8 -> 7; else 1.
    static std::uint16_t StreamKindOf(std::int32_t modelType);

private:
    void RegisterResource(std::int32_t kind, std::int32_t container);
    void UnregisterResource();
    // Word 0x14 of the shadow lists, and (first pass) the shadow sub-records' textures.
    void FixLists(bool clearShadowTextures);
    bool CreateBuffers(std::uint8_t* chunk, std::uint32_t size);
    bool ReleaseBuffers();
    void ResolveTextures();
    // Step 8: effects, model handles and effect ids.
    void AssignModelHandles();
    MdpcVertexDescriptor* Descriptors() const;
    // The pack holding a resolved texture handle's texture; null when none does.
    const TexturePack* PackOf(std::uint32_t resolved) const;
    // The drawable models, from the records with their handles, effects and textures.
    void BuildModelLists();
    void BindTexture(PackageModelLists::TextureBinding& binding);
    // The texture records texture ids reach through the resource entry: set 0 one per texture
    // record (its first part's material with that material's first texture), set 1 one per
    // texture made from the block.
    void MakeTextureRecords();
    void DropTextureRecords();
    // Binds again the textures that other packages hold, in every registered package.
    static void RebindForeignTextures();

    std::unique_ptr<TexturePack> m_pack;
    MdpcView m_view;
    MdpcHeader* m_header = nullptr;
    std::vector<std::uint8_t> m_copy;
    bool m_resident = true;
    std::int32_t m_kind = kKindNone;
    std::uint8_t m_flags[2] = {};
    std::int32_t m_pendingId = -1;
    std::int32_t m_rawContainer = -1;
    bool m_reassigning = false;
    bool m_texturesReady = false;
    std::uint32_t m_vertexBlock = kNoBlock;
    std::uint32_t m_indexBlock = kNoBlock;
    ResourceHandle m_vertexBuffers[kMdpcMaxDescriptors] = {kNoResource, kNoResource, kNoResource, kNoResource, kNoResource,
                                                        kNoResource, kNoResource, kNoResource, kNoResource, kNoResource};
    ResourceHandle m_indexBuffer = kNoResource;
    std::uint16_t m_storedWords[kMdpcMaxDescriptors] = {};  // descriptor kind words before load
    StreamEntry m_streams[kMdpcMaxDescriptors] = {};
    ContainerStreams m_streamTable{};
    ModelTable m_modelTable{};
    PackageModelLists m_lists;
    std::vector<std::unique_ptr<TextureRecord>> m_textureRecords;
    std::vector<TextureRecord*> m_textureSets[2];
    PackageTextures m_textures{};
    std::int32_t m_resourceContainer = -1;  // where the resource entry was set
    std::int32_t m_drawingContainer = -1;   // where the drawing entry was set
};
