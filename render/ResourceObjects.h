#pragma once
// The objects behind resource handles: a texture resource, a vertex-buffer record and an
// index-buffer record each keep the description they were made from and the device object,
// write data into it, and release and re-create it around a device reset. The four tables
// that hold them, and the per-owner block triple, are declared here too.
#include <cstdint>
#include <vector>

#include "platform/Display.h"
#include "render/ResourceTable.h"

// What a texture resource is made from. Kinds: 0 texture, 1 render target, 2 depth-stencil
// surface, 3 the device's depth-stencil surface, 4 the back buffer, 5 no object of its own.
// A width or height of -5 stands for the back buffer's.
struct ResourceDesc {
    static constexpr std::int32_t kTexture = 0;
    static constexpr std::int32_t kRenderTarget = 1;
    static constexpr std::int32_t kDepthSurface = 2;
    static constexpr std::int32_t kDeviceDepthSurface = 3;
    static constexpr std::int32_t kBackBuffer = 4;
    static constexpr std::int32_t kNone = 5;
    static constexpr std::int32_t kBackBufferSize = -5;

    std::int32_t kind = kNone;
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::uint32_t format = 0;
    std::uint32_t mipLevels = 1;
    std::uint32_t usage = 0;
    std::uint32_t extra[2] = {};  // carried along, not read by creation
    const std::uint8_t* source = nullptr;  // an encoded image (kind 0)
    std::uint32_t sourceSize = 0;
};

class TextureResource {
public:
    explicit TextureResource(const ResourceDesc& desc) : m_desc(desc) {}
    ~TextureResource();
    TextureResource(const TextureResource&) = delete;
    TextureResource& operator=(const TextureResource&) = delete;

    // Creates the device object of the kind (nothing for kind 5, nor for a kind-0 texture
    // that exists), then fetches its surface.
    platform::DisplayResult Create();
    // Before a reset: kinds 1-4 release texture and surface, kind 5 forgets them.
    void ReleaseByKind();
    // After a reset: creates again what is missing.
    void Restore() { Create(); }
    // Fills every texel of every level with 0.
    platform::DisplayResult Clear();
    // Releases texture and surface whatever the kind.
    void ReleaseAll();

    const ResourceDesc& Desc() const { return m_desc; }
    ResourceDesc& Desc() { return m_desc; }
    platform::GpuTexture* Texture() const { return m_texture; }
    platform::GpuSurface* Surface() const { return m_surface; }
    // Set by the device-side creation.
    void SetObjects(platform::GpuTexture* texture, platform::GpuSurface* surface) {
        m_texture = texture;
        m_surface = surface;
    }

private:
    ResourceDesc m_desc;
    platform::GpuTexture* m_texture = nullptr;
    platform::GpuSurface* m_surface = nullptr;
};

// What a buffer is made from. Usage kind 0: a static write-only buffer in the managed pool;
// 1: a dynamic write-only buffer in the default pool, which keeps a copy of its bytes to
// refill itself after a reset.
struct BufferDesc {
    static constexpr std::uint32_t kStatic = 0;
    static constexpr std::uint32_t kDynamic = 1;

    std::uint32_t length = 0;    // bytes
    std::uint32_t copySize = 0;  // bytes of source copied in at creation (at most length)
    const std::uint8_t* source = nullptr;
    std::uint32_t format[2] = {};  // the stream's stride and format words, kept for drawing
    std::uint32_t usageKind = kStatic;
};

// A vertex buffer or an index buffer with its description.
template <class Buffer>
class BufferRecord {
public:
    explicit BufferRecord(const BufferDesc& desc) : m_desc(desc) {}
    ~BufferRecord() { ReleaseBuffer(); }
    BufferRecord(const BufferRecord&) = delete;
    BufferRecord& operator=(const BufferRecord&) = delete;

    // Creates the device buffer (a static buffer that exists is left alone) and copies the
    // source in.
    platform::DisplayResult Create();
    // Locks the whole buffer (discarding when dynamic) and copies the description's source.
    platform::DisplayResult Upload();
    // Before a reset: a dynamic buffer releases its device object.
    void ReleaseIfDynamic() {
        if (IsDynamic()) ReleaseDeviceBuffer();
    }
    // After a reset: creates the buffer again from the description and the kept bytes.
    void Restore() { Create(); }
    // Releases the device object and the kept copy.
    void ReleaseBuffer();

    bool IsDynamic() const { return m_desc.usageKind == BufferDesc::kDynamic; }
    const BufferDesc& Desc() const { return m_desc; }
    Buffer* Object() const { return m_buffer; }

protected:
    // Locks (offset, size), copies, unlocks; keeps the dynamic copy in step.
    platform::DisplayResult WriteRange(const void* data, std::uint32_t offset, std::uint32_t size,
                                       std::uint32_t flags);
    void ReleaseDeviceBuffer();

