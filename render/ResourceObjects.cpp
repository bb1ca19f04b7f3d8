/*
 * Creates, fills, clears and releases the device objects behind resource handles, and carries them
 * across a device reset. Creation goes record first, table second: the device object is made, then
 * entered into a block, and a refusal at either step deletes the record. Before a reset,
 * ReleaseAllForReset walks the blocks and lets go of what would be lost. Afterwards RestoreAll
 * runs Create again on textures and buffers and notifies effects. That second Create works from
 * the stored description and, for dynamic buffers, from the byte copy that WriteRange keeps
 * current.
 */
#include "render/ResourceObjects.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "render/DeviceSettings.h"

using namespace platform;

// ---- TextureResource ----------------------------------------------------------------------------

TextureResource::~TextureResource() { ReleaseAll(); }

DisplayResult TextureResource::Create() { return DeviceSettings::Instance().CreateTextureResource(*this); }

// A plain texture matches neither branch and keeps its pointers, so the Create that Restore runs
// after the reset finds it already there.
void TextureResource::ReleaseByKind() {
    if (m_desc.kind == ResourceDesc::kNone) {
        // This kind has no object of its own, so the pointers are forgotten without a release
        // call.
        m_texture = nullptr;
        m_surface = nullptr;
    } else if (m_desc.kind != ResourceDesc::kTexture) {
        ReleaseAll();
    }
}

void TextureResource::ReleaseAll() { DeviceSettings::Instance().ReleaseTextureResource(*this); }

// Without a texture the lone surface is filled instead, and with neither the call fails. The first
// failing step ends both loops and its code is returned, which can leave the texture partly
// cleared.
DisplayResult TextureResource::Clear() {
    if (!m_texture) return m_surface ? FillSurface(m_surface, 0) : kDisplayFail;
    TextureDesc desc{};
    DisplayResult result = GetTextureDesc(m_texture, &desc);
    for (std::uint32_t face = 0; result >= 0 && face < (desc.cube ? kCubeFaces : 1); ++face) {
        for (std::uint32_t level = 0; result >= 0 && level < desc.levels; ++level) {
            GpuSurface* surface = nullptr;
            result = GetTextureSurface(m_texture, face, level, &surface);
            if (result >= 0) {
                result = FillSurface(surface, 0);
                // GetTextureSurface hands out a surface that has to be given back, even when the
                // fill failed.
                platform::Release(surface);
            }
        }
    }
    return result;
}

// ---- Buffer records -----------------------------------------------------------------------------

namespace {
// The Lock and Unlock overloads let the template below pick the vertex or index call from the type
// of its buffer pointer.
DisplayResult Lock(GpuVertexBuffer* buffer, std::uint32_t offset, std::uint32_t size, std::uint32_t flags,
                   void** data) {
    return LockVertexBuffer(buffer, offset, size, flags, data);
}
DisplayResult Lock(GpuIndexBuffer* buffer, std::uint32_t offset, std::uint32_t size, std::uint32_t flags,
                   void** data) {
    return LockIndexBuffer(buffer, offset, size, flags, data);
}
DisplayResult Unlock(GpuVertexBuffer* buffer) { return UnlockVertexBuffer(buffer); }
DisplayResult Unlock(GpuIndexBuffer* buffer) { return UnlockIndexBuffer(buffer); }
}  // namespace

template <class Buffer>
DisplayResult BufferRecord<Buffer>::Create() {
    const std::uint8_t* source = m_desc.source;
    if (IsDynamic()) {
        // The kept copy refills the buffer after a reset.
        if (m_copy.empty()) {
            // This runs on the first creation. After a reset the copy is not empty, so bytes
            // written since then survive and the source is not read again.
            m_copy.assign(m_desc.length, 0);
            // With length 64, a copySize of 100 is cut to 64, while a copySize of 16 leaves the
            // last 48 bytes zero.
            const std::uint32_t copy = m_desc.copySize < m_desc.length ? m_desc.copySize : m_desc.length;
            if (source && copy) std::memcpy(m_copy.data(), source, copy);
        }
        BufferDesc whole = m_desc;
        // The kept copy spans the full length, so the device buffer is filled from it completely,
        // whatever the original copySize was.
        whole.copySize = m_desc.length;
        // The choice has to be made at compile time: the type of &m_buffer differs between the two
        // instantiations, and an ordinary if would not compile.
        if constexpr (std::is_same_v<Buffer, GpuVertexBuffer>) {
            return DeviceSettings::Instance().CreateVertexBuffer(whole, m_copy.data(), &m_buffer);
        } else {
            return DeviceSettings::Instance().CreateIndexBuffer(whole, m_copy.data(), &m_buffer);
        }
    }
    if constexpr (std::is_same_v<Buffer, GpuVertexBuffer>) {
        return DeviceSettings::Instance().CreateVertexBuffer(m_desc, source, &m_buffer);
    } else {
        return DeviceSettings::Instance().CreateIndexBuffer(m_desc, source, &m_buffer);
    }
}