    BufferDesc m_desc;
    Buffer* m_buffer = nullptr;
    std::vector<std::uint8_t> m_copy;  // dynamic buffers: the bytes to refill after a reset
};

class VertexBufferRecord : public BufferRecord<platform::GpuVertexBuffer> {
public:
    using BufferRecord::BufferRecord;
    static constexpr std::int64_t kNoOffset = -1;
    // Writes size bytes at the offset (kNoOffset: at 0). A dynamic buffer written whole without
    // an offset discards its old contents; every other write locks without flags.
    platform::DisplayResult Write(const void* data, std::int64_t offset, std::uint32_t size);
};

class IndexBufferRecord : public BufferRecord<platform::GpuIndexBuffer> {
public:
    using BufferRecord::BufferRecord;
    // Locks the whole buffer (discarding when dynamic) and writes size bytes at its start.
    platform::DisplayResult Write(const void* data, std::uint32_t size);
};

// A block of memory a resource object copies from: made by allocation it owns zero-filled
// memory of its size; made around existing memory it does not, and freeing leaves that alone.
class MemoryBlock {
public:
    MemoryBlock() = default;
    ~MemoryBlock() { Free(); }
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    // False (empty block) when the memory cannot be had.
    bool Allocate(std::uint32_t size);
    void Wrap(std::uint8_t* data, std::uint32_t size);
    void Free();

    std::uint8_t* Data() const { return m_data; }
    std::uint32_t Size() const { return m_size; }
    bool Owns() const { return m_owns; }

private:
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    bool m_owns = false;
};

// An effect as the effect table holds it: dropped when freed, told about device resets.
class EffectResource {
public:
    virtual ~EffectResource() = default;
    virtual void OnLostDevice() = 0;
    virtual void OnResetDevice() = 0;
};
template <>
struct ResourcePolicy<EffectResource> {
    static void Destroy(EffectResource*) {}
    static void Restore(EffectResource* effect) { effect->OnResetDevice(); }
};

// The four tables, created on first use.
struct ResourceTables {
    static ResourceTable<TextureResource>& Textures();
    static ResourceTable<VertexBufferRecord>& VertexBuffers();
    static ResourceTable<IndexBufferRecord>& IndexBuffers();
    static ResourceTable<EffectResource>& Effects();
    // Effects, vertex buffers, index buffers, textures, in that order.
    static void RestoreAll();
    // Before a reset: every table lets go of what the reset would lose (default-pool buffers,
    // render targets and surfaces; effects are told the device is lost).
    static void ReleaseAllForReset();
    // Empties all four (tests, process exit).
    static void ClearAll();
};

// An owner's three blocks: textures, vertex buffers, index buffers (kNoBlock = none).
struct ResourceBlockIds {
    std::uint32_t texture = kNoBlock;
    std::uint32_t vertex = kNoBlock;
    std::uint32_t index = kNoBlock;
};

struct ResourceBlocks {
    // Opens one block in each table; false when a table refused (the others stay open).
    static bool Open(ResourceBlockIds& ids);
    // Frees every block that is open and sets the ids to none.
    static void Close(ResourceBlockIds& ids);
};

// Walks over every live resource of one group (block) of a table.
struct ResourceGroups {
    static void ReleaseTexturesByKind(std::uint32_t block);
    static void RecreateTextures(std::uint32_t block);
    static void ReleaseDynamicVertexBuffers(std::uint32_t block);
    static void RestoreVertexBuffers(std::uint32_t block);
    static void ReleaseDynamicIndexBuffers(std::uint32_t block);
    static void RestoreIndexBuffers(std::uint32_t block);
    static void EffectsLost(std::uint32_t block);
    static void EffectsReset(std::uint32_t block);
};

// Resource objects made and entered into a table; null when the table or the device refused
// (nothing is left behind). Destroying removes the resource from its table and deletes it.
TextureResource* CreateTextureRecord(const ResourceDesc& desc, std::uint32_t block, ResourceHandle* handle,
                                     platform::DisplayResult* result = nullptr);
VertexBufferRecord* CreateVertexBufferRecord(const BufferDesc& desc, std::uint32_t block, ResourceHandle* handle,
                                             platform::DisplayResult* result = nullptr);
IndexBufferRecord* CreateIndexBufferRecord(const BufferDesc& desc, std::uint32_t block, ResourceHandle* handle,
                                           platform::DisplayResult* result = nullptr);
void DestroyTextureRecord(ResourceHandle handle);
void DestroyVertexBufferRecord(ResourceHandle handle);
void DestroyIndexBufferRecord(ResourceHandle handle);