template <class Buffer>
DisplayResult BufferRecord<Buffer>::Upload() {
    // The description stores a bare pointer, so the source memory must still be alive when this is
    // called.
    if (!m_desc.source) return kDisplayFail;
    const std::uint32_t size = m_desc.copySize < m_desc.length ? m_desc.copySize : m_desc.length;
    // Discarding is for dynamic buffers only; a static one is overwritten in place.
    return WriteRange(m_desc.source, 0, size, IsDynamic() ? kLockDiscard : kLockNone);
}

template <class Buffer>
DisplayResult BufferRecord<Buffer>::WriteRange(const void* data, std::uint32_t offset, std::uint32_t size,
                                               std::uint32_t flags) {
    if (!m_buffer || !data) return kDisplayFail;
    // Subtracting instead of adding keeps the test from wrapping. With length 100 and offset 90, a
    // size of 20 exceeds the remaining 10 and is refused; the first test ensures the subtraction
    // cannot go below zero.
    if (offset > m_desc.length || size > m_desc.length - offset) return kDisplayInvalidCall;
    void* target = nullptr;
    DisplayResult result = Lock(m_buffer, offset, size, flags, &target);
    if (result < 0) return result;
    std::memcpy(target, data, size);
    Unlock(m_buffer);
    // The copy changes after the device write went through, so the two hold the same bytes in this
    // range. A write made while the device buffer is released fails at the top and leaves the copy
    // alone.
    if (IsDynamic() && m_copy.size() == m_desc.length) std::memcpy(m_copy.data() + offset, data, size);
    return kDisplayOk;
}

template <class Buffer>
void BufferRecord<Buffer>::ReleaseDeviceBuffer() {
    if (m_buffer) platform::Release(m_buffer);
    // Nulling the pointer makes a second release harmless and lets WriteRange refuse writes until
    // Create has run again.
    m_buffer = nullptr;
}

template <class Buffer>
void BufferRecord<Buffer>::ReleaseBuffer() {
    ReleaseDeviceBuffer();
    // Dropping the copy as well separates this from the release before a reset: a later Create
    // starts over from the description's source.
    m_copy.clear();
    m_copy.shrink_to_fit();
}

// The member bodies live in this file, so both buffer types are instantiated here for other files
// to link against. A further buffer type needs its own line.
template class BufferRecord<GpuVertexBuffer>;
template class BufferRecord<GpuIndexBuffer>;

DisplayResult VertexBufferRecord::Write(const void* data, std::int64_t offset, std::uint32_t size) {
    // An explicit offset of 0 does not count as whole. On a dynamic buffer of 256 bytes, kNoOffset
    // with size 256 discards, but offset 0 with size 256 locks without flags.
    const bool whole = offset == kNoOffset && size == m_desc.length;
    if (offset < 0 && offset != kNoOffset) return kDisplayInvalidCall;
    // The comparison is made in 64 bits before narrowing; otherwise an offset of 0x100000000 would
    // turn into 0 and pass.
    if (offset > static_cast<std::int64_t>(m_desc.length)) return kDisplayInvalidCall;
    const std::uint32_t at = offset == kNoOffset ? 0 : static_cast<std::uint32_t>(offset);
    return WriteRange(data, at, size, IsDynamic() && whole ? kLockDiscard : kLockNone);
}

DisplayResult IndexBufferRecord::Write(const void* data, std::uint32_t size) {
    return WriteRange(data, 0, size, IsDynamic() ? kLockDiscard : kLockNone);
}

// ---- MemoryBlock ----------------------------------------------------------------------------------

bool MemoryBlock::Allocate(std::uint32_t size) {
    Free();
    // A request for 0 bytes still allocates one, so a null pointer means failure alone; Size()
    // reports 0 all the same. On failure the block stays empty, because Free has already reset it.
    m_data = new (std::nothrow) std::uint8_t[size ? size : 1]();
    if (!m_data) return false;
    m_size = size;
    m_owns = true;
    return true;
}

void MemoryBlock::Wrap(std::uint8_t* data, std::uint32_t size) {
    // Free also clears m_owns, which is what keeps the wrapped memory from being deleted later.
    // The data must not be memory this block already owns, since that is deleted here.
    Free();
    m_data = data;
    m_size = data ? size : 0;
}

void MemoryBlock::Free() {
    if (m_owns) delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    m_owns = false;
}

// ---- Tables ---------------------------------------------------------------------------------------

ResourceTable<TextureResource>& ResourceTables::Textures() {
    // Never destroyed: resources outlive the display state they would release at exit.
    static auto* table = new ResourceTable<TextureResource>("texture table");
    return *table;
}
ResourceTable<VertexBufferRecord>& ResourceTables::VertexBuffers() {
    // Never destroyed: resources outlive the display state they would release at exit.
    static auto* table = new ResourceTable<VertexBufferRecord>("vertex-buffer table");
    return *table;
}
ResourceTable<IndexBufferRecord>& ResourceTables::IndexBuffers() {
    // Never destroyed: resources outlive the display state they would release at exit.
    static auto* table = new ResourceTable<IndexBufferRecord>("index-buffer table");
    return *table;
}
// Freeing an entry of this table does not delete the effect, because the policy for effects has an
// empty Destroy.
ResourceTable<EffectResource>& ResourceTables::Effects() {
    // Never destroyed: resources outlive the display state they would release at exit.
    static auto* table = new ResourceTable<EffectResource>("effect table");
    return *table;
}

void ResourceTables::RestoreAll() {
    Effects().RestoreAll();
    VertexBuffers().RestoreAll();
    IndexBuffers().RestoreAll();
    Textures().RestoreAll();
}

// The tables stay usable afterwards, but block ids start again at 0, so a handle kept from before
// can come to name a new resource.
void ResourceTables::ClearAll() {
    Effects().Clear();
    VertexBuffers().Clear();
    IndexBuffers().Clear();
    Textures().Clear();
}

// BlockCount includes blocks that were closed; ForEachInBlock skips those, so no check is needed
// here.
void ResourceTables::ReleaseAllForReset() {
    for (std::uint32_t block = 0; block < Effects().BlockCount(); ++block) ResourceGroups::EffectsLost(block);
    for (std::uint32_t block = 0; block < VertexBuffers().BlockCount(); ++block)
        ResourceGroups::ReleaseDynamicVertexBuffers(block);
    for (std::uint32_t block = 0; block < IndexBuffers().BlockCount(); ++block)
        ResourceGroups::ReleaseDynamicIndexBuffers(block);
    for (std::uint32_t block = 0; block < Textures().BlockCount(); ++block) ResourceGroups::ReleaseTexturesByKind(block);
}

void ResourceGroups::ReleaseTexturesByKind(std::uint32_t block) {
    ResourceTables::Textures().ForEachInBlock(block, [](TextureResource* texture) { texture->ReleaseByKind(); });
}
void ResourceGroups::RecreateTextures(std::uint32_t block) {
    ResourceTables::Textures().ForEachInBlock(block, [](TextureResource* texture) { texture->Restore(); });
}
void ResourceGroups::ReleaseDynamicVertexBuffers(std::uint32_t block) {
    ResourceTables::VertexBuffers().ForEachInBlock(block, [](VertexBufferRecord* buffer) { buffer->ReleaseIfDynamic(); });
}
void ResourceGroups::RestoreVertexBuffers(std::uint32_t block) {
    ResourceTables::VertexBuffers().ForEachInBlock(block, [](VertexBufferRecord* buffer) { buffer->Restore(); });
}
void ResourceGroups::ReleaseDynamicIndexBuffers(std::uint32_t block) {
    ResourceTables::IndexBuffers().ForEachInBlock(block, [](IndexBufferRecord* buffer) { buffer->ReleaseIfDynamic(); });
}
void ResourceGroups::RestoreIndexBuffers(std::uint32_t block) {
    ResourceTables::IndexBuffers().ForEachInBlock(block, [](IndexBufferRecord* buffer) { buffer->Restore(); });
}
void ResourceGroups::EffectsLost(std::uint32_t block) {
    ResourceTables::Effects().ForEachInBlock(block, [](EffectResource* effect) { effect->OnLostDevice(); });
}
void ResourceGroups::EffectsReset(std::uint32_t block) {
    ResourceTables::Effects().ForEachInBlock(block, [](EffectResource* effect) { effect->OnResetDevice(); });
}

// The three requests are made before the results are combined, so one refusal does not stop the
// others. A refused id is set to kNoBlock, which Close skips, so Close also cleans up after a
// failed Open.
bool ResourceBlocks::Open(ResourceBlockIds& ids) {
    const bool texture = ResourceTables::Textures().NewBlock(&ids.texture);
    const bool vertex = ResourceTables::VertexBuffers().NewBlock(&ids.vertex);
    const bool index = ResourceTables::IndexBuffers().NewBlock(&ids.index);
    return texture && vertex && index;
}

void ResourceBlocks::Close(ResourceBlockIds& ids) {
    if (ids.texture != kNoBlock) ResourceTables::Textures().FreeBlock(ids.texture);
    if (ids.vertex != kNoBlock) ResourceTables::VertexBuffers().FreeBlock(ids.vertex);
    if (ids.index != kNoBlock) ResourceTables::IndexBuffers().FreeBlock(ids.index);
    // Resetting the ids makes a second Close do nothing. A stale id could otherwise free a block
    // that has since been handed to another owner.
    ids = ResourceBlockIds{};
}

// ---- Creation through the tables ----------------------------------------------------------------

namespace {
template <class T, class Desc>
T* CreateIn(ResourceTable<T>& table, const Desc& desc, std::uint32_t block, ResourceHandle* handle,
            DisplayResult* result) {
    T* resource = new T(desc);
    DisplayResult created = resource->Create();
    if (result) *result = created;
    ResourceHandle added = kNoResource;
    // The table is asked after the device succeeded. If Add refuses, the result already reported
    // as success is replaced by a failure, and deleting the record releases its device object
    // through the destructor.
    if (created < 0 || !table.Add(block, resource, &added)) {
        if (result && created >= 0) *result = kDisplayFail;
        delete resource;
        resource = nullptr;
    }
    // On failure this writes kNoResource, so the caller's handle does not keep an old value.
    if (handle) *handle = added;
    return resource;
}
}  // namespace

TextureResource* CreateTextureRecord(const ResourceDesc& desc, std::uint32_t block, ResourceHandle* handle,
                                     DisplayResult* result) {
    return CreateIn(ResourceTables::Textures(), desc, block, handle, result);
}
VertexBufferRecord* CreateVertexBufferRecord(const BufferDesc& desc, std::uint32_t block, ResourceHandle* handle,
                                             DisplayResult* result) {
    return CreateIn(ResourceTables::VertexBuffers(), desc, block, handle, result);
}
IndexBufferRecord* CreateIndexBufferRecord(const BufferDesc& desc, std::uint32_t block, ResourceHandle* handle,
                                           DisplayResult* result) {
    return CreateIn(ResourceTables::IndexBuffers(), desc, block, handle, result);
}
// Free ignores a handle that names no live entry, so destroying the same handle twice in a row
// does nothing the second time.
void DestroyTextureRecord(ResourceHandle handle) { ResourceTables::Textures().Free(handle); }
void DestroyVertexBufferRecord(ResourceHandle handle) { ResourceTables::VertexBuffers().Free(handle); }
void DestroyIndexBufferRecord(ResourceHandle handle) { ResourceTables::IndexBuffers().Free(handle); }
